// ".normals" files beside a skinned mesh.
#include "FuzzSupport.h"

#include "MeshFixtures.h"
#include "render/Mesh3DA.h"

// Writes each input to disk and loads it as a skinned mesh's normals.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    // Built on the first input only; later inputs load into this same mesh.
    static CMesh3DA mesh(WriteMesh3DA(MakeSkinnedBones(true)), CMesh3DA::BuildEveryNode);
    WriteFuzzFile("mesh.normals", data, size);
    mesh.LoadNormals("mesh.normals");
    return 0;
}
