// The CD music player on a scripted drive with manual time: groups cycling by their lengths from
// the table of contents, pause, the checks every 500 ms and whom they tell, the groups of
// "data/cd.scr" and of Java, the limits on names, tracks and waiting; and a virtual disc of wave
// files mixed on a loopback device.
#include "SoundTestSupport.h"

#include "platform/CDDevice.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "script/Script.h"
#include "sound/CDAudio.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int64_t Millisecond = CClock::CounterFrequency / 1000;
constexpr uint32_t Second = CCDDevice::FramesPerSecond;

struct SStatus
{
    uint32_t m_uTime;
    int32_t m_iReceiver;
    int32_t m_iStatus;
};
std::vector<SStatus> g_aStatuses;

void Observe(int32_t receiver, int32_t status)
{
    g_aStatuses.push_back({CClock::TickCount(), receiver, status});
}

class CCDMusicTest : public CSoundTest
{
protected:
    CCDMusicTest()
    {
        CClock::UseManualTime(0);
        // A data track of a minute, then tracks of 3 s 20 frames, 4 s, 2 s and 5 s 74 frames.
        m_pScript->m_auTrackLengths = {60 * Second, 3 * Second + 20, 4 * Second, 2 * Second, 5 * Second + 74};
        CCDDevice::UseScript(m_pScript);
        CDMusicSetStatusObserver(&Observe);
        SetSoundMixerConfig(Rate, 3, false, false);
        g_aStatuses.clear();
    }
    ~CCDMusicTest() override
    {
        CDMusicShutdown();
        CDMusicSetStatusObserver(nullptr);
        CDMusicSetGameObject(nullptr);
        CCDDevice::UseScript(nullptr);
        CClock::UseRealTime();
    }

    void WriteGroups(const std::string& statements)
    {
        m_Folder.WriteFile("data/cd.scr", "!Group(s)\r\n!Track(i)\r\n" + statements);
    }

    // Frames of the game: time runs in steps, the player ticks after each.
    void Run(uint32_t milliseconds, uint32_t step = 100)
    {
        for (uint32_t done = 0; done < milliseconds; done += step)
        {
            CClock::AdvanceManual(int64_t(step) * Millisecond);
            CDMusicUpdate();
        }
    }

    // Every call of the drive since the last take.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls(m_pScript->m_asCalls.begin() + std::ptrdiff_t(m_uCallsSeen),
                                       m_pScript->m_asCalls.end());
        m_uCallsSeen = m_pScript->m_asCalls.size();
        return calls;
    }

    // The plays ("track 5", by the track whose start they play from), stops, pauses and resumes
    // since the last take.
    std::vector<std::string> TakePlays()
    {
        std::vector<std::string> plays;
        for (const std::string& call : TakeCalls())
        {
            if (call.rfind("play ", 0) == 0)
                plays.push_back("track " + std::to_string(TrackAt(uint32_t(std::stoul(call.substr(5))))));
            else if (call == "stop" || call == "pause" || call == "resume")
                plays.push_back(call);
        }
        return plays;
    }

    int TrackAt(uint32_t frame) const
    {
        uint32_t start = 2 * Second;
        for (size_t i = 0; i < m_pScript->m_auTrackLengths.size(); ++i)
        {
            if (frame == start)
                return int(i) + 1;
            start += m_pScript->m_auTrackLengths[i];
        }
        return 0;
    }

    // The times at which tracks started, and which.
    std::vector<std::pair<uint32_t, int>> RunAndListStarts(uint32_t milliseconds)
    {
        std::vector<std::pair<uint32_t, int>> starts;
        for (uint32_t done = 0; done < milliseconds; done += 100)
        {
            CDMusicUpdate();
            for (const std::string& call : TakePlays())
                if (call.rfind("track ", 0) == 0)
                    starts.push_back({CClock::TickCount(), std::stoi(call.substr(6))});
            CClock::AdvanceManual(100 * Millisecond);
        }
        return starts;
    }

    std::shared_ptr<SCDScript> m_pScript = std::make_shared<SCDScript>();
    size_t m_uCallsSeen = 0;
};

