// The game's side of the disc reader takes what the reader says as outside input: answers that do
// not hold together (a table out of order or too long, frames never asked for or beyond the room the
// game gave, a message cut or of no kind) stop the reader with one line saying what it said, and the
// drive then holds no disc; answers that hold together give the drive its table and the sound its
// bytes, exactly as sent. The reader here is none: its answers are given by hand.
#include "platform/CDReader.h"
#include "platform/ByteOrder.h"
#include "platform/CDDevice.h"
#include "platform/CDReaderProtocol.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t FrameBytes = CDReaderFrameBytes;
const std::string Said = "discreader, which reads each disc for the game, said what is no answer of its (";
const std::string Stopped = ") and was stopped";

// Tracks of these lengths one after another from frame 0, all of sound.
SCDReaderTable Table(const std::vector<uint32_t>& lengths)
{
    SCDReaderTable table;
    for (uint32_t length : lengths)
    {
        table.m_auStart.push_back(table.m_uLeadOut);
        table.m_auLength.push_back(length);
        table.m_abAudio.push_back(true);
        table.m_uLeadOut += length;
    }
    return table;
}

std::vector<uint8_t> Greeting()
{
    std::vector<uint8_t> answers;
    AppendCDReaderHello(answers);
    return answers;
}

// count frames of read 1 whose every byte is its frame's number.
std::vector<uint8_t> Frames(uint32_t first, uint32_t count)
{
    std::vector<uint8_t> bytes(size_t(count) * FrameBytes);
    for (uint32_t frame = 0; frame < count; ++frame)
        std::fill_n(bytes.begin() + std::ptrdiff_t(frame) * FrameBytes, FrameBytes, uint8_t(first + frame));
    std::vector<uint8_t> answers;
    for (uint32_t sent = 0; sent < count; sent += CDReaderMaxFramesPerAnswer)
        AppendCDReaderFrames(answers, 1, bytes.data() + size_t(sent) * FrameBytes,
                             std::min(CDReaderMaxFramesPerAnswer, count - sent));
    return answers;
}

std::unique_ptr<CCDDevice> Open(const std::shared_ptr<CCDReaderLink>& link, const std::vector<uint8_t>& answers,
                                std::string& error)
{
    FeedCDReaderLink(*link, answers.data(), answers.size());
    return OpenCDReaderLinkDrive(link, "disc.cue", error);
}

// A drive over a reader that has sent the table of a disc of tracks of these lengths, asked to play
// its first track whole; the reader has sent none of it yet.
struct SPlayingDrive
{
    std::shared_ptr<CCDReaderLink> m_pLink = MakeCDReaderLinkForTests();
    std::unique_ptr<CCDDevice> m_pDrive;
    std::shared_ptr<CCDAudioReader> m_pAudio;
};

void PlayFirstTrack(SPlayingDrive& play, const std::vector<uint32_t>& lengths)
{
    std::vector<uint8_t> answers = Greeting();
    AppendCDReaderTable(answers, Table(lengths));
    std::string error;
    play.m_pDrive = Open(play.m_pLink, answers, error);
    ASSERT_NE(play.m_pDrive, nullptr) << error;
    ASSERT_TRUE(play.m_pDrive->Play(150, 150 + lengths.front()));
    play.m_pAudio = play.m_pDrive->GetAudio();
    ASSERT_NE(play.m_pAudio, nullptr);
}

