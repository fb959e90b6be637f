#pragma once

#include "render/Material.h"

#include <vector>

class CTextureManager;

// Shares equal materials by reference count. Get hands out a material equal to a description,
// making it when there is none; Release gives a reference back, and the last one frees the
// material with its texture references. One manager serves the engine (Instance()).
class CMaterialManager
{
public:
    // Textures of freed materials are released through the texture manager (none: kept).
    explicit CMaterialManager(CTextureManager* pTextures);
    // Frees every material; textures are not released (the texture manager goes separately).
    ~CMaterialManager();
    CMaterialManager(const CMaterialManager&) = delete;
    CMaterialManager& operator=(const CMaterialManager&) = delete;

    // The engine's manager, or null while there is none.
    static CMaterialManager* Instance();

    // The material with these keys whose first iLayerCount layers equal the given ones, with
    // one more reference; otherwise a new one holding a copy of the layers, which takes over a
    // reference to each of their textures. Null for more than 8 layers.
    CMaterial* Get(const CMaterialLayer* pLayers, int iLayerCount, int iCullMode, int iVariantKey);
    // One reference less; the last frees the material and releases its textures. A material
    // the manager does not hold is freed at once.
    void Release(CMaterial* pMaterial);
    bool IsManaged(const CMaterial* pMaterial) const;
    int GetReferenceCount(const CMaterial* pMaterial) const;

private:
    struct SRecord
    {
        CMaterial* m_pMaterial;
        int m_iReferences;
    };

    void ReleaseTextures(CMaterial& material);

    CTextureManager* m_pTextures;
    std::vector<SRecord> m_aAll;
    std::vector<CMaterial*> m_apAnimated;
};

// Layer equality of material sharing: stage count, state word, and per stage the mode,
// texture, coordinate set, frames and every modifier's settings.
bool SameLayer(const CMaterialLayer& a, const CMaterialLayer& b);
