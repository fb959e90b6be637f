#include "render/RenderLevel.h"

namespace
{
CRenderLevel* g_pCurrentLevel = nullptr;
}

CRenderLevel* CRenderLevel::GetCurrent()
{
    return g_pCurrentLevel;
}

void CRenderLevel::SetCurrent(CRenderLevel* pLevel)
{
    g_pCurrentLevel = pLevel;
}
