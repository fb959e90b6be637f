#pragma once

#include <string>
#include <string_view>
#include <vector>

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

private:
    std::string m_sListedFolder;                 // the data folder the listing is of
    std::vector<std::string> m_asLightmapFiles;  // upper-cased, sorted
    bool m_bLightmapsListed = false;

public:

    // Whether the level's "LMaps/" folder holds a file of this name (letter case ignored). The
    // folder is listed the first time a model asks (for this data folder) and the listing kept:
    // nothing makes lightmaps while the game runs, and objects made by the thousand look for
    // theirs without asking the file system each.
    bool HasLightmapFile(std::string_view name);

    static CRenderLevel* GetCurrent();
    static void SetCurrent(CRenderLevel* pLevel);
};