TEST(CDReaderTest, AnAnswerThatDoesNotHoldTogetherAtTheOpenRefusesTheImageWithWhatWasSaid)
{
    const SCDReaderTable two = Table({100, 200});
    const struct
    {
        const char* m_sWhat;
        std::function<void(std::vector<uint8_t>&)> m_fAnswers;  // after the greeting, unless it replaces it
        std::string m_sWhy;                                     // after "the disc image disc.cue is refused: "
    } cases[] = {
        {"a table first",
         [&](std::vector<uint8_t>& a) {
             a.clear();
             AppendCDReaderTable(a, two);
         },
         Said + "its first message is no greeting" + Stopped},
        {"another version", [](std::vector<uint8_t>& a) { WriteU32LE(a.data() + 8, 2); },
         Said + "it speaks version 2, not 1" + Stopped},
        {"text",
         [](std::vector<uint8_t>& a) {
             a.assign({'d', 'i', 's', 'c', ':', ' ', '3', ' '});
         },
         Said + "a message of an unknown kind 100" + Stopped},
        {"reserved bytes",
         [&](std::vector<uint8_t>& a) {
             AppendCDReaderTable(a, two);
             a[13] = 1;
         },
         Said + "a message header whose reserved bytes are not 0" + Stopped},
        {"100 tracks",
         [&](std::vector<uint8_t>& a) {
             std::vector<uint8_t> table;
             AppendCDReaderTable(table, Table(std::vector<uint32_t>(99, 10)));
             // One more track than the writer writes, and the header saying so.
             WriteU32LE(table.data() + 4, uint32_t(table.size() - 8 + 9));
             WriteU32LE(table.data() + 12, 100);
             table.insert(table.end(), 9, 0);
             a.insert(a.end(), table.begin(), table.end());
         },
         Said + "a message of kind 2 of 908 bytes" + Stopped},
        {"a count its bytes do not hold",
         [&](std::vector<uint8_t>& a) {
             AppendCDReaderTable(a, two);
             WriteU32LE(a.data() + 12 + 8 + 4, 3);
         },
         Said + "a table of 3 tracks in 26 bytes" + Stopped},
        {"tracks that overlap",
         [&](std::vector<uint8_t>& a) {
             SCDReaderTable table = two;
             table.m_auStart[1] = 50;
             AppendCDReaderTable(a, table);
         },
         Said + "a table whose track 2 (frames 50 to 250) does not lie after the one before on a disc of 300 frames" +
             Stopped},
        {"a track past the disc's end",
         [&](std::vector<uint8_t>& a) {
             SCDReaderTable table = two;
             table.m_auLength[1] = 201;
             AppendCDReaderTable(a, table);
         },
         Said + "a table whose track 2 (frames 100 to 301) does not lie after the one before on a disc of 300 frames" +
             Stopped},
        {"a disc of 2^31 frames",
         [&](std::vector<uint8_t>& a) {
             SCDReaderTable table = two;
             table.m_uLeadOut = 0x80000000u;
             AppendCDReaderTable(a, table);
         },
         Said + "a table whose disc ends at frame 2147483648" + Stopped},
        {"a drive's status first", [](std::vector<uint8_t>& a) { AppendCDReaderStatus(a, {}); },
         Said + "a drive's status before its table" + Stopped},
        {"frames first",
         [](std::vector<uint8_t>& a) {
             const std::vector<uint8_t> frames = Frames(0, 1);
             a.insert(a.end(), frames.begin(), frames.end());
         },
         Said + "frames of a read 1 that was never asked for" + Stopped},
        {"a refusal without a reason",
         [](std::vector<uint8_t>& a) { AppendCDReaderText(a, ECDReaderAnswer::Refused, ""); },
         Said + "a refusal that gives no reason" + Stopped},
        {"a greeting alone", [](std::vector<uint8_t>&) {},
         "discreader, which reads each disc for the game, ended without an answer"},
        {"a message cut short",
         [&](std::vector<uint8_t>& a) {
             AppendCDReaderTable(a, two);
             a.pop_back();
         },
         "discreader, which reads each disc for the game, ended without an answer"},
        {"no tracks", [](std::vector<uint8_t>& a) { AppendCDReaderTable(a, {}); }, "it holds no tracks"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sWhat);
        std::vector<uint8_t> answers = Greeting();
        test.m_fAnswers(answers);
        std::shared_ptr<CCDReaderLink> link = MakeCDReaderLinkForTests();
        std::string error;
        EXPECT_EQ(Open(link, answers, error), nullptr);
        EXPECT_EQ(error, "the disc image disc.cue is refused: " + test.m_sWhy);
    }
}

