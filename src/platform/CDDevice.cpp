/*
 * Chooses and builds the CD drive that a name stands for, and holds two of the drives itself: one
 * driven by a test's script and one that plays a folder of wave files. Open takes the script
 * first, then the given name or the environment's, and OpenNamed sorts that name into folder, disc
 * image or block device; the last two go to the drive maker. Both drives leave track table,
 * position and range end to CClockedDisc and answer through its hooks: Refresh brings in changes,
 * OnStart and OnHalt move the sound. The virtual disc needs Load to succeed before use and Update
 * called regularly while it plays, or its ring runs out of fresh samples.
 */
#include "platform/CDDevice.h"

#include "platform/CDClockedDisc.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
// Shared with each scripted drive opened over it, so replacing or clearing it affects later Opens
// only; a drive already open keeps its own script.
std::shared_ptr<SCDScript> g_pScript;
// Never null, since UseCDDriveMaker puts OpenReaderDrive back for null; OpenNamed calls it
// unchecked.
FCDDriveMaker g_pDriveMaker = &OpenReaderDrive;

// --- Scripted drive ---------------------------------------------------------------------------------

class CScriptedDisc final : public CClockedDisc
{
public:
    // Refreshing here gives the drive its track table and door state before the first call. The
    // class is final, so the virtual call in the constructor reaches this class's own Refresh.
    explicit CScriptedDisc(std::shared_ptr<SCDScript> script) : m_pScript(std::move(script)) { Refresh(); }

    bool GetMode(ECDMode& mode) override
    {
        // The door test below reads the drive's copy of the door state, which has to catch up with
        // the script first.
        Refresh();
        if (m_pScript->m_bStatusFails)
            return Fail("the drive does not answer");
        // An open door is told before readiness: a drive settles once its door is closed.
        if (m_pScript->m_iNotReadyReads > 0 && !m_bDoorOpen)
        {
            // Counts down once per read: with 2 set, two reads answer NotReady and the third gives
            // the real mode. Reads made while the door is open use none up.
            --m_pScript->m_iNotReadyReads;
            mode = ECDMode::NotReady;
            return true;
        }
        return CClockedDisc::GetMode(mode);
    }
    bool Play(uint32_t from, uint32_t to) override
    {
        Refresh();
        // Logged before any refusal, so the script's call list holds failed plays too.
        Log("play " + std::to_string(from) + "-" + std::to_string(to));
        if (m_pScript->m_iFailingPlays > 0)
        {
            // A failing play returns before the base class is reached, so a range that already
            // plays goes on undisturbed. Resume does not use this count.
            --m_pScript->m_iFailingPlays;
            return Fail("the drive cannot play now");
        }
        return CClockedDisc::Play(from, to);
    }
    bool Stop() override
    {
        Log("stop");
        return CClockedDisc::Stop();
    }
    bool Pause() override
    {
        Log("pause");
        return CClockedDisc::Pause();
    }
    bool Resume() override
    {
        Log("resume");
        return CClockedDisc::Resume();
    }
    bool OpenDoor() override
    {
        Log("open door");
        // The script is the source of the door's state: setting it and refreshing lets Refresh do
        // the halt, just as when the test opens the door itself. With the door already open
        // nothing is halted again.
        m_pScript->m_bDoorOpen = true;
        Refresh();
        return true;
    }
    bool CloseDoor() override
    {
        Log("close door");
        // Has to be cleared in the script as well, or the next Refresh would open the door again
        // and halt the drive.
        m_pScript->m_bDoorOpen = false;
        return CClockedDisc::CloseDoor();
    }
    bool SetChannel(int32_t channel, bool on) override
    {
        Log("channel " + std::to_string(channel) + (on ? " on" : " off"));
        return CClockedDisc::SetChannel(channel, on);
    }
    bool HasVolume() const override { return true; }
    void SetVolume(float volume) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "volume %.2f", double(volume));
        Log(text);
    }
    void Wait(uint32_t milliseconds) override
    {
        Log("wait " + std::to_string(milliseconds));
        // No real time passes: the manual clock moves on by the counter ticks of that many
        // milliseconds. The widening comes before the multiplication, so long waits do not
        // overflow 32 bits.
        CClock::AdvanceManual(int64_t(milliseconds) * (CClock::CounterFrequency / 1000));
    }

