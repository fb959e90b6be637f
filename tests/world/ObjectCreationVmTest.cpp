#include "WorldVmTestSupport.h"

#include "ChunkWriter.h"
#include "platform/HandleTable.h"

#include <gtest/gtest.h>

// Objects that Java deletes from inside their own creation (its SetDefaultAttributes, OnLoadChunk
// or OnCreate), made by CreateObject, LoadModule or a level file's object record:
// each is dropped, the caller gets null, and nothing touches it once it is freed (the sanitizer
// build runs these). And the name queries with a null name.
namespace
{
using namespace LevelFixtures;

class CObjectCreationTest : public CWorldVmTest
{
protected:
    void SetStaticString(const char* className, const char* field, const char* text)
    {
        CJavaLocalFrame frame(Env(), 4);
        SetStatic(className, field, "Ljava/lang/String;", Utf8ToJavaString(Env(), text));
    }

    int GetStaticInt(const char* className, const char* field)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 4);
        jclass classRef = env->FindClass(className);
        return env->GetStaticIntField(classRef, env->GetStaticFieldID(classRef, field, "I"));
    }

    void SetStaticInt(const char* className, const char* field, int value)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 4);
        jclass classRef = env->FindClass(className);
        env->SetStaticIntField(classRef, env->GetStaticFieldID(classRef, field, "I"), value);
    }

    // The WorldDying made index-th from now deletes itself at the step.
    void DoomWorldDying(const char* stage, int index)
    {
        SetStaticString("WorldDying", "stage", stage);
        SetStaticInt("WorldDying", "dying", GetStaticInt("WorldDying", "made") + index);
    }

    static std::vector<std::string> GridNames(CLevel* level)
    {
        CPooledList<CControlObject> objects(WorldNodePool());
        level->GetGrid().GatherAll(objects);
        std::vector<std::string> names;
        for (CControlObject* object : objects)
            names.push_back(object->GetName());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CObjectCreationTest, CreateObjectAnswersNullForAnObjectThatDeletesItselfWhileItIsMade)
{
    CLevel* level = NewLevel();
    ASSERT_NE(level, nullptr);
    TakeJavaCalls();

    EXPECT_EQ(Script("DyingCreations", "(LModule;)Ljava/lang/String;", level->GetPeer()),
              "constructor: made; SetDefaultAttributes: null; OnCreate: null; by id: null; net: null; "
              "no init: made, after InitObject null 0; module SetDefaultAttributes: null; module OnCreate: null; "
              "left 1 0");
    // A delete inside the Java constructor finds no engine object yet: that object lives. (The
    // class scan made object 0, for the class's fields.)
    EXPECT_EQ(TakeJavaCalls(),
              "delete 1 in constructor;OnCreate 1;delete 2 in SetDefaultAttributes;OnDestroy 2;OnCreate 3;"
              "delete 3 in OnCreate;OnDestroy 3;OnCreate 4;delete 4 in OnCreate;OnDestroy 4;OnCreate 5;"
              "delete 5 in OnCreate;OnDestroy 5;OnCreate 6;delete 6 in OnCreate;OnDestroy 6;"
              "Module.delete in SetDefaultAttributes;Module.OnDestroy;Module.OnCreate;Module.delete in OnCreate;"
              "Module.OnDestroy");
    EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u);
    // Only the objects that live have Java objects the queries find.
    EXPECT_EQ(Manager().GetLivePeers().size(), 2u);
    EXPECT_TRUE(m_Host.m_apModules.empty());
    EXPECT_EQ(m_Host.GetCurrentModule(), nullptr);
    delete level;
}

TEST_F(CObjectCreationTest, ALevelFileDropsAnObjectThatDeletesItselfWhileItIsLoaded)
{
    struct SCase
    {
        const char* m_sStage;
        int m_iDying;  // which of the three records
    };
    const SCase cases[] = {{"SetDefaultAttributes", 0}, {"SetDefaultAttributes", 1}, {"OnLoadChunk", 1},
                           {"OnCreate", 1}, {"OnCreate", 2}};
    for (const SCase& c : cases)
    {
        const std::string what = std::string(c.m_sStage) + " of record " + std::to_string(c.m_iDying);
        // b lists c as its child; a dropped b leaves c a root.
        CChunkWriter chunks = GridChunk(CGrid());
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i)
        {
            CControlObjectRecord record;
            record.m_sClass = "WorldDying";
            record.m_sName = names[i];
            record.m_iObjectId = i + 1;
            if (i == 1)
                record.m_aChildIds = {3};
            CChunkWriter payload = ControlObjectRecord(record);
            payload.Begin(10001).S32(7).End();
            chunks.Chunk(3, payload);
        }
        ASSERT_TRUE(ModuleFile("WorldModule", chunks).WriteFile("level.mod"));
        DoomWorldDying(c.m_sStage, c.m_iDying);
        const int first = GetStaticInt("WorldDying", "made");
        CConsole::Instance().Clear();
        TakeJavaCalls();

        CLevel* level = LoadGameModule("level.mod");
        ASSERT_NE(level, nullptr) << what;
        const std::string calls = TakeJavaCalls();
        EXPECT_NE(calls.find("delete " + std::to_string(first + c.m_iDying) + " in " + c.m_sStage), std::string::npos)
            << what << ": " << calls;
        EXPECT_EQ(CountOf(";" + calls, ";OnCreate "), c.m_sStage == std::string("OnCreate") ? 3u : 2u)
            << what << ": " << calls;
        std::vector<std::string> expected = {"a", "b", "c"};
        expected.erase(expected.begin() + c.m_iDying);
        EXPECT_EQ(GridNames(level), expected) << what;
        EXPECT_EQ(CountOf(ConsoleText(), "Loading level object end - no object!"), 1u) << what;
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u) << what;
        EXPECT_EQ(Manager().GetLivePeers().size(), 3u) << what;  // the level and two objects
        delete level;
    }
    SetStaticString("WorldDying", "stage", "");
}

