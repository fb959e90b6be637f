#include "render/MeshRendering.h"

// Stand-ins until the texture manager and the capability record are there.
int TextureUnitCount() { return 0; }
bool TextureHasAlpha(const CTextureEntry*) { return false; }
