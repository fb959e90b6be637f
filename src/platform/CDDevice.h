#pragma once

#include "platform/AudioDevice.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An audio CD drive, shaped like the calls the engine's CD music player makes of a CD audio
// device: the drive's mode, the table of contents, playing a range of the disc, pause, resume,
// the door and the channels. Positions and lengths are in frames, 75 to a second.
//
// The drive is named by the element given to Open or, without one, by the environment variable
// PINWHEEL_CD_DISC, in one of these forms:
// - nothing named: the first drive libcdio finds (none on most machines: Open answers null);
// - a drive's device file, or a disc image libcdio opens as a drive (".cue" or its ".bin",
//   cdrdao's ".toc", Nero's ".nrg"; checked before libcdio reads it, platform/CDImage.h). libcdio
//   runs in the disc reader, a process of its own (platform/CDReader.h), never in the game's.
//   Drives have no analog output any more: the reader reads the samples of the range that plays
//   through cdio-paranoia, ahead, and the engine plays them (GetAudio);
// - a virtual disc: a folder of track wave files ("Track02.wav": the number at the end of a
//   file's name is its track; numbers without a file are data tracks of no length); its table
//   of contents comes from the files' lengths, tracks one after another from two seconds in, and
//   the tracks play on a session of the audio output device at the drive's own level (the
//   system's mixer is never touched). A track "file" that is none (a FIFO, a device, a folder) is
//   refused unread, with a warning, and its track has no file;
// - a scripted drive for tests (UseScript): a disc of given track lengths whose door, disc,
//   readiness and failures the test sets while it runs.
// A range plays by the engine's clock (platform/Clock.h) from the moment its sound begins (a drive
// that reads ahead starts once it has read enough) until its end has passed, then the drive
// stops. Main thread only (a reader's own thread aside).

enum class ECDMode
{
    NotReady,
    Stopped,
    Playing,
    Paused,
    Open,
    Other,
};

// Reads where a track file's samples are: their format, their offset and their byte count. The
// caller (sound, which reads wave files) gives it to Open; false for a file that cannot play, with
// why in `why`, for the line that refuses its track.
using FCDTrackProbe = bool (*)(FILE* file, SAudioFormat& format, uint32_t& dataOffset, uint32_t& dataBytes,
                               std::string& why);

// What a scripted drive is and does; the test keeps it and changes it while the drive runs.
struct SCDScript
{
    bool m_bNoDrive = false;                // Open answers null
    std::vector<uint32_t> m_auTrackLengths;  // frames of tracks 1, 2, ...
    bool m_bDoorOpen = false;
    bool m_bDiscPresent = true;
    int32_t m_iNotReadyReads = 0;   // the next reads of the mode answer not ready
    int32_t m_iFailingPlays = 0;    // the next plays fail
    uint32_t m_uStartDelay = 0;     // ms from a play or resume until its sound begins (a loaded machine)
    bool m_bStatusFails = false;    // reading the mode fails while set
    // What the drive was asked: "play F-T" (frames), "stop", "pause", "resume", "open door",
    // "close door", "channel C on|off", "volume V", "wait MS".
    std::vector<std::string> m_asCalls;
};

// The samples of a range of an audio CD as a drive reads them: 44100 Hz, 16-bit, stereo, 2352
// bytes a frame of the disc. The disc reader reads ahead through cdio-paranoia, so that taking
// never waits for the drive. It stops reading when it is freed.
class CCDAudioReader
{
public:
    static constexpr uint32_t BytesPerFrame = 2352;

    virtual ~CCDAudioReader() = default;
    // Copies up to bytes of what has been read, without waiting: the bytes copied. What is asked
    // beyond them and arrives later is skipped, so that the sound keeps time with the drive.
    virtual uint32_t Take(uint8_t* buffer, uint32_t bytes) = 0;
    // Enough has been read to start playing (four seconds), or all there is.
    virtual bool IsPrimed() const = 0;
    // Everything has been read and taken, or reading ended early.
    virtual bool IsDrained() const = 0;
    // Frames of the disc in the range.
    virtual uint32_t GetFrames() const = 0;
    // Why reading ended early; "" while it goes well.
    virtual std::string GetError() const = 0;
    // Test seam: waits until the reader has sent everything it reads ahead for now (what the game
    // has made room for, up to the range's end) or reading has ended, so that what the sound takes
    // next is there however slow the reader was (primed too, then); false when that has not come
    // within the time given. The game never waits on it.
    virtual bool WaitUntilReadAhead(uint32_t milliseconds) = 0;
};

