/*
 * Turns the precomputed colour file beside a lightmap into per-node colour arrays for a mesh's
 * levels. The loader builds the file's path, reads the whole file and steps through it once, so
 * each level must be consumed exactly for the next to start at the right byte. Before accepting a
 * level it lists the mesh's drawn nodes in element order and requires the file to name the same
 * nodes and triangle counts. Only a level that passed in full is handed to the caller.
 */
#include "render/VertexLighting.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "render/Mesh3DA.h"

namespace
{

constexpr size_t MaxPathLength = 255;
// Three 32-bit values take 12 bytes and the three colours 9, which gives the 21.
constexpr uint64_t RecordBytes = 21;  // word, node, triangle, three RGB colours

// A node that takes part in a level's vertex lighting, with its index in the level's mesh.
struct SDrawnNode
{
    const CMeshNode* m_pNode;
    int m_iIndex;
};

// The drawn nodes of level c. Levels kept inside the level-0 file use its elements' level-c
// nodes (an element has four; deeper levels have none); separate level files use their own
// level-0 nodes.
void CollectDrawnNodes(CMesh3DA* const* apLevels, int c, std::vector<SDrawnNode>& out, int& iNodeCount)
{
    // The caller reuses one list for successive levels, so the last level's nodes must go first.
    out.clear();
    const bool bInFile = apLevels[0]->GetBuildMode() == CMesh3DA::BuildLevelsInFile;
    CMesh3DA& mesh = bInFile ? *apLevels[0] : *apLevels[c];
    const int iLevel = bInFile ? c : 0;
    // Set before the early return, so a level too deep for the elements still gets a result sized
    // for the whole mesh, with no drawn nodes.
    iNodeCount = mesh.GetFile().GetNodeCount();
    if (iLevel >= CMeshElement::Levels)
        return;
    for (int e = 0; e < mesh.GetElementCount(); ++e)
    {
        const CMeshElement& element = mesh.GetElements()[e];
        const CMeshNode* pNode = element.m_apNode[iLevel];
        if (pNode && !IsHiddenNode(*pNode))
            out.push_back({pNode, element.m_aiNodeIndex[iLevel]});
    }
}

}  // namespace

CVertexLighting::CVertexLighting(int iNodeCount)
    : m_apNodes(size_t(iNodeCount), nullptr), m_aaColours(size_t(iNodeCount)), m_apColours(size_t(iNodeCount), nullptr)
{
}

const uint8_t* CVertexLighting::GetColours(int iNode) const
{
    return iNode >= 0 && iNode < GetNodeCount() ? m_apColours[size_t(iNode)] : nullptr;
}

const CMeshNode* CVertexLighting::GetNode(int iNode) const
{
    return iNode >= 0 && iNode < GetNodeCount() ? m_apNodes[size_t(iNode)] : nullptr;
}

void CVertexLighting::SetNode(int iNode, const CMeshNode* pNode, std::vector<uint8_t> aColours)
{
    if (iNode < 0 || iNode >= GetNodeCount())
        return;
    m_apNodes[size_t(iNode)] = pNode;
    m_aaColours[size_t(iNode)] = std::move(aColours);
    // The pointer refers to the buffer now owned by m_aaColours. It stays good until this node is
    // set again or the object is destroyed.
    m_apColours[size_t(iNode)] = m_aaColours[size_t(iNode)].data();
}

std::string VertexLightingPath(std::string_view lightmapPath)
{
    const size_t dot = lightmapPath.rfind('.');
    // The dot's position is also the length of the stem: a dot at 251 gives 255 characters and
    // passes, one at 252 is refused.
    if (dot == std::string_view::npos || dot + 4 > MaxPathLength)
        return {};
    std::string path(lightmapPath.substr(0, dot));
    path += ".cmp";
    return path;
}

