#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the disc reader (the program discreader, platform/CDReader.h) and the game say to each
// other over the socket that is the reader's standard input and output. Every message is a header
// of 8 bytes, its kind, three zero bytes and the length of what follows (32-bit little-endian),
// then that many bytes; numbers in it are 32-bit little-endian, texts are bytes without an end.
// Each kind has its own length limits, so that neither side ever takes more than a message's worth
// of bytes on the other's word.
//
// The reader answers:
//   Hello      version                  first, once
//   Table      lead-out, count, count x {start, length, audio byte}: positions are the disc's
//              frames from its first track's start, 75 to a second; for a drive, again whenever
//              its disc changes (count 0: no disc)
//   Refused    why, as the game says it  the image or drive is not to be played; the reader ends
//   NoDrive                             no drive was named and none is found; the reader ends
//   Status     door open, tray closed, disc ready, not ready (a byte each)   a drive's, on change
//   Frames     read, then 1 to 16 frames of 2352 bytes (44100 Hz, 16-bit stereo)
//   ReadEnd    read, why it ended early ("" when it read all)
//   DoorDone   done (a byte), why not
// The game asks:
//   Read       read, first frame, frames, frames it has room for   (a read ends the one before)
//   Room       read, frames it has room for from the read's start on, in all
//   Stop       read
//   Door       open (a byte: 1 open, 0 close)
// End of the game's side: the reader ends.

enum class ECDReaderAnswer : uint8_t
{
    Hello = 1,
    Table,
    Refused,
    NoDrive,
    Status,
    Frames,
    ReadEnd,
    DoorDone,
};

enum class ECDReaderCommand : uint8_t
{
    Read = 1,
    Room,
    Stop,
    Door,
};

constexpr uint32_t CDReaderVersion = 1;
constexpr size_t CDReaderHeaderBytes = 8;
constexpr uint32_t CDReaderFrameBytes = 2352;
constexpr uint32_t CDReaderMaxFramesPerAnswer = 16;
// Texts are cut here by the writer, and refused past it by the reader.
constexpr size_t CDReaderMaxText = 1024;
// Tracks a table holds at most, and the frames a disc may have: positions stay far from overflow.
constexpr uint32_t CDReaderMaxTracks = 99;
constexpr uint32_t CDReaderMaxDiscFrames = uint32_t(1) << 30;

struct SCDReaderMessage
{
    uint8_t m_uKind = 0;
    std::vector<uint8_t> m_aBytes;
};

// A disc's table as the reader sends it.
struct SCDReaderTable
{
    std::vector<uint32_t> m_auStart;
    std::vector<uint32_t> m_auLength;
    std::vector<bool> m_abAudio;
    uint32_t m_uLeadOut = 0;
};

// What a drive's door and disc are.
struct SCDReaderStatus
{
    bool m_bDoorOpen = false;
    bool m_bTrayClosed = false;  // the tray says it is closed (a drive may say neither)
    bool m_bDisc = false;        // a disc that is ready
    bool m_bNotReady = false;    // becoming ready
};

// Whole messages out of the bytes one side sends, as they come in pieces: each header checked as
// soon as it is there against the limits of its kind, so that nothing beyond them is ever kept.
class CCDReaderDecoder
{
public:
    // commands: the reader's side, which takes the game's commands; else the game's, which takes
    // the reader's answers.
    explicit CCDReaderDecoder(bool commands) : m_bCommands(commands) {}

    void Feed(const uint8_t* bytes, size_t count);
    // The next whole message into message (its bytes reused); false when none is whole yet, or
    // once the bytes are no message of the protocol (IsBroken, GetError says why).
    bool Next(SCDReaderMessage& message);
    bool IsBroken() const { return !m_sError.empty(); }
    const std::string& GetError() const { return m_sError; }
    // Bytes of a message begun and not yet whole.
    bool HasPart() const { return m_uRead < m_aBytes.size(); }

private:
    bool m_bCommands;
    std::vector<uint8_t> m_aBytes;
    size_t m_uRead = 0;
    std::string m_sError;
};

// Writers: each appends one message to out.
void AppendCDReaderHello(std::vector<uint8_t>& out);
void AppendCDReaderTable(std::vector<uint8_t>& out, const SCDReaderTable& table);
// Refused: the text as the game is to say it.
void AppendCDReaderText(std::vector<uint8_t>& out, ECDReaderAnswer kind, std::string_view text);
void AppendCDReaderStatus(std::vector<uint8_t>& out, const SCDReaderStatus& status);
void AppendCDReaderFrames(std::vector<uint8_t>& out, uint32_t read, const uint8_t* frames, uint32_t count);
void AppendCDReaderReadEnd(std::vector<uint8_t>& out, uint32_t read, std::string_view why);
void AppendCDReaderDoorDone(std::vector<uint8_t>& out, bool done, std::string_view why);
void AppendCDReaderRead(std::vector<uint8_t>& out, uint32_t read, uint32_t first, uint32_t frames, uint32_t room);
void AppendCDReaderRoom(std::vector<uint8_t>& out, uint32_t read, uint32_t room);
void AppendCDReaderStop(std::vector<uint8_t>& out, uint32_t read);
void AppendCDReaderDoor(std::vector<uint8_t>& out, bool open);

// Readers of a message's bytes (the decoder has checked its length against its kind's limits):
// false, with why, for one that does not hold together.
bool ReadCDReaderTable(const SCDReaderMessage& message, SCDReaderTable& table, std::string& why);
bool ReadCDReaderStatus(const SCDReaderMessage& message, SCDReaderStatus& status, std::string& why);
// A text, its control characters made '?', so that a line said of it stays one line.
std::string ReadCDReaderText(const uint8_t* bytes, size_t count);
// The 32-bit number at offset (the decoder has checked it is there).
uint32_t ReadCDReaderNumber(const SCDReaderMessage& message, size_t offset);
