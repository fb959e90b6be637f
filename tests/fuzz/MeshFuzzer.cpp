// ".3da" meshes: the file check, the elements built from it in both build modes, the checks and
// queries a loaded mesh answers, and the collision map built from it, which must read back.
#include "FuzzSupport.h"

#include "render/CollisionMap.h"
#include "render/Mesh3DA.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    for (int mode : {CMesh3DA::BuildEveryNode, CMesh3DA::BuildLevelsInFile})
    {
        CMesh3DA mesh(std::vector<uint8_t>(data, data + size), mode);
        if (!mesh.IsFailed())
            mesh.CheckMapping();
        if (mode != CMesh3DA::BuildEveryNode || mesh.IsFailed())
            continue;
        CCollisionMap built;
        if (!built.Build(mesh.GetFile()))
            continue;
        const std::vector<uint8_t> image = built.WriteImage();
        CCollisionMap read;
        if (!image.empty() && !read.LoadImage(image))
            abort();  // the writer made a file the reader refuses
    }
    return 0;
}
