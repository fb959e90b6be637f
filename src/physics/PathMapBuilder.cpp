/*
 * Turns a terrain's size into a bit-per-cell grid with its edges blocked. Build runs ComputeSize
 * first, which sets the dimensions that both the allocation and the bit positions then rely on.
 */
#include "physics/PathMapBuilder.h"

#include "core/Log.h"
#include "physics/PhysicsObject.h"

#include <cmath>

CPathMapBuilder::CPathMapBuilder(float cellSize)
    : m_fCellSize(cellSize >= 1.0f ? cellSize : 1.0f), m_fHalfCellSize(m_fCellSize * 0.5f)
{
}

bool CPathMapBuilder::ComputeSize(CPhysicsLevel* level)
{
    CVector3 size;
    if (!level || !level->GetTerrainSize(size))
        return false;
    // Sizes may be negative, hence fabs. With cells of 100, a terrain 1000 wide gives 10 columns,
    // so 12 with the border, stored as 16 in 2 bytes.
    const double columns = std::ceil(std::fabs(double(size.x)) / m_fCellSize);
    const double rows = std::ceil(std::fabs(double(size.z)) / m_fCellSize);
    // Written negated so that a NaN size fails too, before the casts to int and before any member
    // changes.
    if (!(columns + 2 <= MaxCellsPerSide && rows + 2 <= MaxCellsPerSide))
    {
        CrashLogPrintf("ERROR: [CPathMapBuilder::ComputeSize] a terrain of %g x %g makes no path map of cells of %g "
                       "(at most %d cells a side)\n",
                       double(size.x), double(size.z), double(m_fCellSize), MaxCellsPerSide);
        return false;
    }
    m_iTerrainWidth = int32_t(columns) + 2;
    m_iWidth = (m_iTerrainWidth + 7) / 8 * 8;
    m_iHeight = int32_t(rows) + 2;
    m_fOriginX = m_fOriginZ = -m_fCellSize;
    m_iBytesPerRow = m_iWidth / 8;
    m_iLength = m_iHeight * m_iBytesPerRow;
    return true;
}

bool CPathMapBuilder::Build(CPhysicsLevel* level, std::vector<uint8_t>& map)
{
    if (!ComputeSize(level))
        return false;
    map.assign(size_t(m_iLength), 0);
    auto block = [&](int x, int z) {
        const int bit = x + z * m_iWidth;
        map[size_t(bit / 8)] = uint8_t(map[size_t(bit / 8)] | (1u << (bit % 8)));
    };
    const int w = m_iTerrainWidth;
    for (int x = 0; x < w; ++x)
        for (int z : {0, 1, m_iHeight - 2, m_iHeight - 1})
            block(x, z);
    // Uses the terrain width, not the padded one, so the far border touches the terrain.
    for (int z = 0; z < m_iHeight; ++z)
        for (int x : {0, 1, w - 2, w - 1})
            block(x, z);
    return true;
}
