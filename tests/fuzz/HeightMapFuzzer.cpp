// Terrain height maps: the input as a height-map file (a picture or a raw map) through the
// terrain's initialisation, then its queries over the map it built.
#include "FuzzSupport.h"

#include "core/Triangle.h"
#include "landscape/Landscape.h"
#include "physics/Physics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("map.raw", data, size);
    CTerrain terrain;
    if (!terrain.Init("map.raw", "colour.tga", "detail.tga", nullptr, 3200.0f, 500.0f, 3200.0f, 16.0f))
        return 0;
    CVector3 normal;
    terrain.GetHeight(1600.0f, 800.0f, &normal, 1);
    terrain.GetHeight(-10.0f, 4000.0f, &normal, 0);
    CVector3 end = {3100.0f, -10.0f, 200.0f};
    CSegmentTrace record;
    record.m_iOptions = CSegmentTrace::WantNormal | CSegmentTrace::WantParameter;
    terrain.TraceSegment({10.0f, 600.0f, 3000.0f}, end, &record);
    CPagedArray<CTriangle> triangles(64);
    terrain.GatherTriangles(triangles, {{100.0f, -1.0f, 100.0f}, {400.0f, 600.0f, 300.0f}}, {1.0f, 1.0f, 1.0f});
    float lowest, highest;
    terrain.GetHeightRange(lowest, highest, 0.0f, 3200.0f, 0.0f, 3200.0f);
    return 0;
}
