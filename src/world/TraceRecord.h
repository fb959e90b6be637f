#pragma once

#include "core/Vector3.h"
#include "landscape/Landscape.h"

#include <cstdint>

class CControlObject;

// What a segment trace through a level asks for and what it found. Every tester that reports a
// hit moves the segment's end point to the hit, so a later tester finds only nearer hits and the
// last hit reported is the nearest. The options, normal and parameter are the landscape's trace
// (CSegmentTrace), so the terrain and the trees fill the level's record as it is.
struct CTraceRecord : public CSegmentTrace
{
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