TEST(CDReaderTest, TheSoundIsTheFramesAsSentAndOnlyAsManyAsTheGameHasRoomFor)
{
    // A track of 20 s: the game has room for 8 s of it at first.
    std::vector<uint8_t> answers = Greeting();
    AppendCDReaderTable(answers, Table({75, 1500}));
    std::shared_ptr<CCDReaderLink> link = MakeCDReaderLinkForTests();
    std::string error;
    std::unique_ptr<CCDDevice> drive = Open(link, answers, error);
    ASSERT_NE(drive, nullptr) << error;
    int32_t tracks = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    ASSERT_TRUE(drive->GetTrackCount(tracks));
    EXPECT_EQ(tracks, 2);
    ASSERT_TRUE(drive->GetTrack(2, start, length));
    EXPECT_EQ(start, 150u + 75u) << "after the two seconds before the first track";
    EXPECT_EQ(length, 1500u);
    ASSERT_TRUE(drive->Play(start, start + length));
    std::shared_ptr<CCDAudioReader> audio = drive->GetAudio();
    ASSERT_NE(audio, nullptr);
    EXPECT_FALSE(audio->IsPrimed());

    // Four seconds prime it; what is taken is what came, byte for byte.
    answers = Frames(0, 300);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    EXPECT_TRUE(audio->IsPrimed());
    std::vector<uint8_t> sound(FrameBytes * 2);
    ASSERT_EQ(audio->Take(sound.data(), uint32_t(sound.size())), sound.size());
    EXPECT_EQ(sound[0], 0);
    EXPECT_EQ(sound[FrameBytes], 1);
    // The rest of the room, 600 frames in all; one more is beyond it.
    answers = Frames(300, 300);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    ECDMode mode = ECDMode::Other;
    ASSERT_TRUE(drive->GetMode(mode));
    EXPECT_EQ(mode, ECDMode::Playing);
    EXPECT_FALSE(drive->HasErrors());
    answers = Frames(600, 1);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    ASSERT_TRUE(drive->GetMode(mode));
    EXPECT_EQ(mode, ECDMode::Other) << "a reader that is lost leaves no disc";
    EXPECT_EQ(drive->TakeErrors(),
              std::vector<std::string> {"the CD music of disc.cue stops: " + Said +
                                        "more frames of read 1 than the game had room for" + Stopped});
    EXPECT_FALSE(drive->Play(start, start + length));
    EXPECT_EQ(drive->GetError(), Said + "more frames of read 1 than the game had room for" + Stopped);
}

// The sound tests play far faster than a reader reads: before each frame they wait until the reader
// has sent all the game has room for, which is then more than a frame takes, and no more than that.
TEST(CDReaderTest, WaitingForTheReadAheadEndsOnceAllTheRoomGivenHasComeOrTheReaderHasEnded)
{
    SPlayingDrive play;
    ASSERT_NO_FATAL_FAILURE(PlayFirstTrack(play, {1500}));
    auto& [link, drive, audio] = play;
    std::vector<uint8_t> answers;
    EXPECT_FALSE(audio->WaitUntilReadAhead(0));
    // Primed with four seconds, the room is eight.
    answers = Frames(0, 300);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    EXPECT_TRUE(audio->IsPrimed());
    EXPECT_FALSE(audio->WaitUntilReadAhead(0));
    answers = Frames(300, 300);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    EXPECT_TRUE(audio->WaitUntilReadAhead(0));
    // A second taken gives the reader a second more of room, owed before the wait ends again.
    std::vector<uint8_t> sound(size_t(75) * FrameBytes);
    ASSERT_EQ(audio->Take(sound.data(), uint32_t(sound.size())), sound.size());
    EXPECT_FALSE(audio->WaitUntilReadAhead(0));
    answers = Frames(600, 75);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    EXPECT_TRUE(audio->WaitUntilReadAhead(0));
    // A reader that has ended sends nothing more: nothing is waited for.
    ASSERT_EQ(audio->Take(sound.data(), uint32_t(sound.size())), sound.size());
    EXPECT_FALSE(audio->WaitUntilReadAhead(0));
    EndCDReaderLink(*link, 0);
    EXPECT_TRUE(audio->WaitUntilReadAhead(0));
}

TEST(CDReaderTest, AnAnswerThatDoesNotHoldTogetherWhileTheDiscPlaysStopsItsMusicInOneLine)
{
    const struct
    {
        const char* m_sWhat;
        std::function<void(std::vector<uint8_t>&)> m_fAnswers;
        std::string m_sWhy;
    } cases[] = {
        {"frames after the read's end",
         [](std::vector<uint8_t>& a) {
             AppendCDReaderReadEnd(a, 1, "");
             const std::vector<uint8_t> frames = Frames(0, 1);
             a.insert(a.end(), frames.begin(), frames.end());
         },
         "frames of read 1 after its end"},
        {"frames of a read never asked for",
         [](std::vector<uint8_t>& a) {
             const std::vector<uint8_t> frames = Frames(0, 1);
             a.insert(a.end(), frames.begin(), frames.end());
             WriteU32LE(a.data() + 8, 2);
         },
         "frames of a read 2 that was never asked for"},
        {"part of a frame",
         [](std::vector<uint8_t>& a) {
             a = Frames(0, 1);
             WriteU32LE(a.data() + 4, 4 + FrameBytes - 1);
         },
         "a message of kind 6 of 2355 bytes"},
        {"a second greeting", [](std::vector<uint8_t>& a) { AppendCDReaderHello(a); }, "a second greeting"},
        {"the door, unasked", [](std::vector<uint8_t>& a) { AppendCDReaderDoorDone(a, true, ""); },
         "an answer about the door that was not asked for"},
        {"a refusal, late", [](std::vector<uint8_t>& a) { AppendCDReaderText(a, ECDReaderAnswer::Refused, "no"); },
         "a refusal after its first word on the disc"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sWhat);
        SPlayingDrive play;
        ASSERT_NO_FATAL_FAILURE(PlayFirstTrack(play, {75, 75}));
        auto& [link, drive, audio] = play;
        std::vector<uint8_t> answers;
        test.m_fAnswers(answers);
        FeedCDReaderLink(*link, answers.data(), answers.size());
        // The read ends with nothing of it: no second line for it.
        EXPECT_TRUE(audio->IsDrained());
        EXPECT_EQ(audio->GetError(), "");
        ECDMode mode = ECDMode::Playing;
        ASSERT_TRUE(drive->GetMode(mode));
        EXPECT_EQ(mode, ECDMode::Other);
        EXPECT_EQ(drive->TakeErrors(),
                  std::vector<std::string> {"the CD music of disc.cue stops: " + Said + test.m_sWhy + Stopped});
        drive->GetMode(mode);
        EXPECT_FALSE(drive->HasErrors()) << "said once";
    }
}

