#include "render/MeshRendering.h"

#include "render/GLFunctionTable.h"
#include "render/Render.h"
#include "render/TextureManager.h"

namespace
{
float s_fZoomFactor = 1.0f;
}

int TextureUnitCount() { return GLCaps.nTextureUnits; }

bool TextureHasAlpha(const CTextureEntry* pTexture) { return pTexture && pTexture->m_bAlpha; }

float GetZoomFactor() { return s_fZoomFactor; }

void SetZoomFactor(float fZoom) { s_fZoomFactor = fZoom; }
