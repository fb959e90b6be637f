// Every tool the project ships answers --help with its usage, and refuses an option it does not
// know with a line naming it: neither writes anything. (write_demo_level once wrote a whole demo
// tree into a folder named "--help".)
#include "ToolCommandLine.h"
#include "TestSupport.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Far beyond what a tool takes to read its command line.
constexpr int RunTimeLimitMilliseconds = 60'000;

struct STool
{
    std::string m_sName;
    std::string m_sProgram;
    std::vector<std::string> m_asWords;  // before the tool's own arguments ("tools/demo.sh" for sh)
};

// The programs built under tools/ (name=path, comma-separated, from the build), and every
// tools/*.sh but the one that is sourced.
std::vector<STool> ShippedTools()
{
    std::vector<STool> tools;
    std::stringstream programs(TOOL_PROGRAMS);
    for (std::string entry; std::getline(programs, entry, ',');)
    {
        const size_t equals = entry.find('=');
        tools.push_back({entry.substr(0, equals), entry.substr(equals + 1), {}});
    }
    for (const fs::directory_entry& script : fs::directory_iterator(SourceDir() + "/tools"))
        if (script.path().extension() == ".sh" && script.path().filename() != "configure.sh")
            tools.push_back({script.path().filename().string(), "/bin/sh", {script.path().string()}});
    return tools;
}

void PrintTo(const STool& tool, std::ostream* out)
{
    *out << tool.m_sName;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names.push_back(entry.path().string());
    return names;
}

class CToolCommandLineTest : public testing::TestWithParam<STool>
{
protected:
    SProgramRun Run(const std::string& argument)
    {
        std::vector<std::string> words = GetParam().m_asWords;
        words.push_back(argument);
        SProgramRun run = RunProgramCollecting(GetParam().m_sProgram, words, {}, RunTimeLimitMilliseconds);
        EXPECT_FALSE(run.m_bTimedOut) << GetParam().m_sName << " " << argument;
        return run;
    }
};

TEST_P(CToolCommandLineTest, HelpSaysTheUsageAndAnUnknownOptionIsRefusedWritingNothing)
{
    const STool& tool = GetParam();
    CTestFolder folder;  // the current folder while the tool runs

    const SProgramRun help = Run("--help");
    EXPECT_EQ(help.m_iExitCode, 0) << tool.m_sName << "\n" << help.m_sErrors;
    EXPECT_EQ(help.m_sOutput.rfind("usage: ", 0), 0u) << tool.m_sName << "\n" << help.m_sOutput;
    EXPECT_NE(help.m_sOutput.find(tool.m_sName), std::string::npos) << help.m_sOutput;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>()) << tool.m_sName << " --help";

    const SProgramRun bogus = Run("--bogus");
    EXPECT_NE(bogus.m_iExitCode, 0) << tool.m_sName;
    EXPECT_NE(bogus.m_sErrors.find("--bogus"), std::string::npos) << tool.m_sName << "\n" << bogus.m_sErrors;
    EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>()) << tool.m_sName << " --bogus";
}

