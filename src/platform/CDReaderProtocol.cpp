/*
 * Builds and takes apart the messages that pass between the game and the disc reader. The Append
 * functions put a header through Begin, then a body, on the end of a buffer. On the receiving side
 * Feed gathers bytes, and Next checks each header against the limits of its kind and hands out
 * whole messages. The Read functions then take values out of a body, some relying on that check
 * for its length. Field order and sizes must match between writer, reader and limits, so change
 * them together.
 */
#include "platform/CDReaderProtocol.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace
{
// The lengths a message of each kind may have: at least, at most, and, past the least, a
// multiple of what (1: any).
struct SKindLimits
{
    uint32_t m_uLeast;
    uint32_t m_uMost;
    uint32_t m_uStep;
};

// Start and length, 4 bytes each, then the audio byte.
constexpr uint32_t TrackBytes = 9;
constexpr uint32_t Text = uint32_t(CDReaderMaxText);

// By kind: Hello, Table, Refused, NoDrive, Status, Frames, ReadEnd, DoorDone.
constexpr SKindLimits AnswerLimits[] = {
    {4, 4, 1},
    {8, 8 + CDReaderMaxTracks * TrackBytes, TrackBytes},
    {0, Text, 1},
    {0, 0, 1},
    {4, 4, 1},
    {4 + CDReaderFrameBytes, 4 + CDReaderMaxFramesPerAnswer * CDReaderFrameBytes, CDReaderFrameBytes},
    {4, 4 + Text, 1},
    {1, 1 + Text, 1},
};

// By kind: Read, Room, Stop, Door.
constexpr SKindLimits CommandLimits[] = {
    {16, 16, 1},
    {8, 8, 1},
    {4, 4, 1},
    {1, 1, 1},
};

// The caller must append exactly as many bytes as it names here, or the decoder takes the next
// header from the wrong place. The resize zeroes the three bytes after the kind, which Next
// insists on.
void Begin(std::vector<uint8_t>& out, uint8_t kind, size_t bytes)
{
    const size_t at = out.size();
    out.resize(at + CDReaderHeaderBytes, 0);
    out[at] = kind;
    WriteU32LE(out.data() + at + 4, uint32_t(bytes));
}

void Number(std::vector<uint8_t>& out, uint32_t value)
{
    const size_t at = out.size();
    out.resize(at + 4);
    WriteU32LE(out.data() + at, value);
}

std::string_view Cut(std::string_view text)
{
    return text.substr(0, std::min(text.size(), CDReaderMaxText));
}
}  // namespace

void CCDReaderDecoder::Feed(const uint8_t* bytes, size_t count)
{
    // An error is never cleared, so a broken stream stays broken and later bytes are dropped.
    if (IsBroken() || count == 0)
        return;
    // What was taken goes before more is kept: the buffer holds at most a message and a read.
    if (m_uRead > 0)
    {
        m_aBytes.erase(m_aBytes.begin(), m_aBytes.begin() + std::ptrdiff_t(m_uRead));
        m_uRead = 0;
    }
    m_aBytes.insert(m_aBytes.end(), bytes, bytes + count);
}

// One Feed may bring several messages, so call this until it returns false. The message is left as
// it was when nothing is handed out.
bool CCDReaderDecoder::Next(SCDReaderMessage& message)
{
    if (IsBroken() || m_aBytes.size() - m_uRead < CDReaderHeaderBytes)
        return false;
    const uint8_t* header = m_aBytes.data() + m_uRead;
    const uint8_t kind = header[0];
    const uint32_t length = ReadU32LE(header + 4);
    const SKindLimits* limits = m_bCommands ? CommandLimits : AnswerLimits;
    const size_t kinds = m_bCommands ? std::size(CommandLimits) : std::size(AnswerLimits);
    // Kind 0 must be refused before limits[kind - 1] is read.
    if (kind == 0 || kind > kinds)
    {
        m_sError = "a message of an unknown kind " + std::to_string(kind);
        return false;
    }
    if (header[1] != 0 || header[2] != 0 || header[3] != 0)
    {
        m_sError = "a message header whose reserved bytes are not 0";
        return false;
    }
    const SKindLimits& limit = limits[kind - 1];
    // The least is tested first so that the subtraction cannot wrap. A table of 2 tracks has 26
    // bytes: 26 - 8 = 18, a multiple of 9; with 27 the remainder is 1 and it is refused.
    if (length < limit.m_uLeast || length > limit.m_uMost || (length - limit.m_uLeast) % limit.m_uStep != 0)
    {
        m_sError = "a message of kind " + std::to_string(kind) + " of " + std::to_string(length) + " bytes";
        return false;
    }
    // Not an error: m_uRead stays put, and the same header is read again once more bytes are fed.
    if (m_aBytes.size() - m_uRead - CDReaderHeaderBytes < length)
        return false;
    message.m_uKind = kind;
    message.m_aBytes.assign(header + CDReaderHeaderBytes, header + CDReaderHeaderBytes + length);
    m_uRead += CDReaderHeaderBytes + length;
    // With everything taken, emptying the buffer here spares the next Feed moving bytes.
    if (m_uRead == m_aBytes.size())
    {
        m_aBytes.clear();
        m_uRead = 0;
    }
    return true;
}

