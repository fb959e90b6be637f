#pragma once

#include <string>

class CAlphaTris;
class CLightList;

// What the renderer reads of the level it loads objects into or draws: the prefix of its
// lightmap paths, its object fade ranges, its lights and its transparent triangles. The world's
// level owns the lists, fills one of these and makes it current for its loading and its render
// passes; with none current, nothing is handed to a level. Main thread only.
struct CRenderLevel
{
    std::string m_sDataFolder;          // prefix of the "LMaps/" lightmap paths
    float m_fObjectsNear = 20000.0f;    // objects fade out from here...
    float m_fObjectsFar = 30000.0f;     // ...to here (scaled by the zoom factor)
    CLightList* m_pLights = nullptr;
    CAlphaTris* m_pAlphaTris = nullptr;

    static CRenderLevel* GetCurrent();
    static void SetCurrent(CRenderLevel* pLevel);
};
