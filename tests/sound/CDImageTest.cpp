// The CD music player on a disc image that libcdio opens as a drive: a cue sheet and its ".bin"
// of two tracks of known tones and a data track, written by the test. The table of contents,
// the group cycling by the tracks' lengths, pause and the drive's level are checked in the mix
// rendered on a loopback device, where each track's tone is heard and the data track is
// silent; cut and hostile images are refused with the reason.
#include "SoundTestSupport.h"

#include "platform/CDDevice.h"
#include "platform/CDReader.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Process.h"
#include "sound/CDAudio.h"
#include "sound/SoundMixerDS3D.h"

#include "DiscImageFixtures.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int64_t ClockMillisecond = CClock::CounterFrequency / 1000;
constexpr uint32_t DiscSecond = CCDDevice::FramesPerSecond;
constexpr float LowTone = 300.0f;
constexpr float HighTone = 1200.0f;

// Sectors of a disc's audio: a tone at 44100 Hz, 16-bit stereo.
std::vector<uint8_t> ToneSectors(float hz, uint32_t sectors)
{
    SWaveFixture tone;
    tone.m_uRate = 44100;
    tone.m_uChannels = 2;
    tone.m_fToneHz = hz;
    tone.m_uFrames = sectors * (CCDAudioReader::BytesPerFrame / 4);
    return MakeWaveTone(tone);
}

std::vector<int32_t> g_aDriveStatuses;
// The engine's clock at each, in ms.
std::vector<uint32_t> g_aDriveStatusTimes;

void ObserveDriveStatus(int32_t, int32_t status)
{
    g_aDriveStatuses.push_back(status);
    g_aDriveStatusTimes.push_back(CClock::TickCount());
}

// Java's view of the drive from now on: each status the player tells it, with its time.
void ObserveDriveStatuses()
{
    g_aDriveStatuses.clear();
    g_aDriveStatusTimes.clear();
    CDMusicSetStatusObserver(&ObserveDriveStatus);
}

class CCDImageTest : public CSoundTest
{
protected:
    CCDImageTest()
    {
        CClock::UseManualTime(0);
        SetSoundMixerConfig(Rate, 3, false, false);
    }
    ~CCDImageTest() override
    {
        CDMusicShutdown();
        SetEnvironment("PINWHEEL_CD_DISC", "");
        CClock::UseRealTime();
    }

    // "disc.cue" and "disc.bin": 2 s of the low tone, 6 s of the high tone (more than a stream's
    // ring), 1 s of data.
    void WriteDisc()
    {
        std::vector<uint8_t> bin = ToneSectors(LowTone, 2 * DiscSecond);
        const std::vector<uint8_t> high = ToneSectors(HighTone, 6 * DiscSecond);
        bin.insert(bin.end(), high.begin(), high.end());
        bin.resize(bin.size() + size_t(DiscSecond) * CCDAudioReader::BytesPerFrame, 0);
        m_Folder.WriteFile("disc.bin", bin);
        m_Folder.WriteFile("disc.cue", "REM written by the test\r\n"
                                       "FILE \"disc.bin\" BINARY\r\n"
                                       "  TRACK 01 AUDIO\r\n"
                                       "    INDEX 01 00:00:00\r\n"
                                       "  TRACK 02 AUDIO\r\n"
                                       "    INDEX 01 00:02:00\r\n"
                                       "  TRACK 03 MODE1/2352\r\n"
                                       "    INDEX 01 00:08:00\r\n");
    }

    // "long.cue" and "long.bin": a track of so many seconds of the high tone, then one of a second of
    // the low.
    void WriteLongDisc(uint32_t seconds)
    {
        std::vector<uint8_t> bin = ToneSectors(HighTone, seconds * DiscSecond);
        const std::vector<uint8_t> low = ToneSectors(LowTone, DiscSecond);
        bin.insert(bin.end(), low.begin(), low.end());
        m_Folder.WriteFile("long.bin", bin);
        char second[16];
        std::snprintf(second, sizeof second, "%02u:%02u:00", unsigned(seconds / 60), unsigned(seconds % 60));
        m_Folder.WriteFile("long.cue", "FILE \"long.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                       "  TRACK 02 AUDIO\r\n    INDEX 01 " +
                                           std::string(second) + "\r\n");
    }

    // A shell script in the test folder that its owner may run; its path.
    std::string WriteScript(const std::string& name, const std::string& lines)
    {
        const std::string path = m_Folder.Path() + "/" + name;
        m_Folder.WriteFile(name, "#!/bin/sh\n" + lines + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // The programs the stand-in readers left running, each holding the socket it had.
    void KillDescendants()
    {
        std::istringstream pids(m_Folder.ReadFile("descendants.txt"));
        for (int pid = 0; pids >> pid;)
            ::kill(pid, SIGKILL);
    }

    void Advance(uint32_t milliseconds)
    {
        CClock::AdvanceManual(int64_t(milliseconds) * ClockMillisecond);
        CDMusicUpdate();
    }

    // A frame of the game (the player, then the mixer), then that many frames of the mix. The
    // reader runs in real time in a process of its own, and what the sound asks beyond what it has
    // sent is skipped: the frame waits until it has sent all it reads ahead, so that what is heard
    // never depends on how fast it was.
    std::vector<int16_t> PlayFrame(int32_t frames)
    {
        EXPECT_TRUE(CDAudioWaitForSound()) << "the disc reader did not send what it reads ahead";
        CDMusicUpdate();
        Frame();
        return Render(frames);
    }

    // What the next quarter second of the game sounds like: the tone's frequency from its zero
    // crossings; 0 for silence.
    float Heard()
    {
        PlayFrame(Rate / 50);
        const std::vector<int16_t> samples = Render(Rate / 4);
        m_Levels = Levels(samples);
        if (m_Levels.m_dLeft < 50.0)
            return 0.0f;
        int crossings = 0;
        for (size_t i = 2; i < samples.size(); i += 2)
            crossings += (samples[i - 2] < 0) != (samples[i] < 0);
        return float(crossings) / 2.0f * 4.0f;
    }

    SLevels m_Levels;
};

TEST_F(CCDImageTest, TheTracksOfAnImagePlayInTurnEachHeardForItsLengthAndHalfASecond)
{
    WriteDisc();
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) Track(3) Track(2) }\r\n");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    ASSERT_EQ(CDAudioGetTrackCount(), 3);
    // After the two seconds of lead-in: 2 s, 6 s, then the data track's second; the disc lasts 11 s.
    const int expected[4][6] = {{0, 0, 0, 0, 11, 0}, {0, 2, 0, 0, 2, 0}, {0, 4, 0, 0, 6, 0}, {0, 10, 0, 0, 1, 0}};
    for (int track = 1; track <= 3; ++track)
    {
        const SCDTocEntry& entry = CDAudioGetTocEntry(track);
        EXPECT_EQ(std::vector<int>(entry.m_aStart, entry.m_aStart + 3),
                  std::vector<int>(expected[track], expected[track] + 3))
            << track;
        EXPECT_EQ(std::vector<int>(entry.m_aLength, entry.m_aLength + 3),
                  std::vector<int>(expected[track] + 3, expected[track] + 6))
            << track;
    }
    EXPECT_EQ(CDAudioGetTocEntry(0).m_aLength[1], 11);

