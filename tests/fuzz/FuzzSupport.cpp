#include "FuzzSupport.h"

#include "core/Log.h"

#include <filesystem>
#include <fstream>

void BeginFuzzInput()
{
    static const bool bEntered = [] {
        namespace fs = std::filesystem;
        fs::path folder = fs::current_path() / "fuzz-work" / PINWHEEL_FUZZ_TARGET;
        fs::create_directories(folder);
        fs::current_path(folder);
        return true;
    }();
    (void)bEntered;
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