protected:
    bool HasDisc() const override { return m_pScript->m_bDiscPresent; }
    // With a delay of 0 the sound begins within Play itself; with 500 the position stands at the
    // range's start until a call finds at least 500 ms gone since the play was asked.
    bool HasSoundBegun(uint32_t sinceAsked) override { return sinceAsked >= m_pScript->m_uStartDelay; }

    // The script may have changed since the last call: the door, and the disc.
    void Refresh() override
    {
        // Compared first, as this runs before nearly every call and the table needs rebuilding
        // only when the test has changed the lengths.
        if (m_pScript->m_auTrackLengths != m_auLength)
            SetLengths(m_pScript->m_auTrackLengths);
        if (m_pScript->m_bDoorOpen && !m_bDoorOpen)
        {
            // Set first: stopping refreshes again.
            m_bDoorOpen = true;
            Halt();
        }
        else if (!m_pScript->m_bDoorOpen)
            m_bDoorOpen = false;
    }

private:

    void Log(std::string call) { m_pScript->m_asCalls.push_back(std::move(call)); }

    std::shared_ptr<SCDScript> m_pScript;
};

// --- Virtual disc -------------------------------------------------------------------------------------

// The track number at the end of a wave file's name ("Track07.wav", "7.WAV"), or 0.
int32_t TrackNumberOf(const std::string& name)
{
    size_t end = name.size() - 4;  // the name matched "*.wav"
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
        --begin;
    // "Track07.wav" gives 7, while "Track123.wav" gives 0: more than two digits is no track
    // number, which also keeps atoi far from overflow.
    if (begin == end || end - begin > 2)
        return 0;
    return std::atoi(name.substr(begin, end - begin).c_str());
}

// Plays one track file at a time through a looping ring that OnStart fills and Update tops up. The
// time runs by the clock and not by the ring, so a range whose file or output cannot be opened
// still advances and ends, in silence.
class CVirtualDisc final : public CClockedDisc
{
public:
    // Seconds of sound the output holds ahead of the drive.
    static constexpr uint32_t RingSeconds = 2;

    ~CVirtualDisc() override
    {
        // Closes the track file and stops the ring while the output it was made on still exists.
        OnHalt(false);
        delete m_pOutput;
    }

    // The folder's tracks; false, with the reason, when it holds none.
    bool Load(const std::string& folder, FCDTrackProbe probe, std::string& error)
    {
        if (!CFileSystem::IsDirectory(folder))
        {
            error = "the virtual disc's folder " + folder + " does not exist";
            return false;
        }
        std::vector<uint32_t> lengths;
        for (const std::string& name : CFileSystem::ListDirectory(folder, "*.wav"))
        {
            const int32_t track = TrackNumberOf(name);
            if (track < 1 || track > MaxTracks)
                continue;
            STrackFile file;
            file.m_sPath = folder + "/" + name;
            FILE* stream = OpenTrackFile(file.m_sPath, track);
            if (!stream)
                continue;
            std::string why;
            const bool probed = probe && probe(stream, file.m_Format, file.m_uDataOffset, file.m_uDataBytes, why);
            std::fclose(stream);
            // A format without a frame size or rate is refused here because the length below
            // divides by their product.
            if (!probed || file.m_Format.BytesPerFrame() == 0 || file.m_Format.m_iRate <= 0)
            {
                // A player who put a wave there expects it to play: say why it does not.
                m_asWarnings.push_back("the track file " + file.m_sPath + " cannot be played: " +
                                       (why.empty() ? "its samples are in no format the disc plays" : why) +
                                       ": the virtual disc's track " + std::to_string(track) + " is refused");
                continue;
            }
            if (size_t(track) > lengths.size())
            {
                // Both tables grow together, indexed by track number less one. Numbers skipped
                // over keep length 0 and an empty path, which marks them as data tracks.
                lengths.resize(size_t(track), 0);
                m_aFiles.resize(size_t(track));
            }
            // Rounded up, so that the whole of the track plays.
            const uint64_t bytesPerSecond = uint64_t(file.m_Format.m_iRate) * file.m_Format.BytesPerFrame();
            // At 44100 Hz, 16-bit stereo a second is 176400 bytes and a disc frame 2352: 2352
            // bytes make 1 frame, 2353 make 2.
            lengths[size_t(track) - 1] =
                uint32_t((uint64_t(file.m_uDataBytes) * FramesPerSecond + bytesPerSecond - 1) / bytesPerSecond);
            m_aFiles[size_t(track) - 1] = std::move(file);
        }
        if (lengths.empty())
        {
            // OpenNamed drops a disc that fails to load, and its warnings with it, so they are
            // carried over into the error.
            error = "the virtual disc's folder " + folder + " holds no track wave files";
            for (const std::string& warning : m_asWarnings)
                error += "; " + warning;
            return false;
        }
        SetLengths(lengths);
        return true;
    }