    CDMusicPlayGroup("menu");
    CDMusicUpdate();
    EXPECT_NEAR(Heard(), LowTone, LowTone / 10);
    Advance(2400);
    EXPECT_NEAR(Heard(), LowTone, LowTone / 10) << "track 1 lasts 2.5 s";
    // The data track plays nothing for its second and a half; then track 2.
    Advance(100);
    EXPECT_EQ(Heard(), 0.0f);
    Advance(1400);
    EXPECT_EQ(Heard(), 0.0f);
    Advance(100);
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);

    // A pause silences the drive and stops its time; resumed, the track plays out its 6.5 s.
    Advance(1000);
    CDMusicPause();
    EXPECT_EQ(Heard(), 0.0f);
    Advance(20000);
    EXPECT_EQ(Heard(), 0.0f);
    CDMusicResume();
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    Advance(5400);
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    Advance(100);
    EXPECT_NEAR(Heard(), LowTone, LowTone / 10) << "the group starts over";
}

TEST_F(CCDImageTest, TheDrivesLevelSetsTheSoundApartFromTheMusicVolume)
{
    WriteDisc();
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(2) Track(1) }\r\n");
    CSoundMixer& mixer = MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicPlayGroup("menu");
    CDMusicUpdate();
    ASSERT_NEAR(Heard(), HighTone, HighTone / 10);
    const double full = m_Levels.m_dLeft;
    // The level as the 3D mixer's streams take a volume, in hundredths of a decibel.
    const double quarter = std::pow(10.0, DSVolume(0.25f) / 2000.0);
    CDSetVolume(0.25f);
    Heard();
    EXPECT_NEAR(m_Levels.m_dLeft / full, quarter, 0.01);
    mixer.SetMusicVolume(0.5f);
    Heard();
    EXPECT_NEAR(m_Levels.m_dLeft / full, quarter, 0.01);
    // A mixer made anew (the audio settings applied again) goes on with what the drive has read.
    delete g_pSoundMixer;
    CreateSoundMixer(nullptr, 100.0f, 8);
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    EXPECT_NEAR(m_Levels.m_dLeft / full, quarter, 0.01);
}

TEST_F(CCDImageTest, ATableOfContentsOfCdrdaoOpensFromTheGamesFolder)
{
    WriteDisc();
    m_Folder.WriteFile("disc.toc", "CD_DA\n// the two tracks of sound\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:02:00\n"
                                   "TRACK AUDIO\nFILE \"disc.bin\" 00:02:00 00:03:00\n");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "disc.toc");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    ASSERT_EQ(CDAudioGetTrackCount(), 2);
    EXPECT_EQ(CDAudioGetTocEntry(2).m_aLength[1], 3);
}

// The reader reads ahead only as far as the game has room for (8 s), and reads on as the sound takes
// what it read: a track far longer than that plays whole, its sound the image's. The reader runs in
// real time and the test's game far faster: played through a reader whose every answer comes a
// piece at a time with a pause between (a machine under load), the sound is the same.
TEST_F(CCDImageTest, ATrackLongerThanWhatIsReadAheadPlaysOnToItsLastTone)
{
    // One track: 10 s of the low tone, then 5 s of the high one; then a second track of a second.
    std::vector<uint8_t> bin = ToneSectors(LowTone, 10 * DiscSecond);
    const std::vector<uint8_t> high = ToneSectors(HighTone, 5 * DiscSecond);
    bin.insert(bin.end(), high.begin(), high.end());
    m_Folder.WriteFile("long.bin", bin);
    m_Folder.WriteFile("long.cue", "FILE \"long.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                   "  TRACK 02 AUDIO\r\n    INDEX 01 00:14:00\r\n");
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) }\r\n");
    const std::string reader = BinaryDir() + "/src/app/discreader";
    // What the reader says is passed on 64 KB at most at a time, with a pause of 10 ms after each:
    // under 40 seconds of sound a second, where the test's game plays its ten in a few milliseconds.
    const std::string slow = WriteScript("slow.sh", "export LC_ALL=C\n'" + reader +
                                                        "' \"$@\" | while :; do\n"
                                                        "  said=$(dd bs=65536 count=1 2>&1 >&3 | head -n 1)\n"
                                                        "  [ \"$said\" = '0+0 records in' ] && exit 0\n"
                                                        "  sleep 0.01\n"
                                                        "done 3>&1");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "long.cue");
    for (const std::string& program : {reader, slow})
    {
        SCOPED_TRACE(program);
        UseCDReaderProgram(program);
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
        CDMusicPlayGroup("menu");
        CDMusicUpdate();
        EXPECT_NEAR(Heard(), LowTone, LowTone / 10);
        // Ten seconds of the game's sound, a frame each quarter of a second.
        for (int quarter = 0; quarter < 40; ++quarter)
            PlayFrame(Rate / 4);
        EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
        EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
        CDMusicShutdown();
    }
}

