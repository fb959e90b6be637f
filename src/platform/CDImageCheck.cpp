#include "platform/CDImageCheck.h"

#include "platform/Process.h"
#include "platform/SharedLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// The test seam's program and limit, made at their first use: a test program sets them as it
// starts, before the globals of this file are made.
struct SCheckProgram
{
    std::string m_sProgram;
    uint32_t m_uMilliseconds = CDImageCheckMilliseconds;
};

SCheckProgram& CheckProgram()
{
    static SCheckProgram s_Program;
    return s_Program;
}

// "15 s", or "250 ms" for a limit of no whole seconds.
std::string Duration(uint32_t milliseconds)
{
    if (milliseconds % 1000 == 0)
        return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds) + " ms";
}

// "signal 11 (SIGSEGV)".
std::string SignalText(int signal)
{
    const char* abbreviation = sigabbrev_np(signal);
    return "signal " + std::to_string(signal) + (abbreviation ? std::string(" (SIG") + abbreviation + ")" : "");
}

[[noreturn]] void EndCheck(int exitCode)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // No exit handlers: nothing of the process outlives it, and libcdio's leftovers are no
    // concern of a program that ends here (a leak check would fail the image for them).
    std::_Exit(exitCode);
}
}  // namespace

bool CheckCDImageApart(const std::string& image, const std::string& source, std::string& error)
{
    const SCheckProgram& check = CheckProgram();
    const std::string program =
        check.m_sProgram.empty() ? ProgramFolder() + "/" + CDImageCheckProgram : check.m_sProgram;
    // Said as "<program>, which opens each disc image before the game does, <what came of it>".
    const std::string role = ", which opens each disc image before the game does, ";
    const std::string refused = "the disc image " + image + " is refused: ";
    std::error_code failed;
    // Never skipped: without the program, no image is trusted to libcdio in the game's process.
    if (!std::filesystem::is_regular_file(program, failed))
    {
        error = refused + program + role + "is missing";
        return false;
    }
    // What it says is for a person who runs it by hand; here only how it ended counts.
    const SProgramRun run = RunProgramCollecting(program, {"--", source}, {}, int(check.m_uMilliseconds), 4096);
    if (run.m_iExitCode == 0 && !run.m_bTimedOut)
        return true;
    const std::string name = std::filesystem::path(program).filename().string();
    if (run.m_bTimedOut)
        error = refused + name + role + "did not finish with it within " + Duration(check.m_uMilliseconds) +
                " and was stopped";
    else if (run.m_iExitCode < 0)
        error = refused + program + role + "cannot be started";
    else if (run.m_iExitCode > 128 && run.m_iExitCode < 128 + 65)
        error = refused + name + role + "crashed on it with " + SignalText(run.m_iExitCode - 128);
    else
        error = refused + name + role + "failed on it with exit code " + std::to_string(run.m_iExitCode);
    return false;
}

void RunCDImageCheck(int argc, const char* const* argv, void (*guardStarts)(bool starts))
{
    const char* usage = "usage: disccheck [--] IMAGE\n";
    const char* image = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
    {
        std::printf("%sOpens a disc image (.cue, .bin, .toc, .nrg) as the game's CD drive does, in a process of its "
                    "own, and says what libcdio made of it: the game opens only the images this program comes "
                    "through.\n",
                    usage);
        EndCheck(0);
    }
    if (argc == 3 && std::strcmp(argv[1], "--") == 0)
        image = argv[2];
    else if (argc == 2 && argv[1][0] != '-')
        image = argv[1];
    if (!image || !*image)
    {
        std::fprintf(stderr, "disccheck: name one disc image\n%s", usage);
        EndCheck(2);
    }
    // A page-sized heap block can be guarded at one edge only: the image is opened once for each.
    std::string report;
    for (bool starts : {false, true})
    {
        guardStarts(starts);
        OpenCDImageAsTheDriveDoes(image, report);
    }
    std::printf("disccheck: %s: %s\n", image, report.c_str());
    EndCheck(0);
}

void UseCDImageCheckProgram(const std::string& program, uint32_t milliseconds)
{
    CheckProgram() = {program, milliseconds};
}
