/*
 * Evaluates a full-screen flash's colour, taken either from four Java float fields or from the
 * definition's key tracks. The definition creates and binds the record; GetColour then picks one
 * source for all four components, so live and keyed values are not mixed.
 */
#include "fx/FXBlindDefinition.h"

CFXBlindDefinition::CFXBlindDefinition(const std::string& name)
{
    m_sName = name;
    m_iTypeId = FXTypeBlind;
}

CFXInstanceParams* CFXBlindDefinition::NewInstanceParams()
{
    return new CFXBlindParams;
}

void CFXBlindDefinition::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    CFXDefinition::BindInstanceParams(params, object);
    BindFields(m_ColourBinding, static_cast<CFXBlindParams&>(params).m_apFields, object, JavaFieldFloat);
}

CFXBlindParams::CFXBlindParams()
{
    m_iTypeId = FXTypeBlindParams;
}

void CFXBlindParams::GetColour(float t, float out[4]) const
{
    if (m_pObject && m_apFields[0] && m_apFields[1] && m_apFields[2] && m_apFields[3])
    {
        for (int i = 0; i < 4; ++i)
            out[i] = m_pObject->GetFloatField(m_apFields[i]);
        return;
    }
    // BindInstanceParams must have run before this point, because it sets the m_pDefinition
    // dereferenced here.
    const auto& blind = *static_cast<const CFXBlindDefinition*>(m_pDefinition);
    const CVector3 colour = blind.m_Colour.SampleOr(t, {0, 0, 0});
    out[0] = colour.x;
    out[1] = colour.y;
    out[2] = colour.z;
    out[3] = blind.m_Alpha.SampleOr(t, 1.0f);
}