TEST_F(CCDMusicTest, AGroupCyclesEachTrackForItsLengthPlusHalfASecond)
{
    WriteGroups("Group(\"menu\") { Track(2) Track(5) Track(3) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    EXPECT_TRUE(CDMusicIsInitialized());
    CDMusicPlayGroup("menu");
    // Lengths count whole seconds (the frames of the table are dropped), then half a second.
    const std::vector<std::pair<uint32_t, int>> expected = {
        {0, 2}, {3500, 5}, {9000, 3}, {13500, 2}, {17000, 5}};
    EXPECT_EQ(RunAndListStarts(17100), expected);
    // Each track ends within the half second the player adds, and the checks that fall into it
    // find the drive stopped: a track that played to its end is no trouble. Track 3 lasts 4 s to
    // the frame, and OnCDBadStatus(-1) came at 13,000 ms.
    EXPECT_TRUE(g_aStatuses.empty()) << g_aStatuses[0].m_uTime;

    // Asked again (null: the same group), the group starts over from its first track.
    CDMusicPlayGroup(nullptr);
    EXPECT_EQ(RunAndListStarts(100), (std::vector<std::pair<uint32_t, int>> {{17100, 2}}));
}

TEST_F(CCDMusicTest, WhilePausedTheTrackTimeStandsAndResumingFinishesIt)
{
    WriteGroups("Group(\"menu\") { Track(2) Track(3) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicPlayGroup("menu");
    Run(1000);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 2"}));
    CDMusicPause();
    Run(20000);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"pause"}));
    EXPECT_TRUE(g_aStatuses.empty());
    CDMusicResume();
    // 3500 ms for track 2 from its start at 100, 900 of them before the pause.
    Run(2500);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"resume"}));
    Run(100);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 3"}));
}

// On a loaded machine frames are long, and Java pauses and resumes between the player's ticks:
// the track time runs until the drive pauses and again from when it resumes. It ran until the
// tick before the pause and from the tick before the resume: a frame of 920 ms before the pause
// left the next track to start 1.4 s after the drive had stopped, one of 900 ms before the
// resume stopped the track 400 ms before its end.
TEST_F(CCDMusicTest, PauseAndResumeBetweenTicksCountTheTrackTimeTheDrivePlayed)
{
    WriteGroups("Group(\"menu\") { Track(3) Track(2) }\r\n");
    const struct
    {
        uint32_t m_uBeforePause;   // ms since the last tick when Java pauses ...
        uint32_t m_uBeforeResume;  // ... and resumes
    } cases[] = {{920, 60}, {0, 900}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_uBeforePause);
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
        const uint32_t origin = CClock::TickCount();
        CDMusicPlayGroup("menu");
        Run(1100);
        EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 3"}));
        CClock::AdvanceManual(int64_t(test.m_uBeforePause) * Millisecond);
        CDMusicPause();
        Run(5000);
        CClock::AdvanceManual(int64_t(test.m_uBeforeResume) * Millisecond);
        CDMusicResume();
        EXPECT_EQ(TakePlays(), (std::vector<std::string> {"pause", "resume"}));
        // Track 3 (4 s, 4.5 s for the player) began at 100 and played 1,000 ms and the frame
        // before the pause; the drive plays the rest from the resume and stops, and half a second
        // later comes track 2.
        const uint32_t resumed = CClock::TickCount() - origin;
        const uint32_t ended = resumed + 4000 - 1000 - test.m_uBeforePause;
        std::vector<std::pair<uint32_t, std::string>> events;
        for (uint32_t done = 0; done < 5000 && events.size() < 2; done += 20)
        {
            CClock::AdvanceManual(20 * Millisecond);
            CDMusicUpdate();
            for (const std::string& call : TakePlays())
                events.push_back({CClock::TickCount() - origin, call});
            if (events.empty() && CDAudioGetStatus() == CDStatusStopped)
                events.push_back({CClock::TickCount() - origin, "ended"});
        }
        const std::vector<std::pair<uint32_t, std::string>> expected = {{ended, "ended"},
                                                                        {ended + 500, "track 2"}};
        EXPECT_EQ(events, expected);
        CDMusicShutdown();
        TakeCalls();
    }
}

