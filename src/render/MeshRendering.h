#pragma once

class CTextureEntry;

// What the mesh code reads of the renderer's state.

// Texture units the driver offers (0 before a context exists).
int TextureUnitCount();
// Whether a texture was uploaded with an alpha channel; false for null.
bool TextureHasAlpha(const CTextureEntry* pTexture);
// The engine-wide zoom factor: GetZoomFactor and SetZoomFactor (Render.h).
