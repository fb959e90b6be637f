#include "ScriptTestSupport.h"

#include "core/Console.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "script/ChunkStream.h"

#include <cstdio>
#include <string>
#include <vector>

// Handler dispatch through the per-object cache and State objects, typed calls, the Java field
// accessors, and the chunks of saved field values and Java data.
namespace
{
class CDispatchTest : public CScriptVmTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartVm({"TestObject", "TestState", "Loader", "FramelessObject"}));
        m_pRecord = Manager().RegisterGSClass("TestObject", "GameObject");
        ASSERT_NE(m_pRecord, nullptr);
    }

    CScriptClass* m_pRecord = nullptr;
};

TEST_F(CDispatchTest, CreationRunsConstructorFieldsThenOnCreateAtInit)
{
    CGSObject object(m_pRecord);
    EXPECT_EQ(TakeJavaCalls(), "TestObject();RegisterFields;RegisterFields");
    object.InitObject();
    EXPECT_EQ(TakeJavaCalls(), "OnCreate");
    object.CallOnFrame();
    object.CallOnPostUpdate();
    EXPECT_EQ(TakeJavaCalls(), "OnFrame;OnPostUpdate");
    object.Destroy();
    EXPECT_EQ(TakeJavaCalls(), "OnDestroy");
    EXPECT_NE(ConsoleText().find("CGSObject::Destroy(TestObject)\n"), std::string::npos);
}

TEST_F(CDispatchTest, StateObjectTakesOverridenHandlersUntilItIsCleared)
{
    CGSObject object(m_pRecord);
    object.InitObject();
    TakeJavaCalls();

    CallJava(object.GetPeer(), "EnterState", "()V");
    object.CallHandler(HandlerOnFrame);
    object.CallOnFrame();
    object.CallOnPostUpdate();  // TestState has no OnPostUpdate: the object's own runs
    EXPECT_EQ(TakeJavaCalls(), "TestState.OnFrame;TestState.OnFrame;OnPostUpdate");

    CallJava(object.GetPeer(), "LeaveState", "()V");
    object.CallHandler(HandlerOnFrame);
    EXPECT_EQ(TakeJavaCalls(), "OnFrame");

    // Ignored: no call at all, until the next state change restores it.
    CallJava(object.GetPeer(), "Ignore", "(Ljava/lang/String;)V", Utf8ToJavaString(Env(), "OnFrame"));
    object.CallHandler(HandlerOnFrame);
    object.CallOnFrame();
    EXPECT_EQ(TakeJavaCalls(), "");
    CallJava(object.GetPeer(), "EnterState", "()V");
    object.CallOnFrame();
    EXPECT_EQ(TakeJavaCalls(), "TestState.OnFrame");
    // An unknown handler name changes nothing.
    CallJava(object.GetPeer(), "Ignore", "(Ljava/lang/String;)V", Utf8ToJavaString(Env(), "OnNothing"));
    object.CallOnFrame();
    EXPECT_EQ(TakeJavaCalls(), "TestState.OnFrame");
}

// An object whose class has no OnFrame holds no record for the frame's handlers (a level of many
// such objects keeps none, and its frame walks hand out nothing) until a State that may answer
// them comes; the State's OnFrame then runs as for any object.
TEST_F(CDispatchTest, AClassWithoutOnFrameHoldsNoFrameHandlerUntilAStateComes)
{
    CScriptClass* frameless = Manager().RegisterGSClass("FramelessObject", "GameObject");
    ASSERT_NE(frameless, nullptr);
    CGSObject object(frameless);
    object.InitObject();
    object.CallOnFrame();
    object.CallOnPostUpdate();
    EXPECT_EQ(object.GetHandlerCacheSize(), 0u);
    EXPECT_EQ(TakeJavaCalls(), "");

    CallJava(object.GetPeer(), "EnterState", "()V");
    object.CallOnFrame();
    object.CallOnPostUpdate();
    EXPECT_EQ(TakeJavaCalls(), "TestState.OnFrame");
    CallJava(object.GetPeer(), "LeaveState", "()V");
    object.CallOnFrame();
    EXPECT_EQ(TakeJavaCalls(), "");
    CallJava(object.GetPeer(), "EnterState", "()V");
    object.CallOnFrame();
    EXPECT_EQ(TakeJavaCalls(), "TestState.OnFrame");
    EXPECT_EQ(object.GetHandlerCacheSize(), 2u);

    // A class with OnFrame holds both records from InitObject on.
    CGSObject framed(m_pRecord);
    framed.InitObject();
    EXPECT_EQ(framed.GetHandlerCacheSize(), 2u);
    TakeJavaCalls();
}

