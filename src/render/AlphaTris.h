#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMeshModel;
struct CMaterial;

// A transparent triangle in world space, drawn sorted with the level's other transparent
// geometry instead of through the render queue.
struct CAlphaTriangle
{
    CVector3 m_avCorner[3];
    float m_afTexCoord[3][2];  // mapping channel 1
    CMaterial* m_pMaterial;
    uint32_t m_uReserved;
    // The model whose static faces these are (persistent triangles), or null.
    const CMeshModel* m_pOwner;
};

// A level's transparent triangles: a persistent array that static geometry fills once, when a
// model loads, and that is drawn every frame until the level goes; and a per-frame array that
// animated geometry fills each frame and that every drawing empties. Each holds up to 2048
// triangles and takes no more. Writers bracket their appends with BeginInput and EndInput.
// Drawn in the level's second pass, blended, with a material change only where consecutive
// triangles differ in material.
class CAlphaTris
{
public:
    static constexpr int Capacity = 2048;

    CAlphaTris();
    // Owners that outlive the list (their object moved to another level) forget it.
    ~CAlphaTris();
    CAlphaTris(const CAlphaTris&) = delete;
    CAlphaTris& operator=(const CAlphaTris&) = delete;

    // Input on, with the state word (0x6300) and an optional matrix that appended corners are
    // transformed by.
    void BeginInput(int32_t iState, const CMatrix4* pTransform);
    // Appends to the persistent or the per-frame array; false when that array is full.
    bool Append(bool bPersistent, const CAlphaTriangle& triangle);
    void EndInput();

    bool IsInputOn() const { return m_bInput; }
    int GetCount(bool bPersistent) const { return bPersistent ? m_iPersistentCount : m_iFrameCount; }
    const CAlphaTriangle* GetTriangles(bool bPersistent) const
    {
        return bPersistent ? m_aPersistent.get() : m_aFrame.get();
    }
    // Empties the per-frame array (done by every drawing).
    void ClearFrame() { m_iFrameCount = 0; }
    // The persistent triangles from index first on are the owner's: a model that hands its
    // static faces over names itself, so that they go with it.
    void ClaimPersistent(int first, CMeshModel* owner);
    // Takes the owner's persistent triangles out, keeping the others in their order: a mesh
    // object that goes leaves no faces behind, nor materials its mesh may free.
    void RemoveOwner(const CMeshModel* owner);

    // Draws both arrays, then empties the per-frame one. Drawing while a writer is still
    // appending draws nothing and drops the per-frame triangles.
    void Render();

private:
    bool m_bInput = false;
    int32_t m_iState = 0;
    const CMatrix4* m_pTransform = nullptr;
    std::unique_ptr<CAlphaTriangle[]> m_aPersistent;
    int m_iPersistentCount = 0;
    std::unique_ptr<CAlphaTriangle[]> m_aFrame;
    int m_iFrameCount = 0;
    // Materials these triangles cannot show as asked are reported once, not every frame.
    uint8_t m_uReported = 0;
    // The models that own persistent triangles here.
    std::vector<CMeshModel*> m_apOwners;

    void DrawArray(const CAlphaTriangle* pTriangles, int iCount);
};
