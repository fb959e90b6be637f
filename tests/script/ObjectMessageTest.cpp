/*
 * Checks the engine's object messages in both directions with a recording buffer in place of a
 * network. Sending calls reach the buffer through the ScriptImports hook, which Connect installs,
 * and leave a text log of what was packed; receiving calls get the buffer directly and read values
 * a test has queued. The hook has no access to the fixture, so the current buffer is also kept in
 * a global that the fixture sets and clears. The log, the console text and the mesh object's own
 * record are then compared with exact strings.
 */
#include "core/Console.h"
#include "script/Script.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

// The engine's own object messages without a network: what an object sends through its level's
// message buffer, and what it does with the messages it receives.
namespace
{
// A message buffer that records what is packed and hands out what a test queued.
class CRecordingMessage : public CObjectMessage
{
public:
    void Begin(CGSObject*, uint8_t id, uint8_t flags) override
    {
        m_sLog += "Begin " + std::to_string(id) + " " + std::to_string(flags) + ";";
    }
    void PackInt(int32_t value) override { m_sLog += "Int " + std::to_string(value) + ";"; }
    // std::to_string prints a float with six decimals, so 2.3f is logged as "2.300000", the text
    // the sender test expects.
    void PackFloat(float value) override { m_sLog += "Float " + std::to_string(value) + ";"; }
    void PackString(const std::string& text) override { m_sLog += "String " + text + ";"; }
    // Only the presence of a target is logged, so a send to everybody and a send to one object
    // differ in the text.
    void Send(int mode, CGSObject* target) override
    {
        m_sLog += "Send " + std::to_string(mode) + (target ? " target;" : ";");
    }
    int32_t UnPackInt() override { return Take<int32_t>(); }
    float UnPackFloat() override { return Take<float>(); }
    std::string UnPackString() override { return Take<std::string>(); }
    // Logs how many queued values are still unread: "End 0;" proves the receiver took its whole
    // payload, and a second End would show as a second entry.
    void End() override { m_sLog += "End " + std::to_string(m_aQueued.size()) + ";"; }

    std::deque<std::variant<int32_t, float, std::string>> m_aQueued;
    std::string m_sLog;
    // Read each time the hook is called, so a test can turn the same buffer from server to client
    // between two sends.
    bool m_bServer = true;

private:
    // Hands out the front value only if it has the type asked for. On an empty queue or another
    // type it returns a zero or empty value and removes nothing, so with {7, 2.3f} queued, reading
    // a float first gives 0 and End would report 2.
    template <class T> T Take()
    {
        if (m_aQueued.empty() || !std::holds_alternative<T>(m_aQueued.front()))
            return T();
        T value = std::get<T>(m_aQueued.front());
        m_aQueued.pop_front();
        return value;
    }
};

// The hook is a plain function pointer, so its lambda can capture nothing and finds the running
// test's buffer here.
CRecordingMessage* g_pMessage = nullptr;

// A mesh object as the messages see one: it records what it is asked to play.
class CPlayingObject : public CGSObject
{
public:
    CPlayingObject() : CGSObject(static_cast<CScriptClass*>(nullptr)) { m_iTypeId = EngineTypeMeshObject; }
    // Answers for the mesh type itself and leaves other types to the base, so the object still
    // counts as whatever CGSObject is.
    bool IsKindOf(int type) const override { return type == EngineTypeMeshObject || CGSObject::IsKindOf(type); }
    void PlayAnimFromMessage(int32_t animation, int32_t loops) override
    {
        m_sPlayed += "anim " + std::to_string(animation) + " " + std::to_string(loops) + ";";
    }
    void PlayAnimByNameFromMessage(const std::string& element, const std::string& animation, int32_t loops) override
    {
        m_sPlayed += element + " " + animation + " " + std::to_string(loops) + ";";
    }
    std::string m_sPlayed;
};

class CObjectMessageTest : public testing::Test
{
protected:
    // The console is a single instance shared by all tests, so lines left by an earlier one must
    // go before any text is compared.
    CObjectMessageTest()
    {
        g_pMessage = &m_Message;
        CConsole::Instance().Clear();
    }
    // The hook is removed before the pointer is cleared, because its lambda dereferences
    // g_pMessage without a check.
    ~CObjectMessageTest() override
    {
        ScriptImports().m_pfnGetMessageBuffer = nullptr;
        g_pMessage = nullptr;
    }

    // Kept out of the constructor so that a test can first try sending with no buffer available.
    static void Connect()
    {
        ScriptImports().m_pfnGetMessageBuffer = [](CGSObject*, bool& server) -> CObjectMessage* {
            server = g_pMessage->m_bServer;
            return g_pMessage;
        };
    }

    static std::string Console()
    {
        std::string text;
        for (const std::string& line : CConsole::Instance().Lines())
            text += line;
        return text;
    }

