#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A line of the file longer than a physical line (255 characters), read in pieces: its number in
// the file (from 1) and its length, carriage returns left out.
struct SInfLongLine
{
    size_t m_uLine = 0;
    size_t m_uLength = 0;
};

// "setup.inf" in memory: its logical lines in file order. Substitutions edit the lines in place.
// Sections begin at a line whose first character is "["; keys and section names are compared
// case-sensitively, as the installer always has.
class CInfScript
{
public:
    std::vector<std::string> m_aLines;
    // For each of m_aLines, the number in the file (from 1) of the line it begins on.
    std::vector<size_t> m_auFileLines;
    // The file the script was read from ("" for one made from text).
    std::string m_sPath;
    // The file's lines that were cut into pieces, in file order.
    std::vector<SInfLongLine> m_aLongLines;

    // The script's own limits, set from the size of its file: text substitutions may not grow it
    // past m_uMaxBytes, nor scan more than m_uMaxWork bytes in all, so a small file never makes
    // the installer work far beyond it. Real scripts stay far below both.
    void SetLimits(size_t fileBytes);

    size_t Bytes() const;
    // Set once a substitution was refused for the limits above.
    bool IsOvergrown() const { return m_bOvergrown; }

    size_t m_uMaxBytes = 256u << 10;
    uint64_t m_uMaxWork = 16ull << 20;
    uint64_t m_uWork = 0;
    bool m_bOvergrown = false;
};

// A place in a script: the header line of the current section, the line after the section and
// the current line (indices into the script's lines).
struct CInfCursor
{
    const CInfScript* m_pScript = nullptr;
    size_t m_uHeader = 0;
    size_t m_uEnd = 0;
    size_t m_uCurrent = 0;

    // True while the current line lies inside the section.
    bool HasLine() const { return m_pScript && m_uCurrent < m_uEnd; }
    const std::string& Line() const { return m_pScript->m_aLines[m_uCurrent]; }
};

// The installer's buffers: a field is assembled in a work buffer of this size.
constexpr size_t InfWorkBufferSize = 4096;
constexpr size_t InfTextSize = 60;      // ReadInfText: at most 59 characters
constexpr size_t InfNumberSize = 64;    // a number field holds at most 63 characters
constexpr size_t InfKeySize = 30;       // strings-section keys: at most 29 characters

// Splits bytes into logical lines (comments and blank lines skipped, backslash continuations
// joined, carriage returns dropped, physical lines of at most 255 characters) and applies the
// strings sections: the named one when it exists, else "Strings"; then "StringsCommon".
// Null, with the reason logged, when the substitutions outgrow the script's limits.
std::unique_ptr<CInfScript> ParseInfText(std::string_view bytes, std::string_view stringsSection);
// The file read as it is; null when it cannot be opened (or outgrows the limits). Each line longer
// than 255 characters is said in the setup log (the first eight by number, the rest counted).
std::unique_ptr<CInfScript> ReadInfFile(const std::string& path, std::string_view stringsSection);
// fileName in folder (which gets a trailing "/" when it lacks one; the running program's folder
// when empty); afterwards "%SRCDIR%" is replaced by the folder without its trailing separator.
// folderOut receives the folder used.
std::unique_ptr<CInfScript> LoadInfScript(const std::string& fileName, const std::string& folder,
                                          std::string_view stringsSection, std::string* folderOut = nullptr);

// The name of a header line (between "[" and the first "]"), or nothing for other lines.
std::optional<std::string_view> InfSectionName(std::string_view line);

bool FindInfSection(const CInfScript& script, std::string_view section, const char* key, CInfCursor& cursor);
// The lines of each section that a line with this key (compared without regard to case) lists in
// its fields 1, 2, ... anywhere in the script ("AddReg = Registry, More"): each section once.
std::vector<std::string> InfListedLines(const CInfScript& script, std::string_view key);
// The key line inside the cursor's section, made the current line. A key is followed by at least
// one space or tab, then optional blanks, then "=".
bool FindInfKey(CInfCursor& cursor, std::string_view key);
// Moves to the next line; false when the section has ended.
bool NextInfLine(CInfCursor& cursor);
// Where the cursor's line stands, for a line of the log: "line 12 of <file>, in [Section]".
std::string InfLinePlace(const CInfCursor& cursor);

// One field of a line: its text (at most InfWorkBufferSize - 1 characters) and its source length
// (for a quoted field counted from the opening quote with each escape as written; 0 for an
// empty or missing field).
struct SInfField
{
    std::string m_sText;
    size_t m_uSourceLength = 0;
};
SInfField ParseInfField(std::string_view line, int index);

// The field into buffer when its source length plus one fits size (buffer is "" otherwise);
// returns the source length.
size_t ReadInfField(const CInfCursor& cursor, int index, char* buffer, size_t size);
// The same with a std::string as buffer of the given size.
size_t ReadInfField(const CInfCursor& cursor, int index, std::string& text, size_t size);
// A signed decimal number, or when the field does not begin with one, hexadecimal (optional 0x).
// false (number 0) when the field is neither.
bool ReadInfNumber(const CInfCursor& cursor, int index, int& number);
bool ParseInfNumber(std::string_view field, int& number);
// Field 1 of the key line (at most 59 characters); "" and false when the key is absent.
bool ReadInfText(CInfCursor& cursor, std::string_view key, std::string& text);
// The field, or nothing for an empty field.
std::optional<std::string> ReadInfString(const CInfCursor& cursor, int index);
// The field as text ("" when empty, missing or longer than size allows), and the field as a
// number (0 when it is none): the readers of settings lines use these.
std::string InfFieldText(const CInfCursor& cursor, int index, size_t size = InfWorkBufferSize);
int InfFieldNumber(const CInfCursor& cursor, int index);

// Substitutes every "%key%" of the section's lines everywhere in the script; false when the
// section does not exist.
bool ApplyStringsSection(CInfScript& script, std::string_view section);
// Every occurrence in every line; text inserted is not searched again. false when the limits
// refused it.
bool ReplaceInScript(CInfScript& script, std::string_view text, std::string_view replacement);
// "%<number>%" (the installer uses 65600) replaced by the folder.
bool ReplaceDestinationToken(CInfScript& script, unsigned number, std::string_view folder);
