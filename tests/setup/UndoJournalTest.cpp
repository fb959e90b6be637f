// The journal of an install run: each change noted (and what it replaces kept) before it is made,
// so that the run is undone touching only what it did, from whatever a kill at any moment left.
#include "SetupTestSupport.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "setup/SetupFiles.h"
#include "setup/UndoJournal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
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

    // What the run below may change, as the script of a run into the destination says.
    SUndoScope Scope() const
    {
        SUndoScope scope;
        scope.m_sDestination = Destination();
        scope.m_asMenuEntries = {Entry()};
        scope.m_asOuterFolders = {m_Folder.Applications()};
        if (!m_sElsewhere.empty())
            scope.m_asSharedFiles = {m_sElsewhere + "/shared.dat", m_sElsewhere + "/replaced.dat"};
        scope.m_aKeys = {{ERegistryRoot::LocalMachine, ProductKey},
                         {ERegistryRoot::LocalMachine, "SOFTWARE\\Pinwheel"},
                         {ERegistryRoot::LocalMachine, "SOFTWARE\\Brand\\New\\Key"}};
        scope.m_sStore = CRegistryStore::DefaultFolder();
        return scope;
    }

    // What a run may change: the game's folder, the records, the menu entries, and a file of
    // another file system (where one is), which is kept by a copy.
    std::map<std::string, std::string> State() const
    {
        std::map<std::string, std::string> state;
        for (const std::string below : {"game", "home/config", "home/data/applications"})
            for (auto& [name, entry] : SnapshotTree(m_Folder, below))
                state[below + "/" + name] = entry;
        if (!m_sElsewhere.empty())
            for (const char* name : {"shared.dat", "replaced.dat"})
            {
                std::ifstream in(m_sElsewhere + "/" + name, std::ios::binary);
                state[std::string("elsewhere/") + name] = std::string(std::istreambuf_iterator<char>(in), {});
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
        Write(Destination() + "/program", "the earlier program\n");
        fs::permissions(Destination() + "/program", fs::perms::owner_all, fs::perm_options::replace);
        CRegistryStore store;
        store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Other\\Game", "DestinationPath", "/elsewhere");
        store.SetText(ERegistryRoot::LocalMachine, ProductKey, "DestinationPath", Destination());
        store.SetNumber(ERegistryRoot::LocalMachine, ProductKey, "Installs", 1);
        store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Zebra", "Last", "key");
        Write(Entry(), "[Desktop Entry]\nName=The earlier game\n");
        if (!m_sElsewhere.empty())
        {
            Write(m_sElsewhere + "/shared.dat", "the earlier shared file\n");
            Write(m_sElsewhere + "/replaced.dat", "the earlier replaced file\n");
        }
    }

    // A file replaced as the copy replaces it: kept, the new one written whole beside it, renamed
    // over it.
    static void Replace(CUndoJournal& journal, const std::string& path, const std::string& text,
                        const std::function<void()>& tick)
    {
        journal.KeepForReplace(path, CUndoJournal::EKind::File);
        tick();
        const std::string temporary = TemporaryNameOf(path);
        journal.NoteTemporary(temporary, CUndoJournal::EKind::File);
        Write(temporary, text);
        tick();
        fs::rename(temporary, path);
        tick();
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
        Replace(journal, Destination() + "/program", "the new program\n", tick);
        journal.Keep(Entry(), CUndoJournal::EKind::MenuEntry, true);
        Write(Entry(), "[Desktop Entry]\nName=The new game\n");
        tick();
        if (!m_sElsewhere.empty())
        {
            journal.Keep(m_sElsewhere + "/shared.dat", CUndoJournal::EKind::File, true);
            Write(m_sElsewhere + "/shared.dat", "the new shared file\n");
            tick();
            // On another file system: kept by a copy, where no second name can be made.
            Replace(journal, m_sElsewhere + "/replaced.dat", "the new replaced file\n", tick);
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
        const bool left = CUndoJournal::Recover(Scope(), outcome) != CUndoJournal::EFound::None;
        EXPECT_EQ(outcome.m_asFailures, std::vector<std::string>());
        EXPECT_EQ(outcome.m_sNotFollowed, "");
        const bool ended = kill >= moments - 1;  // after its "done", while it cleared or after
        EXPECT_EQ(SnapshotDifferences(ended ? done : before, State()), std::vector<std::string>())
            << outcome.Describe();
        EXPECT_EQ(left, kill < moments) << "a run killed after it cleared leaves no journal";
        EXPECT_FALSE(fs::exists(Destination() + "/" + CUndoJournal::FolderName));
    }
}

// A journal found that names anything a run into its folder could not have changed (the probes
// of a game folder unpacked from someone's archive), that was recorded for another folder, or
// that is damaged, no file or another's, is not followed at all: nothing outside the folder
// changes, nothing inside either, and the journal is moved aside with what it kept, so that the
// next run into the folder starts afresh.
TEST_F(UndoJournalTest, AJournalNamingWhatNoRunHereChangesIsNotFollowedAndMovedAside)
{
    const std::string folder = Destination() + "/" + CUndoJournal::FolderName;
    const std::string outside = m_Folder.Path() + "/outside";
    const std::string store = CRegistryStore::DefaultFolder();
    auto append = [&](const std::string& line) { std::ofstream(folder + "/journal", std::ios::app) << line << "\n"; };
    struct SCase
    {
        const char* m_szName;
        std::function<void()> m_fnSpoil;
        std::string m_sWhy;                  // why it is not followed
        std::vector<std::string> m_asRefused;  // the lines refused
    };
    const std::string refusedOutside = "it lies outside " + Destination();
    const SCase cases[] = {
        {"a file elsewhere made", [&] { append("made file " + outside + "/victim.txt"); },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (made file " + outside + "/victim.txt: " + refusedOutside + ")"}},
        {"a file elsewhere kept", [&] { append("kept 1 file " + outside + "/victim.txt"); },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (kept 1 file " + outside + "/victim.txt: " + refusedOutside + ")"}},
        {"a way out by ..", [&] { append("made file " + Destination() + "/../outside/victim.txt"); },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (made file " + Destination() + "/../outside/victim.txt: " + refusedOutside + ")"}},
        {"a way out through a link",
         [&] {
             fs::create_directory_symlink(outside, Destination() + "/way");
             append("made file " + Destination() + "/way/victim.txt");
             append("kept 1 file " + Destination() + "/way/sub/kept.txt");
         },
         "2 of its lines name what no run into " + Destination() + " changes",
         {"line 3 (made file " + Destination() + "/way/victim.txt: the way to it passes through " + Destination() +
              "/way, a symbolic link)",
          "line 4 (kept 1 file " + Destination() + "/way/sub/kept.txt: the way to it passes through " + Destination() +
              "/way, a symbolic link)"}},
        {"folders made elsewhere", [&] { append("gone " + outside + "/a/b"); },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (gone " + outside + "/a/b: " + refusedOutside + ")"}},
        {"another program's records",
         [&] {
             std::ofstream(folder + "/7") << "";
             append("keys 7 HKLM SOFTWARE\\OtherStudio - " + store);
         },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (keys 7 HKLM SOFTWARE\\OtherStudio - " + store + ": records that are not this game's)"}},
        {"records of another store",
         [&] {
             std::ofstream(folder + "/7") << "";
             append("keys 7 HKLM " + std::string(ProductKey) + " - " + m_Folder.Path() + "/otherstore");
         },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (keys 7 HKLM " + std::string(ProductKey) + " - " + m_Folder.Path() +
          "/otherstore: the records of another store (" + m_Folder.Path() + "/otherstore))"}},
        {"a menu entry not the game's", [&] { append("made entry " + m_Folder.Applications() + "/Other.desktop"); },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (made entry " + m_Folder.Applications() + "/Other.desktop: it is none of the menu entries of this game)"}},
        {"the journal's own folder", [&] { append("made file " + folder + "/journal"); },
         "1 of its lines names what no run into " + Destination() + " changes",
         {"line 3 (made file " + folder + "/journal: it lies in setup's own journal folder)"}},
        {"a damaged line", [&] { append("kept x file /nowhere"); }, "line 3 is damaged", {}},
        // Lines a run into the folder could write, more of them than it could: refused unread.
        {"larger than a run here writes",
         [&] {
             std::string lines;
             while (lines.size() < (2u << 20))
                 lines += "made file " + Destination() + "/a.txt\n";
             std::ofstream(folder + "/journal", std::ios::app) << lines;
         },
         "it is larger than a run into " + Destination() + " could write", {}},
        {"an earlier setup's journal, which says no place",
         [&] {
             const std::string text = m_Folder.ReadFile("game/" + std::string(CUndoJournal::FolderName) + "/journal");
             m_Folder.WriteFile("game/" + std::string(CUndoJournal::FolderName) + "/journal",
                                "pinwheel-setup-undo 1" + text.substr(text.find('\n')));
         },
         "it does not say which folder it was recorded for (an earlier setup wrote it, or it is damaged)", {}},
        {"a FIFO for a journal",
         [&] {
             fs::remove(folder + "/journal");
             ASSERT_EQ(mkfifo((folder + "/journal").c_str(), 0600), 0);
         },
         "it is a FIFO, not a file setup writes", {}},
        {"others may write it",
         [&] { fs::permissions(folder + "/journal", fs::perms::others_write, fs::perm_options::add); },
         "it belongs to another user, or others may write it", {}},
        {"others may write its folder", [&] { fs::permissions(folder, fs::perms::group_write, fs::perm_options::add); },
         "it belongs to another user, or others may write it", {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_szName);
        MakeTheEarlierInstall();
        fs::remove_all(outside);
        Write(outside + "/victim.txt", "the player's own, elsewhere\n");
        Write(outside + "/sub/kept.txt", "also the player's\n");
        CRegistryStore records;
        records.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\OtherStudio", "Installed", "yes");
        {
            CUndoJournal journal;
            ASSERT_TRUE(journal.Begin(Destination(), {}));
            ASSERT_TRUE(journal.Keep(Destination() + "/a.txt", CUndoJournal::EKind::File, true));
            Write(Destination() + "/a.txt", "the new a\n");
        }
        ASSERT_NO_FATAL_FAILURE(test.m_fnSpoil());
        const auto outsideBefore = SnapshotTree(m_Folder, "outside");
        const std::string recordsBefore = m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg");
        const auto gameBefore = SnapshotTree(m_Folder, "game");

        SUndoOutcome outcome;
        ASSERT_EQ(CUndoJournal::Recover(Scope(), outcome), CUndoJournal::EFound::Found);
        const std::string setAside = Destination() + "/" + CUndoJournal::FolderName + ".set-aside-1";
        EXPECT_EQ(outcome.m_asRefused, test.m_asRefused);
        EXPECT_EQ(outcome.Describe(), "nothing of the journal " + folder + "/journal is followed: " + test.m_sWhy +
                                          "; it is kept, with what it kept, as " + setAside);
        EXPECT_EQ(SnapshotDifferences(outsideBefore, SnapshotTree(m_Folder, "outside")), std::vector<std::string>());
        EXPECT_EQ(m_Folder.ReadFile("home/config/pinwheel/registry/HKLM.reg"), recordsBefore);
        // Inside, only the journal's folder has its new name; what it kept is in it.
        std::map<std::string, std::string> gameAfter;
        for (auto& [name, entry] : SnapshotTree(m_Folder, "game"))
            gameAfter[Replaced(name, FileNamePart(setAside), CUndoJournal::FolderName)] = entry;
        EXPECT_EQ(SnapshotDifferences(gameBefore, gameAfter), std::vector<std::string>());
        EXPECT_EQ(m_Folder.ReadFile("game/" + std::string(CUndoJournal::FolderName) + ".set-aside-1/1"),
                  "the earlier a\n");
        // No dead end: the next run begins its own journal.
        CUndoJournal next;
        EXPECT_TRUE(next.Begin(Destination(), {})) << next.LastError();
        next.Commit();
        fs::permissions(setAside, fs::perms::owner_all, fs::perm_options::replace);
        fs::remove_all(setAside);
    }
}

// A journal that came with its folder, copied or moved elsewhere, speaks of the other place: it is
// followed neither here nor there, and neither place changes.
TEST_F(UndoJournalTest, AJournalRecordedForAnotherFolderIsNotFollowed)
{
    for (const bool moved : {false, true})
    {
        SCOPED_TRACE(moved ? "moved" : "copied");
        MakeTheEarlierInstall();
        const std::string original = m_Folder.Path() + "/original";
        fs::remove_all(original);
        Write(original + "/a.txt", "the original's earlier a\n");
        {
            CUndoJournal journal;
            ASSERT_TRUE(journal.Begin(original, {}));
            ASSERT_TRUE(journal.Keep(original + "/a.txt", CUndoJournal::EKind::File, true));
            Write(original + "/a.txt", "the original's new a\n");
            ASSERT_TRUE(journal.Keep(original + "/b.txt", CUndoJournal::EKind::File, true));
            Write(original + "/b.txt", "the original's new b\n");
        }
        fs::remove_all(Destination());
        if (moved)
            fs::rename(original, Destination());
        else
            fs::copy(original, Destination(), fs::copy_options::recursive);
        const auto originalBefore = SnapshotTree(m_Folder, "original");
        const std::string copiedJournal =
            m_Folder.ReadFile("game/" + std::string(CUndoJournal::FolderName) + "/journal");

        SUndoOutcome outcome;
        ASSERT_EQ(CUndoJournal::Recover(Scope(), outcome), CUndoJournal::EFound::Found);
        const std::string why = moved ? "it was recorded when this folder lay at " + original
                                      : "it was recorded for another folder (" + original + ")";
        EXPECT_EQ(outcome.Describe(), "nothing of the journal " + Destination() + "/" + CUndoJournal::FolderName +
                                          "/journal is followed: " + why + "; it is kept, with what it kept, as " +
                                          Destination() + "/" + CUndoJournal::FolderName + ".set-aside-1");
        EXPECT_EQ(SnapshotDifferences(originalBefore, SnapshotTree(m_Folder, "original")), std::vector<std::string>());
        EXPECT_EQ(m_Folder.ReadFile("game/a.txt"), "the original's new a\n");
        EXPECT_EQ(m_Folder.ReadFile("game/b.txt"), "the original's new b\n");
        EXPECT_EQ(m_Folder.ReadFile("game/" + std::string(CUndoJournal::FolderName) + ".set-aside-1/journal"),
                  copiedJournal);
    }
}

// A live run's journal is never taken for a stopped one's, whatever lock folder the other run
// uses: another process finds it locked and touches nothing; once the run has ended without its
// commit (killed), its lock is free and its journal a stopped run's.
TEST_F(UndoJournalTest, ALiveRunsJournalIsNeverTakenForAStoppedOnes)
{
    MakeTheEarlierInstall();
    const auto before = State();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CUndoJournal journal;
        journal.Begin(Destination(), {});
        journal.Keep(Destination() + "/a.txt", CUndoJournal::EKind::File, true);
        Write(Destination() + "/a.txt", "the new a\n");
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        (void)!read(go[0], &byte, 1);
        _exit(0);  // as a kill would leave it: no commit, no roll-back
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    const auto during = State();
    SUndoOutcome outcome;
    EXPECT_EQ(CUndoJournal::Recover(Scope(), outcome), CUndoJournal::EFound::Busy);
    EXPECT_EQ(outcome.m_sJournal, Destination() + "/" + CUndoJournal::FolderName + "/journal");
    EXPECT_EQ(SnapshotDifferences(during, State()), std::vector<std::string>()) << "nothing is touched";
    CUndoJournal second;
    EXPECT_FALSE(second.Begin(Destination(), {}));

    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    SUndoOutcome stopped;
    EXPECT_EQ(CUndoJournal::Recover(Scope(), stopped), CUndoJournal::EFound::Found);
    EXPECT_EQ(stopped.Describe(), "what it replaced is put back (1 file)");
    EXPECT_EQ(SnapshotDifferences(before, State()), std::vector<std::string>());
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
}

// A killed run that made and deleted more files than a journal of a megabyte names, with the
// longest names a folder takes: its journal is no larger than such a run writes, and is followed.
TEST_F(UndoJournalTest, ALargeJournalOfAKilledRunIsFollowed)
{
    MakeTheEarlierInstall();
    constexpr int Files = 1700;
    auto name = [this](int i, char kind) {
        return Destination() + "/" + std::string(1, kind) + std::to_string(i) + std::string(240, kind);
    };
    for (int i = 0; i < Files; ++i)
        Write(name(i, 'd'), "the earlier " + std::to_string(i) + "\n");
    const auto before = State();
    {
        CUndoJournal journal;
        ASSERT_TRUE(journal.Begin(Destination(), {}));
        for (int i = 0; i < Files; ++i)
        {
            ASSERT_TRUE(journal.Keep(name(i, 'd'), CUndoJournal::EKind::File, false)) << journal.LastError();
            ASSERT_TRUE(journal.Keep(name(i, 'm'), CUndoJournal::EKind::File, true)) << journal.LastError();
            Write(name(i, 'm'), "made\n");
        }
    }
    ASSERT_GT(fs::file_size(Destination() + "/" + CUndoJournal::FolderName + "/journal"), 1u << 20);
    SUndoOutcome outcome;
    EXPECT_EQ(CUndoJournal::Recover(Scope(), outcome), CUndoJournal::EFound::Found);
    EXPECT_EQ(outcome.Describe(), "what the run made is removed (1700 files); what it replaced is put back (1700 files)");
    EXPECT_EQ(SnapshotDifferences(before, State()), std::vector<std::string>());
}

// A journal that cannot be begun (its first line does not fit on the disk) leaves nothing behind:
// no empty journal folder stands in the way of the next run.
TEST_F(UndoJournalTest, ABeginThatFailsLeavesNothing)
{
    MakeTheEarlierInstall();
    const auto before = State();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Files may not grow: the journal's first line fails as on a full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none {0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
        CUndoJournal journal;
        const bool begun = journal.Begin(Destination(), {Destination()});
        _exit(!begun && journal.LastError() == "cannot write the journal " + Destination() + "/" +
                                                   CUndoJournal::FolderName + "/journal (File too large)"
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused, saying why";
    EXPECT_EQ(SnapshotDifferences(before, State()), std::vector<std::string>());
    EXPECT_FALSE(fs::exists(Destination() + "/" + CUndoJournal::FolderName));
}

// The temporary of a menu entry that a killed run was writing is named in its journal before it
// is made, and the next run removes it, and nothing else of the menu folder.
TEST_F(UndoJournalTest, AKilledRunsTemporaryMenuEntryGoesWithItsJournal)
{
    MakeTheEarlierInstall();
    fs::remove(Entry());
    Write(Entry() + ".tmp-Player", "not a temporary of setup's\n");
    const auto before = State();
    const std::string temporary = Entry() + ".tmp-AbC123";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CUndoJournal journal;
        journal.Begin(Destination(), {});
        journal.Keep(Entry(), CUndoJournal::EKind::MenuEntry, true);
        journal.Keep(temporary, CUndoJournal::EKind::MenuEntry, true);
        Write(temporary, "[Desktop Entry]\nName=Half written\n");
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(temporary));
    SUndoOutcome outcome;
    EXPECT_EQ(CUndoJournal::Recover(Scope(), outcome), CUndoJournal::EFound::Found);
    EXPECT_EQ(outcome.Describe(), "what the run made is removed (1 menu entry)");
    EXPECT_EQ(SnapshotDifferences(before, State()), std::vector<std::string>());
}

} // namespace
