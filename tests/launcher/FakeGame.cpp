// Stands in for the game program: writes what it was started with beside the current folder's
// other records, one file per start.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string name = "record-" + std::to_string(getpid()) + ".txt";
    std::ofstream out(name);
    out << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i)
        out << "argv=" << argv[i] << "\n";
    const char* path = std::getenv("PATH");
    const char* libraries = std::getenv("LD_LIBRARY_PATH");
    out << "cwd=" << std::filesystem::current_path().string() << "\n";
    out << "PATH=" << (path ? path : "(unset)") << "\n";
    out << "LD_LIBRARY_PATH=" << (libraries ? libraries : "(unset)") << "\n";
    if (const char* disc = std::getenv("PINWHEEL_CD_DISC"))
        out << "PINWHEEL_CD_DISC=" << disc << "\n";
    return 0;
}
