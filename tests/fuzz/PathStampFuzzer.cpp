// Stamp files: read, tested, put and removed on a small map, near its corner and far outside it.
#include "FuzzSupport.h"

#include "physics/Physics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CPathFinder finder;
    finder.SetMap(16, 16, 1.0f, 1.0f, 0.0f, 0.0f);
    const int id = finder.LoadStampImage({data, size}, "fuzz.stp");
    if (id < 0)
        return 0;
    for (const CVector3& at : {CVector3 {0.5f, 0, 0.5f}, CVector3 {8.5f, 0, 8.5f}, CVector3 {-1e9f, 0, 3e9f}})
    {
        finder.IsOverlapped(at, id);
        finder.PutStamp(at, id, false);
        finder.PutStamp(at, id, true);
    }
    return 0;
}
