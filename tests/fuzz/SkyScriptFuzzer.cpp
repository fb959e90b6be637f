// Sky scripts and tree placement scripts: the input as a ".scr" file read by a sky, then by
// trees placed over a small terrain; both are saved again.
#include "FuzzSupport.h"

#include "landscape/Landscape.h"

#include <cstring>

namespace
{
class CFuzzLevel : public CLandscapeLevel
{
public:
    CTerrain* GetTerrain() const override { return m_pTerrain; }
    void GetGridExtent(float& x, float& z) const override { x = z = 8000.0f; }
    CWaterView* GetCurrentWaterView() override { return nullptr; }
    bool TraceLandscapeObjects(const CVector3&, CVector3&) override { return false; }
    CTerrain* m_pTerrain = nullptr;
};

// A flat terrain of 17 x 17 samples, 4000 units a side.
void WriteFlatMap()
{
    uint8_t bytes[8 + 17 * 17 * 4] = {};
    const int32_t side = 17;
    std::memcpy(bytes, &side, 4);
    std::memcpy(bytes + 4, &side, 4);
    WriteFuzzFile("flat.raw", bytes, sizeof bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("input.scr", data, size);
    {
        CSky sky("input.scr");
        if (FILE* out = fopen("sky.bin", "wb"))
        {
            sky.Save(out);
            fclose(out);
        }
    }
    WriteFlatMap();
    CTerrain terrain;
    terrain.Init("flat.raw", "c.tga", "d.tga", nullptr, 4000.0f, 100.0f, 4000.0f, 8.0f);
    CFuzzLevel level;
    level.m_pTerrain = &terrain;
    CTrees trees(&level, "input.scr");
    if (FILE* out = fopen("trees.bin", "wb"))
    {
        trees.Save(out);
        fclose(out);
    }
    return 0;
}
