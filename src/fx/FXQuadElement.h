#pragma once

// The textured quad of the effect system (FX.Expl, quad particles, particle tails) and the
// named trace built on it, with their instance-parameter records.
#include "fx/FXDefinition.h"
#include "fx/FXKeys.h"

class CFXQuadElement : public CFXDefinition
{
public:
    CFXQuadElement();

    CFXInstanceParams* NewInstanceParams() override;
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object) override;
    bool HasBoundingBox() const override { return true; }

    // The box of the quad at t from the definition's own keys: sizes (1 without keys),
    // position and rotation (0 without keys); offsets are not used.
    void SampleBox(float t, CVector3& minimum, CVector3& maximum) const;
    // The box over t = 0, 0.01, ... 0.99: run when the element is finished.
    void ComputeBoundingBox();

    float m_fTextureRepeat = 1.0f;
    bool m_bSymCoords = true;      // centred on its position, else starting at it
    bool m_bTowardsCamera = true;  // faces the camera
    CFXFloatKeys m_Width;
    CFXFloatKeys m_Height;
    CFXVectorKeys m_Position;
    CFXVectorKeys m_Offset;
    CFXVectorKeys m_Rotation;  // degrees about x, y, z
    CFXFloatKeys m_Alpha;
    CVector3 m_vBoxMin = {0, 0, 0};
    CVector3 m_vBoxMax = {0, 0, 0};
    int32_t m_iBlendMode = 0;
    bool m_bRandomRotation = false;
    bool m_bRandomPosition = false;
    bool m_bRandomSize = false;
    bool m_bRandomAlpha = false;
    float m_afRandomMin[3] = {};  // width, height, alpha
    float m_afRandomMax[3] = {};
    CVector3 m_vRandomRotationMin = {0, 0, 0};
    CVector3 m_vRandomPositionMin = {0, 0, 0};
    CVector3 m_vRandomRotationMax = {0, 0, 0};
    CVector3 m_vRandomPositionMax = {0, 0, 0};

    CFXBinding<1> m_SymCoordsBinding;
    CFXBinding<1> m_TowardsCameraBinding;
    CFXBinding<2> m_SizeBinding;
    CFXBinding<3> m_PositionBinding;
    CFXBinding<3> m_OffsetBinding;
    CFXBinding<3> m_RotationBinding;
    CFXBinding<1> m_AlphaBinding;
    CFXBinding<1> m_BlendModeBinding;
    // Random ranges named with FX.vDyn: kept, but the ranges always come from the definition.
    CFXBinding<6> m_RandomPositionBinding;
    CFXBinding<6> m_RandomRotationBinding;
    CFXBinding<4> m_RandomSizeBinding;
    CFXBinding<2> m_RandomAlphaBinding;
};

// A named quad element of "TRACE_LIST", started on its own.
class CFXTraceDefinition : public CFXQuadElement
{
public:
    explicit CFXTraceDefinition(const std::string& name);

    CFXInstanceParams* NewInstanceParams() override;

    bool m_bClipped = false;  // FX.TraceClipped
};

class CFXQuadParams : public CFXInstanceParams
{
public:
    enum EField
    {
        FieldTextureRepeat,
        FieldSymCoords,
        FieldTowardsCamera,
        FieldWidth,
        FieldHeight,
        FieldPosition,
        FieldOffset = FieldPosition + 3,
        FieldRotation = FieldOffset + 3,
        FieldAlpha = FieldRotation + 3,
        FieldBlendMode,
        FieldCount,
    };

    CFXQuadParams();

    const CFXQuadElement& Quad() const { return *static_cast<const CFXQuadElement*>(m_pDefinition); }

    float GetTextureRepeat() const { return Quad().m_fTextureRepeat; }
    bool GetSymCoords() const { return ReadFlag(m_apFields[FieldSymCoords], Quad().m_bSymCoords); }
    bool GetTowardsCamera() const { return ReadFlag(m_apFields[FieldTowardsCamera], Quad().m_bTowardsCamera); }
    // A bound int field: 1 and 2 as they are, anything else 0.
    int32_t GetBlendMode() const;
    float GetWidth(float t) const;
    float GetHeight(float t) const;
    float GetAlpha(float t) const;
    // Each component from its own field when bound, else from the keys (0 without keys).
    CVector3 GetPosition(float t) const;
    CVector3 GetOffset(float t) const;
    CVector3 GetRotation(float t) const;
    void SampleBox(float t, CVector3& minimum, CVector3& maximum) const { Quad().SampleBox(t, minimum, maximum); }
    bool IsClipped() const;

    const CScriptField* m_apFields[FieldCount] = {};

private:
    CVector3 ReadKeyedVector(int first, const CFXVectorKeys& keys, float t) const;
};

class CFXTraceParams : public CFXQuadParams
{
public:
    CFXTraceParams();
};
