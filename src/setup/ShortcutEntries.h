#pragma once

#include "setup/InfScript.h"

#include <functional>
#include <string>
#include <vector>

class CUndoJournal;

// Shortcuts of "InstallerSetup" (Shortcut1, Shortcut2, ...), made as desktop entry files
// ("<name>.desktop") in the desktop's applications folder (the Start menu's programs folder),
// in the program group below it, or on the desktop.
struct SShortcut
{
    std::string m_sName;
    std::string m_sTarget;
    std::string m_sArguments;
    std::string m_sDescription;
    std::string m_sIconFile;
    int m_iIconIndex = 0;
    std::string m_sTargetFolder;
    std::string m_sWorkingFolder;
    std::string m_sLinkFolder;
};

// 0 the desktop, 2 the programs folder.
std::string SpecialFolderPath(int folder);
// The text of the desktop entry of a shortcut.
std::string FormatDesktopEntry(const SShortcut& shortcut);
// Replaces "<link folder>/<name>.desktop"; nothing is made (false) when the target file cannot
// be read. With a journal, the entry replaced is kept first, and one that cannot be kept stays.
bool CreateShortcut(const SShortcut& shortcut, CUndoJournal* undo = nullptr);
// showError(text, title): the message when the program group cannot be created. With a journal,
// the folders made and the entries replaced are noted and kept first.
void CreateShortcuts(const CInfScript& script, const std::string& installFolder,
                     const std::function<void(const std::string&, const std::string&)>& showError,
                     CUndoJournal* undo = nullptr);
void RemoveShortcuts(const CInfScript& script);
// The desktop entry files (native) the script's shortcuts make, and the folders they lie in
// (which CreateShortcuts makes, with those above them, when they are missing).
std::vector<std::string> ShortcutFiles(const CInfScript& script, std::vector<std::string>& folders);
