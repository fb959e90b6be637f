#include "SetupTestSupport.h"
#include "platform/LockFile.h"
#include "platform/Registry.h"
#include "setup/InstallJob.h"
#include "setup/SetupFiles.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Answers the copy engine's questions from a list (Cancel once it is used up) and keeps them.
class CQuestions : public IJobQuestions
{
public:
    // Fills the path into the engine's format string and keeps the result, so tests compare the
    // whole message. The third argument is ignored. The hook runs before the answer is taken from
    // the list, so it can repair what failed just before a Retry.
    bool AskRetry(const char* format, const std::string& path, const std::string&) override
    {
        // A message longer than 1023 characters is cut here, so a very long test path would make
        // an exact comparison fail.
        char text[1024];
        std::snprintf(text, sizeof(text), format, path.c_str());
        m_asAsked.push_back(text);
        if (m_fnBeforeAnswer)
            m_fnBeforeAnswer();
        // With no answers left this gives false, so an error that a test did not expect ends the
        // job instead of being retried for ever.
        bool retry = !m_abAnswers.empty() && m_abAnswers.front();
        if (!m_abAnswers.empty())
            m_abAnswers.pop_front();
        return retry;
    }

    std::vector<std::string> m_asAsked;
    std::deque<bool> m_abAnswers;
    // Stays set until it is replaced, so it runs at each later question too. Hooks that capture a
    // test's locals by reference must not be called after those locals are gone.
    std::function<void()> m_fnBeforeAnswer;
};

class CProgress : public IProgressTarget
{
public:
    void Start(int total) override { m_iTotal = total; }
    void Step() override { ++m_iSteps; }
    void Update() override {}
    // Starts at -1 so that a Start that was never called differs from a Start with a total of 0.
    int m_iTotal = -1;
    int m_iSteps = 0;
};

class InstallJobTest : public testing::Test
{
protected:
    std::string Source() const { return m_Folder.Path() + "/source"; }
    std::string Destination() const { return m_Folder.Path() + "/dest"; }

    // Builds the section of the script (with %65600% standing for the destination) into m_Job.
    int Build(const std::string& text, const std::string& section = "Install1")
    {
        // The parsed script stays in the fixture after the build, even one that was cancelled, so
        // a test can build another job from it without parsing again.
        m_pScript = ParseInfText(text, "");
        // Has to come before the build, which takes its destination paths from the script. The
        // number must be the one written between the percent signs in the tests' scripts.
        ReplaceDestinationToken(*m_pScript, 65600, Destination());
        m_Job.m_pQuestions = &m_Questions;
        return m_Job.BuildFromSection(*m_pScript, section, Source(), Destination());
    }

    // Declared first, so it is made before the other members and destroyed after them.
    CSetupTestFolder m_Folder;
    std::unique_ptr<CInfScript> m_pScript;
    CInstallJob m_Job;
    CQuestions m_Questions;
    CProgress m_Progress;
};