TEST_F(CDispatchTest, CacheGrowsOncePerHandlerAndUnknownOnesAddNothing)
{
    CGSObject object(m_pRecord);
    EXPECT_EQ(object.GetHandlerCacheSize(), 0u);
    object.CallHandler(HandlerOnFrame);
    EXPECT_EQ(object.GetHandlerCacheSize(), 1u);
    CScriptMethod* entry = object.FindCachedHandlerById(HandlerOnFrame);
    object.CallHandler(HandlerOnFrame);
    EXPECT_EQ(object.GetHandlerCacheSize(), 1u);
    EXPECT_EQ(object.LookupHandlerById(HandlerOnFrame), entry);
    object.CallHandler(HandlerOnCollision);  // no class of the chain binds it
    object.CallHandlerByName("NoSuchHandler");
    EXPECT_EQ(object.GetHandlerCacheSize(), 1u);
    EXPECT_EQ(TakeJavaCalls(), "TestObject();RegisterFields;RegisterFields;OnFrame;OnFrame");

    // Handler ids bound by name at run time, with arguments of their signature.
    Manager().RegisterClassHandler(m_pRecord, HandlerBoundByName, "OnTakeHit", "(IFLTestObject;)V");
    object.CallHandlerByName("OnTakeHit", jint(7), 0.5, object.GetPeer());
    EXPECT_EQ(TakeJavaCalls(), "OnTakeHit 7 0.5 true");
    EXPECT_EQ(object.FindCachedHandler("OnTakeHit")->m_uHandlerId, HandlerBoundByName);
}

// The engine thread never returns to Java: whatever local references the object model left behind
// would pile up here, and -Xcheck:jni warns once they pass the frame's capacity.
TEST_F(CDispatchTest, ObjectLivesLeaveNoLocalReferencesBehind)
{
    Manager().GetFieldId(m_pRecord, "vPos", JavaFieldVector);
    for (int i = 0; i < 200; ++i)
    {
        auto* object = new CGSObject(m_pRecord);
        object->InitObject();
        object->SetStringFieldByName("sLabel", "x");
        EXPECT_EQ(object->GetStringFieldByName("sLabel"), "x");
        CallJava(object->GetPeer(), "EnterState", "()V");
        object->CallOnFrame();
        object->CallHandlerByName("NotBound");
        object->Destroy();
        delete object;
    }
    EXPECT_EQ(TakeJavaCalls().substr(0, 31), "TestObject();RegisterFields;Reg");
    EXPECT_TRUE(Manager().GetLivePeers().empty());
}

TEST_F(CDispatchTest, ObjectWithoutPeerMakesNoCall)
{
    CScriptClass* mesh = Manager().RegisterEngineClass("ControlObject");
    mesh = Manager().RegisterEngineClass("MeshObject");
    CGSObject object(mesh, true);
    EXPECT_EQ(object.GetPeer(), nullptr);
    CConsole::Instance().Clear();
    object.InitObject();
    object.CallHandler(HandlerOnFrame);
    object.CallOnFrame();
    EXPECT_EQ(object.CallIntMethod("Twice", 4), 0);
    EXPECT_EQ(object.GetIntFieldByName("ThisID"), 0);
    EXPECT_EQ(ConsoleText(), "");
    // noPeer keeps only a MeshObject without its peer.
    CGSObject control(Manager().FindClass("ControlObject"), true);
    EXPECT_NE(control.GetPeer(), nullptr);
}

TEST_F(CDispatchTest, TypedCallsAndFieldsReachThePeer)
{
    CGSObject object(m_pRecord);
    // By name only once the method is bound on the class.
    EXPECT_EQ(object.CallIntMethod("Twice", 21), 0);
    CScriptMethod* twice = Manager().GetMethod(m_pRecord, "Twice", "(I)I");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(object.CallIntMethod("Twice", 21), 42);
    EXPECT_EQ(object.CallIntMethod(twice, -4), -8);
    EXPECT_EQ(object.CallIntMethod("NoSuchMethod"), 0);
    EXPECT_EQ(Manager().GetMethod(m_pRecord, "Twice", "(F)F"), nullptr);

    // RegisterFields declared these; "double" and a field the class lacks were skipped.
    const CScriptField* score = m_pRecord->FindField("iScore");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(m_pRecord->FindField("fSpeed")->m_iTypeIndex, JavaFieldFloat);
    EXPECT_EQ(m_pRecord->FindField("dUnregistered"), nullptr);
    EXPECT_EQ(m_pRecord->FindField("missing"), nullptr);
    EXPECT_NE(m_pRecord->FindField("IsOwner"), nullptr);  // inherited from GameObject

    object.SetIntField(score, 1234);
    EXPECT_EQ(object.GetIntFieldByName("iScore"), 1234);
    object.SetFloatField(m_pRecord->FindField("fSpeed"), 2.5f);
    EXPECT_EQ(object.GetFloatFieldByName("fSpeed"), 2.5f);
    object.SetBooleanField(m_pRecord->FindField("bOn"), true);
    EXPECT_TRUE(object.GetBooleanFieldByName("bOn"));
    object.SetStringFieldByName("sLabel", "Gda\xF1sk");
    EXPECT_EQ(object.GetStringFieldByName("sLabel"), "Gda\xF1sk");
    EXPECT_EQ(object.GetStringFieldByName("nothing"), "");
    CScriptField* ticks = Manager().GetFieldId(m_pRecord, "lTicks", JavaFieldLong);
    object.SetLongField(ticks, int64_t(1) << 40);
    EXPECT_EQ(object.GetLongField(ticks), int64_t(1) << 40);
}

