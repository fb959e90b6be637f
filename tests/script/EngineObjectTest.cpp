/*
 * Checks engine objects made with a null script class, and the table of fixed Java handlers. One
 * recorder replaces the hooks that objects call on their level, frame lists and input with
 * functions that write to a shared string, so a test compares the whole text of calls and thereby
 * their order. Other tests look at the handle table after an object has gone, and pass chunk data
 * through a temporary file to compare exact bytes and the recovery from bad ones.
 */
#include "core/Console.h"
#include "platform/HandleTable.h"
#include "script/HandlerBindings.h"
#include "script/Script.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Engine objects without a VM: type answers, the cleanup a deleted object owes the lists that hold
// it, and the chunks a Java-peered object reads and writes itself.
namespace
{
std::string g_sCalls;

// Each entry ends in a space, so calls run together as one comparable text; a null level leaves
// out "level,".
void Record(const char* what, CGSObject* level, CGSObject* object)
{
    g_sCalls += std::string(what) + (level ? "(level," : "(") + (object ? "object) " : ") ");
}

// Declare it before the objects under test: locals are destroyed in reverse order, so their
// destructors still reach the recording hooks.
class CImportsRecorder
{
public:
    CImportsRecorder()
    {
        g_sCalls.clear();
        SScriptImports& imports = ScriptImports();
        imports.m_pfnRemoveFromFrameLists = [](CGSObject* l, CGSObject* o) { Record("RemoveFromFrameLists", l, o); };
        imports.m_pfnAddFrameObject = [](CGSObject* l, CGSObject* o) { Record("AddFrameObject", l, o); };
        imports.m_pfnGridInsert = [](CGSObject* l, CGSObject* o) { Record("GridInsert", l, o); };
        imports.m_pfnGridRemove = [](CGSObject* l, CGSObject* o) { Record("GridRemove", l, o); };
        imports.m_pfnRemoveInputRequests = [](CGSObject* o) { Record("RemoveInputRequests", nullptr, o); };
        imports.m_pfnRemoveMessageReceiver = [](CGSObject* o) { Record("RemoveMessageReceiver", nullptr, o); };
    }
    // Puts back a default table, not the one that was there before, so hooks set earlier are not
    // restored.
    ~CImportsRecorder() { ScriptImports() = SScriptImports(); }
};

TEST(EngineObjectTest, EachClassAnswersForItselfAndItsAncestors)
{
    CEngineObject root;
    CSerializableObject serializable;
    CGSObject object(static_cast<CScriptClass*>(nullptr));
    struct SCase
    {
        const CEngineObject* m_pObject;
        int m_iTypeId;
        std::vector<int> m_aYes;
        std::vector<int> m_aNo;
    };
    const SCase cases[] = {
        {&root, 0xFFFF, {0xFFFF}, {0, 1, 0x1000}},
        {&serializable, 0, {0, 0xFFFF}, {1, 0x4000}},
        {&object, 1, {1, 0, 0xFFFF}, {0x1000, 0x2000, 0x4000, 0x9000}},
    };
    for (const SCase& test : cases)
    {
        EXPECT_EQ(test.m_pObject->GetTypeId(), test.m_iTypeId);
        EXPECT_EQ(test.m_pObject->GetEditorData(), nullptr);  // never in a game run
        for (int type : test.m_aYes)
            EXPECT_TRUE(test.m_pObject->IsKindOf(type)) << test.m_iTypeId << " answers " << type;
        for (int type : test.m_aNo)
            EXPECT_FALSE(test.m_pObject->IsKindOf(type)) << test.m_iTypeId << " answers " << type;
    }
    EXPECT_TRUE(serializable.IsSavedWithLevel());
}

TEST(EngineObjectTest, ObjectsGetConsecutiveNumbersAndLiveHandles)
{
    CGSObject first(static_cast<CScriptClass*>(nullptr));
    CGSObject second(static_cast<CScriptClass*>(nullptr));
    // Holds only while nothing creates another object between the two declarations.
    EXPECT_EQ(second.GetObjectNumber(), first.GetObjectNumber() + 1);
    EXPECT_NE(first.GetHandle(), 0);
    EXPECT_EQ(EngineHandles().Get(first.GetHandle(), HandleKindGameObject), &first);
    int32_t handle;
    {
        // Destroyed at the closing brace while its number is kept, so the lookup below uses a
        // handle whose object has gone.
        CGSObject gone(static_cast<CScriptClass*>(nullptr));
        handle = gone.GetHandle();
    }
    EXPECT_EQ(EngineHandles().Get(handle, HandleKindGameObject), nullptr);
    EXPECT_EQ(first.GetNetRole(), CGSObject::NetRoleNone);  // not replicated
}

// A level as the object model sees one: an object with time handlers.
class CListLevel : public CGSObject
{
public:
    CListLevel() : CGSObject(static_cast<CScriptClass*>(nullptr)) {}
    CTimeHandlerList* GetTimeHandlers() override { return &m_TimeHandlers; }

