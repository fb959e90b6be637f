// The game's drive of a disc image as it was before the disc reader: libcdio in the game's process,
// a thread per range reading ahead through cdio-paranoia into a ring the sound takes from. Kept as
// the measure the reader's plays are held to (tests/sound/CDPlayBenchmark.cpp); images only.
#include "InProcessCDDrive.h"

#include "platform/CDSoundRing.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// As the reader: eight seconds read ahead, four before the sound starts.
constexpr uint32_t ReadAheadFrames = 8 * CCDDevice::FramesPerSecond;
// Both limits are capped by the length of the range: a 3 second range is read whole and starts
// when whole, a 6 second one fits entirely but starts after 4, a 10 second one holds 8 at a time
// and starts after 4.
constexpr uint32_t PrimeFrames = 4 * CCDDevice::FramesPerSecond;
constexpr int ReadRetries = 5;

void IgnoreMessage(cdio_log_level_t, const char[])
{
}

// Copied by value into the reading thread, so the thread can outlive the disc that started it.
struct SSource
{
    ECDImageKind m_eKind = ECDImageKind::None;
    std::string m_sPath;
};

CdIo_t* OpenSource(const SSource& source)
{
    // The handler is process-wide in libcdio, and is set before the open so that messages of the
    // open itself are dropped too.
    cdio_log_set_handler(&IgnoreMessage);
    const char* path = source.m_sPath.c_str();
    switch (source.m_eKind)
    {
    case ECDImageKind::Cue:
        return cdio_open_bincue(path);
    case ECDImageKind::Toc:
        return cdio_open_cdrdao(path);
    case ECDImageKind::Nrg:
        return cdio_open_nrg(path);
    // No driver fits, so the result is null, which both callers treat as a failed open.
    case ECDImageKind::None:
        break;
    }
    return nullptr;
}

// What the reading thread and its owner share; the thread keeps it alive while it runs.
struct SReaderState
{
    // Guards every field here except m_bFinished, which is atomic.
    std::mutex m_Mutex;
    // The reading thread waits on this for space or for a stop; Take and the destructor signal it.
    std::condition_variable m_Room;
    // WaitUntilReadAhead waits on this; it is signalled after each frame and once at the end.
    std::condition_variable m_Read;
    CCDSoundRing m_Sound;
    size_t m_uPrimeBytes = 0;
    bool m_bEnded = false;
    bool m_bStop = false;
    std::string m_sError;
    std::atomic<bool> m_bFinished {false};
};

// Runs on the reader's thread with its own handle on the image. However it ends, by range, stop or
// error, it passes through the same cleanup and sets m_bEnded.
void ReadRange(SReaderState& state, const SSource& source, lsn_t first, uint32_t frames)
{
    std::string error;
    CdIo_t* cdio = OpenSource(source);
    cdrom_drive_t* drive = cdio ? cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr) : nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
    if (!cdio || !drive || cdio_cddap_open(drive) != 0)
        error = "cdio-paranoia cannot read the audio of " + source.m_sPath;
    else
    {
        paranoia = cdio_paranoia_init(drive);
        // FULL includes the NEVERSKIP bit and the exclusive or clears it: reads are still
        // verified, but paranoia may give up on a sector instead of retrying it forever.
        cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(paranoia, first, SEEK_SET);
    }
    for (uint32_t frame = 0; paranoia && frame < frames; ++frame)
    {
        {
            std::unique_lock<std::mutex> lock(state.m_Mutex);
            // Sleeps until a whole frame fits. A stop also ends the wait, or a full ring that
            // nobody drains would hold the thread forever.
            state.m_Room.wait(lock, [&] {
                return state.m_bStop || state.m_Sound.Count() + CCDAudioReader::BytesPerFrame <= state.m_Sound.Room();
            });
            if (state.m_bStop)
                break;
        }
        // Read without the lock, so a slow read does not hold up Take. The samples belong to
        // paranoia and must not be freed here.
        const int16_t* samples = cdio_paranoia_read_limited(paranoia, nullptr, ReadRetries);
        if (!samples)
        {
            error = "frame " + std::to_string(first + lsn_t(frame)) + " cannot be read";
            break;
        }
        std::lock_guard<std::mutex> lock(state.m_Mutex);
        // Room for the frame was waited for above.
        state.m_Sound.Put(reinterpret_cast<const uint8_t*>(samples), CCDAudioReader::BytesPerFrame);
        state.m_Read.notify_all();
    }
    if (paranoia)
        cdio_paranoia_free(paranoia);
    // This closes the drive but leaves the cdio handle, which is destroyed separately below; the
    // other close call would free it twice.
    if (drive)
        cdio_cddap_close_no_free_cdio(drive);
    if (cdio)
        cdio_destroy(cdio);
    {
        // The error is stored together with the end, so whoever sees m_bEnded under the lock also
        // sees why.
        std::lock_guard<std::mutex> lock(state.m_Mutex);
        state.m_bEnded = true;
        state.m_sError = error;
    }
    state.m_Read.notify_all();
    // Set last, when only the thread's return is left, so a join after it is brief.
    state.m_bFinished = true;
}