// libcdio never runs in the game's process: the disc reader, a program of its own, opens the image
// and hands the game its table and sound. The game refuses the image when that program dies, hangs,
// says what is no answer of its, or is missing or cannot be started, saying which, and opens it
// once the program answers. Stand-ins for the program here are small shell scripts that do each of
// those, whatever the image; some first say what a reader says (answers.bin). Each is judged by its
// own end and its answers, not by the end of its socket, which a program it started may hold.
TEST_F(CCDImageTest, AnImageIsRefusedWhenTheReaderDiesHangsRamblesOrIsMissing)
{
    WriteDisc();
    const std::string folder = m_Folder.Path() + "/";
    const std::string refused = "[CDMusicInitialize] no CD music: the disc image disc.cue is refused: ";
    const std::string role = ", which reads each disc for the game, ";
    std::vector<uint8_t> answers;
    AppendCDReaderHello(answers);
    AppendCDReaderText(answers, ECDReaderAnswer::Refused, "the disc image disc.cue is refused: the stand-in says so");
    m_Folder.WriteFile("refusal.bin", answers);
    // A time limit no case comes near but the hung one: what holds the socket is never waited for.
    constexpr uint32_t Long = 60000;
    const struct
    {
        const char* m_sProgram;
        const char* m_sScript;  // null: no such file; "": a file that is no program
        uint32_t m_uMilliseconds;
        std::string m_sLine;
    } cases[] = {
        {"segv.sh", "kill -SEGV $$", Long, refused + "segv.sh" + role + "crashed on it with signal 11 (SIGSEGV)"},
        {"abort.sh", "kill -ABRT $$", Long, refused + "abort.sh" + role + "crashed on it with signal 6 (SIGABRT)"},
        {"fails.sh", "echo \"$@\" >arguments.txt; exit 3", Long,
         refused + "fails.sh" + role + "failed on it with exit code 3"},
        {"silent.sh", "exit 0", Long, refused + "silent.sh" + role + "ended without an answer"},
        {"rambles.sh", "echo 'disc.cue: 3 tracks'; exec sleep 600", Long,
         refused + "rambles.sh" + role + "said what is no answer of its (a message of an unknown kind 100) and was "
                                          "stopped"},
        // It never ends: any limit is past.
        {"hangs.sh", "exec sleep 600", 200,
         refused + "hangs.sh" + role + "did not answer within 200 ms and was stopped"},
        // Programs of its own hold the socket after it ended: its end and its word count.
        {"leaves.sh", "sleep 600 >/dev/null & echo $! >>descendants.txt; sleep 600 & echo $! >>descendants.txt; exit 4",
         Long, refused + "leaves.sh" + role + "failed on it with exit code 4"},
        {"refuses.sh", "cat refusal.bin; sleep 600 & echo $! >>descendants.txt; exit 0", Long,
         refused + "the stand-in says so"},
        {"missing", nullptr, Long, refused + folder + "missing" + role + "is missing"},
        {"notes.txt", "", Long, refused + folder + "notes.txt" + role + "cannot be started"},
    };
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sProgram);
        if (test.m_sScript)
        {
            const bool program = *test.m_sScript != '\0';
            m_Folder.WriteFile(test.m_sProgram, program ? std::string("#!/bin/sh\n") + test.m_sScript + "\n" : "notes\n");
            std::filesystem::permissions(folder + test.m_sProgram, program ? std::filesystem::perms::owner_all
                                                                           : std::filesystem::perms::owner_read);
        }
        UseCDReaderProgram(folder + test.m_sProgram, test.m_uMilliseconds);
        TakeConsole();
        EXPECT_EQ(CDMusicInitialize(nullptr, 0), 1);
        EXPECT_FALSE(CDMusicIsInitialized());
        const std::string console = TakeConsole();
        EXPECT_NE(console.find(test.m_sLine + "\n"), std::string::npos) << test.m_sLine << "\n" << console;
        EXPECT_EQ(CountOf(console, "no CD music"), 1u) << console;
    }
    KillDescendants();
    // The program was asked to serve the game with what libcdio is to open, from the game's
    // current folder.
    EXPECT_EQ(m_Folder.ReadFile("arguments.txt"), "--serve -- disc.cue\n");

    // The reader the build made opens the image, and the game has its table.
    const std::string reader = BinaryDir() + "/src/app/discreader";
    UseCDReaderProgram(reader);
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
    EXPECT_EQ(CDAudioGetTrackCount(), 3);
    // What it makes of the image, said when it is run by hand.
    const SProgramRun run = RunProgramCollecting(reader, {"disc.cue"});
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    EXPECT_EQ(run.m_sOutput, "discreader: disc.cue: libcdio reads 3 tracks, 2 of sound\n");
}

