#include "core/ScriptParser.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

// ---------------------------------------------------------------------------------------------
// Arguments

namespace
{

CScriptParam* CopyNode(const CScriptParam& param)
{
    switch (param.m_eType)
    {
    case CScriptParam::TypeInt:
        return new CScriptIntParam(param.GetInt());
    case CScriptParam::TypeFloat:
        return new CScriptFloatParam(param.GetFloat());
    case CScriptParam::TypeString:
        return new CScriptStringParam(*param.GetText());
    }
    return nullptr;
}

CScriptParam* NewParam(CScriptParam::EType eType)
{
    switch (eType)
    {
    case CScriptParam::TypeInt:
        return new CScriptIntParam;
    case CScriptParam::TypeFloat:
        return new CScriptFloatParam;
    case CScriptParam::TypeString:
        return new CScriptStringParam;
    }
    return nullptr;
}

CScriptParam* CopyParamChain(const CScriptParam* pFrom)
{
    CScriptParam* pFirst = nullptr;
    CScriptParam** ppTail = &pFirst;
    for (; pFrom; pFrom = pFrom->m_pNext)
    {
        *ppTail = CopyNode(*pFrom);
        ppTail = &(*ppTail)->m_pNext;
    }
    return pFirst;
}

} // namespace

CScriptParam::CScriptParam(const CScriptParam& other) : m_eType(other.m_eType)
{
    // Node by node rather than through the copy constructors, so no chain is copied recursively.
    CScriptParam** ppTail = &m_pNext;
    for (const CScriptParam* pFrom = other.m_pNext; pFrom; pFrom = pFrom->m_pNext)
    {
        *ppTail = CopyNode(*pFrom);
        ppTail = &(*ppTail)->m_pNext;
    }
}

CScriptParam::~CScriptParam()
{
    // Unlinked before deletion, so each node frees only itself.
    CScriptParam* pParam = m_pNext;
    while (pParam)
    {
        CScriptParam* pNext = pParam->m_pNext;
        pParam->m_pNext = nullptr;
        delete pParam;
        pParam = pNext;
    }
}

int32_t CScriptParam::GetInt() const
{
    return IsInt() ? static_cast<const CScriptIntParam*>(this)->m_iValue : 0;
}

float CScriptParam::GetFloat() const
{
    return IsFloat() ? static_cast<const CScriptFloatParam*>(this)->m_fValue : 0.0f;
}

std::string* CScriptParam::GetText()
{
    return IsString() ? &static_cast<CScriptStringParam*>(this)->m_sText : nullptr;
}

