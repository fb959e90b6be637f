// The drives libcdio opens: a CD drive's device, or a disc image it reads as one. The table of
// contents and the door and disc states come from libcdio; the samples of the range that plays
// are read through cdio-paranoia by a reader thread, ahead of the engine that plays them.
#include "platform/CDClockedDisc.h"
#include "platform/CDImageCheck.h"
#include "platform/StandardError.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_hl_cmds.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace
{
// What the reader keeps read ahead, and what must be there before the sound starts: the four
// seconds a streaming sound's ring takes at once.
constexpr uint32_t ReadAheadFrames = 8 * CCDDevice::FramesPerSecond;
constexpr uint32_t PrimeFrames = 4 * CCDDevice::FramesPerSecond;
// A sector paranoia cannot read is tried this many times; then it gives what it has.
constexpr int ReadRetries = 5;

// SCSI sense of a drive that is not ready: no medium (the tray closed or open), or becoming ready.
constexpr uint8_t SenseNotReady = 2;
constexpr uint8_t NoMedium = 0x3A;
constexpr uint8_t NoMediumTrayOpen = 2;

// libcdio's messages are kept, the last warning or error as the reason of a failure; nothing of
// them reaches the terminal. Reader threads log too. A failed assertion of libcdio's ends the
// process as its own handler would: going on past it is not safe, and the image checks are
// there so that none is ever reached.
std::mutex g_LogMutex;
std::string g_sLastMessage;

void KeepMessage(cdio_log_level_t level, const char message[])
{
    if (level == CDIO_LOG_ASSERT)
    {
        WriteStandardError(std::string("libcdio: ").append(message ? message : "").append("\n").c_str());
        std::abort();
    }
    if (level < CDIO_LOG_WARN)
        return;
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_sLastMessage = message ? message : "";
}

std::string TakeMessage()
{
    std::lock_guard<std::mutex> lock(g_LogMutex);
    std::string message;
    message.swap(g_sLastMessage);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

struct SSource
{
    ECDImageKind m_eKind = ECDImageKind::None;  // None: a device
    std::string m_sPath;
};

void QuietLibcdio()
{
    static std::once_flag s_Once;
    std::call_once(s_Once, [] { cdio_log_set_handler(&KeepMessage); });
}

// "what: libcdio's reason", or what alone when it gave none.
std::string WithReason(const std::string& what)
{
    const std::string message = TakeMessage();
    return message.empty() ? what : what + ": " + message;
}

CdIo_t* OpenSource(const SSource& source, std::string& error)
{
    QuietLibcdio();
    TakeMessage();
    CdIo_t* cdio = nullptr;
    const char* path = source.m_sPath.c_str();
    switch (source.m_eKind)
    {
    case ECDImageKind::Cue:
        cdio = cdio_open_bincue(path);
        break;
    case ECDImageKind::Toc:
        cdio = cdio_open_cdrdao(path);
        break;
    case ECDImageKind::Nrg:
        cdio = cdio_open_nrg(path);
        break;
    case ECDImageKind::None:
        cdio = cdio_open(path, DRIVER_DEVICE);
        break;
    }
    if (!cdio)
        error = WithReason("libcdio cannot open " + source.m_sPath);
    return cdio;
}

// --- Reader -----------------------------------------------------------------------------------------

// What the reader's thread and its owner share; the thread keeps it alive for as long as it runs,
// so that an owner that lets go of a reader stuck on a slow drive need not wait for it.
struct SReaderState
{
    std::mutex m_Mutex;
    std::condition_variable m_Room;   // the thread waits for room in the ring
    std::condition_variable m_Ready;  // a test waits for the sound to be primed
    std::vector<uint8_t> m_aRing;
    size_t m_uHead = 0;
    size_t m_uCount = 0;
    uint64_t m_uSkip = 0;  // bytes taken before they were read: dropped as they arrive
    size_t m_uPrimeBytes = 0;
    bool m_bEnded = false;
    bool m_bStop = false;
    std::string m_sError;
    std::atomic<bool> m_bFinished {false};
};

// Appends bytes behind what the ring holds (there is room: the reader waited for it).
void CopyIntoRing(SReaderState& state, const uint8_t* bytes, size_t count)
{
    const size_t size = state.m_aRing.size();
    const size_t tail = (state.m_uHead + state.m_uCount) % size;
    const size_t first = std::min(count, size - tail);
    std::memcpy(state.m_aRing.data() + tail, bytes, first);
    std::memcpy(state.m_aRing.data(), bytes + first, count - first);
    state.m_uCount += count;
}

void ReadRange(SReaderState& state, const SSource& source, lsn_t first, uint32_t frames)
{
    std::string error;
    CdIo_t* cdio = OpenSource(source, error);
    cdrom_drive_t* drive = cdio ? cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr) : nullptr;
    cdrom_paranoia_t* paranoia = nullptr;
    if (cdio && (!drive || cdio_cddap_open(drive) != 0))
        error = "cdio-paranoia cannot read the audio of " + source.m_sPath;
    else if (drive)
    {
        paranoia = cdio_paranoia_init(drive);
        // Full checking, but a sector that stays unreadable is skipped rather than retried for ever.
        cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(paranoia, first, SEEK_SET);
    }
    for (uint32_t frame = 0; paranoia && frame < frames; ++frame)
    {
        {
            std::unique_lock<std::mutex> lock(state.m_Mutex);
            state.m_Room.wait(lock, [&] {
                return state.m_bStop || state.m_uCount + CCDAudioReader::BytesPerFrame <= state.m_aRing.size();
            });
            if (state.m_bStop)
                break;
        }
        const int16_t* samples = cdio_paranoia_read_limited(paranoia, nullptr, ReadRetries);
        if (!samples)
        {
            error = WithReason("frame " + std::to_string(first + lsn_t(frame)) + " of " + source.m_sPath +
                               " cannot be read");
            break;
        }
        std::lock_guard<std::mutex> lock(state.m_Mutex);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
        const uint32_t skipped = uint32_t(std::min<uint64_t>(state.m_uSkip, CCDAudioReader::BytesPerFrame));
        state.m_uSkip -= skipped;
        CopyIntoRing(state, bytes + skipped, CCDAudioReader::BytesPerFrame - skipped);
        if (state.m_uCount >= state.m_uPrimeBytes)
            state.m_Ready.notify_all();
    }
    if (paranoia)
        cdio_paranoia_free(paranoia);
    if (drive)
        cdio_cddap_close_no_free_cdio(drive);
    if (cdio)
        cdio_destroy(cdio);
    {
        std::lock_guard<std::mutex> lock(state.m_Mutex);
        state.m_bEnded = true;
        state.m_sError = error;
    }
    state.m_Ready.notify_all();
    state.m_bFinished = true;
}

class CParanoiaReader final : public CCDAudioReader
{
public:
    CParanoiaReader(const SSource& source, lsn_t first, uint32_t frames)
        : m_pState(std::make_shared<SReaderState>()), m_uFrames(frames)
    {
        m_pState->m_aRing.resize(size_t(std::min(frames, ReadAheadFrames)) * BytesPerFrame);
        m_pState->m_uPrimeBytes = size_t(std::min(frames, PrimeFrames)) * BytesPerFrame;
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
        // A thread still inside a read of a slow drive ends by itself and frees the state.
        if (m_pState->m_bFinished)
            m_Thread.join();
        else
            m_Thread.detach();
    }

    uint32_t Take(uint8_t* buffer, uint32_t bytes) override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        SReaderState& state = *m_pState;
        const size_t taken = std::min<size_t>(bytes, state.m_uCount);
        if (taken)
        {
            const size_t size = state.m_aRing.size();
            const size_t first = std::min(taken, size - state.m_uHead);
            std::memcpy(buffer, state.m_aRing.data() + state.m_uHead, first);
            std::memcpy(buffer + first, state.m_aRing.data(), taken - first);
            state.m_uHead = (state.m_uHead + taken) % size;
            state.m_uCount -= taken;
        }
        if (taken < bytes && !state.m_bEnded)
            state.m_uSkip += bytes - taken;
        state.m_Room.notify_all();
        return uint32_t(taken);
    }

    bool IsPrimed() const override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        return m_pState->m_bEnded || m_pState->m_uCount >= m_pState->m_uPrimeBytes;
    }

    bool IsDrained() const override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        return m_pState->m_bEnded && m_pState->m_uCount == 0;
    }

    uint32_t GetFrames() const override { return m_uFrames; }

    std::string GetError() const override
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        return m_pState->m_sError;
    }

    void WaitUntilPrimed() override
    {
        std::unique_lock<std::mutex> lock(m_pState->m_Mutex);
        m_pState->m_Ready.wait(lock, [&] { return m_pState->m_bEnded || m_pState->m_uCount >= m_pState->m_uPrimeBytes; });
    }

