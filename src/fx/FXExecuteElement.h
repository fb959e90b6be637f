#pragma once

// The sequence element that starts another sequence or a trace when the sequence reaches it
// (FX.ExecuteFX, FX.ExecuteFXTrace and their Dyn forms), with its instance-parameter record.
#include "fx/FXDefinition.h"

class CFXExecuteElement : public CFXDefinition
{
public:
    enum EMode : int32_t
    {
        StartsSequence = 1,
        StartsTrace = 2,
    };

    // A target named now, or (bound) read from the Java String field of that name.
    CFXExecuteElement(const std::string& target, int32_t mode, bool bound);

    CFXInstanceParams* NewInstanceParams() override;
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object) override;

    std::string m_sTarget;  // empty in the bound form
    int32_t m_iMode;
    CFXBinding<1> m_TargetBinding;
};

class CFXExecuteParams : public CFXInstanceParams
{
public:
    const std::string& GetTarget() const;
    int32_t GetMode() const { return static_cast<const CFXExecuteElement*>(m_pDefinition)->m_iMode; }

    const CScriptField* m_pTargetField = nullptr;
};
