#include "ObjectModelTestSupport.h"

#include "platform/HandleTable.h"
#include "script/ScriptImports.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// The object model's natives from Java: the object's level, handlers by id and by name; the
// replication sets a class declares; and the console's "set" and "show" on live Java fields.
namespace
{
class CObjectModelNativesTest : public CObjectModelVmTest
{
protected:
    int HandlerId(CGSObject* object, const char* method)
    {
        return CallInt(object, "HandlerId", "(Ljava/lang/String;)I", Text(method));
    }

    int32_t IntField(CGSObject* object, const char* field)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 4);
        return env->GetIntField(object->GetPeer(), env->GetFieldID(env->GetObjectClass(object->GetPeer()), field, "I"));
    }

    float FloatField(CGSObject* object, const char* field)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 4);
        return env->GetFloatField(object->GetPeer(),
                                  env->GetFieldID(env->GetObjectClass(object->GetPeer()), field, "F"));
    }

    // The console lines a command printed.
    std::string Run(const char* line)
    {
        CConsole::Instance().Clear();
        CConsole::Instance().Execute(line);
        return ConsoleText();
    }
};

TEST_F(CObjectModelNativesTest, HandlersByIdAndByName)
{
    CGSObject* a = NewObject("a");
    // An id for a method the class has not bound yet; the same id again; a call through it, which
    // hands the method a null HandlerParams.
    const int onHit = HandlerId(a, "OnHit");
    EXPECT_NE(onHit, 0);
    EXPECT_EQ(HandlerId(a, "OnHit"), onHit);
    CallJava(a->GetPeer(), "CallById", "(I)V", onHit);
    EXPECT_EQ(TakeJavaCalls(), "OnHit a null");
    // 0 calls nothing, without a word.
    const std::string silent = NewCrashLog([&] { CallJava(a->GetPeer(), "CallById", "(I)V", 0); });
    EXPECT_EQ(silent, "");
    EXPECT_EQ(TakeJavaCalls(), "");

    // By name, with and without a HandlerParams. A name first bound by a call method is a ()V
    // method, which takes calls by name and by id too; a ()V method bound as a handler is not
    // found under the handler's signature, and nothing is called.
    CallJava(a->GetPeer(), "CallWith", "(Ljava/lang/String;I)V", Text("OnHit"), 7);
    CallJava(a->GetPeer(), "CallByName", "(Ljava/lang/String;)V", Text("OnHit"));
    CallJava(a->GetPeer(), "CallByName", "(Ljava/lang/String;)V", Text("Tock"));
    EXPECT_EQ(TakeJavaCalls(), "OnHit a 7;OnHit a null");
    CallJava(a->GetPeer(), "In", "(Ljava/lang/String;F)V", Text("Tick"), 10.0f);
    CallJava(a->GetPeer(), "CallByName", "(Ljava/lang/String;)V", Text("Tick"));
    const int tick = HandlerId(a, "Tick");
    CallJava(a->GetPeer(), "CallById", "(I)V", tick);
    EXPECT_EQ(TakeJavaCalls(), "Tick a;Tick a");
    // By name the object's State is asked first; by id the class's method is called.
    CallJava(a->GetPeer(), "EnterState", "()V");
    CallJava(a->GetPeer(), "CallByName", "(Ljava/lang/String;)V", Text("Tick"));
    CallJava(a->GetPeer(), "CallById", "(I)V", tick);
    EXPECT_EQ(TakeJavaCalls(), "CallState.Tick;Tick a");

    // Ids that name nothing of the object's class: refused with the caller, nothing called.
    JNIEnv* env = Env();
    jmethodID getHandlerId =
        env->GetMethodID(Manager().GetGameObjectJClass(), "GetHandlerID", "(Ljava/lang/String;)I");
    const int moduleId = env->CallIntMethod(m_pLevel->GetPeer(), getHandlerId, Text("OnActivate"));
    Manager().CheckJavaException();
    ASSERT_NE(moduleId, 0);
    struct SCase
    {
        int m_iId;
        std::string m_sWarning;
    };
    const SCase cases[] = {
        {moduleId, "handler id " + std::to_string(moduleId) + " names OnActivate of another class than CallFixture"},
        {a->GetHandle(), std::to_string(a->GetHandle()) + " is not a handler id (a foreign handle)"},
        {12345678, "handler id 12345678 is stale or was never given by GetHandlerID"},
    };
    for (const SCase& test : cases)
    {
        const std::string warned = NewCrashLog([&] { CallJava(a->GetPeer(), "CallById", "(I)V", test.m_iId); });
        EXPECT_NE(warned.find("WARNING: GameObject.CallHandler: " + test.m_sWarning + "; called from "
                              "CallFixture.CallById::"),
                  std::string::npos)
            << warned;
    }
    EXPECT_EQ(TakeJavaCalls(), "");
}

