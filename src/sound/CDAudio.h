#pragma once

// The layer beneath the CD music player: one process-wide drive (platform/CDDevice.h), its table
// of contents and its level. A drive without an analog output (libcdio's) is heard through the
// mixer: a streaming sound of what it reads, at the drive's level and apart from the music
// volume. Every operation answers one of the results below. Main thread only.
#include <cstdint>

class CWindow;

enum ECDAudioResult : int32_t
{
    CDAudioDone = 0,
    CDAudioWrongState = 1,  // the drive is not in a state that allows it, or its state is unknown
    CDAudioDeviceError = 2, // the drive refused; CDAudioGetErrorText says why
    CDAudioAlreadyOpen = 3,
    CDAudioNotOpen = 4,
    CDAudioNoTracks = 5,
    CDAudioNoSuchTrack = 6,
};

// Drive states of CDAudioGetStatus (a device error gives CDAudioDeviceError instead).
enum ECDStatus : int32_t
{
    CDStatusNotReady = -5,
    CDStatusStopped = -1,
    CDStatusPlaying = -2,
    CDStatusPaused = -3,
    CDStatusDoorOpen = -6,
    CDStatusOther = -7,   // a disc is present
    CDStatusNoDisc = -4,
};

// One entry of the table of contents: start and length as minutes, seconds and frames (75 a
// second). Entry 0 holds the drive's position when the table was read and the disc's length.
struct SCDTocEntry
{
    uint8_t m_aStart[3] = {};
    uint8_t m_aLength[3] = {};
};

constexpr int32_t CDMaxTracks = 63;

// Opens the drive (element: a drive, image or virtual disc, or null), closes an open door and waits for
// the drive to settle (at most CDOpenWaitSteps steps of 100 ms; a drive still not ready is a
// CDAudioWrongState), reads the tracks and opens the level control. A drive without a disc
// opens with no tracks.
int32_t CDAudioOpen(CWindow* window, const char* element);
constexpr int32_t CDOpenWaitSteps = 50;
// The track count and the table of contents; a disc of more than 63 tracks keeps the first 63.
int32_t CDAudioReadTracks();
// Plays track 1 .. count from its start to its end, when the drive stands stopped.
int32_t CDAudioPlayTrack(int32_t track);
// Stops a playing or paused drive; a stopped one answers CDAudioWrongState.
int32_t CDAudioStop();
int32_t CDAudioPause();
int32_t CDAudioResume();
// An ECDStatus, or CDAudioDeviceError.
int32_t CDAudioGetStatus();
// The drive was asked to play (or resume) and its sound has not begun yet: it still reads ahead.
// None of the range has played; the drive reports itself playing.
bool CDAudioIsStarting();
// The drive plays, and its time runs, but the sound of where it has got to has not come (its
// reader is late or stopped): nothing of the range is heard meanwhile.
bool CDAudioIsSilent();
int32_t CDAudioClose();
int32_t CDAudioEject();
int32_t CDAudioCloseDoor();
// While the door is open: each channel on (128 and above) or off.
int32_t CDAudioSetChannels(int32_t left, int32_t right);
// The drive's own level: never the system's mixer.
int32_t CDAudioOpenMixer();
void CDAudioSetVolume(float volume);
float CDAudioGetVolume();
// Tracks-minutes-seconds-frames (true) or minutes-seconds-frames; positions are kept in frames
// whatever the format, so it only records the choice.
int32_t CDAudioSetTimeFormat(bool tracks);
// Once a frame while the player runs: the drive's output is refilled, its sound follows it.
void CDAudioUpdate();
// Test seam: waits until the drive has read all it reads ahead of the range it plays, so that the
// range can be heard and what the next frame of the game takes of it is there, however slow the
// reader (a test that advances the sound calls it before each frame); false when that has not come
// within a minute. The game itself never waits on the drive.
bool CDAudioWaitForSound();

bool CDAudioIsOpen();
int32_t CDAudioGetTrackCount();
// Entry 0 .. 63; entries past the count are zero.
const SCDTocEntry& CDAudioGetTocEntry(int32_t index);
int32_t CDAudioGetLastError();
const char* CDAudioGetErrorText();
// The open drive, image or folder as it is named to the player; "" when none is open.
const char* CDAudioGetDiscName();
// A table entry's length (or start) in milliseconds, minutes and seconds only, as the player
// times tracks.
uint32_t CDTocMilliseconds(const uint8_t msf[3]);
