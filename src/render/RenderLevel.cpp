/*
 * Holds a borrowed pointer to the current level and answers lightmap lookups by binary search in a
 * cached, upper-cased directory listing.
 */
#include "render/RenderLevel.h"

#include "platform/FileSystem.h"
#include "platform/TextCase.h"

#include <algorithm>

namespace
{
// Not owned: a level must be unset here before it is destroyed.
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

bool CRenderLevel::HasLightmapFile(std::string_view name)
{
    // The flag, not the list's size, marks the listing done, so an empty folder isn't listed
    // again.
    if (!m_bLightmapsListed || m_sListedFolder != m_sDataFolder)
    {
        m_asLightmapFiles = CFileSystem::ListDirectory(m_sDataFolder + "LMaps");
        for (std::string& file : m_asLightmapFiles)
            for (char& c : file)
                c = UpperAscii(c);
        // Sorted after upper-casing, since binary_search needs the order of the final strings.
        std::sort(m_asLightmapFiles.begin(), m_asLightmapFiles.end());
        m_sListedFolder = m_sDataFolder;
        m_bLightmapsListed = true;
    }
    std::string key(name);
    for (char& c : key)
        c = UpperAscii(c);
    return std::binary_search(m_asLightmapFiles.begin(), m_asLightmapFiles.end(), key);
}
