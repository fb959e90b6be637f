#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CMesh3DA;
class CMeshNode;

// Precomputed per-corner colours of one level of a mesh model, read from the ".cmp" file
// beside its lightmap: three RGBA colours (alpha 255) per triangle of every drawn node.
class CVertexLighting
{
public:
    explicit CVertexLighting(int iNodeCount);

    // The colours of the node at a file position (12 bytes per triangle), or null when it is
    // not drawn or outside the mesh.
    const uint8_t* GetColours(int iNode) const;
    const CMeshNode* GetNode(int iNode) const;
    int GetNodeCount() const { return int(m_apNodes.size()); }
    // Per node of the mesh, as the vertex-lit drawing takes them.
    std::span<const uint8_t* const> GetNodeColours() const { return m_apColours; }

    // Gives a node its colours.
    void SetNode(int iNode, const CMeshNode* pNode, std::vector<uint8_t> aColours);

private:
    std::vector<const CMeshNode*> m_apNodes;
    std::vector<std::vector<uint8_t>> m_aaColours;
    std::vector<const uint8_t*> m_apColours;
};

// The ".cmp" path of a lightmap path: its extension after the last "." replaced by ".cmp";
// empty when the path has no "." or the result would not fit 255 characters.
std::string VertexLightingPath(std::string_view lightmapPath);

// Reads the ".cmp" file beside a lightmap into apResults[c] for every level c it holds (levels
// before its first level are not written, and a damaged level stops the reading with the
// levels before it kept). A missing file is not an error.
void AddVertexLightingFile(CMesh3DA* const* apLevels, int iLevelCount, std::string_view lightmapPath,
                           std::unique_ptr<CVertexLighting>* apResults);
