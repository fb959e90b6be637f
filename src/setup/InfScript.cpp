/*
 * Turns the text of a setup script into logical lines and finds sections, keys and fields in them.
 * Loading splits the bytes into physical lines, drops blank and comment lines, joins continued
 * ones and then substitutes the "%key%" tokens in place. Lookups go through a cursor that holds
 * line indices into the script, so the script must outlive the cursor; substitution rewrites lines
 * but never adds or removes one, which keeps the indices valid. Fields are parsed afresh from the
 * line at each read. Substitution is held to limits on size and work, and once one is passed the
 * script stays marked as overgrown.
 */
#include "setup/InfScript.h"

#include "core/Log.h"
#include "platform/SharedLibrary.h"
#include "setup/SetupFiles.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace
{

constexpr size_t PhysicalLineLength = 255;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Physical lines: a line feed ends a line and is not kept, carriage returns are dropped wherever
// they stand, and a longer line comes in pieces of 255 characters, each noted in longLines.
// fileLines gets, for each physical line, the number of the file's line it comes from.
std::vector<std::string> SplitPhysicalLines(std::string_view bytes, std::vector<SInfLongLine>& longLines,
                                            std::vector<size_t>& fileLines)
{
    std::vector<std::string> lines;
    std::string line;
    // Tells whether characters wait in line at the end of the input, so that a last line without a
    // line feed is kept and a final line feed adds no empty line.
    bool pending = false;
    size_t fileLine = 1;
    size_t length = 0;  // of the file's line so far, carriage returns left out
    auto endLine = [&]() {
        if (length > PhysicalLineLength)
            longLines.push_back({fileLine, length});
        ++fileLine;
        length = 0;
    };
    for (char c : bytes)
    {
        if (c == '\n')
        {
            lines.push_back(std::move(line));
            fileLines.push_back(fileLine);
            line.clear();
            pending = false;
            endLine();
            continue;
        }
        if (c == '\r')
            continue;
        // The cut is made only when one more character arrives, so a line of exactly 255 stays
        // whole. A line of 600 gives pieces of 255, 255 and 90, all with the same file line
        // number, and one entry in longLines.
        if (line.size() == PhysicalLineLength)
        {
            lines.push_back(std::move(line));
            fileLines.push_back(fileLine);
            line.clear();
        }
        line += c;
        ++length;
        pending = true;
    }
    if (pending)
    {
        lines.push_back(std::move(line));
        fileLines.push_back(fileLine);
    }
    // Notes a last line that is too long and has no line feed; after a final line feed the length
    // is 0 and nothing is added.
    endLine();
    return lines;
}

bool IsSkipped(const std::string& line)
{
    for (char c : line)
        if (!IsBlank(c))
            return c == ';';
    return true;
}

// Where a field that starts at start ends: after its closing quote, or at the next "," or "=".
size_t FieldEnd(std::string_view line, size_t start)
{
    size_t pos = start;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    if (pos < line.size() && line[pos] == '"')
    {
        ++pos;
        // An escaped quote is stepped over as a pair, so it does not close the field. Without a
        // closing quote the field runs to the end of the line.
        while (pos < line.size() && line[pos] != '"')
            pos += (line[pos] == '\\' && pos + 1 < line.size() && line[pos + 1] == '"') ? 2 : 1;
        return std::min(pos + 1, line.size());
    }
    while (pos < line.size() && line[pos] != ',' && line[pos] != '=')
        ++pos;
    return pos;
}

// Where field index begins: field 0 at the start of the line; field 1 after the first "=", or
// without one after the first ",", or without either at the start (so it equals field 0); each
// further field after the first "," that follows the end of the field before it. npos when the
// field does not exist.
size_t FieldStart(std::string_view line, int index)
{
    if (index <= 0)
        return 0;
    size_t equals = line.find('=');
    size_t comma = line.find(',');
    // An "=" wins even when a comma stands before it: in "a,b=c" field 1 is c.
    size_t start = equals != std::string_view::npos ? equals + 1 : comma != std::string_view::npos ? comma + 1 : 0;
    for (int current = 1; current < index; ++current)
    {
        // Searching from the end of the field keeps commas inside quotes from counting. In k = a,
        // "b,c", d the fields 1 to 3 are a, then b,c and then d.
        size_t next = line.find(',', FieldEnd(line, start));
        if (next == std::string_view::npos)
            return std::string_view::npos;
        start = next + 1;
    }
    return start;
}

} // namespace

