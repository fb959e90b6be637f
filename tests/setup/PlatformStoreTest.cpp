// The desktop services of the installer's platform layer: the registry store, named locks and
// the file operations that never follow links.
#include "SetupTestSupport.h"
#include "platform/FileOperations.h"
#include "platform/LockFile.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// One key is written under three spellings, once with a trailing backslash, and read back under
// others. The count stays at one key only if paths are matched without regard to case and the
// closing backslash is dropped.
TEST(RegistryStoreTest, ValuesAreTypedAndPathsIgnoreCase)
{
    CSetupTestFolder folder;
    CRegistryStore store;
    EXPECT_EQ(store.Folder(), folder.ConfigHome() + "/pinwheel/registry");
    ASSERT_TRUE(store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Demo", "DestinationPath", "/games/pin"));
    ASSERT_TRUE(store.SetNumber(ERegistryRoot::LocalMachine, "Software\\pinwheel\\DEMO", "Count", 42));
    // The empty name is a value of its own, read back further down with an equally empty name and
    // stored as a line with the name "".
    ASSERT_TRUE(store.SetText(ERegistryRoot::LocalMachine, "software\\PINWHEEL\\demo\\", "", "default"));

    SRegistryValue value;
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "software\\pinwheel\\demo", "destinationpath", value));
    EXPECT_EQ(value.m_eType, ERegistryType::Text);
    EXPECT_EQ(value.m_sText, "/games/pin");
    // The same SRegistryValue is passed to each read, so the type has to be checked before the
    // field that belongs to it: m_sText for Text, m_iNumber for Number.
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Demo", "Count", value));
    EXPECT_EQ(value.m_eType, ERegistryType::Number);
    EXPECT_EQ(value.m_iNumber, 42);
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel\\Demo", "", value));
    EXPECT_EQ(value.m_sText, "default");
    EXPECT_FALSE(store.GetValue(ERegistryRoot::CurrentUser, "SOFTWARE\\Pinwheel\\Demo", "Count", value))
        << "each root is a store of its own";
    // Nothing wrote to SOFTWARE itself. Writing to a deep key makes each level above it, which is
    // why the file holds three key lines for the one path.
    EXPECT_TRUE(store.KeyExists(ERegistryRoot::LocalMachine, "SOFTWARE"));

    // The file keeps the spelling written first, one statement a line.
    EXPECT_EQ(folder.ReadFile("home/config/pinwheel/registry/HKLM.reg"),
              "; Pinwheel registry store\n"
              "key \"SOFTWARE\"\n"
              "key \"SOFTWARE\\\\Pinwheel\"\n"
              "key \"SOFTWARE\\\\Pinwheel\\\\Demo\"\n"
              "value \"DestinationPath\" text \"/games/pin\"\n"
              "value \"Count\" number 42\n"
              "value \"\" text \"default\"\n");
    // Written through a new file renamed over the old: no temporary file stays.
    EXPECT_EQ(folder.ListTree("home/config/pinwheel/registry"), std::vector<std::string>({"HKLM.reg", "HKLM.reg.lock"}));
}

TEST(RegistryStoreTest, DeletingAKeyTakesItsTree)
{
    CSetupTestFolder folder;
    CRegistryStore store;
    store.SetText(ERegistryRoot::CurrentUser, "Software\\Vendor\\Game\\Sub", "a", "1");
    store.SetText(ERegistryRoot::CurrentUser, "Software\\Vendor\\Other", "b", "2");
    store.SetText(ERegistryRoot::CurrentUser, "Software\\VendorTwo", "c", "3");
    // Only direct children are listed, by their last part and in their stored spelling: Sub lies a
    // level deeper and VendorTwo is a sibling of Vendor, so neither appears.
    EXPECT_EQ(store.ListSubkeys(ERegistryRoot::CurrentUser, "software\\vendor"), std::vector<std::string>({"Game", "Other"}));
    ASSERT_TRUE(store.DeleteKeyTree(ERegistryRoot::CurrentUser, "SOFTWARE\\VENDOR\\GAME"));
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::CurrentUser, "Software\\Vendor\\Game\\Sub"));
    EXPECT_TRUE(store.KeyExists(ERegistryRoot::CurrentUser, "Software\\Vendor\\Other"));
    // The match must end at a separator. Comparing the bare prefix Software\Vendor would take
    // Software\VendorTwo along with it.
    ASSERT_TRUE(store.DeleteKeyTree(ERegistryRoot::CurrentUser, "Software\\Vendor"));
    EXPECT_TRUE(store.KeyExists(ERegistryRoot::CurrentUser, "Software\\VendorTwo")) << "a name that only begins alike stays";
    // Deleting a key that is not there counts as success, since the wanted state already holds.
    // The empty path would name the whole root and is refused.
    EXPECT_TRUE(store.DeleteKeyTree(ERegistryRoot::CurrentUser, "Software\\Missing"));
    EXPECT_FALSE(store.DeleteKeyTree(ERegistryRoot::CurrentUser, ""));
}