const std::string* CScriptParam::GetText() const
{
    return IsString() ? &static_cast<const CScriptStringParam*>(this)->m_sText : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Keywords

CScriptKeyword::~CScriptKeyword()
{
    delete m_pParams;

    // The block and the following statements become one pending chain through m_pNext; each
    // node taken off it hands its own block to the front of the chain and is then deleted
    // alone. Every node is visited a bounded number of times, and nothing recurses.
    CScriptKeyword* pPending = m_pNext;
    auto pushBlock = [&pPending](CScriptKeyword* pBlock) {
        if (!pBlock)
            return;
        CScriptKeyword* pLast = pBlock;
        while (pLast->m_pNext)
            pLast = pLast->m_pNext;
        pLast->m_pNext = pPending;
        pPending = pBlock;
    };
    pushBlock(m_pChildren);
    while (pPending)
    {
        CScriptKeyword* pNode = pPending;
        pPending = pNode->m_pNext;
        pushBlock(pNode->m_pChildren);
        pNode->m_pNext = nullptr;
        pNode->m_pChildren = nullptr;
        delete pNode;
    }
}

void CScriptKeyword::SetName(std::string_view name)
{
    size_t uLength = std::min(name.size(), NameSize - 1);
    std::memcpy(m_sName, name.data(), uLength);
    m_sName[uLength] = '\0';
}

bool CScriptKeyword::IsNamed(std::string_view name) const
{
    size_t uLength = std::strlen(m_sName);
    if (name.size() != uLength)
        return false;
    for (size_t i = 0; i < uLength; ++i)
    {
        char a = m_sName[i], b = name[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

CScriptParam* CScriptKeyword::GetParam(size_t index) const
{
    CScriptParam* pParam = m_pParams;
    while (pParam && index--)
        pParam = pParam->m_pNext;
    return pParam;
}

// ---------------------------------------------------------------------------------------------
// Binary keyword form

namespace
{

constexpr int32_t TagRecord = 16;
constexpr int32_t TagBlock = 32;
constexpr int32_t TagChainEnd = -1;

void WriteRecordHead(CByteWriter& writer, const CScriptKeyword& keyword)
{
    size_t uNameLength = strnlen(keyword.m_sName, CScriptKeyword::NameSize - 1);
    writer.WriteS32(TagRecord);
    writer.WriteS32(int32_t(uNameLength));
    writer.WriteBytes(keyword.m_sName, uNameLength);
    for (const CScriptParam* pParam = keyword.m_pParams; pParam; pParam = pParam->m_pNext)
    {
        writer.WriteS32(pParam->m_eType);
        switch (pParam->m_eType)
        {
        case CScriptParam::TypeInt:
            writer.WriteS32(pParam->GetInt());
            break;
        case CScriptParam::TypeFloat:
            writer.WriteF32(pParam->GetFloat());
            break;
        case CScriptParam::TypeString:
            writer.WriteS32(int32_t(pParam->GetText()->size()));
            writer.WriteText(*pParam->GetText());
            break;
        }
    }
}

bool ReadS32(FILE* file, int32_t& rValue)
{
    uint8_t aBytes[4];
    if (fread(aBytes, 1, sizeof aBytes, file) != sizeof aBytes)
        return false;
    rValue = ReadS32LE(aBytes);
    return true;
}

// Grows the text as bytes arrive, so a hostile length costs no more memory than the file has.
bool ReadText(FILE* file, int32_t iLength, std::string& rText)
{
    if (iLength < 0)
        return false;
    constexpr size_t ChunkSize = 64 * 1024;
    size_t uLeft = size_t(iLength);
    while (uLeft > 0)
    {
        size_t uChunk = std::min(uLeft, ChunkSize);
        size_t uOld = rText.size();
        rText.resize(uOld + uChunk);
        if (fread(rText.data() + uOld, 1, uChunk, file) != uChunk)
            return false;
        uLeft -= uChunk;
    }
    return true;
}

bool ReadRecordName(FILE* file, CScriptKeyword& rKeyword)
{
    int32_t iLength;
    if (!ReadS32(file, iLength) || iLength < 0 || iLength > int32_t(CScriptKeyword::NameSize - 1))
        return false;
    return fread(rKeyword.m_sName, 1, size_t(iLength), file) == size_t(iLength);
}

std::unique_ptr<CScriptParam> ReadBinaryParam(FILE* file, int32_t iType)
{
    int32_t iValue;
    if (!ReadS32(file, iValue))
        return nullptr;
    switch (iType)
    {
    case CScriptParam::TypeInt:
        return std::make_unique<CScriptIntParam>(iValue);
    case CScriptParam::TypeFloat:
    {
        uint8_t aBytes[4];
        WriteU32LE(aBytes, uint32_t(iValue));
        return std::make_unique<CScriptFloatParam>(ReadF32LE(aBytes));
    }
    case CScriptParam::TypeString:
    {
        auto pString = std::make_unique<CScriptStringParam>();
        if (!ReadText(file, iValue, pString->m_sText))
            return nullptr;
        return pString;
    }
    }
    return nullptr;
}

CScriptParam** ParamTail(CScriptKeyword& keyword)
{
    CScriptParam** ppTail = &keyword.m_pParams;
    while (*ppTail)
        ppTail = &(*ppTail)->m_pNext;
    return ppTail;
}

} // namespace

bool CScriptKeyword::SaveBinary(FILE* file) const
{
    // Siblings follow one another and blocks are entered through a stack of open parents, so
    // neither a long list nor a deep tree recurses.
    CByteWriter writer;
    std::vector<const CScriptKeyword*> aParents;
    const CScriptKeyword* pNode = this;
    while (pNode)
    {
        WriteRecordHead(writer, *pNode);
        if (pNode->m_pChildren)
        {
            writer.WriteS32(TagBlock);
            aParents.push_back(pNode);
            pNode = pNode->m_pChildren;
            continue;
        }
        // The record ends: go on with the next statement, closing every chain that has none.
        while (pNode && !pNode->m_pNext)
        {
            writer.WriteS32(TagChainEnd);
            if (aParents.empty())
                pNode = nullptr;
            else
            {
                pNode = aParents.back();
                aParents.pop_back();
            }
        }
        if (pNode)
            pNode = pNode->m_pNext;
    }
    const std::vector<uint8_t>& aBytes = writer.Bytes();
    return fwrite(aBytes.data(), 1, aBytes.size(), file) == aBytes.size();
}

std::unique_ptr<CScriptKeyword> CScriptKeyword::LoadBinary(FILE* file)
{
    // Every node and argument is linked into the tree as soon as it exists, so dropping the
    // root on any failure frees all that was read.
    int32_t iTag;
    if (!ReadS32(file, iTag) || iTag != TagRecord)
        return nullptr;
    auto pRoot = std::make_unique<CScriptKeyword>();
    if (!ReadRecordName(file, *pRoot))
        return nullptr;

    CScriptKeyword* pNode = pRoot.get();
    CScriptParam** ppParamTail = &pNode->m_pParams;
    std::vector<CScriptKeyword*> aParents;  // statements whose block is being read
    auto startRecord = [&](CScriptKeyword*& rpLink) {
        rpLink = new CScriptKeyword;
        pNode = rpLink;
        ppParamTail = &pNode->m_pParams;
        return ReadRecordName(file, *pNode);
    };

    for (;;)
    {
        if (!ReadS32(file, iTag))
            return nullptr;
        switch (iTag)
        {
        case CScriptParam::TypeInt:
        case CScriptParam::TypeFloat:
        case CScriptParam::TypeString:
        {
            std::unique_ptr<CScriptParam> pParam = ReadBinaryParam(file, iTag);
            if (!pParam)
                return nullptr;
            *ppParamTail = pParam.release();
            ppParamTail = &(*ppParamTail)->m_pNext;
            break;
        }
        case TagBlock:
            if (pNode->m_pChildren || aParents.size() >= size_t(CScriptFileParser::MaxBlockDepth))
                return nullptr;
            if (!ReadS32(file, iTag) || iTag != TagRecord)
                return nullptr;
            aParents.push_back(pNode);
            if (!startRecord(pNode->m_pChildren))
                return nullptr;
            break;
        case TagRecord:
            if (!startRecord(pNode->m_pNext))
                return nullptr;
            break;
        case TagChainEnd:
            if (aParents.empty())
                return pRoot;
            pNode = aParents.back();
            aParents.pop_back();
            ppParamTail = ParamTail(*pNode);
            break;
        default:
            return nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

// The messages a parse gives its error hook. Only the last one lets the parse go on.
enum class CScriptFileParser::EError
{
    WordLimit,
    TypedefName,
    CallName,
    TypedefLeftBracket,
    TypedefCharacter,
    IncludeLeftBracket,
    IncludeRightBracket,
    ExpectedNumber,
    IntTermination,
    FloatTermination,
    OpeningQuote,
    ClosingQuote,
    UnknownKeyword,
    OpeningBracket,
    Comma,
    ClosingBracket,
    ClosingCurly,
    Semicolon,
    Count
};

namespace
{

// Texts exactly as the engine has always given them, spelling included.
constexpr const char* ParseErrorTexts[] = {
    "word limit exceeded",
    "error in typedef",
    "error in call",
    "left bracked expected in typedef",
    "unexpected characted in typedef",
    "left bracked expected in include",
    "right bracked expected in include",
    "expected number",
    "invalid termination of integer",
    "invalid termination of float",
    "expected opening \"",
    "expected ending \"",
    "unknown keyword %s",
    "opening bracket expected",
    "comma expected",
    "closing bracket expected",
    "unexpected closing curly bracket",
    "its not c!",
};

constexpr char CannotParseText[] = "Parser: file [%s] cannot be parsed!\n";

bool IsWordChar(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What may follow the last digit of a number.
bool IsNumberEnd(int c)
{
    return IsSpace(c) || c == ',' || c == ')';
}

void LowerCase(char* text)
{
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = char(*text - 'A' + 'a');
}

bool TypeFromLetter(int c, CScriptParam::EType& rType)
{
    switch (c)
    {
    case 'F':
    case 'f':
        rType = CScriptParam::TypeFloat;
        return true;
    case 'I':
    case 'i':
    case 'N':
    case 'n':
        rType = CScriptParam::TypeInt;
        return true;
    case 'S':
    case 's':
        rType = CScriptParam::TypeString;
        return true;
    }
    return false;
}

const CScriptKeyword* FindDeclaration(const CScriptKeyword* pDeclarations, const char* name)
{
    for (; pDeclarations; pDeclarations = pDeclarations->m_pNext)
        if (std::strcmp(pDeclarations->m_sName, name) == 0)
            return pDeclarations;
    return nullptr;
}

// The folder part of a path: up to its last backslash, or, when it has none, its last "/".
// Data files name their includes with this rule in mind, so a mixed path keeps it too.
std::string DirectoryOf(std::string_view path)
{
    size_t uSeparator = path.rfind('\\');
    if (uSeparator == std::string_view::npos)
        uSeparator = path.rfind('/');
    return uSeparator == std::string_view::npos ? std::string() : std::string(path.substr(0, uSeparator + 1));
}

// A copy of a statement with its arguments, alone.
CScriptKeyword* CopyKeyword(const CScriptKeyword& from)
{
    auto* pNode = new CScriptKeyword;
    std::memcpy(pNode->m_sName, from.m_sName, sizeof pNode->m_sName);
    pNode->m_pParams = CopyParamChain(from.m_pParams);
    return pNode;
}

// A copy of a statement list with every block, or of a declaration list up to (not including)
// pEnd. Blocks are entered through a stack, so deep trees do not recurse.
CScriptKeyword* CopyKeywords(const CScriptKeyword* pList, const CScriptKeyword* pEnd = nullptr)
{
    CScriptKeyword* pResult = nullptr;
    std::vector<std::pair<const CScriptKeyword*, CScriptKeyword**>> aPending {{pList, &pResult}};
    while (!aPending.empty())
    {
        auto [pFrom, ppTo] = aPending.back();
        aPending.pop_back();
        for (; pFrom && pFrom != pEnd; pFrom = pFrom->m_pNext)
        {
            *ppTo = CopyKeyword(*pFrom);
            if (pFrom->m_pChildren)
                aPending.push_back({pFrom->m_pChildren, &(*ppTo)->m_pChildren});
            ppTo = &(*ppTo)->m_pNext;
        }
    }
    return pResult;
}

// What a name means in a declaration list: "-" for nothing, else "+" and its argument types.
std::string Meaning(const CScriptKeyword* pDeclarations, const char* name)
{
    const CScriptKeyword* pDeclaration = FindDeclaration(pDeclarations, name);
    if (!pDeclaration)
        return "-";
    std::string sMeaning = "+";
    for (const CScriptParam* pType = pDeclaration->m_pParams; pType; pType = pType->m_pNext)
        sMeaning += char('0' + pType->m_eType);
    return sMeaning;
}

// What one include costs at least, however small the file: opening it is work too.
constexpr size_t MinIncludeCost = 256;

} // namespace

// One parse's included files: what each gave the first time it was parsed in a given place, and
// the bytes taken so far. A file's statements depend on the declarations in scope only through
// the names its statements use, so an entry is taken again where those names mean the same.
struct CScriptFileParser::SIncludeCache
{
    struct SEntry
    {
        std::vector<std::pair<std::string, std::string>> m_aUses;  // name and its meaning outside
        std::unique_ptr<CScriptKeyword> m_pStatements;  // its statements
        std::unique_ptr<CScriptKeyword> m_pDeclared;    // the declarations it left, newest first
        size_t m_uBytes = 0;                            // its own and its includes' cost
    };
    // Keyed by the path as written and the include and block depths it was parsed at.
    std::unordered_map<std::string, SEntry> m_Entries;
    // The statement names used by each include being parsed, innermost last.
    std::vector<std::unordered_set<std::string>> m_aUsing;
    size_t m_uIncludedBytes = 0;
    size_t m_uErrors = 0;  // messages given to ReportError so far

    void Use(const char* name)
    {
        if (!m_aUsing.empty())
            m_aUsing.back().insert(name);
    }
};

CScriptFileParser::CScriptFileParser(std::string_view path)
    : m_sPath(path), m_sResolvedPath(CFileSystem::ResolvePath(path)), m_sDirectory(DirectoryOf(path))
{
    CFileSystem::ReadWholeFile(path, m_aData);
}

CScriptFileParser::CScriptFileParser(const void* data, size_t size)
    : m_aData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
{
}

CScriptFileParser::~CScriptFileParser() = default;

void CScriptFileParser::ReportError(const char*, va_list)
{
}

CScriptFileParser& CScriptFileParser::Root()
{
    CScriptFileParser* pRoot = this;
    while (pRoot->m_pIncluder)
        pRoot = pRoot->m_pIncluder;
    if (!pRoot->m_pIncludeCache)
        pRoot->m_pIncludeCache = std::make_unique<SIncludeCache>();
    return *pRoot;
}

void CScriptFileParser::ForwardError(const char* format, ...)
{
    CScriptFileParser* pRoot = &Root();
    ++pRoot->m_pIncludeCache->m_uErrors;
    va_list args;
    va_start(args, format);
    pRoot->ReportError(format, args);
    va_end(args);
}

void CScriptFileParser::Error(EError eError, const char* sArgument)
{
    static_assert(std::size(ParseErrorTexts) == size_t(EError::Count));
    ForwardError(ParseErrorTexts[int(eError)], sArgument);
}

std::nullptr_t CScriptFileParser::Fail(EError eError, bool& rbFailed, const char* sArgument)
{
    Error(eError, sArgument);
    rbFailed = true;
    return nullptr;
}

// --- Token routines ---

int CScriptFileParser::GetChar()
{
    if (m_uPosition >= m_aData.size())
        return EndOfData;
    return m_aData[m_uPosition++];
}

int CScriptFileParser::PeekChar() const
{
    return m_uPosition < m_aData.size() ? m_aData[m_uPosition] : EndOfData;
}

int CScriptFileParser::UngetChar()
{
    if (m_uPosition == 0)
        return -1;
    --m_uPosition;
    return 0;
}

// Steps back over a byte just read; the end of the data was never read, so it stays.
void CScriptFileParser::StepBack(int c)
{
    if (c != EndOfData)
        UngetChar();
}

int CScriptFileParser::SkipPast(int first, int second)
{
    for (;;)
    {
        int c = GetChar();
        if (c == EndOfData)
            return -1;
        if (c == first && PeekChar() == second)
        {
            ++m_uPosition;
            return 0;
        }
    }
}

int CScriptFileParser::SkipLineComment()
{
    // Only CR LF ends the comment: a file with LF line ends loses everything after a "//".
    return SkipPast('\r', '\n');
}

int CScriptFileParser::SkipBlockComment()
{
    return SkipPast('*', '/');
}

int CScriptFileParser::SkipWhitespace()
{
    for (;;)
    {
        int c = GetChar();
        if (c == EndOfData)
            return -1;
        if (IsSpace(c))
            continue;
        if (c == '/' && PeekChar() == '/')
        {
            const size_t uStart = m_uPosition - 1;
            ++m_uPosition;
            const int iEnd = SkipLineComment();
            if (m_HiddenLines.m_iCommentLine == 0)
                NoteHiddenLines(uStart);
            if (iEnd < 0)
                return -1;
            continue;
        }
        if (c == '/' && PeekChar() == '*')
        {
            ++m_uPosition;
            if (SkipBlockComment() < 0)
                return -1;
            continue;
        }
        // Anything else, a lone "/" too, is left for the token that follows.
        UngetChar();
        return 0;
    }
}

namespace
{
// A line ends at an LF, or at a CR that no LF follows (a CR LF pair ends one line, at its LF).
bool EndsLine(const std::vector<uint8_t>& aData, size_t i)
{
    return aData[i] == '\n' || (aData[i] == '\r' && (i + 1 >= aData.size() || aData[i + 1] != '\n'));
}

// A file by its absolute resolved path: the same relative name in another folder is another file.
std::string FileKey(std::string_view path)
{
    std::string resolved = CFileSystem::ResolvePath(path);
    if (!resolved.empty() && resolved[0] != '/')
        resolved = GetCurrentFolder() + "/" + resolved;
    return resolved;
}

// Files whose hidden lines were said, by absolute path: a file parsed again (a level loaded
// twice, Java's ParseFile every frame) is not said again.
struct SHiddenLinesSaid
{
    std::mutex m_Lock;
    std::set<std::string> m_asFiles;
};

SHiddenLinesSaid& HiddenLinesSaid()
{
    static SHiddenLinesSaid said;
    return said;
}
} // namespace

// The comment just skipped, from uStart: the lines after its own that it ran over, and whether one
// of them held more than a "//" comment of its own. Each byte is looked at once more than the
// skip did; the line count before it is taken only for the one comment that is told.
void CScriptFileParser::NoteHiddenLines(size_t uStart)
{
    const size_t uEnd = m_uPosition;
    int iLine = 0;  // lines after the comment's own
    int iFirst = 0;
    int iLast = 0;
    char cLineEnd = '\n';
    bool bLineBegun = false;  // something other than blanks seen on this line
    for (size_t i = uStart; i < uEnd; ++i)
    {
        const uint8_t c = m_aData[i];
        if (EndsLine(m_aData, i))
        {
            if (iLine == 0)
                cLineEnd = char(c);
            ++iLine;
            bLineBegun = false;
            continue;
        }
        if (iLine == 0 || bLineBegun || IsSpace(c))
            continue;
        bLineBegun = true;
        if (c == '/' && i + 1 < uEnd && m_aData[i + 1] == '/')
            continue;
        if (iFirst == 0)
            iFirst = iLine;
        iLast = iLine;
    }
    if (iFirst == 0)
        return;
    int iCommentLine = 1;
    for (size_t i = 0; i < uStart; ++i)
        iCommentLine += EndsLine(m_aData, i) ? 1 : 0;
    m_HiddenLines = {iCommentLine, iCommentLine + iFirst, iCommentLine + iLast, uEnd >= m_aData.size(), cLineEnd,
                     uStart, uEnd};
    // A block in memory names no file.
    if (m_sPath.empty())
        return;
    {
        SHiddenLinesSaid& said = HiddenLinesSaid();
        std::lock_guard lock(said.m_Lock);
        if (!said.m_asFiles.insert(FileKey(m_sPath)).second)
            return;
    }
    const SHiddenLines& hidden = m_HiddenLines;
    const int iCount = hidden.m_iLast - hidden.m_iFirst + 1;
    const std::string sLines = iCount == 1 ? "line " + std::to_string(hidden.m_iFirst) + " (1 line)"
                                           : "lines " + std::to_string(hidden.m_iFirst) + " to " +
                                                 std::to_string(hidden.m_iLast) + " (" + std::to_string(iCount) +
                                                 " lines)";
    CrashLogPrintf("WARNING: Parser: file [%s]: the // comment on line %d hides %s%s: a // comment runs on to the "
                   "next CR LF, and line %d ends in %s alone. Save the file with CR LF line ends (or write the "
                   "comment as /* ... */)\n",
                   m_sPath.c_str(), hidden.m_iCommentLine, sLines.c_str(),
                   hidden.m_bToTheEnd ? ", to the end of the file" : "", hidden.m_iCommentLine,
                   hidden.m_cLineEnd == '\r' ? "CR" : "LF");
}

std::string_view CScriptFileParser::GetHiddenText() const
{
    if (m_HiddenLines.m_iCommentLine == 0)
        return {};
    return std::string_view(reinterpret_cast<const char*>(m_aData.data()) + m_HiddenLines.m_uStart,
                            m_HiddenLines.m_uEnd - m_HiddenLines.m_uStart);
}

bool CScriptFileParser::ReadWord(char* buffer, size_t size)
{
    size_t uLength = 0;
    buffer[0] = '\0';
    for (;;)
    {
        int c = GetChar();
        if (c == EndOfData)
            return false;
        if (!IsWordChar(c))
        {
            UngetChar();
            return true;
        }
        if (uLength + 1 >= size)
        {
            Error(EError::WordLimit);
            return false;
        }
        buffer[uLength++] = char(c);
        buffer[uLength] = '\0';
    }
}

int CScriptFileParser::ReadSign(bool& rbNegative)
{
    // Space may follow the minus sign, nothing may stand inside the digits.
    int c = GetChar();
    rbNegative = c == '-';
    if (rbNegative)
    {
        SkipWhitespace();
        c = GetChar();
    }
    return c;
}

std::unique_ptr<CScriptParam> CScriptFileParser::ReadInt(bool& rbFailed)
{
    bool bNegative;
    int c = ReadSign(bNegative);
    if (!IsDigit(c))
        return Fail(EError::ExpectedNumber, rbFailed);
    // Unsigned, so that values past the int32 range wrap as two's complement does.
    uint32_t uValue = 0;
    for (; IsDigit(c); c = GetChar())
        uValue = uValue * 10u + uint32_t(c - '0');
    if (!IsNumberEnd(c))
        return Fail(EError::IntTermination, rbFailed);
    StepBack(c);
    if (bNegative)
        uValue = 0u - uValue;
    return std::make_unique<CScriptIntParam>(int32_t(uValue));
}

std::unique_ptr<CScriptParam> CScriptFileParser::ReadFloat(bool& rbFailed)
{
    bool bNegative;
    int c = ReadSign(bNegative);
    if (!IsDigit(c))
        return Fail(EError::ExpectedNumber, rbFailed);
    // Digit by digit in double precision, the way the engine has always read them; no locale
    // is consulted.
    double dNumber = 0.0;
    double dScale = 1.0;
    for (; IsDigit(c); c = GetChar())
        dNumber = dNumber * 10.0 + (c - '0');
    if (c == '.')
        for (c = GetChar(); IsDigit(c); c = GetChar())
        {
            dNumber = dNumber * 10.0 + (c - '0');
            dScale *= 0.1;
        }
    if (!IsNumberEnd(c))
        return Fail(EError::FloatTermination, rbFailed);
    StepBack(c);
    double dValue = dNumber * dScale;
    if (bNegative)
        dValue = -dValue;
    // Past the float range the value becomes an infinity (a plain conversion would be undefined).
    float fValue = std::fabs(dValue) > double(FLT_MAX) ? (dValue < 0.0 ? -HUGE_VALF : HUGE_VALF) : float(dValue);
    return std::make_unique<CScriptFloatParam>(fValue);
}

std::unique_ptr<CScriptParam> CScriptFileParser::ReadString(bool& rbFailed)
{
    if (GetChar() != '"')
        return Fail(EError::OpeningQuote, rbFailed);
    auto pString = std::make_unique<CScriptStringParam>();
    std::string& rText = pString->m_sText;
    for (;;)
    {
        int c = GetChar();
        if (c == '\\')
        {
            c = GetChar();
            switch (c)
            {
            case EndOfData:
                break;
            case 'n':
                rText += "\r\n";
                continue;
            case 't':
                rText += '\t';
                continue;
            // A backslash before a line break: CR LF gives LF and LF CR gives CR, as scripts
            // have always had it. A lone CR or LF is escaped like any other byte and gives
            // itself.
            case '\r':
                if (PeekChar() == '\n')
                {
                    ++m_uPosition;
                    c = '\n';
                }
                rText += char(c);
                continue;
            case '\n':
                if (PeekChar() == '\r')
                {
                    ++m_uPosition;
                    c = '\r';
                }
                rText += char(c);
                continue;
            default:
                rText += char(c);
                continue;
            }
        }
        if (c == EndOfData)
            return Fail(EError::ClosingQuote, rbFailed);
        if (c == '"')
            return pString;
        rText += char(c);
    }
}

size_t CScriptFileParser::GetLineStart() const
{
    size_t uStart = std::min(m_uPosition, m_aData.size());
    while (uStart > 0 && m_aData[uStart - 1] != '\r' && m_aData[uStart - 1] != '\n')
        --uStart;
    return uStart;
}

size_t CScriptFileParser::GetLineEnd() const
{
    size_t uEnd = std::min(m_uPosition, m_aData.size());
    while (uEnd < m_aData.size() && m_aData[uEnd] != '\r' && m_aData[uEnd] != '\n')
        ++uEnd;
    return uEnd;
}

// --- Statements and blocks ---

CScriptKeyword* CScriptFileParser::ParseStatement(CScriptKeyword* pDeclarations, bool& rbFailed)
{
    SkipWhitespace();
    auto pStatement = std::make_unique<CScriptKeyword>();
    if (!ReadWord(pStatement->m_sName, CScriptKeyword::NameSize))
        return Fail(EError::CallName, rbFailed);
    LowerCase(pStatement->m_sName);
    if (m_pIncluder)
        Root().m_pIncludeCache->Use(pStatement->m_sName);
    const CScriptKeyword* pDeclaration = FindDeclaration(pDeclarations, pStatement->m_sName);
    if (!pDeclaration)
        return Fail(EError::UnknownKeyword, rbFailed, pStatement->m_sName);
    SkipWhitespace();
    if (GetChar() != '(')
        return Fail(EError::OpeningBracket, rbFailed);

    CScriptParam** ppTail = &pStatement->m_pParams;
    for (const CScriptParam* pType = pDeclaration->m_pParams; pType; pType = pType->m_pNext)
    {
        SkipWhitespace();
        std::unique_ptr<CScriptParam> pArgument;
        switch (pType->m_eType)
        {
        case CScriptParam::TypeInt:
            pArgument = ReadInt(rbFailed);
            break;
        case CScriptParam::TypeFloat:
            pArgument = ReadFloat(rbFailed);
            break;
        case CScriptParam::TypeString:
            pArgument = ReadString(rbFailed);
            break;
        }
        if (!pArgument)
            return nullptr;
        *ppTail = pArgument.release();
        ppTail = &(*ppTail)->m_pNext;
        if (pType->m_pNext)
        {
            SkipWhitespace();
            if (GetChar() != ',')
                return Fail(EError::Comma, rbFailed);
        }
    }
    SkipWhitespace();
    if (GetChar() != ')')
        return Fail(EError::ClosingBracket, rbFailed);
    return pStatement.release();
}

CScriptKeyword* CScriptFileParser::ParseDirective(CScriptKeyword*& rpDeclarations, bool& rbFailed)
{
    auto pDeclaration = std::make_unique<CScriptKeyword>();
    if (!ReadWord(pDeclaration->m_sName, CScriptKeyword::NameSize))
        return Fail(EError::TypedefName, rbFailed);
    LowerCase(pDeclaration->m_sName);
    SkipWhitespace();
    int c = GetChar();

    if (std::strcmp(pDeclaration->m_sName, "include") == 0)
    {
        if (c != '(')
            return Fail(EError::IncludeLeftBracket, rbFailed);
        std::unique_ptr<CScriptParam> pFileName = ReadString(rbFailed);
        if (!pFileName)
            return nullptr;
        SkipWhitespace();
        if (GetChar() != ')')
            return Fail(EError::IncludeRightBracket, rbFailed);
        return ParseInclude(*pFileName->GetText(), rpDeclarations, rbFailed);
    }

    if (c != '(')
        return Fail(EError::TypedefLeftBracket, rbFailed);
    // A type letter or ")" at the start, "," or ")" after a letter, a letter after ",".
    enum { Start, AfterType, AfterComma } eState = Start;
    CScriptParam** ppTail = &pDeclaration->m_pParams;
    for (;;)
    {
        SkipWhitespace();
        c = GetChar();
        CScriptParam::EType eType;
        if (eState != AfterType && TypeFromLetter(c, eType))
        {
            *ppTail = NewParam(eType);
            ppTail = &(*ppTail)->m_pNext;
            eState = AfterType;
        }
        else if (eState == AfterType && c == ',')
            eState = AfterComma;
        else if (eState != AfterComma && c == ')')
            break;
        else
            return Fail(EError::TypedefCharacter, rbFailed);
    }
    // Newest first, so it hides an older declaration of the same name.
    pDeclaration->m_pNext = rpDeclarations;
    rpDeclarations = pDeclaration.release();
    return nullptr;
}

CScriptKeyword* CScriptFileParser::ParseInclude(const std::string& sFileName, CScriptKeyword*& rpDeclarations,
                                                bool& rbFailed)
{
    std::string sPath = m_sDirectory + sFileName;
    std::string sResolved = CFileSystem::ResolvePath(sPath);
    for (const CScriptFileParser* pFile = this; pFile; pFile = pFile->m_pIncluder)
        if (!pFile->m_sResolvedPath.empty() && pFile->m_sResolvedPath == sResolved)
        {
            CrashLogPrintf("Parser: file [%s] includes itself\n", sPath.c_str());
            rbFailed = true;
            return nullptr;
        }
    if (m_iIncludeDepth >= MaxIncludeDepth)
    {
        CrashLogPrintf("Parser: file [%s] is included more than %d levels deep\n", sPath.c_str(), MaxIncludeDepth);
        rbFailed = true;
        return nullptr;
    }

    SIncludeCache& cache = *Root().m_pIncludeCache;
    auto charge = [&](size_t uBytes) {
        if (uBytes <= MaxIncludedBytes - cache.m_uIncludedBytes)
        {
            cache.m_uIncludedBytes += uBytes;
            return true;
        }
        CrashLogPrintf("Parser: file [%s] takes the includes of one parse past %zu bytes\n", sPath.c_str(),
                       MaxIncludedBytes);
        rbFailed = true;
        return false;
    };

    std::string sKey = sPath + '\0' + std::to_string(m_iIncludeDepth) + ',' + std::to_string(m_iBlockDepth);
    auto found = cache.m_Entries.find(sKey);
    if (found != cache.m_Entries.end() &&
        std::all_of(found->second.m_aUses.begin(), found->second.m_aUses.end(), [&](const auto& use) {
            return Meaning(rpDeclarations, use.first.c_str()) == use.second;
        }))
    {
        const SIncludeCache::SEntry& entry = found->second;
        if (!charge(entry.m_uBytes))
            return nullptr;
        if (!cache.m_aUsing.empty())
            for (const auto& use : entry.m_aUses)
                cache.m_aUsing.back().insert(use.first);
        if (CScriptKeyword* pDeclared = CopyKeywords(entry.m_pDeclared.get()))
        {
            CScriptKeyword* pLast = pDeclared;
            while (pLast->m_pNext)
                pLast = pLast->m_pNext;
            pLast->m_pNext = rpDeclarations;
            rpDeclarations = pDeclared;
        }
        return CopyKeywords(entry.m_pStatements.get());
    }

    // A file that cannot be read includes nothing, and that is no error.
    CScriptFileParser included(sPath);
    const size_t uBytesBefore = cache.m_uIncludedBytes;
    if (!charge(std::max(included.m_aData.size(), MinIncludeCost)))
        return nullptr;
    included.m_pIncluder = this;
    included.m_iIncludeDepth = m_iIncludeDepth + 1;
    included.m_iBlockDepth = m_iBlockDepth;
    const size_t uErrorsBefore = cache.m_uErrors;
    CScriptKeyword* const pScope = rpDeclarations;
    cache.m_aUsing.emplace_back();
    CScriptKeyword* pStatements = included.ParseBlock(rpDeclarations, rbFailed, false);
    std::unordered_set<std::string> used = std::move(cache.m_aUsing.back());
    cache.m_aUsing.pop_back();
    if (!cache.m_aUsing.empty())
        cache.m_aUsing.back().insert(used.begin(), used.end());

    // Only a clean parse is kept: one that gave messages gives them again each time.
    if (!rbFailed && cache.m_uErrors == uErrorsBefore)
    {
        SIncludeCache::SEntry& entry = cache.m_Entries[sKey];
        entry.m_aUses.clear();
        for (const std::string& name : used)
            entry.m_aUses.emplace_back(name, Meaning(pScope, name.c_str()));
        entry.m_pStatements.reset(CopyKeywords(pStatements));
        entry.m_pDeclared.reset(CopyKeywords(rpDeclarations, pScope));
        entry.m_uBytes = cache.m_uIncludedBytes - uBytesBefore;
    }
    return pStatements;
}

CScriptKeyword* CScriptFileParser::ParseNestedBlock(CScriptKeyword*& rpDeclarations, bool& rbFailed)
{
    if (m_iBlockDepth >= MaxBlockDepth)
    {
        CrashLogPrintf("Parser: file [%s] nests blocks more than %d levels deep\n", m_sPath.c_str(), MaxBlockDepth);
        rbFailed = true;
        return nullptr;
    }
    ++m_iBlockDepth;
    CScriptKeyword* pBlock = ParseBlock(rpDeclarations, rbFailed, true);
    --m_iBlockDepth;
    return pBlock;
}

CScriptKeyword* CScriptFileParser::ParseBlock(CScriptKeyword*& rpDeclarations, bool& rbFailed, bool bNested)
{
    CScriptKeyword* const pStartDeclarations = rpDeclarations;
    CScriptKeyword* pFirst = nullptr;
    CScriptKeyword** ppTail = &pFirst;
    bool bFailed = false;

    if (SkipWhitespace() != -1)
        for (;;)
        {
            int c = GetChar();
            if (c == '!')
            {
                // An include's statements take the directive's place.
                *ppTail = ParseDirective(rpDeclarations, bFailed);
                while (*ppTail)
                    ppTail = &(*ppTail)->m_pNext;
                if (bFailed)
                    break;
            }
            else if (c == '}')
            {
                if (bNested)
                    break;
                Fail(EError::ClosingCurly, bFailed);
                break;
            }
            else
            {
                StepBack(c);
                CScriptKeyword* pStatement = ParseStatement(rpDeclarations, bFailed);
                if (!pStatement)
                    break;
                *ppTail = pStatement;
                ppTail = &pStatement->m_pNext;

                SkipWhitespace();
                c = GetChar();
                if (c == '{')
                {
                    pStatement->m_pChildren = ParseNestedBlock(rpDeclarations, bFailed);
                    if (bFailed)
                        break;
                }
                else if (c == ';')
                    Error(EError::Semicolon);
                else
                    StepBack(c);
            }
            // A block still open at the end of the data simply ends there.
            if (SkipWhitespace() == -1)
                break;
        }

    if (bNested)
    {
        // Declarations made inside the braces, also by files included there, end with them.
        while (rpDeclarations && rpDeclarations != pStartDeclarations)
        {
            CScriptKeyword* pDeclaration = rpDeclarations;
            rpDeclarations = pDeclaration->m_pNext;
            pDeclaration->m_pNext = nullptr;
            delete pDeclaration;
        }
    }
    if (bFailed)
        rbFailed = true;
    return pFirst;
}

void CScriptFileParser::FreeKeywords(CScriptKeyword* pList)
{
    delete pList;
}

CScriptKeyword* CScriptFileParser::ParseFile(bool& rbFailed)
{
    rbFailed = false;
    m_pIncludeCache.reset();
    CScriptKeyword* pDeclarations = nullptr;
    CScriptKeyword* pStatements = ParseBlock(pDeclarations, rbFailed, false);
    FreeKeywords(pDeclarations);
    return pStatements;
}

std::unique_ptr<CScriptKeyword> CScriptFileParser::Parse()
{
    bool bFailed = false;
    std::unique_ptr<CScriptKeyword> pStatements(ParseFile(bFailed));
    if (!bFailed)
        return pStatements;
    // A file that fails before its first statement stays silent.
    if (pStatements)
        CrashLogPrintf(CannotParseText, m_sPath.c_str());
    return nullptr;
}

std::unique_ptr<CScriptKeyword> ParseScriptFile(std::string_view path)
{
    CScriptFileParser parser(path);
    return parser.Parse();
}

std::unique_ptr<CScriptKeyword> ParseScriptByName(std::string_view name)
{
    return ParseScriptFile(std::string(name) + ".scr");
}

namespace
{
// Settings files that failed to parse, by absolute resolved path (the same relative name in
// another folder is another file), and whether the refusal to write one has been told.
std::map<std::string, bool>& UnparsedSettings()
{
    static std::map<std::string, bool> files;
    return files;
}

} // namespace

std::unique_ptr<CScriptKeyword> ParseSettingsScript(std::string_view path)
{
    CScriptFileParser parser(path);
    bool bFailed = false;
    std::unique_ptr<CScriptKeyword> pStatements(parser.ParseFile(bFailed));
    const std::string sResolved = FileKey(path);
    if (!bFailed)
    {
        UnparsedSettings().erase(sResolved);
        return pStatements;
    }
    if (pStatements)
        CrashLogPrintf(CannotParseText, std::string(path).c_str());
    UnparsedSettings().emplace(sResolved, false);
    return nullptr;
}

bool MayRewriteSettings(std::string_view path)
{
    auto found = UnparsedSettings().find(FileKey(path));
    if (found == UnparsedSettings().end())
        return true;
    if (!found->second)
        CrashLogPrintf("Settings file %s could not be parsed when read: it is left as it is, not written\n",
                       std::string(path).c_str());
    found->second = true;
    return false;
}

bool WriteSettingsFile(std::string_view path, std::string_view text, const char* errorFormat)
{
    if (!MayRewriteSettings(path))
        return false;
    const std::string file = CFileSystem::ResolvePath(path);
    // Only this engine writes in its game folder (the folder's lock): a temporary of this file
    // is one a killed run left.
    RemoveStaleTemporaries(file);
    std::string error;
    if (CFileSystem::WriteWholeFile(file, text, &error))
        return true;
    CrashLogPrintf(errorFormat, std::string(path).c_str());
    CrashLogPrintf("(%s; the file keeps what it held)\n", error.c_str());
    return false;
}

std::string FormatSettingsLine(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return std::string(line, length < 0 ? 0 : std::min<size_t>(size_t(length), sizeof line - 1));
}
