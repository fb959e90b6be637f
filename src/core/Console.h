#pragma once

#include "core/ConsoleEcho.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <span>
#include <string>
#include <vector>

class CConsoleGroup;
struct SConsoleFont;

// Type of a command parameter or of a console variable's value.
enum class EConsoleType : int32_t
{
    Float = 1,
    Int = 2,
    String = 3,
};

// A command parameter. Registered descriptors carry only the type; the handler receives one per
// typed word, with the descriptor's type and the word's first 63 characters. The handler converts
// the text itself.
struct CConsoleParam
{
    EConsoleType m_eType = EConsoleType::Int;
    char m_sText[64] = {};

    float ToFloat() const;   // atof, in the "C" locale whatever locale the process has
    int32_t ToInt() const;   // atoi, clamped to the int32 range
};

// What a command handler answers: anything but ConsoleInvalidParameter counts as done.
constexpr int32_t ConsoleCommandDone = 0;
constexpr int32_t ConsoleInvalidParameter = 1;  // the console prints its invalid-parameter error
using ConsoleCommandHandler = int32_t (*)(std::span<const CConsoleParam> params);

struct CConsoleCommand
{
    static constexpr size_t NameSize = 128;

    ConsoleCommandHandler m_pHandler = nullptr;
    char m_sName[NameSize] = {};
    std::vector<CConsoleParam> m_aParams;
};

// A named value shown on a console page and read or set by typing its name. Owners embed
// variables in their own objects; the console only links them, and a variable leaves its page
// when it is destroyed (also from static destructors at exit: the console outlives them all).
// Main thread only.
class CConsoleVariable
{
public:
    static constexpr size_t NameSize = 32;
    static constexpr size_t DefaultSize = 32;

    // "noname", int, no value, on no page.
    CConsoleVariable();
    ~CConsoleVariable();
    CConsoleVariable(const CConsoleVariable&) = delete;
    CConsoleVariable& operator=(const CConsoleVariable&) = delete;

    // Gives the variable its own value, made from the default text, and puts it on the current
    // page ("Default display" while the current page is "Console"). With bShow it is also shown
    // there. With bResetAfterDisplay a float or int value returns to 0 after each display.
    void Define(const char* name, EConsoleType eType, const char* defaultText, bool bShow,
                bool bResetAfterDisplay);

    // Binds the variable to a value owned by the caller, which must outlive the binding. The
    // console shows it but cannot set it; the default text is "no default".
    void Watch(const char* name, float* pValue, bool bShow, bool bResetAfterDisplay);
    void Watch(const char* name, int32_t* pValue, bool bShow, bool bResetAfterDisplay);
    void Watch(const char* name, char* pText, bool bShow, bool bResetAfterDisplay);

    const char* Name() const { return m_sName; }
    const char* DefaultText() const { return m_sDefault; }
    EConsoleType Type() const { return m_eType; }
    CConsoleGroup* Group() const { return m_pGroup; }
    bool IsWatch() const { return m_bWatch; }
    bool ResetsAfterDisplay() const { return m_bResetAfterDisplay; }

    // The value, or null when the variable has none or holds another type. Owners read and add
    // to it through these.
    float* FloatValue() const;
    int32_t* IntValue() const;
    const char* StringValue() const;

    // Sets an owned value from typed text (float: atof, int: atoi, string: a copy); false for a
    // watched variable.
    bool SetFromText(const char* text);

private:
    friend class CConsole;  // detaches the members of a removed page

    void Bind(const char* name, EConsoleType eType, const char* defaultText, void* pValue, bool bWatch,
              bool bShow, bool bResetAfterDisplay);
    void StoreOwned(const char* text);
    void Leave();

    char m_sName[NameSize];
    char m_sDefault[DefaultSize];
    EConsoleType m_eType = EConsoleType::Int;
    void* m_pValue = nullptr;
    CConsoleGroup* m_pGroup = nullptr;
    bool m_bWatch = false;
    bool m_bResetAfterDisplay = false;

    // An owned value lives here and m_pValue points at it.
    float m_fOwned = 0.0f;
    int32_t m_iOwned = 0;
    std::string m_sOwnedText;
};

// A console page: the variables defined on it and, in display order, those it shows.
class CConsoleGroup
{
public:
    static constexpr size_t NameSize = 128;

    CConsoleGroup(const char* name, int32_t iIndex);
    CConsoleGroup(const CConsoleGroup&) = delete;
    CConsoleGroup& operator=(const CConsoleGroup&) = delete;

    const char* Name() const { return m_sName; }
    int32_t Index() const { return m_iIndex; }
    const std::vector<CConsoleVariable*>& Members() const { return m_aMembers; }
    const std::vector<CConsoleVariable*>& Displayed() const { return m_aDisplayed; }

