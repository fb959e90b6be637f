// The CD music player: named groups of tracks played one after another in a loop, each timed by
// the player from the table of contents, with the drive checked every 500 ms and trouble told to
// a Java object (GameObject.OnCDBadStatus). One process-wide player behind free functions.
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "platform/CDDevice.h"
#include "platform/Clock.h"
#include "platform/HandleTable.h"
#include "script/Script.h"
#include "sound/CDAudio.h"
#include "sound/Sound.h"
#include "sound/SoundMixerConfig.h"
#include "sound/SoundScripts.h"

#include <bitset>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* GroupFile = "data/cd.scr";
constexpr uint32_t PollInterval = 500;
constexpr uint32_t TrackMargin = 500;
// A track that will not start is tried this many times a frame; the drive's status, checked
// every 500 ms, tells of one that stays silent.
constexpr int32_t MaxStartAttempts = 3;

struct STrackGroup
{
    std::string m_sName;
    std::vector<int32_t> m_aiTracks;
};

class CCDMusicPlayer
{
public:
    // Newest first.
    std::vector<std::unique_ptr<STrackGroup>> m_apGroups;
    STrackGroup* m_pCurrent = nullptr;
    uint32_t m_uTimeLeft = 0;
    uint32_t m_uLastTick = 0;
    uint32_t m_uPollCountdown = 0;
    size_t m_uNextIndex = 0;
    bool m_bDisabled = false;
    bool m_bPaused = false;
    // The drive was still starting the track at the last tick: none of it had played by then.
    bool m_bStarting = false;
    // The drive took the current track: once stopped within the half second after its end, it
    // has played it to its end.
    bool m_bTrackStarted = false;
    // The tracks a group named that the disc does not hold, each said once.
    std::bitset<CDMaxTracks + 1> m_MissingToldOf;

    STrackGroup* Find(const std::string& name) const
    {
        for (const auto& group : m_apGroups)
            if (group->m_sName == name)
                return group.get();
        return nullptr;
    }

    STrackGroup& FindOrAdd(const std::string& name)
    {
        if (STrackGroup* group = Find(name))
            return *group;
        m_apGroups.insert(m_apGroups.begin(), std::make_unique<STrackGroup>());
        m_apGroups.front()->m_sName = name;
        return *m_apGroups.front();
    }
};

std::unique_ptr<CCDMusicPlayer> g_pPlayer;
// The receivers of OnCDBadStatus, by handle: a deleted object names nothing.
int32_t g_iNotifyHandle = 0;
int32_t g_iGameHandle = 0;
std::string g_sLastGroup;
FCDStatusObserver g_pStatusObserver = nullptr;

bool IsValidName(const char* name, const char* caller)
{
    if (std::strlen(name) <= CDMaxGroupName)
        return true;
    CrashLogPrintf("[%s] the group name is %zu characters long; at most %zu are allowed\n", caller,
                   std::strlen(name), CDMaxGroupName);
    return false;
}

bool IsValidTrack(int32_t track, const char* group, const char* caller)
{
    if (track >= 1 && track <= CDMaxTracks)
        return true;
    CrashLogPrintf("[%s] track %d of group %s refused: tracks are numbered 1 to %d\n", caller, track, group,
                   CDMaxTracks);
    return false;
}

// Appends a track; a group is full at 32.
void AddTrack(STrackGroup& group, int32_t track, const char* caller)
{
    if (!IsValidTrack(track, group.m_sName.c_str(), caller))
        return;
    if (group.m_aiTracks.size() >= CDMaxGroupTracks)
    {
        CrashLogPrintf("[%s] group %s already holds %zu tracks; track %d refused\n", caller,
                       group.m_sName.c_str(), CDMaxGroupTracks, track);
        return;
    }
    group.m_aiTracks.push_back(track);
}

// "data/cd.scr": one group per Group statement, its Track statements in file order.
void ReadGroups(CCDMusicPlayer& player)
{
    std::unique_ptr<CScriptKeyword> list = ParseScriptFile(GroupFile);
    for (CScriptKeyword* statement = list.get(); statement; statement = statement->m_pNext)
    {
        if (!statement->IsNamed("Group"))
            continue;
        const char* name = ExpandedStringParam(*statement, 0);
        if (!name || !IsValidName(name, "CDMusicInitialize"))
            continue;
        // A group of the same name read earlier stays behind the new one, which is found first.
        player.m_apGroups.insert(player.m_apGroups.begin(), std::make_unique<STrackGroup>());
        STrackGroup& group = *player.m_apGroups.front();
        group.m_sName = name;
        for (CScriptKeyword* child = statement->m_pChildren; child; child = child->m_pNext)
            if (child->IsNamed("Track"))
            {
                const CScriptParam* track = child->GetParam(0);
                AddTrack(group, track ? track->GetInt() : 0, "CDMusicInitialize");
            }
    }
}

