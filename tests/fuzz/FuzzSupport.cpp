#include "FuzzSupport.h"

#include "core/Log.h"
#include "platform/Clock.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
// The working folder of this process, removed again at exit.
class CFuzzFolder
{
public:
    CFuzzFolder()
    {
        namespace fs = std::filesystem;
        m_Previous = fs::current_path();
        // In memory where there is such a file system: the targets that write files back sync
        // each one, and a disk's syncs would take most of a bounded run's time.
        std::error_code probe;
        const fs::path base = fs::is_directory("/dev/shm", probe) ? fs::path("/dev/shm") : m_Previous;
        // A name of the same length and kind of characters every time: the paths the target
        // works with must not take it down other branches from one run to the next.
        char number[16];
        std::snprintf(number, sizeof(number), "%010u", unsigned(std::random_device()()));
        m_Folder = base / "fuzz-work" / (std::string(g_szFuzzTarget) + "-" + number);
        fs::create_directories(m_Folder);
        fs::current_path(m_Folder);
    }
    ~CFuzzFolder()
    {
        std::error_code error;
        std::filesystem::current_path(m_Previous, error);
        std::filesystem::remove_all(m_Folder, error);
    }

private:
    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
};
} // namespace

void BeginFuzzInput()
{
    static CFuzzFolder folder;
    // The clock stands still: what a parser times (a search's statistics) must not take it
    // down other branches from one run to the next, or a fixed run would not repeat.
    CClock::UseManualTime(0);
    ReopenCrashLog();
}

void WriteFuzzFile(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

FILE* OpenFuzzStream(const uint8_t* data, size_t size)
{
    if (size == 0)
        return nullptr;
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}