void CInfScript::SetLimits(size_t fileBytes)
{
    // Both limits grow with the file: one of 10000 bytes may reach 262144 + 640000 = 902144 bytes
    // of lines, and its substitutions may scan 16777216 + 40960000 = 57737216 bytes. They must be
    // set before the first ReplaceInScript, which checks against them.
    m_uMaxBytes = (size_t(256) << 10) + 64 * fileBytes;
    m_uMaxWork = (uint64_t(16) << 20) + 4096 * uint64_t(fileBytes);
}

size_t CInfScript::Bytes() const
{
    size_t bytes = 0;
    // The extra byte per line stands for its line end, so empty lines count towards the limit too.
    for (const std::string& line : m_aLines)
        bytes += line.size() + 1;
    return bytes;
}

SInfField ParseInfField(std::string_view line, int index)
{
    SInfField field;
    if (index < 0)
        return field;
    size_t pos = FieldStart(line, index);
    if (pos == std::string_view::npos)
        return field;
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    // The text is cut at this capacity, but m_uSourceLength still counts the field as written,
    // which is how callers notice a value that is too long.
    const size_t capacity = InfWorkBufferSize - 1;
    auto append = [&](std::string_view text) {
        if (field.m_sText.size() < capacity)
            field.m_sText.append(text.substr(0, capacity - field.m_sText.size()));
    };
    if (pos < line.size() && line[pos] == '"')
    {
        size_t open = pos++;
        while (pos < line.size() && line[pos] != '"')
        {
            if (line[pos] == '\\' && pos + 1 < line.size() && line[pos + 1] == '"')
            {
                append("\"");
                pos += 2;
            }
            else if (line[pos] == '\\' && pos + 1 < line.size() && line[pos + 1] == 'n')
            {
                append("\r\n");
                pos += 2;
            }
            else
                append(line.substr(pos++, 1));
        }
        // Counts the opening quote and the escapes as written, but not the closing quote. An empty
        // pair of quotes therefore has length 1, while a missing field has 0, and ReadInfString
        // tells the two apart by this.
        field.m_uSourceLength = pos - open;
        return field;
    }
    size_t end = pos;
    while (end < line.size() && line[end] != ',' && line[end] != '=')
        ++end;
    // Only spaces are trimmed here; a tab before the separator stays part of the value.
    while (end > pos && line[end - 1] == ' ')
        --end;
    append(line.substr(pos, end - pos));
    field.m_uSourceLength = end - pos;
    return field;
}