private:
    std::shared_ptr<SReaderState> m_pState;
    uint32_t m_uFrames;
    std::thread m_Thread;
};

// --- Drive --------------------------------------------------------------------------------------------

class CLibcdioDisc final : public CClockedDisc
{
public:
    ~CLibcdioDisc() override
    {
        m_pAudio.reset();
        if (m_pCdio)
            cdio_destroy(m_pCdio);
    }

    bool Open(const SSource& source, std::string& error)
    {
        m_Source = source;
        m_sName = source.m_sPath;
        m_pCdio = OpenSource(source, error);
        if (!m_pCdio)
            return false;
        ReadTable();
        if (IsDevice())
        {
            Refresh();
            return true;
        }
        // An image is a disc that is always there: one libcdio cannot make a table of is refused.
        m_bDisc = !m_auStart.empty();
        if (!m_bDisc)
            error = "the disc image " + source.m_sPath + " is refused: " +
                    (m_sTableError.empty() ? std::string("it holds no tracks") : m_sTableError);
        return m_bDisc;
    }

    bool GetMode(ECDMode& mode) override
    {
        Refresh();
        if (m_bNotReady && !m_bDoorOpen)
        {
            mode = ECDMode::NotReady;
            return true;
        }
        return CClockedDisc::GetMode(mode);
    }

