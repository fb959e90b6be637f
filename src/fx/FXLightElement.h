#pragma once

// The light element of a sequence (FX.Light) and its instance-parameter record.
#include "fx/FXDefinition.h"
#include "fx/FXKeys.h"

class CFXLightElement : public CFXDefinition
{
public:
    CFXLightElement();

    CFXInstanceParams* NewInstanceParams() override;
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object) override;

    CFXVectorKeys m_Position;
    CFXVectorKeys m_Colour;
    float m_fRange = 0.0f;  // a light without FX.LightRange lights nothing
    CFXBinding<1> m_NameBinding;  // nothing binds it
    CFXBinding<3> m_PositionBinding;
    CFXBinding<3> m_ColourBinding;
    CFXBinding<1> m_RangeBinding;
};

class CFXLightParams : public CFXInstanceParams
{
public:
    enum EField
    {
        FieldName,
        FieldPosition,
        FieldColour = FieldPosition + 3,
        FieldRange = FieldColour + 3,
        FieldCount,
    };

    CFXLightParams();

    const CFXLightElement& Light() const { return *static_cast<const CFXLightElement*>(m_pDefinition); }
    // From Java when all three components are bound, else the keys at t ((0, 0, 0) without).
    CVector3 GetPosition(float t) const;
    CVector3 GetColour(float t) const;
    float GetRange() const { return ReadFloat(m_apFields[FieldRange], Light().m_fRange); }

    const CScriptField* m_apFields[FieldCount] = {};
};
