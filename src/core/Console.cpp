/*
 * Keeps a text console: a bounded ring of printed lines, a list of commands, and pages of
 * variables that can be typed at and logged as columns of a tab-separated file. Typed characters
 * gather in an input buffer until a carriage return hands the line to Execute, which looks for a
 * command first and a variable second and prints its answer as new lines. The lines and the echo
 * settings change under the log lock, while commands, pages, variables and the input buffer take
 * no lock here. Pages and variables point at each other, so whichever goes first has to clear the
 * link.
 */
#include "core/Console.h"

#include "core/AllocationTracker.h"
#include "core/Log.h"
#include "core/LogLock.h"
#include "core/RunLogFile.h"
#include "platform/CLocale.h"
#include "platform/Clock.h"
#include "platform/StandardError.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
constexpr const char* ConsoleGroupName = "Console";
constexpr const char* DefaultGroupName = "Default display";
constexpr const char* PerformanceLogName = "PerformanceInfo.log";
// A tab is not among them, so two words with only a tab between them count as one.
constexpr const char* WordSeparators = " ,\r";

// Null until SetTextureListDumper is called; the DumpTextures command does nothing until then.
std::atomic<void (*)()> g_pTextureListDumper {nullptr};
// The echo a crash writes, once the console is made.
std::atomic<CConsoleEcho*> g_pEcho {nullptr};

