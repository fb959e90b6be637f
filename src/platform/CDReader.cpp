// The disc reader's side (the program discreader alone links this file): libcdio opens the image
// or the drive and makes its table, cdio-paranoia reads the frames the game asks for, and a
// drive's door and disc are watched; answers go out on standard output, what the game asks comes
// in on standard input (platform/CDReaderProtocol.h). One thread; a fault of libcdio's ends the
// process, which is what it is there for.
#include "platform/CDReader.h"

#include "platform/CDImage.h"
#include "platform/GuardedHeap.h"
#include "platform/StandardError.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_hl_cmds.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A sector paranoia cannot read is tried this many times; then it gives what it has.
constexpr int ReadRetries = 5;
// A drive's door and disc are looked at this often.
constexpr int StatusMilliseconds = 500;

// SCSI sense of a drive that is not ready: no medium (the tray closed or open), or becoming ready.
constexpr uint8_t SenseNotReady = 2;
constexpr uint8_t NoMedium = 0x3A;
constexpr uint8_t NoMediumTrayOpen = 2;

// libcdio's messages are kept, the last warning or error as the reason of a failure. A failed
// assertion of libcdio's ends the process as its own handler would: going on past it is not safe.
std::string g_sLastMessage;

void KeepMessage(cdio_log_level_t level, const char message[])
{
    if (level == CDIO_LOG_ASSERT)
    {
        WriteStandardError(std::string("libcdio: ").append(message ? message : "").append("\n").c_str());
        std::abort();
    }
    if (level >= CDIO_LOG_WARN)
        g_sLastMessage = message ? message : "";
}

// A hard read error paranoia met in the frame being read. A drive's may pass (paranoia retries,
// then skips the sector); an image's data file that fails a read no longer holds the disc (it was
// cut or replaced under the reader), and retrying it sector after sector only spins.
bool g_bReadError = false;

void NoteReadEvent(long, paranoia_cb_mode_t event)
{
    if (event == PARANOIA_CB_READERR)
        g_bReadError = true;
}