// A reader that fails once the disc plays costs the music, said in one line, and nothing more: the
// game goes on, its drive then holding no disc (which the player tells Java as the drive's status).
// Each stand-in first says what a reader of the test's disc says, then waits for the game's first
// read (24 bytes) and fails: it crashes (with a program of its own holding its socket), is killed,
// ends, hangs, or says what is no answer. The one that hangs is slower to say the table than it is given for the
// frames, as a reader on a loaded machine may be: the time for the first word is another.
TEST_F(CCDImageTest, AReaderThatFailsMidPlayCostsTheMusicInOneLineAndNothingMore)
{
    WriteDisc();
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(2) Track(1) }\r\n");
    SCDReaderTable table;
    table.m_auStart = {0, 2 * DiscSecond, 8 * DiscSecond};
    table.m_auLength = {2 * DiscSecond, 6 * DiscSecond, DiscSecond};
    table.m_abAudio = {true, true, false};
    table.m_uLeadOut = 9 * DiscSecond;
    std::vector<uint8_t> answers;
    AppendCDReaderHello(answers);
    AppendCDReaderTable(answers, table);
    m_Folder.WriteFile("answers.bin", answers);
    const std::string stops = "[CDAudio] ERROR: the CD music of disc.cue stops: ";
    const std::string role = ", which reads each disc for the game, ";
    const struct
    {
        const char* m_sProgram;
        const char* m_sScript;
        uint32_t m_uMilliseconds;  // for each answer after the table
        std::string m_sLine;
    } cases[] = {
        {"crashes.sh",
         "cat answers.bin; sleep 600 & echo $! >>descendants.txt; head -c 24 >/dev/null; kill -SEGV $$", 60000,
         stops + "crashes.sh" + role + "crashed on it with signal 11 (SIGSEGV)"},
        {"killed.sh", "cat answers.bin; head -c 24 >/dev/null; kill -KILL $$", 60000,
         stops + "killed.sh" + role + "crashed on it with signal 9 (SIGKILL)"},
        {"ends.sh", "cat answers.bin; head -c 24 >/dev/null; exit 0", 60000,
         stops + "ends.sh" + role + "ended before the game was done with it"},
        {"hangs.sh", "sleep 0.2; cat answers.bin; head -c 24 >/dev/null; exec sleep 600", 100,
         stops + "hangs.sh" + role + "did not answer within 100 ms and was stopped"},
        {"rambles.sh", "cat answers.bin; head -c 24 >/dev/null; printf 'frames!!'; exec sleep 600", 60000,
         stops + "rambles.sh" + role +
             "said what is no answer of its (a message of an unknown kind 102) and was stopped"},
    };
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sProgram);
        // A minute for the table, however slow the stand-in is to start.
        UseCDReaderProgram(WriteScript(test.m_sProgram, test.m_sScript), 60000, test.m_uMilliseconds);
        ObserveDriveStatuses();
        TakeConsole();
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
        ASSERT_EQ(CDAudioGetTrackCount(), 3);
        CDMusicPlayGroup("menu");
        CDMusicUpdate();
        // The range asked for ends when the reader is lost: nothing of it plays.
        EXPECT_EQ(Heard(), 0.0f);
        for (int step = 0; step < 30; ++step)
            Advance(100);
        EXPECT_EQ(Heard(), 0.0f);
        const std::string console = TakeConsole();
        EXPECT_NE(console.find(test.m_sLine + "\n"), std::string::npos) << test.m_sLine << "\n" << console;
        EXPECT_EQ(CountOf(console, "ERROR"), 1u) << console;
        EXPECT_TRUE(CDMusicIsInitialized());
        // Java hears of a drive that holds no disc, as the player tells every such drive.
        ASSERT_FALSE(g_aDriveStatuses.empty());
        EXPECT_EQ(g_aDriveStatuses.back(), CDStatusNoDisc);
        CDMusicSetStatusObserver(nullptr);
        CDMusicShutdown();
    }
    KillDescendants();
}

// A reader is given its time limit for the frames the game has asked of it, and only those frames
// count: not what the game goes on sending meanwhile (a second of room more for each second of sound
// taken, taken or skipped), nor anything else the reader says. Each stand-in says the table of a
// disc whose track 2 lasts an hour, sends the 8 s of it the game first has room for, starts a
// program of its own, and then sends no frame: it stops (SIGSTOP), closes its socket and runs on,
// or answers whatever comes with its table again. The game plays on in real time and never waits
// for it: the reader is ended within its limit, with what it started, said in one line, and Java
// hears of a drive that holds no disc, as of a reader that crashed.
TEST_F(CCDImageTest, AReaderThatSendsNoFrameForItsLimitIsEndedWithWhatItStartedInOneLine)
{
    SCDReaderTable table;
    table.m_auStart = {0, DiscSecond};
    table.m_auLength = {DiscSecond, 3600 * DiscSecond};
    table.m_abAudio = {true, true};
    table.m_uLeadOut = 3601 * DiscSecond;
    std::vector<uint8_t> answers;
    AppendCDReaderHello(answers);
    AppendCDReaderTable(answers, table);
    m_Folder.WriteFile("answers.bin", answers);
    answers.clear();
    AppendCDReaderTable(answers, table);
    m_Folder.WriteFile("table.bin", answers);
    constexpr uint32_t Sent = 8 * DiscSecond;
    const std::vector<uint8_t> tone = ToneSectors(HighTone, Sent);
    answers.clear();
    for (uint32_t frame = 0; frame < Sent; frame += CDReaderMaxFramesPerAnswer)
        AppendCDReaderFrames(answers, 1, tone.data() + size_t(frame) * CDReaderFrameBytes,
                             std::min(CDReaderMaxFramesPerAnswer, Sent - frame));
    m_Folder.WriteFile("frames.bin", answers);
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(2) }\r\n");
    const std::string serves = "cat answers.bin; head -c 24 >/dev/null; cat frames.bin; "
                               "sleep 600 </dev/null >/dev/null & echo $! >child.pid; echo $$ >reader.pid; ";
    const struct
    {
        const char* m_sProgram;
        std::string m_sScript;
    } cases[] = {
        {"stops.sh", serves + "kill -STOP $$"},
        {"closes.sh", serves + "exec sleep 600 <&- >&-"},
        {"repeats.sh", serves + "while head -c 1 >/dev/null; do cat table.bin; done"},
    };
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sProgram);
        const std::string program = WriteScript(test.m_sProgram, test.m_sScript);
        m_Folder.WriteFile("reader.pid", "");
        m_Folder.WriteFile("child.pid", "");
        UseCDReaderProgram(program, 60000, 500);
        ObserveDriveStatuses();
        TakeConsole();
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
        CDMusicPlayGroup("menu");
        CDMusicUpdate();
        EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
        // The game plays on fifty times as fast as it would, a tenth of a second at a time (the reader
        // and its limit run in real time): more room is sent at each second of sound, every 20 ms,
        // far within the limit, and far fewer times than it takes to fill the socket.
        const std::string line = "[CDAudio] ERROR: the CD music of disc.cue stops: " + std::string(test.m_sProgram) +
                                 ", which reads each disc for the game, did not answer within 500 ms and was stopped\n";
        std::string console;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (console.find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            Advance(100);
            Frame();
            Render(Rate / 10);
            console += TakeConsole();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int tick = 0; tick < 10; ++tick)
            Advance(100);
        console += TakeConsole();
        EXPECT_NE(console.find(line), std::string::npos) << line << console;
        EXPECT_EQ(CountOf(console, "ERROR"), 1u) << console;
        ASSERT_FALSE(g_aDriveStatuses.empty());
        EXPECT_EQ(g_aDriveStatuses.back(), CDStatusNoDisc);
        EXPECT_EQ(Heard(), 0.0f);
        ASSERT_NO_FATAL_FAILURE(ExpectProcessesEnded(m_Folder, {"reader.pid", "child.pid"}));
        CDMusicSetStatusObserver(nullptr);
        CDMusicShutdown();
    }
}

