#pragma once

#include "render/Material.h"

#include <memory>
#include <string_view>
#include <vector>

class CTextureManager;

// Shares equal materials by reference count and animates those that change with time (texture
// frames, coordinate modifiers) once per frame. Main thread only.
class CMaterialManager
{
public:
    // Textures of freed materials go back to the texture manager (when there is one). Becomes
    // the engine's material manager.
    explicit CMaterialManager(CTextureManager* pTextures);
    // Frees every material; their textures are left to the texture manager's own shutdown.
    ~CMaterialManager();
    CMaterialManager(const CMaterialManager&) = delete;
    CMaterialManager& operator=(const CMaterialManager&) = delete;

    // The engine's material manager, or null while there is none.
    static CMaterialManager* Instance();

    CTextureManager* GetTextureManager() const { return m_pTextures; }

    // The material of these layers, culling and variant key: a managed material with the same
    // keys whose first iLayerCount layers equal the given ones gains a reference (the caller
    // keeps the texture references its layers hold), otherwise a new material takes over the
    // layers' texture references. pCreated tells which happened. Null for more than 8 layers.
    CMaterial* Get(const CMaterialLayer* pLayers, int iLayerCount, int iCullMode, int iVariantKey,
                   bool* pCreated = nullptr);
    // One reference less; the last one releases the material's textures and frees it. Null and
    // pointers the manager does not hold are ignored.
    void Release(CMaterial* pMaterial);
    bool IsManaged(const CMaterial* pMaterial) const;
    // References of a managed material; 0 for any other pointer.
    int GetReferenceCount(const CMaterial* pMaterial) const;
    int GetMaterialCount() const { return int(m_apAll.size()); }
    int GetAnimatedCount() const { return int(m_apAnimated.size()); }

    // Advances the animated materials to the game time t (seconds).
    void Animate(float t);

private:
    struct SRecord
    {
        std::unique_ptr<CMaterial> m_pMaterial;
        int m_iRefCount = 0;
    };

    SRecord* Find(const CMaterial* pMaterial) const;

    CTextureManager* m_pTextures;
    std::vector<std::unique_ptr<SRecord>> m_apAll;
    std::vector<SRecord*> m_apAnimated;
};

// Equality of layers as the manager shares them: stages, state, textures, coordinate sets and
// the modifiers' settings (not their running values).
bool SameLayer(const CMaterialLayer& a, const CMaterialLayer& b);
// A layer with a modifier or a frame animation on any stage.
bool IsAnimatedLayer(const CMaterialLayer& layer);

// The texture name lists of "Data/Textures/Alpha.scr" (LoadMaterialFlags, Render.h): top-level
// "Alpha" and "DoubleSided" statements, each naming one texture. Whether the name (without regard to case) is on the list.
bool IsAlphaTexture(std::string_view name);
bool IsDoubleSidedTexture(std::string_view name);