// A drive that reads ahead before its sound begins (a disc image on a loaded machine: 900 ms): the
// track's time runs from when it is heard, so that each track plays to its end and the next is
// asked half a second after it. Timed from the request, the player stopped each track 400 ms
// before its end.
TEST_F(CCDMusicTest, ATrackIsTimedFromWhenItsSoundBeginsNotFromTheRequest)
{
    m_pScript->m_uStartDelay = 900;
    WriteGroups("Group(\"menu\") { Track(3) Track(4) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicPlayGroup("menu");
    // What the drive was asked, and when it stopped by itself, frame by frame.
    std::vector<std::pair<uint32_t, std::string>> events;
    bool playing = false;
    for (uint32_t done = 0; done <= 9000; done += 100)
    {
        CDMusicUpdate();
        for (const std::string& call : TakePlays())
            events.push_back({CClock::TickCount(), call});
        const bool nowPlaying = CDAudioGetStatus() == CDStatusPlaying;
        if (playing && !nowPlaying)
            events.push_back({CClock::TickCount(), "ended"});
        playing = nowPlaying;
        CClock::AdvanceManual(100 * Millisecond);
    }
    // Track 3 (4 s) is heard from 900 to 4,900, track 4 (2 s) from 6,300 to 8,300.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0, "track 3"}, {4900, "ended"}, {5400, "track 4"}, {8300, "ended"}, {8800, "track 3"}};
    EXPECT_EQ(events, expected);
    // A drive that is starting plays, and one that stopped at its track's end is no trouble: the
    // checks tell of nothing.
    EXPECT_TRUE(g_aStatuses.empty()) << g_aStatuses[0].m_uTime;
}

// Java pauses the music (CDPause, and CDStop, which pauses too), then asks for a group: a new
// one, the same again (null) or one there is not. The paused drive is stopped first, the group
// starts from its first track at the next tick and plays on, and a resume after it leaves the
// group playing; no group of the name leaves the drive stopped. The drive refused to start a track
// while it stood paused: the group never started, and a later resume played the old track on.
TEST_F(CCDMusicTest, AGroupAskedForWhilePausedStopsTheDriveAndStarts)
{
    WriteGroups("Group(\"a\") { Track(2) Track(3) }\r\nGroup(\"b\") { Track(4) Track(5) }\r\n");
    const struct
    {
        const char* m_sGroup;
        std::vector<std::string> m_asPlays;  // at the tick after the call
        int32_t m_iStatus;                   // of the drive then
    } cases[] = {
        {"b", {"stop", "track 4"}, CDStatusPlaying},
        {nullptr, {"stop", "track 2"}, CDStatusPlaying},
        {"none", {"stop"}, CDStatusStopped},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.m_sGroup ? test.m_sGroup : "null");
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
        CDMusicPlayGroup("a");
        Run(1000);
        CDMusicPause();
        Run(2000);
        EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 2", "pause"}));
        CDMusicPlayGroup(test.m_sGroup);
        Run(100);
        EXPECT_EQ(TakePlays(), test.m_asPlays);
        EXPECT_EQ(CDAudioGetStatus(), test.m_iStatus);
        // A resume finds nothing paused: the drive goes on as it is.
        CDMusicResume();
        const std::vector<std::pair<uint32_t, int>> starts = RunAndListStarts(5000);
        EXPECT_EQ(CDAudioGetStatus(), test.m_iStatus);
        if (test.m_iStatus == CDStatusPlaying)
        {
            // The first track of the group is timed from its start: the second follows it.
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].second, test.m_sGroup ? 5 : 3);
        }
        else
            EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(g_aStatuses.empty()) << g_aStatuses[0].m_iStatus;
        CDMusicShutdown();
        TakeCalls();
    }
}