// While a track should play and its sound does not come (its reader late, or stopped within its
// limit), Java hears of a drive that stopped (-1) at each check, every 500 ms, from when the sound
// that came has played out until more comes. The reader the build made, started by a script that
// notes its process, is stopped (SIGSTOP) once it has sent the 8 s the game first has room for, and
// let go on once 12 s have played.
TEST_F(CCDImageTest, WhileATracksSoundDoesNotComeJavaHearsTheDriveStoppedEvery500Ms)
{
    // 20 s of the high tone, then a second of the low.
    WriteLongDisc(20);
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) }\r\n");
    const std::string program =
        WriteScript("reader.sh", "echo $$ >reader.pid\nexec '" + BinaryDir() + "/src/app/discreader' \"$@\"");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "long.cue");
    // Its limit is not what this is about: a minute.
    UseCDReaderProgram(program, 60000, 60000);
    ObserveDriveStatuses();
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
    CDMusicPlayGroup("menu");
    CDMusicUpdate();
    ASSERT_TRUE(CDAudioWaitForSound());
    const int reader = ReadPidFile(m_Folder, "reader.pid");
    ASSERT_GT(reader, 0);
    ASSERT_EQ(::kill(reader, SIGSTOP), 0);
    g_aDriveStatuses.clear();
    g_aDriveStatusTimes.clear();
    // The track's time runs from the first tick, which finds its sound begun.
    const uint32_t begun = CClock::TickCount() + 100;
    double silentLevel = -1.0;
    for (int tick = 1; tick <= 120; ++tick)
    {
        Advance(100);
        Frame();
        const std::vector<int16_t> mix = Render(Rate / 10);
        if (tick == 100)
            silentLevel = Levels(mix).m_dLeft;
    }
    EXPECT_LT(silentLevel, 50.0) << "nothing of the track is heard 10 s in";
    ASSERT_FALSE(g_aDriveStatuses.empty()) << "Java heard nothing";
    EXPECT_EQ(std::set<int32_t>(g_aDriveStatuses.begin(), g_aDriveStatuses.end()), std::set<int32_t> {CDStatusStopped});
    // Frame 601, the first that did not come, plays 8013 ms in.
    EXPECT_GT(g_aDriveStatusTimes.front() - begun, 8013u);
    EXPECT_LE(g_aDriveStatusTimes.front() - begun, 8513u);
    for (size_t i = 1; i < g_aDriveStatusTimes.size(); ++i)
        EXPECT_EQ(g_aDriveStatusTimes[i] - g_aDriveStatusTimes[i - 1], 500u) << i;
    EXPECT_GE(g_aDriveStatusTimes.back() - begun, 11500u);

    // Going on, it sends all the game has room for: the sound of where the track is has come, and
    // is heard once the mixer's stream has played the four seconds of silence it took ahead.
    ASSERT_EQ(::kill(reader, SIGCONT), 0);
    g_aDriveStatuses.clear();
    for (int tick = 0; tick < 45; ++tick)
    {
        Advance(100);
        PlayFrame(Rate / 10);
    }
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    EXPECT_TRUE(g_aDriveStatuses.empty()) << g_aDriveStatuses.front();
    EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
    CDMusicSetStatusObserver(nullptr);
}

// An image cut to nothing under its reader while a track plays (the image deleted, a download of it
// started again): the reader's reads of it fail, and it says so where it would have read on, sector
// after sector, what its file no longer holds. The drive stops there, which is said in one line;
// Java hears of a drive that stopped every 500 ms while the track should play. The next tracks,
// unreadable as well, add no line.
TEST_F(CCDImageTest, AnImageCutUnderItsReaderStopsItsMusicInOneLineAndJavaHearsOfIt)
{
    // 30 s of the high tone (more than the reader reads ahead), then a second of the low.
    WriteLongDisc(30);
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) Track(2) }\r\n");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "long.cue");
    ObserveDriveStatuses();
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
    CDMusicPlayGroup("menu");
    CDMusicUpdate();
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    std::filesystem::resize_file(m_Folder.Path() + "/long.bin", 0);
    // Played on, frame by frame, until the drive has stopped.
    std::string console;
    const std::string line = "[CDAudio] ERROR: the CD's sound ends early: frame ";
    for (int tick = 0; tick < 300 && console.find(line) == std::string::npos; ++tick)
    {
        Advance(100);
        PlayFrame(Rate / 10);
        console += TakeConsole();
    }
    const size_t said = console.find(line);
    ASSERT_NE(said, std::string::npos) << console;
    EXPECT_EQ(console.substr(console.find(' ', said + line.size())), " of long.cue cannot be read\n") << console;
    ASSERT_TRUE(g_aDriveStatuses.empty()) << "the sound came until then";
    const uint32_t stopped = CClock::TickCount();
    EXPECT_EQ(Heard(), 0.0f);
    // On through the end of track 1, track 2 and track 1 again.
    for (int tick = 0; tick < 600; ++tick)
    {
        Advance(100);
        PlayFrame(Rate / 10);
    }
    console += TakeConsole();
    EXPECT_EQ(CountOf(console, "ERROR"), 1u) << console;
    ASSERT_FALSE(g_aDriveStatuses.empty());
    EXPECT_EQ(std::set<int32_t>(g_aDriveStatuses.begin(), g_aDriveStatuses.end()), std::set<int32_t> {CDStatusStopped});
    EXPECT_LE(g_aDriveStatusTimes.front() - stopped, 500u);
    // Told at every check while a track should play: not in the half second after each one's time.
    EXPECT_GT(g_aDriveStatuses.size(), 100u);
    EXPECT_EQ(Heard(), 0.0f);
    CDMusicSetStatusObserver(nullptr);
}

