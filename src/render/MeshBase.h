#pragma once

#include "core/Box.h"
#include "core/Triangle.h"
#include "render/MeshElement.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CMaterial;
class CAlphaTris;
// Physics's collision triangle list; the meshes only append to it (Mesh3DAQueries.cpp).
template <class T> class CPagedArray;

// The materials of a mesh or of a model's level: slot i holds the material of material number
// i. The list holds one material-manager reference per filled slot.
class CMaterialList
{
public:
    CMaterialList() = default;
    CMaterialList(const CMaterialList&) = delete;
    CMaterialList& operator=(const CMaterialList&) = delete;
    ~CMaterialList() { ReleaseAll(); }

    void Clear() { m_apMaterials.clear(); }
    // n empty slots.
    void Allocate(int n) { m_apMaterials.assign(size_t(n > 0 ? n : 0), nullptr); }
    // One slot per material of the other list, each holding the shared material with one more
    // reference.
    void CopyFrom(const CMaterialList& other);
    // Gives every slot's reference back and empties the list.
    void ReleaseAll();

    int GetCount() const { return int(m_apMaterials.size()); }
    // The slots themselves (for prefetching; GetCount of them).
    CMaterial* const* GetData() const { return m_apMaterials.data(); }
    // The material of a material number; null for an empty slot, a number outside the list and
    // the "no material" number.
    CMaterial* Get(int i) const { return i >= 0 && i < GetCount() ? m_apMaterials[size_t(i)] : nullptr; }
    void Set(int i, CMaterial* pMaterial)
    {
        if (i >= 0 && i < GetCount())
            m_apMaterials[size_t(i)] = pMaterial;
    }

private:
    std::vector<CMaterial*> m_apMaterials;
};

// What a trace asks for and gets back.
struct CTraceHit
{
    static constexpr uint32_t WantNormal = 0x1;
    static constexpr uint32_t WantMaterial = 0x4;

    uint32_t m_uFlags = 0;
    CVector3 m_vNormal = {0, 0, 0};
    float m_fFraction = 1e30f;  // set at the start of every trace
    CMeshElement* m_pElement = nullptr;
    CMaterial* m_pMaterial = nullptr;
};

enum EMeshFlags : uint32_t
{
    MeshFlagLighting = 0x01,      // fixed-function lighting in the immediate drawing path
    MeshFlagFaceObserver = 0x08,  // elements turn towards the camera
    MeshFlagPortal = 0x10,        // an element's name contains "Portal"
    MeshFlagAnimated = 0x20,      // some element animates
};

// What every mesh shares: colour, boxes, materials and flags, and the operations that world
// objects, the collision code and the mesh model ask of a mesh. Operations that take a model
// work on that model's elements (its own copy of the hierarchy), or on the mesh's own elements
// when the model is null.
class CMeshBase : public CElementHierarchy
{
public:
    ~CMeshBase() override;

    float m_afColour[4] = {1, 1, 1, 1};  // alpha below 1 draws blended (distance fade)
    CBox m_CollisionBox = {};
    CBoundingBox m_CollisionRecord;
    CBox m_OverallBox = {};
    CBoundingBox m_OverallRecord;
    std::unique_ptr<CMaterialList> m_pMaterials;  // may be null
    uint32_t m_uFlags = MeshFlagLighting;

    // The segment against the collision map, in the mesh's space: false without a map.
    virtual bool QueryCollisionMap(const CVector3& start, CVector3& end, CVector3* pNormal);
    // The segment against the mesh of an object (owner) shown by model; see CMesh3DA.
    virtual bool Trace(CTransformNode& owner, CElementHierarchy* pModel, const CVector3& start, CVector3& end,
                       CTraceHit* pHit);
    // Debug drawing of the collision map.
    virtual void DrawCollisionMap();
    // Draws the model with a material list (the mesh's own when null) and a lightmap material.
    virtual void Draw(CElementHierarchy* pModel, const CMaterialList* pMaterials, const CMaterial* pLightmap) = 0;
    // Prepares drawing once per loading model: per-element lightmap coordinates (6 floats per
    // triangle of the element's node, or null) and the model's world matrix, under which static
    // transparent faces go to the level's transparent triangles.
    virtual void BuildRenderBatches(const float* const* ppLightmapCoords, const CMatrix4* pWorld,
                                    CAlphaTris* pAlphaTris) = 0;
    // Appends the mesh's triangles near a box (in the model's space, moved by offset) to a
    // collision triangle list.
    virtual void CollectTriangles(CPagedArray<CTriangle>& list, const CBox& box, const CVector3& offset,
                                  CElementHierarchy* pModel);

    // For collision type 0: the collision box's x and z ranges become -c..c with c the largest
    // of their absolute limits; y stays; the record follows.
    void SquareCollisionBox();
};