std::string TakeMessage()
{
    std::string message;
    message.swap(g_sLastMessage);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

// "what: libcdio's reason", or what alone when it gave none.
std::string WithReason(const std::string& what)
{
    const std::string message = TakeMessage();
    return message.empty() ? what : what + ": " + message;
}

[[noreturn]] void End(int exitCode)
{
    std::fflush(stdout);
    // No exit handlers: libcdio's leftovers go with the process.
    std::_Exit(exitCode);
}

// Everything said goes out whole; a game that has gone ends the reader.
void Send(std::vector<uint8_t>& out)
{
    size_t sent = 0;
    while (sent < out.size())
    {
        const ssize_t written = write(STDOUT_FILENO, out.data() + sent, out.size() - sent);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            End(0);
        sent += size_t(written);
    }
    out.clear();
}

uint64_t NowMilliseconds()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

class CDiscReader
{
public:
    enum class EOpened
    {
        Table,
        Refused,
        NoDrive,
    };

    // The image or drive named, or the first drive found; refusal: the line the game says.
    EOpened Open(const std::string& named, std::string& refusal)
    {
        cdio_log_set_handler(&KeepMessage);
        const ECDImageKind kind = named.empty() ? ECDImageKind::None : CDImageKindOf(named);
        std::string source = named;
        if (kind != ECDImageKind::None)
        {
            // The checks read the image just before libcdio does, here, where libcdio's faults
            // cost nothing but the music.
            if (!CheckCDImage(named, kind, source, refusal))
                return EOpened::Refused;
        }
        else if (named.empty())
        {
            char** devices = cdio_get_devices(DRIVER_DEVICE);
            if (devices && devices[0])
                source = devices[0];
            cdio_free_device_list(devices);
            if (source.empty())
                return EOpened::NoDrive;
        }
        m_bDevice = kind == ECDImageKind::None;
        m_sSource = source;
        TakeMessage();
        switch (kind)
        {
        case ECDImageKind::Cue:
            m_pCdio = cdio_open_bincue(source.c_str());
            break;
        case ECDImageKind::Toc:
            m_pCdio = cdio_open_cdrdao(source.c_str());
            break;
        case ECDImageKind::Nrg:
            m_pCdio = cdio_open_nrg(source.c_str());
            break;
        case ECDImageKind::None:
            m_pCdio = cdio_open(source.c_str(), DRIVER_DEVICE);
            break;
        }
        if (!m_pCdio)
        {
            refusal = WithReason("libcdio cannot open " + source);
            return EOpened::Refused;
        }
        std::string broken;
        const bool whole = ReadTable(broken);
        if (m_bDevice)
        {
            // A drive without a disc, or with one whose table does not hold together, has no tracks.
            m_Status = PollDrive();
            if (!whole || !m_Status.m_bDisc)
                m_Table = {};
            return EOpened::Table;
        }
        // An image is a disc that is always there: one libcdio cannot make a table of is refused.
        if (!whole || m_Table.m_auStart.empty())
        {
            refusal = "the disc image " + source + " is refused: " + (whole ? "it holds no tracks" : broken);
            return EOpened::Refused;
        }
        return EOpened::Table;
    }

    // Serves the game until it goes.
    [[noreturn]] void Serve()
    {
        AppendCDReaderTable(m_aOut, m_Table);
        if (m_bDevice)
            AppendCDReaderStatus(m_aOut, m_Status);
        Send(m_aOut);
        CCDReaderDecoder commands(true);
        SCDReaderMessage command;
        std::vector<uint8_t> input(4096);
        m_aBatch.resize(size_t(CDReaderMaxFramesPerAnswer) * CDReaderFrameBytes);
        uint64_t nextLook = NowMilliseconds() + StatusMilliseconds;
        for (;;)
        {
            int wait = -1;
            if (CanRead())
                wait = 0;
            // While the game asks nothing, the heap makes pages ready for the next play's blocks
            // (its first frames wait for nothing else), a step at a time, each followed by a look
            // at what the game sends.
            else if (PrepareGuardedHeap())
                wait = 0;
            else if (m_bDevice)
            {
                const uint64_t now = NowMilliseconds();
                wait = now >= nextLook ? 0 : int(nextLook - now);
            }
            pollfd in = {STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&in, 1, wait);
            if (ready < 0 && errno != EINTR)
                End(0);
            if (ready > 0)
            {
                const ssize_t count = read(STDIN_FILENO, input.data(), input.size());
                if (count < 0 && errno != EINTR && errno != EAGAIN)
                    End(0);
                // The game has gone, or closed its side: nothing more is asked.
                if (count == 0)
                    End(0);
                if (count > 0)
                    commands.Feed(input.data(), size_t(count));
                while (commands.Next(command))
                    Take(command);
                if (commands.IsBroken())
                    End(3);
            }
            if (CanRead())
                ReadSome();
            if (m_bDevice && NowMilliseconds() >= nextLook)
            {
                LookAtDrive();
                nextLook = NowMilliseconds() + StatusMilliseconds;
            }
        }
    }

    int32_t SoundTracks() const
    {
        int32_t tracks = 0;
        for (bool audio : m_Table.m_abAudio)
            tracks += audio ? 1 : 0;
        return int32_t(tracks);
    }
    size_t Tracks() const { return m_Table.m_auStart.size(); }

private:
    // The tracks as libcdio tells them, each checked: false, with why, for a table that does not
    // hold together (tracks out of order, past the end of the disc).
    bool ReadTable(std::string& broken)
    {
        m_Table = {};
        const track_t first = cdio_get_first_track_num(m_pCdio);
        const track_t count = cdio_get_num_tracks(m_pCdio);
        const lsn_t leadOut = cdio_get_track_lsn(m_pCdio, CDIO_CDROM_LEADOUT_TRACK);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
            return true;
        lsn_t end = 0;
        SCDReaderTable table;
        for (int track = first; track < first + count && track <= int(CDReaderMaxTracks); ++track)
        {
            const lsn_t start = cdio_get_track_lsn(m_pCdio, track_t(track));
            const lsn_t last = cdio_get_track_last_lsn(m_pCdio, track_t(track));
            if (start == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || start < end || last < start ||
                leadOut == CDIO_INVALID_LSN || last >= leadOut || uint64_t(leadOut) > CDReaderMaxDiscFrames)
            {
                broken = "its table of contents is broken at track " + std::to_string(track);
                return false;
            }
            table.m_auStart.push_back(uint32_t(start));
            table.m_auLength.push_back(uint32_t(last - start + 1));
            table.m_abAudio.push_back(cdio_get_track_format(m_pCdio, track_t(track)) == TRACK_FORMAT_AUDIO);
            end = last + 1;
        }
        table.m_uLeadOut = uint32_t(leadOut);
        m_Table = std::move(table);
        return true;
    }

    // The drive's door and disc, from its MMC status.
    SCDReaderStatus PollDrive()
    {
        SCDReaderStatus status;
        const int tray = mmc_get_tray_status(m_pCdio);
        status.m_bDoorOpen = tray == 1;
        status.m_bTrayClosed = tray == 0;
        if (mmc_test_unit_ready(m_pCdio, 0) == DRIVER_OP_SUCCESS)
        {
            status.m_bDisc = true;
            return status;
        }
        cdio_mmc_request_sense_t* sense = nullptr;
        const int count = mmc_last_cmd_sense(m_pCdio, &sense);
        uint8_t bytes[18] = {};
        if (sense && count > 0)
            std::memcpy(bytes, sense, size_t(std::min(count, int(sizeof bytes))));
        cdio_free(sense);
        const bool noMedium = (bytes[2] & 15) == SenseNotReady && bytes[12] == NoMedium;
        status.m_bDoorOpen = status.m_bDoorOpen || (noMedium && bytes[13] == NoMediumTrayOpen);
        status.m_bNotReady = !noMedium && !status.m_bDoorOpen;
        return status;
    }

    // A disc that came is read; one that went leaves no tracks; what changed is said.
    void LookAtDrive()
    {
        const SCDReaderStatus status = PollDrive();
        const bool changed = status.m_bDoorOpen != m_Status.m_bDoorOpen ||
                             status.m_bTrayClosed != m_Status.m_bTrayClosed || status.m_bDisc != m_Status.m_bDisc ||
                             status.m_bNotReady != m_Status.m_bNotReady;
        if (status.m_bDisc != m_Status.m_bDisc)
        {
            std::string broken;
            if (!status.m_bDisc || !ReadTable(broken))
                m_Table = {};
            AppendCDReaderTable(m_aOut, m_Table);
        }
        m_Status = status;
        if (changed)
        {
            AppendCDReaderStatus(m_aOut, m_Status);
            Send(m_aOut);
        }
    }

    void Take(const SCDReaderMessage& command)
    {
        switch (ECDReaderCommand(command.m_uKind))
        {
        case ECDReaderCommand::Read:
            StartRead(ReadCDReaderNumber(command, 0), ReadCDReaderNumber(command, 4), ReadCDReaderNumber(command, 8),
                      ReadCDReaderNumber(command, 12));
            break;
        case ECDReaderCommand::Room:
            if (m_bReading && ReadCDReaderNumber(command, 0) == m_uRead)
                m_uAllowed = std::max(m_uAllowed, std::min(ReadCDReaderNumber(command, 4), m_uFrames));
            break;
        case ECDReaderCommand::Stop:
            if (ReadCDReaderNumber(command, 0) == m_uRead)
                EndRead();
            break;
        case ECDReaderCommand::Door:
        {
            const bool open = command.m_aBytes[0] != 0;
            bool done = true;
            std::string why;
            if (m_bDevice)
            {
                TakeMessage();
                done = (open ? mmc_eject_media(m_pCdio) : mmc_close_tray(m_pCdio)) == DRIVER_OP_SUCCESS;
                if (!done)
                    why = WithReason(open ? "the drive's door does not open" : "the drive's door does not close");
            }
            AppendCDReaderDoorDone(m_aOut, done, why);
            Send(m_aOut);
            break;
        }
        }
    }

    void StartRead(uint32_t read, uint32_t first, uint32_t frames, uint32_t room)
    {
        EndRead();
        m_uRead = read;
        if (frames == 0 || first > m_Table.m_uLeadOut || frames > m_Table.m_uLeadOut - first)
        {
            AppendCDReaderReadEnd(m_aOut, read, "the range to read lies outside the disc");
            Send(m_aOut);
            return;
        }
        TakeMessage();
        m_pDrive = cdio_cddap_identify_cdio(m_pCdio, CDDA_MESSAGE_FORGETIT, nullptr);
        if (!m_pDrive || cdio_cddap_open(m_pDrive) != 0)
        {
            AppendCDReaderReadEnd(m_aOut, read, WithReason("cdio-paranoia cannot read the audio of " + m_sSource));
            Send(m_aOut);
            EndRead();
            return;
        }
        m_pParanoia = cdio_paranoia_init(m_pDrive);
        // Full checking, but a sector that stays unreadable is skipped rather than retried for ever.
        cdio_paranoia_modeset(m_pParanoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(m_pParanoia, int32_t(first), SEEK_SET);
        m_bReading = true;
        m_uFirst = first;
        m_uFrames = frames;
        m_uSent = 0;
        m_uAllowed = std::min(room, frames);
    }

    bool CanRead() const { return m_bReading && m_uSent < m_uAllowed; }

    // The next frames the game has room for, in one answer.
    void ReadSome()
    {
        const uint32_t count = std::min(CDReaderMaxFramesPerAnswer, m_uAllowed - m_uSent);
        uint32_t done = 0;
        std::string why;
        for (; done < count; ++done)
        {
            g_bReadError = false;
            const int16_t* samples =
                cdio_paranoia_read_limited(m_pParanoia, m_bDevice ? nullptr : &NoteReadEvent, ReadRetries);
            if (!samples || g_bReadError)
            {
                why = WithReason("frame " + std::to_string(m_uFirst + m_uSent + done) + " of " + m_sSource +
                                 " cannot be read");
                break;
            }
            std::memcpy(m_aBatch.data() + size_t(done) * CDReaderFrameBytes, samples, CDReaderFrameBytes);
        }
        if (done > 0)
            AppendCDReaderFrames(m_aOut, m_uRead, m_aBatch.data(), done);
        m_uSent += done;
        if (!why.empty() || m_uSent == m_uFrames)
        {
            AppendCDReaderReadEnd(m_aOut, m_uRead, why);
            EndRead();
        }
        Send(m_aOut);
    }

    void EndRead()
    {
        if (m_pParanoia)
            cdio_paranoia_free(m_pParanoia);
        if (m_pDrive)
            cdio_cddap_close_no_free_cdio(m_pDrive);
        m_pParanoia = nullptr;
        m_pDrive = nullptr;
        m_bReading = false;
    }

    CdIo_t* m_pCdio = nullptr;
    bool m_bDevice = false;
    std::string m_sSource;
    SCDReaderTable m_Table;
    SCDReaderStatus m_Status;
    std::vector<uint8_t> m_aOut;
    std::vector<uint8_t> m_aBatch;
    // The read under way.
    cdrom_drive_t* m_pDrive = nullptr;
    cdrom_paranoia_t* m_pParanoia = nullptr;
    bool m_bReading = false;
    uint32_t m_uRead = 0;
    uint32_t m_uFirst = 0;
    uint32_t m_uFrames = 0;
    uint32_t m_uSent = 0;
    uint32_t m_uAllowed = 0;
};
}  // namespace

void RunCDReader(int argc, const char* const* argv)
{
    const char* usage = "usage: discreader [--serve] [--] [SOURCE]\n";
    int next = 1;
    bool serve = false;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
    {
        std::printf("%sReads an audio CD (a disc image .cue, .bin, .toc or .nrg, or a drive's device; without one, the "
                    "first drive found) with libcdio for the game, which starts it with --serve and takes the disc's "
                    "table and sound from it over its standard input and output, so that what libcdio does wrong "
                    "ends this program and not the game. Without --serve, it says what libcdio makes of the disc.\n",
                    usage);
        End(0);
    }
    if (next < argc && std::strcmp(argv[next], "--serve") == 0)
    {
        serve = true;
        ++next;
    }
    bool dashes = false;
    if (next < argc && std::strcmp(argv[next], "--") == 0)
    {
        dashes = true;
        ++next;
    }
    const char* source = next < argc ? argv[next++] : "";
    if (next != argc || (!serve && !*source) || (!dashes && *source == '-'))
    {
        std::fprintf(stderr, "discreader: name one disc image or drive\n%s", usage);
        End(2);
    }
    std::vector<uint8_t> out;
    if (serve)
    {
        AppendCDReaderHello(out);
        Send(out);
    }
    CDiscReader reader;
    std::string refusal;
    switch (reader.Open(source, refusal))
    {
    case CDiscReader::EOpened::Table:
        break;
    case CDiscReader::EOpened::Refused:
        if (!serve)
        {
            std::printf("discreader: %s: %s\n", source, refusal.c_str());
            End(1);
        }
        AppendCDReaderText(out, ECDReaderAnswer::Refused, refusal);
        Send(out);
        End(0);
    case CDiscReader::EOpened::NoDrive:
        if (!serve)
        {
            std::printf("discreader: %s\n", CCDDevice::NoDriveText);
            End(1);
        }
        AppendCDReaderText(out, ECDReaderAnswer::NoDrive, "");
        Send(out);
        End(0);
    }
    if (!serve)
    {
        std::printf("discreader: %s: libcdio reads %zu tracks, %d of sound\n", source, reader.Tracks(),
                    reader.SoundTracks());
        End(0);
    }
    reader.Serve();
}
