// Recording the keyboard and the mouse into an input record file and playing such a file back.
#include "InputTestSupport.h"

#include "InputFixtures.h"
#include "platform/ByteOrder.h"

#include <optional>

namespace
{
// One device record of a file: the count (the events' unless given) and the events, little-endian.
std::string DeviceRecord(const std::vector<SInputRecord>& events, std::optional<int32_t> count = std::nullopt)
{
    std::string bytes(4 + events.size() * 16, '\0');
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    WriteU32LE(out, uint32_t(count.value_or(int32_t(events.size()))));
    for (size_t i = 0; i < events.size(); ++i)
    {
        WriteU32LE(out + 4 + i * 16, events[i].m_uOffset);
        WriteU32LE(out + 8 + i * 16, events[i].m_uData);
        WriteU32LE(out + 12 + i * 16, events[i].m_uTime);
        WriteU32LE(out + 16 + i * 16, events[i].m_uSequence);
    }
    return bytes;
}

const std::string NoEvents = DeviceRecord({});

class CInputRecordTest : public CInputTest
{
protected:
    void PlayBack(const std::string& bytes)
    {
        m_Folder.WriteFile("play.rec", bytes);
        ASSERT_TRUE(m_pInput->OpenRecordFile(CInput::RecordPlayBack, "play.rec"));
    }
};

TEST_F(CInputRecordTest, EveryUpdateRecordsTheKeyboardThenTheMouseEvenWithoutEvents)
{
    ASSERT_TRUE(m_pInput->OpenRecordFile(CInput::RecordWrite, "keys.rec"));
    m_pInput->Update();
    Key(KeyA, true);
    AdvanceMs(5);
    ASSERT_TRUE(InjectMouseMotion(3, 0));
    m_pInput->Update();
    m_pInput.reset();
    // Events are stamped when the devices take them from the window system.
    const std::string expected = NoEvents + NoEvents + DeviceRecord({{KeyA, 0x80, 1005, 1}}) +
                                 DeviceRecord({{MouseOffsetX, 3, 1005, 2}});
    EXPECT_EQ(m_Folder.ReadFile("keys.rec"), expected);
}

TEST_F(CInputRecordTest, PlaybackReplacesTheLiveEventsUntilTheFileEndsThenLiveInputGoesOn)
{
    PlayBack(DeviceRecord({{KeyUp, 0x80, 7, 3}, {KeyUp, 0, 8, 4}}) + DeviceRecord({{MouseOffsetY, 2, 9, 5}}));
    Tap(KeyA);  // live, replaced by the file's events
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 200 down 0", "key 200 up 0", "axis 1 -2"}));
    EXPECT_TRUE(m_pInput->IsRecordFileOpen());
    Tap(KeyA);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 30 down 97", "key 30 up 97"}));
    EXPECT_FALSE(m_pInput->IsRecordFileOpen());
    EXPECT_NE(ConsoleText().find("input playback of \"play.rec\" has ended"), std::string::npos);
}

TEST_F(CInputRecordTest, ARecordCutShortEndsThePlaybackWithoutDeliveringAnyOfIt)
{
    // The count promises two events, the file holds one and a half.
    std::string cut = DeviceRecord({{KeyUp, 0x80, 7, 3}, {KeyDown, 0x80, 8, 4}});
    cut.resize(cut.size() - 8);
    PlayBack(NoEvents + NoEvents + cut);
    m_pInput->Update();
    Tap(KeyA);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 30 down 97", "key 30 up 97"}));
    EXPECT_NE(ConsoleText().find("has ended in the middle of a device record"), std::string::npos);
}

TEST_F(CInputRecordTest, CountsOutside0To256AreRefusedWithTheFileNamed)
{
    for (int32_t count : {257, -1, 0x7FFFFFFF})
    {
        SCOPED_TRACE(count);
        std::string record = DeviceRecord({}, count);
        record += std::string(64, 'x');
        PlayBack(record);
        Tap(KeyA);
        m_pInput->Update();
        // Nothing of the file; the live keyboard instead.
        EXPECT_EQ(m_Receiver.Take(), (Events {"key 30 down 97", "key 30 up 97"}));
        EXPECT_FALSE(m_pInput->IsRecordFileOpen());
        const std::string log = m_Folder.ReadFile("crash.log");
        EXPECT_NE(log.find("ERROR: [CInput] the input record file \"play.rec\" is damaged: the device record at byte "
                           "0 counts " + std::to_string(count)),
                  std::string::npos)
            << log;
    }
}

TEST_F(CInputRecordTest, AMissingFileIsReportedAndTheGameGoesOnLive)
{
    EXPECT_FALSE(m_pInput->OpenRecordFile(CInput::RecordPlayBack, "missing.rec"));
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("\"missing.rec\" cannot be opened for playing back"),
              std::string::npos);
    Tap(KeyA);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take().size(), 2u);
    EXPECT_TRUE(m_pInput->OpenRecordFile(CInput::RecordNone, "ignored.rec"));
    EXPECT_FALSE(m_Folder.Exists("ignored.rec"));
}