// The reader gets the socket as its standard input and output, its standard error going nowhere,
// and nothing else of the game's: files, pipes and sockets the game opened without close-on-exec
// (as the Java VM opens its modules file and its attach socket) would be held open by it as long as
// it runs. The reader the build made is started by a script that first has ls list what it holds
// (ls also holding the folder it reads, and its output).
TEST_F(CCDImageTest, TheReaderHoldsItsSocketAndStandardErrorAndNothingElseOfTheGames)
{
    WriteDisc();
    const std::string program =
        WriteScript("reader.sh", "ls -l /proc/self/fd >fds.txt\nexec '" + BinaryDir() + "/src/app/discreader' \"$@\"");
    const int file = ::open((m_Folder.Path() + "/planted.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    int pipeEnds[2] = {-1, -1};
    int stream[2] = {-1, -1};
    ASSERT_GE(file, 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    UseCDReaderProgram(program);
    const int opened = CDMusicInitialize(nullptr, 0);
    for (int fd : {file, pipeEnds[0], pipeEnds[1], stream[0], stream[1]})
        ::close(fd);
    ASSERT_EQ(opened, 0) << TakeConsole();
    std::map<int, std::string> held;
    std::istringstream lines(m_Folder.ReadFile("fds.txt"));
    for (std::string entry; std::getline(lines, entry);)
    {
        const size_t arrow = entry.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        const size_t number = entry.rfind(' ', arrow - 1) + 1;
        held[std::stoi(entry.substr(number, arrow - number))] = entry.substr(arrow + 4);
    }
    ASSERT_EQ(held.size(), 4u) << m_Folder.ReadFile("fds.txt");
    EXPECT_EQ(held[0].rfind("socket:[", 0), 0u) << held[0];
    EXPECT_EQ(held[1], m_Folder.Path() + "/fds.txt");
    EXPECT_EQ(held[2], "/dev/null");
    EXPECT_EQ(held[3].rfind("/proc/", 0), 0u) << "ls's own: " << held[3];
}

// Closing the drive (the player shut down, as the game does when it ends) ends the reader's process
// group: a reader that does not read to its end, and what a reader started (here holding its socket),
// end with it, where they would have outlived the game.
TEST_F(CCDImageTest, ClosingTheDriveEndsTheReaderAndWhatItStarted)
{
    WriteDisc();
    std::vector<uint8_t> answers;
    AppendCDReaderHello(answers);
    SCDReaderTable table;
    table.m_auStart = {0, 2 * DiscSecond};
    table.m_auLength = {2 * DiscSecond, 6 * DiscSecond};
    table.m_abAudio = {true, true};
    table.m_uLeadOut = 8 * DiscSecond;
    AppendCDReaderTable(answers, table);
    m_Folder.WriteFile("answers.bin", answers);
    const std::string starts = "cat answers.bin; sleep 600 & echo $! >child.pid; echo $$ >reader.pid; ";
    const struct
    {
        const char* m_sProgram;
        std::string m_sScript;
    } cases[] = {
        {"ignores.sh", starts + "exec sleep 600"},
        {"leaves.sh", starts + "exec cat >/dev/null"},
    };
    SetEnvironment("PINWHEEL_CD_DISC", "disc.cue");
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sProgram);
        UseCDReaderProgram(WriteScript(test.m_sProgram, test.m_sScript));
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
        CDMusicShutdown();
        ASSERT_NO_FATAL_FAILURE(ExpectProcessesEnded(m_Folder, {"reader.pid", "child.pid"}));
        EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
    }
}

// The image is read where it is checked, once: a damaged table of contents put in its place after
// the disc has opened (a patcher, a second copy of the game, anything racing the game) never reaches
// libcdio in the game's process. The disc goes on playing what the reader opened; when the player
// starts again (as Java's CDInitialize starts it), the reader dies of the damaged image and the
// image is refused in one line. Opened again with libcdio in the game's process, at a play or at
// the player's start, the damaged image would corrupt its heap and end the game.
TEST_F(CCDImageTest, ADamagedImageSwappedInAfterTheOpenCostsOnlyTheMusic)
{
    WriteDisc();
    m_Folder.WriteFile("disc.toc", "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:02:00\n"
                                   "TRACK AUDIO\nFILE \"disc.bin\" 00:02:00 00:06:00\n");
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) Track(2) }\r\n");
    // The table of contents the fuzzer found.
    const std::string damaged = DiscImageRegression("toc-cd-text-open-across-tracks-overruns-libcdio.toc");
    ASSERT_GT(damaged.size(), 1000u);
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "disc.toc");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0) << TakeConsole();
    ASSERT_EQ(CDAudioGetTrackCount(), 2);
    // Swapped in before the first play, and again while the second track plays.
    m_Folder.WriteFile("disc.toc", damaged);
    CDMusicPlayGroup("menu");
    CDMusicUpdate();
    EXPECT_NEAR(Heard(), LowTone, LowTone / 10);
    Advance(2600);
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    m_Folder.WriteFile("disc.toc", damaged + "\n");
    Advance(1000);
    EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
    EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);

    TakeConsole();
    EXPECT_EQ(CDMusicInitialize(nullptr, 0), 1);
    const std::string console = TakeConsole();
    EXPECT_NE(console.find("[CDMusicInitialize] no CD music: the disc image disc.toc is refused: discreader, which "
                           "reads each disc for the game, crashed on it with signal 11 (SIGSEGV)\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(CountOf(console, "CD music"), 1u) << console;
}

// A Nero image of a few bytes: its chunks, then a footer pointing at them (NrgChunk makes each).
std::string NrgImage(const std::string& chunks)
{
    std::string image(64, '\0');
    image += chunks + "NER5" + std::string(7, '\0') + char(64);
    return image;
}

TEST_F(CCDImageTest, ACutOrHostileImageIsRefusedWithTheReason)
{
    const std::string head = "FILE \"x.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const struct
    {
        const char* m_sSheet;  // "x.cue" unless another file is named
        std::string m_sText;
        const char* m_sReason;
    } cases[] = {
        {"x.cue", head + "  TRACK 02 AUD", "line 4: an unknown track mode AUD"},
        {"x.cue", head + "  TRACK 02 AUDIO\n", "line 4: track 2 has no INDEX 01: the sheet is cut short"},
        {"x.cue", head + "  TRACK 02 AUDIO\n    INDEX 01 00:0", "line 5: INDEX needs a number and a time mm:ss:ff"},
        {"x.cue", head + "  TRACK 02 AUDIO\n    INDEX 01 09:00:00\n",
         "line 5: the time 09:00:00 lies past the end of x.bin (23520 bytes): the image is cut"},
        {"x.cue", head + "  TRACK 03 AUDIO\n    INDEX 01 00:00:05\n", "line 4: track 03 out of order"},
        {"x.cue", "FILE \"../x.bin\" BINARY\n", "line 1: the file ../x.bin, which is not inside the image's folder"},
        {"x.cue", "FILE \"/dev/zero\" BINARY\n", "line 1: the file /dev/zero, which is not inside the image's folder"},
        {"x.cue", "FILE \"other.bin\" BINARY\n",
         "line 1: FILE names other.bin, but the disc is read from x.bin, the file named as the sheet"},
        {"x.cue", "FILE \"x.bin\" WAVE\n", "line 1: a file of type WAVE, which libcdio does not read"},
        {"x.cue", std::string("FILE \"x.bin\" BINARY\n\0", 21), "it holds a NUL byte: it is not a text"},
        {"x.cue", std::string(70000, '\n'), "it is 70000 bytes long; at most 65536 are read"},
        {"zero.cue", "FILE \"zero.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
         "line 1: the file zero.bin is missing, empty or not a plain file"},
        {"x.cue", "CDTEXTFILE \"tiny.cdt\"\n" + head,
         "line 1: the CD-TEXT file tiny.cdt holds 4 bytes, too few for CD-TEXT"},
        {"Mixed.Cue", head, "libcdio reads a cue sheet named .cue or .CUE, with its .bin or .BIN beside it"},
        {"x.toc", "TRACK AUDIO\nFIFO \"/tmp/pipe\" 00:01:00\n", "line 2: FIFO reads a pipe, which a disc image must not"},
        {"x.toc", "TRACK AUDIO\nFILE \"x.bin\" 0 10:00:00\n",
         "line 2: the part of x.bin it names lies past its end (23520 bytes): the image is cut"},
        {"x.toc", "CD_TEXT {\n LANGUAGE 0 {\n", "line 1: a CD_TEXT block that is not closed: the file is cut short"},
        {"x.toc", "TRACK AUDIO\nFILE \"disc/x.bin\" 0 00:00:05\n",
         "line 2: the file disc/x.bin is missing or not a plain file (a table of contents names its files from the "
         "game's folder)"},
        // A table of tracks that would fail an assertion of libcdio's, and one that runs on.
        {"x.nrg", NrgImage(NrgChunk("CUEX", std::string(32, '\0')) + NrgChunk("END!", "")),
         "the chunk CUEX does not begin at -150"},
        {"x.nrg", NrgImage(NrgChunk("SINF", std::string(4, '\0')) + "END"),
         "its chunks end without an END! chunk: the image is cut"},
        {"x.nrg", NrgImage(NrgChunk("END!", "")), "it holds 0 tracks; 1 to 99 are read"},
    };
    m_Folder.WriteFile("x.bin", std::vector<uint8_t>(10 * CCDAudioReader::BytesPerFrame, 0));
    m_Folder.WriteFile("tiny.cdt", std::string("\x8F\0\0\0", 4));
    // A "bin" that is the system's endless source of zeros.
    std::filesystem::create_symlink("/dev/zero", m_Folder.Path() + "/zero.bin");
    for (const auto& test : cases)
    {
        m_Folder.WriteFile(test.m_sSheet, test.m_sText);
        SetEnvironment("PINWHEEL_CD_DISC", test.m_sSheet);
        EXPECT_EQ(CDMusicInitialize(nullptr, 0), 1) << test.m_sReason;
        const std::string console = TakeConsole();
        const std::string expected = std::string("[CDMusicInitialize] no CD music: the disc image ") + test.m_sSheet +
                                     " is refused: " + test.m_sReason + "\n";
        EXPECT_NE(console.find(expected), std::string::npos) << expected << console;
    }
    EXPECT_FALSE(CDMusicIsInitialized());
}
// libcdio reads the CD-TEXT of a Nero image as it opens it, and one it cannot read it frees
// twice: the game died. The CD-TEXT is checked first, as libcdio's reader walks it: whole ones
// open and play; each fault that stops the reader refuses the image with what is wrong.
TEST_F(CCDImageTest, ANeroImageOpensWithWholeCdTextAndIsRefusedWithCdTextItCannotRead)
{
    // Titles of the disc and of two tracks, as a disc writer packs them: 13 bytes, two packs.
    const std::string titles = CdTextOfTitles({"Disc", "One", "Two"});
    std::string longTitle;
    for (uint8_t sequence = 0; sequence < 22; ++sequence)
        longTitle += CdTextPack(0x80, 0, sequence, std::string(12, 'x'));
    const struct
    {
        const char* m_sWhat;
        std::optional<std::string> m_CdText;
        std::string m_sExtraChunks;
        const char* m_sReason;  // null: it opens
    } cases[] = {
        {"titles, then the size packs", titles, "", nullptr},
        {"no CD-TEXT", std::nullopt, "", nullptr},
        {"a tab: track 2 takes track 1's title", CdTextOfTitles({"Disc", "One", "\t"}), "", nullptr},
        {"the size packs first, the sequence unbroken",
         CdTextSizePacks(0, 1, 2, 1) + CdTextPack(0x80, 0, 3, std::string("Disc\0One\0", 9)), "", nullptr},
        {"a genre pack beginning with its code", CdTextPack(0x87, 0, 0, std::string("\0\x19Rock\0", 7)) +
                                                     CdTextSizePacks(1, 1, 2, 0), "", nullptr},
        {"two-byte characters", CdTextPack(0x80, 0, 0, std::string("\x82\xa0\0\0\x82\xa2\0\0", 8), 0x80) +
                                    CdTextSizePacks(1, 1, 2, 1), "", nullptr},
        // The damaged CD-TEXT the fuzzer found: a chunk of no packs.
        {"no packs", std::string(), "", "the chunk CDTX holds no CD-TEXT pack"},
        {"a cut pack", titles.substr(0, 17), "", "the chunk CDTX does not hold whole CD-TEXT packs"},
        {"no size packs", CdTextPack(0x80, 0, 0, std::string("Disc\0", 5)), "",
         "the chunk CDTX has no CD-TEXT size information (packs 0x8F) for block 0 from its pack 1 on"},
        // The reader looks for size packs from where a sequence breaks off, not before.
        {"the size packs first, then a broken sequence",
         CdTextSizePacks(0, 1, 2, 1) + CdTextPack(0x80, 0, 7, std::string("Disc\0", 5)), "",
         "the chunk CDTX has no CD-TEXT size information (packs 0x8F) for block 0 from its pack 4 on"},
        {"size packs that count two", CdTextPack(0x80, 0, 0, std::string("Disc\0", 5)) + CdTextSizePacks(1, 1, 2, 1, 2),
         "", "the chunk CDTX has no CD-TEXT size information (packs 0x8F) for block 0 from its pack 1 on"},
        {"a second block with its size packs before it",
         titles + CdTextPack(0x80, 0, 0, std::string("Disque\0", 7), 0x10), "",
         "the chunk CDTX has no CD-TEXT size information (packs 0x8F) for block 1 from its pack 6 on"},
        {"a title of 264 bytes", longTitle + CdTextSizePacks(22, 1, 2, 22), "",
         "the chunk CDTX has a CD-TEXT text of more than 253 bytes at its pack 22"},
        {"a tab for the first track", CdTextOfTitles({"Disc", "\t", "Two"}), "",
         "the chunk CDTX has a CD-TEXT tab (the text of the track before) for track 1, which is not after the first "
         "track (1), at its pack 1"},
        {"two CD-TEXT chunks", titles, NrgChunk("CDTX", titles), "the chunk CDTX is a second CD-TEXT chunk"},
    };
    // Two tracks of a second each: the low tone, then the high one.
    SNrgFixture disc;
    disc.m_auTrackSectors = {DiscSecond, DiscSecond};
    disc.m_aSamples = ToneSectors(LowTone, DiscSecond);
    const std::vector<uint8_t> high = ToneSectors(HighTone, DiscSecond);
    disc.m_aSamples.insert(disc.m_aSamples.end(), high.begin(), high.end());
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) Track(2) }\r\n");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "x.nrg");
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sWhat);
        disc.m_CdText = test.m_CdText;
        disc.m_sExtraChunks = test.m_sExtraChunks;
        m_Folder.WriteFile("x.nrg", MakeNrgImage(disc));
        // A second apart: the log counts a line said again within one.
        CClock::AdvanceManual(1000 * ClockMillisecond);
        TakeConsole();
        const int opened = CDMusicInitialize(nullptr, 0);
        const std::string console = TakeConsole();
        if (test.m_sReason)
        {
            EXPECT_EQ(opened, 1);
            EXPECT_FALSE(CDMusicIsInitialized());
            const std::string line =
                std::string("[CDMusicInitialize] no CD music: the disc image x.nrg is refused: ") + test.m_sReason + "\n";
            EXPECT_NE(console.find(line), std::string::npos) << line << console;
            continue;
        }
        ASSERT_EQ(opened, 0) << console;
        ASSERT_EQ(CDAudioGetTrackCount(), 2);
        EXPECT_EQ(CDAudioGetTocEntry(2).m_aStart[1], 3) << "after the two seconds of lead-in and track 1";
        if (test.m_CdText != titles)
            continue;
        // The first image plays, each track in turn.
        CDMusicPlayGroup("menu");
        CDMusicUpdate();
        EXPECT_NEAR(Heard(), LowTone, LowTone / 10);
        Advance(1500);
        EXPECT_NEAR(Heard(), HighTone, HighTone / 10);
        CDMusicShutdown();
    }
}

TEST_F(CCDImageTest, AnImageOfOneTrackOpensSilentAndSaysSoNamingTheImage)
{
    m_Folder.WriteFile("one.bin", ToneSectors(LowTone, 2 * DiscSecond));
    m_Folder.WriteFile("one.cue", "FILE \"one.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\nGroup(\"menu\") { Track(1) }\r\n");
    MakeMixer();
    SetEnvironment("PINWHEEL_CD_DISC", "one.cue");
    TakeConsole();
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    EXPECT_TRUE(CDMusicIsInitialized());
    EXPECT_EQ(CDAudioGetTrackCount(), 1);
    CDMusicPlayGroup("menu");
    Advance(100);
    EXPECT_EQ(Heard(), 0.0f);
    EXPECT_NE(TakeConsole().find("[CDMusicInitialize] no CD music: the disc in one.cue holds one track, which is "
                                 "taken for a game disc's data; music plays from a disc of two tracks or more\n"),
              std::string::npos);
}

} // namespace
