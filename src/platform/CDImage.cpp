/*
 * Walks a disc image's text or chunks before libcdio opens the image, and stops at the first fault
 * with its reason in the caller's error string. CheckCDImage picks the walk by kind, opens the
 * sheet or image as a plain file and hands its text, or a way to read it, to CheckCueSheet,
 * CheckTocFile or CheckNrgImage. Those three run a checker object that lives for one image and
 * carries its state from one statement or chunk to the next, so input must arrive in file order.
 * They reach files through the callbacks they are given, which also lets them run on a text from
 * elsewhere. The path for libcdio is set only once an image has passed.
 */
#include "platform/CDImage.h"

#include "platform/FileSystem.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
// A frame is one sector of the disc, so a time and a count of sectors are the same number here.
constexpr uint32_t FramesPerSecond = 75;
// Tables of contents and Nero images are held to this count. A cue sheet meets the same limit
// through its track numbers, which may have two digits at most.
constexpr int32_t MaxTracks = 99;
// Counted in bytes, after the line's end has been taken off.
constexpr size_t MaxLine = 4096;
constexpr size_t MaxName = 255;
constexpr int32_t MaxBraceDepth = 16;
// A chunk takes at least the 8 bytes of its header, so the 4096 bytes that CheckNrgImage allows
// cannot hold more than 512 of them. The walk has an end even when every chunk is empty.
constexpr int32_t MaxNrgChunks = 512;
constexpr uint64_t MinCdTextFile = 5;
// libcdio reads a Nero image's chunks, footer and all, into one buffer of at most this size.
constexpr uint64_t NrgChunksMaxBytes = 4096;

std::string LineError(int32_t line, const std::string& what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// Sets the reason and gives false, so that a check can leave with one "return Fail(...)" or stand
// as "condition || Fail(...)".
bool Fail(std::string& error, std::string what)
{
    error = std::move(what);
    return false;
}

// A name an image may give a file: relative, inside its folder, no wider than a file name.
bool IsPlainName(const std::string& name, std::string& why)
{
    // The comma sets the reason first and then returns false; the returns below do the same.
    if (name.empty())
        return why = "an empty file name", false;
    // The limit is on the whole name, folders and slashes included, not on each part of it.
    if (name.size() > MaxName)
        return why = "a file name of " + std::to_string(name.size()) + " characters", false;
    // A path handed on as a C string ends at its first NUL, so the file looked at would not be the
    // one the sheet names.
    if (name.find('\0') != std::string::npos)
        return why = "a file name with a NUL byte", false;
    // Either slash at the front makes a path absolute, and a colon in second place is a drive
    // letter. Both are refused on every platform, so a short name such as "a:b" is refused too.
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return why = "the file " + name + ", which is not inside the image's folder", false;
    // Goes through the parts between slashes of either kind. Only a part that is exactly ".." is
    // refused: "a/../b" fails at its second part, while "a..b" passes.
    size_t begin = 0;
    // The end of the name counts as the end of a part, so the last one is looked at too. After it
    // begin is one past the size, which ends the loop; compare still accepts a begin equal to the
    // size, as a name ending in a slash gives.
    while (begin <= name.size())
    {
        size_t end = name.find_first_of("/\\", begin);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(begin, end - begin, "..") == 0)
            return why = "the file " + name + ", which is not inside the image's folder", false;
        begin = end + 1;
    }
    return true;
}

// "mm:ss:ff": frames, 75 a second. Minutes run to 999; seconds below 60, frames below 75.
bool ParseMSF(const std::string& text, uint32_t& frames)
{
    uint32_t parts[3] = {};
    size_t part = 0;
    size_t digits = 0;
    for (char c : text)
    {
        if (c == ':')
        {
            // A colon needs digits before it, and a third colon is refused before part could index
            // past the three numbers.
            if (digits == 0 || ++part > 2)
                return false;
            digits = 0;
        }
        else if (c >= '0' && c <= '9')
        {
            // Three digits at most, leading zeros among them, keep each number at 999 or less.
            if (++digits > 3)
                return false;
            parts[part] = parts[part] * 10 + uint32_t(c - '0');
        }
        else
            return false;
    }
    // Two colons and a digit after the second: "01:02" and "01:02:" both fail here. The minutes
    // have no limit but their three digits.
    if (part != 2 || digits == 0 || parts[1] >= 60 || parts[2] >= FramesPerSecond)
        return false;
    // "01:02:03" is (1 * 60 + 2) * 75 + 3 = 4653 frames. The longest time, 999:59:74, is 4499999,
    // which 32 bits hold with ease. The caller's value is written on success only.
    frames = (parts[0] * 60 + parts[1]) * FramesPerSecond + parts[2];
    return true;
}

