// Files rewritten whole: what a reader finds after a write, a failed write, a full disk and a
// kill at any moment.
#include "platform/AtomicFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_ino;
}

unsigned ModeOf(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The permissions a program's new file gets here (0666 less the umask).
unsigned NewFileMode(const CTestFolder& folder)
{
    folder.WriteFile("probe", "");
    const unsigned mode = ModeOf("probe");
    fs::remove("probe");
    return mode;
}

// Written as a chunk writer does: a header whose size is patched once the payload is down.
void WriteChunked(FILE* file, const std::string& payload)
{
    const uint32_t placeholder = 0;
    fwrite("CHNK", 1, 4, file);
    const long sizeAt = ftell(file);
    fwrite(&placeholder, 1, 4, file);
    fwrite(payload.data(), 1, payload.size(), file);
    const uint32_t size = uint32_t(payload.size());
    fseek(file, sizeAt, SEEK_SET);
    fwrite(&size, 1, 4, file);
    fseek(file, 0, SEEK_END);
}

std::string Chunked(const std::string& payload)
{
    const uint32_t size = uint32_t(payload.size());
    return "CHNK" + std::string(reinterpret_cast<const char*>(&size), 4) + payload;
}

TEST(AtomicFileTest, AWriteReplacesTheFileWholeAndKeepsWhatTheOldOneWas)
{
    CTestFolder folder;
    const std::string here = folder.Path() + "/";
    const unsigned newMode = NewFileMode(folder);
    struct SCase
    {
        const char* m_sName;
        std::function<void()> m_fBefore;
        std::string m_sWritten;  // the path written
        int m_iMode;
        EFileWrite m_eResult;
        std::string m_sFile;  // what the file holds afterwards
        unsigned m_uMode;
        std::string m_sError;  // a part of the reason, for a failure
    };
    const SCase cases[] = {
        {"a new file", [] {}, here + "new.scr", CAtomicFile::KeepMode, EFileWrite::Written, "new text", newMode, ""},
        {"an old file keeps its permissions",
         [&] {
             folder.WriteFile("old.scr", "old text, longer than the new");
             fs::permissions("old.scr", fs::perms(0640));
         },
         here + "old.scr", CAtomicFile::KeepMode, EFileWrite::Written, "new text", 0640, ""},
        {"permissions asked for", [] {}, here + "private.scr", 0600, EFileWrite::Written, "new text", 0600, ""},
        {"a folder that is not there", [] {}, here + "missing/file.scr", CAtomicFile::KeepMode, EFileWrite::Failed,
         "", 0, "No such file or directory"},
        {"a folder where the file should be", [&] { fs::create_directory("taken"); }, here + "taken",
         CAtomicFile::KeepMode, EFileWrite::Failed, "", 0, ": it is a folder"},
        // Renamed over, the player's FIFO or device would be gone: refused as a folder is.
        {"a FIFO where the file should be", [&] { MakeFifo(here + "pipe.scr"); }, here + "pipe.scr",
         CAtomicFile::KeepMode, EFileWrite::Failed, "", 0, ": it is a FIFO"},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", "null.scr"); }, here + "null.scr",
         CAtomicFile::KeepMode, EFileWrite::Failed, "", 0, "/dev/null: it is a character device"},
    };
    for (const SCase& test : cases)
    {
        test.m_fBefore();
        std::string error;
        EXPECT_EQ(WriteFileAtomically(test.m_sWritten, "new text", test.m_iMode, &error), test.m_eResult)
            << test.m_sName;
        if (test.m_eResult == EFileWrite::Failed)
        {
            EXPECT_NE(error.find(test.m_sError), std::string::npos) << test.m_sName << ": " << error;
            if (test.m_sError[0] != '/')
                EXPECT_EQ(error.rfind(test.m_sWritten, 0), 0u) << test.m_sName << ": the file is named: " << error;
            continue;
        }
        EXPECT_EQ(folder.ReadFile(test.m_sWritten.substr(here.size())), test.m_sFile) << test.m_sName;
        EXPECT_EQ(ModeOf(test.m_sWritten), test.m_uMode) << test.m_sName;
    }
    // Nothing but the files themselves: no temporary stays, written or failed.
    EXPECT_EQ(Names(folder.Path()),
              std::vector<std::string>({"new.scr", "null.scr", "old.scr", "pipe.scr", "private.scr", "taken"}));
    EXPECT_TRUE(fs::is_fifo(here + "pipe.scr"));
    EXPECT_TRUE(fs::is_symlink(here + "null.scr"));
}