TEST_F(CObjectModelNativesTest, GetModuleGivesTheLevelOnObjectsAndOnTheLevelItselfAndNullOutside)
{
    CGSObject* a = NewObject("a");
    CGSObject* game = NewObject("game", false);
    EXPECT_EQ(CallString(a, "ModuleName", "()Ljava/lang/String;"), "level");
    EXPECT_EQ(CallString(game, "ModuleName", "()Ljava/lang/String;"), "null");
    JNIEnv* env = Env();
    jmethodID getModule = env->GetMethodID(Manager().GetGameObjectJClass(), "GetModule", "()LModule;");
    jobject own = env->CallObjectMethod(m_pLevel->GetPeer(), getModule);
    Manager().CheckJavaException();
    EXPECT_TRUE(env->IsSameObject(own, m_pLevel->GetPeer()));
}

// A stand-in for replication's native field table.
std::array<CScriptField, 7> g_aNativeFields;

const CScriptField* NativeField(int typeIndex)
{
    return typeIndex >= 10 && typeIndex <= 16 ? &g_aNativeFields[size_t(typeIndex - 10)] : nullptr;
}

std::vector<int> TypesOf(const CReplicationSet* set)
{
    std::vector<int> types;
    for (const CScriptField* field : set->m_aEntries)
        types.push_back(field->m_iTypeIndex);
    return types;
}

TEST_F(CObjectModelNativesTest, ReplicationSetsOfAClassFromItsReplicationInit)
{
    for (int i = 0; i < 7; ++i)
        g_aNativeFields[size_t(i)].m_iTypeIndex = 10 + i;
    ScriptImports().m_pfnGetNativeField = &NativeField;
    CScriptClass* record = Manager().RegisterGSClass("ReplicatedFixture", "GameObject");
    ASSERT_FALSE(record->IsReplicated());
    std::unique_ptr<CGSObject> first;
    const std::string made = NewCrashLog([&] { first = std::make_unique<CGSObject>(record); });
    CGSObject second(record);
    // ReplicationInit runs once, at the class's first object; each call numbers its set.
    EXPECT_EQ(TakeJavaCalls(), "sets 0 1 2");
    // The name the class lacks is said, once, with the class and the Java caller.
    EXPECT_NE(made.find("WARNING: GameObject.NewReplicationSetAlways: class ReplicatedFixture has no field \"missing\" "
                        "replication can carry: the set goes without it; called from ReplicatedFixture.ReplicationInit"),
              std::string::npos)
        << made;
    EXPECT_EQ(made.find("WARNING", made.find("WARNING") + 1), std::string::npos) << made;
    ASSERT_EQ(record->GetReplicationSetCount(), 3u);
    EXPECT_TRUE(record->IsReplicated());
    EXPECT_EQ(Manager().FindClassByReplicationId(record->m_iReplicationClassNumber), record);

    // "nativePosition,fSpeed;nativeSpeed": native 10, the float field, native 12.
    // "nativePositionMatrix;;iHealth,,bAlive": 11 (not 10); two delimiters in a row skip nothing;
    // an int after the char and byte lookups failed, a boolean last.
    // "missing;cKey;target,nativeDirection": nothing for a name the class lacks; a char; a
    // GameObject; and a name containing "nativeDir" is that native field.
    const struct
    {
        std::vector<int> m_aTypes;
        int32_t m_iMode;
    } expected[] = {{{10, 3, 12}, 0}, {{11, 2, 9}, 1}, {{0, 7, 16}, 2}};
    for (int32_t n = 0; n < 3; ++n)
    {
        const CReplicationSet* set = record->GetReplicationSet(n);
        EXPECT_EQ(TypesOf(set), expected[n].m_aTypes) << n;
        EXPECT_EQ(set->m_iMode, expected[n].m_iMode);
        EXPECT_EQ(set->m_fValue, -1.0f);
    }
    EXPECT_EQ(record->GetReplicationSet(0)->m_aEntries[0], &g_aNativeFields[0]);
    EXPECT_EQ(record->GetReplicationSet(0)->m_aEntries[1], record->FindField("fSpeed"));
    EXPECT_EQ(record->GetReplicationSet(3), nullptr);
    EXPECT_EQ(record->GetReplicationSet(-1), nullptr);

    // Outside ReplicationInit: -1, nothing made, and the caller named.
    const std::string warned = NewCrashLog([&] { EXPECT_EQ(CallInt(first.get(), "Late", "()I"), -1); });
    EXPECT_NE(warned.find("WARNING: GameObject.NewReplicationSet: replication sets are declared only in "
                          "ReplicationInit; called from ReplicatedFixture.Late::"),
              std::string::npos)
        << warned;
    EXPECT_EQ(record->GetReplicationSetCount(), 3u);

    // A list past 255 bytes is cut there.
    CScriptClass* plain = Manager().FindClass("CallFixture");
    const std::string longList = std::string(245, ';') + "iCount,iCount";
    EXPECT_EQ(plain->CreateReplicationSet(longList, 0), 0);
    EXPECT_EQ(TypesOf(plain->GetReplicationSet(0)), std::vector<int>({2}));

    // Client bytes: only replicated classes take part; a removed slot takes the last one's byte.
    record->EnsureClientSlots(2);
    record->ClientFlags()[0] = 5;
    record->ClientFlags()[1] = 6;
    Manager().AddClientSlot();
    EXPECT_EQ(record->GetClientFlags(), std::vector<uint8_t>({5, 6, 0}));
    EXPECT_TRUE(plain->GetClientFlags().empty());
    Manager().RemoveClientSlot(0);
    EXPECT_EQ(record->GetClientFlags(), std::vector<uint8_t>({0, 6}));
    Manager().RemoveClientSlot(7);
    EXPECT_EQ(record->GetClientFlags().size(), 2u);
    Manager().ResetReplicationNumbers();
    EXPECT_FALSE(record->IsReplicated());
    ScriptImports().m_pfnGetNativeField = nullptr;
}