TEST(RegistryStoreTest, ADamagedStoreIsLeftAsItIs)
{
    CSetupTestFolder folder;
    // Two good statements come before the bad one, so a store that kept what it could read and
    // wrote it back would lose the third line.
    const std::string damaged = "key \"A\"\nvalue \"x\" text \"1\"\nthis is not a statement\n";
    folder.WriteFile("home/config/pinwheel/registry/HKCU.reg", damaged);
    CRegistryStore store;
    // A write has to read the present file first. When that fails the write is given up, and the
    // file must still match byte for byte.
    EXPECT_FALSE(store.SetText(ERegistryRoot::CurrentUser, "A", "y", "2"));
    EXPECT_NE(store.LastError().find("line 3"), std::string::npos) << store.LastError();
    EXPECT_EQ(folder.ReadFile("home/config/pinwheel/registry/HKCU.reg"), damaged);

    // From here the parser is called directly, without a file. It reports the bad line counted
    // from 1.
    std::vector<SRegistryKeyRecord> keys;
    int badLine = 0;
    const std::pair<const char*, int> cases[] = {
        {"value \"x\" text \"1\"\n", 1},          // a value before any key
        {"key \"A\"\nvalue \"x\" number 1x\n", 2},  // not a number
        {"key \"A\"\nvalue \"x\" text \"\\q\"\n", 2},  // an unknown escape
        {"key \"A\n", 1},                          // an open quote
    };
    for (const auto& [text, line] : cases)
    {
        EXPECT_FALSE(ParseRegistryStore(text, keys, badLine)) << text;
        EXPECT_EQ(badLine, line) << text;
    }
    // Every byte survives a round trip.
    std::string bytes;
    // The counter is an int because a char cannot reach 256 and the loop would not end. The text
    // gets the bytes that the format itself uses, such as the quote, the backslash and the
    // newline, and a zero byte in first place.
    for (int c = 0; c < 256; ++c)
        bytes += char(c);
    // The key is K\"quoted", so the backslash parts the path while the quotes belong to the name
    // of the subkey. The number is written as a subtraction because 2147483648 does not fit an int
    // literal before the minus sign is applied.
    keys = {{"K\\\"quoted\"", {{"name\n", ERegistryType::Text, bytes, 0}, {"n", ERegistryType::Number, "", -2147483647 - 1}}}};
    std::vector<SRegistryKeyRecord> read;
    ASSERT_TRUE(ParseRegistryStore(FormatRegistryStore(keys), read, badLine));
    ASSERT_EQ(read.size(), 2u);  // the parent key K is made as well
    // The parent K is read[0], as parents come ahead of their children, so the values are found in
    // read[1].
    EXPECT_EQ(read[1].m_aValues[0].m_sText, bytes);
    EXPECT_EQ(read[1].m_aValues[1].m_iNumber, INT32_MIN);
}

// The store's file and its lock file, each found as a FIFO or a folder: every use of the store
// is refused at once (a FIFO with no writer held the lock's open for reading for ever), says which
// file and what it is, and leaves it there.
TEST(RegistryStoreTest, AStoreOrALockThatIsAFifoOrAFolderIsRefusedAtOnce)
{
    // Two names and two kinds give four cases, each with a fresh folder so that nothing is left
    // over from the case before.
    for (const char* name : {"HKCU.reg", "HKCU.reg.lock"})
        for (const char* kind : {"a FIFO", "a folder"})
        {
            SCOPED_TRACE(std::string(name) + " " + kind);
            CSetupTestFolder folder;
            CRegistryStore store;
            fs::create_directories(store.Folder());
            const std::string path = store.Folder() + "/" + name;
            // A store without its lock file was never written, and reads as empty unread.
            folder.WriteFile("home/config/pinwheel/registry/HKCU.reg.lock", "");
            // When the lock file is the one under test, the line above has just made it as a plain
            // file, and it must go before a FIFO or a folder can take its name. For HKCU.reg
            // nothing is there yet, and fs::remove accepts that.
            fs::remove(path);
            if (std::string(kind) == "a FIFO")
                MakeFifo(path);
            else
                fs::create_directory(path);
            // The message names the store's file in both cases and only adds which part failed.
            // For a FIFO as lock it ends in "HKCU.reg: cannot open the lock file (it is a FIFO)".
            const std::string said = store.Folder() + "/HKCU.reg: cannot open" +
                                     (std::string(name).ends_with(".lock") ? " the lock file" : "") + " (it is " +
                                     kind + ")";
            EXPECT_TRUE(FinishesWithoutWaitingOn(path, [&] {
                SRegistryValue value;
                EXPECT_FALSE(store.GetValue(ERegistryRoot::CurrentUser, "A", "x", value));
                EXPECT_EQ(store.LastError(), said);
                EXPECT_FALSE(store.SetText(ERegistryRoot::CurrentUser, "A", "x", "1"));
                EXPECT_EQ(store.LastError(), said);
            }));
            // Each comparison covers both kinds: what was found must still be there as the same
            // kind, neither deleted nor replaced by a plain file.
            EXPECT_EQ(fs::is_fifo(path), std::string(kind) == "a FIFO");
            EXPECT_EQ(fs::is_directory(path), std::string(kind) == "a folder");
        }
}

