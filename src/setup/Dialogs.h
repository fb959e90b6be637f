#pragma once

#include "setup/InfScript.h"
#include "setup/SkinCanvas.h"

#include <functional>
#include <string>
#include <vector>

class IProgressTarget;

// The installer's modal dialogs: the choice dialog through which every question and message
// goes, the destination-folder dialog, the agreement dialog and the uninstall progress dialog.
//
// Who answers: scripted answers first (tests, and unattended runs through the environment
// variable PINWHEEL_SETUP_ANSWERS, answers separated by "|"); then the user, in small windows,
// when there is a display and PINWHEEL_HEADLESS is not set; otherwise nobody (the text is written
// to standard error): a message (one answer) is acknowledged, and the folder dialog takes the
// folder it shows, once; anything that needs a decision (a question, the agreement, an error that
// offers Retry, the folder dialog after a refusal) stops the run, and so does a scripted answer
// that is none of the dialog's (to the folder dialog: OK, its Cancel text or a full path). A stopped run never waits for a click: from then on every
// dialog backs out at once (its last answer: No, Cancel, the decline), and the installer ends
// with the reason.
class CDialogSeam
{
public:
    struct SRecord
    {
        std::string m_sKind;  // "choice", "folder", "licence", "uninstall"
        std::string m_sTitle;
        std::string m_sText;  // the message; the path for the folder dialog
        std::vector<std::string> m_asAnswers;
        std::string m_sAnswer;  // what was answered (a button text, or the path accepted)
    };

    static void Script(std::vector<std::string> answers);
    static void ScriptFromEnvironment();
    static bool TakeScripted(std::string& answer);
    static size_t ScriptedLeft();
    // The answers not taken yet, as PINWHEEL_SETUP_ANSWERS writes them (for a program the
    // installer hands over to).
    static std::string ScriptedRest();
    // Keeps a dialog shown (before it is answered: m_sAnswer comes later); the index of its record.
    static size_t Record(SRecord record);
    static void SetAnswer(size_t record, const std::string& answer);
    // Called as each dialog comes up (tests act at that moment).
    static std::function<void(const SRecord&)>& Watcher();
    static std::vector<SRecord>& Transcript();
    // Clears the script, the transcript and a stop.
    static void Reset();
    // Stops the run (the first reason is kept); every later dialog backs out.
    static void Stop(const std::string& reason);
    static bool Stopped();
    static const std::string& StopReason();
    // Windows for dialogs: 1 always (tests on a display), 0 never, -1 as the run allows (above).
    static void SetUseWindows(int mode);
    static bool UseWindows();
    // Called when a dialog's window has opened, with the window and its buttons (tests script
    // the window's input from here).
    static std::function<void(uint32_t window, const std::vector<SRect>& buttons)>& WindowOpened();
    // Called with each event of another window while a dialog runs (the skinned window repaints).
    static std::function<void(const struct SWindowEvent&)>& OtherWindowEvents();
};

// A line for nobody at a window, on standard error, whole however long.
void SayUnattended(const std::string& line);

// The answer texts of "MsgAnswer": Yes, No, OK, Cancel, Retry. An answer the script leaves unset
// gets its English word, so that every question can be answered.
struct SAnswerTexts
{
    std::string m_asTexts[5];

    enum EAnswer
    {
        Yes,
        No,
        Ok,
        Cancel,
        Retry,
    };
    const std::string& operator[](EAnswer answer) const { return m_asTexts[answer]; }
    static SAnswerTexts Defaults();
};

// Shows text with one button per answer (in that order) and returns the index of the one chosen.
// Enter and Escape do nothing and there is no close box: only a button ends it. The last answer
// is the one that backs out (No, Cancel), which a stopped run takes.
size_t ShowChoiceDialog(const std::string& text, const std::string& title, const std::vector<std::string>& answers);

// The first "%s" of a text of "setup.inf" replaced by a value (never a printf format: the text
// is the script's), cut to 1023 characters.
std::string FormatScriptText(const std::string& text, const std::string& value);

// Layout of the choice dialog for a text of the given size and buttons of the given text widths.
struct SChoiceLayout
{
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iTextWidth = 0;
    int m_iTextHeight = 0;
    std::vector<std::pair<int, int>> m_aButtonPositions;  // x, y
    int m_iButtonHeight = 0;
    std::vector<int> m_aButtonWidths;
};
SChoiceLayout LayoutChoiceDialog(int textWidth, int textHeight, int lineHeight, const std::vector<int>& answerWidths);

// The destination-folder dialog.
class CFolderDialog
{
public:
    struct SItem
    {
        std::string m_sLabel;
        std::string m_sFolder;  // full path of the folder the item stands for
    };

    // Reads "GetFolderMsgs"; result is where an accepted folder is written (the destination).
    void Prepare(const CInfScript& script, std::string* result, const std::string& programPath,
                 const SAnswerTexts& answers);
    // 1 when a folder was accepted (and written to the result), 0 when cancelled.
    int Show();
    // Refuses a path that is not whole (not beginning with a separator), one longer than the
    // system takes, the system folder and any inside it, and the package's folders and any inside
    // them (telling the user); creates a missing folder (telling the user when it cannot; the
    // folders made are kept in m_asMadeFolders), asks about an existing one unless the
    // no-question flag is set; true when the folder is taken.
    bool AcceptFolder(const std::string& path);

    // The folders the tree lists for the current path: the base folder's subfolders (".."
    // included), then the roots the user can pick.
    std::vector<SItem> ListItems() const;
    // Picking an item: the path becomes its folder followed by the program folder name.
    void PickItem(const SItem& item);

    std::string m_sPath;  // what the edit shows
    bool m_bNoQuestion = false;
    bool m_bChosen = false;
    std::string m_asTexts[5];  // title, message title, cannot-create, folder-exists, Cancel text
    std::string m_sProgramPath;
    std::string* m_pResult = nullptr;
    SAnswerTexts m_Answers;
    // The folders setup installs from, refused as destinations.
    std::vector<std::string> m_asPackageFolders;
    // The folders the dialog made (native paths, outermost first), until the install takes them
    // over or they are removed.
    std::vector<std::string> m_asMadeFolders;
};

// The agreement dialog.
class CLicenceDialog
{
public:
    void Prepare(const CInfScript& script);
    // 1 accepted (also when there is no agreement text), 0 declined.
    int Show();

    std::string m_sTitle;
    std::string m_sAcceptText;
    std::string m_sDeclineText;
    std::string m_sText;
    bool m_bHasText = false;
};

// The uninstall progress dialog: shows the title and text and runs work with itself as the
// progress target; returns 1.
int ShowUninstallDialog(const std::string& title, const std::string& text,
                        const std::function<void(IProgressTarget*)>& work);