void AppendCDReaderHello(std::vector<uint8_t>& out)
{
    Begin(out, uint8_t(ECDReaderAnswer::Hello), 4);
    Number(out, CDReaderVersion);
}

void AppendCDReaderTable(std::vector<uint8_t>& out, const SCDReaderTable& table)
{
    // Tracks past the limit are left out. The length and audio lists must be at least as long as
    // the list of starts, which alone gives the count.
    const size_t count = std::min<size_t>(table.m_auStart.size(), CDReaderMaxTracks);
    Begin(out, uint8_t(ECDReaderAnswer::Table), 8 + count * TrackBytes);
    Number(out, table.m_uLeadOut);
    Number(out, uint32_t(count));
    for (size_t track = 0; track < count; ++track)
    {
        Number(out, table.m_auStart[track]);
        Number(out, table.m_auLength[track]);
        out.push_back(table.m_abAudio[track] ? 1 : 0);
    }
}

void AppendCDReaderText(std::vector<uint8_t>& out, ECDReaderAnswer kind, std::string_view text)
{
    text = Cut(text);
    Begin(out, uint8_t(kind), text.size());
    out.insert(out.end(), text.begin(), text.end());
}

void AppendCDReaderStatus(std::vector<uint8_t>& out, const SCDReaderStatus& status)
{
    Begin(out, uint8_t(ECDReaderAnswer::Status), 4);
    // Each bool becomes a byte of 0 or 1, in the order ReadCDReaderStatus takes them.
    out.push_back(status.m_bDoorOpen);
    out.push_back(status.m_bTrayClosed);
    out.push_back(status.m_bDisc);
    out.push_back(status.m_bNotReady);
}

void AppendCDReaderFrames(std::vector<uint8_t>& out, uint32_t read, const uint8_t* frames, uint32_t count)
{
    // The count must be 1 to CDReaderMaxFramesPerAnswer; it is not checked here, and the decoder
    // refuses a message outside that.
    Begin(out, uint8_t(ECDReaderAnswer::Frames), 4 + size_t(count) * CDReaderFrameBytes);
    Number(out, read);
    out.insert(out.end(), frames, frames + size_t(count) * CDReaderFrameBytes);
}

void AppendCDReaderReadEnd(std::vector<uint8_t>& out, uint32_t read, std::string_view why)
{
    why = Cut(why);
    Begin(out, uint8_t(ECDReaderAnswer::ReadEnd), 4 + why.size());
    Number(out, read);
    out.insert(out.end(), why.begin(), why.end());
}

void AppendCDReaderDoorDone(std::vector<uint8_t>& out, bool done, std::string_view why)
{
    why = Cut(why);
    Begin(out, uint8_t(ECDReaderAnswer::DoorDone), 1 + why.size());
    out.push_back(done ? 1 : 0);
    out.insert(out.end(), why.begin(), why.end());
}

void AppendCDReaderRead(std::vector<uint8_t>& out, uint32_t read, uint32_t first, uint32_t frames, uint32_t room)
{
    Begin(out, uint8_t(ECDReaderCommand::Read), 16);
    Number(out, read);
    Number(out, first);
    Number(out, frames);
    Number(out, room);
}

