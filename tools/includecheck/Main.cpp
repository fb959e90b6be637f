// includecheck: the layer check of a source tree (see IncludeChecker.h).
//
//   includecheck [--config FILE] [--known FILE] ROOT
//
// The config defaults to ROOT/layers.txt and the known list to ROOT/layers-known.txt. Prints one
// line per violation, then the known ones ("known: ") and the stale known lines ("stale: "), then
// a count. Exits 1 when there is a violation, 2 when the config or the tree cannot be read.
#include "IncludeChecker.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string root, config, known;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if ((argument == "--config" || argument == "--known") && i + 1 < argc)
            (argument == "--config" ? config : known) = argv[++i];
        else if (root.empty() && !argument.starts_with("--"))
            root = argument;
        else
        {
            std::fprintf(stderr, "usage: includecheck [--config FILE] [--known FILE] ROOT\n");
            return 2;
        }
    }
    if (root.empty())
    {
        std::fprintf(stderr, "usage: includecheck [--config FILE] [--known FILE] ROOT\n");
        return 2;
    }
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
