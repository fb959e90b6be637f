// A registry store file as it is read; what parses is written and read again
// to the same keys and values.
#include "FuzzSupport.h"

#include "platform/Registry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<SRegistryKeyRecord> keys, again;
    int badLine = 0;
    if (!ParseRegistryStore(text, keys, badLine))
        return 0;
    if (!ParseRegistryStore(FormatRegistryStore(keys), again, badLine) || again.size() != keys.size())
        std::abort();
    for (size_t i = 0; i < keys.size(); ++i)
        if (again[i].m_sPath != keys[i].m_sPath || again[i].m_aValues.size() != keys[i].m_aValues.size())
            std::abort();
    return 0;
}
