// What the level's effects ask of it: particle traces and the triangles under a decal.
#include "world/Level.h"

#include "core/Box.h"
#include "core/Log.h"
#include "fx/FX.h"
#include "physics/Physics.h"
#include "render/Render.h"
#include "script/ScriptNatives.h"
#include "world/ModelObject.h"
#include "world/TraceRecord.h"

#include <memory>
#include <string>

namespace
{
// Answers the effect manager's world queries for one level through the CFXWorld interface. It
// holds the level by reference and is owned by that level's m_pFXManager, so it must not be used
// once the level is gone.
class CLevelFXWorld : public CFXWorld
{
public:
    explicit CLevelFXWorld(CLevel& level) : m_Level(level) {}

    bool TraceFX(const CVector3& start, const CVector3& end, CVector3& normal) override
    {
        // WantNormal has to be set before the trace, because record.m_vNormal is read after it.
        // The hit point stays in a local copy of end, and on a miss the caller's normal is left
        // untouched.
        CTraceRecord record;
        record.m_iOptions = CSegmentTrace::WantNormal;
        record.m_uFlagMask = 0x2000;
        CVector3 hit = end;
        if (m_Level.TraceAll(start, hit, &record) == TraceHitNothing)
            return false;
        normal = record.m_vNormal;
        return true;
    }

    void GatherFXTriangles(const CBox& box, CPagedArray<CTriangle>& triangles) override
    {
        // The box query finds the candidate objects, and the same box goes on to the triangle
        // collector. Objects without a mesh model add nothing, and the terrain's triangles go into
        // the same array last.
        CPagedArray<CControlObject*> objects(10);
        m_Level.GetGrid().QueryBoxArray(objects, box, false);
        const int count = objects.GetCount();
        for (int i = 0; i < count; ++i)
        {
            CControlObject* object = *objects.GetAt(i);
            if (!object->IsKindOf(EngineTypeMeshObject))
                continue;
            if (CMeshModel* model = static_cast<CModelObject*>(object)->GetMeshModel())
                CollectMeshModelTriangles(*model, triangles, box, {1, 1, 1});
        }
        m_Level.GatherTerrainTriangles(triangles, box, {1, 1, 1});
    }

private:
    CLevel& m_Level;
};
}  // namespace

bool CLevel::InitFXSystem()
{
    // A second call keeps the running manager, so pointers handed out by GetFXManagerForNative
    // stay valid.
    if (m_pFXManager)
    {
        ConsolePrintf("FXManager != NULL");
        return false;
    }
    m_pFXManager = std::make_unique<CFXManager>(std::make_unique<CLevelFXWorld>(*this));
    ConsolePrintf("FXManager initialized\n");
    return true;
}

CFXManager* CLevel::GetFXManagerForNative()
{
    // The result is null until InitFXSystem has run, so callers must test it. A level named Dock
    // with no script class is reported as: the level "Dock" of class Module.
    if (!m_pFXManager && !m_bToldNoFXSystem)
    {
        // The effect would be dropped without a word, every time: an empty frame is all one sees.
        m_bToldNoFXSystem = true;
        const CScriptClass* levelClass = GetClass();
        const std::string level = (GetName().empty() ? std::string("the level") : "the level \"" + GetName() + "\"") +
                                  " of class " + (levelClass ? levelClass->m_sName : std::string("Module"));
        RefuseNativeCall("%s has no effect system, and shows no effect: call InitFXSystem() on the level before its "
                         "first effect (said once for the level)",
                         level.c_str());
    }
    return m_pFXManager.get();
}