CGSObject* ObjectOfHandle(int32_t handle)
{
    return handle ? EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject) : nullptr;
}

void NotifyBadStatus(int32_t status)
{
    // The receiver Java chose, or the game when that one has been deleted.
    CGSObject* receiver = ObjectOfHandle(g_iNotifyHandle);
    if (!receiver)
        receiver = ObjectOfHandle(g_iGameHandle);
    if (g_pStatusObserver)
        g_pStatusObserver(receiver ? receiver->GetHandle() : 0, status);
    if (receiver)
        receiver->CallHandler(HandlerOnCDBadStatus, status);
}

void DisablePlayer()
{
    g_pPlayer->m_bDisabled = true;
    CDAudioClose();
}

bool IsPlaying()
{
    return g_pPlayer && !g_pPlayer->m_bDisabled;
}

// The time since the last tick, which runs the track's time down when the drive played it: not
// while paused, and not before the drive's sound began (a drive that reads ahead may take long
// on a loaded machine), which is at the latest the first tick that finds it begun.
uint32_t RunDown(CCDMusicPlayer& player)
{
    const uint32_t now = CClock::TickCount();
    const uint32_t elapsed = now - player.m_uLastTick;
    player.m_uLastTick = now;
    const bool starting = CDAudioIsStarting();
    if (!player.m_bPaused && !player.m_bStarting && !starting)
        player.m_uTimeLeft = player.m_uTimeLeft > elapsed ? player.m_uTimeLeft - elapsed : 0;
    player.m_bStarting = starting;
    return elapsed;
}

// Starts the next track of the current group and times it.
void StartNextTrack(CCDMusicPlayer& player)
{
    const std::vector<int32_t>& tracks = player.m_pCurrent->m_aiTracks;
    const int32_t track = tracks[player.m_uNextIndex];
    player.m_uNextIndex = (player.m_uNextIndex + 1) % tracks.size();
    player.m_uTimeLeft = CDTocMilliseconds(CDAudioGetTocEntry(track).m_aLength) + TrackMargin;
    player.m_bTrackStarted = false;
    // Its starts fail, and the game hears only that the drive stopped: say which track and why.
    const int32_t held = CDAudioGetTrackCount();
    if (track > held && !player.m_MissingToldOf.test(size_t(track)))
    {
        player.m_MissingToldOf.set(size_t(track));
        CrashLogPrintf("[CDMusicUpdate] group %s names track %d, which the disc in %s does not hold (it holds %d "
                       "tracks): nothing plays for it\n",
                       player.m_pCurrent->m_sName.c_str(), track, CDAudioGetDiscName(), held);
    }
    // A drive plays a track only from a stop: a paused one (a group asked for after CDPause)
    // would refuse every start.
    const int32_t status = CDAudioGetStatus();
    if (status == CDStatusPlaying || status == CDStatusPaused)
        CDAudioStop();
    for (int32_t attempt = 0; attempt < MaxStartAttempts; ++attempt)
    {
        if (CDAudioPlayTrack(track) == CDAudioDone)
        {
            player.m_bStarting = CDAudioIsStarting();
            player.m_bTrackStarted = true;
            return;
        }
        if (CDAudioGetStatus() == CDStatusDoorOpen)
        {
            DisablePlayer();
            return;
        }
    }
}
// The player runs, but the disc gives it nothing to play: a disc of one track is taken for a game
// disc, whose only track is its data, so music takes two tracks or more. Said once, when the
// player starts: its ticks then do nothing, quietly.
void SayWhyNoTrackPlays()
{
    const int32_t tracks = CDAudioGetTrackCount();
    if (tracks == 0)
        CrashLogNotePrintf("[CDMusicInitialize] no CD music: there is no disc in %s\n", CDAudioGetDiscName());
    else if (tracks == 1)
        CrashLogNotePrintf("[CDMusicInitialize] no CD music: the disc in %s holds one track, which is taken for a "
                           "game disc's data; music plays from a disc of two tracks or more\n",
                           CDAudioGetDiscName());
}
} // namespace

int CDMusicInitialize(CWindow* pWindow, int)
{
    CDMusicShutdown();
    g_pPlayer = std::make_unique<CCDMusicPlayer>();
    const int32_t opened = CDAudioOpen(pWindow, nullptr);
    if (opened != CDAudioDone)
    {
        // A machine without a drive is told as information; a drive or image that failed is an error.
        const char* reason = opened == CDAudioDeviceError ? CDAudioGetErrorText() : "the drive is not ready";
        if (std::strncmp(reason, CCDDevice::NoDriveText, std::strlen(CCDDevice::NoDriveText)) == 0)
            ConsolePrintf("[CDMusicInitialize] no CD music: %s\n", reason);
        else
            CrashLogPrintf("[CDMusicInitialize] no CD music: %s\n", reason);
        g_pPlayer->m_bDisabled = true;
        CDAudioClose();
        g_pPlayer.reset();
        return 1;
    }
    SayWhyNoTrackPlays();
    ReadGroups(*g_pPlayer);
    g_pPlayer->m_uLastTick = CClock::TickCount();
    g_pPlayer->m_bPaused = false;
    g_pPlayer->m_uPollCountdown = 0;
    g_iNotifyHandle = g_iGameHandle;
    return 0;
}