TEST_F(InstallJobTest, CopiesKeepTimesAndCountBlocks)
{
    // One byte more than a block of 65536, so this file counts as two blocks.
    m_Folder.WriteFile("source/game.bin", std::string(65537, 'g'));
    m_Folder.WriteFile("source/readme.txt", "read me");
    m_Folder.WriteFile("source/empty.dat", "");
    m_Folder.WriteFile("source/data/level.lvl", "level");
    // 400 days back, so a copy that merely got the time of copying could not pass for one that
    // kept the source's time.
    auto old = fs::last_write_time(Source() + "/game.bin") - std::chrono::hours(24 * 400);
    for (const char* name : {"game.bin", "empty.dat"})
        fs::last_write_time(Source() + "/" + name, old);
    fs::permissions(Source() + "/game.bin", fs::perms::owner_exec, fs::perm_options::add);

    // In a file list the destination name comes first and the source name second: readme.txt
    // arrives as README.TXT, and data\level.lvl is read from source/data. The comma-separated
    // parts after the destination in DestinationDirs become nested folders.
    ASSERT_EQ(Build("[Install1]\nCopyFiles = Program, Data\n"
                    "[DestinationDirs]\nProgram = %65600%\nData = %65600%,Data,Levels\n"
                    "[Program]\ngame.bin\nREADME.TXT,readme.txt\nempty.dat\n[Data]\nlevel.lvl,data\\level.lvl\n"),
              0);
    // Folders: the destination, Data/Levels (and the same again for its file, counted once);
    // blocks: 2 + 1 + 0 + 1.
    EXPECT_EQ(m_Job.m_aFolders.size(), 2u);
    EXPECT_EQ(m_Job.m_iTotal, 2 + 4);
    // The destination already exists when the job runs, yet its folder still counts as a step: 2
    // folders and 4 blocks make the 6 steps expected below. The empty file adds none but must
    // still be created.
    fs::create_directories(Destination());
    ASSERT_EQ(m_Job.Run(&m_Progress), 0);
    EXPECT_EQ(m_Progress.m_iTotal, 6);
    EXPECT_EQ(m_Progress.m_iSteps, 6);

    EXPECT_EQ(m_Folder.ListTree("dest"), std::vector<std::string>({"Data/", "Data/Levels/", "Data/Levels/level.lvl",
                                                                   "README.TXT", "empty.dat", "game.bin"}));
    EXPECT_EQ(m_Folder.ReadFile("dest/game.bin"), std::string(65537, 'g'));
    EXPECT_EQ(m_Folder.ReadFile("dest/Data/Levels/level.lvl"), "level");
    EXPECT_EQ(fs::last_write_time(Destination() + "/game.bin"), old);
    EXPECT_EQ(fs::last_write_time(Destination() + "/empty.dat"), old);
    EXPECT_EQ(fs::file_size(Destination() + "/empty.dat"), 0u);
    EXPECT_NE(fs::status(Destination() + "/game.bin").permissions() & fs::perms::owner_exec, fs::perms::none)
        << "a program stays a program";
    EXPECT_TRUE(m_Questions.m_asAsked.empty());
}

