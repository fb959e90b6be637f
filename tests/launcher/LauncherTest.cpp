#include "TestSupport.h"
#include "launcher/Launcher.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "setup/UndoJournal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A game folder with the built launcher and, as "Pinwheel.bum", a program that records how it
// was started; the launcher is started from another folder, with arguments.
class LauncherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(m_Folder.Path() + "/game");
        fs::create_directories(m_Folder.Path() + "/elsewhere");
        m_sGame = fs::canonical(m_Folder.Path() + "/game").string() + "/";
        fs::copy_file(BinaryDir() + "/src/launcher/launcher", m_sGame + "launcher");
        // Programs that outlive the launcher become ours to wait for.
        ASSERT_TRUE(BecomeChildSubreaper());
        const char* path = std::getenv("PATH");
        m_sPath = path ? path : "";
    }

    void AddGame() { fs::copy_file(BinaryDir() + "/tests/launcher/launcher_fake_game", m_sGame + "Pinwheel.bum"); }

    // Runs the launcher and waits for it and for the game it started; the game's records.
    std::vector<std::string> Launch(int games, int launcherExit = 0)
    {
        CChildProcess launcher;
        EXPECT_TRUE(launcher.Start(m_sGame + "launcher", {"launcher", "-window", "level two"}, m_Folder.Path() + "/elsewhere"));
        EXPECT_EQ(launcher.Wait(), launcherExit);
        for (int i = 0; i < games; ++i)
        {
            int process = 0, exitCode = -1;
            EXPECT_TRUE(WaitForChildProgram("Pinwheel.bum", process, exitCode));
            EXPECT_EQ(exitCode, 0);
        }
        std::vector<std::string> records;
        for (const auto& entry : fs::directory_iterator(m_sGame))
            if (entry.path().filename().string().rfind("record-", 0) == 0)
            {
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                records.push_back(text.str());
            }
        return records;
    }

    CTestFolder m_Folder;
    std::string m_sGame;
    std::string m_sPath;
};

TEST_F(LauncherTest, TheGameRunsFromTheLaunchersFolderWithoutArguments)
{
    AddGame();
    std::vector<std::string> records = Launch(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "argc=1\nargv=Pinwheel.bum\ncwd=" + m_sGame.substr(0, m_sGame.size() - 1) + "\n" +
                              "PATH=" + m_sPath + ":" + m_sGame + "jre/bin/classic\n" +
                              "LD_LIBRARY_PATH=" + m_sGame + "jre/lib/server\n");
}

TEST_F(LauncherTest, StartedTwiceItStartsTwice)
{
    AddGame();
    Launch(1);
    EXPECT_EQ(Launch(1).size(), 2u);
}

TEST_F(LauncherTest, TheRuntimeFolderIsAppendedOnceMore)
{
    AddGame();
    std::string already = m_sPath + ":" + m_sGame + "jre/bin/classic";
    setenv("PATH", already.c_str(), 1);
    setenv("LD_LIBRARY_PATH", "/opt/lib", 1);
    std::vector<std::string> records = Launch(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("PATH=" + already + ":" + m_sGame + "jre/bin/classic\n"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("LD_LIBRARY_PATH=/opt/lib:" + m_sGame + "jre/lib/server\n"), std::string::npos) << records[0];
}

// The game's settings from the environment (a shipped game's music folder) reach it through the
// launcher, which passes its own environment on.
TEST_F(LauncherTest, TheEnvironmentReachesTheGame)
{
    AddGame();
    setenv("PINWHEEL_CD_DISC", "music", 1);
    std::vector<std::string> records = Launch(1);
    unsetenv("PINWHEEL_CD_DISC");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("\nPINWHEEL_CD_DISC=music\n"), std::string::npos) << records[0];
}