TEST_F(CCDMusicTest, AnOpenDoorIsToldEvery500MsAndStopsThePlayerWhenTheNextTrackCannotStart)
{
    std::unique_ptr<CGSObject> game = std::make_unique<CGSObject>(static_cast<CScriptClass*>(nullptr));
    CDMusicSetGameObject(game.get());
    WriteGroups("Group(\"menu\") { Track(2) Track(3) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicPlayGroup("menu");
    Run(1000);
    m_pScript->m_bDoorOpen = true;
    Run(3000);
    const int32_t handle = game->GetHandle();
    const std::vector<SStatus> expected = {{1100, handle, -6}, {1600, handle, -6}, {2100, handle, -6},
                                           {2600, handle, -6}, {3100, handle, -6}};
    ASSERT_EQ(g_aStatuses.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(g_aStatuses[i].m_uTime, expected[i].m_uTime);
        EXPECT_EQ(g_aStatuses[i].m_iReceiver, expected[i].m_iReceiver);
        EXPECT_EQ(g_aStatuses[i].m_iStatus, expected[i].m_iStatus);
    }
    // At 3600 track 3 was due: the door is open, so the player gives up for good.
    m_pScript->m_bDoorOpen = false;
    Run(10000);
    EXPECT_EQ(g_aStatuses.size(), expected.size());
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 2"}));
    EXPECT_TRUE(CDMusicIsInitialized());
}

TEST_F(CCDMusicTest, ADeletedReceiverIsNoLongerToldTheGameIs)
{
    auto game = std::make_unique<CGSObject>(static_cast<CScriptClass*>(nullptr));
    auto receiver = std::make_unique<CGSObject>(static_cast<CScriptClass*>(nullptr));
    CDMusicSetGameObject(game.get());
    WriteGroups("Group(\"menu\") { Track(2) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicSetNotificationObject(receiver.get());
    CDMusicSetNotificationObject(nullptr);  // keeps the receiver
    CDMusicPlayGroup("menu");
    Run(100);
    m_pScript->m_bDoorOpen = true;
    Run(500);
    ASSERT_EQ(g_aStatuses.size(), 1u);
    EXPECT_EQ(g_aStatuses[0].m_iReceiver, receiver->GetHandle());
    receiver.reset();
    Run(500);
    ASSERT_EQ(g_aStatuses.size(), 2u);
    EXPECT_EQ(g_aStatuses[1].m_iReceiver, game->GetHandle());
}

// A game may start the player again when it hears of trouble (CDInitialize in OnCDBadStatus):
// the old player is gone then. The check that told it wrote its next time into the player it had
// deleted.
void ObserveAndStartAgain(int32_t receiver, int32_t status)
{
    Observe(receiver, status);
    CDMusicSetStatusObserver(&Observe);
    CDMusicInitialize(nullptr, 0);
}

TEST_F(CCDMusicTest, AReceiverThatStartsThePlayerAgainGetsOneThatPlays)
{
    WriteGroups("Group(\"menu\") { Track(2) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    m_pScript->m_iFailingPlays = 1000000;
    CDMusicSetStatusObserver(&ObserveAndStartAgain);
    CDMusicPlayGroup("menu");
    Run(100);
    ASSERT_EQ(g_aStatuses.size(), 1u);
    EXPECT_EQ(g_aStatuses[0].m_iStatus, -1);
    EXPECT_TRUE(CDMusicIsInitialized());
    m_pScript->m_iFailingPlays = 0;
    TakePlays();
    CDMusicPlayGroup("menu");
    Run(1000);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 2"}));
    EXPECT_EQ(g_aStatuses.size(), 1u);
}

TEST_F(CCDMusicTest, WithoutADriveThePlayerDoesNotStart)
{
    // The machine's default: no drive at all.
    CCDDevice::UseScript(nullptr);
    SetEnvironment("PINWHEEL_CD_DISC", "");
    EXPECT_EQ(CDMusicInitialize(nullptr, 0), 1);
    EXPECT_FALSE(CDMusicIsInitialized());
    // A scripted machine without a drive, and the calls that then do nothing.
    m_pScript->m_bNoDrive = true;
    CCDDevice::UseScript(m_pScript);
    EXPECT_EQ(CDMusicInitialize(nullptr, 0), 1);
    EXPECT_FALSE(CDMusicIsInitialized());
    CDMusicAddTrack("menu", 2);
    CDMusicPlayGroup("menu");
    CDMusicPause();
    CDMusicResume();
    Run(1000);
    EXPECT_TRUE(m_pScript->m_asCalls.empty());
    EXPECT_NE(TakeConsole().find("[CDMusicInitialize] no CD music: there is no CD drive\n"), std::string::npos);
}

TEST_F(CCDMusicTest, GroupsAreFoundByTheirExactNameTheLaterOfTwoFirst)
{
    WriteGroups("!Other(s)\r\nGroup(\"Menu\") { Track(2) }\r\nGroup(\"level\") { Track(3) }\r\nGroup(\"level\") { Track(4) }\r\n"
                "Other(\"x\") { Track(5) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicPlayGroup("level");
    Run(100);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 4"}));
    // Another case is another name: no group, and the drive stops.
    CDMusicPlayGroup("menu");
    Run(10000);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"stop"}));
    CDMusicPlayGroup("Menu");
    Run(100);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 2"}));
}

TEST_F(CCDMusicTest, JavaAddsTracksToNewAndKnownGroups)
{
    WriteGroups("Group(\"menu\") { Track(2) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicAddTrack("menu", 4);
    CDMusicAddTrack("new", 3);
    CDMusicPlayGroup("menu");
    EXPECT_EQ(RunAndListStarts(4000), (std::vector<std::pair<uint32_t, int>> {{0, 2}, {3500, 4}}));
    CDMusicPlayGroup("new");
    EXPECT_EQ(RunAndListStarts(5000), (std::vector<std::pair<uint32_t, int>> {{4000, 3}, {8500, 3}}));
}

TEST_F(CCDMusicTest, ADiscOfOneDataTrackOrNoDiscPlaysNothingAndSaysWhyOnce)
{
    struct SCase
    {
        const char* m_sDisc;
        std::vector<uint32_t> m_auTracks;
        bool m_bPresent;
        const char* m_sLine;  // "" for none
    };
    const std::string noMusic = "[CDMusicInitialize] no CD music: ";
    const SCase cases[] = {
        {"a data track", {60 * Second}, true,
         "the disc in the scripted drive holds one track, which is taken for a game disc's data; music plays from a "
         "disc of two tracks or more\n"},
        {"no disc", {60 * Second, 3 * Second}, false, "there is no disc in the scripted drive\n"},
        {"a data track and music", {60 * Second, 3 * Second}, true, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sDisc);
        m_pScript->m_auTrackLengths = test.m_auTracks;
        m_pScript->m_bDiscPresent = test.m_bPresent;
        WriteGroups("Group(\"menu\") { Track(1) Track(2) }\r\n");
        TakeConsole();
        ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
        EXPECT_TRUE(CDMusicIsInitialized());
        CDMusicPlayGroup("menu");
        Run(5000);
        CDMusicPlayGroup("menu");
        Run(5000);
        const std::string console = TakeConsole();
        if (*test.m_sLine)
        {
            EXPECT_TRUE(TakePlays().empty());
            EXPECT_TRUE(g_aStatuses.empty());
            const size_t at = console.find(noMusic + test.m_sLine);
            EXPECT_NE(at, std::string::npos) << console;
            EXPECT_EQ(console.find(noMusic, at + 1), std::string::npos) << "said once: " << console;
        }
        else
        {
            EXPECT_FALSE(TakePlays().empty());
            EXPECT_EQ(console.find(noMusic), std::string::npos) << console;
        }
        CDMusicShutdown();
        TakeCalls();
    }
}

TEST_F(CCDMusicTest, NamesTrackNumbersAndGroupSizesBeyondTheLimitsAreRefused)
{
    std::string statements = "Group(\"menu\") { Track(0) Track(64) Track(-3) Track(2) }\r\n";
    statements += "Group(\"" + std::string(256, 'n') + "\") { Track(2) }\r\n";
    statements += "Group(\"long\") {";
    for (int i = 0; i < 33; ++i)
        statements += " Track(" + std::to_string(2 + i % 4) + ")";
    statements += " }\r\n";
    WriteGroups(statements);
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    CDMusicAddTrack("menu", 63);
    CDMusicAddTrack("menu", 99);
    CDMusicAddTrack(std::string(300, 'x').c_str(), 2);
    CDMusicPlayGroup(std::string(300, 'x').c_str());
    const std::string console = TakeConsole();
    for (const char* message : {
             "[CDMusicInitialize] track 0 of group menu refused: tracks are numbered 1 to 63\n",
             "[CDMusicInitialize] track 64 of group menu refused: tracks are numbered 1 to 63\n",
             "[CDMusicInitialize] track -3 of group menu refused: tracks are numbered 1 to 63\n",
             "[CDMusicInitialize] the group name is 256 characters long; at most 255 are allowed\n",
             "[CDMusicInitialize] group long already holds 32 tracks; track 2 refused\n",
             "[CDMusicAddTrack] track 99 of group menu refused: tracks are numbered 1 to 63\n",
             "[CDMusicAddTrack] the group name is 300 characters long; at most 255 are allowed\n",
             "[CDMusicPlayGroup] the group name is 300 characters long; at most 255 are allowed\n"})
        EXPECT_NE(console.find(message), std::string::npos) << message << "\n" << console;

    // What was kept plays: menu is 2 then 63 (past the disc's tracks: it plays nothing for half
    // a second); the long group holds its first 32 tracks.
    CDMusicPlayGroup("menu");
    EXPECT_EQ(RunAndListStarts(3600), (std::vector<std::pair<uint32_t, int>> {{0, 2}}));
    // The track the disc lacks is said when the group first comes to it, not at each round.
    RunAndListStarts(8000);
    EXPECT_EQ(TakeConsole(), "[CDMusicUpdate] group menu names track 63, which the disc in " +
                                 std::string(CDAudioGetDiscName()) +
                                 " does not hold (it holds 5 tracks): nothing plays for it\n");
}

TEST_F(CCDMusicTest, ATrackThatWillNotStartIsTriedThreeTimesAFrame)
{
    WriteGroups("Group(\"menu\") { Track(2) }\r\n");
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    m_pScript->m_iFailingPlays = 1000000;
    CDMusicPlayGroup("menu");
    Run(100);
    EXPECT_EQ(TakePlays(), (std::vector<std::string>(3, "track 2")));
    // The drive stands stopped while the track should play: told at every check.
    ASSERT_EQ(g_aStatuses.size(), 1u);
    EXPECT_EQ(g_aStatuses[0].m_iStatus, -1);
    Run(3500);
    EXPECT_EQ(TakePlays(), (std::vector<std::string>(3, "track 2")));
    EXPECT_EQ(g_aStatuses.size(), 8u);
    m_pScript->m_iFailingPlays = 0;
    Run(3500);
    EXPECT_EQ(TakePlays(), (std::vector<std::string> {"track 2"}));
}

TEST_F(CCDMusicTest, OpeningWaitsForANotReadyDriveBoundedly)
{
    WriteGroups("Group(\"menu\") { Track(2) }\r\n");
    // The door is open at start: it is closed, then the drive settles in three steps.
    m_pScript->m_bDoorOpen = true;
    m_pScript->m_iNotReadyReads = 3;
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> {"channel 0 on", "channel 1 on", "close door", "wait 100",
                                                     "wait 100", "wait 100", "volume 1.00"}));
    CDMusicShutdown();

    // One that never settles is given up after five seconds.
    m_pScript->m_bDoorOpen = true;
    m_pScript->m_iNotReadyReads = 1000000;
    const uint32_t before = CClock::TickCount();
    EXPECT_EQ(CDMusicInitialize(nullptr, 0), 1);
    EXPECT_EQ(CClock::TickCount() - before, uint32_t(CDOpenWaitSteps * 100));
    EXPECT_FALSE(CDMusicIsInitialized());
    EXPECT_NE(TakeConsole().find("[CDAudioOpen] the CD drive was not ready after 5000 ms\n"), std::string::npos);
}

