/*
 * Ties a light's position, colour and range to Java float fields and reads the vectors back.
 * BindInstanceParams fills the instance's field table; the getters try that table first and fall
 * back to the definition's keys at t.
 */
#include "fx/FXLightElement.h"

CFXLightElement::CFXLightElement()
{
    m_iTypeId = FXTypeLight;
}

CFXInstanceParams* CFXLightElement::NewInstanceParams()
{
    return new CFXLightParams;
}

void CFXLightElement::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    CFXDefinition::BindInstanceParams(params, object);
    auto& light = static_cast<CFXLightParams&>(params);
    // Three slots in a row hold x, y and z: the position takes 1 to 3, the colour 4 to 6, and the
    // range slot 7.
    BindFields(m_PositionBinding, &light.m_apFields[CFXLightParams::FieldPosition], object, JavaFieldFloat);
    BindFields(m_ColourBinding, &light.m_apFields[CFXLightParams::FieldColour], object, JavaFieldFloat);
    BindFields(m_RangeBinding, &light.m_apFields[CFXLightParams::FieldRange], object, JavaFieldFloat);
}

CFXLightParams::CFXLightParams()
{
    m_iTypeId = FXTypeLightParams;
}

CVector3 CFXLightParams::GetPosition(float t) const
{
    CVector3 value;
    if (!ReadVector(&m_apFields[FieldPosition], value))
        value = Light().m_Position.SampleOr(t, {0, 0, 0});
    return value;
}

CVector3 CFXLightParams::GetColour(float t) const
{
    CVector3 value;
    if (!ReadVector(&m_apFields[FieldColour], value))
        value = Light().m_Colour.SampleOr(t, {0, 0, 0});
    return value;
}