    bool HasVolume() const override { return true; }
    void SetVolume(float volume) override
    {
        // Kept even without a ring: OpenOutput gives the level to each ring it creates.
        m_fVolume = std::clamp(volume, 0.0f, 1.0f);
        if (m_pRing)
            m_pRing->SetGain(m_fVolume);
    }

    void Update() override
    {
        // Settling first ends a range whose time is up, which closes its file before more is read
        // from it.
        Settle();
        if (!m_pRing)
            return;
        // What has played since the last refill is written anew.
        const uint32_t played = m_pRing->GetPlayCursor();
        const uint32_t size = m_pRing->GetSize();
        // Bytes between the write offset and the play cursor, around the ring's end if need be: in
        // a ring of 352800, written to 350000 and played to 10000, 12800 are free. That is under
        // an eighth (44100), so the refill waits. Equal offsets count as nothing free.
        const uint32_t free = played >= m_uWrite ? played - m_uWrite : played + size - m_uWrite;
        if (free >= size / 8)
            Refill(free);
    }

    void Wait(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

protected:
    bool HasDisc() const override { return true; }

    void OnStart(uint32_t from, uint32_t to) override
    {
        // Play may replace a range that still plays without halting it; its file would otherwise
        // stay open.
        OnHalt(false);
        // The track that holds the start, from the sample of that frame.
        size_t track = 0;
        // Takes the last track starting at or before the position, which passes over tracks of no
        // length. With only "Track02.wav", tracks 1 and 2 both start at 150, and playing from 150
        // picks track 2.
        while (track + 1 < m_auStart.size() && m_auStart[track + 1] <= from)
            ++track;
        const STrackFile& file = m_aFiles[track];
        if (file.m_sPath.empty() || !OpenOutput(file.m_Format))
            return;
        // Opened again, and checked again: it may have been made something else since.
        m_pTrack = OpenTrackFile(file.m_sPath, int32_t(track) + 1);
        if (!m_pTrack)
            return;
        const uint32_t frameBytes = file.m_Format.BytesPerFrame();
        // A range may start in the lead-in, before track 1; the test keeps the unsigned difference
        // from wrapping. The result is in whole sample frames, so the byte offset never splits a
        // sample: 10 disc frames at 44100 Hz are 5880 sample frames.
        const uint64_t skipFrames = uint64_t(from > m_auStart[track] ? from - m_auStart[track] : 0) *
                                    uint64_t(file.m_Format.m_iRate) / FramesPerSecond;
        const uint64_t skip = std::min<uint64_t>(skipFrames * frameBytes, file.m_uDataBytes);
        std::fseek(m_pTrack, long(file.m_uDataOffset + skip), SEEK_SET);
        const uint64_t rangeFrames = uint64_t(to - from) * uint64_t(file.m_Format.m_iRate) / FramesPerSecond;
        // Bounded by both the file's remaining samples and the range, so a range ending inside a
        // track does not sound beyond its end. Refill reads this, so it is set first.
        m_uLeft = uint32_t(std::min<uint64_t>(file.m_uDataBytes - skip, rangeFrames * frameBytes));
        m_uWrite = 0;
        // Filling the entire ring brings the write offset back to 0, and the sound is in place
        // before the ring starts.
        Refill(m_pRing->GetSize());
        m_pRing->Play();
    }

    void OnHalt(bool) override
    {
        if (m_pRing)
            m_pRing->Stop();
        if (m_pTrack)
            std::fclose(m_pTrack);
        // Halting can come repeatedly, even with nothing playing; the null keeps the file from
        // being closed twice. The ring itself stays for the next range.
        m_pTrack = nullptr;
        m_uLeft = 0;
    }

private:
    struct STrackFile
    {
        std::string m_sPath;  // empty: a data track
        SAudioFormat m_Format;
        uint32_t m_uDataOffset = 0;
        uint32_t m_uDataBytes = 0;
    };

    // A track's file, open for reading; null for one that cannot be opened, and for one that is no
    // file (a FIFO, which would hold the open for ever, a device or a folder), which is said.
    FILE* OpenTrackFile(const std::string& path, int32_t track)
    {
        std::string kind;
        FILE* file = CFileSystem::OpenRegularFile(path, &kind);
        if (!file && !kind.empty())
            m_asWarnings.push_back("the track file " + path + " is " + kind +
                                   ", not a file: the virtual disc's track " + std::to_string(track) + " is refused");
        return file;
    }

    // A ring in the track's format on the drive's own session of the output device.
    bool OpenOutput(const SAudioFormat& format)
    {
        EAudioResult result = EAudioResult::Ok;
        if (!m_pOutput)
            m_pOutput = CAudioDevice::Open(result);
        if (!m_pOutput)
            return false;
        // Tracks of one format share the ring. After a failed creation the ring is null, so the
        // next play tries again even with the same format.
        if (m_pRing && m_RingFormat == format)
            return true;
        if (m_pRing)
            m_pOutput->DeleteRing(m_pRing);
        m_RingFormat = format;
        m_pRing = m_pOutput->CreateRing(format, uint32_t(format.m_iRate) * format.BytesPerFrame() * RingSeconds,
                                        result);
        if (m_pRing)
            m_pRing->SetGain(m_fVolume);
        return m_pRing != nullptr;
    }

    // The next bytes of the track, then silence.
    void Refill(uint32_t bytes)
    {
        uint8_t* first = nullptr;
        uint8_t* second = nullptr;
        uint32_t firstBytes = 0;
        uint32_t secondBytes = 0;
        // A stretch that crosses the ring's end comes back as two pieces, filled in order so that
        // the track's bytes stay continuous.
        m_pRing->Lock(m_uWrite, bytes, first, firstBytes, second, secondBytes);
        Fill(first, firstBytes);
        if (second)
            Fill(second, secondBytes);
        m_pRing->Unlock();
        m_uWrite = (m_uWrite + bytes) % m_pRing->GetSize();
    }

    void Fill(uint8_t* buffer, uint32_t bytes)
    {
        size_t read = 0;
        if (m_pTrack && m_uLeft)
            read = std::fread(buffer, 1, std::min(bytes, m_uLeft), m_pTrack);
        // Counts what was really read; a short read leaves the rest of the buffer to the silence
        // below.
        m_uLeft -= uint32_t(read);
        // 8-bit samples are silent at 128.
        std::memset(buffer + read, m_RingFormat.m_iBits == 8 ? 0x80 : 0, bytes - read);
    }

    std::vector<STrackFile> m_aFiles;
    // Owned by the disc and opened by the first range that needs it; the ring is created and
    // deleted through it.
    CAudioDevice* m_pOutput = nullptr;
    CAudioRing* m_pRing = nullptr;
    SAudioFormat m_RingFormat;
    FILE* m_pTrack = nullptr;
    // Bytes of the playing range still to be read from the track file; at 0 only silence is
    // written.
    uint32_t m_uLeft = 0;
    // Byte offset in the ring where the next refill starts.
    uint32_t m_uWrite = 0;
    float m_fVolume = 1.0f;
};
} // namespace