TEST_F(CInputRecordTest, MouseEventsOfEqualSequenceModulo100MergeButTheRecordingKeepsThemApart)
{
    // Played back: x +3 (sequence 5) and x +4 (sequence 105) are one movement of 7; y (6) stays.
    PlayBack(NoEvents + DeviceRecord({{MouseOffsetX, 3, 1, 5}, {MouseOffsetY, 1, 1, 6}, {MouseOffsetX, 4, 2, 105},
                                      {MouseOffsetX, 1, 3, 106}}));
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"axis 0 -7", "axis 0 -1", "axis 1 -1"}));

    // Recorded live: x +3 is event 1, a hundred key events later x +4 is event 101.
    ASSERT_TRUE(m_pInput->OpenRecordFile(CInput::RecordWrite, "mouse.rec"));
    ASSERT_TRUE(InjectMouseMotion(3, 0));
    for (int i = 0; i < 99; ++i)
        Key(KeyUp, i % 2 == 0);
    ASSERT_TRUE(InjectMouseMotion(4, 0));
    m_pInput->Update();
    const Events delivered = m_Receiver.Take();
    EXPECT_EQ(delivered.back(), "axis 0 -7");
    m_pInput.reset();
    const std::string file = m_Folder.ReadFile("mouse.rec");
    ASSERT_EQ(file.size(), size_t(4 + 99 * 16 + 4 + 2 * 16));
    const auto* mouse = reinterpret_cast<const uint8_t*>(file.data()) + 4 + 99 * 16;
    EXPECT_EQ(ReadU32LE(mouse), 2u);
    EXPECT_EQ(ReadU32LE(mouse + 8), 3u);
    EXPECT_EQ(ReadU32LE(mouse + 16), 1u);
    EXPECT_EQ(ReadU32LE(mouse + 24), 4u);
    EXPECT_EQ(ReadU32LE(mouse + 32), 101u);
    const auto* keys = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_EQ(ReadU32LE(keys + 16), 2u);
}

TEST_F(CInputRecordTest, TheCheckedInRecordingsAreTheFixtureWritersBytes)
{
    auto bytesOf = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(m_Folder.ReadFile(FixturePath("input/ScriptedInput.rec")), bytesOf(ScriptedInputRecording()));
    EXPECT_EQ(m_Folder.ReadFile(SourceDir() + "/demo/data/DemoInput.rec"), bytesOf(DemoInputRecording()));

    // The demo's recording, played back: the console key at update 5 hides the console, the
    // mouse moves 20 times by (16, 11) (the receivers hear it negated), SysRq, a left click, and
    // Up is held from update 90 to 210.
    PlayBack(bytesOf(DemoInputRecording()));
    CConsole::Instance().SetHidden(false);
    for (int update = 0; update < 90; ++update)
        m_pInput->Update();
    EXPECT_TRUE(CConsole::Instance().IsHidden());
    Events menu;
    for (int step = 0; step < 20; ++step)
        menu.insert(menu.end(), {"axis 0 -16", "axis 1 -11"});
    menu.insert(menu.end(), {"key 183 down 0", "key 183 up 0", "button 0 1", "button 0 0"});
    EXPECT_EQ(m_Receiver.Take(), menu);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 200 down 0"}));
}

TEST_F(CInputRecordTest, PlaybackOfCodesNoKeyboardHasTypesNothing)
{
    PlayBack(DeviceRecord({{0x1234, 0x80, 1, 1}, {KeyA, 0x80, 2, 2}}) + NoEvents);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"key 4660 down 0", "key 30 down 97"}));
}
} // namespace
