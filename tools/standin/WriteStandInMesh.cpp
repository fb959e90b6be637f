// Writes the mesh the engine shows in place of one it cannot find: write_standin_mesh <data
// folder> makes <data folder>/interface/wykrzyknik.3da, an exclamation mark.
#include "MeshFixtures.h"
#include "OutputFile.h"
#include "ToolCommandLine.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    CToolCommandLine line("write_standin_mesh", "<data folder>",
                          "Writes the stand-in mesh interface/wykrzyknik.3da, shown for a mesh that cannot be found, "
                          "into the data folder.");
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const std::filesystem::path folder = std::filesystem::path(line.GetOperands()[0]) / "interface";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::vector<uint8_t> bytes = WriteMesh3DA(MakeExclamationMark());
    std::string why;
    if (!WriteOutputFile((folder / "wykrzyknik.3da").string(), bytes.data(), bytes.size(), &why))
    {
        std::fprintf(stderr, "write_standin_mesh: cannot write %s: %s\n", (folder / "wykrzyknik.3da").c_str(),
                     why.c_str());
        return 1;
    }
    return 0;
}