std::unique_ptr<CInfScript> ParseInfText(std::string_view bytes, std::string_view stringsSection)
{
    auto script = std::make_unique<CInfScript>();
    script->SetLimits(bytes.size());
    std::vector<size_t> fileLines;
    std::vector<std::string> physical = SplitPhysicalLines(bytes, script->m_aLongLines, fileLines);
    for (size_t i = 0; i < physical.size(); ++i)
    {
        if (IsSkipped(physical[i]))
            continue;
        // One number per logical line, that of its first physical line, so m_auFileLines stays
        // parallel to m_aLines and InfLinePlace can use the same index for both.
        script->m_auFileLines.push_back(fileLines[i]);
        std::string logical = std::move(physical[i]);
        // A trailing backslash joins the next line that is not skipped, as it stands.
        while (!logical.empty() && logical.back() == '\\')
        {
            logical.pop_back();
            size_t next = i + 1;
            // Blank and comment lines between the two halves are passed over: "a\", "; note",
            // "b\", "c" become "abc". When no line follows, the backslash is dropped and the text
            // before it is kept.
            while (next < physical.size() && IsSkipped(physical[next]))
                ++next;
            if (next >= physical.size())
                break;
            logical += physical[next];
            i = next;
        }
        script->m_aLines.push_back(std::move(logical));
    }

    CInfCursor cursor;
    // An empty or unknown section name falls back to "Strings".
    if (stringsSection.empty() || !FindInfSection(*script, stringsSection, nullptr, cursor))
        stringsSection = "Strings";
    // The order decides which value wins: a key found in both sections is replaced here first, so
    // no token is left for "StringsCommon" to fill.
    ApplyStringsSection(*script, stringsSection);
    ApplyStringsSection(*script, "StringsCommon");
    // The substitution stopped part way, so some tokens may be replaced and others not; such a
    // script is not handed out.
    if (script->IsOvergrown())
        return nullptr;
    return script;
}

std::unique_ptr<CInfScript> ReadInfFile(const std::string& path, std::string_view stringsSection)
{
    std::string bytes;
    if (!ReadWholeSetupFile(path, bytes))
        return nullptr;
    std::unique_ptr<CInfScript> script = ParseInfText(bytes, stringsSection);
    if (!script)
    {
        CrashLogPrintf("%s: its text substitutions grow beyond what the installer takes\n", path.c_str());
        return nullptr;
    }
    script->m_sPath = path;
    // The installer's lines hold 255 characters, as they always have; a longer one is kept in
    // pieces, which would otherwise cut a value short without a word.
    constexpr size_t Named = 8;
    const std::vector<SInfLongLine>& longLines = script->m_aLongLines;
    for (size_t i = 0; i < longLines.size() && i < Named; ++i)
    {
        const SInfLongLine& line = longLines[i];
        // Rounds up: 256 characters make 2 pieces and 600 make 3, so one or two further lines are
        // reported.
        const size_t pieces = (line.m_uLength + PhysicalLineLength - 1) / PhysicalLineLength;
        const std::string rest =
            pieces == 2 ? "a line of its own" : std::to_string(pieces - 1) + " lines of their own (255 characters each at most)";
        SetupLogPrintf("Setup: line %zu of %s holds %zu characters, more than the 255 a line of setup.inf holds: "
                       "it is cut at 255 characters and the rest is read as %s\n",
                       line.m_uLine, PathForLine(path).c_str(), line.m_uLength, rest.c_str());
    }
    if (longLines.size() > Named)
        SetupLogPrintf("Setup: %zu more lines of %s are longer than 255 characters and cut as well\n",
                       longLines.size() - Named, PathForLine(path).c_str());
    return script;
}

std::unique_ptr<CInfScript> LoadInfScript(const std::string& fileName, const std::string& folder,
                                          std::string_view stringsSection, std::string* folderOut)
{
    std::string base = folder.empty() ? ProgramFolder() : folder;
    AppendSeparator(base);
    // Set before the file is read, so the caller gets the folder, with its separator, even when
    // the result is null.
    if (folderOut)
        *folderOut = base;
    std::unique_ptr<CInfScript> script = ReadInfFile(base + fileName, stringsSection);
    // Comes after the strings are applied, so a string value that holds %SRCDIR% is resolved
    // wherever it was inserted. The folder goes in without its last separator, leaving the script
    // to write the one that follows.
    if (script)
        ReplaceInScript(*script, "%SRCDIR%", WithoutSeparator(base));
    return script;
}

std::optional<std::string_view> InfSectionName(std::string_view line)
{
    // The bracket must be the first character of the line. Text after "]" is ignored, and without
    // a "]" the rest of the line is the name.
    if (line.empty() || line[0] != '[')
        return std::nullopt;
    size_t close = line.find(']');
    return line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
}

