#pragma once

#include "core/Box.h"
#include "core/TransformNode.h"
#include "core/Vector3.h"

#include <cstdint>
#include <memory>

class CMeshNode;

// A box as centre and half extents with their inverses; it also stands for the ellipsoid
// inscribed in the box, which the segment test below uses.
class CBoundingBox
{
public:
    CVector3 m_vCenter = {0, 0, 0};
    CVector3 m_vHalf = {0, 0, 0};
    CVector3 m_vInvHalf = {1e10f, 1e10f, 1e10f};

    // Inverse half extents beyond this count as an axis of no thickness in IntersectSegment.
    static constexpr float MaxInverseHalf = 1e8f;

    void Clear();
    void Set(const CBox& box);
    void Set(const CVector3& center, const CVector3& half);
    // The segment from start to end against the ellipsoid: on a hit end moves to where the
    // segment enters it (or leaves, when it starts inside), with the parameter and the surface
    // normal when asked for.
    bool IntersectSegment(const CVector3& start, CVector3& end, CVector3* pNormal, float* pFraction) const;
};

// One animatable node of a mesh's hierarchy, held by value in its container's array. A mesh's
// own elements carry the bind pose; a model's copies carry the instance's animation.
class CMeshElement : public CTransformNode
{
public:
    static constexpr int Levels = 4;

    CMeshElement();

    int m_iNodeType = 0;
    char m_sName[32] = {};
    int m_iParentIndex = -1;
    int m_iIndex = 0;
    CMeshNode* m_apNode[Levels] = {};  // the file node of each level of detail
    int m_aiNodeIndex[Levels] = {};
    float m_fTime = -1.0f;             // time the tracks were last evaluated at; -1: never
    int m_aiKey[3] = {-1, -1, -1};     // segments last found in the rotation, position, scale tracks

    CBox m_Box = {};  // the node's box, element space
    CBoundingBox m_BoxRecord;
    bool m_bGeometry = false;  // the box counts towards the mesh's
    bool m_bAnimated = false;  // a track of its node holds more than one key
};

// The segment against an element's box record, tested in the element's space; on a hit the
// end goes back to world space and the normal is turned by the element's world matrix.
bool RayTestElementBox(CMeshElement& element, const CVector3& start, CVector3& end, CVector3* pNormal,
                       float* pFraction);

// An array of elements and the hierarchy they form: the base of the mesh and of its instances.
// The array is allocated once for its full size, so the links between elements stay valid.
class CElementHierarchy
{
public:
    CElementHierarchy() = default;
    CElementHierarchy(const CElementHierarchy&) = delete;
    CElementHierarchy& operator=(const CElementHierarchy&) = delete;
    virtual ~CElementHierarchy() = default;

    // Animation frames of the key tracks.
    virtual int GetFrameCount() const = 0;
    // Evaluates element i's tracks at time t into the model's element i (the model's own
    // elements when model is null); false when that element already shows time t.
    virtual bool AnimateElementAt(CElementHierarchy* pModel, float t, int i) = 0;
    // The same at the element's stored time, always.
    virtual void AnimateElement(CElementHierarchy* pModel, int i);
    // Blends element i between times ta and tb by f.
    virtual bool BlendElement(CElementHierarchy* pModel, float ta, float tb, float f, int i) = 0;
    // Appends a copy of every element to the model (allocating when it has none) and copies
    // the lip flag.
    virtual void CopyElementsTo(CElementHierarchy* pModel);
    // The lightmap coordinates this model draws render batch i with, in place of the batch's
    // own; null to use the batch's.
    virtual const float* GetLightmapCoords(int) const { return nullptr; }

    // Room for n elements in their first state; false for 0.
    bool AllocateElements(int n);
    // Copies the template into the next free element, links it (a child goes first in its
    // parent's child list; a second or later root goes right after element 0 among the roots)
    // and returns its index; -1 when the array is full or the parent is not there yet.
    int AppendElement(const CMeshElement& element);
    void FreeElements();

    CMeshElement* GetElements() { return m_aElements.get(); }
    const CMeshElement* GetElements() const { return m_aElements.get(); }
    int GetElementCount() const { return m_iElementCount; }
    // Element i, or null outside the array.
    CMeshElement* GetElement(int i) { return i >= 0 && i < m_iElementCount ? &m_aElements[size_t(i)] : nullptr; }
    bool HasLipNodes() const { return m_bLip; }

protected:
    std::unique_ptr<CMeshElement[]> m_aElements;
    int m_iElementCapacity = 0;
    int m_iElementCount = 0;
    bool m_bLip = false;
};