    CTimeHandlerList m_TimeHandlers;
};

TEST(EngineObjectTest, DeletionCleansEveryListThatHoldsTheObject)
{
    CImportsRecorder recorder;
    CListLevel level;
    CScriptMethod method;
    method.m_sName = "Tick";
    // Time handlers go with the object whether or not flag 2 is still set: DisableCallMethod
    // clears it while registrations of the object may remain.
    for (bool flagCleared : {false, true})
    {
        int32_t handle = 0;
        {
            CGSObject object(static_cast<CScriptClass*>(nullptr));
            object.SetLevel(&level);
            object.SetRegisteredFlag(CGSObject::RegisteredInput | CGSObject::RegisteredTimeHandlers |
                                     CGSObject::RegisteredFreeMessages);
            handle = level.m_TimeHandlers.Register(&object, &method);
            level.m_TimeHandlers.Add(&object, &method, 1.0f, true);
            if (flagCleared)
                object.ClearRegisteredFlag(CGSObject::RegisteredTimeHandlers);
            // Drops whatever the setup recorded, so the text below holds only what the destructor
            // calls.
            g_sCalls.clear();
        }
        EXPECT_EQ(g_sCalls, "RemoveFromFrameLists(level,object) RemoveInputRequests(object) "
                            "RemoveMessageReceiver(object) ");
        EXPECT_EQ(EngineHandles().Get(handle, HandleKindCallMethod), nullptr) << flagCleared;
        EXPECT_EQ(level.m_TimeHandlers.GetRegistrationCount(), 0u) << flagCleared;
        EXPECT_FALSE(level.m_TimeHandlers.AddByHandle(handle, 1.0f, false)) << flagCleared;
        level.m_TimeHandlers.Update();
        // After Update the queued call shows up as one deleted and none made. The same list serves
        // both passes, and both expect 1, so the count must not add up from pass to pass.
        EXPECT_EQ(level.m_TimeHandlers.GetDeletedCount(), 1) << flagCleared;
        EXPECT_EQ(level.m_TimeHandlers.GetCallCount(), 0) << flagCleared;
    }

    // Flags cleared and no level: nothing to clean.
    g_sCalls.clear();
    {
        CGSObject object(static_cast<CScriptClass*>(nullptr));
        object.SetRegisteredFlag(CGSObject::RegisteredInput);
        object.ClearRegisteredFlag(CGSObject::RegisteredInput);
    }
    EXPECT_EQ(g_sCalls, "");
}

TEST(EngineObjectTest, ActivationBitsLeaveTheLevelOnlyWhenBothWereSet)
{
    CImportsRecorder recorder;
    // Declared before the object, which still points to it at the end, so it is destroyed last of
    // the two.
    CGSObject level(static_cast<CScriptClass*>(nullptr));
    CGSObject object(static_cast<CScriptClass*>(nullptr));
    object.SetLevel(&level);
    EXPECT_EQ(object.GetActivationBits(), 1);
    object.NetActivate();
    object.NetDeactivate();
    // Traced: the bits start at 1, and NetDeactivate takes them to 0 without a call since only one
    // was set. The second time both activations come first, it again ends at 0, and now the level
    // is told.
    EXPECT_EQ(object.GetActivationBits(), 0);
    EXPECT_EQ(g_sCalls, "");  // bit 1 was clear: still in its level
    object.NetActivate();
    object.LocalActivate();
    object.NetDeactivate();
    EXPECT_EQ(object.GetActivationBits(), 0);
    EXPECT_EQ(g_sCalls, "RemoveFromFrameLists(level,object) ");
    object.ReturnToLevel();
    EXPECT_EQ(g_sCalls, "RemoveFromFrameLists(level,object) AddFrameObject(level,object) ");
    EXPECT_EQ(object.GetLevel(), &level);
}

TEST(EngineObjectTest, SavedDataIsObjectIdThenNameAndReadsBack)
{
    CTestFolder folder;
    CGSObject saved(static_cast<CScriptClass*>(nullptr));
    saved.SetObjectId(0x01020304);
    saved.SetName("Dzwig\xB9");  // cp1250 bytes stay as they are
    FILE* file = tmpfile();
    saved.SaveData(file);
    // 24 bytes: the id chunk is 2 bytes of chunk id, 4 of length and 4 of value; the name chunk is
    // 6 of header, 2 of text length and 6 characters. Numbers are stored low byte first.
    const std::vector<uint8_t> expected = {20, 0, 4, 0, 0, 0, 4, 3, 2, 1, 22, 0, 8, 0, 0, 0, 6, 0, 'D', 'z', 'w', 'i',
                                           'g', 0xB9};
    long size = ftell(file);
    std::vector<uint8_t> bytes(size_t(size), 0);
    rewind(file);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(bytes, expected);

    // An old zero-terminated name (chunk 5), then a chunk 22 of length 0 which keeps it.
    const uint8_t old[] = {5, 0, 4, 0, 0, 0, 'o', 'l', 'd', 0, 22, 0, 2, 0, 0, 0, 0, 0};
    fwrite(old, 1, sizeof old, file);
    fseek(file, 0, SEEK_SET);
    CGSObject loaded(static_cast<CScriptClass*>(nullptr));
    loaded.LoadChunks(file, int(size) + int(sizeof old));
    EXPECT_EQ(loaded.GetObjectId(), 0x01020304);
    // Chunk 22 sets the name, chunk 5 adds its text to it, and the empty chunk 22 changes nothing.
    // The letter o is no hex digit, so it ends the \xB9 escape.
    EXPECT_EQ(loaded.GetName(), "Dzwig\xB9old");
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
    fclose(file);
}

TEST(EngineObjectTest, FieldValuesWithABadTypeAreReportedAndTheRestSkipped)
{
    CTestFolder folder;
    CGSObject object(static_cast<CScriptClass*>(nullptr));
    // Chunk 1001: an int record, a record of type 7 (never valid), then bytes that must not be
    // read as records; then chunk 20, which must still be read.
    const uint8_t bytes[] = {0xE9, 0x03, 14, 0, 0, 0, 2, 1, 0, 'a', 5, 0, 0, 0, 7, 1, 0, 'b', 0xFF, 0xFF,
                             20, 0, 4, 0, 0, 0, 42, 0, 0, 0};
    FILE* file = tmpfile();
    fwrite(bytes, 1, sizeof bytes, file);
    rewind(file);
    object.LoadChunks(file, int(sizeof bytes));
    // The first record takes 8 bytes (type 2, name length 1, 'a', the int 5), and the bad one
    // starts at offset 8 of 14. Reading 42 here shows that the reader went on from the chunk's
    // stated length, not from where it stopped.
    EXPECT_EQ(object.GetObjectId(), 42);
    EXPECT_EQ(ftell(file), long(sizeof bytes));
    // The two spaces after "of" belong to the expected text: what is inserted there is empty for
    // this object.
    EXPECT_NE(folder.ReadFile("crash.log").find("Bad field type 7 in the field values of  - skipping the rest of the chunk"),
              std::string::npos);
    fclose(file);
}

TEST(HandlerTableTest, EveryFixedIdIsBoundOnceOnItsClassAndNamedByName)
{
    std::vector<int> seen(128, 0);
    for (const SHandlerBinding& binding : HandlerBindings())
    {
        // Fatal checks, because the id is used as an index into the 128 counters next.
        ASSERT_GE(binding.m_uId, 1);
        ASSERT_LE(binding.m_uId, 63);
        ++seen[binding.m_uId];
        EXPECT_EQ(FindHandlerBinding(binding.m_uId, binding.m_sClass), &binding);
    }
    // Ids 35 and 36 have two bindings each, so the table holds 61 + 2 * 2 = 65 entries, and only
    // the class name tells such a pair apart in a lookup.
    for (int id = 1; id <= 63; ++id)
        EXPECT_EQ(seen[id], id == 35 || id == 36 ? 2 : 1) << id;
    EXPECT_STREQ(FindHandlerBinding(HandlerOnInputJoyAxis, "Sprite")->m_sSignature, "(IIF)V");
    EXPECT_STREQ(FindHandlerBinding(HandlerOnTakeDamage, "ControlObject")->m_sSignature, "(FLGameObject;LVector;LVector;I)V");
    EXPECT_EQ(FindHandlerBinding(HandlerOnFrame, "Sprite"), nullptr);
}
} // namespace