// Copies at most size - 1 characters and always terminates.
template <size_t Size> void CopyBounded(char (&target)[Size], std::string_view text)
{
    size_t length = std::min(text.size(), Size - 1);
    memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Names are compared as they would be stored: cut to the field's size.
std::string_view Stored(std::string_view name, size_t fieldSize)
{
    // With a field of 8, "longcommand" becomes "longcom", just what CopyBounded stored, so an
    // overlong name still finds its entry.
    return name.substr(0, fieldSize - 1);
}

// Orders by lower-cased letters and breaks ties with strcmp, so "List" and "list" still have a
// fixed order. The loop needs no length: if the names never differ, both terminators are reached
// at the same index.
bool LessIgnoringCase(const CConsoleCommand& a, const CConsoleCommand& b)
{
    for (size_t i = 0;; ++i)
    {
        char x = LowerAscii(a.m_sName[i]);
        char y = LowerAscii(b.m_sName[i]);
        if (x != y)
            return x < y;
        if (!x)
            return strcmp(a.m_sName, b.m_sName) < 0;
    }
}

// Typed numbers mean the same whatever locale the Java VM leaves the process in.
float TextToFloat(const char* text)
{
    return float(ReadDoubleInCLocale(text));
}

int32_t TextToInt(const char* text)
{
    // Reads leading digits only: "12ab" gives 12 and "abc" gives 0. The clamp matters where long
    // is wider than 32 bits, as a large number would otherwise change its value in the cast.
    long value = strtol(text, nullptr, 10);
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// The words are views into line, so the text behind it must outlive them. Runs of separators give
// no empty words: " a, b" yields "a" and "b".
std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t pos = 0;
    while ((pos = line.find_first_not_of(WordSeparators, pos)) != std::string_view::npos)
    {
        // The last word has no separator after it; the minimum turns npos into the line's size,
        // and the next search then finds nothing and ends the loop.
        size_t end = std::min(line.find_first_of(WordSeparators, pos), line.size());
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

const char* TypeWord(EConsoleType eType)
{
    switch (eType)
    {
    case EConsoleType::Float:
        return "FLOAT ";
    case EConsoleType::Int:
        return "INT ";
    case EConsoleType::String:
        return "STRING ";
    }
    return "";
}

int32_t ClearCommand(std::span<const CConsoleParam>)
{
    CConsole::Instance().Clear();
    return ConsoleCommandDone;
}

int32_t ListCommand(std::span<const CConsoleParam>)
{
    CConsole& console = CConsole::Instance();
    console.Print("command list");
    for (const CConsoleCommand& command : console.Commands())
    {
        std::string line = "  ";
        line += command.m_sName;
        line += ' ';
        for (const CConsoleParam& param : command.m_aParams)
            line += TypeWord(param.m_eType);
        // AddLine takes the text as it is, so a percent sign in a name is not read as a format.
        console.AddLine(line.c_str());
    }
    return ConsoleCommandDone;
}

int32_t DumpStartCommand(std::span<const CConsoleParam>)
{
    // Opening writes only the headings; each row comes from a call of WriteDumpLine.
    CConsole::Instance().OpenDump(PerformanceLogName);
    return ConsoleCommandDone;
}

int32_t DumpEndCommand(std::span<const CConsoleParam>)
{
    CConsole::Instance().CloseDump();
    return ConsoleCommandDone;
}

int32_t DumpMemCommand(std::span<const CConsoleParam>)
{
    CConsole::Instance().Print("memUsage: %d", CAllocationTracker::GetTotal());
    CAllocationTracker::Dump();
    return ConsoleCommandDone;
}

int32_t DumpTexturesCommand(std::span<const CConsoleParam>)
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // in between.
    if (void (*dumper)() = g_pTextureListDumper.load())
        dumper();
    return ConsoleCommandDone;
}
} // namespace

float CConsoleParam::ToFloat() const
{
    // The text is converted whatever m_eType says; checking the type is up to the handler.
    return TextToFloat(m_sText);
}

int32_t CConsoleParam::ToInt() const
{
    return TextToInt(m_sText);
}

// ---------------------------------------------------------------------------------------------
// Variables

CConsoleVariable::CConsoleVariable()
{
    CopyBounded(m_sName, "noname");
    m_sDefault[0] = '\0';
}

CConsoleVariable::~CConsoleVariable()
{
    // The page holds bare pointers to its variables, so both its lists must drop this one before
    // the object is gone.
    Leave();
    // An open performance log must not read this variable again.
    CConsole::Instance().ForgetDumpColumn(this);
}

void CConsoleVariable::Define(const char* name, EConsoleType eType, const char* defaultText, bool bShow,
                              bool bResetAfterDisplay)
{
    // The type has to be set first because StoreOwned chooses the storage by it. StoreOwned then
    // points m_pValue into this object, and Bind is handed that same pointer, so the object must
    // not change its address afterwards.
    m_eType = eType;
    StoreOwned(defaultText ? defaultText : "");
    Bind(name, eType, defaultText, m_pValue, false, bShow, bResetAfterDisplay);
}

void CConsoleVariable::Watch(const char* name, float* pValue, bool bShow, bool bResetAfterDisplay)
{
    // The variable keeps the caller's pointer and reads through it whenever the value is asked
    // for, so the watched memory must stay valid as long as the variable can be read.
    Bind(name, EConsoleType::Float, "no default", pValue, true, bShow, bResetAfterDisplay);
}

void CConsoleVariable::Watch(const char* name, int32_t* pValue, bool bShow, bool bResetAfterDisplay)
{
    Bind(name, EConsoleType::Int, "no default", pValue, true, bShow, bResetAfterDisplay);
}

void CConsoleVariable::Watch(const char* name, char* pText, bool bShow, bool bResetAfterDisplay)
{
    Bind(name, EConsoleType::String, "no default", pText, true, bShow, bResetAfterDisplay);
}

// Shared end of Define and the Watch overloads: records the value's type, address and names, then
// puts the variable on the page that GroupForNewVariables picks.
void CConsoleVariable::Bind(const char* name, EConsoleType eType, const char* defaultText, void* pValue,
                            bool bWatch, bool bShow, bool bResetAfterDisplay)
{
    m_eType = eType;
    m_bResetAfterDisplay = bResetAfterDisplay;
    m_bWatch = bWatch;
    m_pValue = pValue;
    // A watch no longer needs text left from an earlier Define. For a defined variable the text
    // must stay, since m_pValue may point into it.
    if (bWatch)
        m_sOwnedText = std::string();
    CopyBounded(m_sName, name ? name : "");
    CopyBounded(m_sDefault, defaultText ? defaultText : "");

    CConsoleGroup* pGroup = CConsole::Instance().GroupForNewVariables();
    // Defined again on the same page, the variable keeps its place and its displayed state; bShow
    // has no effect then.
    if (pGroup && pGroup->HasMember(this))
        return;
    // A variable defined again on another page moves there rather than stay listed on both.
    Leave();
    m_pGroup = pGroup;
    // With no page left the variable still has its value, but FindVariable cannot reach it.
    if (!pGroup)
        return;
    pGroup->m_aMembers.push_back(this);
    if (bShow)
        pGroup->m_aDisplayed.push_back(this);
}

void CConsoleVariable::Leave()
{
    if (!m_pGroup)
        return;
    std::erase(m_pGroup->m_aDisplayed, this);
    std::erase(m_pGroup->m_aMembers, this);
    m_pGroup = nullptr;
}

float* CConsoleVariable::FloatValue() const
{
    // Null for a variable of another type, so callers that dereference the result look at Type
    // first.
    return m_eType == EConsoleType::Float ? static_cast<float*>(m_pValue) : nullptr;
}

int32_t* CConsoleVariable::IntValue() const
{
    return m_eType == EConsoleType::Int ? static_cast<int32_t*>(m_pValue) : nullptr;
}

const char* CConsoleVariable::StringValue() const
{
    return m_eType == EConsoleType::String ? static_cast<const char*>(m_pValue) : nullptr;
}

bool CConsoleVariable::SetFromText(const char* text)
{
    // Watched memory belongs to the code that registered it, so typed text leaves it alone.
    if (m_bWatch)
        return false;
    StoreOwned(text);
    return true;
}

void CConsoleVariable::StoreOwned(const char* text)
{
    switch (m_eType)
    {
    case EConsoleType::Float:
        m_fOwned = TextToFloat(text);
        m_pValue = &m_fOwned;
        break;
    case EConsoleType::Int:
        m_iOwned = TextToInt(text);
        m_pValue = &m_iOwned;
        break;
    case EConsoleType::String:
        m_sOwnedText = text;
        // Fetched again after each assignment, because assigning may move the characters. A
        // pointer got earlier from StringValue is not valid after this.
        m_pValue = m_sOwnedText.data();
        break;
    default:
        m_pValue = nullptr;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

CConsoleGroup::CConsoleGroup(const char* name, int32_t iIndex)
    : m_iIndex(iIndex)
{
    CopyBounded(m_sName, name);
}

bool CConsoleGroup::HasMember(const CConsoleVariable* pVariable) const
{
    return std::find(m_aMembers.begin(), m_aMembers.end(), pVariable) != m_aMembers.end();
}

bool CConsoleGroup::Show(CConsoleVariable* pVariable)
{
    // Only members can be displayed. Leave relies on that: it clears the lists of m_pGroup and
    // looks at no other page.
    if (!HasMember(pVariable))
        return false;
    m_aDisplayed.push_back(pVariable);
    return true;
}

bool CConsoleGroup::Hide(CConsoleVariable* pVariable)
{
    if (!HasMember(pVariable))
        return false;
    // Drops every entry of the variable and does nothing if there is none. It stays a member, so
    // it can still be typed at and logged.
    std::erase(m_aDisplayed, pVariable);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Console

void CConsoleLines::Add(const char* text)
{
    // Longer text is cut to ConsoleLineSize - 1 characters, and strnlen reads no further than
    // that.
    const size_t length = strnlen(text, ConsoleLineSize - 1);
    if (m_aLines.size() < ConsoleMaxLines)
    {
        // The full capacity is reserved with the first line, so the vector does not move its
        // strings while it fills.
        if (m_aLines.capacity() < ConsoleMaxLines)
            m_aLines.reserve(ConsoleMaxLines);
        m_aLines.emplace_back(text, length);
        return;
    }
    // Once full, the newest line replaces the oldest, which sits at m_uFirst. If the limit were 3
    // and the ring held a, b, c, adding d would overwrite a and move m_uFirst from 0 to 1, so the
    // order from there is b, c, d.
    m_aLines[m_uFirst].assign(text, length);
    m_uFirst = (m_uFirst + 1) % m_aLines.size();
}

void CConsoleLines::clear()
{
    m_aLines.clear();
    // Lines are appended again after this, which is only in order if the oldest is at index 0.
    m_uFirst = 0;
}

CConsole& CConsole::Instance()
{
    // Made on first use and not deleted, so variables destroyed while the process exits can still
    // call it. Nothing the constructor runs may call Instance, since entering a static's
    // initialisation again while it is running is undefined.
    static CConsole* console = new CConsole;
    return *console;
}

CConsole::CConsole()
{
    // The console lives for the process: what its echo holds is written as the process exits,
    // before anything the engine writes on standard error, and at a crash.
    std::atexit([] { CConsole::Instance().FlushEcho(); });
    SetStandardErrorHook([] { CConsole::Instance().FlushEcho(); });
    g_pEcho.store(&m_Echo);
    // This page must come first: index 0 is what the scroll methods test for and what
    // GroupForNewVariables avoids.
    m_aGroups.emplace_back(ConsoleGroupName, 0);
    m_pCurrentGroup = &m_aGroups.front();

    RegisterCommand(ClearCommand, "clear");
    RegisterCommand(ListCommand, "list");
    RegisterCommand(DumpStartCommand, "dumpstart");
    RegisterCommand(DumpEndCommand, "dumpend");
    RegisterCommand(DumpMemCommand, "DumpMem");
    RegisterCommand(DumpTexturesCommand, "DumpTextures");

    // Makes the second page and leaves it current, so variables defined from now on land there.
    SelectGroup(DefaultGroupName);
}

void CConsole::Print(const char* format, ...)
{
    char line[ConsoleLineSize];
    va_list args;
    va_start(args, format);
    // Cuts the result to the buffer and terminates it, so a long message is shortened for the echo
    // too. AddLine called directly echoes its whole text.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AddLine(line);
}

void CConsole::AddLine(const char* text, bool bProgress)
{
    // One lock over both the ring and the echo keeps their lines in the same order when several
    // threads print.
    std::lock_guard guard(LogLock());
    m_aLines.Add(text);
    // Progress lines are stored in any case; only their echo depends on the second flag.
    if (m_bEcho && (!bProgress || m_bEchoProgress))
    {
        // The whole text (a terminal has room for it); a line without its own end would run into
        // the next one there.
        const size_t whole = strlen(text);
        // The last argument asks for a line end: true for "loading" and for empty text, false for
        // "loading\n".
        m_Echo.Add(text, whole, whole == 0 || text[whole - 1] != '\n');
    }
}

void CConsole::FlushEcho()
{
    std::lock_guard guard(LogLock());
    m_Echo.Flush();
}

void CConsole::SetEcho(bool bEcho)
{
    std::lock_guard guard(LogLock());
    // Lines taken under the old setting are written out before it changes, so switching the echo
    // off loses none that are waiting.
    m_Echo.Flush();
    m_bEcho = bEcho;
    if (bEcho)
        m_Echo.StartTimer();
}

void CConsole::WriteEchoAtCrash(bool bLast)
{
    // Takes no log lock, because a crash can come while a thread holds it and waiting could hang.
    // It also avoids Instance, which might build the console in the middle of a crash; if there is
    // none yet, nothing is written.
    if (CConsoleEcho* echo = g_pEcho.load())
        echo->WriteAtCrash(bLast);
}

void CConsole::SetProgressEcho(bool bEcho)
{
    std::lock_guard guard(LogLock());
    m_bEchoProgress = bEcho;
}

std::vector<std::string> CConsole::Lines() const
{
    // Hands back a copy, oldest line first, so the caller can walk it without holding the lock.
    std::lock_guard guard(LogLock());
    std::vector<std::string> lines;
    lines.reserve(m_aLines.size());
    for (size_t i = 0; i < m_aLines.size(); ++i)
        lines.push_back(m_aLines[i]);
    return lines;
}

size_t CConsole::LineCount() const
{
    std::lock_guard guard(LogLock());
    return m_aLines.size();
}

void CConsole::Clear()
{
    std::lock_guard guard(LogLock());
    m_aLines.clear();
    // The offset counts lines back from the newest, and none are left to go back over.
    m_iScrollOffset = 0;
}

bool CConsole::RegisterCommand(ConsoleCommandHandler pHandler, const char* name,
                               std::span<const CConsoleParam> params)
{
    if (!pHandler || !name || !*name)
        return false;
    // Names are compared with case and after cutting, so "List" and "list" can both exist, while
    // two long names that agree up to the field's size clash.
    if (FindCommand(name))
    {
        Print("WARNING: Can't register command \"%s\". command already defined", name);
        return false;
    }
    CConsoleCommand& command = m_aCommands.emplace_back();
    command.m_pHandler = pHandler;
    CopyBounded(command.m_sName, name);
    // Only the types are kept; Execute fills in the texts on its own copy at each call.
    for (const CConsoleParam& param : params)
        command.m_aParams.push_back(CConsoleParam {param.m_eType, {}});
    // Sorting waits until Commands is called, so a run of registrations costs one sort.
    m_bCommandsSorted = false;
    return true;
}

// The pointer stays valid while commands are added or sorted, as a std::list does not move its
// elements, and ends with the command's removal.
const CConsoleCommand* CConsole::FindCommand(const char* name) const
{
    std::string_view key = Stored(name, CConsoleCommand::NameSize);
    for (const CConsoleCommand& command : m_aCommands)
        if (key == command.m_sName)
            return &command;
    return nullptr;
}

bool CConsole::UnregisterCommand(const char* name)
{
    std::string_view key = Stored(name, CConsoleCommand::NameSize);
    for (auto it = m_aCommands.begin(); it != m_aCommands.end(); ++it)
        if (key == it->m_sName)
        {
            // Taking one entry out leaves the others in order, so the sorted flag can stay as it
            // is.
            m_aCommands.erase(it);
            return true;
        }
    return false;
}

void CConsole::SortCommands()
{
    if (m_bCommandsSorted)
        return;
    m_aCommands.sort(LessIgnoringCase);
    m_bCommandsSorted = true;
}

const std::list<CConsoleCommand>& CConsole::Commands()
{
    SortCommands();
    return m_aCommands;
}

// Page names match without regard to case, unlike the names of commands and variables.
CConsoleGroup* CConsole::FindGroup(const char* name)
{
    std::string_view key = Stored(name, CConsoleGroup::NameSize);
    for (CConsoleGroup& group : m_aGroups)
        if (EqualsNoCase(key, group.m_sName))
            return &group;
    return nullptr;
}

CConsoleGroup* CConsole::SelectGroup(const char* name)
{
    CConsoleGroup* pGroup = FindGroup(name);
    // An unknown name makes a new page. The size is read before the page is added and so is its
    // index: with two pages present the new one gets 2. Variables and m_pCurrentGroup point at
    // pages, so adding one must not move the others.
    if (!pGroup)
        pGroup = &m_aGroups.emplace_back(name, int32_t(m_aGroups.size()));
    m_pCurrentGroup = pGroup;
    return pGroup;
}

CConsoleGroup* CConsole::GroupForNewVariables()
{
    // Never the first page ("Console"): that one shows the printed lines.
    if (m_aGroups.size() > 1 && m_pCurrentGroup == &m_aGroups.front())
        return &*std::next(m_aGroups.begin());
    // The first page is returned only when it is the sole one, and null when no page is left.
    return m_pCurrentGroup;
}

void CConsole::RemoveGroup(int32_t iIndex)
{
    if (iIndex < 0 || iIndex >= GroupCount())
        return;
    auto it = std::next(m_aGroups.begin(), iIndex);
    // Its variables outlive the page: they must not keep pointing at it.
    for (CConsoleVariable* pVariable : it->m_aMembers)
        pVariable->m_pGroup = nullptr;
    // Compared while the page still exists; the first remaining page takes over once the erase is
    // done.
    if (m_pCurrentGroup == &*it)
        m_pCurrentGroup = nullptr;
    m_aGroups.erase(it);
    int32_t index = 0;
    // An index must equal the page's position. Removing page 1 of 0 to 3 turns 2 and 3 into 1 and
    // 2.
    for (CConsoleGroup& group : m_aGroups)
        group.m_iIndex = index++;
    if (!m_pCurrentGroup && !m_aGroups.empty())
        m_pCurrentGroup = &m_aGroups.front();
}

bool CConsole::ShowInGroup(const char* groupName, CConsoleVariable* pVariable)
{
    CConsoleGroup* pGroup = FindGroup(groupName);
    return pGroup && pGroup->Show(pVariable);
}

bool CConsole::HideInGroup(const char* groupName, CConsoleVariable* pVariable)
{
    CConsoleGroup* pGroup = FindGroup(groupName);
    return pGroup && pGroup->Hide(pVariable);
}

// Needs the exact name. Of variables that share one, the first found in page order wins and hides
// the rest.
CConsoleVariable* CConsole::FindVariable(const char* name) const
{
    for (const CConsoleGroup& group : m_aGroups)
        for (CConsoleVariable* pVariable : group.m_aMembers)
            if (strcmp(pVariable->m_sName, name) == 0)
                return pVariable;
    return nullptr;
}

void CConsole::Execute(const char* line)
{
    // A null line counts as an empty one and does nothing.
    std::vector<std::string_view> words = SplitWords(line ? line : "");
    if (words.empty())
        return;
    // Copied because a word is a view without a terminator, while the lookups take C strings.
    const std::string first(words[0]);

    // Commands are tried first, so a variable with the same name cannot be reached by typing it.
    if (const CConsoleCommand* pCommand = FindCommand(first.c_str()))
    {
        // The number of words must match the declared parameters exactly. The subtraction cannot
        // wrap, since there is at least one word.
        if (words.size() - 1 > pCommand->m_aParams.size())
        {
            Print("ERROR: too many parameters for command \"%s\"!", pCommand->m_sName);
            return;
        }
        if (words.size() - 1 < pCommand->m_aParams.size())
        {
            Print("ERROR: Not enough paramaters for command \"%s\"!", pCommand->m_sName);
            return;
        }
        // The handler gets its own list with types from the registration and texts from the line,
        // each cut to the parameter's field.
        std::vector<CConsoleParam> params(pCommand->m_aParams.size());
        for (size_t i = 0; i < params.size(); ++i)
        {
            params[i].m_eType = pCommand->m_aParams[i].m_eType;
            CopyBounded(params[i].m_sText, words[i + 1]);
        }
        // The command's name is read after the handler returns, so a handler that unregisters its
        // own command must not answer ConsoleInvalidParameter.
        if (pCommand->m_pHandler(params) == ConsoleInvalidParameter)
            Print("ERROR: invalid parameter for command \"%s\"!", pCommand->m_sName);
        return;
    }

    if (CConsoleVariable* pVariable = FindVariable(first.c_str()))
    {
        if (pVariable->IsWatch())
        {
            Print("WARNING: cant chagne value (watch type)!");
            return;
        }
        // Only the second word is stored: a string variable given "two words" becomes "two". A
        // name alone leaves the value and just prints it.
        if (words.size() > 1)
            pVariable->SetFromText(std::string(words[1]).c_str());
        switch (pVariable->Type())
        {
        case EConsoleType::Float:
            // The accessors cannot answer null in this switch: a variable that is no watch got its
            // value from StoreOwned, under the same type.
            Print("Variable value: %f (default: %s)", *pVariable->FloatValue(), pVariable->DefaultText());
            break;
        case EConsoleType::Int:
            Print("Variable value: %d (default: %s)", *pVariable->IntValue(), pVariable->DefaultText());
            break;
        case EConsoleType::String:
            Print("Variable value: %s (default: %s)", pVariable->StringValue(), pVariable->DefaultText());
            break;
        }
        return;
    }

    Print("Unknown command \"%s\"", first.c_str());
}

bool CConsole::OpenDump(const char* path)
{
    // Ends a log already open and empties the column list, which would otherwise keep columns of
    // the old file.
    CloseDump();
    m_pDumpFile = OpenFileOrWarn("CConsole::OpenDump", path, "w+");
    if (!m_pDumpFile)
        return false;
    m_sDumpName = path;
    m_uDumpLinesLeftOut = 0;
    fputs("<time>\t", m_pDumpFile);
    // The columns are fixed here in heading order; a variable defined later does not join the open
    // log.
    for (const CConsoleGroup& group : m_aGroups)
        for (const CConsoleVariable* pVariable : group.m_aMembers)
        {
            fprintf(m_pDumpFile, "%s\t", pVariable->Name());
            m_apDumpColumns.push_back(pVariable);
        }
    fputs("\n", m_pDumpFile);
    // Flushed here and after each row, so what was logged survives if the process dies.
    fflush(m_pDumpFile);
    return true;
}

void CConsole::CloseDump()
{
    m_apDumpColumns.clear();
    if (!m_pDumpFile)
        return;
    if (m_uDumpLinesLeftOut > 0)
        fprintf(m_pDumpFile, "%zu lines were left out of %s past its bound\n", m_uDumpLinesLeftOut,
                m_sDumpName.c_str());
    fclose(m_pDumpFile);
    m_pDumpFile = nullptr;
}

void CConsole::WriteDumpLine()
{
    if (!m_pDumpFile)
        return;
    // Past the bound, rows are only counted; CloseDump writes the number.
    if (m_uDumpLinesLeftOut > 0)
    {
        ++m_uDumpLinesLeftOut;
        return;
    }
    // The size is checked before a row is written, so the last row may pass the bound. With a
    // bound of 1000, a file at 990 still gets its row, and at 1030 the warning is written instead.
    // A failed ftell counts as full.
    if (const long size = ftell(m_pDumpFile); size < 0 || size_t(size) >= m_uDumpBound)
    {
        fprintf(m_pDumpFile, "WARNING: %s has reached %s, its bound: the lines that follow are counted, not "
                             "written, and their number is written when it closes\n",
                m_sDumpName.c_str(), DescribeLogBound(m_uDumpBound).c_str());
        fflush(m_pDumpFile);
        // The row given up now is the first one left out; two more calls make the count 3.
        m_uDumpLinesLeftOut = 1;
        return;
    }
    fprintf(m_pDumpFile, "%lu\t", static_cast<unsigned long>(CClock::TickCount()));
    for (const CConsoleVariable* pVariable : m_apDumpColumns)
    {
        if (!pVariable)
        {
            // An empty cell keeps the later values under their own headings.
            fputs("\t", m_pDumpFile);
            continue;
        }
        switch (pVariable->Type())
        {
        case EConsoleType::Float:
            // A watch may hold a null pointer, which is logged as 0, or as empty text for a
            // string.
            fprintf(m_pDumpFile, "%f\t", double(pVariable->FloatValue() ? *pVariable->FloatValue() : 0.0f));
            break;
        case EConsoleType::Int:
            fprintf(m_pDumpFile, "%d\t", pVariable->IntValue() ? *pVariable->IntValue() : 0);
            break;
        case EConsoleType::String:
            fprintf(m_pDumpFile, "\"%s\"\t", pVariable->StringValue() ? pVariable->StringValue() : "");
            break;
        }
    }
    fputs("\n", m_pDumpFile);
    fflush(m_pDumpFile);
}

void CConsole::ForgetDumpColumn(const CConsoleVariable* pVariable)
{
    // Replaced by null rather than erased, since each position belongs to a heading already in the
    // file.
    std::replace(m_apDumpColumns.begin(), m_apDumpColumns.end(), pVariable,
                 static_cast<const CConsoleVariable*>(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Input line and paging

void CConsole::OnChar(char c)
{
    if (m_bHidden)
        return;
    auto code = static_cast<unsigned char>(c);
    switch (code)
    {
    case '\b':
        if (m_iInputLength > 0)
            m_sInput[--m_iInputLength] = '\0';
        return;
    case '\t':
        CompleteWord();
        return;
    case '\r':
    {
        if (m_iInputLength == 0)
            return;
        // The history keeps the line as typed; the command runs on its own copy.
        const std::string line(m_sInput, size_t(m_iInputLength));
        AddLine(line.c_str());
        // The input is emptied before the command runs, so a handler that feeds characters in
        // starts on a fresh line.
        m_iInputLength = 0;
        m_sInput[0] = '\0';
        Execute(line.c_str());
        return;
    }
    default:
        break;
    }
    // Codes 32 to 127 are accepted. The length stops at InputSize - 1, which leaves the last place
    // for the terminator.
    if (code < 32 || code >= 128 || m_iInputLength >= int32_t(InputSize - 1))
        return;
    m_sInput[m_iInputLength++] = c;
    m_sInput[m_iInputLength] = '\0';
}

void CConsole::CompleteWord()
{
    // The whole input is matched as one prefix, so completion works on the first word only, and an
    // empty input matches every name.
    const std::string_view typed(m_sInput, size_t(m_iInputLength));
    std::vector<const char*> candidates;
    for (const CConsoleGroup& group : m_aGroups)
        for (const CConsoleVariable* pVariable : group.m_aMembers)
            if (StartsWithNoCase(pVariable->Name(), typed))
                candidates.push_back(pVariable->Name());
    for (const CConsoleCommand& command : Commands())
        if (StartsWithNoCase(command.m_sName, typed))
            candidates.push_back(command.m_sName);

    // A single match replaces the input with its own spelling: among the built-in commands "DUMPT"
    // fits only "DumpTextures", while "dump" fits four and lists them.
    if (candidates.size() == 1)
    {
        size_t length = std::min(strlen(candidates[0]), InputSize - 1);
        memcpy(m_sInput, candidates[0], length);
        m_sInput[length] = '\0';
        m_iInputLength = int32_t(length);
        return;
    }
    AddLine("");
    AddLine("Complete word:");
    for (const char* name : candidates)
        AddLine(name);
}

void CConsole::ScrollHome()
{
    // Scrolling applies to the first page alone, the one with the printed lines. The largest
    // offset is the line count, and 0 shows the newest.
    if (m_pCurrentGroup && m_pCurrentGroup->Index() == 0)
        m_iScrollOffset = int32_t(LineCount());
}

void CConsole::ScrollEnd()
{
    if (m_pCurrentGroup && m_pCurrentGroup->Index() == 0)
        m_iScrollOffset = 0;
}

void CConsole::ScrollUp(int32_t iLines)
{
    // Added in 64 bits so that a huge step cannot overflow before the cap. With 20 lines and an
    // offset of 15, going up 10 gives 20.
    if (m_pCurrentGroup && m_pCurrentGroup->Index() == 0)
        m_iScrollOffset = int32_t(std::min<int64_t>(int64_t(m_iScrollOffset) + iLines, int64_t(LineCount())));
}

void CConsole::ScrollDown(int32_t iLines)
{
    // Stops at the newest line: going down 25 from 20 gives 0, not -5.
    if (m_pCurrentGroup && m_pCurrentGroup->Index() == 0)
        m_iScrollOffset = std::max(m_iScrollOffset - iLines, 0);
}

void CConsole::NextGroup()
{
    if (!m_pCurrentGroup)
        return;
    // Leaving the printed lines puts them back at the newest, so the page opens there next time.
    if (m_pCurrentGroup->Index() == 0)
        m_iScrollOffset = 0;
    for (auto it = m_aGroups.begin(); it != m_aGroups.end(); ++it)
        if (&*it == m_pCurrentGroup)
        {
            // Stays on the last page instead of going round to the first; PrevGroup stops at the
            // first page in the same way.
            if (std::next(it) != m_aGroups.end())
                m_pCurrentGroup = &*std::next(it);
            return;
        }
}

void CConsole::PrevGroup()
{
    if (!m_pCurrentGroup)
        return;
    for (auto it = m_aGroups.begin(); it != m_aGroups.end(); ++it)
        if (&*it == m_pCurrentGroup)
        {
            if (it != m_aGroups.begin())
                m_pCurrentGroup = &*std::prev(it);
            return;
        }
}

void CConsole::SetTextureListDumper(void (*pDumper)())
{
    // Passing null turns the DumpTextures command back into one that does nothing.
    g_pTextureListDumper = pDumper;
}
