#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ".scr" scripts: the syntax of every text data and settings file of the engine.
//
//   !Name(i,f,s)          declares a keyword and the types of its arguments (i or n int,
//                         f float, s string); a later declaration of a name hides an older one
//   Name(1, 2.5, "text")  a statement: exactly the declared arguments
//   Name() { ... }        a statement with a block of statements, its children
//   !include("file.scr")  the statements of another file, relative to this file's folder
//   // to CR LF (a lone LF does not end it), /* to */ comments
//                         a file with LF-only line ends loses every line after its first "//"
//                         comment: the parser says so once for the file (GetHiddenLines)
//
// The parser turns a script into a tree of CScriptKeyword nodes with typed CScriptParam
// arguments and knows no keyword itself: each reader walks the tree and picks out the names it
// knows (IsNamed), checks an argument's type before taking its value, and passes every string it
// uses through CTextMacroTable::Expand, storing the result back.

// One argument of a statement, or one argument type of a declaration. The arguments of a
// statement are a chain through m_pNext; deleting a node deletes the rest of its chain too.
class CScriptParam
{
public:
    enum EType : int32_t
    {
        TypeInt = 0,
        TypeFloat = 1,
        TypeString = 2,
    };

    virtual ~CScriptParam();
    CScriptParam& operator=(const CScriptParam&) = delete;

    bool IsInt() const { return m_eType == TypeInt; }
    bool IsFloat() const { return m_eType == TypeFloat; }
    bool IsString() const { return m_eType == TypeString; }

    // The value when the argument has that type; 0, 0.0 or null for any other type.
    int32_t GetInt() const;
    float GetFloat() const;
    // Writable, so that a reader can store the macro-expanded text back in place.
    std::string* GetText();
    const std::string* GetText() const;

    const EType m_eType;
    CScriptParam* m_pNext = nullptr;

protected:
    explicit CScriptParam(EType eType) : m_eType(eType) {}
    // Copies the rest of other's chain as well (texts duplicated).
    CScriptParam(const CScriptParam& other);
};

class CScriptIntParam final : public CScriptParam
{
public:
    explicit CScriptIntParam(int32_t iValue = 0) : CScriptParam(TypeInt), m_iValue(iValue) {}
    CScriptIntParam(const CScriptIntParam& other) = default;  // copies the chain behind it

    int32_t m_iValue;
};

class CScriptFloatParam final : public CScriptParam
{
public:
    explicit CScriptFloatParam(float fValue = 0.0f) : CScriptParam(TypeFloat), m_fValue(fValue) {}
    CScriptFloatParam(const CScriptFloatParam& other) = default;  // copies the chain behind it

    float m_fValue;
};

class CScriptStringParam final : public CScriptParam
{
public:
    explicit CScriptStringParam(std::string sText = {}) : CScriptParam(TypeString), m_sText(std::move(sText)) {}
    CScriptStringParam(const CScriptStringParam& other) = default;  // copies the chain behind it

    std::string m_sText;  // the bytes between the quotes, escapes resolved (cp1250 in data files)
};

// One statement with its arguments and block, or one declaration (its parameters then carry
// only their types). Statements of a block are a chain through m_pNext; m_pChildren is the
// first statement of the block in braces after the statement.
class CScriptKeyword
{
public:
    static constexpr size_t NameSize = 32;  // at most 31 characters and the terminator

    CScriptKeyword() = default;
    // Frees the arguments, the block and every following statement, so deleting a list's first
    // statement frees the whole tree. Long lists and deep blocks are walked without recursion.
    ~CScriptKeyword();
    CScriptKeyword(const CScriptKeyword&) = delete;
    CScriptKeyword& operator=(const CScriptKeyword&) = delete;

    const char* GetName() const { return m_sName; }
    // Stores the name as given, cut at 31 bytes (the parser lower-cases names before).
    void SetName(std::string_view name);
    // Names compare without regard to case: "WaterQuality" matches the stored "waterquality".
    bool IsNamed(std::string_view name) const;
    // Argument index (0 = first), or null when the statement has fewer.
    CScriptParam* GetParam(size_t index) const;

    // Writes this keyword, its block and its following statements in the binary keyword form
    // (little-endian int32 fields):
    //   record:    16, name length n (<= 31), n name bytes, the arguments, then 32 and the record
    //              of the first child when there is a block, then the next statement's record,
    //              or -1 after the last statement of a chain
    //   argument:  type; 0: int32 value; 1: float32 value; 2: length m and m bytes of text
    // False when the file refused a write.
    bool SaveBinary(FILE* file) const;
    // Reads one record chain written by SaveBinary, leaving the file just after it. Null, with
    // nothing kept, on a truncated record, a name longer than 31 bytes, a negative length, an
    // unknown tag, a second block for one statement or blocks nested deeper than the parser
    // allows.
    static std::unique_ptr<CScriptKeyword> LoadBinary(FILE* file);

