#include "render/MeshRendering.h"

#include "render/GLFunctionTable.h"

int TextureUnitCount() { return GLCaps.nTextureUnits; }

// Stand-in until the texture manager is there.
bool TextureHasAlpha(const CTextureEntry*) { return false; }
