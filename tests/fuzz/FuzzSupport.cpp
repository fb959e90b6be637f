#include "FuzzSupport.h"

#include "core/Log.h"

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
        m_Folder = m_Previous / "fuzz-work" / (std::string(g_szFuzzTarget) + "-" +
                                              std::to_string(std::random_device()()));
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
