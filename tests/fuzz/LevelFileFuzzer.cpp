// Module files (a level's chunks and its objects' records) loaded without the Java VM: the
// script manager has class records but no classes, so objects are made without Java peers.
#include "FuzzSupport.h"

#include "core/EngineGlobals.h"
#include "script/ScriptManager.h"
#include "world/World.h"

namespace
{
CScriptManager* Classes()
{
    static CEngineGlobals engine;
    static CScriptManager* manager = [] {
        auto* classes = new CScriptManager;
        engine.m_ScriptManager.Adopt(classes);
        g_pEngine = &engine;
        CScriptClass* gameObject = classes->RegisterGSClassInternal("GameObject", nullptr, EngineTypeGameObject);
        classes->RegisterGSClassInternal("Module", gameObject, EngineTypeModule);
        classes->RegisterGSClassInternal("WorldModule", gameObject, EngineTypeModule);
        classes->RegisterGSClassInternal("Camera", gameObject, EngineTypeCamera);
        classes->RegisterGSClassInternal("ControlObject", gameObject, EngineTypeControlObject);
        return classes;
    }();
    return manager;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    Classes();
    WriteFuzzFile("level.mod", data, size);
    delete LoadGameModule("level.mod");
    return 0;
}
