#pragma once

#include "MeshFixtures.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"

#include "render/Render.h"

#include <string>

// The fixture meshes the mesh-object tests load, written into the current (test) folder.
inline void WriteModelFixtures(const CTestFolder& folder)
{
    folder.WriteFile("arm.3da", WriteMesh3DA(MakeAnimatedArm(40)));
    folder.WriteFile("biped.3da", WriteMesh3DA(MakeBiped()));
    folder.WriteFile("room.3da", WriteMesh3DA(MakeRoom(500.0f)));
    folder.WriteFile("floor.3da", WriteMesh3DA(MakeFloor(1000.0f, false)));
    folder.WriteFile("wall.3da", WriteMesh3DA(MakeFloor(1000.0f, true)));
}

// A mesh object without Java peer, with a mesh loaded (or the fallback's attempt).
inline CModelObject* NewModel(const char* mesh)
{
    auto* object = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
    object->SetMeshName(mesh);
    object->LoadMesh();
    return object;
}
