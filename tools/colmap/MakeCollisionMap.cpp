// Makes the collision map of a ".3da" mesh: the octree of its static, visible triangles, which
// the engine loads beside the mesh so that traces against the mesh (and against trees of it) hit
// its triangles exactly.
//
//   MakeCollisionMap <mesh.3da> [<output file>]
//
// Without an output file the map goes where the engine looks for it: the mesh's path followed by
// ".colmap" ("Data/Meshes/house.3da.colmap").
#include "render/Render.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        fprintf(stderr, "usage: MakeCollisionMap <mesh.3da> [<output file>]\n");
        return 2;
    }
    const std::string output = argc == 3 ? std::string(argv[2]) : std::string(argv[1]) + ".colmap";
    std::string error;
    int triangles = 0, nodes = 0;
    if (!WriteMeshCollisionMap(argv[1], output, error, &triangles, &nodes))
    {
        fprintf(stderr, "MakeCollisionMap: %s\n", error.c_str());
        return 1;
    }
    printf("MakeCollisionMap: %d triangles in %d nodes written to %s\n", triangles, nodes, output.c_str());
    return 0;
}
