// "LMP_" lightmaps: the file check alone, then the file as the lightmap of a textured cube
// (matched against its elements and packed into an atlas).
#include "FuzzSupport.h"

#include "MeshFixtures.h"
#include "render/Lightmap.h"
#include "render/Mesh3DA.h"
#include "render/VertexLighting.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    CLightmapFile file;
    ParseLightmapFile(std::vector<uint8_t>(data, data + size), file);

    static CMesh3DA cube(WriteMesh3DA(MakeTexturedCube("cube.tga", true)), CMesh3DA::BuildEveryNode);
    WriteFuzzFile("cube_0.lmp", data, size);
    CMesh3DA* levels[1] = {&cube};
    std::vector<const float*> coords;
    std::unique_ptr<CVertexLighting> lighting[1];
    LoadLightmaps(levels, 1, "cube_0.lmp", coords, lighting);
    return 0;
}
