// The files the engine writes (its logs and dumps, settings, recordings, maps and caches), each
// found as a FIFO, a folder or a link to a device: the writer neither waits on it (a FIFO with no
// reader holds an open for writing for ever) nor writes into it, leaves it as it was, and says in
// one line which file it is and what it found; the engine goes on.
#include "app/AudioSettings.h"
#include "app/ControllerSettings.h"
#include "app/GameSettings.h"
#include "core/AllocationTracker.h"
#include "core/Console.h"
#include "core/Log.h"
#include "core/RunLogFile.h"
#include "input/InputRecordFile.h"
#include "physics/PathFinder.h"
#include "platform/FileSystem.h"
#include "render/TextureManager.h"
#include "render/VideoDevice.h"
#include "sound/Sound.h"
#include "ui/FontMap.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace
{
// What a case puts in the file's place.
enum class EPlaced
{
    Fifo,
    Folder,
    DeviceLink,  // a symbolic link to /dev/null
};

// Each in the order above: its part of a test's name, and what the engine's line calls it.
struct SPlacedNames
{
    const char* m_sTestName;
    const char* m_sKind;
};
constexpr SPlacedNames PlacedNames[] = {{"Fifo", "a FIFO"}, {"Folder", "a folder"}, {"DeviceLink", "a character device"}};

const char* KindWords(EPlaced placed)
{
    return PlacedNames[size_t(placed)].m_sKind;
}

struct SWriterCase
{
    const char* m_sName;
    const char* m_sFile;  // in the test's folder
    // Writes the file as the engine does; answers what was said of it (crash.log, or the reason
    // the writer gave back to its caller).
    std::function<std::string()> m_fWrite;
    // The line said, for the file's name as the line gives it and what was found.
    std::function<std::string(const std::string& name, const std::string& kind)> m_fLine;
    // A file rewritten whole names the file a link leads to.
    bool m_bNamesTheLinkTarget = false;
};

std::string CrashLog()
{
    std::string log;
    std::vector<uint8_t> bytes;
    if (CFileSystem::ReadWholeFile("crash.log", bytes))
        log.assign(bytes.begin(), bytes.end());
    return log;
}

// The reason a writer of a whole file gives back: the file's name and what was found.
std::string Reason(const std::string& name, const std::string& kind)
{
    return name + ": it is " + kind;
}

// A settings file written by its class, which says the reason in parentheses after its own line.
template <class TSettings>
SWriterCase SettingsCase(const char* name, const char* file)
{
    return {name, file,
            [file] {
                TSettings settings;
                EXPECT_FALSE(settings.Write(file));
                return CrashLog();
            },
            [](const std::string& named, const std::string& kind) { return "(" + Reason(named, kind); }, true};
}

const SWriterCase WriterCases[] = {
    {"TextureErrorLog", "TexError.log",
     [] {
         // Said once, however many lines come.
         TextureErrorLog().Write("ERROR: texture manager cannot find: textures/a.png\n");
         TextureErrorLog().Write("ERROR: texture manager cannot find: textures/b.png\n");
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         return "WARNING: " + name + " is not written: it is " + kind +
                "; its lines are left out for the rest of the run\n";
     }},
    {"PerformanceLog", "PerformanceInfo.log",
     [] {
         CConsole::Instance().Execute("dumpstart");
         EXPECT_FALSE(CConsole::Instance().IsDumping());
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         return "WARNING: [CConsole::OpenDump] " + name + " is not written: it is " + kind + "\n";
     }},
    {"MemoryDump", "memleaks.dmp",
     [] {
         CConsole::Instance().Execute("DumpMem");
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         return "WARNING: [CAllocationTracker::Dump] " + name + " is not written: it is " + kind + "\n";
     }},
    {"InputRecording", "demo.rec",
     [] {
         CInputRecordFile file;
         EXPECT_FALSE(file.Open("demo.rec", 2));
         EXPECT_FALSE(file.IsRecording());
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         return "ERROR: [CInput::OpenRecordFile] the input record file \"" + name +
                "\" cannot be created for recording: it is " + kind + "\n";
     }},
    {"AVIRecording", "movie.avi",
     [] {
         EXPECT_FALSE(CAVIRecorder::Start("movie.avi", 30.0f));
         CAVIRecorder::Stop();
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         return "[Start] Cant create .avi file " + name + ": it is " + kind + "\n";
     }},
    {"VideoSettings", "data/VideoSettings.scr",
     [] {
         CVideoDevice video;
         EXPECT_FALSE(video.SaveSettings("data/VideoSettings.scr"));
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         // The settings' own line, then why in English.
         return "ERROR: Nie można zapisać ustawień video do pliku data/VideoSettings.scr\n(" + name + ": it is " +
                kind + "; the file keeps what it held)\n";
     },
     true},
    SettingsCase<CGameSettings>("GameSettings", "data/GameSettings.scr"),
    SettingsCase<CAudioSettings>("AudioSettings", "data/AudioSettings.scr"),
    SettingsCase<CControllerSettings>("ControllerSettings", "data/Controller.scr"),
    {"PathFindingMap", "level.pfm",
     [] {
         CPathFinder finder;
         std::string error;
         EXPECT_FALSE(finder.WriteToFile("level.pfm", &error));
         return error;
     },
     Reason, true},
    {"FontCache", "Data/Panel/Face24.dat",
     [] {
         CFontMap map;
         std::string error;
         EXPECT_FALSE(map.Write("Data/Panel/Face24.dat", &error));
         return error;
     },
     Reason, true},
    {"MovieList", "scripts/movies.scr",
     [] {
         CMovieList list;
         list.Save();
         return CrashLog();
     },
     [](const std::string& name, const std::string& kind) {
         return "[CMovieList::Save] scripts/movies.scr could not be written whole (" + name + ": it is " + kind +
                ")\n";
     },
     true},
};

struct SWriterRun
{
    const SWriterCase* m_pCase;
    EPlaced m_ePlaced;
};

void PrintTo(const SWriterRun& run, std::ostream* stream)
{
    *stream << run.m_pCase->m_sName << "/" << KindWords(run.m_ePlaced);
}

std::vector<SWriterRun> AllRuns()
{
    std::vector<SWriterRun> runs;
    for (const SWriterCase& test : WriterCases)
        for (EPlaced placed : {EPlaced::Fifo, EPlaced::Folder, EPlaced::DeviceLink})
            runs.push_back({&test, placed});
    return runs;
}

class WrittenFileTest : public testing::TestWithParam<SWriterRun>
{
};

TEST_P(WrittenFileTest, IsRefusedAtOnceNamedAndLeftAsItWas)
{
    const SWriterCase& test = *GetParam().m_pCase;
    const EPlaced placed = GetParam().m_ePlaced;
    CTestFolder folder;
    const std::string path = folder.Path() + "/" + test.m_sFile;
    fs::create_directories(fs::path(path).parent_path());
    switch (placed)
    {
    case EPlaced::Fifo:
        MakeFifo(path);
        break;
    case EPlaced::Folder:
        fs::create_directory(path);
        break;
    case EPlaced::DeviceLink:
        fs::create_symlink("/dev/null", path);
        break;
    }
    const fs::file_type type = fs::symlink_status(path).type();

    std::string said;
    EXPECT_TRUE(FinishesWithoutWaitingOn(path, [&] { said = test.m_fWrite(); }));
    const std::string name =
        placed == EPlaced::DeviceLink && test.m_bNamesTheLinkTarget ? std::string("/dev/null") : test.m_sFile;
    const std::string line = test.m_fLine(name, KindWords(placed));
    EXPECT_EQ(CountOf(said, line), 1u) << "wanted: " << line << "\nsaid:\n" << said;
    EXPECT_EQ(fs::symlink_status(path).type(), type);
    if (placed == EPlaced::Folder)
        EXPECT_TRUE(fs::is_empty(path));
    // Nothing of the write stays beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(fs::path(path).parent_path()))
        ++entries;
    const bool inTop = fs::path(path).parent_path() == fs::path(folder.Path());
    EXPECT_EQ(entries, inTop ? (fs::exists(folder.Path() + "/crash.log") ? 2u : 1u) : 1u);
}

INSTANTIATE_TEST_SUITE_P(Writers, WrittenFileTest, testing::ValuesIn(AllRuns()),
                         [](const testing::TestParamInfo<SWriterRun>& info) {
                             return std::string(info.param.m_pCase->m_sName) +
                                    PlacedNames[size_t(info.param.m_ePlaced)].m_sTestName;
                         });

// A log file that is refused is said once a run, and tried again in the next (once crash.log is
// made anew); the lines of a run it takes are written as ever.
TEST(RunLogFileTest, ARefusedLogIsSaidOnceARunAndTriedAgainInTheNext)
{
    CTestFolder folder;
    fs::create_directory("TexError.log");
    for (int line = 0; line < 3; ++line)
        TextureErrorLog().Write("ERROR: texture manager cannot find: x.png\n");
    EXPECT_EQ(CountOf(CrashLog(), "WARNING: TexError.log is not written: it is a folder"), 1u) << CrashLog();
    fs::remove("TexError.log");
    TextureErrorLog().Write("ERROR: texture manager cannot find: y.png\n");
    EXPECT_FALSE(folder.Exists("TexError.log")) << "tried again only in the next run";
    ReopenCrashLog();
    TextureErrorLog().Write("ERROR: texture manager cannot find: z.png\n");
    EXPECT_EQ(folder.ReadFile("TexError.log"), "ERROR: texture manager cannot find: z.png\n");
}

// crash.log itself cannot say that it is refused: standard error says so, the engine's lines go
// on to standard error and the console, and the FIFO stays.
TEST(CrashLogTest, ACrashLogThatIsAFifoIsSaidOnStandardErrorAndTheLinesGoOn)
{
    CTestFolder folder;
    MakeFifo(folder.Path() + "/crash.log");
    ReopenCrashLog();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(FinishesWithoutWaitingOn(folder.Path() + "/crash.log", [] {
        CrashLogPrintf("WARNING: a line of the game\n");
        CrashLogPrintf("WARNING: another line of the game\n");
    }));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(errors, "WARNING: crash.log is not written: it is a FIFO\n"), 1u) << errors;
    EXPECT_NE(errors.find("WARNING: a line of the game\nWARNING: another line of the game\n"), std::string::npos)
        << errors;
    EXPECT_TRUE(fs::is_fifo(folder.Path() + "/crash.log"));
    ReopenCrashLog();
}

} // namespace
