// libFuzzer target of what a mesh object reads from outside: its animation files (".ini"), the
// text form Java passes, and the portal links of chunk 5700. The first byte chooses the reader;
// the rest is its input. The object shows a mesh of 40 frames, so frame ranges can be defined.
#include "FuzzSupport.h"
#include "MeshFixtures.h"
#include "core/EngineGlobals.h"
#include "render/Render.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>

namespace
{
CModelObject* FuzzObject()
{
    static CEngineGlobals engine;
    static CModelObject* object = [] {
        g_pEngine = &engine;
        CreateSceneManagers(engine);
        // The mesh goes into the process's own folder: the replay tests of this target run
        // side by side, and one must not read the file while another writes it.
        BeginFuzzInput();
        const std::vector<uint8_t> mesh = WriteMesh3DA(MakeAnimatedArm(40));
        std::ofstream("arm.3da", std::ios::binary).write(reinterpret_cast<const char*>(mesh.data()),
                                                          std::streamsize(mesh.size()));
        auto* made = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
        made->SetMeshName("arm.3da");
        made->LoadMesh();
        return made;
    }();
    return object;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CModelObject* object = FuzzObject();
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3)
    {
    case 0:
        object->ParseAnimationFile(input, "fuzz.ini");
        break;
    case 1:
        object->ParseAnimationText(input);
        break;
    default:
        if (FILE* file = std::tmpfile())
        {
            std::fwrite(input.data(), 1, input.size(), file);
            std::rewind(file);
            object->ChunkHandler(file, 5700, int(input.size()));
            std::fclose(file);
        }
        break;
    }
    // Whatever was read, the object's own queries stay in bounds.
    for (int i = 0; i < object->GetAnimationCount(); ++i)
        object->PlayAnimOnElement(object->GetAnimHandle(1, object->GetAnimation(i)->m_sName), 1);
    object->AdvanceAnimations(0.25f);
    object->ClearAnimations();
    while (!object->GetPortalLinks().empty())
        object->RemovePortalLink(0);
    return 0;
}
