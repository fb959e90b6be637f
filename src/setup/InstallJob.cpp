#include "setup/InstallJob.h"

#include "core/Log.h"
#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/FileOperations.h"
#include "platform/Registry.h"
#include "setup/SetupFiles.h"
#include "setup/UndoJournal.h"

#include <algorithm>
#include <cerrno>

namespace
{

constexpr size_t BlockSize = 65536;

// Folder paths compared without regard to case, "\\" and "/" alike.
bool SamePath(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(IsSeparator(a[i]) && IsSeparator(b[i])) && !EqualsNoCase(a.substr(i, 1), b.substr(i, 1)))
            return false;
    return true;
}

// Whether a file is one of the shared folder's that the store records as registered (the links
// and "." or ".." of its folder followed; a link in its place is not the file).
bool IsRegisteredSharedFile(const std::string& native)
{
    const std::string inside = CFileOperations::FullPath(FolderPart(native));
    const std::string folder = CFileOperations::FullPath(SharedFilesFolder());
    if (inside.empty() || folder.empty() || inside != folder ||
        CFileOperations::KindOf(native) != EFileKind::File)
        return false;
    const std::string file = folder + "/" + FileNamePart(native);
    CRegistryStore store;
    SRegistryValue value;
    return store.GetValue(ERegistryRoot::LocalMachine, RegisteredFilesKey, FileNamePart(file), value) &&
           CFileOperations::FullPath(value.m_sText) == file;
}

// The folder of a file path, its last separator included.
std::string FolderWithSeparator(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the last level of a folder path (trailing separator ignored) begins: the length of its parent.
size_t ParentLength(const std::string& folder)
{
    std::string bare = WithoutSeparator(folder);
    size_t slash = bare.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash;
}

enum class EListKey
{
    None,
    CopyFiles,
    DelFiles,
    CopyRgFiles,
    CopyTree,
    DelTree,
};

EListKey ListKeyOf(std::string_view key)
{
    if (EqualsNoCase(key, "CopyFiles"))
        return EListKey::CopyFiles;
    if (EqualsNoCase(key, "DelFiles"))
        return EListKey::DelFiles;
    if (EqualsNoCase(key, "CopyRgFiles"))
        return EListKey::CopyRgFiles;
    if (EqualsNoCase(key, "CopyTree"))
        return EListKey::CopyTree;
    if (EqualsNoCase(key, "DelTree"))
        return EListKey::DelTree;
    return EListKey::None;
}

} // namespace

int BlocksOf(uint64_t size)
{
    return int(std::min<uint64_t>((size + BlockSize - 1) / BlockSize, uint64_t(INT32_MAX / 2)));
}

std::vector<std::string> RegisteredFileNames(const CInfScript& script)
{
    std::vector<std::string> names;
    for (const std::string& line : InfListedLines(script, "CopyRgFiles"))
    {
        const std::string name = FileNamePart(ParseInfField(line, 0).m_sText);
        if (!name.empty())
            names.push_back(name);
    }
    return names;
}

CInstallJob::CInstallJob()
{
    // The lock exists from here on, free, so that another program can take it to cancel.
    CLockFile cancel(CancelLockName);
    cancel.TryAcquire();
}

bool CInstallJob::IsCancelled()
{
    CLockFile cancel(CancelLockName);
    return !cancel.TryAcquire();
}

bool CInstallJob::Retry(const char* format, const std::string& path, const std::string& why)
{
    return m_pQuestions && m_pQuestions->AskRetry(format, path, why);
}

bool CInstallJob::RetryFileError(const char* format, const std::string& path, const char* what,
                                 const std::string& native, const std::string& why)
{
    SetupLogPrintf("Setup: cannot %s %s: %s\n", what, native.c_str(), why.c_str());
    return Retry(format, path, why);
}

FFolderStep CInstallJob::NoteMaking()
{
    if (!m_pUndo)
        return {};
    return [this](const std::string& folder) { return m_pUndo->NoteFolder(folder); };
}