// A whole number of at most maxDigits digits.
bool ParseNumber(const std::string& text, size_t maxDigits, uint64_t& value)
{
    // The limit on digits is what keeps the sum from overflowing: callers ask for 2 or 12, and 64
    // bits hold any number of 19. A sign, a space or an empty text is no number. On a failure
    // further down, value may hold the digits read so far.
    if (text.empty() || text.size() > maxDigits)
        return false;
    value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

// The text of an image, line by line, with the checks every line gets: no NUL byte, no line
// longer than a sheet's.
bool ForEachLine(std::string_view text, std::string& error,
                 const std::function<bool(int32_t, std::string_view)>& line)
{
    // ReadText has the same limit for files; this one holds for a text that a caller passes in
    // directly.
    if (text.size() > CDSheetMaxBytes)
        return Fail(error, "the image's text is " + std::to_string(text.size()) + " bytes long; at most " +
                               std::to_string(CDSheetMaxBytes) + " are read");
    if (text.find('\0') != std::string_view::npos)
        return Fail(error, "it holds a NUL byte: it is not a text");
    // A UTF-8 byte order mark would otherwise stick to the first word and make it an unknown
    // statement.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Lines count from 1 and empty ones count too, so the number in a message is the one an editor
    // shows.
    int32_t number = 0;
    while (!text.empty())
    {
        ++number;
        size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        // The last line may have no newline. It then takes all that is left, because npos + 1
        // would wrap to 0, remove nothing and leave the loop running for ever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // For sheets with CR LF line ends. One CR goes; a second one stays as part of the line.
        if (!current.empty() && current.back() == '\r')
            current.remove_suffix(1);
        if (current.size() > MaxLine)
            return Fail(error, LineError(number, "a line of " + std::to_string(current.size()) + " characters"));
        // A callback that returns false has set the error itself, so the walk just stops.
        if (!line(number, current))
            return false;
    }
    return true;
}

// --- Cue sheets -------------------------------------------------------------------------------------

// The words of a cue line; a word in double quotes may hold spaces (no escapes).
bool SplitCueWords(std::string_view line, std::vector<std::string>& words)
{
    // A closing quote ends its word at once, so "a"b is two words, and an empty pair of quotes is
    // an empty word that still counts. A quote in the middle of an unquoted word is an ordinary
    // character. On false, words holds what came before the open quote.
    words.clear();
    size_t i = 0;
    while (i < line.size())
    {
        if (line[i] == ' ' || line[i] == '\t')
        {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"')
        {
            const size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos)
                return false;
            word = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
        }
        else
        {
            // The last word has no blank after it: find_first_of then gives npos, which min turns
            // into the line's end.
            const size_t end = std::min(line.find_first_of(" \t", i), line.size());
            word = std::string(line.substr(i, end - i));
            i = end;
        }
        words.push_back(std::move(word));
    }
    return true;
}

// A track mode as a cue sheet spells it, with the bytes one of its sectors takes in the data file.
struct SSectorMode
{
    const char* m_sName;
    uint32_t m_uBytes;
    bool m_bAudio;
};

// Index turns frames into bytes with these sizes: a second of MODE1/2048 is 75 * 2048 = 153600
// bytes of the file, a second of AUDIO 75 * 2352 = 176400.
constexpr SSectorMode CueModes[] = {
    {"AUDIO", 2352, true},       {"CDG", 2448, false},        {"MODE1/2048", 2048, false},
    {"MODE1/2352", 2352, false}, {"MODE2/2048", 2048, false}, {"MODE2/2324", 2324, false},
    {"MODE2/2336", 2336, false}, {"MODE2/2352", 2352, false}, {"CDI/2336", 2336, false},
    {"CDI/2352", 2352, false},
};

// Statements a sheet may hold beside FILE, TRACK, INDEX, PREGAP and POSTGAP: texts and flags
// that libcdio reads or passes over.
constexpr const char* CueTextStatements[] = {
    "REM",      "CATALOG", "TITLE",     "PERFORMER", "SONGWRITER", "COMPOSER",  "ARRANGER",
    "MESSAGE",  "DISC_ID", "GENRE",     "TOC_INFO1", "TOC_INFO2",  "UPC_EAN",   "ISRC",
    "SIZE_INFO", "FLAGS",
};

// Follows a cue sheet statement by statement and works out where each index lies in the data file.
// Line takes the lines in order and Finish comes once after the last; after a false from either,
// the object is done with.
class CCueCheck
{
public:
    // Both arguments are kept by reference, so they must live as long as the check does.
    CCueCheck(const std::string& dataFile, const FCDImageFileSize& fileSize) : m_sDataFile(dataFile), m_fnSize(fileSize)
    {
    }

    bool Line(int32_t number, std::string_view line, std::string& error)
    {
        std::vector<std::string> words;
        if (!SplitCueWords(line, words))
            return Fail(error, LineError(number, "a quote that is not closed"));
        // Blank lines pass anywhere in the sheet.
        if (words.empty())
            return true;
        const std::string& command = words[0];
        auto is = [&](const char* name) { return EqualsNoCase(command, name); };
        // File, Track and Index name this line in their errors, so it is set before any of them
        // runs.
        m_iLine = number;
        if (is("FILE"))
            return File(words, error);
        if (is("TRACK"))
            return Track(words, error);
        if (is("INDEX"))
            return Index(words, error);
        // The time is checked for its form alone. It adds no bytes to the data file, so the place
        // of the last index does not move.
        if (is("PREGAP") || is("POSTGAP"))
        {
            uint32_t frames = 0;
            if (m_iTrack == 0)
                return Fail(error, LineError(number, command + " outside a track"));
            if (words.size() != 2 || !ParseMSF(words[1], frames))
                return Fail(error, LineError(number, command + " needs one time mm:ss:ff"));
            return true;
        }
        if (is("CDTEXTFILE"))
        {
            std::string why;
            uint64_t bytes = 0;
            // The count is tested first here and in the message, so words[1] is read only when it
            // exists.
            if (words.size() != 2 || !IsPlainName(words[1], why))
                return Fail(error, LineError(number, words.size() != 2 ? "CDTEXTFILE needs one file" : why));
            if (!m_fnSize(words[1], bytes))
                return Fail(error, LineError(number, "the file " + words[1] + " is missing or not a plain file"));
            // libcdio refuses a smaller one too, but leaves it open.
            if (bytes < MinCdTextFile)
                return Fail(error, LineError(number, "the CD-TEXT file " + words[1] + " holds " +
                                                         std::to_string(bytes) + " bytes, too few for CD-TEXT"));
            return true;
        }
        // These pass at any point of the sheet, before FILE too, and what follows them on the line
        // is not looked at, apart from the quotes that SplitCueWords has already matched.
        for (const char* statement : CueTextStatements)
            if (is(statement))
                return true;
        return Fail(error, LineError(number, "an unknown statement " + command));
    }

    // A track is closed when the next one begins, so the last track is still open when the lines
    // run out and is closed here.
    bool Finish(std::string& error)
    {
        if (!m_bFile)
            return Fail(error, "no FILE statement: it is not a cue sheet");
        if (m_iTrack == 0)
            return Fail(error, "no TRACK statement: the sheet is cut short");
        return CloseTrack(error);
    }

private:
    bool File(const std::vector<std::string>& words, std::string& error)
    {
        // A file name with spaces makes more than three words unless it stands in quotes.
        if (words.size() != 3)
            return Fail(error, LineError(m_iLine, "FILE needs a file name and a type"));
        if (m_bFile)
            return Fail(error, LineError(m_iLine, "a second FILE: libcdio reads one data file a sheet"));
        std::string why;
        if (!IsPlainName(words[1], why))
            return Fail(error, LineError(m_iLine, why));
        if (!EqualsNoCase(words[2], "BINARY") && !EqualsNoCase(words[2], "MOTOROLA"))
            return Fail(error, LineError(m_iLine, "a file of type " + words[2] + ", which libcdio does not read"));
        // libcdio takes the samples from the file named as the sheet, whatever FILE says.
        if (words[1] != m_sDataFile)
            return Fail(error, LineError(m_iLine, "FILE names " + words[1] + ", but the disc is read from " +
                                                      m_sDataFile + ", the file named as the sheet"));
        // The size found here is the bound that Index holds each time against.
        if (!m_fnSize(words[1], m_uFileBytes) || m_uFileBytes == 0)
            return Fail(error, LineError(m_iLine, "the file " + words[1] + " is missing, empty or not a plain file"));
        m_bFile = true;
        return true;
    }

    // Begins a track. Its sectors are not placed in the file until its first index comes.
    bool Track(const std::vector<std::string>& words, std::string& error)
    {
        if (!m_bFile)
            return Fail(error, LineError(m_iLine, "TRACK before FILE"));
        uint64_t number = 0;
        if (words.size() != 3 || !ParseNumber(words[1], 2, number))
            return Fail(error, LineError(m_iLine, "TRACK needs a number and a mode"));
        // The first track may have any number from 1 to 99; each later one must be one more than
        // the track before it, so 5 then 6 passes and 5 then 7 does not.
        if (number < 1 || (m_iTrack > 0 && int32_t(number) != m_iTrack + 1))
            return Fail(error, LineError(m_iLine, "track " + words[1] + " out of order"));
        const SSectorMode* mode = nullptr;
        for (const SSectorMode& known : CueModes)
            if (EqualsNoCase(words[2], known.m_sName))
                mode = &known;
        if (!mode)
            return Fail(error, LineError(m_iLine, "an unknown track mode " + words[2]));
        // The track before is closed while m_iTrack, m_iTrackLine and m_bHasIndex1 still describe
        // it.
        if (m_iTrack > 0 && !CloseTrack(error))
            return false;
        m_iTrack = int32_t(number);
        m_pMode = mode;
        // Until there is an index, the frames from the file's start are counted in the size of the
        // track that is open. After one, the size of the track before must stay, because the
        // frames up to this track's first index are still its sectors.
        if (!m_bAnyIndex)
            m_uSectorBytes = mode->m_uBytes;
        // Index numbers start anew in each track, and -1 lets the first be 0.
        m_iLastIndex = -1;
        m_bHasIndex1 = false;
        m_iTrackLine = m_iLine;
        return true;
    }

    bool Index(const std::vector<std::string>& words, std::string& error)
    {
        if (m_iTrack == 0)
            return Fail(error, LineError(m_iLine, "INDEX outside a track"));
        uint64_t number = 0;
        uint32_t frames = 0;
        if (words.size() != 3 || !ParseNumber(words[1], 2, number) || !ParseMSF(words[2], frames))
            return Fail(error, LineError(m_iLine, "INDEX needs a number and a time mm:ss:ff"));
        // Numbers must rise within a track, and nothing above 1 may come before INDEX 01. A track
        // may begin at 0 or at 1, and gaps after 1 pass.
        if (int32_t(number) <= m_iLastIndex || (number > 1 && !m_bHasIndex1))
            return Fail(error, LineError(m_iLine, "index " + words[1] + " out of order"));
        // Times run from the start of the file, not of the track, so they must not fall across
        // tracks either. Two indexes at the same time pass. This also keeps the subtraction below
        // from wrapping.
        if (frames < m_uFrame)
            return Fail(error, LineError(m_iLine, "the time " + words[2] + " lies before the one before it"));
        // Where the sector lies in the file: the sectors before it have their own tracks' sizes.
        const uint64_t offset = m_uOffset + uint64_t(frames - m_uFrame) * m_uSectorBytes;
        // One whole sector of this track must fit at the index. With an audio track at 00:00:00
        // and a MODE1/2048 track at 00:02:00, the offset is 150 * 2352 = 352800, and the file must
        // have at least 352800 + 2048 = 354848 bytes.
        if (offset + m_pMode->m_uBytes > m_uFileBytes)
            return Fail(error, LineError(m_iLine, "the time " + words[2] + " lies past the end of " + m_sDataFile +
                                                      " (" + std::to_string(m_uFileBytes) + " bytes): the image is cut"));
        // This index becomes the point the next one is measured from. The sector size changes to
        // this track's own only now, after the offset has been worked out with the size before it.
        m_uOffset = offset;
        m_uFrame = frames;
        m_uSectorBytes = m_pMode->m_uBytes;
        m_iLastIndex = int32_t(number);
        m_bHasIndex1 = m_bHasIndex1 || number == 1;
        m_bAnyIndex = true;
        return true;
    }

    // What is missing shows only at the next TRACK or at the sheet's end, so the error names the
    // line where the track began.
    bool CloseTrack(std::string& error)
    {
        if (!m_bHasIndex1)
            return Fail(error, LineError(m_iTrackLine, "track " + std::to_string(m_iTrack) +
                                                           " has no INDEX 01: the sheet is cut short"));
        return true;
    }

    const std::string& m_sDataFile;
    const FCDImageFileSize& m_fnSize;
    int32_t m_iLine = 0;
    bool m_bFile = false;
    // Set by the FILE statement, which must come before any TRACK and so before any INDEX.
    uint64_t m_uFileBytes = 0;
    int32_t m_iTrack = 0;
    int32_t m_iTrackLine = 0;
    // Null until the first TRACK; Index is kept from reading it by its test of m_iTrack.
    const SSectorMode* m_pMode = nullptr;
    int32_t m_iLastIndex = -1;
    bool m_bHasIndex1 = false;
    // The last index: its time, its byte in the file and the size of the sectors from it on.
    bool m_bAnyIndex = false;
    uint32_t m_uFrame = 0;
    uint64_t m_uOffset = 0;
    uint32_t m_uSectorBytes = 2352;
};

// --- cdrdao tables of contents -------------------------------------------------------------------

struct STocToken
{
    // A String is text that stood in quotes, kept without them, so a quoted "TRACK" is never taken
    // for a statement.
    enum EKind
    {
        Word,
        String,
        Open,
        Close,
    } m_eKind;
    std::string m_sText;
    // The checker runs after the text has been split, when lines no longer exist, so each token
    // brings its line for the errors.
    int32_t m_iLine;
};

// Cuts the whole text into tokens before any statement is judged. An open string on the last line
// is therefore reported ahead of a wrong statement on the first.
bool SplitTocTokens(std::string_view text, std::vector<STocToken>& tokens, std::string& error)
{
    std::string word;
    int32_t wordLine = 0;
    // Ends the word being gathered, if there is one. Word tokens are thus never empty, which lets
    // the checker read their first character without a test.
    auto flush = [&] {
        if (!word.empty())
            tokens.push_back({STocToken::Word, word, wordLine});
        word.clear();
    };
    return ForEachLine(text, error, [&](int32_t number, std::string_view line) {
        for (size_t i = 0; i < line.size(); ++i)
        {
            const char c = line[i];
            // The rest of the line is a comment. A "//" inside a string does not get here, because
            // the string branch steps over its own characters. A word right before the slashes is
            // kept by the flush after the loop.
            if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
                break;
            if (c == ' ' || c == '\t')
                flush();
            else if (c == '{' || c == '}')
            {
                // A brace ends a word without a blank between them: "CD_TEXT{" is two tokens.
                flush();
                tokens.push_back({c == '{' ? STocToken::Open : STocToken::Close, std::string(1, c), number});
            }
            else if (c == '"')
            {
                flush();
                std::string text;
                size_t j = i + 1;
                for (; j < line.size() && line[j] != '"'; ++j)
                {
                    // A backslash keeps the next character (an escaped quote among them).
                    if (line[j] == '\\' && j + 1 < line.size())
                        ++j;
                    text += line[j];
                }
                // A string must end on its own line. A backslash as the line's last character has
                // nothing to keep and leaves the string open.
                if (j >= line.size())
                    return Fail(error, LineError(number, "a string that is not closed"));
                tokens.push_back({STocToken::String, std::move(text), number});
                // i now stands on the closing quote, and the loop's own step goes past it.
                i = j;
            }
            else
            {
                if (word.empty())
                    wordLine = number;
                word += c;
            }
        }
        // A word does not run on into the next line, and none is left over when the text ends.
        flush();
        return true;
    });
}

struct STocMode
{
    const char* m_sName;
    uint32_t m_uBytes;
};

// The names are matched in this exact spelling, unlike those of a cue sheet. The sizes turn the
// times of a track's FILE and DATAFILE statements into bytes.
constexpr STocMode TocModes[] = {
    {"AUDIO", 2352},       {"MODE0", 2336},       {"MODE1", 2048},          {"MODE1_RAW", 2352},
    {"MODE2", 2336},       {"MODE2_FORM1", 2048}, {"MODE2_FORM2", 2324},    {"MODE2_FORM_MIX", 2336},
    {"MODE2_RAW", 2352},
};

// Reads the tokens with one cursor, m_uNext. Each statement moves it past its own arguments, and
// it does not go back; an optional argument is peeked at and taken only if it fits, so that the
// next statement is left where it is.
class CTocCheck
{
public:
    // The tokens are moved in, but the callback is kept by reference and must outlive the check.
    CTocCheck(std::vector<STocToken> tokens, const FCDImageFileSize& fileSize)
        : m_aTokens(std::move(tokens)), m_fnSize(fileSize)
    {
    }

    bool Run(std::string& error)
    {
        while (m_uNext < m_aTokens.size())
        {
            // The list does not change during the run, so this reference holds while the statement
            // moves the cursor on.
            const STocToken& token = m_aTokens[m_uNext++];
            if (token.m_eKind != STocToken::Word)
                return Fail(error, LineError(token.m_iLine, "\"" + token.m_sText + "\" where a statement belongs"));
            if (!Statement(token, error))
                return false;
        }
        if (m_iTracks == 0)
            return Fail(error, "no TRACK statement: it is not a table of contents, or it is cut short");
        return true;
    }

private:
    bool Statement(const STocToken& token, std::string& error)
    {
        const std::string& word = token.m_sText;
        const int32_t line = token.m_iLine;
        auto is = [&](const char* name) { return word == name; };
        // The kind of disc belongs to the head of the file, so it is refused once a track has
        // begun.
        if (is("CD_DA") || is("CD_ROM") || is("CD_ROM_XA") || is("CD_I"))
            return m_iTracks == 0 || Fail(error, LineError(line, word + " after the first track"));
        if (is("CATALOG"))
            return TakeString(line, word, error);
        if (is("CD_TEXT"))
            return SkipBlock(line, error);
        if (is("TRACK"))
            return Track(line, error);
        // The statements below belong to a track. The ones above are tested first because they may
        // come before any; an unknown word in the head is reported here as well.
        if (m_iTracks == 0)
            return Fail(error, LineError(line, word + " before the first TRACK"));
        if (is("NO"))
        {
            std::string next;
            if (!TakeWord(next) || (next != "COPY" && next != "PRE_EMPHASIS"))
                return Fail(error, LineError(line, "NO needs COPY or PRE_EMPHASIS"));
            return true;
        }
        if (is("COPY") || is("PRE_EMPHASIS") || is("TWO_CHANNEL_AUDIO") || is("FOUR_CHANNEL_AUDIO"))
            return true;
        if (is("ISRC"))
            return TakeString(line, word, error);
        if (is("PREGAP") || is("INDEX"))
        {
            uint32_t frames = 0;
            std::string next;
            if (!TakeWord(next) || !ParseMSF(next, frames))
                return Fail(error, LineError(line, word + " needs a time mm:ss:ff"));
            return true;
        }
        // The time is optional. A next word that is no time stays for Run to read: in "START"
        // followed by "ISRC", ISRC is the next statement.
        if (is("START"))
        {
            uint32_t frames = 0;
            if (PeekWord() && ParseMSF(m_aTokens[m_uNext].m_sText, frames))
                ++m_uNext;
            return true;
        }
        if (is("SILENCE") || is("ZERO"))
        {
            // ZERO may name a data mode and a subchannel mode first.
            while (is("ZERO") && PeekWord() && !IsLength(m_aTokens[m_uNext].m_sText))
                ++m_uNext;
            // The length must be there and well formed, but its value is dropped: silence and
            // zeros take no bytes from a file.
            uint64_t bytes = 0;
            if (!TakeLength(bytes))
                return Fail(error, LineError(line, word + " needs a length"));
            return true;
        }
        if (is("FILE") || is("AUDIOFILE") || is("DATAFILE"))
            return File(line, word, error);
        if (is("FIFO"))
            return Fail(error, LineError(line, "FIFO reads a pipe, which a disc image must not"));
        return Fail(error, LineError(line, "an unknown statement " + word));
    }

    bool Track(int32_t line, std::string& error)
    {
        std::string mode;
        if (!TakeWord(mode))
            return Fail(error, LineError(line, "TRACK needs a mode"));
        const STocMode* found = nullptr;
        for (const STocMode& known : TocModes)
            if (mode == known.m_sName)
                found = &known;
        if (!found)
            return Fail(error, LineError(line, "an unknown track mode " + mode));
        // An optional subchannel mode. Left in place, Run would take it for a statement.
        if (PeekWord() && (m_aTokens[m_uNext].m_sText == "RW" || m_aTokens[m_uNext].m_sText == "RW_RAW"))
            ++m_uNext;
        // Counted before it is compared: the 99th track passes and the 100th is refused. From the
        // first one on, the head's statements are closed and the track's are open.
        if (++m_iTracks > MaxTracks)
            return Fail(error, LineError(line, "more than 99 tracks"));
        // Later times in this track are measured in sectors of this size.
        m_uSectorBytes = found->m_uBytes;
        return true;
    }

    // FILE/AUDIOFILE "name" [#offset] start [length]; DATAFILE "name" [#offset] [length].
    bool File(int32_t line, const std::string& word, std::string& error)
    {
        if (m_uNext >= m_aTokens.size() || m_aTokens[m_uNext].m_eKind != STocToken::String)
            return Fail(error, LineError(line, word + " needs a file name in quotes"));
        const std::string name = m_aTokens[m_uNext++].m_sText;
        std::string why;
        if (!IsPlainName(name, why))
            return Fail(error, LineError(line, why));
        uint64_t size = 0;
        if (!m_fnSize(name, size))
            return Fail(error, LineError(line, "the file " + name +
                                                   " is missing or not a plain file (a table of contents names its "
                                                   "files from the game's folder)"));
        uint64_t start = 0;
        // A lone "#" fails in ParseNumber, which takes no empty text. The offset is in bytes,
        // unlike the start and the length after it.
        if (PeekWord() && m_aTokens[m_uNext].m_sText[0] == '#')
        {
            if (!ParseNumber(m_aTokens[m_uNext].m_sText.substr(1), 12, start))
                return Fail(error, LineError(line, "a byte offset that is not a number"));
            ++m_uNext;
        }
        const bool audio = word != "DATAFILE";
        uint64_t bytes = 0;
        if (audio)
        {
            // The start counts from the byte offset. For an AUDIO track, #44 00:01:00 00:02:00
            // begins at 44 + 75 * 2352 = 176444 and runs 150 * 2352 = 352800 bytes, so the file
            // must hold at least 529244.
            if (!TakeLength(bytes))
                return Fail(error, LineError(line, word + " needs a start"));
            start += bytes;
        }
        // Without a length it stays 0, and only the start is held against the file's size.
        bytes = 0;
        // The next word is a length if it begins with a digit, which no statement does; any other
        // word is left for Run.
        if (PeekWord() && IsLength(m_aTokens[m_uNext].m_sText) && !TakeLength(bytes))
            return Fail(error, LineError(line, "a length that is not a number or a time"));
        // The start is tested first so that size - start cannot wrap; written this way, no sum of
        // start and length can overflow.
        if (start > size || bytes > size - start)
            return Fail(error, LineError(line, "the part of " + name + " it names lies past its end (" +
                                                   std::to_string(size) + " bytes): the image is cut"));
        return true;
    }

    bool TakeString(int32_t line, const std::string& word, std::string& error)
    {
        if (m_uNext >= m_aTokens.size() || m_aTokens[m_uNext].m_eKind != STocToken::String)
            return Fail(error, LineError(line, word + " needs a text in quotes"));
        ++m_uNext;
        return true;
    }

    // A CD_TEXT block: braces that close, strings that end; what it says is libcdio's.
    bool SkipBlock(int32_t line, std::string& error)
    {
        if (m_uNext >= m_aTokens.size() || m_aTokens[m_uNext].m_eKind != STocToken::Open)
            return Fail(error, LineError(line, "CD_TEXT needs a block in braces"));
        // Nesting is counted, not recursed into, so deep braces cost no stack. The first token is
        // known to be an opening brace, so depth is 1 after the first round and the loop ends at
        // the brace that closes it.
        int32_t depth = 0;
        do
        {
            const STocToken& token = m_aTokens[m_uNext++];
            if (token.m_eKind == STocToken::Open && ++depth > MaxBraceDepth)
                return Fail(error, LineError(token.m_iLine, "blocks nested too deep"));
            if (token.m_eKind == STocToken::Close)
                --depth;
        } while (depth > 0 && m_uNext < m_aTokens.size());
        // The tokens ran out with a brace still open.
        if (depth > 0)
            return Fail(error, LineError(line, "a CD_TEXT block that is not closed: the file is cut short"));
        return true;
    }

    // True only for a word, and false at the end of the list, so it also guards the reads of
    // m_aTokens[m_uNext] that follow it.
    bool PeekWord() const { return m_uNext < m_aTokens.size() && m_aTokens[m_uNext].m_eKind == STocToken::Word; }

    bool TakeWord(std::string& word)
    {
        if (!PeekWord())
            return false;
        word = m_aTokens[m_uNext++].m_sText;
        return true;
    }

    // Looks at the first character alone. Whether the whole word can be read is for TakeLength to
    // say, so "12x" counts as a length here and fails there.
    static bool IsLength(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

    // A time mm:ss:ff (sectors of the track's mode) or a count of audio samples (four bytes).
    bool TakeLength(uint64_t& bytes)
    {
        std::string text;
        if (!PeekWord() || !IsLength(m_aTokens[m_uNext].m_sText) || !TakeWord(text))
            return false;
        uint32_t frames = 0;
        uint64_t samples = 0;
        // A time needs two colons, so a bare number falls through to the samples: 588 is 588 * 4 =
        // 2352 bytes, one audio sector. "00:00:01" is also 2352 bytes in an AUDIO track, but 2048
        // in a MODE1 one.
        if (ParseMSF(text, frames))
            bytes = uint64_t(frames) * m_uSectorBytes;
        else if (ParseNumber(text, 12, samples))
            bytes = samples * 4;
        else
            return false;
        return true;
    }

    std::vector<STocToken> m_aTokens;
    const FCDImageFileSize& m_fnSize;
    size_t m_uNext = 0;
    int32_t m_iTracks = 0;
    uint32_t m_uSectorBytes = 2352;
};

// Put together byte by byte, so it does not depend on the machine's byte order or on p being
// aligned. The casts come before the shifts because a high byte shifted as an int could reach its
// sign bit.
uint32_t ReadU32BE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// --- Nero images --------------------------------------------------------------------------------------

// The CD-TEXT of a Nero image, as libcdio reads it when it opens the image: a block it cannot
// read, it frees twice, and the process dies. So every fault its reader stops at is found here
// first, by the same walk: packs of 18 bytes (type, track, sequence number, block and character
// flags, 12 bytes of text, 2 of CRC). Whenever the block or the sequence number breaks off, the
// packs from there on must hold the block's size information; texts end at a NUL and are joined
// across packs; a text that is a tab repeats the one before it. true when the reader gets through;
// else false with what stopped it.
bool CheckCdText(const uint8_t* packs, size_t bytes, std::string& why)
{
    constexpr size_t PackBytes = 18;
    constexpr size_t TextBytes = 12;
    constexpr size_t MaxText = 256;  // the reader's buffer, with the NUL
    constexpr uint8_t SizePack = 0x8F;
    constexpr uint8_t GenrePack = 0x87;
    if (bytes == 0)
        return why = "holds no CD-TEXT pack", false;
    if (bytes % PackBytes != 0)
        return why = "does not hold whole CD-TEXT packs", false;
    const size_t count = bytes / PackBytes;
    // No pack has block -1, so the first pack always looks for its size information.
    int32_t block = -1;
    // Wider than the byte it is compared with: after pack 255 it is 256, which no pack can carry,
    // so the next pack counts as a break.
    int32_t sequence = 0;
    uint8_t firstTrack = 0;
    // The text being read, and the one a tab stands for, whole: which bytes count depends on
    // each pack's character width.
    std::array<uint8_t, MaxText> text {};
    std::array<uint8_t, MaxText> repeated {};
    size_t length = 0;
    for (size_t index = 0; index < count; ++index)
    {
        const uint8_t* pack = packs + index * PackBytes;
        // The fourth byte holds the block in bits 4 to 6 and the character width in bit 7: 0x90 is
        // block 1 with two-byte characters.
        const int32_t packBlock = (pack[3] >> 4) & 7;
        const bool wide = (pack[3] & 0x80) != 0;
        auto where = [index] { return " at its pack " + std::to_string(index + 1); };
        if (packBlock != block || pack[2] != sequence)
        {
            block = packBlock;
            // Counting starts at this pack whatever number it carries, so the pack after it must
            // carry 1.
            sequence = 0;
            // Of the size packs from here on, the last of each part counts; the second part's
            // count of size packs must be 3.
            uint8_t sizePacks = 0;
            firstTrack = 0;
            // The search runs to the last pack and does not compare blocks. The first part gives
            // the first track's number, the second the count of size packs; a part that is not
            // found leaves its 0.
            for (size_t later = index; later < count; ++later)
            {
                const uint8_t* size = packs + later * PackBytes;
                if (size[0] == SizePack && size[1] == 0)
                    firstTrack = size[5];
                else if (size[0] == SizePack && size[1] == 1)
                    sizePacks = size[11];
            }
            if (sizePacks != 3)
                return why = "has no CD-TEXT size information (packs 0x8F) for block " + std::to_string(block) +
                             " from its pack " + std::to_string(index + 1) + " on",
                       false;
        }
        const uint8_t type = pack[0];
        // Only these types hold texts. The others are passed over, but still count in the
        // sequence.
        if ((type >= 0x80 && type <= GenrePack) || type == 0x8E)
        {
            const uint8_t* chars = pack + 4;
            // A two-byte character matches only when both of its bytes are c.
            auto is = [wide](const uint8_t* at, uint8_t c) { return at[0] == c && (!wide || at[1] == c); };
            // The pack names the track of the text it begins with; each text that ends inside it
            // moves on to the next track. With "AB", NUL, "CD", NUL in a pack of track 1, CD
            // belongs to track 2.
            uint8_t track = pack[1];
            // A genre pack may begin with its two-byte code.
            size_t at = type == GenrePack && chars[0] <= 31 ? 2 : 0;
            // The start is 0 or 2 and a pack has 12 bytes of text, so a step of two never reads
            // past them.
            for (; at < TextBytes; at += wide ? 2 : 1)
            {
                // Leaves room for a two-byte character before it is known which kind comes. At a
                // length of 254 even the ending NUL is refused, so the longest text that can end
                // has 253 bytes.
                if (length + 2 >= MaxText)
                    return why = "has a CD-TEXT text of more than " + std::to_string(MaxText - 3) + " bytes" + where(),
                           false;
                // A text that begins with a tab is about to overwrite the one before it, so that
                // one is put aside. It is still whole, because ending a text resets only its
                // length.
                if (length == 0 && is(chars + at, '\t'))
                    repeated = text;
                // A NUL with no text before it is padding: it ends nothing and leaves the track
                // number alone.
                if (!is(chars + at, 0))
                {
                    text[length++] = chars[at];
                    if (wide)
                        text[length++] = chars[at + 1];
                }
                else if (length > 0)
                {
                    if (is(text.data(), '\t'))
                    {
                        // A tab needs a track before it. With a first track of 1, a tab for track
                        // 2 passes and one for track 1 is refused.
                        if (track <= firstTrack)
                            return why = "has a CD-TEXT tab (the text of the track before) for track " +
                                         std::to_string(track) + ", which is not after the first track (" +
                                         std::to_string(firstTrack) + ")," + where(),
                                   false;
                        // Puts the real text back in place of the tab, so that a further tab
                        // repeats the text and not a tab.
                        text = repeated;
                    }
                    else
                    {
                        // The test above left length at 253 or less, so even two NULs stay inside
                        // the 256 bytes.
                        text[length++] = 0;
                        if (wide)
                            text[length++] = 0;
                    }
                    length = 0;
                    ++track;
                }
            }
        }
        // Every pack counts, size packs and unread types included.
        ++sequence;
    }
    return true;
}

// libcdio takes the chunks of a Nero image as they come, with little more than assertions about
// them: every chunk it reads must fit, hold whole entries and make a table of 1 to 99 tracks.
class CNrgCheck
{
public:
    // The bytes are not copied and must outlive the check. The count leaves the footer out.
    CNrgCheck(const uint8_t* chunks, size_t bytes) : m_pChunks(chunks), m_uBytes(bytes) {}

    // Steps from chunk to chunk, each a 4-byte name, a 4-byte length and its data, until END!.
    // What lies behind END! is not looked at, and its own length is not checked.
    bool Run(std::string& error)
    {
        size_t at = 0;
        for (int32_t count = 0; count < MaxNrgChunks; ++count)
        {
            // at does not pass m_uBytes, since each length is held against what is left before the
            // step, so this subtraction cannot wrap.
            if (m_uBytes - at < 8)
                return Fail(error, "its chunks end without an END! chunk: the image is cut");
            const uint8_t* header = m_pChunks + at;
            const std::string id(reinterpret_cast<const char*>(header), 4);
            const size_t length = ReadU32BE(header + 4);
            if (id == "END!")
                return Tracks(error);
            // The name has not been compared with any known one yet, so it may hold any bytes;
            // Printable makes it fit for a message.
            if (length > m_uBytes - at - 8)
                return Fail(error, "the chunk " + Printable(id) + " runs past the chunks' end: the image is cut");
            if (!Chunk(id, header + 8, length, error))
                return false;
            at += 8 + length;
        }
        return Fail(error, "more than " + std::to_string(MaxNrgChunks) + " chunks");
    }

private:
    static constexpr size_t CueEntryBytes = 8;
    static constexpr size_t EtnfEntryBytes = 20;
    static constexpr size_t Etn2EntryBytes = 32;
    // A disc-at-once record is this header and then one entry a track: a DAOX of two tracks needs
    // 22 + 2 * 42 = 106 bytes.
    static constexpr size_t DaoHeaderBytes = 22;
    static constexpr size_t DaoxEntryBytes = 42;
    static constexpr size_t DaoiEntryBytes = 30;

    static std::string Printable(const std::string& id)
    {
        std::string text;
        for (char c : id)
            text += c >= 32 && c < 127 ? c : '?';
        return text;
    }

    bool Chunk(const std::string& id, const uint8_t* data, size_t length, std::string& error)
    {
        auto refuse = [&](const std::string& what) { return Fail(error, "the chunk " + id + " " + what); };
        // One table of tracks an image, whichever of the four kinds it is. An empty one counts as
        // well, since it leaves 0 and not -1.
        if (id == "CUEX" || id == "CUES" || id == "ETNF" || id == "ETN2")
        {
            if (m_iTracks >= 0)
                return refuse("is a second table of tracks");
        }
        if (id == "CUEX" || id == "CUES")
        {
            const size_t entries = length / CueEntryBytes;
            // Four entries are what one track takes: the lead entry and the one that goes with it
            // in CUEX, or the first and last in CUES, around the track's pair.
            if (length % CueEntryBytes != 0 || entries < 4 || entries % 2 != 0)
                return refuse("does not hold pairs of entries");
            // CUEX: a first entry at -150, then for each track an index 0 and an index 1 of other
            // tracks, by block address. CUES: pairs of one track.
            if (id == "CUEX" && ReadU32BE(data + 4) != uint32_t(-150))
                return refuse("does not begin at -150");
            // CUEX pairs begin at the third entry, CUES pairs at the second, where the last entry
            // is left without a partner and ends the loop.
            for (size_t entry = id == "CUEX" ? 2 : 1; entry + 1 < entries; entry += 2)
            {
                const uint8_t* first = data + entry * CueEntryBytes;
                const bool sameTrack = first[1] == first[CueEntryBytes + 1];
                if ((id == "CUEX" && (sameTrack || (first[2] >> 4) > 1)) || (id == "CUES" && !sameTrack))
                    return refuse("has an entry of another kind than libcdio reads");
            }
            // Six entries are two tracks either way: (6 - 2) / 2 for CUEX, and (6 - 1) / 2 rounded
            // down for CUES.
            m_iTracks = int32_t((entries - (id == "CUEX" ? 2 : 1)) / 2);
            return true;
        }
        if (id == "ETNF" || id == "ETN2")
        {
            const size_t entryBytes = id == "ETNF" ? EtnfEntryBytes : Etn2EntryBytes;
            // An empty chunk passes here with 0 tracks and is refused by Tracks at the end.
            if (length % entryBytes != 0)
                return refuse("does not hold whole entries");
            // Entries of ETN2 are counted but not looked into; the condition ends the loop at once
            // for them.
            for (size_t entry = 0; id == "ETNF" && entry < length / entryBytes; ++entry)
            {
                // Four numbers are used: the start in bytes at 0, the length at 4, the mode at 8
                // and the start in sectors at 12. A track of mode 7 at sector 100 must start at
                // byte 100 * 2352 = 235200 and have a length that 2352 divides.
                const uint8_t* fields = data + entry * entryBytes;
                uint32_t block = 0;
                switch (ReadU32BE(fields + 8))
                {
                case 0:
                case 2:
                    block = 2048;
                    break;
                case 3:
                case 6:
                case 0x20:
                    block = 2336;
                    break;
                case 7:
                    block = 2352;
                    break;
                default:
                    continue;  // libcdio refuses the image itself
                }
                // Sizes of whole sectors, and the start in bytes as its sector count says (in the
                // 32 bits libcdio works them out in).
                if (ReadU32BE(fields + 4) % block != 0 || uint32_t(ReadU32BE(fields + 12) * block) != ReadU32BE(fields))
                    return refuse("has a track that is not whole sectors");
            }
            m_iTracks = int32_t(length / entryBytes);
            return true;
        }
        if (id == "DAOX" || id == "DAOI")
        {
            if (m_bDao)
                return refuse("is a second disc-at-once record");
            m_bDao = true;
            m_uDaoBytes = length;
            m_uDaoEntryBytes = id == "DAOX" ? DaoxEntryBytes : DaoiEntryBytes;
            // Its first track is read at once, the others for the tracks of the table before it.
            return DaoFits(std::max(m_iTracks, 1)) || refuse("is shorter than its tracks");
        }
        if (id == "SINF" || id == "MTYP")
            return length == 4 || refuse("is not 4 bytes long");
        if (id == "CDTX")
        {
            if (m_bCdText)
                return refuse("is a second CD-TEXT chunk");
            m_bCdText = true;
            std::string why;
            return CheckCdText(data, length, why) || refuse(why);
        }
        if (id == "NERO" || id == "NER5")
            return refuse("is a footer among the chunks");
        // Chunks of other names pass unread; Run steps over them by their length.
        return true;
    }

    // The header is tested first so that the subtraction cannot wrap, and the entries that fit are
    // counted by division, so a part of an entry does not count.
    bool DaoFits(int32_t tracks) const
    {
        return m_uDaoBytes >= DaoHeaderBytes && (m_uDaoBytes - DaoHeaderBytes) / m_uDaoEntryBytes >= size_t(tracks);
    }

    // Runs at END!, when the chunks have all been seen. An image without a table still has -1 and
    // is reported as holding 0 tracks.
    bool Tracks(std::string& error) const
    {
        if (m_iTracks < 1 || m_iTracks > MaxTracks)
            return Fail(error, "it holds " + std::to_string(std::max(m_iTracks, 0)) + " tracks; 1 to 99 are read");
        return true;
    }

    const uint8_t* m_pChunks;
    size_t m_uBytes;
    int32_t m_iTracks = -1;  // no table of tracks yet
    bool m_bDao = false;
    bool m_bCdText = false;
    size_t m_uDaoBytes = 0;
    size_t m_uDaoEntryBytes = DaoxEntryBytes;
};

// The size of a plain file (links followed: a link to a device is no plain file).
bool PlainFileSize(const std::filesystem::path& path, uint64_t& bytes)
{
    // With an error code these calls report a failure and do not throw, so a missing file is just
    // no plain file. The size is tested again because the file can go away between the two calls.
    std::error_code failed;
    if (!std::filesystem::is_regular_file(path, failed) || failed)
        return false;
    bytes = std::filesystem::file_size(path, failed);
    return !failed;
}

// An image's own file, open for reading, and its size. Opened as nothing but a plain file and
// never waited on: a FIFO put in its place would hold an open for ever.
struct SImageFile
{
    // Closes the file with the object; a file that did not open is null, and unique_ptr does not
    // call fclose for it.
    std::unique_ptr<FILE, int (*)(FILE*)> m_pFile {nullptr, &std::fclose};
    uint64_t m_uBytes = 0;

    bool Open(const std::filesystem::path& path)
    {
        m_pFile.reset(CFileSystem::OpenRegularFile(path.string()));
        if (!m_pFile || fseeko(m_pFile.get(), 0, SEEK_END) != 0)
            return false;
        // ftello gives -1 when it fails: the size is then kept at 0 and Open returns false.
        const off_t end = ftello(m_pFile.get());
        m_uBytes = uint64_t(std::max<off_t>(end, 0));
        return end >= 0;
    }

    // Seeks first, since Open leaves the file at its end, and takes a short read as a failure.
    // Call it only after Open has returned true.
    bool Read(uint64_t offset, void* out, size_t bytes)
    {
        return fseeko(m_pFile.get(), off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, bytes, m_pFile.get()) == bytes;
    }
};

bool ReadText(const std::filesystem::path& path, std::string& text, std::string& error)
{
    SImageFile file;
    if (!file.Open(path))
        return Fail(error, "it is missing or not a plain file");
    // Tested before the memory is taken, so a huge file costs nothing.
    if (file.m_uBytes > CDSheetMaxBytes)
        return Fail(error, "it is " + std::to_string(file.m_uBytes) + " bytes long; at most " +
                               std::to_string(CDSheetMaxBytes) + " are read");
    text.assign(size_t(file.m_uBytes), '\0');
    // An empty file reads as an empty text and passes; the checks then refuse it for its missing
    // statements.
    if (!file.Read(0, text.data(), text.size()))
        return Fail(error, "it cannot be read");
    return true;
}
} // namespace

// Goes by the name alone. Either file of a cue pair stands for the pair. Any mix of cases is
// accepted here, so "x.Cue" gets as far as CheckCDImage, which refuses that spelling.
ECDImageKind CDImageKindOf(std::string_view path)
{
    if (EndsWithNoCase(path, ".cue") || EndsWithNoCase(path, ".bin"))
        return ECDImageKind::Cue;
    if (EndsWithNoCase(path, ".toc"))
        return ECDImageKind::Toc;
    if (EndsWithNoCase(path, ".nrg"))
        return ECDImageKind::Nrg;
    return ECDImageKind::None;
}

// Finish runs only if every line has passed, so it cannot replace the reason a line gave.
bool CheckCueSheet(std::string_view text, const std::string& dataFile, const FCDImageFileSize& fileSize,
                   std::string& error)
{
    CCueCheck check(dataFile, fileSize);
    return ForEachLine(text, error,
                       [&](int32_t number, std::string_view line) { return check.Line(number, line, error); }) &&
           check.Finish(error);
}

bool CheckTocFile(std::string_view text, const FCDImageFileSize& fileSize, std::string& error)
{
    std::vector<STocToken> tokens;
    if (!SplitTocTokens(text, tokens, error))
        return false;
    return CTocCheck(std::move(tokens), fileSize).Run(error);
}

bool CheckNrgImage(uint64_t size, const FCDImageRead& read, std::string& error)
{
    // The footer: "NERO" and a 32-bit offset in the last 8 bytes, or "NER5" and a 64-bit one in
    // the last 12; both big-endian. The offset is where the chunks begin, which libcdio reads
    // whole, footer and all: at most 4096 bytes.
    uint8_t footer[12] = {};
    // One read of the last 12 bytes serves both footers: NERO would stand at their fifth byte,
    // NER5 at their first.
    uint64_t chunks = 0;
    size_t footerBytes = 0;
    if (size >= 12 && read(size - 12, footer, 12) && std::equal(footer + 4, footer + 8, "NERO"))
    {
        chunks = ReadU32BE(footer + 8);
        footerBytes = 8;
    }
    else if (size >= 12 && std::equal(footer, footer + 4, "NER5"))
    {
        // The high half of the 64-bit offset comes first.
        chunks = (uint64_t(ReadU32BE(footer + 4)) << 32) | ReadU32BE(footer + 8);
        footerBytes = 12;
    }
    else
        return Fail(error, "it has no Nero footer: it is not a Nero image, or it is cut");
    // The offset is held below the size first, so that size - chunks cannot wrap. In an image of
    // 100000 bytes, chunks at 99000 pass with 1000 bytes, and chunks at 95000 are refused with
    // 5000.
    if (chunks >= size || size - chunks > NrgChunksMaxBytes || size - chunks < footerBytes)
        return Fail(error, "its chunks begin at byte " + std::to_string(chunks) + ", which is not in the last " +
                               std::to_string(NrgChunksMaxBytes) + " bytes before its footer");
    std::vector<uint8_t> area(size_t(size - chunks));
    if (!read(chunks, area.data(), area.size()))
        return Fail(error, "its chunks cannot be read");
    // The footer was read with the rest but is cut off here, so the walk must meet END! before it.
    return CNrgCheck(area.data(), area.size() - footerBytes).Run(error);
}

bool CheckCDImage(const std::string& path, ECDImageKind kind, std::string& source, std::string& error)
{
    const std::filesystem::path image(path);
    const std::filesystem::path folder = image.parent_path();
    const std::string extension = image.extension().string();
    // Sets the reason under the name of the file at fault, which for a cue pair is the sheet, even
    // when the .bin was given.
    auto refuse = [&](const std::string& what, const std::string& why) {
        error = "the disc image " + what + " is refused: " + why;
        return false;
    };
    std::string why;
    switch (kind)
    {
    case ECDImageKind::Cue:
    {
        // libcdio pairs "x.cue" with "x.bin" and "X.CUE" with "X.BIN", in those spellings only.
        const bool lower = extension == ".cue" || extension == ".bin";
        if (!lower && extension != ".CUE" && extension != ".BIN")
            return refuse(path, "libcdio reads a cue sheet named .cue or .CUE, with its .bin or .BIN beside it");
        // Both names are made from the one given, so "x.cue" and "x.bin" lead to the same pair, in
        // lower or in upper case throughout.
        std::filesystem::path sheet = image;
        sheet.replace_extension(lower ? ".cue" : ".CUE");
        std::filesystem::path data = image;
        data.replace_extension(lower ? ".bin" : ".BIN");
        std::string text;
        if (!ReadText(sheet, text, why))
            return refuse(sheet.string(), why);
        // FILE and CDTEXTFILE names are looked up beside the sheet, whatever the current folder
        // is.
        auto size = [&](const std::string& name, uint64_t& bytes) { return PlainFileSize(folder / name, bytes); };
        if (!CheckCueSheet(text, data.filename().string(), size, why))
            return refuse(sheet.string(), why);
        // The caller gets the sheet's path even if it gave the .bin, because that is the one
        // libcdio's cue reader opens.
        source = sheet.string();
        return true;
    }
    case ECDImageKind::Toc:
    {
        std::string text;
        if (!ReadText(image, text, why))
            return refuse(path, why);
        // libcdio finds the files of a table of contents from the current folder.
        auto size = [](const std::string& name, uint64_t& bytes) { return PlainFileSize(name, bytes); };
        if (!CheckTocFile(text, size, why))
            return refuse(path, why);
        source = path;
        return true;
    }
    case ECDImageKind::Nrg:
    {
        // The size and the chunks come from one open file, so a file put in its place meanwhile
        // cannot mix the two.
        SImageFile file;
        if (!file.Open(image))
            return refuse(path, "it is missing or not a plain file");
        auto read = [&](uint64_t offset, void* out, size_t count) { return file.Read(offset, out, count); };
        if (!CheckNrgImage(file.m_uBytes, read, why))
            return refuse(path, why);
        source = path;
        return true;
    }
    case ECDImageKind::None:
        break;
    }
    return refuse(path, "it is no cue sheet, table of contents or Nero image");
}