bool FindInfSection(const CInfScript& script, std::string_view section, const char* key, CInfCursor& cursor)
{
    const std::vector<std::string>& lines = script.m_aLines;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // Names are compared with case, and the first section of that name is taken; a later one
        // with the same name is not reached from here.
        std::optional<std::string_view> name = InfSectionName(lines[i]);
        if (!name || *name != section)
            continue;
        size_t end = i + 1;
        while (end < lines.size() && !(lines[end].size() > 0 && lines[end][0] == '['))
            ++end;
        // The cursor is set before the key is looked for, so when the key is missing the result is
        // false but the cursor stands on the section's first line. m_uEnd is the next header or
        // the end of the script.
        cursor.m_pScript = &script;
        cursor.m_uHeader = i;
        cursor.m_uEnd = end;
        cursor.m_uCurrent = i + 1;
        return key ? FindInfKey(cursor, key) : true;
    }
    return false;
}

std::vector<std::string> InfListedLines(const CInfScript& script, std::string_view key)
{
    // Each section's first header, found once: a script's work stays in proportion to its size.
    const std::vector<std::string>& lines = script.m_aLines;
    std::unordered_map<std::string, size_t> headers;
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::optional<std::string_view> name = InfSectionName(lines[i]))
            headers.emplace(std::string(*name), i);
    std::vector<std::string> listed;
    std::unordered_set<std::string> seen;
    for (const std::string& line : lines)
    {
        // The key may stand in any section and is compared without case. A line "key = a,b,a"
        // gives the lines of [a] and then those of [b], each section once.
        if (InfSectionName(line) || !EqualsNoCase(ParseInfField(line, 0).m_sText, key))
            continue;
        for (int index = 1;; ++index)
        {
            std::string name = ParseInfField(line, index).m_sText;
            // A missing field and an empty one both read as empty, so the list of names ends at
            // the first gap.
            if (name.empty())
                break;
            const auto header = headers.find(name);
            // A name without a section is passed over and the names after it are still read.
            if (header == headers.end() || !seen.insert(name).second)
                continue;
            for (size_t i = header->second + 1; i < lines.size() && !(lines[i].size() > 0 && lines[i][0] == '['); ++i)
                listed.push_back(lines[i]);
        }
    }
    return listed;
}

bool FindInfKey(CInfCursor& cursor, std::string_view key)
{
    if (!cursor.m_pScript || key.empty())
        return false;
    // The search starts at the header wherever the cursor stands, so repeated calls find the same
    // first match. A failed search leaves the cursor where it was.
    for (size_t i = cursor.m_uHeader + 1; i < cursor.m_uEnd; ++i)
    {
        std::string_view line = cursor.m_pScript->m_aLines[i];
        if (line.size() <= key.size() || line.substr(0, key.size()) != key)
            continue;
        size_t pos = key.size();
        // The key must begin the line, match in case and be followed by at least one blank before
        // the "=". This also keeps "Name" from matching a line that starts with "NameTwo".
        if (line[pos] != ' ' && line[pos] != '\t')
            continue;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos < line.size() && line[pos] == '=')
        {
            cursor.m_uCurrent = i;
            return true;
        }
    }
    return false;
}

bool NextInfLine(CInfCursor& cursor)
{
    // A cursor at the end of its section stays there, so calling again is harmless and still gives
    // false.
    if (!cursor.m_pScript || cursor.m_uCurrent >= cursor.m_uEnd)
        return false;
    ++cursor.m_uCurrent;
    return cursor.m_uCurrent < cursor.m_uEnd;
}

std::string InfLinePlace(const CInfCursor& cursor)
{
    // The cursor must already have been set on a script, as FindInfSection does. An index past the
    // last line is shown as "?".
    const CInfScript& script = *cursor.m_pScript;
    std::string place =
        "line " +
        (cursor.m_uCurrent < script.m_auFileLines.size() ? std::to_string(script.m_auFileLines[cursor.m_uCurrent])
                                                         : std::string("?")) +
        " of " + (script.m_sPath.empty() ? std::string("setup.inf") : PathForLine(script.m_sPath));
    if (cursor.m_uHeader < script.m_aLines.size())
        if (std::optional<std::string_view> section = InfSectionName(script.m_aLines[cursor.m_uHeader]))
            place += ", in [" + std::string(*section) + "]";
    return place;
}