    CRecordingMessage m_Message;
};

TEST_F(CObjectMessageTest, ReceivedMessagesAreReadToTheirEndAndOnlyMeshObjectsPlay)
{
    CGSObject plain(static_cast<CScriptClass*>(nullptr));
    CPlayingObject mesh;
    struct SCase
    {
        CGSObject* m_pReceiver;
        uint8_t m_uId;
        // An int literal is held as int32_t and 2.3f as float; Take compares these types exactly,
        // so a payload must be written in the types the receiver unpacks.
        std::vector<std::variant<int32_t, float, std::string>> m_aPayload;
        const char* m_sConsole;
    };
    // The test values are printed with two decimals, so 0.126f appears as 0.13. The plain object
    // gets the same animation payloads as the mesh but must print nothing, and 9 stands for an id
    // the engine does not handle.
    const SCase cases[] = {
        {&plain, CObjectMessage::TestValues, {7, 2.3f}, "Odebrano komunikat testowy, wartosci: 7 2.30"},
        {&mesh, CObjectMessage::TestValues, {-1, 0.126f}, "Odebrano komunikat testowy, wartosci: -1 0.13"},
        {&mesh, CObjectMessage::PlayAnim, {12, 3}, "Odebralem komunikat NETMSG_PLAY_ANIM 12 3\n"},
        {&plain, CObjectMessage::PlayAnim, {12, 3}, ""},
        {&mesh, CObjectMessage::PlayAnimByName, {std::string("Body"), std::string("Run"), 2},
         "Odebralem komunikat NETMSG_PLAY_ANIM Body Run 2\n"},
        {&plain, CObjectMessage::PlayAnimByName, {std::string("Body"), std::string("Run"), 2}, ""},
        {&plain, 9, {5}, ""},
    };
    for (const SCase& test : cases)
    {
        CConsole::Instance().Clear();
        m_Message.m_aQueued.assign(test.m_aPayload.begin(), test.m_aPayload.end());
        m_Message.m_sLog.clear();
        test.m_pReceiver->OnEngineMessage(test.m_uId, m_Message);
        EXPECT_EQ(Console(), test.m_sConsole) << int(test.m_uId);
        // Ended once, with the payload read (an unknown id leaves its payload to End's report).
        EXPECT_EQ(m_Message.m_sLog, test.m_uId == 9 ? "End 1;" : "End 0;") << int(test.m_uId);
    }
    // The record is not cleared between cases, so it also shows that the test message and the
    // plain object's cases played nothing here.
    EXPECT_EQ(mesh.m_sPlayed, "anim 12 3;Body Run 2;");
}

TEST_F(CObjectMessageTest, SendersGoThroughTheLevelsBufferAndTheAnimationsOnlyFromAServer)
{
    CGSObject level(static_cast<CScriptClass*>(nullptr));
    CGSObject object(static_cast<CScriptClass*>(nullptr));
    // The buffer is looked up through the object's level; the object without a level at the end of
    // this test sends nothing even though the hook is connected.
    object.SetLevel(&level);

    // No replication manager: nothing is sent.
    object.SendTestMessage(CObjectMessage::TestValues);
    object.SendPlayAnimMessage(1, 2);
    EXPECT_EQ(m_Message.m_sLog, "");
    EXPECT_EQ(Console(), "");

    Connect();
    object.SendTestMessage(CObjectMessage::TestValues);
    EXPECT_EQ(m_Message.m_sLog, "Begin 4 0;Int 7;Float 2.300000;Send 0;");
    EXPECT_EQ(Console(), "Wysylam komunikat testowy\n");
    m_Message.m_sLog.clear();
    // Id 3 goes out with no values between Begin and Send: only TestValues, logged above as id 4,
    // brings the 7 and the 2.3 along.
    object.SendTestMessage(3);
    object.SendPlayAnimMessage(1, 2);
    object.SendPlayAnimByNameMessage("Body", "Run", 3);
    EXPECT_EQ(m_Message.m_sLog,
              "Begin 3 0;Send 0;Begin 0 0;Int 1;Int 2;Send 0;Begin 1 0;String Body;String Run;Int 3;Send 0;");

    // A client sends test messages but no animations.
    m_Message.m_bServer = false;
    // The two animation calls come first and must leave no trace, not even a Begin without its
    // Send; the log then holds the test message alone.
    m_Message.m_sLog.clear();
    object.SendPlayAnimMessage(1, 2);
    object.SendPlayAnimByNameMessage("Body", "Run", 3);
    object.SendTestMessage(3);
    EXPECT_EQ(m_Message.m_sLog, "Begin 3 0;Send 0;");

    // Outside any level: nothing.
    CGSObject loose(static_cast<CScriptClass*>(nullptr));
    m_Message.m_sLog.clear();
    loose.SendTestMessage(CObjectMessage::TestValues);
    EXPECT_EQ(m_Message.m_sLog, "");
}
}  // namespace
