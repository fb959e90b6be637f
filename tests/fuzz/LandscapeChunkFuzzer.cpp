// The landscape's level chunks: the first byte picks the part (terrain, sky, trees with their
// grass, a grass field, water), the rest is its chunk payload as a level hands it over; what
// was read is saved again.
#include "FuzzSupport.h"

#include "landscape/Landscape.h"

namespace
{
class CFuzzLevel : public CLandscapeLevel
{
public:
    CTerrain* GetTerrain() const override { return nullptr; }
    void GetGridExtent(float& x, float& z) const override { x = z = 10000.0f; }
    CWaterView* GetCurrentWaterView() override { return nullptr; }
    bool TraceLandscapeObjects(const CVector3&, CVector3&) override { return false; }
};

void ReadAndSave(CSerializableObject& part, const uint8_t* data, size_t size)
{
    if (FILE* file = OpenFuzzStream(data, size))
    {
        part.LoadChunks(file, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
        fclose(file);
    }
    if (FILE* out = fopen("saved.bin", "wb"))
    {
        part.Save(out);
        fclose(out);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (size == 0)
        return 0;
    CFuzzLevel level;
    switch (data[0] % 5)
    {
    case 0:
    {
        CTerrain terrain;
        ReadAndSave(terrain, data + 1, size - 1);
        break;
    }
    case 1:
    {
        CSky sky;
        ReadAndSave(sky, data + 1, size - 1);
        break;
    }
    case 2:
    {
        CTrees trees(&level);
        ReadAndSave(trees, data + 1, size - 1);
        CGrassField grass;
        grass.BuildFromTrees(&trees);
        ReadAndSave(grass, nullptr, 0);
        CVector3 end = {9000.0f, 5.0f, 9000.0f};
        trees.TraceSegment({10.0f, 5.0f, 10.0f}, end, nullptr);
        break;
    }
    case 3:
    {
        CGrassField grass;
        ReadAndSave(grass, data + 1, size - 1);
        break;
    }
    default:
    {
        CWater water(&level);
        ReadAndSave(water, data + 1, size - 1);
        water.SetTime(1.5f);
        int current, previous;
        float blend;
        water.ComputeFrames(current, previous, blend);
        break;
    }
    }
    return 0;
}
