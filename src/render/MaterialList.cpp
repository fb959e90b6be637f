#include "render/MeshBase.h"

void CMaterialList::CopyFrom(const CMaterialList& other) { m_apMaterials = other.m_apMaterials; }

void CMaterialList::ReleaseAll() { m_apMaterials.clear(); }
