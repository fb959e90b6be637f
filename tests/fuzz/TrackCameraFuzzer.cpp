// The track cameras of a level file (the payload of level chunk 28, with its cameras' records
// and key tracks) read into a level's set, then played and written back; without the Java VM.
#include "FuzzSupport.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "world/World.h"

#include <span>

namespace
{
CLevel* FuzzLevel()
{
    static CEngineGlobals engine;
    static CLevel* level = [] {
        g_pEngine = &engine;
        engine.m_Timer.Adopt(new CGameTimer);
        return new CLevel(static_cast<CScriptClass*>(nullptr));
    }();
    return level;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CTrackCameraSet& set = FuzzLevel()->GetTrackCameras();
    set.Read(std::span<const uint8_t>(data, size));
    for (int slot = 0; slot < CTrackCameraSet::SlotCount; ++slot)
        if (CTrackCamera* camera = set.Get(slot))
        {
            camera->GetAnimationLength();
            camera->Play(0.0f, -1.0f, slot % 2 != 0);
            camera->Update(500.0f);
            camera->EvaluateAt(float(slot) * 7.5f);
        }
    if (FILE* file = std::tmpfile())
    {
        set.Write(file);
        std::fclose(file);
    }
    set.Clear();
    return 0;
}