// What is in the file's place is looked at again as the temporary is renamed: a FIFO or a folder
// put there while the file was being written stays, and the write says so.
TEST(AtomicFileTest, AFifoOrAFolderPutInTheFilesPlaceMeanwhileStays)
{
    CTestFolder folder;
    const std::string here = folder.Path() + "/";
    for (const char* kind : {"a FIFO", "a folder"})
    {
        SCOPED_TRACE(kind);
        folder.WriteFile("settings.scr", "old");
        CAtomicFile file;
        ASSERT_TRUE(file.Open(here + "settings.scr"));
        fputs("new", file.File());
        fs::remove(here + "settings.scr");
        if (std::string(kind) == "a FIFO")
            MakeFifo(here + "settings.scr");
        else
            fs::create_directory(here + "settings.scr");
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.Error(), here + "settings.scr: it is " + kind);
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>({"settings.scr"}));
        EXPECT_EQ(fs::is_fifo(here + "settings.scr"), std::string(kind) == "a FIFO");
        fs::remove(here + "settings.scr");
    }
}

TEST(AtomicFileTest, TheSameBytesAreNotWrittenAgainAndALinkKeepsPointingAtItsFile)
{
    CTestFolder folder;
    folder.WriteFile("settings.scr", "same");
    const ino_t before = InodeOf("settings.scr");
    EXPECT_EQ(WriteFileAtomically("settings.scr", "same"), EFileWrite::Unchanged);
    EXPECT_EQ(InodeOf("settings.scr"), before) << "an unchanged file is not replaced";
    EXPECT_EQ(WriteFileAtomically("settings.scr", "sam"), EFileWrite::Written) << "a shorter text differs";
    EXPECT_EQ(folder.ReadFile("settings.scr"), "sam");

    // A user who keeps the settings elsewhere and links them in keeps the link.
    fs::create_directory("elsewhere");
    folder.WriteFile("elsewhere/real.scr", "old");
    fs::create_symlink("elsewhere/real.scr", "linked.scr");
    EXPECT_EQ(WriteFileAtomically("linked.scr", "new"), EFileWrite::Written);
    EXPECT_TRUE(fs::is_symlink("linked.scr"));
    EXPECT_EQ(folder.ReadFile("elsewhere/real.scr"), "new");
    EXPECT_EQ(Names(folder.Path() + "/elsewhere"), std::vector<std::string>({"real.scr"}));
}

// A file the user made read-only is refused as writing it in place would be. Root writes any
// file, so under root the write is made by a child that has given up root.
TEST(AtomicFileTest, AReadOnlyFileIsLeftAsItsOwnerMadeIt)
{
    CTestFolder folder;
    folder.WriteFile("pinned.scr", "pinned");
    fs::permissions("pinned.scr", fs::perms(0444));
    fs::permissions(folder.Path(), fs::perms(0777));
    const std::string path = folder.Path() + "/pinned.scr";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(1);
        std::string error;
        if (WriteFileAtomically(path, "other", CAtomicFile::KeepMode, &error) != EFileWrite::Failed)
            _exit(2);
        _exit(error.find("Permission denied") == std::string::npos ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "1 no other user, 2 written, 3 another reason; status " << status;
    EXPECT_EQ(folder.ReadFile("pinned.scr"), "pinned");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>({"pinned.scr"}));
}

