// "scripts/common/ForceGenerator.scr": springs and effects read from a script, then advanced and
// played as a joystick would.
#include "FuzzSupport.h"

#include "core/InternString.h"
#include "input/ForceEffects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CForceEffectSet set;
    set.LoadFromMemory(data, size, "ForceGenerator.scr");
    for (const auto& effect : set.GetEffects())
        set.Play(effect->m_pName->GetText(), 1.0f, -1.0f);
    set.Advance(0.25f);
    float x, y;
    set.GetForce(x, y);
    return 0;
}