size_t ReadInfField(const CInfCursor& cursor, int index, std::string& text, size_t size)
{
    text.clear();
    if (!cursor.HasLine())
        return 0;
    SInfField field = ParseInfField(cursor.Line(), index);
    // size counts a terminating zero, and the length is that of the field as written. With size 8,
    // seven unquoted characters fit, but seven in quotes have length 8 and leave text empty. A
    // value that does not fit is never cut; the returned length tells the caller why the text is
    // empty.
    if (field.m_uSourceLength + 1 <= size)
        text = std::move(field.m_sText);
    return field.m_uSourceLength;
}

size_t ReadInfField(const CInfCursor& cursor, int index, char* buffer, size_t size)
{
    std::string text;
    size_t length = ReadInfField(cursor, index, text, size);
    // A null buffer or a size of 0 writes nothing and still gives the length; otherwise the buffer
    // always ends in a zero.
    if (buffer && size > 0)
    {
        size_t copy = std::min(text.size(), size - 1);
        std::copy_n(text.data(), copy, buffer);
        buffer[copy] = 0;
    }
    return length;
}

bool ParseInfNumber(std::string_view field, int& number)
{
    number = 0;
    size_t pos = 0;
    while (pos < field.size() && IsBlank(field[pos]))
        ++pos;
    bool negative = false;
    size_t digits = pos;
    if (digits < field.size() && (field[digits] == '-' || field[digits] == '+'))
        negative = field[digits++] == '-';
    // The cap keeps a long run of digits from overflowing and still lies outside the range of int,
    // so the clamp below sees that the value is too large: "3000000000" gives 2147483647. Reading
    // stops at the first character that is no digit, so "12abc" gives 12.
    constexpr int64_t Limit = int64_t(1) << 32;
    if (digits < field.size() && field[digits] >= '0' && field[digits] <= '9')
    {
        int64_t value = 0;
        while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9')
            value = std::min(value * 10 + (field[digits++] - '0'), Limit);
        value = negative ? -value : value;
        number = int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        return true;
    }
    // Not decimal: hexadecimal, with an optional 0x.
    size_t hex = digits;
    if (hex + 1 < field.size() && field[hex] == '0' && (field[hex + 1] == 'x' || field[hex + 1] == 'X'))
        hex += 2;
    auto hexValue = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (hex >= field.size() || hexValue(field[hex]) < 0)
        return false;
    uint64_t value = 0;
    // Held at 32 bits instead of wrapping round, so nine F digits give the same value as eight.
    while (hex < field.size() && hexValue(field[hex]) >= 0)
        value = std::min<uint64_t>(value * 16 + uint64_t(hexValue(field[hex++])), 0xFFFFFFFFu);
    uint32_t bits = uint32_t(value);
    // The bits are taken as a signed number: "FFFFFFFF" gives -1, and "-F" gives -15. Negating as
    // unsigned avoids signed overflow.
    number = int(negative ? 0u - bits : bits);
    return true;
}

bool ReadInfNumber(const CInfCursor& cursor, int index, int& number)
{
    number = 0;
    std::string text;
    ReadInfField(cursor, index, text, InfNumberSize);
    // A field too long for InfNumberSize comes back empty, so it fails like a missing one, with
    // number at 0.
    return !text.empty() && ParseInfNumber(text, number);
}

bool ReadInfText(CInfCursor& cursor, std::string_view key, std::string& text)
{
    text.clear();
    if (!FindInfKey(cursor, key))
        return false;
    // The result says only that the key was found: a value that is empty or too long still gives
    // true with an empty text. The cursor is left on the key's line, where further fields can be
    // read.
    ReadInfField(cursor, 1, text, InfTextSize);
    return true;
}

