// includecheck: the layer check of a source tree (see IncludeChecker.h).
//
//   includecheck [--config FILE] [--known FILE] ROOT
//
// The config defaults to ROOT/layers.txt and the known list to ROOT/layers-known.txt. Prints one
// line per violation, then the known ones ("known: ") and the stale known lines ("stale: "), then
// a count. Exits 1 when there is a violation, 2 when the config or the tree cannot be read.
#include "IncludeChecker.h"
#include "ToolCommandLine.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    CToolCommandLine line("includecheck", "[--config FILE] [--known FILE] ROOT",
                          "Checks every #include under ROOT against the layer order of ROOT/layers.txt, less the "
                          "known exceptions of ROOT/layers-known.txt.");
    line.AddOption("--config", true).AddOption("--known", true);
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const std::string root = line.GetOperands()[0];
    std::string config = line.GetValue("--config");
    std::string known = line.GetValue("--known");
    if (config.empty())
        config = root + "/layers.txt";
    if (known.empty())
        known = root + "/layers-known.txt";

    CIncludeChecker checker;
    if (!checker.LoadConfig(config) || !checker.LoadKnown(known) || !checker.Check(root))
    {
        std::fprintf(stderr, "includecheck: %s\n", checker.GetError().c_str());
        return 2;
    }
    for (const std::string& line : checker.GetViolations())
        std::printf("%s\n", line.c_str());
    for (const std::string& line : checker.GetKnown())
        std::printf("known: %s\n", line.c_str());
    for (const std::string& line : checker.GetStale())
        std::printf("stale: %s (no longer occurs; remove it from the known list)\n", line.c_str());
    std::printf("includecheck: %d files, %zu violations, %zu known, %zu stale\n", checker.GetFileCount(),
                checker.GetViolations().size(), checker.GetKnown().size(), checker.GetStale().size());
    return checker.GetViolations().empty() ? 0 : 1;
}
