#pragma once

#include "core/Vector3.h"

#include <cstdint>

class CControlObject;

// What a segment trace through a level asks for and what it found. Every tester that reports a
// hit moves the segment's end point to the hit, so a later tester finds only nearer hits and the
// last hit reported is the nearest.
struct CTraceRecord
{
    static constexpr int32_t WantNormal = 1;
    static constexpr int32_t WantParameter = 2;

    int32_t m_iOptions = 0;
    CVector3 m_vNormal = {0.0f, 0.0f, 0.0f};
    float m_fParameter = 0.0f;
    // Flag bits a traced object must carry (besides 0x1 and 0x8).
    uint32_t m_uFlagMask = 0;
    CControlObject* m_pHitObject = nullptr;
    int32_t m_iHitElement = -1;  // the mesh element hit, by index; -1 none
    // Never hit.
    CControlObject* m_pExcluded = nullptr;
};

// What a level trace hit first.
enum ETraceResult : int
{
    TraceHitNothing = 0,
    TraceHitTerrain = 1,
    TraceHitObject = 2,
    TraceHitTrees = 3,
};
