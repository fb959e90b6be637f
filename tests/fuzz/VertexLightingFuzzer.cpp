// ".cmp" vertex lighting beside the lightmap of a textured cube with two levels of detail.
#include "FuzzSupport.h"

#include "MeshFixtures.h"
#include "render/Mesh3DA.h"
#include "render/VertexLighting.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    static CMesh3DA cube(WriteMesh3DA(MakeTexturedCube("cube.tga", true)), CMesh3DA::BuildEveryNode);
    static CMesh3DA triangle(WriteMesh3DA(MakeTriangleMesh()), CMesh3DA::BuildEveryNode);
    WriteFuzzFile("cube_0.cmp", data, size);
    CMesh3DA* levels[2] = {&cube, &triangle};
    std::unique_ptr<CVertexLighting> results[2];
    AddVertexLightingFile(levels, 2, "cube_0.lmp", results);
    return 0;
}
