/*
 * Answers the mesh code's questions about textures and texture units, and holds the one zoom
 * factor, 1 until set.
 */
#include "render/MeshRendering.h"

#include "render/GLFunctionTable.h"
#include "render/Render.h"
#include "render/TextureManager.h"

namespace
{
float g_fZoomFactor = 1.0f;
}

int TextureUnitCount() { return GLCaps.nTextureUnits; }

bool TextureHasAlpha(const CTextureEntry* pTexture) { return pTexture && pTexture->m_bAlpha; }

float GetZoomFactor() { return g_fZoomFactor; }

void SetZoomFactor(float fZoom) { g_fZoomFactor = fZoom; }