void AppendCDReaderRoom(std::vector<uint8_t>& out, uint32_t read, uint32_t room)
{
    Begin(out, uint8_t(ECDReaderCommand::Room), 8);
    Number(out, read);
    Number(out, room);
}

void AppendCDReaderStop(std::vector<uint8_t>& out, uint32_t read)
{
    Begin(out, uint8_t(ECDReaderCommand::Stop), 4);
    Number(out, read);
}

void AppendCDReaderDoor(std::vector<uint8_t>& out, bool open)
{
    Begin(out, uint8_t(ECDReaderCommand::Door), 1);
    out.push_back(open ? 1 : 0);
}

uint32_t ReadCDReaderNumber(const SCDReaderMessage& message, size_t offset)
{
    return offset + 4 <= message.m_aBytes.size() ? ReadU32LE(message.m_aBytes.data() + offset) : 0;
}

bool ReadCDReaderTable(const SCDReaderMessage& message, SCDReaderTable& table, std::string& why)
{
    const uint32_t leadOut = ReadCDReaderNumber(message, 0);
    const uint32_t count = ReadCDReaderNumber(message, 4);
    // The decoder knows only that the length fits some number of tracks. This ties it to the
    // count, which keeps the loop below inside the body: a count of 3 needs 35 bytes, so 26 are
    // refused.
    if (message.m_aBytes.size() != 8 + size_t(count) * TrackBytes)
    {
        why =
            "a table of " + std::to_string(count) + " tracks in " + std::to_string(message.m_aBytes.size()) + " bytes";
        return false;
    }
    if (leadOut > CDReaderMaxDiscFrames)
    {
        why = "a table whose disc ends at frame " + std::to_string(leadOut);
        return false;
    }
    // From here the caller's table is overwritten; after a refusal further down it holds only the
    // tracks before the bad one.
    table.m_uLeadOut = leadOut;
    table.m_auStart.clear();
    table.m_auLength.clear();
    table.m_abAudio.clear();
    // Tracks follow one another, none empty, all of them before the lead-out.
    uint32_t end = 0;
    for (uint32_t track = 0; track < count; ++track)
    {
        const uint8_t* bytes = message.m_aBytes.data() + 8 + size_t(track) * TrackBytes;
        const uint32_t start = ReadU32LE(bytes);
        const uint32_t length = ReadU32LE(bytes + 4);
        // Comparing length with leadOut - start avoids a sum that could wrap, and start > leadOut
        // is ruled out first. With a lead-out of 1000 and a first track of 0 to 600, a second at
        // 590 is refused, as is one at 700 of length 400. Gaps between tracks are allowed.
        if (start < end || length == 0 || start > leadOut || length > leadOut - start || bytes[8] > 1)
        {
            // The sum is made in 64 bits because refused values may not fit in 32.
            why = "a table whose track " + std::to_string(track + 1) + " (frames " + std::to_string(start) + " to " +
                  std::to_string(uint64_t(start) + length) + ") does not lie after the one before on a disc of " +
                  std::to_string(leadOut) + " frames";
            return false;
        }
        table.m_auStart.push_back(start);
        table.m_auLength.push_back(length);
        table.m_abAudio.push_back(bytes[8] == 1);
        end = start + length;
    }
    return true;
}

bool ReadCDReaderStatus(const SCDReaderMessage& message, SCDReaderStatus& status, std::string& why)
{
    const uint8_t* bytes = message.m_aBytes.data();
    // All four bytes are checked before any is stored, so a refused message leaves status
    // unchanged.
    if (std::any_of(bytes, bytes + 4, [](uint8_t b) { return b > 1; }))
    {
        why = "a drive status of other than yes and no";
        return false;
    }
    status.m_bDoorOpen = bytes[0] == 1;
    status.m_bTrayClosed = bytes[1] == 1;
    status.m_bDisc = bytes[2] == 1;
    status.m_bNotReady = bytes[3] == 1;
    return true;
}

std::string ReadCDReaderText(const uint8_t* bytes, size_t count)
{
    std::string text(reinterpret_cast<const char*>(bytes), count);
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // replaced too.
    for (char& c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}