namespace
{
std::unique_ptr<CCDDevice> OpenNamed(const std::string& named, FCDTrackProbe probe, std::string& error)
{
    if (named.empty())
        return g_pDriveMaker(std::string(), ECDImageKind::None, error);
    const std::string path = CFileSystem::ResolvePath(named);
    // Tested before the image kinds, so a folder is a virtual disc even if its name ends like an
    // image's.
    if (CFileSystem::IsDirectory(path))
    {
        auto disc = std::make_unique<CVirtualDisc>();
        if (!disc->Load(path, probe, error))
            return nullptr;
        return disc;
    }
    if (const ECDImageKind kind = CDImageKindOf(path); kind != ECDImageKind::None)
        return g_pDriveMaker(path, kind, error);
    std::error_code failed;
    // The error_code form does not throw: a path that cannot be examined falls through to the
    // error below.
    if (std::filesystem::is_block_file(path, failed))
        return g_pDriveMaker(path, ECDImageKind::None, error);
    error = "the CD " + named + " is no drive, disc image (.cue, .bin, .toc, .nrg) or folder of wave files";
    return nullptr;
}
} // namespace

std::unique_ptr<CCDDevice> CCDDevice::Open(const char* element, FCDTrackProbe probe, std::string& error)
{
    if (g_pScript)
    {
        if (g_pScript->m_bNoDrive)
        {
            error = CCDDevice::NoDriveText;
            return nullptr;
        }
        auto disc = std::make_unique<CScriptedDisc>(g_pScript);
        disc->m_sName = "the scripted drive";
        return disc;
    }
    // A given element wins even when it is empty: "" asks for the first drive found without
    // looking at the environment.
    const std::string named = element ? element : GetEnvironment("PINWHEEL_CD_DISC").value_or("");
    std::unique_ptr<CCDDevice> device = OpenNamed(named, probe, error);
    // The drive found by itself has named itself.
    if (device && !named.empty())
        device->m_sName = named;
    return device;
}

void CCDDevice::UseScript(std::shared_ptr<SCDScript> script)
{
    g_pScript = std::move(script);
}

void UseCDDriveMaker(FCDDriveMaker maker)
{
    g_pDriveMaker = maker ? maker : &OpenReaderDrive;
}
