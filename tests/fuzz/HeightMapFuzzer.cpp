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
    // The map on a plain terrain and on one mirrored in x and z.
    for (const float sign : {1.0f, -1.0f})
    {
        CTerrain terrain;
        if (!terrain.Init("map.raw", "colour.tga", "detail.tga", nullptr, sign * 3200.0f, 500.0f, sign * 3200.0f,
                          16.0f))
            return 0;
        CVector3 normal;
        terrain.GetHeight(sign * 1600.0f, sign * 800.0f, &normal, 1);
        terrain.GetHeight(sign * -10.0f, sign * 4000.0f, &normal, 0);
        CSegmentTrace record;
        record.m_iOptions = CSegmentTrace::WantNormal | CSegmentTrace::WantParameter;
        CVector3 end = {sign * 3100.0f, -10.0f, sign * 200.0f};
        terrain.TraceSegment({sign * 10.0f, 600.0f, sign * 3000.0f}, end, &record);
        // A short probe across the middle node line.
        end = {sign * 1600.05f, -10.0f, sign * 900.0f};
        terrain.TraceSegment({sign * 1599.95f, 600.0f, sign * 900.0f}, end, &record);
        CPagedArray<CTriangle> triangles(64);
        terrain.GatherTriangles(triangles, {{100.0f, -1.0f, 100.0f}, {400.0f, 600.0f, 300.0f}}, {1.0f, 1.0f, 1.0f});
        terrain.GatherTriangles(triangles, {{-400.0f, -1.0f, -300.0f}, {-100.0f, 600.0f, -100.0f}}, {1.0f, 1.0f, 1.0f});
        float lowest, highest;
        terrain.GetHeightRange(lowest, highest, -3200.0f, 3200.0f, -3200.0f, 3200.0f);
    }
    return 0;
}