TEST_F(CObjectCreationTest, LoadModuleAnswersNullForALevelThatDeletesItselfWhileItIsLoaded)
{
    CControlObjectRecord probe;
    probe.m_sClass = "WorldProbe";
    probe.m_sName = "inside";
    CChunkWriter chunks = GridChunk(CGrid());
    chunks.Chunk(3, ControlObjectRecord(probe));
    chunks.Begin(10001).S32(7).End();
    ASSERT_TRUE(ModuleFile("WorldDyingModule", chunks).WriteFile("dying.mod"));
    CLevel* caller = NewLevel();
    TakeJavaCalls();

    for (const char* stage : {"SetDefaultAttributes", "OnLoadChunk", "OnCreate"})
    {
        SetStaticString("WorldDyingModule", "stage", stage);
        EXPECT_EQ(LoadGameModule("dying.mod"), nullptr) << stage;
        const std::string calls = TakeJavaCalls();
        EXPECT_NE(calls.find(std::string("Module.delete in ") + stage), std::string::npos) << calls;
        EXPECT_EQ(CDeferredDeleteScope::PendingCount(), 0u) << stage;
        EXPECT_EQ(Manager().GetLivePeers().size(), 1u) << stage;  // the caller's level only
        EXPECT_EQ(m_Host.GetCurrentModule(), nullptr) << stage;
        EXPECT_EQ(m_Host.m_iTicks, 1) << stage;  // the timer is still ticked
        m_Host.m_iTicks = 0;

        EXPECT_EQ(Script("LoadDyingModule", "(LGameObject;)Ljava/lang/String;", caller->GetPeer()), "null") << stage;
        EXPECT_EQ(Manager().GetLivePeers().size(), 1u) << stage;
        TakeJavaCalls();
        m_Host.m_iTicks = 0;
    }
    SetStaticString("WorldDyingModule", "stage", "");
    delete caller;
}

TEST_F(CObjectCreationTest, ANullNameMatchesNoObject)
{
    CLevel* level = NewLevel();
    const size_t logStart = CrashLog().size();
    // The level and a plain object, neither named: "" finds both, null neither.
    EXPECT_EQ(Script("NullNames", "(LModule;)Ljava/lang/String;", level->GetPeer()), "null 0 2 true");
    const std::string log = CrashLog().substr(logStart);
    EXPECT_NE(log.find("WARNING: GameObject.GetObjectByName: argument 1 (String) is null; called from "
                       "WorldScript.NullNames::"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: GameObject.GetObjectsByName: argument 1 (String) is null; called from "
                       "WorldScript.NullNames::"),
              std::string::npos)
        << log;
    delete level;
}
// Track cameras come with their flight from a level's file: CreateObject and CreateObjectNoInit
// make none and say so, naming the native and the Java caller. A null class name around a point
// asks for no class: the empty array, without a word.
TEST_F(CObjectCreationTest, TrackCamerasAreNotCreatedWithAWordAndANullClassFindsNothingSilently)
{
    CLevel* level = NewLevel();
    const size_t logStart = CrashLog().size();
    EXPECT_EQ(Script("NoTrackCameraNoClass", "(LModule;)Ljava/lang/String;", level->GetPeer()), "null null 0 0");
    const std::string log = CrashLog().substr(logStart);
    for (const char* native : {"CreateObject", "CreateObjectNoInit"})
        EXPECT_NE(log.find(std::string("WARNING: GameObject.") + native +
                           ": class \"TrackCamera\" is a track camera, and track cameras come only from a level's "
                           "file (with their flight): none is created; called from WorldScript.NoTrackCameraNoClass:"),
                  std::string::npos)
            << native << "\n" << log;
    EXPECT_EQ(log.find("is null"), std::string::npos) << log;
    EXPECT_EQ(log.find("GetObjectsInRadius"), std::string::npos) << log;
    delete level;
}
}  // namespace
