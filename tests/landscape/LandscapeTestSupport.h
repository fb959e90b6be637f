#pragma once

#include "LandscapeFixtures.h"
#include "TestSupport.h"

#include "core/Console.h"
#include "landscape/Landscape.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The level side the landscape parts ask: a terrain, a grid extent, one view's water state and
// a switch that makes every object trace hit.
class CTestLandscapeLevel : public CLandscapeLevel
{
public:
    CTerrain* GetTerrain() const override { return m_pTerrain; }
    void GetGridExtent(float& x, float& z) const override
    {
        x = m_fGridX;
        z = m_fGridZ;
    }
    CWaterView* GetCurrentWaterView() override { return m_bHasView ? &m_View : nullptr; }
    bool TraceLandscapeObjects(const CVector3&, CVector3&) override
    {
        ++m_iObjectTraces;
        return m_bObjectsHideSun;
    }

    CTerrain* m_pTerrain = nullptr;
    float m_fGridX = 8000.0f;
    float m_fGridZ = 8000.0f;
    bool m_bHasView = true;
    CWaterView m_View;
    bool m_bObjectsHideSun = false;
    int m_iObjectTraces = 0;
};

// Chunks into an object's LoadChunks, through a file in the current folder, as a level hands
// over its chunk's payload.
inline void LoadFromChunks(CSerializableObject& object, const std::vector<uint8_t>& payload)
{
    FILE* file = std::fopen("chunks.bin", "w+b");
    std::fwrite(payload.data(), 1, payload.size(), file);
    std::fseek(file, 0, SEEK_SET);
    object.LoadChunks(file, int(payload.size()));
    std::fclose(file);
}

// What an object's Save writes.
inline std::vector<uint8_t> SavedBytes(CSerializableObject& object)
{
    FILE* file = std::fopen("saved.bin", "w+b");
    object.Save(file);
    std::vector<uint8_t> bytes(size_t(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        bytes.clear();
    std::fclose(file);
    return bytes;
}

// A terrain over a raw height map written into the current folder (values 0 .. 255 per
// sample), initialised with texture names (loaded only when the engine has a texture manager).
inline std::unique_ptr<CTerrain> MakeTerrain(const CTestFolder& folder, int side,
                                             const std::function<float(int, int)>& value, float sizeX, float sizeY,
                                             float sizeZ)
{
    folder.WriteFile("height.raw", LandscapeFixtures::RawHeightMap(side, side, value));
    auto terrain = std::make_unique<CTerrain>();
    terrain->Init("height.raw", "colour.tga", "detail.tga", nullptr, sizeX, sizeY, sizeZ, 64.0f);
    return terrain;
}

// The console's lines printed since a count of lines, joined (each keeps its own line end).
inline std::string ConsoleSince(size_t before)
{
    std::vector<std::string> lines = CConsole::Instance().Lines();
    std::string text;
    for (size_t i = before; i < lines.size(); ++i)
        text += lines[i];
    return text;
}
