/*
 * Provides an element whose target text is either fixed or bound to a field of an object, and
 * whose instance record looks the text up when asked.
 */
#include "fx/FXExecuteElement.h"

CFXExecuteElement::CFXExecuteElement(const std::string& target, int32_t mode, bool bound) : m_iMode(mode)
{
    m_iTypeId = FXTypeExecute;
    // Only one source is set: a bound target leaves m_sTarget untouched.
    if (bound)
        m_TargetBinding.Bind(&target);
    else
        m_sTarget = target;
}

CFXInstanceParams* CFXExecuteElement::NewInstanceParams()
{
    // The record keeps the base type id.
    return new CFXExecuteParams;
}

void CFXExecuteElement::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    CFXDefinition::BindInstanceParams(params, object);
    BindFields(m_TargetBinding, &static_cast<CFXExecuteParams&>(params).m_pTargetField, object, JavaFieldString);
}

const std::string& CFXExecuteParams::GetTarget() const
{
    // Static, so all records share this one buffer and flag.
    static std::string s_sText;
    static bool s_bRead = false;
    return ReadFirstText(m_pObject, m_pTargetField, s_sText, s_bRead,
                         static_cast<const CFXExecuteElement*>(m_pDefinition)->m_sTarget);
}