TEST_F(InstallJobTest, ReadOnlyDestinationsAreOverwritten)
{
    m_Folder.WriteFile("source/a.txt", "new text");
    // Longer than the new text (16 bytes against 8), so a copy that overwrote without cutting the
    // file would leave a tail.
    m_Folder.WriteFile("dest/a.txt", "old, longer text");
    fs::permissions(Destination() + "/a.txt", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(Build("[Install1]\nCopyFiles = Files\n[DestinationDirs]\nFiles = %65600%\n[Files]\na.txt\n"), 0);
    // A job runs without a progress target as well.
    ASSERT_EQ(m_Job.Run(nullptr), 0);
    EXPECT_EQ(m_Folder.ReadFile("dest/a.txt"), "new text");
}

TEST_F(InstallJobTest, RemovedFoldersGoOnlyWhenEmptyAndAreNeverCreated)
{
    m_Folder.WriteFile("dest/Old/Deep/one.txt", "1");
    m_Folder.WriteFile("dest/Old/Deep/two.txt", "2");
    m_Folder.WriteFile("dest/Kept/three.txt", "3");
    m_Folder.WriteFile("dest/Kept/other.txt", "stays");
    // The file missing.txt and its folder do not exist, and neither the build nor the run may
    // treat that as an error.
    ASSERT_EQ(Build("[Install1]\nDelFiles = Deep, Kept, Never\n"
                    "[DestinationDirs]\nDeep = %65600%,Old,Deep\nKept = %65600%,Kept\nNever = %65600%,Never\n"
                    "[Deep]\none.txt\ntwo.txt\n[Kept]\nthree.txt\n[Never]\nmissing.txt\n"),
              0);
    // Each list folder is a destination and marked for removal at once.
    for (const SJobFolder& entry : m_Job.m_aFolders)
        EXPECT_TRUE(entry.m_bRemove) << entry.m_sPath;
    ASSERT_EQ(m_Job.Run(&m_Progress), 0);
    EXPECT_EQ(m_Folder.ListTree("dest"), std::vector<std::string>({"Kept/", "Kept/other.txt"}))
        << "Old/Deep and its emptied parent went; Kept holds a file; Never was not created";
    // The steps still reach the total although one folder was kept and another was never there.
    EXPECT_EQ(m_Progress.m_iSteps, m_Job.m_iTotal);
}

TEST_F(InstallJobTest, TreesSkipDotNamesAndLinks)
{
    m_Folder.WriteFile("source/Java/Game.class", "class");
    m_Folder.WriteFile("source/Java/.hidden", "no");
    m_Folder.WriteFile("source/Java/.svn/entries", "no");
    m_Folder.WriteFile("source/Java/sub/Util.class", "util");
    m_Folder.WriteFile("elsewhere/secret.txt", "secret");
    // The link leads out of the source tree, so a copy that followed it would bring in a file that
    // is not part of the product.
    fs::create_symlink(m_Folder.Path() + "/elsewhere/secret.txt", Source() + "/Java/secret.txt");
    ASSERT_EQ(Build("[Install1]\nCopyTree = Trees\n[Trees]\n%65600%\\Java,Java\n"), 0);
    fs::create_directories(Destination());
    ASSERT_EQ(m_Job.Run(nullptr), 0);
    EXPECT_EQ(m_Folder.ListTree("dest"),
              std::vector<std::string>({"Java/", "Java/Game.class", "Java/sub/", "Java/sub/Util.class"}));
}

TEST_F(InstallJobTest, DeletedTreesRemoveLinksAsThemselves)
{
    m_Folder.WriteFile("dest/Java/Game.class", "class");
    m_Folder.WriteFile("dest/Java/sub/Util.class", "util");
    m_Folder.WriteFile("elsewhere/keep.txt", "keep");
    // If the delete went through this link, keep.txt outside the destination would be lost.
    fs::create_directory_symlink(m_Folder.Path() + "/elsewhere", Destination() + "/Java/linked");
    ASSERT_EQ(Build("[UnInstall1]\nDelTree = Trees\n[Trees]\n%65600%\\Java\n%65600%\\NeverInstalled\n", "UnInstall1"), 0)
        << "a tree that is not there is nothing to delete";
    ASSERT_EQ(m_Job.Run(nullptr), 0);
    EXPECT_EQ(m_Folder.ListTree("dest"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ReadFile("elsewhere/keep.txt"), "keep");
}

TEST_F(InstallJobTest, ErrorsAskRetryOrCancel)
{
    // The missing source is already noticed while the job is built. No answer is queued, so the
    // question counts as Cancel and the build gives -1.
    ASSERT_EQ(Build("[Install1]\nCopyFiles = Files\n[DestinationDirs]\nFiles = %65600%\n[Files]\nlate.txt\n"), -1);
    ASSERT_EQ(m_Questions.m_asAsked.size(), 1u);
    EXPECT_EQ(m_Questions.m_asAsked[0], "Error(7b05): Can't open file\n" + Source() + "/late.txt");

    // Retry after the file has come.
    CInstallJob again;
    m_Questions.m_asAsked.clear();
    // Good for one question only. The hook writes the file before this Retry is returned, so the
    // second attempt succeeds and exactly one question is recorded.
    m_Questions.m_abAnswers = {true};
    m_Questions.m_fnBeforeAnswer = [&] { m_Folder.WriteFile("source/late.txt", "here now"); };
    again.m_pQuestions = &m_Questions;
    ASSERT_EQ(again.BuildFromSection(*m_pScript, "Install1", Source(), Destination()), 0);
    EXPECT_EQ(m_Questions.m_asAsked.size(), 1u);

    // A destination folder that cannot be made: its root is a file.
    m_Folder.WriteFile("dest", "a file in the way");
    m_Questions.m_asAsked.clear();
    // The single answer was used up by the build above, so the first question here is cancelled.
    EXPECT_EQ(again.Run(nullptr), -1);
    ASSERT_FALSE(m_Questions.m_asAsked.empty());
    // Finding the text at position 0 makes this a test of how the message begins, leaving open
    // which path follows.
    EXPECT_EQ(m_Questions.m_asAsked[0].rfind("Error(1a01): Can't create path:\n", 0), 0u) << m_Questions.m_asAsked[0];
}

// A copy's destination that is a FIFO or a folder is neither waited on nor written into: the copy
// asks its question and the setup log says which file it is and what.
TEST_F(InstallJobTest, ADestinationThatIsAFifoOrAFolderIsRefusedAtOnce)
{
    m_Folder.WriteFile("source/a.txt", "text");
    fs::create_directories(Destination());
    const std::string destination = Destination() + "/a.txt";
    // The same words choose what to create, are expected in the log line and decide the checks at
    // the end of the round.
    for (const char* kind : {"a FIFO", "a folder"})
    {
        SCOPED_TRACE(kind);
        if (std::string(kind) == "a FIFO")
            MakeFifo(destination);
        else
            fs::create_directory(destination);
        m_Questions.m_asAsked.clear();
        m_Job.m_pQuestions = &m_Questions;
        // Destination, source and counted size, the 4 being the length of "text". No build is
        // involved, so the question target is set by hand above.
        SJobFile entry {destination, Source() + "/a.txt", 4};
        // Opening a FIFO for writing normally blocks until a reader comes, so a plain open would
        // hang here.
        EXPECT_TRUE(FinishesWithoutWaitingOn(destination, [&] { EXPECT_EQ(m_Job.CopyFileBlocks(entry, nullptr), -1); }));
        EXPECT_EQ(m_Questions.m_asAsked, std::vector<std::string>({"Error(3b23): Can't create file\n" + destination}));
        // The log keeps growing over both rounds, but each kind has its own wording, so each line
        // is expected exactly once.
        EXPECT_EQ(CountOf(m_Folder.ReadFile("crash.log"), "Setup: cannot write " + destination + ": it is " + kind + "\n"),
                  1u)
            << m_Folder.ReadFile("crash.log");
        EXPECT_EQ(fs::is_fifo(destination), std::string(kind) == "a FIFO");
        EXPECT_EQ(fs::is_directory(destination), std::string(kind) == "a folder");
        // Frees the name so that the next round can put the other kind there.
        fs::remove(destination);
    }
}

// A source that has shrunk since it was counted: the read error is asked about, and what was read
// is never padded to a full block. Retried once the rest is there, the file is the source's bytes;
// cancelled, the cut copy never takes the file's name: the file it would have replaced stays whole.
TEST_F(InstallJobTest, AShortFileIsAReadErrorNotAFullBlock)
{
    // 70000 bytes are one full block and 4464 bytes of a second. The size of 100000 counted below
    // promises 34464 bytes in that second block, so the shortage shows there and not at the start.
    std::string bytes(70000, 'x');
    fs::create_directories(Destination());
    m_Job.m_pQuestions = &m_Questions;
    // Counted when it was larger; it has shrunk since.
    SJobFile entry {Destination() + "/shrunk.bin", Source() + "/shrunk.bin", 100000};
    // The order matters: the retried round leaves a complete file of 100000 bytes, and the
    // cancelled round must then leave that file untouched. This is why both rounds expect the same
    // content.
    for (const bool retry : {true, false})
    {
        SCOPED_TRACE(retry ? "retried" : "cancelled");
        // Puts the short file back, since the retried round has extended it.
        m_Folder.WriteFile("source/shrunk.bin", bytes);
        m_Questions.m_asAsked.clear();
        m_Questions.m_abAnswers = {retry};
        m_Questions.m_fnBeforeAnswer = [&] {
            if (retry)
                m_Folder.WriteFile("source/shrunk.bin", bytes + std::string(30000, 'y'));
        };
        EXPECT_EQ(m_Job.CopyFileBlocks(entry, nullptr), retry ? 0 : -1);
        ASSERT_EQ(m_Questions.m_asAsked.size(), 1u);
        EXPECT_EQ(m_Questions.m_asAsked[0], "Error(2678): Can't read from file\n" + Source() + "/shrunk.bin");
        EXPECT_EQ(m_Folder.ListTree("dest"), std::vector<std::string>({"shrunk.bin"})) << "no temporary is left";
        EXPECT_EQ(m_Folder.ReadFile("dest/shrunk.bin"), bytes + std::string(30000, 'y'))
            << "only the bytes read were written, the rest read again";
    }
}

TEST_F(InstallJobTest, AnotherProgramCancelsThroughTheLock)
{
    m_Folder.WriteFile("source/one.txt", "1");
    m_Folder.WriteFile("source/two.txt", "2");
    const char* script = "[Install1]\nCopyFiles = Files\n[DestinationDirs]\nFiles = %65600%\n[Files]\none.txt\ntwo.txt\n";
    {
        // The inner scope frees the lock at its end. The next build would otherwise be cancelled
        // as well.
        CLockFile other(CInstallJob::CancelLockName);
        ASSERT_TRUE(other.TryAcquire());
        EXPECT_EQ(Build(script), 1);
    }
    CInstallJob job;
    job.m_pQuestions = &m_Questions;
    ASSERT_EQ(job.BuildFromSection(*m_pScript, "Install1", Source(), Destination()), 0);
    fs::create_directories(Destination());
    // The lock is taken once the first file is copied (the second unit: the folder is the first):
    // the second file is not.
    CLockFile other(CInstallJob::CancelLockName);
    class CTakeLock : public IProgressTarget
    {
    public:
        explicit CTakeLock(CLockFile& lock) : m_Lock(lock) {}
        void Start(int) override {}
        void Step() override
        {
            // Step 1 is the folder and step 2 the single block of one.txt, so the lock is taken
            // between the two files.
            if (++m_iSteps == 2)
                m_Lock.TryAcquire();
        }
        void Update() override {}
        CLockFile& m_Lock;
        int m_iSteps = 0;
    } takeLock(other);
    EXPECT_EQ(job.Run(&takeLock), 1);
    // The file copied before the cancel stays, as Run does not take it back.
    EXPECT_EQ(m_Folder.ListTree("dest"), std::vector<std::string>({"one.txt"}));
}

TEST_F(InstallJobTest, RegisteredFilesAreSharedWhenNewer)
{
    m_Folder.WriteFile("source/codec.so", "version 2");
    ASSERT_EQ(Build("[Install1]\nCopyRgFiles = Libs\n[DestinationDirs]\nLibs = %65600%\n[Libs]\ncodec.so\n"), 0);
    fs::create_directories(Destination());
    ASSERT_EQ(m_Job.Run(nullptr), 0);
    std::string shared = m_Folder.DataHome() + "/pinwheel/system/codec.so";
    EXPECT_EQ(m_Folder.ReadFile("dest/codec.so"), "version 2");
    EXPECT_EQ(m_Folder.ReadFile("home/data/pinwheel/system/codec.so"), "version 2");
    CRegistryStore store;
    SRegistryValue value;
    // The record is named after the file and holds the full path of the shared copy, not of the
    // one in the destination.
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, RegisteredFilesKey, "codec.so", value));
    EXPECT_EQ(value.m_sText, shared);

    // An older library does not replace the shared one.
    m_Folder.WriteFile("source/codec.so", "version 1");
    fs::last_write_time(Source() + "/codec.so", fs::last_write_time(shared) - std::chrono::hours(1));
    CInstallJob older;
    ASSERT_EQ(older.BuildFromSection(*m_pScript, "Install1", Source(), Destination()), 0);
    ASSERT_EQ(older.Run(nullptr), 0);
    EXPECT_EQ(m_Folder.ReadFile("home/data/pinwheel/system/codec.so"), "version 2");
}

