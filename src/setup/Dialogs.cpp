/*
 * Settles what the installer's dialogs are answered: a queue of scripted answers is tried first,
 * then a window if one can be shown, then a fallback. A dialog that asks first adds a record to
 * the transcript, then finds its answer and writes it back into that record. An answer that fits
 * nothing, or a question with nobody to ask, ends in CDialogSeam::Stop, which only sets a flag and
 * a reason: nothing is thrown, so code that goes on after a dialog has to look at Stopped. The
 * queue, transcript and flag are file-wide globals without a lock.
 */
#include "setup/Dialogs.h"

#include "core/Log.h"
#include "platform/Environment.h"
#include "platform/FileOperations.h"
#include "platform/ShapedWindow.h"
#include "setup/DialogWindow.h"
#include "setup/SetupFiles.h"
#include "setup/SkinCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

namespace
{

// Answers still to be given, the next one at the front. Messages with a single button take from it
// too, not just real questions.
std::deque<std::string> g_asScripted;
std::vector<CDialogSeam::SRecord> g_aTranscript;
// Negative leaves the choice to the environment, 0 forces windows off, and a positive value forces
// them on.
int g_iUseWindows = -1;
// Set by Stop and cleared by Reset alone, so a stop lasts for the rest of the run.
bool g_bStopped = false;
std::string g_sStopReason;

// An answer as a line can show it: control bytes (a line end, a terminal's escape) as \xNN.
std::string Printable(const std::string& answer)
{
    return PrintableText(ToUtf8Text(answer));
}

// The suffix reads the stop flag at the moment of the call, so a dialog that may stop the run has
// to call this after the stop for its line to show it.
void TellUnattended(const std::string& kind, const std::string& title, const std::string& text,
                    const std::string& answer)
{
    SayUnattended("Setup " + kind + " \"" + ToUtf8Text(title) + "\": " + ToUtf8Text(text) + " -> " + Printable(answer) +
                  (g_bStopped ? " (the run has stopped)" : ""));
}

// A dialog's text and answers on one line, for the reason a run stops.
std::string Quoted(const std::string& text, const std::vector<std::string>& answers)
{
    // The text "Go on?\nSure?" with the answers Yes and No becomes "Go on? Sure?" (Yes, No).
    // Without answers the brackets are left out.
    std::string line = ToUtf8Text(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::string list;
    for (const std::string& answer : answers)
        list += (list.empty() ? "" : ", ") + ToUtf8Text(answer);
    return "\"" + line + "\"" + (list.empty() ? "" : " (" + list + ")");
}

// what: the dialog, when its text does not say it ("the agreement ").
void StopForNoAnswer(const std::string& what, const std::string& text, const std::vector<std::string>& answers)
{
    CDialogSeam::Stop("no answer is left in PINWHEEL_SETUP_ANSWERS for " + what + Quoted(text, answers));
}

void StopForWrongAnswer(const std::string& answer, const std::string& what, const std::string& text,
                        const std::vector<std::string>& answers)
{
    CDialogSeam::Stop("the answer \"" + Printable(answer) + "\" in PINWHEEL_SETUP_ANSWERS is none of those to " +
                      what + Quoted(text, answers));
}

} // namespace

void SayUnattended(const std::string& line)
{
    // Written in pieces: one DebugPrintf holds less than a long message with its paths, and a cut
    // line would lose its line end to the next.
    // What the line holds of a script, a record or an answer cannot cut it or work on the terminal.
    const std::string text = PrintableText(line, true);
    // One byte of the buffer is kept back for the terminating zero.
    constexpr size_t Piece = DebugBufferSize - 1;
    // The precision in "%.*s" bounds each piece, as text.c_str() + at runs on to the end of the
    // whole line. An empty line skips the loop and still gets its line end.
    for (size_t at = 0; at < text.size(); at += Piece)
        DebugPrintf("%.*s", int(std::min(Piece, text.size() - at)), text.c_str() + at);
    DebugPrintf("\n");
}

void CDialogSeam::Script(std::vector<std::string> answers)
{
    // Replaces whatever was queued, whereas ScriptFromEnvironment adds to the end of the queue.
    g_asScripted.assign(answers.begin(), answers.end());
}

void CDialogSeam::ScriptFromEnvironment()
{
    const std::optional<std::string> text = GetEnvironment("PINWHEEL_SETUP_ANSWERS");
    if (!text || text->empty())
        return;
    std::string_view all = *text;
    size_t start = 0;
    // The test is <= so that a trailing bar still yields its empty last answer. "Yes||OK" gives
    // "Yes", "" and "OK"; "Yes|" gives "Yes" and "". After the last piece start is size + 1, which
    // ends the loop.
    while (start <= all.size())
    {
        size_t end = all.find('|', start);
        if (end == std::string_view::npos)
            end = all.size();
        g_asScripted.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
}

bool CDialogSeam::TakeScripted(std::string& answer)
{
    // The caller's string is left untouched when the queue is empty, so the return value has to be
    // tested rather than the text: an empty string can be a real scripted answer.
    if (g_asScripted.empty())
        return false;
    answer = std::move(g_asScripted.front());
    g_asScripted.pop_front();
    return true;
}

size_t CDialogSeam::ScriptedLeft()
{
    return g_asScripted.size();
}

std::string CDialogSeam::ScriptedRest()
{
    // Joins with the same bar that ScriptFromEnvironment splits on, without taking anything from
    // the queue.
    std::string rest;
    for (size_t i = 0; i < g_asScripted.size(); ++i)
        rest += (i > 0 ? "|" : "") + g_asScripted[i];
    return rest;
}

// Hands back an index rather than a reference, because a dialog can open others before it is
// answered (the folder dialog's messages do) and the growing vector would move its records.
size_t CDialogSeam::Record(SRecord record)
{
    // The watcher runs before the dialog looks for its answer, so it sees an empty m_sAnswer, and
    // an answer it queues with Script can still serve this very dialog.
    if (Watcher())
        Watcher()(record);
    g_aTranscript.push_back(std::move(record));
    return g_aTranscript.size() - 1;
}

void CDialogSeam::SetAnswer(size_t record, const std::string& answer)
{
    // An index can outlive its record if Reset empties the transcript in between; such an answer
    // is dropped.
    if (record < g_aTranscript.size())
        g_aTranscript[record].m_sAnswer = answer;
}

std::function<void(const CDialogSeam::SRecord&)>& CDialogSeam::Watcher()
{
    // Returned by reference so that callers install a handler by assigning to the result. It
    // starts empty, which is why Record tests it before calling.
    static std::function<void(const SRecord&)> watcher;
    return watcher;
}

std::vector<CDialogSeam::SRecord>& CDialogSeam::Transcript()
{
    return g_aTranscript;
}

// Leaves two things as they were: the mode given to SetUseWindows and the handler in
// OtherWindowEvents.
void CDialogSeam::Reset()
{
    g_asScripted.clear();
    g_aTranscript.clear();
    g_bStopped = false;
    g_sStopReason.clear();
    Watcher() = nullptr;
    WindowOpened() = nullptr;
}

void CDialogSeam::Stop(const std::string& reason)
{
    // The first reason wins. Later dialogs may fail merely because the run has already stopped,
    // and their reasons would hide the cause.
    if (g_bStopped)
        return;
    g_bStopped = true;
    g_sStopReason = reason;
}

bool CDialogSeam::Stopped()
{
    return g_bStopped;
}

const std::string& CDialogSeam::StopReason()
{
    return g_sStopReason;
}

void CDialogSeam::SetUseWindows(int mode)
{
    g_iUseWindows = mode;
}

bool CDialogSeam::UseWindows()
{
    // A forced mode comes before the environment, so windows can be turned on or off whatever the
    // display variables say.
    if (g_iUseWindows >= 0)
        return g_iUseWindows != 0;
    // The installer is a program of the desktop, mostly started without a terminal: its dialogs
    // show whenever there is a display, unless the run is marked headless.
    auto set = [](const char* name) {
        // A variable set to an empty string counts as not set.
        const std::optional<std::string> value = GetEnvironment(name);
        return value && !value->empty();
    };
    const std::optional<std::string> headless = GetEnvironment("PINWHEEL_HEADLESS");
    // Only the first character of PINWHEEL_HEADLESS is looked at: "1" or "yes" means headless, "0"
    // does not. The set() test before it also guarantees that front() has a character to read.
    return (set("DISPLAY") || set("WAYLAND_DISPLAY")) && !(set("PINWHEEL_HEADLESS") && headless->front() != '0');
}

std::function<void(uint32_t, const std::vector<SRect>&)>& CDialogSeam::WindowOpened()
{
    static std::function<void(uint32_t, const std::vector<SRect>&)> opened;
    return opened;
}

std::function<void(const SWindowEvent&)>& CDialogSeam::OtherWindowEvents()
{
    static std::function<void(const SWindowEvent&)> handler;
    return handler;
}

SAnswerTexts SAnswerTexts::Defaults()
{
    // The order has to match the indices, such as SAnswerTexts::Cancel, by which the dialogs look
    // these texts up.
    return {{"Yes", "No", "OK", "Cancel", "Retry"}};
}

std::string FormatScriptText(const std::string& text, const std::string& value)
{
    std::string result = text;
    // Only the first %s is filled in, by plain replacement and not by a printf call, so percent
    // signs in a path or in the script's text do no harm.
    size_t at = result.find("%s");
    if (at != std::string::npos)
        result.replace(at, 2, value);
    // The limit applies after the value is put in, so a long path can push the end of the message
    // off.
    if (result.size() > 1023)
        result.resize(1023);
    return result;
}

// Worked example: text 200 by 28, line height 14, answers 20 and 15 wide. Both buttons get the
// minimum, 42 + 6 + 4 = 52, and a height of 14 + 6 + 2 = 22. The row is 2 * (52 + 8) = 120, so x
// starts at (200 - 120 + 1) / 2 = 40 and the buttons stand at 43 and 103, both at y 40. The window
// is 206 by 72.
SChoiceLayout LayoutChoiceDialog(int textWidth, int textHeight, int lineHeight, const std::vector<int>& answerWidths)
{
    constexpr int FrameWidth = CDialogWindow::FrameWidth;
    constexpr int FrameHeight = CDialogWindow::FrameHeight;
    SChoiceLayout layout;
    layout.m_iTextWidth = textWidth;
    layout.m_iTextHeight = textHeight;
    layout.m_iButtonHeight = lineHeight + 2 * FrameHeight + 2;
    int row = 0;
    for (int width : answerWidths)
    {
        // Short answers are widened to three line heights, so that a "No" is not a sliver beside
        // longer ones.
        int buttonWidth = std::max(width, 3 * lineHeight) + 2 * FrameWidth + 4;
        layout.m_aButtonWidths.push_back(buttonWidth);
        row += buttonWidth + 8;
    }
    // A row as wide as the text or wider starts at the left edge, and the window then takes its
    // width from the row.
    int x = row < textWidth ? (textWidth - row + 1) / 2 : 0;
    for (int width : layout.m_aButtonWidths)
    {
        layout.m_aButtonPositions.push_back({x + FrameWidth, textHeight + 12});
        x += width + 8;
    }
    layout.m_iWidth = std::max(textWidth, row) + 2 * FrameWidth;
    // The caption is the window manager's, outside the window.
    layout.m_iHeight = textHeight + 12 + 2 * FrameHeight + layout.m_iButtonHeight + 4;
    return layout;
}

size_t ShowChoiceDialog(const std::string& text, const std::string& title, const std::vector<std::string>& answers)
{
    size_t record = CDialogSeam::Record({"choice", title, text, answers, std::string()});
    // The last answer is the one that backs out, so callers must list the refusing answer last. It
    // is what comes back when the run has stopped, when the script's answer is wrong or when
    // nobody can be asked.
    const size_t backOut = answers.empty() ? 0 : answers.size() - 1;
    size_t chosen = backOut;
    std::string scripted;
    if (!CDialogSeam::Stopped())
    {
        // A scripted answer is used even where windows could be shown. It must equal one of the
        // answer texts exactly, including case.
        if (CDialogSeam::TakeScripted(scripted))
        {
            auto found = std::find(answers.begin(), answers.end(), scripted);
            if (found != answers.end())
                chosen = size_t(found - answers.begin());
            else
                StopForWrongAnswer(scripted, std::string(), text, answers);
        }
        else if (CDialogSeam::UseWindows() && !answers.empty())
            chosen = RunChoiceWindow(text, title, answers);
        else if (answers.size() > 1)
            StopForNoAnswer(std::string(), text, answers);
    }
    // chosen is used unchecked here, so RunChoiceWindow has to return a valid index into answers.
    // A message with one answer gets this far without a stop even when nobody is there, since
    // there is nothing to decide.
    const std::string answer = answers.empty() ? std::string() : answers[chosen];
    if (!CDialogSeam::UseWindows())
        TellUnattended("question", title, text, answer);
    CDialogSeam::SetAnswer(record, answer);
    return chosen;
}

void CFolderDialog::Prepare(const CInfScript& script, std::string* result, const std::string& programPath,
                            const SAnswerTexts& answers)
{
    m_bChosen = false;
    // The pointer is kept and written to when a folder is accepted, so the string must live as
    // long as the dialog is in use. Null is allowed.
    m_pResult = result;
    m_sProgramPath = programPath;
    m_Answers = answers;
    CInfCursor cursor;
    // The texts by index: 0 is the dialog's title, 1 the caption of its messages, 2 the message
    // for a folder that cannot be made, 3 the question about a folder that exists, 4 the Cancel
    // text. The script's fields count from 1.
    if (FindInfSection(script, "InstallerSetup", "GetFolderMsgs", cursor))
        for (int i = 0; i < 5; ++i)
            m_asTexts[i] = InfFieldText(cursor, i + 1, InfWorkBufferSize);
    if (m_asTexts[4].empty())
        m_asTexts[4] = m_Answers[SAnswerTexts::Cancel];
}

// Runs the refusals first, then makes the folder or asks about an existing one, and stores the
// path only at the very end. After a false return m_sPath and the caller's string are as they
// were. Each refusal message is a dialog of its own and takes the next scripted answer: with
// "/a|OK|/b" and /a refused, OK answers the message and /b is tried next.
bool CFolderDialog::AcceptFolder(const std::string& path)
{
    if (path.empty() || !IsSeparator(path[0]))
    {
        // Taken as it stands, a relative path would land inside whatever folder setup runs in.
        const std::string text = "\"" + path + "\" is not a full path. Type the whole path of the folder, "
                                 "beginning with /.";
        ShowChoiceDialog(text, m_asTexts[1], {m_Answers[SAnswerTexts::Ok]});
        m_bChosen = false;
        return false;
    }
    auto refuse = [&](const std::string& text) {
        ShowChoiceDialog(text, m_asTexts[1], {m_Answers[SAnswerTexts::Ok]});
        m_bChosen = false;
        return false;
    };
    // Checked before anything is made: a path the system cannot take would be made level by level,
    // ever more slowly, until the system refused it.
    const std::string tooLong = PathTooLong(path);
    if (!tooLong.empty())
    {
        SetupLogPrintf("Setup: the destination %s is refused: %s\n", PathForLine(path).c_str(), tooLong.c_str());
        return refuse("The folder " + PathForLine(path) + " cannot be made: " + tooLong + ". Choose a shorter one.");
    }
    if (IsInsideWindowsFolder(path))
    {
        SetupLogPrintf("Setup: the destination %s is refused: it is or lies inside the system folder %s\n",
                       path.c_str(), WindowsFolder().c_str());
        return refuse("The folder " + path + " is the installer's system folder (" + WindowsFolder() +
                      ") or lies inside it, which holds the files programs share: removing the program would "
                      "remove them too. Choose another folder.");
    }
    // The package's folder, however the path reaches it: the install would copy the package onto
    // itself, and a roll-back or an uninstall would take it away.
    for (const std::string& package : m_asPackageFolders)
        if (!package.empty() && CFileOperations::LiesWithin(NativePath(path), NativePath(WithoutSeparator(package))))
        {
            SetupLogPrintf("Setup: the destination %s is refused: it is or lies inside the package %s\n",
                           path.c_str(), WithoutSeparator(package).c_str());
            return refuse("The folder " + path + " is the folder setup installs from (" + WithoutSeparator(package) +
                          ") or lies inside it: the game would be copied onto itself. Choose another folder.");
        }
    if (!CFileOperations::IsFolder(NativePath(path)))
    {
        // Notes each folder handed to it in m_asMadeFolders, so there is a list of what setup
        // itself made; returning true lets the chain go on.
        auto keep = [this](const std::string& folder) {
            m_asMadeFolders.push_back(folder);
            return true;
        };
        if (!CreateFolderChain(0, path, keep))
        {
            ShowChoiceDialog(FormatScriptText(m_asTexts[2], path), m_asTexts[1], {m_Answers[SAnswerTexts::Ok]});
            m_bChosen = false;
            return false;
        }
    }
    else if (!m_bNoQuestion)
    {
        // With two answers this is a real question: an unattended run without a scripted answer
        // stops here, and the No that comes back refuses the folder. m_bNoQuestion avoids that.
        size_t answer = ShowChoiceDialog(FormatScriptText(m_asTexts[3], path), m_asTexts[1],
                                         {m_Answers[SAnswerTexts::Yes], m_Answers[SAnswerTexts::No]});
        if (answer == 1)
        {
            m_bChosen = false;
            return false;
        }
    }
    // The path is resolved after the folder exists; if that yields nothing, the path is kept as
    // typed.
    std::string full = CFileOperations::FullPath(NativePath(path));
    if (full.empty())
        full = path;
    if (m_pResult)
        *m_pResult = full;
    m_sPath = full;
    m_bChosen = true;
    return true;
}

std::vector<CFolderDialog::SItem> CFolderDialog::ListItems() const
{
    std::vector<SItem> items;
    // Cuts the program's own part off the path to find the folder to list. With "/opt/Demo" and
    // the program path "Demo", base is "/opt/" and then "/opt". If the program path does not
    // occur, the last component is dropped instead.
    size_t occurrence = m_sProgramPath.empty() ? std::string::npos : m_sPath.find(m_sProgramPath);
    std::string base = occurrence != std::string::npos ? m_sPath.substr(0, occurrence) : m_sPath;
    size_t slash = base.find_last_of("/\\");
    base = slash == std::string::npos ? std::string() : base.substr(0, slash);
    // For "/Demo" the only slash is at 0 and the cut leaves an empty string, which would read as
    // no folder at all, so the root is put back.
    if (slash == 0)
        base = "/";
    std::vector<::SFolderEntry> entries;
    if (!base.empty() && CFileOperations::ListFolder(NativePath(base), entries))
    {
        items.push_back({"..", CFileOperations::FullPath(NativePath(base) + "/..")});
        for (const ::SFolderEntry& entry : entries)
            if (entry.m_eKind == EFileKind::Folder)
                items.push_back({entry.m_sName, WithoutSeparator(NativePath(base)) + "/" + entry.m_sName});
    }
    // The roots the user can pick: the file system's root and the home folder.
    items.push_back({"/", "/"});
    items.push_back({"~", CFileOperations::HomeFolder()});
    return items;
}

void CFolderDialog::PickItem(const SItem& item)
{
    // The counterpart of ListItems: picking "/opt" with the program path "Demo" proposes
    // "/opt/Demo". Nothing is checked or made until AcceptFolder.
    std::string folder = item.m_sFolder;
    AppendSeparator(folder);
    m_sPath = folder + m_sProgramPath;
}

int CFolderDialog::Show()
{
    const std::string title = m_asTexts[0];
    size_t record = CDialogSeam::Record({"folder", title, m_sPath, {"OK", m_asTexts[4]}, std::string()});
    const bool unattended = !CDialogSeam::UseWindows();
    int result = 0;
    if (CDialogSeam::ScriptedLeft() > 0 || unattended)
    {
        // Scripted: "OK" takes the path shown, a full path is typed and taken, the Cancel text
        // (or "Cancel") cancels, and anything else stops the run. With no answer left and nobody
        // at a window: the path shown, once; a refusal nobody is there to answer stops the run.
        bool refused = false;
        // The test also ends the loop when a message inside AcceptFolder stopped the run.
        while (!CDialogSeam::Stopped())
        {
            std::string answer;
            if (!CDialogSeam::TakeScripted(answer))
            {
                // The script has run out but there is a display, so the user carries on in the
                // window from the path reached so far.
                if (!unattended)
                {
                    result = RunFolderWindow(*this);
                    break;
                }
                if (refused)
                {
                    CDialogSeam::Stop("no answer is left in PINWHEEL_SETUP_ANSWERS for the folder dialog \"" +
                                      ToUtf8Text(title) + "\" once " + PathForLine(m_sPath) + " was not taken");
                    break;
                }
                answer = "OK";
            }
            if (unattended)
                TellUnattended("folder", title, m_sPath, answer);
            if (answer == m_asTexts[4] || answer == "Cancel")
                break;
            if (answer != "OK")
            {
                // A folder is named whole: a relative name would be taken inside whatever folder
                // setup runs in (the package's own), and a mistyped OK would become a folder.
                if (answer.empty() || !IsSeparator(answer[0]))
                {
                    CDialogSeam::Stop("the answer \"" + Printable(answer) + "\" in PINWHEEL_SETUP_ANSWERS to the folder "
                                      "dialog \"" + ToUtf8Text(title) + "\" is not a full path (one beginning with /), "
                                      "nor OK or " + ToUtf8Text(m_asTexts[4]));
                    break;
                }
                m_sPath = answer;
            }
            if (AcceptFolder(m_sPath))
            {
                result = 1;
                break;
            }
            refused = true;
        }
        // The line told inside the loop came before the outcome was known; this one shows the
        // Cancel that the stop amounts to.
        if (CDialogSeam::Stopped() && unattended)
            TellUnattended("folder", title, m_sPath, m_asTexts[4]);
    }
    else
        result = RunFolderWindow(*this);
    CDialogSeam::SetAnswer(record, result ? m_sPath : m_asTexts[4]);
    return result;
}

void CLicenceDialog::Prepare(const CInfScript& script)
{
    // Cleared first, so that a second Prepare with a script that names no agreement does not show
    // the earlier one.
    m_bHasText = false;
    m_sText.clear();
    CInfCursor cursor;
    if (!FindInfSection(script, "InstallerSetup", nullptr, cursor))
        return;
    if (FindInfKey(cursor, "LicenceMsgs"))
    {
        m_sTitle = InfFieldText(cursor, 1, InfWorkBufferSize);
        m_sAcceptText = InfFieldText(cursor, 2, InfWorkBufferSize);
        m_sDeclineText = InfFieldText(cursor, 3, InfWorkBufferSize);
    }
    if (FindInfKey(cursor, "LicenceTxt"))
    {
        std::string name = InfFieldText(cursor, 1, 260);
        m_bHasText = !name.empty() && ReadWholeSetupFile(name, m_sText);
    }
}

int CLicenceDialog::Show()
{
    // With no agreement text there is nothing to accept. It counts as accepted without a record
    // and without taking a scripted answer, so a script needs no entry for it.
    if (!m_bHasText)
        return 1;
    std::string accept = m_sAcceptText.empty() ? "OK" : m_sAcceptText;
    std::string decline = m_sDeclineText.empty() ? "Cancel" : m_sDeclineText;
    size_t record = CDialogSeam::Record({"licence", m_sTitle, m_sText, {accept, decline}, std::string()});
    int result = 0;
    std::string scripted;
    if (!CDialogSeam::Stopped())
    {
        if (CDialogSeam::TakeScripted(scripted))
        {
            // Anything but the exact accept text declines; a text that is neither of the two also
            // stops the run.
            result = scripted == accept ? 1 : 0;
            if (scripted != accept && scripted != decline)
                StopForWrongAnswer(scripted, "the agreement ", m_sTitle, {accept, decline});
        }
        else if (CDialogSeam::UseWindows())
            result = RunLicenceWindow(*this);
        else
            // Nobody can read the agreement: it is not accepted on anyone's behalf.
            StopForNoAnswer("the agreement ", m_sTitle, {accept, decline});
    }
    if (!CDialogSeam::UseWindows())
        TellUnattended("agreement", m_sTitle, "(agreement text)", result ? accept : decline);
    CDialogSeam::SetAnswer(record, result ? accept : decline);
    return result;
}

int ShowUninstallDialog(const std::string& title, const std::string& text,
                        const std::function<void(IProgressTarget*)>& work)
{
    CDialogSeam::Record({"uninstall", title, text, {}, std::string()});
    CUninstallWindow window;
    // work runs exactly once either way and must cope with a null target, which it gets when no
    // window is shown. It runs inside this call, so the window outlives it, but the pointer must
    // not be kept afterwards.
    if (CDialogSeam::UseWindows() && window.Open(title, text))
        work(&window);
    else
        work(nullptr);
    return 1;
}