INSTANTIATE_TEST_SUITE_P(Tools, CToolCommandLineTest, testing::ValuesIn(ShippedTools()),
                         [](const testing::TestParamInfo<STool>& info) {
                             std::string name = info.param.m_sName;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A tool's output found as a FIFO or a folder: the tool neither waits on it nor writes into it,
// says which file it is and what, and ends with 1; the FIFO or the folder stays.
TEST(ToolOutputTest, AnOutputThatIsAFifoOrAFolderIsRefusedAtOnce)
{
    std::map<std::string, std::string> programs;
    for (const STool& tool : ShippedTools())
        programs[tool.m_sName] = tool.m_sProgram;
    const struct
    {
        const char* m_sTool;
        std::vector<std::string> m_asWords;
        const char* m_sOutput;
    } cases[] = {
        {"MakeFontMap", {"DejaVu Sans", "12", "debug.fnt"}, "debug.fnt"},
        {"write_standin_mesh", {"data"}, "data/interface/wykrzyknik.3da"},
    };
    for (const auto& test : cases)
        for (const char* kind : {"a FIFO", "a folder"})
        {
            SCOPED_TRACE(std::string(test.m_sTool) + ", " + kind);
            CTestFolder folder;
            fs::create_directories(fs::path(folder.Path() + "/" + test.m_sOutput).parent_path());
            const std::string output = folder.Path() + "/" + test.m_sOutput;
            if (std::string(kind) == "a FIFO")
                MakeFifo(output);
            else
                fs::create_directory(output);
            const SProgramRun run =
                RunProgramCollecting(programs.at(test.m_sTool), test.m_asWords, {}, RunTimeLimitMilliseconds);
            EXPECT_FALSE(run.m_bTimedOut);
            EXPECT_EQ(run.m_iExitCode, 1) << run.m_sErrors;
            EXPECT_NE(run.m_sErrors.find(std::string(test.m_sTool) + ": cannot write " + test.m_sOutput + ": it is " +
                                         kind + "\n"),
                      std::string::npos)
                << run.m_sErrors;
            EXPECT_EQ(fs::is_fifo(output), std::string(kind) == "a FIFO");
            EXPECT_EQ(fs::is_directory(output), std::string(kind) == "a folder");
        }
}

// The table above holds every program tools/ builds: a new tool cannot miss it.
TEST(ToolTableTest, EveryProgramBuiltUnderToolsIsInTheTable)
{
    std::set<std::string> built;
    const std::regex executable(R"(add_executable\(\s*([A-Za-z0-9_]+))");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(SourceDir() + "/tools"))
    {
        if (entry.path().filename() != "CMakeLists.txt")
            continue;
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (std::sregex_iterator match(text.begin(), text.end(), executable), end; match != end; ++match)
            built.insert((*match)[1]);
    }
    std::set<std::string> listed;
    for (const STool& tool : ShippedTools())
        if (tool.m_asWords.empty())
            listed.insert(tool.m_sName);
    EXPECT_EQ(built, listed);
}

// The parser itself, where the tools' own runs do not reach: "--" ends the options, an option's
// value may begin with '-', and a missing value or a count of operands out of range is refused.
TEST(ToolCommandLineParseTest, OptionsValuesAndOperands)
{
    struct SCase
    {
        std::vector<const char*> m_asArguments;
        bool m_bGoesOn;
        int m_iExitCode;
        std::vector<std::string> m_asOperands;
        std::string m_sValue;
    };
    const SCase cases[] = {
        {{"root"}, true, 0, {"root"}, ""},
        {{"--config", "-odd", "root"}, true, 0, {"root"}, "-odd"},
        {{"--", "--help"}, true, 0, {"--help"}, ""},
        {{"root", "--config"}, false, 2, {"root"}, ""},
        {{}, false, 2, {}, ""},
        {{"a", "b"}, false, 2, {"a", "b"}, ""},
        {{"-"}, false, 2, {}, ""},
    };
    for (const SCase& each : cases)
    {
        std::vector<const char*> argv = {"tool"};
        argv.insert(argv.end(), each.m_asArguments.begin(), each.m_asArguments.end());
        CToolCommandLine line("tool", "[--config FILE] ROOT", "Checks.");
        line.AddOption("--config", true);
        testing::internal::CaptureStderr();
        const bool goesOn = line.Parse(int(argv.size()), argv.data(), 1, 1);
        testing::internal::GetCapturedStderr();
        const std::string label = testing::PrintToString(each.m_asArguments);
        EXPECT_EQ(goesOn, each.m_bGoesOn) << label;
        EXPECT_EQ(line.GetExitCode(), each.m_iExitCode) << label;
        if (goesOn)
        {
            EXPECT_EQ(line.GetOperands(), each.m_asOperands) << label;
            EXPECT_EQ(line.GetValue("--config"), each.m_sValue) << label;
        }
    }
}
}  // namespace
