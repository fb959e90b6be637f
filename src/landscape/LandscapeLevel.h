#pragma once

#include "core/Vector3.h"

#include <cstdint>

class CTerrain;
class CTextureEntry;

// What a segment trace of the landscape asks for and answers. The level's own trace record
// derives from it, so its traces hand their record on as it is.
struct CSegmentTrace
{
    static constexpr int32_t WantNormal = 1;
    static constexpr int32_t WantParameter = 2;

    int32_t m_iOptions = 0;
    CVector3 m_vNormal = {0.0f, 0.0f, 0.0f};
    float m_fParameter = 0.0f;  // the fraction of the segment to the hit
};

// The water's share of one view: its reflection texture (made by the water on first use, freed
// with the view) and whether the water showed in it when last tested.
class CWaterView
{
public:
    CWaterView() = default;
    ~CWaterView();
    CWaterView(const CWaterView&) = delete;
    CWaterView& operator=(const CWaterView&) = delete;

    CTextureEntry* m_pReflection = nullptr;
    bool m_bVisible = true;
};

// What the landscape asks of the level that owns it; the world's level implements it. Main
// thread only.
class CLandscapeLevel
{
public:
    // The level's terrain, or null.
    virtual CTerrain* GetTerrain() const = 0;
    // The object grid's extent along x and z ((cells - 1) x cell size each), for trees placed
    // without terrain.
    virtual void GetGridExtent(float& x, float& z) const = 0;
    // The water state of the view being drawn, or null outside a view.
    virtual CWaterView* GetCurrentWaterView() = 0;
    // True when the segment meets one of the level's objects (end then moves to the hit).
    virtual bool TraceLandscapeObjects(const CVector3& start, CVector3& end) = 0;

protected:
    ~CLandscapeLevel() = default;
};
