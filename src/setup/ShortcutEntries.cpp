#include "setup/ShortcutEntries.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/FileOperations.h"
#include "setup/SetupFiles.h"
#include "setup/SkinCanvas.h"
#include "setup/UndoJournal.h"

#include <vector>

namespace
{

constexpr size_t ShortcutFieldSize = 260;

// A string value of a desktop entry: backslashes and control characters escaped.
std::string EscapeValue(std::string_view text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of an Exec line: quoted, with the characters the quoting rules name escaped, and
// "%" doubled so that no field code is read into it.
std::string QuoteExecArgument(std::string_view argument)
{
    std::string out = "\"";
    for (char c : argument)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

std::string LinkPath(const std::string& folder, const std::string& name)
{
    return NativePath(WithoutSeparator(folder) + "/" + name + ".desktop");
}

std::string GroupFolder(const CInfScript& script)
{
    CInfCursor cursor;
    std::string group;
    if (FindInfSection(script, "InstallerSetup", nullptr, cursor))
        ReadInfText(cursor, "ProgramGroup", group);
    return group.empty() ? std::string() : ProgramsFolder() + "/" + group;
}

// The desktop entry files (native) the script's shortcuts make: each in the folder its line names,
// else in the group's, else in the programs folder. The folders lines name go into named.
std::vector<std::string> LinkFiles(const CInfScript& script, const std::string& programs, const std::string& group,
                                   std::vector<std::string>* named)
{
    std::vector<std::string> files;
    CInfCursor cursor;
    if (!FindInfSection(script, "InstallerSetup", nullptr, cursor))
        return files;
    for (int number = 1;; ++number)
    {
        if (!FindInfKey(cursor, "Shortcut" + std::to_string(number)))
            break;
        std::string folder = InfFieldText(cursor, 9, ShortcutFieldSize);
        if (folder.empty())
            folder = group.empty() ? programs : group;
        else if (named)
            named->push_back(NativePath(folder));
        files.push_back(LinkPath(folder, InfFieldText(cursor, 1, ShortcutFieldSize)));
    }
    return files;
}

} // namespace

std::string SpecialFolderPath(int folder)
{
    return folder == 0 ? DesktopFolder() : ProgramsFolder();
}

std::string FormatDesktopEntry(const SShortcut& shortcut)
{
    std::string target = WithoutSeparator(shortcut.m_sTargetFolder) + "/" + shortcut.m_sTarget;
    std::string exec = QuoteExecArgument(NativePath(target));
    for (const std::string& argument : SplitCommandLine(shortcut.m_sArguments))
        exec += " " + QuoteExecArgument(argument);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeValue(ToUtf8Text(shortcut.m_sName)) + "\n";
    if (!shortcut.m_sDescription.empty())
        text += "Comment=" + EscapeValue(ToUtf8Text(shortcut.m_sDescription)) + "\n";
    text += "Exec=" + EscapeValue(exec) + "\n";
    if (!shortcut.m_sWorkingFolder.empty())
        text += "Path=" + EscapeValue(NativePath(shortcut.m_sWorkingFolder)) + "\n";
    if (!shortcut.m_sIconFile.empty())
        text += "Icon=" + EscapeValue(NativePath(shortcut.m_sIconFile)) + "\n";
    text += "Terminal=false\n";
    return text;
}

bool CreateShortcut(const SShortcut& shortcut, CUndoJournal* undo)
{
    std::string link = LinkPath(shortcut.m_sLinkFolder, shortcut.m_sName);
    if (undo && !undo->KeepForReplace(link, CUndoJournal::EKind::MenuEntry))
    {
        SetupLogPrintf("Setup: %s: the shortcut is not made\n", undo->LastError().c_str());
        return false;
    }
    // An old entry is replaced by the rename of the new one, so that the menu never lacks it; a
    // link goes first (the write would go through it). A FIFO, a device or a folder of that name
    // is not ours to remove, and the write below refuses it.
    const EFileKind present = CFileOperations::KindOf(link);
    if (present == EFileKind::Link)
        CFileOperations::DeleteFile(link);
    std::string target = NativePath(WithoutSeparator(shortcut.m_sTargetFolder) + "/" + shortcut.m_sTarget);
    if (!CFileOperations::IsReadableFile(target))
    {
        // No entry for a target that is not there: the old one goes too.
        if (present == EFileKind::File)
            CFileOperations::DeleteFile(link);
        return false;
    }
    // Its temporary is noted before it is made: a run killed before the rename leaves it to the
    // next run's undo, never in the menu for good.
    CAtomicFile file;
    std::string refusal;
    if (undo)
        file.m_fnBeforeTemporary = [undo, &refusal](const std::string& temporary) {
            if (undo->Keep(temporary, CUndoJournal::EKind::MenuEntry, true))
                return true;
            refusal = undo->LastError();
            return false;
        };
    const std::string text = FormatDesktopEntry(shortcut);
    bool written = file.Open(link, 0755);
    // An old entry the write may not replace (made read-only) goes first, as it always did.
    if (!written && refusal.empty() && CFileOperations::KindOf(link) == EFileKind::File &&
        CFileOperations::DeleteFile(link))
        written = file.Open(link, 0755);
    if (written)
        fwrite(text.data(), 1, text.size(), file.File());
    if (!written || !file.Commit())
    {
        SetupLogPrintf("Setup: cannot write the shortcut %s (%s)\n", link.c_str(),
                       refusal.empty() ? file.Error().c_str() : refusal.c_str());
        return false;
    }
    return true;
}

void CreateShortcuts(const CInfScript& script, const std::string& installFolder,
                     const std::function<void(const std::string&, const std::string&)>& showError,
                     CUndoJournal* undo)
{
    FFolderStep noteFolder;
    if (undo)
        noteFolder = [undo](const std::string& folder) { return undo->NoteFolder(folder); };
    std::string programs = ProgramsFolder();
    std::string group = GroupFolder(script);
    CreateFolderChain(0, programs, noteFolder);
    if (!group.empty() && !CreateFolderChain(programs.size(), group, noteFolder))
    {
        showError("[1234] Creating of program group failed", "Error");
        return;
    }
    CInfCursor cursor;
    if (!FindInfSection(script, "InstallerSetup", nullptr, cursor))
        return;
    for (int number = 1;; ++number)
    {
        if (!FindInfKey(cursor, "Shortcut" + std::to_string(number)))
            break;
        SShortcut shortcut;
        shortcut.m_sName = InfFieldText(cursor, 1, ShortcutFieldSize);
        shortcut.m_sTarget = InfFieldText(cursor, 2, ShortcutFieldSize);
        shortcut.m_sArguments = InfFieldText(cursor, 3, ShortcutFieldSize);
        shortcut.m_sDescription = InfFieldText(cursor, 4, ShortcutFieldSize);
        shortcut.m_sIconFile = InfFieldText(cursor, 5, ShortcutFieldSize);
        ReadInfNumber(cursor, 6, shortcut.m_iIconIndex);
        shortcut.m_sTargetFolder = InfFieldText(cursor, 7, ShortcutFieldSize);
        shortcut.m_sWorkingFolder = InfFieldText(cursor, 8, ShortcutFieldSize);
        shortcut.m_sLinkFolder = InfFieldText(cursor, 9, ShortcutFieldSize);
        if (shortcut.m_sTargetFolder.empty())
            shortcut.m_sTargetFolder = installFolder;
        if (shortcut.m_sWorkingFolder.empty())
            shortcut.m_sWorkingFolder = installFolder;
        if (shortcut.m_sLinkFolder.empty())
            shortcut.m_sLinkFolder = group.empty() ? programs : group;
        else
            CreateFolderChain(0, shortcut.m_sLinkFolder, noteFolder);
        CreateShortcut(shortcut, undo);
    }
}

std::vector<std::string> ShortcutFiles(const CInfScript& script, std::vector<std::string>& folders)
{
    const std::string programs = ProgramsFolder();
    const std::string group = GroupFolder(script);
    folders = {NativePath(programs)};
    if (!group.empty())
        folders.push_back(NativePath(group));
    return LinkFiles(script, programs, group, &folders);
}

void RemoveShortcuts(const CInfScript& script)
{
    const std::string programs = ProgramsFolder();
    const std::string group = GroupFolder(script);
    for (const std::string& link : LinkFiles(script, programs, group, nullptr))
        CFileOperations::DeleteFile(link);
    // Without a group the links lie in the programs folder itself, which stays.
    if (!group.empty())
        RemoveFolderChain(programs.size(), group);
}