// The system folder ("pinwheel" in the data folder) beside a product's folder of any name, its
// own in another case or inside it: the shared file goes into the system folder's "system" by
// that folder's own name, the store records where it is, and the product's uninstall, which
// removes its whole folder, leaves the shared file.
TEST_F(InstallJobTest, TheSharedFileGoesToTheSystemFolderWhateverTheProductsNameAndOutlivesItsUninstall)
{
    const std::string shared = m_Folder.DataHome() + "/pinwheel/system/shared.so";
    // The same listing is expected for each product, so the product's own folders must be gone,
    // including an outer one such as Pinwheel above Pinwheel/system.
    const std::vector<std::string> left = {"pinwheel/", "pinwheel/system/", "pinwheel/system/shared.so"};
    const char* script = "[Install1]\nCopyRgFiles = Libs\n[DestinationDirs]\nLibs = %65600%\n[Libs]\nshared.so\n"
                         "[UnInstall1]\nDelFiles = Libs\nDelTree = Tree\n[Tree]\n%65600%\n";
    m_Folder.WriteFile("source/shared.so", "shared");
    // Two of these are special: "pinwheel" makes the product's folder the system folder itself,
    // and "pinwheel/system" makes the installed file and the shared file one and the same path.
    // The uninstall must spare the file even then.
    for (const char* product : {"Pinwheel", "PINWHEEL", "PinWheel", "pinwheel 2", "Pinwheel/system", "pinwheel/system",
                                "pinwheel", "PINWHEEL/SYSTEM"})
    {
        // Each product starts without the shared file or folders of the one before, which could
        // otherwise make a failed copy look right.
        fs::remove_all(m_Folder.DataHome());
        fs::remove_all(m_Folder.ConfigHome());
        const std::string folder = m_Folder.DataHome() + "/" + product;
        fs::create_directories(folder);
        // Parsed afresh for each product, because replacing the token writes that product's folder
        // into the script.
        std::unique_ptr<CInfScript> inf = ParseInfText(script, "");
        ReplaceDestinationToken(*inf, 65600, folder);
        CInstallJob install;
        install.m_pQuestions = &m_Questions;
        ASSERT_EQ(install.BuildFromSection(*inf, "Install1", Source(), folder), 0) << product;
        ASSERT_EQ(install.Run(nullptr), 0) << product;
        EXPECT_EQ(m_Folder.ReadFile("home/data/pinwheel/system/shared.so"), "shared") << product;
        CRegistryStore store;
        SRegistryValue value;
        ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, RegisteredFilesKey, "shared.so", value)) << product;
        EXPECT_EQ(value.m_sText, shared) << product;

        CInstallJob uninstall;
        uninstall.m_pQuestions = &m_Questions;
        // The uninstall reads no source files, so the product's folder stands in for the source as
        // well.
        ASSERT_EQ(uninstall.BuildFromSection(*inf, "UnInstall1", folder, folder), 0) << product;
        ASSERT_EQ(uninstall.Run(nullptr), 0) << product;
        RemoveFolderChain(std::string::npos, folder);
        EXPECT_EQ(m_Folder.ListTree("home/data"), left) << product;
    }
    // The list is not cleared between products, so this covers the installs and uninstalls of them
    // all.
    EXPECT_TRUE(m_Questions.m_asAsked.empty());
}

TEST(InstallJobUnitsTest, BlocksRoundUp)
{
    // The sizes lie on both sides of each edge: nothing needs no block, a single byte needs a
    // whole one, and an exact 65536 must not spill into a second.
    EXPECT_EQ(BlocksOf(0), 0);
    EXPECT_EQ(BlocksOf(1), 1);
    EXPECT_EQ(BlocksOf(65536), 1);
    EXPECT_EQ(BlocksOf(65537), 2);
}

} // namespace