TEST_F(CCDMusicTest, TheTableOfContentsAndTheLevelOfTheDrive)
{
    ASSERT_EQ(CDMusicInitialize(nullptr, 0), 0);
    ASSERT_EQ(CDAudioGetTrackCount(), 5);
    const SCDTocEntry& second = CDAudioGetTocEntry(2);
    // Track 2 starts after the lead-in and the data track: 1:02.00, and lasts 0:03.20.
    EXPECT_EQ(std::vector<int>(second.m_aStart, second.m_aStart + 3), (std::vector<int> {1, 2, 0}));
    EXPECT_EQ(std::vector<int>(second.m_aLength, second.m_aLength + 3), (std::vector<int> {0, 3, 20}));
    const SCDTocEntry& disc = CDAudioGetTocEntry(0);
    EXPECT_EQ(std::vector<int>(disc.m_aLength, disc.m_aLength + 3), (std::vector<int> {1, 17, 19}));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> {"volume 1.00"}));
    CDSetVolume(0.25f);
    EXPECT_FLOAT_EQ(CDGetVolume(), 0.25f);
    CDSetVolume(7.0f);
    EXPECT_FLOAT_EQ(CDGetVolume(), 1.0f);
    // Closing puts the level back as it was found.
    CDSetVolume(0.5f);
    CDMusicShutdown();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string> {"volume 0.25", "volume 1.00", "volume 0.50", "volume 1.00"}));
}