void AddVertexLightingFile(CMesh3DA* const* apLevels, int iLevelCount, std::string_view lightmapPath,
                           std::unique_ptr<CVertexLighting>* apResults)
{
    const std::string path = VertexLightingPath(lightmapPath);
    std::vector<uint8_t> file;
    if (path.empty() || iLevelCount <= 0 || !CFileSystem::ReadWholeFile(path, file))
        return;

    CByteReader reader(file.data(), file.size());
    // Values read without being kept still have to be read, since they move the reader on to the
    // name and the level numbers.
    reader.ReadU32();
    reader.ReadU32();
    const uint32_t uNameLength = reader.ReadU32();
    reader.Skip(uNameLength);
    reader.ReadU32();
    const uint32_t uLevelCount = reader.ReadU32();
    const uint32_t uFirstLevel = reader.ReadU32();
    if (reader.Failed() || uLevelCount != uint32_t(iLevelCount))
    {
        CrashLogPrintf("AddVertexLightingFile: Error!!!\n");
        return;
    }

    std::vector<SDrawnNode> aDrawn;
    for (uint32_t c = uFirstLevel; c < uLevelCount; ++c)
    {
        int iNodeCount = 0;
        CollectDrawnNodes(apLevels, int(c), aDrawn, iNodeCount);

        const uint32_t uCounts = reader.ReadU32();
        // The count must equal the drawn nodes, and 4 bytes for each must remain, before the
        // per-node triangle counts are read.
        bool bMatches = !reader.Failed() && uCounts == aDrawn.size() && uint64_t(uCounts) * 4 <= reader.Remaining();
        uint64_t uTotal = 0;
        for (size_t k = 0; bMatches && k < aDrawn.size(); ++k)
        {
            const uint32_t uTriangles = reader.ReadU32();
            bMatches = uTriangles == aDrawn[k].m_pNode->GetTriangleCount();
            uTotal += uTriangles;
        }
        if (!bMatches)
        {
            CrashLogPrintf("AddVertexLightingFile: lightmap [%s] doent match object structure\n", path.c_str());
            return;
        }
        // Checked before any colour buffer is allocated. With 100 bytes left, 100 / 21 allows 4
        // triangles, so a total of 5 is refused.
        if (uTotal > reader.Remaining() / RecordBytes)
        {
            CrashLogPrintf("AddVertexLightingFile: plik z oswietleniem nie zgadza sie z modelem!\n");
            return;
        }

        auto pResult = std::make_unique<CVertexLighting>(iNodeCount);
        for (size_t k = 0; k < aDrawn.size(); ++k)
        {
            const uint32_t uTriangles = aDrawn[k].m_pNode->GetTriangleCount();
            std::vector<uint8_t> aColours(size_t(uTriangles) * 12);
            for (uint32_t t = 0; t < uTriangles; ++t)
            {
                reader.ReadU32();
                const uint32_t uNode = reader.ReadU32();
                const uint32_t uTriangle = reader.ReadU32();
                const std::span<const uint8_t> rgb = reader.ReadSpan(9);
                // The record's node number is the position in the drawn list, not the index in the
                // mesh; m_iIndex gives that one below. Records must come in strict node and
                // triangle order.
                if (reader.Failed() || uNode != k || uTriangle != t)
                {
                    CrashLogPrintf("AddVertexLightingFile: plik z oswietleniem nie zgadza sie z modelem!\n");
                    return;
                }
                for (int corner = 0; corner < 3; ++corner)
                {
                    // RGB is widened to RGBA: triangle 2, corner 1 goes to bytes 28 to 31 and
                    // comes from bytes 3 to 5 of its record.
                    uint8_t* pOut = &aColours[size_t(t) * 12 + size_t(corner) * 4];
                    pOut[0] = rgb[size_t(corner) * 3];
                    pOut[1] = rgb[size_t(corner) * 3 + 1];
                    pOut[2] = rgb[size_t(corner) * 3 + 2];
                    pOut[3] = 255;
                }
            }
            pResult->SetNode(aDrawn[k].m_iIndex, aDrawn[k].m_pNode, std::move(aColours));
        }
        // Stored only once the whole level has been read, so a failure above leaves this slot as
        // the caller had it.
        apResults[c] = std::move(pResult);
    }
}