class CParanoiaReader final : public CCDAudioReader
{
public:
    CParanoiaReader(const SSource& source, lsn_t first, uint32_t frames)
        : m_pState(std::make_shared<SReaderState>()), m_uFrames(frames)
    {
        m_pState->m_Sound.SetRoom(size_t(std::min(frames, ReadAheadFrames)) * BytesPerFrame);
        m_pState->m_uPrimeBytes = size_t(std::min(frames, PrimeFrames)) * BytesPerFrame;
        // The thread captures this shared pointer and not the reader, so the state survives a
        // detached thread.
        std::shared_ptr<SReaderState> state = m_pState;
        m_Thread = std::thread([state, source, first, frames] { ReadRange(*state, source, first, frames); });
    }

    ~CParanoiaReader() override
    {
        {
            std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
            m_pState->m_bStop = true;
        }
        m_pState->m_Room.notify_all();
        // A thread in the middle of a read sees the stop only before its next frame. It is
        // detached rather than waited for, and frees its own handles when it gets there.
        if (m_pState->m_bFinished)
            m_Thread.join();
        else
            m_Thread.detach();
    }

    uint32_t Take(uint8_t* buffer, uint32_t bytes) override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        SReaderState& state = *m_pState;
        const size_t taken = state.m_Sound.Take(buffer, bytes);
        // While the thread still reads, the shortfall is passed to the ring as bytes to skip;
        // after the end nothing more will come, so there is nothing to skip.
        if (taken < bytes && !state.m_bEnded)
            state.m_Sound.Skip(bytes - taken);
        state.m_Room.notify_all();
        return uint32_t(taken);
    }

    bool IsPrimed() const override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        // An ended range counts as primed however little it holds, so a failed read cannot keep
        // the start waiting.
        return m_pState->m_bEnded || m_pState->m_Sound.Count() >= m_pState->m_uPrimeBytes;
    }

    bool IsDrained() const override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        return m_pState->m_bEnded && m_pState->m_Sound.Count() == 0;
    }

    uint32_t GetFrames() const override { return m_uFrames; }

    // Empty while the thread runs, and afterwards if no read failed.
    std::string GetError() const override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        return m_pState->m_sError;
    }

    bool WaitUntilReadAhead(uint32_t milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_pState->m_Mutex);
        // The ring's room is a whole number of frames, so it fills exactly if nothing is taken
        // meanwhile. The result is false when the time runs out first.
        return m_pState->m_Read.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            return m_pState->m_bEnded || m_pState->m_Sound.Count() == m_pState->m_Sound.Room();
        });
    }

private:
    std::shared_ptr<SReaderState> m_pState;
    uint32_t m_uFrames;
    std::thread m_Thread;
};

class CInProcessDisc final : public CClockedDisc
{
public:
    ~CInProcessDisc() override
    {
        m_pAudio.reset();
        if (m_pCdio)
            cdio_destroy(m_pCdio);
    }