    char m_sName[NameSize] = {};
    CScriptParam* m_pParams = nullptr;
    CScriptKeyword* m_pNext = nullptr;
    CScriptKeyword* m_pChildren = nullptr;
};

// A "//" comment that ran on over the lines after it, whose line ends were not CR LF (a file saved
// with LF-only line ends): where it stands and which lines it hid. Lines count from 1; a line
// ends at an LF, or at a CR that no LF follows. Hidden lines that hold only a "//" comment lose
// nothing and do not count.
struct SHiddenLines
{
    int m_iCommentLine = 0;    // 0: no comment hid a line
    int m_iFirst = 0;          // the first and the last hidden line with more on it than a comment
    int m_iLast = 0;
    bool m_bToTheEnd = false;  // the comment ran to the end of the data
    char m_cLineEnd = '\n';    // what ended the comment's own line, alone: '\n' or '\r'
    size_t m_uStart = 0;       // the comment's bytes, from its "//" to where it ended
    size_t m_uEnd = 0;
};

// The reader of one script held in memory.
//
// Whole files: Parse() (what ParseScriptFile uses), or ParseFile(failed) when the statements read
// before an error are wanted too. Readers with needs of their own drive ParseBlock and the token
// routines directly.
class CScriptFileParser
{
public:
    // Limits that keep a hostile or broken script from exhausting the stack: includes within
    // includes, and blocks within blocks (counted across included files). Going past either
    // fails the parse, as does a file that includes itself directly or through others.
    static constexpr int MaxIncludeDepth = 32;
    static constexpr int MaxBlockDepth = 256;
    // The bytes of all included files of one parse together, a file included twice counted
    // twice: past it the parse fails. A file included again in the same place (same name, same
    // depths, same declarations in scope) is read and parsed once per parse; its statements
    // are copied from the first time.
    static constexpr size_t MaxIncludedBytes = 8 * 1024 * 1024;

    // What GetChar answers at the end of the data. Every byte, 0xFF included, is data.
    static constexpr int EndOfData = -1;

    // Reads the whole file (through the path resolver). A file that cannot be read leaves the
    // parser empty: parsing it yields no statements and no error. Included files are looked
    // for in this file's directory: the path up to its last "\", or, when it has none, up to its
    // last "/".
    explicit CScriptFileParser(std::string_view path);
    // A copy of a memory block; its includes are taken relative to the current folder.
    CScriptFileParser(const void* data, size_t size);
    virtual ~CScriptFileParser();
    CScriptFileParser(const CScriptFileParser&) = delete;
    CScriptFileParser& operator=(const CScriptFileParser&) = delete;

    // The statements of the whole script; null when it holds none or the parse failed. A
    // failure after at least one top-level statement was taken logs
    // "Parser: file [%s] cannot be parsed!\n"; the partial tree is discarded.
    std::unique_ptr<CScriptKeyword> Parse();
    // The statements of the whole script, also those read before an error (the caller frees the
    // list by deleting its first statement); rbFailed tells whether the parse failed.
    CScriptKeyword* ParseFile(bool& rbFailed);

    // Parses statements up to the end of the data, or, when bNested, up to the closing "}".
    // rpDeclarations is the head of the declaration list in scope, newest first; a whole file
    // (bNested false) leaves its declarations there for the caller to free (FreeKeywords), a
    // nested block removes its own at the "}". rbFailed is set on the first error and never
    // cleared; the statements read before the error are returned.
    CScriptKeyword* ParseBlock(CScriptKeyword*& rpDeclarations, bool& rbFailed, bool bNested);
    // Deletes a statement or declaration list; null is allowed.
    static void FreeKeywords(CScriptKeyword* pList);

