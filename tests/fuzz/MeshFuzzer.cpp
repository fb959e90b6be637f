// ".3da" meshes: the file check, the elements built from it in both build modes, and the
// checks and queries a loaded mesh answers.
#include "FuzzSupport.h"

#include "render/Mesh3DA.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    for (int mode : {CMesh3DA::BuildEveryNode, CMesh3DA::BuildLevelsInFile})
    {
        CMesh3DA mesh(std::vector<uint8_t>(data, data + size), mode);
        if (!mesh.IsFailed())
            mesh.CheckMapping();
    }
    return 0;
}