    bool HasMember(const CConsoleVariable* pVariable) const;
    // Appends a member to the display list / removes every display entry of it; false when the
    // variable is not a member.
    bool Show(CConsoleVariable* pVariable);
    bool Hide(CConsoleVariable* pVariable);

private:
    friend class CConsole;
    friend class CConsoleVariable;

    char m_sName[NameSize];
    int32_t m_iIndex;
    std::vector<CConsoleVariable*> m_aMembers;
    std::vector<CConsoleVariable*> m_aDisplayed;
};

// A console line is cut to this size (terminator included).
constexpr size_t ConsoleLineSize = 512;
// The console keeps the newest this many lines; older ones go as new ones come.
constexpr size_t ConsoleMaxLines = 4096;

// The newest ConsoleMaxLines lines, oldest first, as a container (size, [index]): a line that
// goes leaves its room to the next one, so that a full console allocates nothing for a line.
class CConsoleLines
{
public:
    size_t size() const { return m_aLines.size(); }
    const std::string& operator[](size_t index) const { return m_aLines[(m_uFirst + index) % m_aLines.size()]; }
    // At most ConsoleLineSize - 1 bytes of it.
    void Add(const char* text);
    void clear();

private:
    std::vector<std::string> m_aLines;
    size_t m_uFirst = 0;  // the oldest, once the room is full
};

// The engine's one in-game console: the lines printed by the loggers, the commands every
// subsystem registers and the variable pages. The line store may be written from any thread
// (it is guarded by LogLock()); commands, pages and variables belong to the main thread.
class CConsole
{
public:
    // Built on first use and never destroyed, so that static destructors and other threads can
    // still print, and variables still leave their pages, at process exit.
    static CConsole& Instance();

    // Formats into a line of at most 511 characters.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Adds text as one line, as it stands (cut at 511 characters). A line of progress (a step of
    // a load, a trace of a call) is echoed only while progress echo is on.
    void AddLine(const char* text, bool bProgress = false);
    // With echo on, AddLine also writes each text whole on standard output, ending it with a line
    // end when it has none (SetConsoleEcho of Log.h); lines of progress only with progress echo on
    // too. The echo is written in batches, not a system call a line (a join of many objects says
    // several lines for each; core/ConsoleEcho.h): when EchoBatchBytes have gathered, when the
    // first of them has waited EchoBatchMs (whether or not another line comes), at FlushEcho (the
    // frame's end), before anything the engine writes on standard error (a terminal shows both
    // in the order they came), when echo goes off, when the process exits, and when it crashes
    // (WriteEchoAtCrash).
    void SetEcho(bool bEcho);
    void SetProgressEcho(bool bEcho);
    void FlushEcho();
    static constexpr size_t EchoBatchBytes = CConsoleEcho::BatchBytes;
    static constexpr int64_t EchoBatchMs = CConsoleEcho::BatchMs;
    // Safe in a signal handler: what the echo holds goes to standard output now, without a lock
    // (CConsoleEcho::WriteAtCrash; with bLast, the crash's last signal). Nothing before the
    // console is made.
    static void WriteEchoAtCrash(bool bLast);

    // A copy of the lines kept (the newest ConsoleMaxLines printed), oldest first.
    std::vector<std::string> Lines() const;
    size_t LineCount() const;
    // Drops every line; the history view goes back to the newest line.
    void Clear();

    // False when the handler or name is missing or empty, or a command of that name (exact,
    // case-sensitive) exists: that one stays and a warning is printed. Names keep 127
    // characters.
    bool RegisterCommand(ConsoleCommandHandler pHandler, const char* name,
                         std::span<const CConsoleParam> params = {});
    const CConsoleCommand* FindCommand(const char* name) const;
    // Removes the command of that name (exact, case-sensitive), for one whose owner goes; false
    // when there is none. Not from inside a command's own handler.
    bool UnregisterCommand(const char* name);
    // In name order (case-insensitive); registering a command may reorder them.
    const std::list<CConsoleCommand>& Commands();

    // Finds a page by name without regard to case, or appends a new one, and makes it the page
    // that new variables join.
    CConsoleGroup* SelectGroup(const char* name);
    CConsoleGroup* FindGroup(const char* name);
    // Removes the page at that position and renumbers the rest; its variables stay alive on no
    // page. An index outside the list does nothing.
    void RemoveGroup(int32_t iIndex);
    CConsoleGroup* CurrentGroup() const { return m_pCurrentGroup; }
    const std::list<CConsoleGroup>& Groups() const { return m_aGroups; }
    int32_t GroupCount() const { return int32_t(m_aGroups.size()); }

    bool ShowInGroup(const char* groupName, CConsoleVariable* pVariable);
    bool HideInGroup(const char* groupName, CConsoleVariable* pVariable);

    // The first variable of that exact name, pages in list order.
    CConsoleVariable* FindVariable(const char* name) const;

    // Runs one typed line: a command with its parameters, or a variable's name with an optional
    // new value. Words are separated by spaces, commas and carriage returns.
    void Execute(const char* line);

