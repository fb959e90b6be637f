// Path-map files: read over a map, searched in both modes, stamped and written back.
#include "FuzzSupport.h"

#include "physics/Physics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CPathFinder finder;
    if (!finder.ReadMapImage({data, size}, "fuzz.pfm"))
        return 0;
    // Corners and centre of the map, and a point far outside it.
    const float w = finder.GetCellSizeX() * float(finder.GetWidth());
    const float h = finder.GetCellSizeZ() * float(finder.GetHeight());
    const float x0 = finder.GetOriginX(), z0 = finder.GetOriginZ();
    const CVector3 points[] = {{x0, 0, z0}, {x0 + w * 0.5f, 0, z0 + h * 0.5f}, {x0 + w, 0, z0 + h}, {-1e9f, 0, 1e9f}};
    CVector3 path[CPathFinder::MaxPathPoints];
    for (bool clearance : {false, true})
    {
        finder.SetClearance(clearance);
        finder.SetStraightLines(clearance);
        for (const CVector3& from : points)
            for (const CVector3& to : points)
            {
                int count = CPathFinder::MaxPathPoints;
                finder.FindPath(from, to, path, count);
            }
    }
    finder.MoveOccupancy(points[0], points[1]);
    finder.WriteToFile("written.pfm");
    return 0;
}
