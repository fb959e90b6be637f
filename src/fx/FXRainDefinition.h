/*
 * Holds the settings of a rain and the record that reads them for one instance. The definition has
 * a default and a binding for each setting, and the record has a field pointer for each single
 * number. CFXRainObject copies the values when it is built, so later changes reach it through its
 * own setters.
 */
#pragma once

// A named rain of "RAIN_LIST" (FX.Rain) and its instance-parameter record.
#include "fx/FXDefinition.h"

class CFXRainDefinition : public CFXDefinition
{
public:
    explicit CFXRainDefinition(const std::string& name);

    CFXInstanceParams* NewInstanceParams() override;
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object) override;

    // CFXRainObject takes the first as the width of its drops and the second as their height.
    float m_afDropSize[2] = {10.0f, 10.0f};  // minimum, maximum
    float m_fDensity = 1000.0f;
    CVector3 m_vDirection = {0, -1, 0};  // stored normalised
    CVector3 m_vDirVariation = {0, 0, 0};
    CVector3 m_vBoxScale = {1000, 1000, 1000};
    float m_fSpeed = 1.0f;
    float m_fAlpha = 1.0f;
    CFXBinding<2> m_DropSizeBinding;
    CFXBinding<1> m_DensityBinding;
    CFXBinding<3> m_DirectionBinding;
    CFXBinding<3> m_DirVariationBinding;
    CFXBinding<3> m_BoxScaleBinding;
    CFXBinding<1> m_SpeedBinding;
    CFXBinding<1> m_AlphaBinding;
};

class CFXRainParams : public CFXInstanceParams
{
public:
    // Slots in m_apFields, one a number: direction takes 3 to 5, its variation 6 to 8, the box 9
    // to 11, and FieldCount is 14.
    enum EField
    {
        FieldDropSize,
        FieldDensity = FieldDropSize + 2,
        FieldDirection,
        FieldDirVariation = FieldDirection + 3,
        FieldBoxScale = FieldDirVariation + 3,
        FieldSpeed = FieldBoxScale + 3,
        FieldAlpha,
        FieldCount,
    };

    CFXRainParams();

    // Not const, because GetDirection writes the normalised direction back.
    CFXRainDefinition& Rain() const { return *static_cast<CFXRainDefinition*>(m_pDefinition); }
    float GetDropSizeMin() const { return ReadFloat(m_apFields[FieldDropSize], Rain().m_afDropSize[0]); }
    float GetDropSizeMax() const { return ReadFloat(m_apFields[FieldDropSize + 1], Rain().m_afDropSize[1]); }
    float GetDensity() const { return ReadFloat(m_apFields[FieldDensity], Rain().m_fDensity); }
    // Bound: the three fields as they are. Otherwise the definition's direction, normalised
    // again in place (a zero direction stays zero).
    CVector3 GetDirection() const;
    CVector3 GetDirVariation() const;
    CVector3 GetBoxScale() const;
    float GetSpeed() const { return ReadFloat(m_apFields[FieldSpeed], Rain().m_fSpeed); }
    float GetAlpha() const { return ReadFloat(m_apFields[FieldAlpha], Rain().m_fAlpha); }

    // A null entry means not bound.
    const CScriptField* m_apFields[FieldCount] = {};
};