TEST(RegistryStoreTest, WritersInParallelLoseNothing)
{
    CSetupTestFolder folder;
    std::vector<std::thread> writers;
    // The number is captured by value, as the loop changes its variable while the threads run.
    // Each thread has its own store object, so the writers meet only at the file and its lock.
    for (int writer = 0; writer < 6; ++writer)
        writers.emplace_back([writer] {
            CRegistryStore store;
            // Each write changes the whole file. If reading and writing back were not one step
            // under the lock, a writer could put back an older list and drop another's value.
            for (int i = 0; i < 20; ++i)
                store.SetNumber(ERegistryRoot::LocalMachine, "Counts", "w" + std::to_string(writer) + "_" + std::to_string(i), i);
        });
    for (std::thread& writer : writers)
        writer.join();
    CRegistryStore store;
    // Six writers with 20 distinct names each make 120 values, so a smaller count means a lost
    // write.
    EXPECT_EQ(store.ListValues(ERegistryRoot::LocalMachine, "Counts").size(), 120u);
}

// A writer killed at any moment leaves the store whole, with the value before or after its
// change, and may leave its temporary file; the next use of the store takes such files away.
TEST(RegistryStoreTest, TheTemporariesOfAKilledWriterGoWithTheNextUse)
{
    // On the disk: a write spends most of its time syncing its temporary, so most kills leave one.
    CTestFolder folder;
    const std::string registry = folder.Path() + "/registry";
    // This first write makes the store and its lock file, so two names are the normal listing and
    // even a first writer killed early leaves a value to read.
    ASSERT_TRUE(CRegistryStore(registry).SetNumber(ERegistryRoot::LocalMachine, "Software\\Pinwheel", "Starts", 0));
    const auto names = [&] {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(registry))
            found.push_back(entry.path().filename().string());
        // A directory iterator gives no fixed order, and the result is compared with a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    };
    int32_t next = 0;
    int left = 0;
    int kills = 0;
    std::vector<std::string> problems;
    // Whether a kill lands while a temporary is there is a matter of timing (a quick disk, a loaded
    // machine): rounds go on, up to ten, until one has.
    for (int round = 0; round < 10 && left == 0; ++round, kills += 60)
    {
        const std::vector<std::string> found = RunKillLoop(
            60,
            [&] {
                CRegistryStore(registry).SetNumber(ERegistryRoot::LocalMachine, "Software\\Pinwheel", "Starts", ++next);
            },
            [&] {
                // This count must come before the read below, which clears the temporaries away.
                // More than two names means that the kill left at least one.
                left += names().size() > 2;
                CRegistryStore store(registry);
                SRegistryValue value;
                if (!store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pinwheel", "Starts", value))
                    return "the store cannot be read: " + store.LastError();
                // The second listing shows what the read left behind: just the store and its lock.
                const std::vector<std::string> now = names();
                if (now != std::vector<std::string>({"HKLM.reg", "HKLM.reg.lock"}))
                    return std::to_string(now.size() - 2) + " files beside the store";
                return std::string();
            });
        problems.insert(problems.end(), found.begin(), found.end());
    }
    // The streamed part is evaluated only when the check fails, so back() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.size() << " of " << kills
                                  << " kills ended with files beside the store, the last: " << problems.back();
    EXPECT_GT(left, 0) << "no kill came while a temporary was there: the loop tested nothing";
}

TEST(LockFileTest, ALockExcludesOtherHolders)
{
    CSetupTestFolder folder;
    // The first two objects share a name and must exclude each other even within one process,
    // while the third has a file of its own.
    CLockFile first("SetupGUI"), second("SetupGUI"), other("Other");
    EXPECT_FALSE(CLockFile::IsHeldElsewhere("SetupGUI"));
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(CLockFile::IsHeldElsewhere("SetupGUI"));
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(other.TryAcquire());
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
    // Separators and colons are percent-encoded so that the name stays a single file in the locks
    // folder. Dots are kept inside a name, but a leading one becomes %2E, so the file is not
    // hidden.
    EXPECT_EQ(CLockFile::FileOf("a/b:..\\c"), folder.Path() + "/locks/a%2Fb%3A..%5Cc.lock");
    EXPECT_EQ(CLockFile::FileOf(".hidden"), folder.Path() + "/locks/%2Ehidden.lock");
}

TEST(FileOperationsTest, LinksAreNeverFollowed)
{
    CSetupTestFolder folder;
    folder.WriteFile("outside/target.txt", "keep me");
    fs::create_directories(folder.Path() + "/inside");
    fs::create_symlink(folder.Path() + "/outside/target.txt", folder.Path() + "/inside/link.txt");
    fs::create_directory_symlink(folder.Path() + "/outside", folder.Path() + "/inside/linkdir");

    CFileHandle handle;
    EXPECT_FALSE(handle.OpenForRead(folder.Path() + "/inside/link.txt")) << "a source behind a link is not read";
    // Creating puts a new plain file in the link's place, which the KindOf check below confirms.
    ASSERT_TRUE(handle.CreateForWrite(folder.Path() + "/inside/link.txt", 0644));
    ASSERT_TRUE(handle.WriteAt(0, "new", 3));
    handle.Close();
    EXPECT_EQ(folder.ReadFile("outside/target.txt"), "keep me") << "the link was replaced, not written through";
    EXPECT_EQ(CFileOperations::KindOf(folder.Path() + "/inside/link.txt"), EFileKind::File);

    std::vector<SFolderEntry> entries;
    ASSERT_TRUE(CFileOperations::ListFolder(folder.Path() + "/inside", entries));
    ASSERT_EQ(entries.size(), 2u);
    // The index relies on link.txt being listed ahead of linkdir, as in byte order, where the dot
    // comes before the d.
    EXPECT_EQ(entries[1].m_sName, "linkdir");
    EXPECT_EQ(entries[1].m_eKind, EFileKind::Link);
    // A link to a folder is not a folder here: removing it as one is refused, and deleting it as a
    // file takes the link and leaves the target's contents.
    EXPECT_FALSE(CFileOperations::RemoveFolder(folder.Path() + "/inside/linkdir"));
    EXPECT_TRUE(CFileOperations::DeleteFile(folder.Path() + "/inside/linkdir"));
    EXPECT_EQ(folder.ReadFile("outside/target.txt"), "keep me");
}

TEST(FileOperationsTest, PrivateFoldersAndUserFolders)
{
    CSetupTestFolder folder;
    std::string made = CFileOperations::MakePrivateFolder("test-");
    ASSERT_FALSE(made.empty());
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(made.rfind(folder.TempBase() + "/test-", 0), 0u);
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);

    // The comment, the other entry and the indentation must all be passed over to reach the
    // DESKTOP line.
    const char* dirs = "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n  XDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n";
    EXPECT_EQ(FindUserDirectory(dirs, "DESKTOP", "/home/u"), "/home/u/Pulpit");
    EXPECT_EQ(FindUserDirectory("XDG_DESKTOP_DIR=\"/data/desk\\\"top\"\n", "DESKTOP", "/h"), "/data/desk\"top");
    // An empty result stands for an unusable entry: here a relative path, then a variable that
    // merely begins with $HOME, then a missing closing quote.
    EXPECT_EQ(FindUserDirectory("XDG_DESKTOP_DIR=\"relative\"\n", "DESKTOP", "/h"), "");
    EXPECT_EQ(FindUserDirectory("XDG_DESKTOP_DIR=\"$HOMEX/a\"\n", "DESKTOP", "/h"), "");
    EXPECT_EQ(FindUserDirectory("XDG_DESKTOP_DIR=\"$HOME/open\n", "DESKTOP", "/h"), "");

    // The variable is cleared so that the answer has to come from the file written next, whatever
    // the environment of the test run holds.
    unsetenv("XDG_DESKTOP_DIR");
    folder.WriteFile("home/config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n");
    EXPECT_EQ(CFileOperations::DesktopFolder(), folder.Path() + "/home/Pulpit");
}

} // namespace