// A folder of wave files as a disc: track numbers from the names, lengths from the samples.
TEST_F(CCDMusicTest, AVirtualDiscPlaysItsWaveFilesAtTheDrivesLevel)
{
    CCDDevice::UseScript(nullptr);
    SWaveFixture tone;
    tone.m_uRate = Rate;
    tone.m_uFrames = Rate;  // one second
    m_Folder.WriteFile("disc/Track02.wav", MakeWaveFile(tone));
    tone.m_uFrames = Rate * 5 / 2;
    m_Folder.WriteFile("disc/track4.WAV", MakeWaveFile(tone));
    m_Folder.WriteFile("disc/notes.txt", "not a track");
    m_Folder.WriteFile("disc/Track05.wav", "RIFF broken");
    SetEnvironment("PINWHEEL_CD_DISC", "disc");
    WriteGroups("Group(\"menu\") { Track(2) }\r\n");
    CAudioDevice::SLoopback loopback;
    loopback.m_Format = {Rate, 2, 16};
    ASSERT_TRUE(CAudioDevice::BeginLoopback(loopback));
    const int opened = CDMusicInitialize(nullptr, 0);
    SetEnvironment("PINWHEEL_CD_DISC", "");
    ASSERT_EQ(opened, 0);
    // A file named as a track that is no wave is said, with why; what is not named so is not.
    EXPECT_EQ(TakeConsole(), "[CDAudio] WARNING: the track file disc/Track05.wav cannot be played: it is no wave "
                             "file (it does not begin with \"RIFF\", a size and \"WAVE\"): the virtual disc's "
                             "track 5 is refused\n");
    // Tracks 1 and 3 have no file: data tracks of no length.
    ASSERT_EQ(CDAudioGetTrackCount(), 4);
    EXPECT_EQ(CDAudioGetTocEntry(1).m_aLength[1], 0);
    EXPECT_EQ(CDAudioGetTocEntry(2).m_aLength[1], 1);
    EXPECT_EQ(CDAudioGetTocEntry(4).m_aLength[1], 2);
    EXPECT_EQ(CDAudioGetTocEntry(4).m_aLength[2], 38);  // 2.5 s: 37.5 frames, rounded up

    CDMusicPlayGroup("menu");
    CDMusicUpdate();
    const SLevels playing = Levels(Render(Rate / 4));
    EXPECT_GT(playing.m_dLeft, 1000.0);
    // The level fades to what is set within a few milliseconds.
    CDSetVolume(0.0f);
    CDMusicUpdate();
    Render(Rate / 20);
    EXPECT_LT(Levels(Render(Rate / 10)).m_dLeft, playing.m_dLeft / 100.0);
    CDMusicShutdown();
}