TEST_F(CObjectModelNativesTest, ConsoleSetAndShowWriteAndPrintIntFieldsOfLiveObjects)
{
    CGSObject* a = NewObject("a");
    CGSObject* b = NewObject("b");
    CGSObject* other = NewObject("plain");
    (void)other;
    // The host's start registers each command once, with no refusal on the console.
    const std::string startup = ConsoleText();
    EXPECT_EQ(startup.find("Can't register command"), std::string::npos) << startup;
    const CConsoleCommand* set = CConsole::Instance().FindCommand("set");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_aParams.size(), 2u);
    EXPECT_EQ(set->m_aParams[0].m_eType, EConsoleType::String);
    EXPECT_EQ(set->m_aParams[1].m_eType, EConsoleType::Int);
    const CConsoleCommand* show = CConsole::Instance().FindCommand("show");
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->m_aParams.size(), 1u);
    EXPECT_EQ(show->m_aParams[0].m_eType, EConsoleType::String);

    EXPECT_EQ(Run("set CallFixture.iCount 5"), "");
    EXPECT_EQ(IntField(a, "iCount"), 5);
    EXPECT_EQ(IntField(b, "iCount"), 5);
    char expected[128];
    snprintf(expected, sizeof expected, "Object <%X>.iCount=5\nObject <%X>.iCount=5\nObject <%X>.iCount=5\n",
             unsigned(a->GetHandle()), unsigned(b->GetHandle()), unsigned(other->GetHandle()));
    EXPECT_EQ(Run("show CallFixture.iCount"), expected);
    // Through a base class: every descendant with the field; the level has none and is skipped.
    EXPECT_EQ(Run("set GameObject.iCount -3"), "");
    EXPECT_EQ(IntField(b, "iCount"), -3);
    // A float field has no int form: the int "set" finds nothing to write.
    EXPECT_EQ(Run("set CallFixture.fRate 2.5"), "");
    EXPECT_EQ(FloatField(a, "fRate"), 0.0f);
    EXPECT_EQ(Run("show CallFixture.fRate"), "");
    EXPECT_EQ(Run("show CallFixture.nothing"), "");

    EXPECT_EQ(Run("set Foo.nX 5"), "No such CLASS:Foo\nERROR: invalid parameter for command \"set\"!");
    EXPECT_EQ(Run("show Foo.nX"), "No such CLASS:Foo\nERROR: invalid parameter for command \"show\"!");
    EXPECT_EQ(Run("show iCount"), "Param should be Class.Field\nERROR: invalid parameter for command \"show\"!");
    EXPECT_EQ(Run("set iCount 1"), "First param should be Class.Field\nERROR: invalid parameter for command \"set\"!");
    EXPECT_EQ(IntField(a, "iCount"), -3);
    EXPECT_EQ(Env()->ExceptionCheck(), JNI_FALSE);
}

}  // namespace