    // The performance log: OpenDump writes the column line (every variable on every page, fixed
    // from then on); false when the file cannot be made. An open log is closed first.
    // WriteDumpLine adds one line: the tick count, then each column's value of the moment (a
    // column whose variable has been destroyed since stays, empty). Nothing without a log. A log
    // holds at most MaxDumpSize bytes (a line a second for a day is a few MB): past it one line
    // says so, the lines that follow are only counted, and CloseDump writes how many.
    static constexpr size_t MaxDumpSize = size_t(16) << 20;
    bool OpenDump(const char* path);
    void CloseDump();
    void WriteDumpLine();
    bool IsDumping() const { return m_pDumpFile != nullptr; }
    // Test seam: a smaller bound for the logs opened from now on.
    void SetDumpBound(size_t bytes) { m_uDumpBound = bytes; }

    // --- Shown state, input line and paging (the input manager drives these) ------------------
    // Hidden from the start: nothing is drawn and no key reaches the console until shown.
    bool IsHidden() const { return m_bHidden; }
    void SetHidden(bool bHidden) { m_bHidden = bHidden; }
    void Toggle() { m_bHidden = !m_bHidden; }

    // One typed character, only while shown: backspace removes the last character, TAB
    // completes the word, carriage return keeps the line in the history and runs it; other
    // characters below 32 or from 128 up are ignored; the line holds at most 255 characters.
    void OnChar(char c);
    // The one variable (on any page) or command whose name begins with the input line becomes
    // the line; with none or several, the candidates are listed.
    void CompleteWord();
    const char* InputLine() const { return m_sInput; }

    // The history view of the first page: how many lines it is scrolled back (0 to the line
    // count). The other pages ignore these.
    void ScrollHome();
    void ScrollEnd();
    void ScrollUp(int32_t iLines);
    void ScrollDown(int32_t iLines);
    int32_t ScrollOffset() const { return m_iScrollOffset; }
    // The page after / before the current one; nothing past either end.
    void NextGroup();
    void PrevGroup();

    // --- Display: core/ConsoleDisplay.cpp, part of the application frame -----------------------
    // The console is drawn with the renderer, which sits above core, so these members are built
    // with the game (pw_game); only the game and its tests call them.
    void SetScreenSize(int32_t iWidth, int32_t iHeight);
    // Loads "debug.fnt" as the console's font texture (also when the file is missing: the console
    // then draws without glyphs) and sets the prompt "=>". Needs the texture manager.
    void LoadFont();
    // Lets go of the font texture before the texture manager goes.
    void UnloadFont();
    // The first 3 characters of text become the prompt.
    void SetPrompt(const char* text);
    // The overlay of one frame, drawn last: the panel, the current page, the input line with its
    // blinking cursor and, on the first page, the newest lines. Also writes the performance log
    // once a second, shown or not.
    void Draw();
    // Text into the glyph batch at (x, y) pixels from the top left, and the batch drawn.
    void DrawText(float x, float y, const char* text);
    void FlushText();
    bool IsFontLoaded() const { return m_bFontLoaded; }

    // "DumpTextures" calls this; the renderer sets it while its texture manager exists.
    static void SetTextureListDumper(void (*pDumper)());

private:
    friend class CConsoleVariable;

    CConsole();
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    CConsoleGroup* GroupForNewVariables();
    void SortCommands();
    void ForgetDumpColumn(const CConsoleVariable* pVariable);
    void DrawGroup(const CConsoleGroup& group);

    FILE* m_pDumpFile = nullptr;
    size_t m_uDumpBound = MaxDumpSize;
    size_t m_uDumpLinesLeftOut = 0;  // past the bound
    std::string m_sDumpName;
    // The variables of the log's columns, fixed when it opened; null once destroyed.
    std::vector<const CConsoleVariable*> m_apDumpColumns;

    bool m_bFontLoaded = false;
    bool m_bHidden = true;
    int32_t m_iScreenWidth = 0;
    int32_t m_iScreenHeight = 0;
    char m_sPrompt[4] = {};
    float m_fPromptWidth = 0.0f;
    float m_fInputY = 0.0f;  // top of the input line
    static constexpr size_t InputSize = 256;
    char m_sInput[InputSize] = {};
    int32_t m_iInputLength = 0;
    int32_t m_iScrollOffset = 0;
    // The font, its texture and the glyph batch; made by LoadFont and kept for the process.
    SConsoleFont* m_pFont = nullptr;
    CConsoleLines m_aLines;  // guarded by LogLock(), as is the echo
    bool m_bEcho = false;
    bool m_bEchoProgress = false;
    CConsoleEcho m_Echo;
    std::list<CConsoleCommand> m_aCommands;
    bool m_bCommandsSorted = true;
    CConsoleGroup* m_pCurrentGroup = nullptr;
    std::list<CConsoleGroup> m_aGroups;
};
