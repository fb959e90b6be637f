// ".colmap" collision maps: the tree walk and segment queries through what was loaded.
#include "FuzzSupport.h"

#include "render/CollisionMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CCollisionMap map;
    if (map.LoadImage({data, size}))
    {
        const CVector3 starts[] = {{0, 0, -10}, {-10, 0, 0}, {0, 10, 0}};
        for (const CVector3& start : starts)
        {
            CVector3 end = {-start.x, -start.y, -start.z};
            CVector3 normal;
            int material = 0;
            map.Trace(start, end, &normal, &material);
        }
    }
    return 0;
}
