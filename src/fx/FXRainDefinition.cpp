/*
 * Sets up a rain definition, makes its parameter records and ties script fields to them.
 * NewInstanceParams makes the record, BindInstanceParams then fills its field table, and the
 * getters read that table first and fall back on the definition's values.
 */
#include "fx/FXRainDefinition.h"

#include "core/MathDispatch.h"

#include <cfloat>

CFXRainDefinition::CFXRainDefinition(const std::string& name)
{
    m_sName = name;
    m_iTypeId = FXTypeRain;
    // A rain falls until it is stopped.
    m_fDuration = FLT_MAX;
    // About 2.9e-39, so an elapsed time multiplied by it stays practically 0.
    m_fInverseDuration = 1.0f / FLT_MAX;
}

CFXInstanceParams* CFXRainDefinition::NewInstanceParams()
{
    return new CFXRainParams;
}

void CFXRainDefinition::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    CFXDefinition::BindInstanceParams(params, object);
    // The cast holds only for a record made by this class's NewInstanceParams.
    auto& rain = static_cast<CFXRainParams&>(params);
    // Each call passes the first slot of its setting; a vector's three slots follow one another,
    // so the enum and the binding sizes must agree.
    BindFields(m_DropSizeBinding, &rain.m_apFields[CFXRainParams::FieldDropSize], object, JavaFieldFloat);
    BindFields(m_DensityBinding, &rain.m_apFields[CFXRainParams::FieldDensity], object, JavaFieldFloat);
    BindFields(m_DirectionBinding, &rain.m_apFields[CFXRainParams::FieldDirection], object, JavaFieldFloat);
    BindFields(m_DirVariationBinding, &rain.m_apFields[CFXRainParams::FieldDirVariation], object, JavaFieldFloat);
    BindFields(m_BoxScaleBinding, &rain.m_apFields[CFXRainParams::FieldBoxScale], object, JavaFieldFloat);
    BindFields(m_SpeedBinding, &rain.m_apFields[CFXRainParams::FieldSpeed], object, JavaFieldFloat);
    BindFields(m_AlphaBinding, &rain.m_apFields[CFXRainParams::FieldAlpha], object, JavaFieldFloat);
}

CFXRainParams::CFXRainParams()
{
    m_iTypeId = FXTypeRainParams;
}

CVector3 CFXRainParams::GetDirection() const
{
    CVector3 value;
    if (ReadVector(&m_apFields[FieldDirection], value))
        return value;
    CVector3& direction = Rain().m_vDirection;
    CMathDispatch::Normalize(&direction, &direction);
    return direction;
}

CVector3 CFXRainParams::GetDirVariation() const
{
    CVector3 value;
    return ReadVector(&m_apFields[FieldDirVariation], value) ? value : Rain().m_vDirVariation;
}

CVector3 CFXRainParams::GetBoxScale() const
{
    CVector3 value;
    return ReadVector(&m_apFields[FieldBoxScale], value) ? value : Rain().m_vBoxScale;
}