// The drive plays by the engine's clock from when four seconds have come. Where its time has got past
// the frames that came of those the game made room for (a reader late or stopped), it plays on but
// is silent, until they come; past the room (the sound taken by no mixer), nothing is owed. A read
// the reader gives up stops the drive there and its sound with it, which tells why.
TEST(CDReaderTest, ADriveIsSilentPastTheFramesThatCameAndStopsWhereItsReadFails)
{
    struct SManualTime
    {
        SManualTime() { CClock::UseManualTime(0); }
        ~SManualTime() { CClock::UseRealTime(); }
    } manualTime;
    const auto advance = [](uint32_t milliseconds) {
        CClock::AdvanceManual(int64_t(milliseconds) * (CClock::CounterFrequency / 1000));
    };
    SPlayingDrive play;
    ASSERT_NO_FATAL_FAILURE(PlayFirstTrack(play, {1500}));
    auto& [link, drive, audio] = play;
    std::vector<uint8_t> answers;
    ECDMode mode = ECDMode::Other;
    // Before its sound begins its time stands: nothing is missed.
    advance(10000);
    EXPECT_FALSE(drive->IsSilent());
    answers = Frames(0, 300);
    FeedCDReaderLink(*link, answers.data(), answers.size());
    EXPECT_FALSE(drive->IsStarting());
    const struct
    {
        uint32_t m_uAdvance;  // ms, then
        uint32_t m_uFrames;   // frames that come
        bool m_bSilent;
    } steps[] = {
        // Frame 301 is played at 4013.3 ms.
        {3990, 0, false}, {30, 0, true}, {1000, 0, true},
        // Late frames are skipped as the sound keeps time; once they reach where it is, it sounds.
        {0, 75, true}, {0, 76, false}, {990, 0, false}, {20, 0, true},
        // All the 8 s of room the game gave have come, and it made no more.
        {0, 149, false}, {2970, 0, false},
    };
    uint32_t come = 300;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "at frame " << come << ", " << step.m_uAdvance << " ms on");
        advance(step.m_uAdvance);
        answers = Frames(come, step.m_uFrames);
        FeedCDReaderLink(*link, answers.data(), answers.size());
        come += step.m_uFrames;
        EXPECT_EQ(drive->IsSilent(), step.m_bSilent);
        ASSERT_TRUE(drive->GetMode(mode));
        EXPECT_EQ(mode, ECDMode::Playing) << "silent, it still plays: a pause pauses it";
    }

    answers.clear();
    AppendCDReaderReadEnd(answers, 1, "frame 600 of disc.cue cannot be read");
    FeedCDReaderLink(*link, answers.data(), answers.size());
    ASSERT_TRUE(drive->GetMode(mode));
    EXPECT_EQ(mode, ECDMode::Stopped);
    EXPECT_FALSE(drive->IsSilent());
    EXPECT_EQ(drive->GetAudio(), nullptr);
    EXPECT_EQ(audio->GetError(), "frame 600 of disc.cue cannot be read");
    EXPECT_FALSE(drive->HasErrors()) << "the reader is not lost: the next range is asked of it";
    uint32_t position = 0;
    ASSERT_TRUE(drive->GetPosition(position));
    EXPECT_EQ(position, 150u + 9000u * 75 / 1000) << "where its time had got to";
    ASSERT_TRUE(drive->Resume());
    ASSERT_NE(drive->GetAudio(), nullptr);
    EXPECT_NE(drive->GetAudio(), audio);
}
}  // namespace
