#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CParamEditorEntry;

// The parameter editor: a developer's command line over the fields of live Java objects, shown
// as an overlay at the top of the screen (the game draws it, app/ParamEditorDisplay.cpp).
//
//   Class.field value          writes the value into the field of every live object of the class
//                              (or of a class derived from it)
//   Class.field@name value     only of the objects of that name
//   Class.field[@name]         shows the field's values
//   !save [file], !load [file] the modified fields to a file ("FieldsDump.txt") and back
//   !view                      lists the modified fields
//
// Tab completes class, field and object names (asking the game's Java class Debug for fields).
// Hidden at start: the console command "ParamEditor" shows and hides it; while shown it takes
// the pressed keys. Everything it says goes to its own output lines. Main thread only.
class CParamEditor
{
public:
    static constexpr size_t LineSize = 256;  // a typed line holds at most 255 characters
    static constexpr size_t PrintSize = 512;
    static constexpr const char* DefaultFileName = "FieldsDump.txt";
    static constexpr const char* FirstPageName = "Java parameters";

    // One page of the overlay: the editor's own output is on the first; the others show entries.
    struct SPage
    {
        std::string m_sName;  // at most 127 characters
        int32_t m_iIndex = 0;
        std::list<CParamEditorEntry*> m_apEntries;
        std::list<CParamEditorEntry*> m_apShown;
    };

    // The editor of the program.
    static CParamEditor& Instance();

    CParamEditor();
    ~CParamEditor();
    CParamEditor(const CParamEditor&) = delete;
    CParamEditor& operator=(const CParamEditor&) = delete;

    // Registers the console command "ParamEditor", which shows and hides the editor.
    static void RegisterConsoleCommand();

    bool IsHidden() const { return m_bHidden; }
    void SetHidden(bool bHidden) { m_bHidden = bHidden; }

    // One pressed key (key code, platform/KeyCodes.h, and its character byte); ignored while
    // hidden.
    void OnKey(int32_t iKeyCode, char character);
    // Appends one output line (at most 511 characters).
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Tab: completes the reference at the start of the typed line; -> the new cursor.
    int32_t Complete();
    // true when the text was a command (begins with "!").
    bool ExecuteCommand(const char* text);
    // Runs one assignment or display line; fromFile marks lines read by "!load".
    void Assign(const char* text, bool bFromFile);

    // The reference is the text up to its first blank: a class alone (0), "Class.field" (1) or
    // "Class.field@object" (2); the "." is the first one and the "@" the first one after it.
    static int SplitReference(std::string_view text, std::string& className, std::string& fieldName,
                              std::string& objectName);

    // --- What the overlay shows ------------------------------------------------------------------
    const char* GetLine() const { return m_sLine; }
    int32_t GetCursor() const { return m_iCursor; }
    int32_t GetScroll() const { return m_iScroll; }
    const std::vector<std::string>& GetOutputLines() const { return m_asOutput; }
    const std::vector<std::string>& GetHistory() const { return m_asHistory; }
    const std::string& GetFileName() const { return m_sFileName; }
    // Key "Class.field" or "Class.field@name" -> (value text, loaded from a file).
    const std::map<std::string, std::pair<std::string, bool>>& GetModifiedFields() const { return m_aModified; }

    // --- Pages -------------------------------------------------------------------------------------
    // The page of that name (without regard to case) becomes current, made when missing.
    SPage* AddPage(const char* name);
    // Drops the page at that position and numbers the rest again from 0.
    void RemovePage(int32_t iPosition);
    void NextPage();
    void PreviousPage();
    SPage* FindPage(const char* name);
    bool ShowEntry(const char* pageName, const char* entryName);
    bool HideEntry(const char* pageName, const char* entryName);
    const SPage* GetCurrentPage() const { return m_pCurrentPage; }
    int32_t GetPageCount() const { return int32_t(m_aPages.size()); }
    // The scrolling of the output lines, on the first page only.
    void ScrollHome();
    void ScrollEnd();
    void ScrollBack(int32_t iLines);
    void ScrollForward(int32_t iLines);

    // Everything back to the state of construction (tests).
    void Reset();

private:
    friend class CParamEditorEntry;

    void SetLine(std::string_view text);
    void EnterLine();
    void RecallHistory(int32_t iStep);
    bool OnFirstPage() const { return m_pCurrentPage && m_pCurrentPage->m_iIndex == 0; }
    std::string CompleteReference(const std::string& reference);

    std::map<std::string, std::pair<std::string, bool>> m_aModified;
    std::string m_sFileName = DefaultFileName;
    bool m_bHidden = true;
    char m_sLine[LineSize] = {};
    int32_t m_iCursor = 0;
    int32_t m_iScroll = 0;
    std::vector<std::string> m_asOutput;
    std::vector<std::string> m_asHistory;
    int32_t m_iHistoryIndex = 0;
    std::list<SPage> m_aPages;
    SPage* m_pCurrentPage = nullptr;
};

// A named entry of an overlay page. It attaches itself to the current page, or to the second page
// while the first is current, and detaches when destroyed.
class CParamEditorEntry
{
public:
    explicit CParamEditorEntry(const char* name = "noname");
    ~CParamEditorEntry();
    CParamEditorEntry(const CParamEditorEntry&) = delete;
    CParamEditorEntry& operator=(const CParamEditorEntry&) = delete;

    const std::string& GetName() const { return m_sName; }
    CParamEditor::SPage* GetPage() const { return m_pPage; }

private:
    friend class CParamEditor;

    CParamEditor::SPage* m_pPage = nullptr;
    std::string m_sName;  // at most 31 characters
};
