#pragma once

#include <cstdint>
#include <vector>

class CPhysicsLevel;

// Builds the empty path map over a level's terrain: cells of the builder's size from one cell
// before the terrain's corner, a row of cells a multiple of 8 wide (whole bytes), and a blocked
// border two cells thick around the terrain, so that no 3 x 3 clearance test from a cell that can
// be entered reaches outside the map. The columns added to reach a whole byte stay free.
class CPathMapBuilder
{
public:
    // The largest map built, in cells along each side; a terrain larger than that gets none.
    static constexpr int MaxCellsPerSide = 16384;

    // Cells below 1 unit become 1.
    explicit CPathMapBuilder(float cellSize);

    // Width, height, origin and lengths from the terrain's size; false (with a message) without
    // terrain or for a size that makes no map.
    bool ComputeSize(CPhysicsLevel* level);
    // The map's bits, all free but the border; false as ComputeSize.
    bool Build(CPhysicsLevel* level, std::vector<uint8_t>& map);

    float GetCellSize() const { return m_fCellSize; }
    float GetHalfCellSize() const { return m_fHalfCellSize; }
    int32_t GetWidth() const { return m_iWidth; }
    int32_t GetHeight() const { return m_iHeight; }
    float GetOriginX() const { return m_fOriginX; }
    float GetOriginZ() const { return m_fOriginZ; }
    int32_t GetBytesPerRow() const { return m_iBytesPerRow; }
    int32_t GetLength() const { return m_iLength; }

private:
    float m_fCellSize;
    float m_fHalfCellSize;
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iTerrainWidth = 0;  // the cells over the terrain and its border, before the width is made whole bytes
    float m_fOriginX = 0.0f;
    float m_fOriginZ = 0.0f;
    int32_t m_iBytesPerRow = 0;
    int32_t m_iLength = 0;
};