bool CDMusicIsInitialized()
{
    return g_pPlayer != nullptr;
}

void CDMusicAddTrack(const char* group, int track)
{
    if (!g_pPlayer || !group || !IsValidName(group, "CDMusicAddTrack"))
        return;
    AddTrack(g_pPlayer->FindOrAdd(group), track, "CDMusicAddTrack");
}

void CDMusicPlayGroup(const char* group)
{
    if (group)
    {
        if (!IsValidName(group, "CDMusicPlayGroup"))
            return;
        g_sLastGroup = group;
    }
    if (!g_pPlayer)
        return;
    CCDMusicPlayer& player = *g_pPlayer;
    player.m_pCurrent = player.Find(g_sLastGroup);
    player.m_uTimeLeft = 0;
    player.m_uNextIndex = 0;
    player.m_bPaused = false;
    player.m_bTrackStarted = false;
    // Stopped even when paused: nothing of the track before plays on or comes back with a resume.
    if (!player.m_pCurrent)
        CDAudioStop();
}

void CDMusicUpdate()
{
    if (!IsPlaying())
        return;
    CCDMusicPlayer& player = *g_pPlayer;
    CDAudioUpdate();
    if (SoundMixerConfig().m_iAPI == 0 || !player.m_pCurrent || player.m_pCurrent->m_aiTracks.empty() ||
        CDAudioGetTrackCount() < 2)
        return;
    const uint32_t elapsed = RunDown(player);
    if (player.m_bPaused)
        return;
    if (player.m_uTimeLeft == 0)
    {
        StartNextTrack(player);
        if (player.m_bDisabled)
            return;
    }
    player.m_uPollCountdown = player.m_uPollCountdown > elapsed ? player.m_uPollCountdown - elapsed : 0;
    if (player.m_uPollCountdown > 0)
        return;
    // Set before anything is told: OnCDBadStatus may start the player again (CDInitialize), and
    // this one is gone then.
    player.m_uPollCountdown = PollInterval;
    int32_t status = CDAudioGetStatus();
    // A drive that plays what its sound has not reached (its reader late or stopped) plays nothing:
    // the game hears of it as of a drive that stopped.
    if (status == CDStatusPlaying && CDAudioIsSilent())
        status = CDStatusStopped;
    if (status == CDStatusStopped)
    {
        // The player times a track half a second past its end: a drive found stopped then has
        // played it to its end.
        const bool ended = player.m_bTrackStarted && player.m_uTimeLeft <= TrackMargin;
        if (player.m_uTimeLeft > 0 && !ended)
            NotifyBadStatus(status);
    }
    else if (status != CDStatusPaused && status != CDStatusPlaying)
        NotifyBadStatus(status);
}

void CDMusicPause()
{
    if (!IsPlaying())
        return;
    // Java pauses between ticks: what the drive played since the last one counts.
    if (g_pPlayer->m_pCurrent)
        RunDown(*g_pPlayer);
    g_pPlayer->m_bPaused = true;
    CDAudioPause();
}

void CDMusicResume()
{
    if (!IsPlaying())
        return;
    CCDMusicPlayer& player = *g_pPlayer;
    // Only a pause is undone: after a group was asked for, the drive holds no track of the old
    // one to go on with.
    if (!player.m_bPaused)
        return;
    // The time since the last tick was paused: the track's time runs again from here.
    player.m_uLastTick = CClock::TickCount();
    player.m_bPaused = false;
    CDAudioResume();
    player.m_bStarting = CDAudioIsStarting();
}

void CDMusicShutdown()
{
    if (!g_pPlayer)
        return;
    if (!g_pPlayer->m_bDisabled)
    {
        CDAudioStop();
        CDAudioClose();
    }
    g_pPlayer.reset();
}

void CDMusicSetNotificationObject(CGSObject* object)
{
    if (object)
        g_iNotifyHandle = object->GetHandle();
}

void CDMusicSetGameObject(CGSObject* game)
{
    const int32_t handle = game ? game->GetHandle() : 0;
    if (g_iNotifyHandle == g_iGameHandle)
        g_iNotifyHandle = handle;
    g_iGameHandle = handle;
}

void CDSetVolume(float volume)
{
    CDAudioSetVolume(volume);
}

float CDGetVolume()
{
    return CDAudioGetVolume();
}

void CDMusicSetStatusObserver(FCDStatusObserver observer)
{
    g_pStatusObserver = observer;
}