    // Meant to be called once on a new disc. After a failure the handle, if opened, is left to the
    // destructor.
    bool Open(const SSource& source, std::string& error)
    {
        m_Source = source;
        m_pCdio = OpenSource(source);
        if (!m_pCdio)
        {
            error = "libcdio cannot open " + source.m_sPath;
            return false;
        }
        const track_t first = cdio_get_first_track_num(m_pCdio);
        const track_t count = cdio_get_num_tracks(m_pCdio);
        const lsn_t leadOut = cdio_get_track_lsn(m_pCdio, CDIO_CDROM_LEADOUT_TRACK);
        std::vector<uint32_t> starts;
        std::vector<uint32_t> lengths;
        // With first 1 and count 3 this visits tracks 1, 2 and 3. An invalid count skips the loop,
        // and the empty list is refused below.
        for (int track = first; count != CDIO_INVALID_TRACK && track < first + count; ++track)
        {
            const lsn_t start = cdio_get_track_lsn(m_pCdio, track_t(track));
            const lsn_t last = cdio_get_track_last_lsn(m_pCdio, track_t(track));
            if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || last < start)
            {
                error = "the disc image " + source.m_sPath + " is refused: its table is broken";
                return false;
            }
            // libcdio's sector numbers exclude the lead-in while the device's positions include
            // it: sector 0 becomes LeadIn. OnStart takes it off again.
            starts.push_back(uint32_t(start) + LeadIn);
            // The last sector is inclusive: 0 to 99 is 100 frames.
            lengths.push_back(uint32_t(last - start + 1));
            m_abAudio.push_back(cdio_get_track_format(m_pCdio, track_t(track)) == TRACK_FORMAT_AUDIO);
        }
        if (starts.empty() || leadOut == CDIO_INVALID_LSN)
        {
            error = "the disc image " + source.m_sPath + " is refused: it holds no tracks";
            return false;
        }
        SetTracks(std::move(starts), std::move(lengths), uint32_t(leadOut) + LeadIn);
        return true;
    }

    bool Play(uint32_t from, uint32_t to) override
    {
        // The previous reader is dropped first, so even a refused play leaves no old sound behind.
        m_pAudio.reset();
        if (!Refuse() || !RefuseDataTrack(from, m_abAudio))
            return false;
        return CClockedDisc::Play(from, to);
    }

    bool HasVolume() const override { return true; }
    void SetVolume(float) override {}
    void Wait(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    std::shared_ptr<CCDAudioReader> GetAudio() override { return m_pAudio; }

protected:
    bool HasDisc() const override { return true; }
    // Without a reader there is nothing to wait for.
    bool HasSoundBegun(uint32_t) override { return !m_pAudio || m_pAudio->IsPrimed(); }

    void OnStart(uint32_t from, uint32_t to) override
    {
        // The end is exclusive: from LeadIn + 100 to LeadIn + 400 reads 300 frames starting at
        // sector 100.
        m_pAudio = std::make_shared<CParanoiaReader>(m_Source, lsn_t(from - LeadIn), to - from);
    }

    void OnHalt(bool reachedEnd) override
    {
        // At the end of the range the reader is kept, so that sound still in its ring can be
        // taken; a halt before that discards it.
        if (!reachedEnd)
            m_pAudio.reset();
    }

private:
    SSource m_Source;
    CdIo_t* m_pCdio = nullptr;
    std::vector<bool> m_abAudio;
    std::shared_ptr<CCDAudioReader> m_pAudio;
};
}  // namespace

std::unique_ptr<CCDDevice> OpenInProcessCDDrive(const std::string& path, ECDImageKind kind, std::string& error)
{
    if (kind == ECDImageKind::None)
    {
        error = "the in-process drive reads disc images only";
        return nullptr;
    }
    SSource source;
    source.m_eKind = kind;
    // The path to open is the one the check puts into the source, not the caller's.
    if (!CheckCDImage(path, kind, source.m_sPath, error))
        return nullptr;
    auto disc = std::make_unique<CInProcessDisc>();
    if (!disc->Open(source, error))
        return nullptr;
    return disc;
}
