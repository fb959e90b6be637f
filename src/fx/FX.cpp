/*
 * Publishes the effect manager when it is constructed and withdraws it when it is destroyed.
 */
#include "fx/FX.h"

namespace
{
CFXGlobalManager* g_pFXGlobalManager = nullptr;
} // namespace

CFXGlobalManager::CFXGlobalManager()
{
    g_pFXGlobalManager = this;
}

CFXGlobalManager::~CFXGlobalManager()
{
    // A newer manager may have taken the pointer; it must stay.
    if (g_pFXGlobalManager == this)
        g_pFXGlobalManager = nullptr;
}

void CFXGlobalManager::Initialize()
{
}

CFXGlobalManager* GetFXGlobalManager()
{
    return g_pFXGlobalManager;
}
