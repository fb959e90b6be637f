// Makes the collision map of a ".3da" mesh: the octree of its static, visible triangles, which
// the engine loads beside the mesh so that traces against the mesh (and against trees of it) hit
// its triangles exactly.
//
//   MakeCollisionMap <mesh.3da> [<output file>]
//
// Without an output file the map goes where the engine looks for it: the mesh's path followed by
// ".colmap" ("Data/Meshes/house.3da.colmap").
#include "render/Render.h"
#include "ToolCommandLine.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    CToolCommandLine line("MakeCollisionMap", "<mesh.3da> [<output file>]",
                          "Writes the collision map of a .3da mesh (beside it, as <mesh.3da>.colmap, unless an "
                          "output file is named).");
    if (!line.Parse(argc, argv, 1, 2))
        return line.GetExitCode();
    const std::string& mesh = line.GetOperands()[0];
    const std::string output = line.GetOperands().size() == 2 ? line.GetOperands()[1] : mesh + ".colmap";
    std::string error;
    int triangles = 0, nodes = 0;
    if (!WriteMeshCollisionMap(mesh.c_str(), output, error, &triangles, &nodes))
    {
        fprintf(stderr, "MakeCollisionMap: %s\n", error.c_str());
        return 1;
    }
    printf("MakeCollisionMap: %d triangles in %d nodes written to %s\n", triangles, nodes, output.c_str());
    return 0;
}