std::optional<std::string> ReadInfString(const CInfCursor& cursor, int index)
{
    std::string text;
    // Tests the written length and not the text, so a pair of quotes with nothing inside gives an
    // empty string, and so does a value that is too long.
    if (ReadInfField(cursor, index, text, InfWorkBufferSize) == 0)
        return std::nullopt;
    return text;
}

std::string InfFieldText(const CInfCursor& cursor, int index, size_t size)
{
    std::string text;
    ReadInfField(cursor, index, text, size);
    return text;
}

int InfFieldNumber(const CInfCursor& cursor, int index)
{
    int number = 0;
    // The status is dropped, so a missing or unreadable number cannot be told from a written 0;
    // ReadInfNumber tells them apart.
    ReadInfNumber(cursor, index, number);
    return number;
}

bool ApplyStringsSection(CInfScript& script, std::string_view section)
{
    CInfCursor cursor;
    if (!FindInfSection(script, section, nullptr, cursor))
        return false;
    // The section's own lines change as its keys are substituted: read each one as it stands
    // when its turn comes.
    for (; cursor.HasLine(); NextInfLine(cursor))
    {
        // Copies and not views, because ReplaceInScript may rewrite the very line they come from.
        // With "A = x" and "B = %A%y", the second line already reads "B = xy" when its turn comes.
        std::string key, value;
        if (ReadInfField(cursor, 0, key, InfKeySize) == 0 || key.empty())
            continue;
        // A value too long for the buffer was left empty by the read; without this test its tokens
        // would be replaced by nothing.
        if (ReadInfField(cursor, 1, value, InfWorkBufferSize) >= InfWorkBufferSize)
            continue;
        if (!ReplaceInScript(script, "%" + key + "%", value))
            break;
    }
    // True means that the section exists, even when the loop stopped early; whether the limits
    // held is told by IsOvergrown.
    return true;
}

bool ReplaceInScript(CInfScript& script, std::string_view text, std::string_view replacement)
{
    // An empty text would match at every position without moving on, so it counts as done. Once
    // overgrown, every further call fails.
    if (text.empty() || script.m_bOvergrown)
        return !script.m_bOvergrown;
    size_t bytes = script.Bytes();
    // Charged before the scan and whether or not anything matches, so many keys over a large
    // script reach the limit even if no line grows.
    script.m_uWork += bytes + script.m_aLines.size() * 16;
    if (script.m_uWork > script.m_uMaxWork)
    {
        script.m_bOvergrown = true;
        return false;
    }
    for (std::string& line : script.m_aLines)
    {
        size_t pos = line.find(text);
        if (pos == std::string::npos)
            continue;
        std::string changed;
        size_t from = 0;
        // The search goes on in the old line behind the match, so the inserted text is not scanned
        // again and a replacement that contains its own token cannot loop.
        for (; pos != std::string::npos; pos = line.find(text, from))
        {
            changed.append(line, from, pos - from);
            changed.append(replacement);
            from = pos + text.size();
        }
        changed.append(line, from, std::string::npos);
        // Only growth is added and shrinking is not taken off: a line that goes from 3 to 10
        // characters adds 7, one from 10 to 3 adds nothing. The sum is thus never below the real
        // size.
        bytes += changed.size() - std::min(changed.size(), line.size());
        if (bytes > script.m_uMaxBytes)
        {
            // Lines before this one are already changed and this one is not, so the script is left
            // half substituted.
            script.m_bOvergrown = true;
            return false;
        }
        line = std::move(changed);
    }
    return true;
}

bool ReplaceDestinationToken(CInfScript& script, unsigned number, std::string_view folder)
{
    // The closing "%" is part of the token, so number 1 does not touch "%12%".
    return ReplaceInScript(script, "%" + std::to_string(number) + "%", folder);
}
