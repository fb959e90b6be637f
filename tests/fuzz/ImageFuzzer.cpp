// Texture files: JPEG, PNG, TGA and "TMAP" recognised by their first bytes, as the texture
// manager reads them.
#include "FuzzSupport.h"

#include "render/ImageLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("texture.img", data, size);
    ImageLib::LoadTextureImages("texture.img");
    return 0;
}
