/*
 * Gives terrain and trees whose traces never report a hit, a terrain height fixed at -100, and the
 * process-wide tree switch.
 */
#include "landscape/LandscapeParts.h"

bool CTerrain::TraceSegment(const CVector3&, CVector3&, CTraceRecord*)
{
    return false;
}

float CTerrain::GetHeight(float, float, CVector3*, int)
{
    return -100.0f;
}

CTrees::CTrees(CLevel* level, const char* fileName) : CTrees(level)
{
    m_sFileName = fileName ? fileName : "";
}

bool CTrees::TraceSegment(const CVector3&, CVector3&, CTraceRecord*)
{
    return false;
}

bool& TreesDisabled()
{
    static bool disabled = false;
    return disabled;
}