    bool Play(uint32_t from, uint32_t to) override
    {
        // A play ends the sound of the range before it, whether that reached its end or not.
        m_pAudio.reset();
        if (!Refuse())
            return false;
        for (size_t track = m_auStart.size(); track-- > 0;)
            if (m_auStart[track] <= from)
            {
                if (!m_abAudio[track])
                    return Fail("track " + std::to_string(track + 1) + " is a data track, which plays no sound");
                break;
            }
        return CClockedDisc::Play(from, to);
    }

    bool OpenDoor() override
    {
        if (IsDevice() && mmc_eject_media(m_pCdio) != DRIVER_OP_SUCCESS)
            return Fail(WithReason("the drive's door does not open"));
        return CClockedDisc::OpenDoor();
    }

    bool CloseDoor() override
    {
        if (IsDevice() && mmc_close_tray(m_pCdio) != DRIVER_OP_SUCCESS)
            return Fail(WithReason("the drive's door does not close"));
        return CClockedDisc::CloseDoor();
    }

    // The engine plays the samples at the drive's level; the drive keeps no level of its own.
    bool HasVolume() const override { return true; }
    void SetVolume(float) override {}

    void Wait(uint32_t milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

    std::shared_ptr<CCDAudioReader> GetAudio() override { return m_pAudio; }

    // The first and the last frame of each track of sound, as libcdio numbers them.
    std::vector<lsn_t> EndsOfAudioTracks() const
    {
        std::vector<lsn_t> frames;
        for (size_t track = 0; track < m_auStart.size(); ++track)
            if (m_abAudio[track] && m_auLength[track] > 0)
            {
                const lsn_t first = lsn_t(m_auStart[track] - LeadIn);
                frames.push_back(first);
                frames.push_back(first + lsn_t(m_auLength[track]) - 1);
            }
        return frames;
    }

protected:
    bool HasDisc() const override { return m_bDisc; }
    // The engine's sound of the range starts once the reader has read enough.
    bool HasSoundBegun(uint32_t) override { return !m_pAudio || m_pAudio->IsPrimed(); }

    // A device says whether its door is open and whether it holds a disc that is ready; an image
    // is a closed drive with its disc in.
    void Refresh() override
    {
        // Halting refreshes again.
        if (!IsDevice() || m_bRefreshing)
            return;
        m_bRefreshing = true;
        const int tray = mmc_get_tray_status(m_pCdio);
        bool open = tray == 1;
        bool disc = false;
        bool notReady = false;
        if (mmc_test_unit_ready(m_pCdio, 0) == DRIVER_OP_SUCCESS)
            disc = true;
        else
        {
            cdio_mmc_request_sense_t* sense = nullptr;
            const int count = mmc_last_cmd_sense(m_pCdio, &sense);
            uint8_t bytes[18] = {};
            if (sense && count > 0)
                std::memcpy(bytes, sense, size_t(std::min(count, int(sizeof bytes))));
            cdio_free(sense);
            const bool noMedium = (bytes[2] & 15) == SenseNotReady && bytes[12] == NoMedium;
            open = open || (noMedium && bytes[13] == NoMediumTrayOpen);
            notReady = !noMedium && !open;
        }
        m_bNotReady = notReady;
        if (open && !m_bDoorOpen)
        {
            m_bDoorOpen = true;
            Halt();
        }
        else if (!open && tray == 0)
            m_bDoorOpen = false;
        if (disc && !m_bDisc)
            ReadTable();
        else if (!disc && m_bDisc)
        {
            Halt();
            SetTracks({}, {}, LeadIn);
            m_abAudio.clear();
        }
        m_bDisc = disc;
        m_bRefreshing = false;
    }

    void OnStart(uint32_t from, uint32_t to) override
    {
        m_pAudio = std::make_shared<CParanoiaReader>(m_Source, lsn_t(from - LeadIn), to - from);
    }

    void OnHalt(bool reachedEnd) override
    {
        // What has been read of a range that ran out still plays.
        if (!reachedEnd)
            m_pAudio.reset();
    }

private:
    bool IsDevice() const { return m_Source.m_eKind == ECDImageKind::None; }

    // The tracks as libcdio tells them, each checked: a table that does not hold together (tracks
    // out of order, past the end of the disc) is taken as no disc at all.
    void ReadTable()
    {
        std::vector<uint32_t> starts;
        std::vector<uint32_t> lengths;
        std::vector<bool> audio;
        m_sTableError.clear();
        const track_t first = cdio_get_first_track_num(m_pCdio);
        const track_t count = cdio_get_num_tracks(m_pCdio);
        const lsn_t leadOut = cdio_get_track_lsn(m_pCdio, CDIO_CDROM_LEADOUT_TRACK);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        {
            SetTracks({}, {}, LeadIn);
            m_abAudio.clear();
            return;
        }
        lsn_t end = 0;
        for (int track = first; track < first + count && track <= CCDDevice::MaxTracks; ++track)
        {
            const lsn_t start = cdio_get_track_lsn(m_pCdio, track_t(track));
            const lsn_t last = cdio_get_track_last_lsn(m_pCdio, track_t(track));
            if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || start < end || last < start ||
                leadOut == CDIO_INVALID_LSN || last >= leadOut)
            {
                m_sTableError = "its table of contents is broken at track " + std::to_string(track);
                SetTracks({}, {}, LeadIn);
                m_abAudio.clear();
                return;
            }
            starts.push_back(uint32_t(start) + LeadIn);
            lengths.push_back(uint32_t(last - start + 1));
            audio.push_back(cdio_get_track_format(m_pCdio, track_t(track)) == TRACK_FORMAT_AUDIO);
            end = last + 1;
        }
        SetTracks(std::move(starts), std::move(lengths), uint32_t(leadOut) + LeadIn);
        m_abAudio = std::move(audio);
    }

