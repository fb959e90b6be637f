// The user-dirs.dirs file that names the desktop folder.
#include "FuzzSupport.h"

#include "platform/FileOperations.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string folder = FindUserDirectory(text, "DESKTOP", "/home/user");
    // Whatever it gives is an absolute path or nothing.
    if (!folder.empty() && folder[0] != '/')
        std::abort();
    return 0;
}
