// The journal of an install run: each change noted (and what it replaces kept) before it is made,
// so that the run is undone touching only what it did, from whatever a kill at any moment left.
#include "SetupTestSupport.h"
#include "platform/Registry.h"
#include "setup/UndoJournal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

constexpr const char* ProductKey = "SOFTWARE\\Pinwheel\\Fixture";

void Write(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class UndoJournalTest : public testing::Test
{
protected:
    std::string Destination() const { return m_Folder.Path() + "/game"; }
    std::string Entry() const { return m_Folder.Applications() + "/Game.desktop"; }

    // What a run may change: the game's folder, the records, the menu entries, and a file of
    // another file system (where one is), which is kept by a copy.
    std::map<std::string, std::string> State() const
    {
        std::map<std::string, std::string> state;
        for (const std::string below : {"game", "home/config", "home/data/applications"})
            for (auto& [name, entry] : SnapshotTree(m_Folder, below))
                state[below + "/" + name] = entry;
        if (!m_sElsewhere.empty())
        {
            std::ifstream in(m_sElsewhere + "/shared.dat", std::ios::binary);
            state["elsewhere"] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return state;
    }

    // The earlier install and the player's own: files, a link, a record with a sibling, a menu entry.
    void MakeTheEarlierInstall()
    {
        fs::remove_all(Destination());
        fs::remove_all(m_Folder.ConfigHome() + "/pinwheel");
        fs::remove_all(m_Folder.Applications());
        Write(Destination() + "/a.txt", "the earlier a\n");
        Write(Destination() + "/sub/b.txt", "the earlier b\n");
        Write(Destination() + "/data/mine.txt", "the player's own\n");
        fs::create_symlink("a.txt", Destination() + "/link");
        fs::permissions(Destination() + "/a.txt", fs::perms::owner_read | fs::perms::owner_write);
        CRegistryStore store;
        store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Other\\Game", "DestinationPath", "/elsewhere");
        store.SetText(ERegistryRoot::LocalMachine, ProductKey, "DestinationPath", Destination());
        store.SetNumber(ERegistryRoot::LocalMachine, ProductKey, "Installs", 1);
        store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Zebra", "Last", "key");
        Write(Entry(), "[Desktop Entry]\nName=The earlier game\n");
        if (!m_sElsewhere.empty())
            Write(m_sElsewhere + "/shared.dat", "the earlier shared file\n");
    }

    // The run, step by step; tick() after each change.
    void Run(CUndoJournal& journal, const std::function<void()>& tick)
    {
        CRegistryStore store;
        journal.Begin(Destination(), {});
        tick();
        journal.NoteFolder(Destination() + "/new");
        fs::create_directory(Destination() + "/new");
        tick();
        journal.Keep(Destination() + "/a.txt", CUndoJournal::EKind::File, true);
        Write(Destination() + "/a.txt", "the new a\n");
        tick();
        journal.Keep(Destination() + "/new/c.txt", CUndoJournal::EKind::File, true);
        Write(Destination() + "/new/c.txt", "the new c\n");
        tick();
        journal.Keep(Destination() + "/sub/b.txt", CUndoJournal::EKind::File, false);
        tick();
        journal.NoteFolderRemoved(Destination() + "/sub");
        fs::remove(Destination() + "/sub");
        tick();
        // The key first, then a key above it (a DelReg of the company's key), and one the run makes.
        journal.KeepKeys(store, ERegistryRoot::LocalMachine, ProductKey);
        journal.KeepKeys(store, ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel");
        journal.KeepKeys(store, ERegistryRoot::LocalMachine, "SOFTWARE\\Brand\\New\\Key");
        store.SetText(ERegistryRoot::LocalMachine, ProductKey, "Version", "2");
        store.DeleteKeyTree(ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel");
        store.SetNumber(ERegistryRoot::LocalMachine, ProductKey, "Installs", 2);
        store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Brand\\New\\Key", "Made", "by the run");
        tick();
        journal.Keep(Destination() + "/link", CUndoJournal::EKind::File, true);
        Write(Destination() + "/link", "a file where the link was\n");
        tick();
        journal.Keep(Entry(), CUndoJournal::EKind::MenuEntry, true);
        Write(Entry(), "[Desktop Entry]\nName=The new game\n");
        tick();
        if (!m_sElsewhere.empty())
        {
            journal.Keep(m_sElsewhere + "/shared.dat", CUndoJournal::EKind::File, true);
            Write(m_sElsewhere + "/shared.dat", "the new shared file\n");
            tick();
        }
        journal.Commit();
        tick();
    }

    void SetUp() override
    {
        // A file system other than the test folder's, where there is one.
        struct stat shm, here;
        if (stat("/dev/shm", &shm) == 0 && stat(m_Folder.Path().c_str(), &here) == 0 && shm.st_dev != here.st_dev)
        {
            char pattern[] = "/dev/shm/pinwheel-undo-XXXXXX";
            if (mkdtemp(pattern))
                m_sElsewhere = pattern;
        }
    }
    void TearDown() override
    {
        if (!m_sElsewhere.empty())
            fs::remove_all(m_sElsewhere);
    }

    CSetupTestFolder m_Folder;
    std::string m_sElsewhere;
};

TEST_F(UndoJournalTest, RolledBackTheRunLeavesEverythingAsBeforeItAndSaysWhat)
{
    MakeTheEarlierInstall();
    const auto before = State();
    const std::string store = m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg");
    CUndoJournal journal;
    // Everything but the commit.
    int steps = 0;
    std::function<void()> stopBeforeCommit = [&] { ++steps; };
    {
        CRegistryStore records;
        ASSERT_TRUE(journal.Begin(Destination(), {}));
        ASSERT_TRUE(journal.Keep(Destination() + "/a.txt", CUndoJournal::EKind::File, true));
        Write(Destination() + "/a.txt", "the new a\n");
        ASSERT_TRUE(journal.Keep(Destination() + "/a.txt", CUndoJournal::EKind::File, true)) << "the run's own by now";
        Write(Destination() + "/a.txt", "the newer a\n");
        ASSERT_TRUE(journal.NoteFolder(Destination() + "/new"));
        fs::create_directory(Destination() + "/new");
        ASSERT_TRUE(journal.Keep(Destination() + "/new/c.txt", CUndoJournal::EKind::File, true));
        Write(Destination() + "/new/c.txt", "the new c\n");
        ASSERT_TRUE(journal.Keep(Entry(), CUndoJournal::EKind::MenuEntry, true));
        Write(Entry(), "[Desktop Entry]\nName=The new game\n");
        ASSERT_TRUE(journal.KeepKeys(records, ERegistryRoot::LocalMachine, ProductKey));
        records.SetText(ERegistryRoot::LocalMachine, ProductKey, "Version", "2");
        ASSERT_TRUE(journal.KeepKeys(records, ERegistryRoot::LocalMachine, "SOFTWARE\\Brand\\New"));
        records.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Brand\\New", "Made", "by the run");
    }
    const SUndoOutcome outcome = journal.RollBack(nullptr);
    EXPECT_EQ(SnapshotDifferences(before, State()), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg"), store) << "the records, byte for byte";
    EXPECT_EQ(outcome.Describe(), "what the run made is removed (1 file and 1 folder); what it replaced is put back "
                                  "(1 file and 1 menu entry); the records it changed are as before");
}

// A run killed at any moment (after any note of its journal, before its change; after any change)
// leaves what the next run undoes to the state before it; killed once it has said it is done, it
// is cleared and stays done. Nothing of the player's is lost either way.
TEST_F(UndoJournalTest, AKillAtAnyMomentLeavesWhatTheNextRunUndoesToTheStateBefore)
{
    // The state a whole run leaves, and how many moments it has.
    MakeTheEarlierInstall();
    const auto before = State();
    int moments = 0;
    {
        CUndoJournal journal;
        journal.m_fnAfterNote = [&] { ++moments; };
        Run(journal, [&] { ++moments; });
    }
    const auto done = State();
    ASSERT_NE(SnapshotDifferences(before, done), std::vector<std::string>());
    ASSERT_GE(moments, 20);

    for (int kill = 1; kill <= moments; ++kill)
    {
        SCOPED_TRACE("killed at moment " + std::to_string(kill) + " of " + std::to_string(moments));
        MakeTheEarlierInstall();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            int moment = 0;
            auto tick = [&] {
                if (++moment == kill)
                    raise(SIGKILL);
            };
            CUndoJournal journal;
            journal.m_fnAfterNote = tick;
            Run(journal, tick);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run was killed";

        SUndoOutcome outcome;
        const bool left = CUndoJournal::Recover(Destination(), outcome);
        EXPECT_EQ(outcome.m_asFailures, std::vector<std::string>());
        const bool ended = kill >= moments - 1;  // after its "done", while it cleared or after
        EXPECT_EQ(SnapshotDifferences(ended ? done : before, State()), std::vector<std::string>())
            << outcome.Describe();
        EXPECT_EQ(left, kill < moments) << "a run killed after it cleared leaves no journal";
        EXPECT_FALSE(fs::exists(Destination() + "/" + CUndoJournal::FolderName));
    }
}

// A journal that is damaged, or that another could have written, undoes nothing and stays, with
// what it kept, and says so; the run that finds it does not start a journal of its own over it.
TEST_F(UndoJournalTest, ADamagedOrForeignJournalUndoesNothingAndStays)
{
    const std::string folder = Destination() + "/" + CUndoJournal::FolderName;
    struct SCase
    {
        const char* m_szName;
        std::function<void()> m_fnSpoil;
        std::string m_sSaid;
    };
    const SCase cases[] = {
        {"a damaged line", [&] { std::ofstream(folder + "/journal", std::ios::app) << "kept x file /nowhere\n"; },
         folder + "/journal (line 3 is damaged: nothing is undone)"},
        {"others may write it",
         [&] { fs::permissions(folder + "/journal", fs::perms::others_write, fs::perm_options::add); },
         folder + "/journal (not setup's own: it belongs to another user, or others may write it; nothing is "
                  "undone)"},
        {"others may write its folder",
         [&] { fs::permissions(folder, fs::perms::group_write, fs::perm_options::add); },
         folder + "/journal (not setup's own: it belongs to another user, or others may write it; nothing is "
                  "undone)"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_szName);
        MakeTheEarlierInstall();
        {
            CUndoJournal journal;
            ASSERT_TRUE(journal.Begin(Destination(), {}));
            ASSERT_TRUE(journal.Keep(Destination() + "/a.txt", CUndoJournal::EKind::File, true));
            Write(Destination() + "/a.txt", "the new a\n");
        }
        test.m_fnSpoil();
        SUndoOutcome outcome;
        ASSERT_TRUE(CUndoJournal::Recover(Destination(), outcome));
        EXPECT_EQ(outcome.Describe(),
                  "1 change could not be undone: " + test.m_sSaid + " (the journal stays in " + folder + ")");
        EXPECT_EQ(m_Folder.ReadFile("game/a.txt"), "the new a\n") << "nothing is undone";
        EXPECT_EQ(m_Folder.ReadFile("game/" + std::string(CUndoJournal::FolderName) + "/1"), "the earlier a\n");
        CUndoJournal next;
        EXPECT_FALSE(next.Begin(Destination(), {}));
        EXPECT_EQ(next.LastError(), "the folder " + folder + " of an earlier run is in the way");
    }
}

} // namespace