FFolderStep CInstallJob::NoteRemoving()
{
    if (!m_pUndo && !m_fnKept && m_sKeptFolder.empty())
        return {};
    return [this](const std::string& folder) {
        // The kept folder by identity: a path the script spells with a doubled separator names it too.
        const bool keptFolder = !m_sKeptFolder.empty() && CFileOperations::IsSameFile(folder, m_sKeptFolder);
        return !(m_fnKept && m_fnKept(folder, true)) && !keptFolder &&
               (!m_pUndo || m_pUndo->NoteFolderRemoved(folder));
    };
}

void CInstallJob::AfterFileStep()
{
    if (m_fnAfterFileStep)
        m_fnAfterFileStep();
}

void CInstallJob::DeleteLast(const std::vector<std::string>& natives)
{
    // Each delete with its place: 0 for the others, which keep their order, then these as given.
    std::vector<std::pair<size_t, SJobFile>> placed;
    for (SJobFile& file : m_aDeletes)
    {
        const auto found = std::find(natives.begin(), natives.end(), NativePath(file.m_sDestination));
        placed.emplace_back(found == natives.end() ? 0 : size_t(found - natives.begin()) + 1, std::move(file));
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_aDeletes.clear();
    for (auto& [place, file] : placed)
        m_aDeletes.push_back(std::move(file));
}

std::vector<std::string> CInstallJob::Spare(const std::function<bool(const std::string& native, bool folder)>& kept)
{
    m_fnKept = kept;
    std::vector<std::string> spared;
    std::erase_if(m_aDeletes, [&](const SJobFile& file) {
        const std::string native = NativePath(file.m_sDestination);
        if (!kept(native, false))
            return false;
        if (CFileOperations::KindOf(native) != EFileKind::Missing)
            spared.push_back(native);
        --m_iTotal;
        return true;
    });
    return spared;
}

void CInstallJob::AddFolder(const std::string& path, size_t start, bool remove)
{
    for (SJobFolder& folder : m_aFolders)
        if (SamePath(folder.m_sPath, path))
        {
            folder.m_bRemove = folder.m_bRemove || remove;
            return;
        }
    m_aFolders.push_back({path, start, remove});
    ++m_iTotal;
}

int CInstallJob::CountFile(SJobFile& entry)
{
    if (IsCancelled())
        return 1;
    for (;;)
    {
        CFileHandle source;
        if (!source.OpenForRead(NativePath(entry.m_sSource)))
        {
            if (!RetryFileError("Error(7b05): Can't open file\n%s", entry.m_sSource, "read",
                                NativePath(entry.m_sSource), source.WhyNotOpened()))
                return -1;
            continue;
        }
        if (!source.GetSize(entry.m_uSize))
        {
            if (!RetryFileError("Error(8375): Corrupt file\n%s", entry.m_sSource, "read the size of",
                                NativePath(entry.m_sSource), CFileOperations::LastError()))
                return -1;
            continue;
        }
        // A destination that is the source itself (the package's own folder reached again, a hard
        // link) would be emptied by its own copy.
        if (CFileOperations::IsSameFile(NativePath(entry.m_sSource), NativePath(entry.m_sDestination)))
        {
            m_sFailure = "the file " + entry.m_sSource + " would be copied onto itself (" + entry.m_sDestination + ")";
            SetupLogPrintf("Setup: %s\n", m_sFailure.c_str());
            return -1;
        }
        m_iTotal += BlocksOf(entry.m_uSize);
        AfterFileStep();
        return 0;
    }
}

int CInstallJob::WalkTree(const std::string& folder, const std::string& destination, bool remove)
{
    std::string walked = folder, target = destination;
    std::string native = NativePath(walked);
    EFileKind kind = CFileOperations::KindOf(WithoutSeparator(native));
    if (remove && kind == EFileKind::Missing)
        return 0;  // nothing to delete: a roll-back after a failed copy goes on
    if (remove && kind == EFileKind::Link)
    {
        // A link in a removed tree goes as itself; what it points at is not ours.
        m_aDeletes.push_back({WithoutSeparator(walked), std::string(), 0});
        ++m_iTotal;
        return 0;
    }
    std::vector<::SFolderEntry> entries;
    if (kind != EFileKind::Folder || !CFileOperations::ListFolder(native, entries))
    {
        SetupLogPrintf("Setup: cannot enter the folder %s\n", walked.c_str());
        return -1;
    }
    // A copy whose destination lies in the tree it copies (the package inside the destination,
    // reached again by a tree line) would copy into what it is reading.
    const std::string nativeTarget = NativePath(WithoutSeparator(target));
    if (!remove && CFileOperations::LiesWithin(nativeTarget, native))
    {
        m_sFailure = "the folder " + WithoutSeparator(native) + " would be copied into itself (" + nativeTarget +
                     " lies inside it)";
        SetupLogPrintf("Setup: %s\n", m_sFailure.c_str());
        return -1;
    }
    AppendSeparator(walked);
    AppendSeparator(target);
    AddFolder(target, ParentLength(target), remove);
    for (const ::SFolderEntry& entry : entries)
    {
        if (entry.m_sName[0] == '.')
            continue;
        int result = 0;
        if (entry.m_eKind == EFileKind::Folder)
            result = WalkTree(walked + entry.m_sName, target + entry.m_sName, remove);
        else if (remove)
        {
            m_aDeletes.push_back({walked + entry.m_sName, std::string(), 0});
            result = IsCancelled() ? 1 : (++m_iTotal, 0);
        }
        else if (entry.m_eKind == EFileKind::File)
        {
            m_aCopies.push_back({target + entry.m_sName, walked + entry.m_sName, 0});
            result = CountFile(m_aCopies.back());
        }
        else
            SetupLogPrintf("Setup: %s%s is not a plain file and is not copied\n", walked.c_str(), entry.m_sName.c_str());
        if (result != 0)
            return result;
    }
    return 0;
}

int CInstallJob::BuildFromSection(const CInfScript& script, const std::string& section,
                                  const std::string& sourceFolder, const std::string& destinationRoot)
{
    CInfCursor install;
    if (!FindInfSection(script, section, nullptr, install))
        return 0;
    std::string source = sourceFolder;
    AppendSeparator(source);
    if (m_sListFolder.empty())
    {
        // A first list section without a DestinationDirs line goes to the destination root.
        m_sListFolder = destinationRoot;
        AppendSeparator(m_sListFolder);
    }

    for (; install.HasLine(); NextInfLine(install))
    {
        std::string key;
        ReadInfField(install, 0, key, InfWorkBufferSize);
        EListKey listKey = ListKeyOf(key);
        for (int index = 1;; ++index)
        {
            std::string listName;
            ReadInfField(install, index, listName, InfWorkBufferSize);
            if (listName.empty())
                break;
            CInfCursor dirs;
            if (FindInfSection(script, "DestinationDirs", listName.c_str(), dirs))
            {
                std::string folder;
                for (int part = 1;; ++part)
                {
                    std::string text;
                    ReadInfField(dirs, part, text, InfWorkBufferSize);
                    if (text.empty())
                        break;
                    folder += text;
                    AppendSeparator(folder);
                }
                m_sListFolder = folder;
                AddFolder(folder, destinationRoot.size(), false);
            }
            if (listKey == EListKey::None)
                continue;

            CInfCursor list;
            if (!FindInfSection(script, listName, nullptr, list))
                continue;
            for (; list.HasLine(); NextInfLine(list))
            {
                std::string first, second;
                ReadInfField(list, 0, first, InfWorkBufferSize);
                ReadInfField(list, 1, second, InfWorkBufferSize);
                if (first.empty())
                    continue;
                int result = 0;
                switch (listKey)
                {
                case EListKey::CopyFiles:
                case EListKey::CopyRgFiles:
                {
                    std::vector<SJobFile>& files = listKey == EListKey::CopyFiles ? m_aCopies : m_aRegistered;
                    // Field 1 of a one-word line reads as field 0: the file of the same name.
                    files.push_back({m_sListFolder + first, source + (second.empty() ? first : second), 0});
                    AddFolder(FolderWithSeparator(files.back().m_sDestination), m_sListFolder.size(), false);
                    result = CountFile(files.back());
                    break;
                }
                case EListKey::DelFiles:
                    m_aDeletes.push_back({m_sListFolder + first, std::string(), 0});
                    AddFolder(FolderWithSeparator(m_aDeletes.back().m_sDestination), m_sListFolder.size(), true);
                    result = IsCancelled() ? 1 : (++m_iTotal, 0);
                    break;
                case EListKey::CopyTree:
                {
                    // A one-word tree line names no source subfolder (its field 1 would repeat
                    // the destination): the source folder itself is walked.
                    bool hasSource = list.Line().find_first_of(",=") != std::string::npos && !second.empty();
                    std::string walked = hasSource ? source + second : source;
                    result = WalkTree(walked, first, false);
                    break;
                }
                case EListKey::DelTree:
                    result = WalkTree(first, first, true);
                    break;
                case EListKey::None:
                    break;
                }
                if (result != 0)
                    return result;
            }
        }
    }
    return 0;
}

int CInstallJob::Run(IProgressTarget* progress)
{
    if (m_fnBusyCursor)
        m_fnBusyCursor(true);
    auto finish = [&](int result) {
        if (m_fnBusyCursor)
            m_fnBusyCursor(false);
        return result;
    };
    if (progress)
    {
        progress->Start(m_iTotal);
        progress->Update();
    }

    for (const SJobFolder& folder : m_aFolders)
    {
        if (folder.m_bRemove)
            continue;
        while (!CreateFolderChain(folder.m_uStart, folder.m_sPath, NoteMaking()))
            if (!RetryFileError("Error(1a01): Can't create path:\n%s", folder.m_sPath, "make the folder",
                                NativePath(folder.m_sPath),
                                m_pUndo && !m_pUndo->LastError().empty() ? m_pUndo->LastError()
                                                                         : CFileOperations::LastError()))
                return finish(-1);
        if (progress)
            progress->Step();
    }

    for (const SJobFile& file : m_aDeletes)
    {
        std::string native = NativePath(file.m_sDestination);
        if (IsRegisteredSharedFile(native))
        {
            // The store keeps no count of the programs that installed it: no uninstall knows it
            // was the only one.
            SetupLogPrintf("Setup: the shared file %s is kept: other programs may use it\n", native.c_str());
            if (progress)
                progress->Step();
            continue;
        }
        if (m_pUndo)
        {
            // Deleted by moving it aside, so that an undo puts it back; a folder is no file to
            // delete, and a file the run has made itself simply goes.
            const bool kept = m_pUndo->Keep(native, CUndoJournal::EKind::File, false);
            const EFileKind left = CFileOperations::KindOf(native);
            if (!kept)
                m_asNotDeleted.push_back(native + " (" + m_pUndo->LastError() + ")");
            else if (left == EFileKind::Folder)
                m_asNotDeleted.push_back(native + " (Is a directory)");
            else if (left != EFileKind::Missing && !CFileOperations::DeleteFile(native))
                m_asNotDeleted.push_back(native + " (" + CFileOperations::LastError() + ")");
        }
        else
        {
            CFileOperations::ClearReadOnly(native);
            if (!CFileOperations::DeleteFile(native))
            {
                const std::string error = CFileOperations::LastError();
                if (CFileOperations::KindOf(native) != EFileKind::Missing)
                    m_asNotDeleted.push_back(native + " (" + error + ")");
            }
        }
        if (progress)
            progress->Step();
        if (m_fnAfterDelete)
            m_fnAfterDelete();
    }

    for (const SJobFile& file : m_aCopies)
    {
        if (IsCancelled())
            return finish(1);
        if (CopyFileBlocks(file, progress) != 0)
            return finish(-1);
    }

    for (const SJobFile& file : m_aRegistered)
    {
        CopyFileBlocks(file, nullptr);
        InstallShared(file);
    }
    // Folders are removed from the Windows folder (when there is one), outside what they hold.
    std::string previous = GetCurrentFolder();
    SetCurrentFolder(NativePath(WindowsFolder()));
    for (const SJobFolder& folder : m_aFolders)
        if (folder.m_bRemove)
        {
            RemoveFolderChain(std::string::npos, folder.m_sPath, NoteRemoving());
            if (progress)
                progress->Step();
            if (m_fnAfterDelete)
                m_fnAfterDelete();
        }
    SetCurrentFolder(previous);
    return finish(0);
}

int CInstallJob::CopyFileBlocks(const SJobFile& entry, IProgressTarget* progress)
{
    const std::string destination = NativePath(entry.m_sDestination);
    // Only a file or a link is replaced: a folder, a FIFO or a device in its place is the player's.
    auto placeTaken = [&]() {
        for (;;)
        {
            const EFileKind kind = CFileOperations::KindOf(destination);
            if (kind != EFileKind::Folder && kind != EFileKind::Other)
                return false;
            if (!RetryFileError("Error(3b23): Can't create file\n%s", entry.m_sDestination, "write", destination,
                                "it is " + CFileOperations::KindText(destination)))
                return true;
        }
    };
    if (placeTaken())
        return -1;
    // What the copy replaces is kept first; a file it cannot keep is not written.
    if (m_pUndo)
    {
        while (!m_pUndo->KeepForReplace(destination, CUndoJournal::EKind::File))
        {
            SetupLogPrintf("Setup: %s\n", m_pUndo->LastError().c_str());
            if (!Retry("Error(3b23): Can't create file\n%s", entry.m_sDestination, m_pUndo->LastError()))
                return -1;
        }
        AfterFileStep();
    }

    // The new file is written whole under a temporary name beside the old one and then renamed over
    // it, so that a run stopped at any moment leaves the old file or the new one with its
    // permissions, never one cut short. A temporary left by a failure goes; one left by a kill is
    // the journal's to remove.
    struct STemporary
    {
        std::string m_sPath;
        CFileHandle m_File;
        ~STemporary()
        {
            m_File.Close();
            if (!m_sPath.empty())
                CFileOperations::DeleteFile(m_sPath);
        }
    } temporary;
    CFileHandle& output = temporary.m_File;
    constexpr int NameAttempts = 100;
    for (int attempt = 1;; ++attempt)
    {
        const std::string name = TemporaryNameOf(destination);
        // A name something else has is left to it: another is drawn.
        if (CFileOperations::KindOf(name) != EFileKind::Missing && attempt < NameAttempts)
            continue;
        if (m_pUndo && !m_pUndo->NoteTemporary(name, CUndoJournal::EKind::File))
        {
            SetupLogPrintf("Setup: %s\n", m_pUndo->LastError().c_str());
            if (!Retry("Error(3b23): Can't create file\n%s", entry.m_sDestination, m_pUndo->LastError()))
                return -1;
            continue;
        }
        if (output.CreateNew(name, 0600))
        {
            temporary.m_sPath = name;
            break;
        }
        if (errno == EEXIST && attempt < NameAttempts)
            continue;
        if (!RetryFileError("Error(3b23): Can't create file\n%s", entry.m_sDestination, "write", destination,
                            output.WhyNotOpened()))
            return -1;
    }
    CFileHandle input;
    while (!input.OpenForRead(NativePath(entry.m_sSource)))
        if (!RetryFileError("Error(4312): Can't open file\n%s", entry.m_sSource, "read", NativePath(entry.m_sSource),
                            input.WhyNotOpened()))
            return -1;

    std::vector<char> block(BlockSize);
    uint64_t offset = 0;
    while (offset < entry.m_uSize)
    {
        uint64_t blockEnd = std::min<uint64_t>(offset - offset % BlockSize + BlockSize, entry.m_uSize);
        // A short read writes only what came; the rest of the block is read again. A file that
        // ends before its counted size is a read error, not a block of stale bytes.
        int64_t count = input.ReadAt(offset, block.data(), size_t(blockEnd - offset));
        if (count <= 0)
        {
            if (!RetryFileError("Error(2678): Can't read from file\n%s", entry.m_sSource, "read",
                                NativePath(entry.m_sSource),
                                count == 0 ? "it ends before the " + std::to_string(entry.m_uSize) + " bytes it had"
                                           : CFileOperations::LastError()))
                return -1;
            continue;
        }
        while (!output.WriteAt(offset, block.data(), size_t(count)))
            if (!RetryFileError("Error(a34d): Can't write to file\n%s", entry.m_sDestination, "write", destination,
                                CFileOperations::LastError()))
                return -1;
        offset += uint64_t(count);
        if (offset == blockEnd)
        {
            if (progress)
            {
                progress->Step();
                progress->Update();
            }
            AfterFileStep();
        }
    }
    // The times go on last: on this system every write would set the write time again.
    SFileTimes times;
    output.SetPermissions(input.Permissions());
    if (input.GetTimes(times))
        output.SetTimes(times);
    output.Close();
    for (;;)
    {
        // Looked at again: something may have been put in the file's place during the copy.
        if (placeTaken())
            return -1;
        if (CFileOperations::Rename(temporary.m_sPath, destination))
            break;
        if (!RetryFileError("Error(3b23): Can't create file\n%s", entry.m_sDestination, "write", destination,
                            CFileOperations::LastError()))
            return -1;
    }
    temporary.m_sPath.clear();
    AfterFileStep();
    return 0;
}

void CInstallJob::InstallShared(const SJobFile& entry)
{
    // A shared library goes into the shared folder when it is newer than the copy there (or
    // there is none); the store records where programs find it.
    std::string name = FileNamePart(entry.m_sDestination);
    std::string shared = SharedFilesFolder() + "/" + name;
    std::string source = NativePath(entry.m_sSource);
    SFileTimes sourceTime, sharedTime;
    bool installed = true;
    if (!CFileOperations::GetWriteTime(source, sourceTime))
        installed = false;
    else if (!CFileOperations::GetWriteTime(shared, sharedTime) ||
             std::make_pair(sourceTime.m_iWriteSeconds, sourceTime.m_iWriteNanos) >
                 std::make_pair(sharedTime.m_iWriteSeconds, sharedTime.m_iWriteNanos))
    {
        CreateFolderChain(0, SharedFilesFolder(), NoteMaking());
        SJobFile copy {shared, entry.m_sSource, 0};
        CFileHandle probe;
        installed = probe.OpenForRead(source) && probe.GetSize(copy.m_uSize);
        probe.Close();
        IJobQuestions* questions = m_pQuestions;
        m_pQuestions = nullptr;  // a failed shared install is silent, as the registration is
        installed = installed && CopyFileBlocks(copy, nullptr) == 0;
        m_pQuestions = questions;
    }
    CRegistryStore store;
    if (m_pUndo && !m_pUndo->KeepKeys(store, ERegistryRoot::LocalMachine, RegisteredFilesKey))
        SetupLogPrintf("Setup: %s: %s is not recorded\n", m_pUndo->LastError().c_str(), name.c_str());
    else if (!store.SetText(ERegistryRoot::LocalMachine, RegisteredFilesKey, name, installed ? shared : source))
        SetupLogPrintf("Setup: %s\n", store.LastError().c_str());
}