    SSource m_Source;
    CdIo_t* m_pCdio = nullptr;
    std::vector<bool> m_abAudio;
    bool m_bDisc = false;
    bool m_bNotReady = false;
    bool m_bRefreshing = false;
    std::string m_sTableError;
    std::shared_ptr<CCDAudioReader> m_pAudio;
};
} // namespace

std::unique_ptr<CCDDevice> OpenLibcdioDrive(const std::string& path, ECDImageKind kind, std::string& error)
{
    SSource source;
    source.m_eKind = kind;
    if (kind != ECDImageKind::None)
    {
        // The image checks say what is wrong with an image; what they pass is opened apart first,
        // for what they did not foresee.
        if (!CheckCDImage(path, kind, source.m_sPath, error) || !CheckCDImageApart(path, source.m_sPath, error))
            return nullptr;
    }
    else if (!path.empty())
        source.m_sPath = path;
    else
    {
        // The first drive libcdio finds.
        QuietLibcdio();
        char** devices = cdio_get_devices(DRIVER_DEVICE);
        if (devices && devices[0])
            source.m_sPath = devices[0];
        cdio_free_device_list(devices);
        if (source.m_sPath.empty())
        {
            error = CCDDevice::NoDriveText;
            return nullptr;
        }
    }
    auto disc = std::make_unique<CLibcdioDisc>();
    if (!disc->Open(source, error))
        return nullptr;
    return disc;
}

bool OpenCDImageAsTheDriveDoes(const std::string& source, std::string& report)
{
    SSource image;
    image.m_eKind = CDImageKindOf(source);
    image.m_sPath = source;
    if (image.m_eKind == ECDImageKind::None)
    {
        report = "it is no cue sheet, table of contents or Nero image";
        return false;
    }
    auto disc = std::make_unique<CLibcdioDisc>();
    if (!disc->Open(image, report))
        return false;
    int32_t tracks = 0;
    disc->GetTrackCount(tracks);
    // Each frame as a reader of a range that starts or ends there reads it: an open, cdio-paranoia
    // and a read of its own.
    const std::vector<lsn_t> frames = disc->EndsOfAudioTracks();
    std::string unread;
    for (lsn_t frame : frames)
    {
        SReaderState state;
        state.m_aRing.resize(CCDAudioReader::BytesPerFrame);
        ReadRange(state, image, frame, 1);
        if (unread.empty())
            unread = state.m_sError;
    }
    disc.reset();
    report = "libcdio reads " + std::to_string(tracks) + " tracks, " + std::to_string(frames.size() / 2) +
             " of sound" + (unread.empty() ? std::string(", each read at its first and last frame") : "; " + unread);
    return true;
}
