#pragma once

#include <cstdint>

// The vertex arrays one element draws, as the mesh code fills them and element drawing reads
// them. The arrays belong to whoever filled the record.
struct CElementArrays
{
    static constexpr int TexCoordSets = 4;

    const float* m_pVertices = nullptr;                   // x, y, z per vertex
    const float* m_pNormals = nullptr;                    // x, y, z per vertex, or null
    const float* m_apTexCoords[TexCoordSets] = {};        // u, v per vertex, each may be null
    const uint8_t* m_pColours = nullptr;                  // R, G, B, A per vertex, or null
    int32_t m_iVertexCount = 0;
    const uint16_t* m_pIndices = nullptr;                 // or null: the vertices in order
    int32_t m_iDrawCount = 0;                             // indices (or vertices) drawn
    int32_t m_iPrimitive = 4;                             // GL_TRIANGLES
    int32_t m_iLightmapSet = -1;                          // set holding lightmap coordinates, or below 0
};