// A virtual disc's folder holding track "files" that are none: a FIFO that no writer opens, on
// whose open the game waited for ever before its first frame, a device that reads without end and
// a folder. The disc opens at once, each is refused with a line naming it and what it is, its track
// has no file, and the other tracks play.
TEST_F(CCDMusicTest, AVirtualDiscRefusesTrackFilesThatAreNoFilesAndPlaysTheOthers)
{
    CCDDevice::UseScript(nullptr);
    const std::vector<std::pair<int, float>> tones = {{1, 300.0f}, {2, 600.0f}, {4, 1200.0f}, {7, 2400.0f}};
    SWaveFixture tone;
    tone.m_uRate = Rate;
    tone.m_uFrames = Rate;  // a second each
    for (const auto& [track, hz] : tones)
    {
        tone.m_fToneHz = hz;
        m_Folder.WriteFile("disc/Track0" + std::to_string(track) + ".wav", MakeWaveFile(tone));
    }
    const std::string pipe = m_Folder.Path() + "/disc/Track03.wav";
    MakeFifo(pipe);
    std::filesystem::create_symlink("/dev/zero", m_Folder.Path() + "/disc/Track05.wav");
    std::filesystem::create_directory(m_Folder.Path() + "/disc/Track06.wav");
    WriteGroups("Group(\"menu\") { Track(1) Track(2) Track(4) Track(7) }\r\n");
    CAudioDevice::SLoopback loopback;
    loopback.m_Format = {Rate, 2, 16};
    ASSERT_TRUE(CAudioDevice::BeginLoopback(loopback));
    SetEnvironment("PINWHEEL_CD_DISC", "disc");
    int opened = -1;
    EXPECT_TRUE(FinishesWithoutWaitingOn(pipe, [&] { opened = CDMusicInitialize(nullptr, 0); }));
    SetEnvironment("PINWHEEL_CD_DISC", "");
    ASSERT_EQ(opened, 0);
    const std::string console = TakeConsole();
    for (const auto& [track, kind] : {std::pair(3, "a FIFO"), {5, "a character device"}, {6, "a folder"}})
    {
        const std::string line = "[CDAudio] WARNING: the track file disc/Track0" + std::to_string(track) + ".wav is " +
                                 kind + ", not a file: the virtual disc's track " + std::to_string(track) +
                                 " is refused\n";
        EXPECT_EQ(CountOf(console, line), 1u) << line << console;
    }
    ASSERT_EQ(CDAudioGetTrackCount(), 7);
    for (int track : {3, 5, 6})
        EXPECT_EQ(CDAudioGetTocEntry(track).m_aLength[1], 0) << track;

    // Each track that has a file plays its tone, in turn, a second and a half apart.
    CDMusicPlayGroup("menu");
    for (const auto& [track, hz] : tones)
    {
        CDMusicUpdate();
        const std::vector<int16_t> samples = Render(Rate / 4);
        int crossings = 0;
        for (size_t i = 2; i < samples.size(); i += 2)
            crossings += (samples[i - 2] < 0) != (samples[i] < 0);
        EXPECT_NEAR(float(crossings) * 2.0f, hz, hz / 10) << "track " << track;
        Run(1500);
    }

    // A track file made a FIFO once the disc is open is refused when its track starts, unwaited on.
    const std::string second = m_Folder.Path() + "/disc/Track02.wav";
    std::filesystem::remove(second);
    MakeFifo(second);
    CDMusicAddTrack("second", 2);
    CDMusicPlayGroup("second");
    TakeConsole();
    EXPECT_TRUE(FinishesWithoutWaitingOn(second, [&] { Run(200); }));
    EXPECT_EQ(CountOf(TakeConsole(), "[CDAudio] WARNING: the track file disc/Track02.wav is a FIFO, not a file: the "
                                     "virtual disc's track 2 is refused\n"),
              1u);
    // Silent once the track before has faded out.
    Render(Rate / 20);
    EXPECT_LT(Levels(Render(Rate / 4)).m_dLeft, 1.0);
}
} // namespace