    // Token routines.
    int GetChar();          // next byte (0..255), or EndOfData
    int UngetChar();        // one byte back; -1 at the start of the data, else 0
    int SkipWhitespace();   // spaces, TABs, CRs, LFs and comments; -1 when the data ends, else 0
    bool AtEnd() const { return m_uPosition >= m_aData.size(); }
    void Rewind() { m_uPosition = 0; }
    // A run of word characters (A-Z, a-z, 0-9, "_") into a buffer of size bytes, terminated.
    // False when the run fills the buffer ("word limit exceeded") or runs into the end of the data.
    bool ReadWord(char* buffer, size_t size);
    // Arguments as the syntax writes them; null and rbFailed set (after the error message) when
    // the text is not one.
    std::unique_ptr<CScriptParam> ReadInt(bool& rbFailed);
    std::unique_ptr<CScriptParam> ReadFloat(bool& rbFailed);
    std::unique_ptr<CScriptParam> ReadString(bool& rbFailed);
    // The comment bodies after "//" and "/*": skip to just after the next CR LF or "*/";
    // -1 when the data ends first.
    int SkipLineComment();
    int SkipBlockComment();
    // Offsets of the first byte of the line holding the position, and of the CR or LF that ends
    // it (or the size of the data).
    size_t GetLineStart() const;
    size_t GetLineEnd() const;

    size_t GetPosition() const { return m_uPosition; }
    size_t GetSize() const { return m_aData.size(); }
    const std::string& GetDirectory() const { return m_sDirectory; }

    // The first "//" comment of this file (not of the files it includes) that hid a line with
    // something on it, as far as the parse read. A parser of a file says it once in "crash.log"
    // (once for the file in the process, however often it is parsed): the line of the comment,
    // the lines it hid, and that the file wants CR LF line ends.
    const SHiddenLines& GetHiddenLines() const { return m_HiddenLines; }
    // The bytes of that comment, from its "//"; empty when there is none.
    std::string_view GetHiddenText() const;

protected:
    // Receives every parse error in order, those of included files too; the engine's parser
    // shows nothing.
    virtual void ReportError(const char* format, va_list args);

private:
    enum class EError;  // the messages given to ReportError, with their texts in the source
    struct SIncludeCache;  // the included files of one parse, held by the file that began it

    int PeekChar() const;
    void StepBack(int c);
    int SkipPast(int first, int second);
    int ReadSign(bool& rbNegative);
    void Error(EError eError, const char* sArgument = nullptr);
    std::nullptr_t Fail(EError eError, bool& rbFailed, const char* sArgument = nullptr);
    void ForwardError(const char* format, ...);

    void NoteHiddenLines(size_t uStart);
    CScriptKeyword* ParseStatement(CScriptKeyword* pDeclarations, bool& rbFailed);
    CScriptKeyword* ParseDirective(CScriptKeyword*& rpDeclarations, bool& rbFailed);
    CScriptKeyword* ParseInclude(const std::string& sFileName, CScriptKeyword*& rpDeclarations, bool& rbFailed);
    CScriptKeyword* ParseNestedBlock(CScriptKeyword*& rpDeclarations, bool& rbFailed);
    CScriptFileParser& Root();

    std::string m_sPath;          // as given, for messages; empty for a memory block
    std::string m_sResolvedPath;  // what the path resolver made of it, to spot include cycles
    std::string m_sDirectory;     // with its trailing separator, or empty
    std::vector<uint8_t> m_aData;
    size_t m_uPosition = 0;
    SHiddenLines m_HiddenLines;

    CScriptFileParser* m_pIncluder = nullptr;  // the file whose "!include" opened this one
    int m_iIncludeDepth = 0;
    int m_iBlockDepth = 0;  // open blocks, those of the including files included
    std::unique_ptr<SIncludeCache> m_pIncludeCache;  // the root file's only
};

// Parses a whole script file; see CScriptFileParser::Parse. The caller owns the tree.
std::unique_ptr<CScriptKeyword> ParseScriptFile(std::string_view path);
// ParseScriptFile of the name with ".scr" appended.
std::unique_ptr<CScriptKeyword> ParseScriptByName(std::string_view name);

// Settings files, which the engine writes back at exit. ParseSettingsScript reads one as
// ParseScriptFile does and remembers a file that failed to parse: it holds a user's edit, so
// MayRewriteSettings then answers false for it (saying so once in "crash.log") and the edit is
// not replaced by defaults. A file that parses again, or a missing one, may be written.
std::unique_ptr<CScriptKeyword> ParseSettingsScript(std::string_view path);
bool MayRewriteSettings(std::string_view path);

// Writes text as the whole settings file (binary, CR LF line ends as the text has them). The
// file is replaced through a temporary renamed over it, so a kill or a full disk leaves the old
// settings or the new ones, and it is not touched when it holds the text already. A file that
// failed to parse when read is left as it is (false). When the file cannot be written,
// errorFormat is reported with the path, then the reason, and false is returned.
bool WriteSettingsFile(std::string_view path, std::string_view text, const char* errorFormat);

// printf into a std::string (settings lines hold ints and names: no locale is involved).
std::string FormatSettingsLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