std::vector<uint8_t> FieldValueChunk()
{
    std::vector<uint8_t> payload;
    auto add = [&payload](std::initializer_list<uint8_t> bytes) { payload.insert(payload.end(), bytes); };
    auto name = [&payload](const std::string& text) {
        payload.push_back(uint8_t(text.size()));
        payload.push_back(0);
        payload.insert(payload.end(), text.begin(), text.end());
    };
    add({JavaFieldInt});
    name("iScore");
    add({0x39, 0x05, 0, 0});  // 1337
    add({JavaFieldString});
    name("sLabel");
    add({150, 0});
    payload.insert(payload.end(), 150, 'q');
    add({JavaFieldChar});
    name("cKey");
    add({0xE9});  // sign-extended
    add({JavaFieldFloat});
    name("iScore");  // the field is an int: dropped, never stored as a float
    add({0, 0, 0x80, 0x3F});
    add({JavaFieldVector});
    name("vPos");
    add({0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40});
    add({JavaFieldBoolean});
    name("bOn");
    add({1, 0, 0, 0});
    add({JavaFieldInt});
    name("notDeclared");
    add({1, 0, 0, 0});
    add({255});
    CByteWriter chunk;
    chunk.WriteU16(1001);
    chunk.WriteU32(uint32_t(payload.size()));
    chunk.WriteBytes(payload.data(), payload.size());
    return chunk.Bytes();
}

TEST_F(CDispatchTest, SavedFieldValuesReachTheDeclaredFields)
{
    CGSObject object(m_pRecord);
    Manager().GetFieldId(m_pRecord, "vPos", JavaFieldVector);
    std::vector<uint8_t> chunk = FieldValueChunk();
    FILE* file = tmpfile();
    fwrite(chunk.data(), 1, chunk.size(), file);
    rewind(file);
    object.LoadChunks(file, int(chunk.size()));
    EXPECT_EQ(ftell(file), long(chunk.size()));
    fclose(file);

    EXPECT_EQ(object.GetIntFieldByName("iScore"), 1337);
    EXPECT_EQ(object.GetStringFieldByName("sLabel"), std::string(99, 'q'));
    EXPECT_EQ(object.GetCharFieldByName("cKey"), 0xFFE9);
    EXPECT_TRUE(object.GetBooleanFieldByName("bOn"));
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 4);
    jobject vector = env->GetObjectField(object.GetPeer(), m_pRecord->FindField("vPos")->m_pFieldId);
    CVector3 position = {0, 0, 0};
    Manager().GetTypeCache()->GetVector(vector, position);
    EXPECT_EQ(position.y, 2.0f);
    EXPECT_NE(CrashLog().find("Field iScore of TestObject is not of the stored type 3 - value dropped"), std::string::npos);
}

TEST_F(CDispatchTest, JavaChunksReachOnLoadChunkThroughAStream)
{
    CScriptClass* loader = Manager().RegisterGSClass("Loader", "GameObject");
    CGSObject object(loader);
    // Chunk 10000 belongs to the engine (not taken); 10001 goes to Java with a stream over the
    // file positioned at its payload.
    const uint8_t bytes[] = {0x10, 0x27, 1, 0, 0, 0, 9,
                             0x11, 0x27, 11, 0, 0, 0, 42, 0, 0, 0, 3, 0, 'a', 'b', 'c', 0, 0,
                             20, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    m_Folder.WriteFile("level.lvl", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    CGSObject::SetLoadingPath("LEVEL.LVL");  // through the path resolver
    FILE* file = CFileSystem::OpenFile("level.lvl", "rb");
    ASSERT_NE(file, nullptr);
    CConsole::Instance().Clear();
    object.LoadChunks(file, int(sizeof bytes));
    fclose(file);
    CGSObject::SetLoadingPath("");
    EXPECT_EQ(TakeJavaCalls(), "OnLoadChunk 10001 11 42 abc");
    EXPECT_EQ(object.GetObjectId(), 5);
    EXPECT_NE(ConsoleText().find("Nieznany chunk o ID=10000"), std::string::npos);
}
} // namespace