class CCDDevice
{
public:
    static constexpr uint32_t FramesPerSecond = 75;
    // Tracks a disc may have; the numbers of virtual discs' files go no higher.
    static constexpr int32_t MaxTracks = 99;
    // Open's reason on a machine without a drive (as opposed to a drive or image that failed).
    static constexpr const char* NoDriveText = "there is no CD drive";

    virtual ~CCDDevice() = default;
    CCDDevice(const CCDDevice&) = delete;
    CCDDevice& operator=(const CCDDevice&) = delete;

    // The drive: a scripted one while a test has set a script, else the drive, image or virtual
    // disc that element or PINWHEEL_CD_DISC names, else the first drive libcdio finds. null, with
    // the reason, when there is none.
    static std::unique_ptr<CCDDevice> Open(const char* element, FCDTrackProbe probe, std::string& error);
    // Test seam: Open makes scripted drives over the script until it is taken away (null).
    static void UseScript(std::shared_ptr<SCDScript> script);

    // Each call answers false, with the reason in GetError, when the drive refused it.
    virtual bool GetMode(ECDMode& mode) = 0;
    virtual bool IsDiscPresent(bool& present) = 0;
    virtual bool GetTrackCount(int32_t& count) = 0;
    // Track 1 .. count: where it starts and how long it is.
    virtual bool GetTrack(int32_t track, uint32_t& start, uint32_t& length) = 0;
    virtual bool GetPosition(uint32_t& position) = 0;
    virtual bool GetDiscLength(uint32_t& length) = 0;
    // Plays from the position up to (not including) the end position, then stops.
    virtual bool Play(uint32_t from, uint32_t to) = 0;
    virtual bool Stop() = 0;
    virtual bool Pause() = 0;
    // Goes on from where a pause or a stop left the last range.
    virtual bool Resume() = 0;
    // A range asked to play (or resumed) whose sound has not begun yet: the drive still reads
    // ahead. It counts as playing, but its time has not started to run.
    virtual bool IsStarting() { return false; }
    // A range that plays, and whose time runs, but whose sound of where it has got to has not come:
    // the drive's reader is late with it, or stopped. It plays nothing meanwhile.
    virtual bool IsSilent() { return false; }
    virtual bool OpenDoor() = 0;
    virtual bool CloseDoor() = 0;
    // Channel 0 left, 1 right.
    virtual bool SetChannel(int32_t channel, bool on) = 0;
    // The drive's own output level, 0..1; false for a drive with no level of its own.
    virtual bool HasVolume() const = 0;
    virtual void SetVolume(float volume) = 0;
    // Once a frame while the player runs: a virtual disc refills its output.
    virtual void Update() {}
    // The samples of the range last played, for a drive whose sound the engine plays: a new
    // reader with every Play and Resume; Stop, Pause and the next Play end it, a range that plays
    // to its end keeps it until it is drained. null for a drive that sounds by itself.
    virtual std::shared_ptr<CCDAudioReader> GetAudio() { return nullptr; }
    // Waits while the drive settles; a scripted drive lets manual time run instead.
    virtual void Wait(uint32_t milliseconds) = 0;

    const std::string& GetError() const { return m_sError; }
    // What the drive has found wrong that it went on without (a track file of a virtual disc that
    // is no file), each line once: those since the last call.
    bool HasWarnings() const { return !m_asWarnings.empty(); }
    std::vector<std::string> TakeWarnings() { return std::exchange(m_asWarnings, {}); }
    // What has ended the drive's sound for good (the disc reader lost), each line once: those since
    // the last call. The drive then holds no disc.
    bool HasErrors() const { return !m_asErrors.empty(); }
    std::vector<std::string> TakeErrors() { return std::exchange(m_asErrors, {}); }
    // What was opened, for what is said of it: the drive, image or folder as it was named, else
    // the drive found.
    const std::string& GetName() const { return m_sName; }

protected:
    CCDDevice() = default;

    std::string m_sError;
    std::string m_sName;
    std::vector<std::string> m_asWarnings;
    std::vector<std::string> m_asErrors;
};
