// The list of what a game's folder held before the install, as the uninstall reads it back from
// the record store: every entry it keeps lies below the folder, and what parses is written and
// read again to the same list.
#include "FuzzSupport.h"

#include "setup/FoundFiles.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<size_t> damaged;
    const CFoundFiles found = CFoundFiles::Parse(text, damaged);
    for (const std::set<std::string>* entries : {&found.m_Files, &found.m_Folders})
        for (const std::string& path : *entries)
        {
            std::string relative;
            if (!RelativeBelow("/game", "/game/" + path, relative) || relative != path)
                __builtin_trap();
        }
    std::vector<size_t> again;
    const CFoundFiles written = CFoundFiles::Parse(found.Format(), again);
    if (!again.empty() || written.m_Files != found.m_Files || written.m_Folders != found.m_Folders ||
        (!found.m_sFolder.empty() && written.m_sFolder != found.m_sFolder))
        __builtin_trap();
    return 0;
}