// A full disk, stood in the write path: every step that can meet it leaves the old file.
TEST(AtomicFileTest, AFullDiskLeavesTheOldFileAndNoTemporary)
{
    CTestFolder folder;
    const std::string old = Chunked(std::string(3000, 'o'));
    folder.WriteFile("level.lvl", old);
    const std::string payload(5000, 'n');
    for (const int64_t room : {0, 7, 4000, 5007})
    {
        CAtomicFile::SetRoomForTests(room);
        CAtomicFile file;
        ASSERT_TRUE(file.Open(folder.Path() + "/level.lvl")) << file.Error();
        WriteChunked(file.File(), payload);
        EXPECT_FALSE(file.Commit()) << room;
        CAtomicFile::SetRoomForTests(-1);
        EXPECT_EQ(file.Error(), folder.Path() + "/level.lvl: No space left on device") << room;
        EXPECT_TRUE(folder.ReadFile("level.lvl") == old) << room;
        EXPECT_EQ(Names(folder.Path()), std::vector<std::string>({"level.lvl"})) << room;
    }
    // With room enough the chunk's size is patched in place and the file is the new one.
    CAtomicFile::SetRoomForTests(6000);
    CAtomicFile file;
    ASSERT_TRUE(file.Open(folder.Path() + "/level.lvl"));
    WriteChunked(file.File(), payload);
    EXPECT_TRUE(file.Commit()) << file.Error();
    CAtomicFile::SetRoomForTests(-1);
    EXPECT_TRUE(folder.ReadFile("level.lvl") == Chunked(payload));

    // Abandoned, or dropped without a commit: the old file stays and the temporary goes.
    {
        CAtomicFile dropped;
        ASSERT_TRUE(dropped.Open(folder.Path() + "/level.lvl"));
        WriteChunked(dropped.File(), "half");
    }
    EXPECT_TRUE(folder.ReadFile("level.lvl") == Chunked(payload));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>({"level.lvl"}));
}

// A process killed at any moment of its writes leaves the old file or the new one, byte for byte;
// its temporaries are what RemoveStaleTemporaries takes away, and nothing else.
TEST(AtomicFileTest, AKillAtAnyMomentLeavesTheOldFileOrTheNewOne)
{
    CTestFolder folder(true);
    const std::string a = Chunked(std::string(20000, 'a'));
    const std::string b = Chunked(std::string(30000, 'b'));
    const std::string path = folder.Path() + "/level.lvl";
    folder.WriteFile("level.lvl", a);
    folder.WriteFile("level.lvl.old", "a neighbour");
    int written = 0;
    const std::vector<std::string> problems = RunKillLoop(
        200,
        [&] {
            for (const std::string* text : {&b, &a})
            {
                CAtomicFile file;
                if (file.Open(path))
                {
                    WriteChunked(file.File(), text->substr(8));
                    file.Commit();
                }
            }
        },
        [&] {
            const std::string now = folder.ReadFile("level.lvl");
            written += now == b;
            return now == a || now == b ? std::string() : "a file of " + std::to_string(now.size()) + " bytes";
        });
    EXPECT_TRUE(problems.empty()) << problems.size() << " of 200 kills left a cut file, the first "
                                  << problems.front();
    EXPECT_GT(written, 0) << "the child never got as far as a whole write";

    RemoveStaleTemporaries(path);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>({"level.lvl", "level.lvl.old"}));
}

// Exit codes of the child that mounts a small disk of its own.
constexpr int NoMountAllowed = 77;

// A real full disk: a 64 KiB tmpfs in a mount namespace of a child's own (as root, or through a
// user namespace where the system allows one); skipped where neither is allowed.
TEST(AtomicFileTest, ARealFullDiskLeavesTheOldFile)
{
    CTestFolder folder;
    fs::create_directory("disk");
    const std::string disk = folder.Path() + "/disk";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (uid != 0 && unshare(CLONE_NEWUSER) != 0)
            _exit(NoMountAllowed);
        if (uid != 0)
        {
            WriteAll("/proc/self/setgroups", "deny");
            WriteAll("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            WriteAll("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(NoMountAllowed);
        const std::string file = disk + "/level.lvl";
        const std::string old(40 * 1024, 'o');
        if (WriteFileAtomically(file, old) != EFileWrite::Written)
            _exit(1);
        // The old 40 KiB and a new 40 KiB do not fit on 64 KiB together.
        std::string error;
        if (WriteFileAtomically(file, std::string(40 * 1024, 'n'), CAtomicFile::KeepMode, &error) !=
            EFileWrite::Failed)
            _exit(2);
        if (error.find("No space left on device") == std::string::npos)
            _exit(3);
        if (ReadAll(file) != old || Names(disk) != std::vector<std::string>({"level.lvl"}))
            _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoMountAllowed)
        GTEST_SKIP() << "this machine allows no mount namespace: the stood-in full disk above covers it";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 first write, 2 second write not refused, 3 reason, 4 old file";
}
} // namespace