// A missing game, or a file that is no program: nothing starts, and the launcher's exit code says
// so instead of reporting a start.
TEST_F(LauncherTest, AGameThatCannotStartEndsItWithOne)
{
    for (const bool present : {false, true})
    {
        SCOPED_TRACE(present ? "a text file" : "missing");
        if (present)
        {
            std::ofstream(m_sGame + "Pinwheel.bum") << "not a program\n";
            fs::permissions(m_sGame + "Pinwheel.bum", fs::perms::owner_all);
        }
        EXPECT_TRUE(Launch(0, 1).empty());
        int process = 0, exitCode = 0;
        EXPECT_FALSE(WaitForChildProgram("Pinwheel.bum", process, exitCode)) << "nothing was started";
    }
}

// An install into the game's folder that was stopped before its end (killed), or that runs now,
// leaves its journal there: the launcher starts nothing of a game half there, and says what
// finishes it; one that had said its end (killed while clearing its journal) is no install under way.
TEST_F(LauncherTest, AnInstallStoppedOrUnderWayInItsFolderIsSaid)
{
    const std::string folder = m_sGame.substr(0, m_sGame.size() - 1);
    ASSERT_EQ(std::string(CLauncher::InstallJournalFolder), CUndoJournal::FolderName);
    // A run in a process of its own that ends at a note: none (stopped after its first change),
    // or its "done".
    auto killedRun = [&](bool atItsEnd) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            CUndoJournal journal;
            journal.Begin(folder, {});
            journal.Keep(m_sGame + "new.txt", CUndoJournal::EKind::File, true);
            if (atItsEnd)
            {
                journal.m_fnAfterNote = [] { raise(SIGKILL); };
                journal.Commit();
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    };
    auto launch = [&] {
        return RunProgramCollecting(m_sGame + "launcher", {}, {}, 60'000);
    };
    for (const bool withGame : {false, true})
    {
        SCOPED_TRACE(withGame ? "the game program is there" : "no game program yet");
        fs::remove_all(m_sGame + CUndoJournal::FolderName);
        if (withGame && !fs::exists(m_sGame + "Pinwheel.bum"))
            AddGame();
        ASSERT_NO_FATAL_FAILURE(killedRun(false));
        const SProgramRun stopped = launch();
        EXPECT_EQ(stopped.m_iExitCode, 1);
        EXPECT_EQ(stopped.m_sErrors, "launcher: an install of the game into " + m_sGame +
                                         " was stopped before its end: running its setup again finishes it\n");

        fs::remove_all(m_sGame + CUndoJournal::FolderName);
        {
            CUndoJournal live;
            ASSERT_TRUE(live.Begin(folder, {}));
            const SProgramRun running = launch();
            EXPECT_EQ(running.m_iExitCode, 1);
            EXPECT_EQ(running.m_sErrors, "launcher: the game in " + m_sGame +
                                             " is being installed now: start it once its setup has ended\n");
            live.Commit();
        }
    }
    int process = 0, exitCode = 0;
    EXPECT_FALSE(WaitForChildProgram("Pinwheel.bum", process, exitCode)) << "nothing was started";

    // Killed after it said its end: the game is whole, and starts.
    ASSERT_NO_FATAL_FAILURE(killedRun(true));
    ASSERT_TRUE(fs::exists(m_sGame + CUndoJournal::FolderName + "/journal"));
    EXPECT_EQ(Launch(1).size(), 1u);
}

TEST(LauncherPathTest, AnUnsetPathGetsTheRuntimeFolderAlone)
{
    EXPECT_EQ(CLauncher::AppendToPath(nullptr, "/g/", "jre/bin/classic"), "/g/jre/bin/classic");
    EXPECT_EQ(CLauncher::AppendToPath("", "/g/", "jre/bin/classic"), "/g/jre/bin/classic");
    EXPECT_EQ(CLauncher::AppendToPath("/bin", "/g/", "jre/bin/classic"), "/bin:/g/jre/bin/classic");
    std::string longPath(5000, 'p');
    EXPECT_EQ(CLauncher::AppendToPath(longPath.c_str(), "/g/", "x"), longPath + ":/g/x") << "no length limit drops it";
    EXPECT_EQ(CLauncher::OwnFolder("/opt/Game/launcher"), "/opt/Game/");
}

} // namespace
