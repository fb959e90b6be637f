#include "render/MaterialManager.h"
#include "render/MeshBase.h"

void CMaterialList::CopyFrom(const CMaterialList& other)
{
    ReleaseAll();
    Allocate(other.GetCount());
    CMaterialManager* manager = CMaterialManager::Instance();
    if (!manager)
        return;  // nothing can be shared without the manager: the slots stay empty
    for (int i = 0; i < other.GetCount(); ++i)
        if (const CMaterial* material = other.Get(i))
            m_apMaterials[size_t(i)] =
                manager->Get(material->m_aLayers, material->m_iLayerCount, material->m_iCullMode, material->m_iVariantKey);
}

void CMaterialList::ReleaseAll()
{
    CMaterialManager* manager = CMaterialManager::Instance();
    for (CMaterial* material : m_apMaterials)
        if (manager)
            manager->Release(material);
        else
            delete material;  // no manager: nobody else can hold it
    m_apMaterials.clear();
}
