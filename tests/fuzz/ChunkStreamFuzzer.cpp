// Chunk streams: a control object's record (matrix, settings, child ids, id, name and the
// chunks of its base classes) read through the chunk reader, without a class record.
#include "FuzzSupport.h"

#include "world/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (FILE* file = OpenFuzzStream(data, size))
    {
        CControlObject object(static_cast<CScriptClass*>(nullptr));
        object.LoadChunks(file, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
        fclose(file);
    }
    return 0;
}
