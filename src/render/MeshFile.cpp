/*
 * Turns the raw bytes of a mesh file into node views that read their arrays in place through fixed
 * byte offsets. Load checks the header, the materials, then the node chain through ReadNode, which
 * collects the byte ranges the nodes claim; after the last node, shared edited arrays are
 * separated, indices are checked and the tracks are prepared. LoadPiece builds a smaller mesh from
 * a loaded one, copying just the records and triangle lists. The node getters check no bounds and
 * rely on what Load has verified. Matrix helpers at the end combine a node's current track values
 * with those of its ancestors.
 */
#include "render/MeshFile.h"

#include "core/MathDispatch.h"
#include "core/Quaternion.h"
#include "platform/ByteOrder.h"
#include "platform/TextCase.h"

#include <cstring>

namespace
{

// Node record fields.
constexpr uint32_t NodeType = 0;
constexpr uint32_t NodeName = 4;
constexpr uint32_t NodeVertexCount = 36;
constexpr uint32_t NodeTriangleCount = 40;
// Four 32-bit counts, one per mapping channel, fill bytes 44 to 59; the entry counts follow in the
// same way from 60 to 75.
constexpr uint32_t NodeChannelTriangles = 44;
constexpr uint32_t NodeChannelEntries = 60;
constexpr uint32_t NodeStoredChannels = 76;
constexpr uint32_t NodeBox = 80;
constexpr uint32_t NodeParent = 104;
// Three 32-bit file offsets in the order position, rotation, scale; 0 means the node has no such
// track.
constexpr uint32_t NodeTracks = 108;
constexpr uint32_t NodeTriangles = 124;
constexpr uint32_t NodeMaterials = 128;
constexpr uint32_t NodeMapTriangles = 132;
constexpr uint32_t NodeMapEntries = 136;
constexpr uint32_t NodePositions = 140;
constexpr uint32_t NodeNormals = 144;
constexpr uint32_t NodeSkin = 148;
constexpr uint32_t NodeNext = 152;

// Header fields.
constexpr uint32_t HeaderNodeCount = 8;
constexpr uint32_t HeaderFrameCount = 12;
constexpr uint32_t HeaderMaterials = 16;
// The material table has a fixed size whatever the count: 16 + 32 * 164 = 5264, so the count
// stands right behind it.
constexpr uint32_t HeaderMaterialCount = 5264;
constexpr uint32_t HeaderTriangleTotal = 5268;
constexpr uint32_t HeaderFirstNode = 5276;

// A fixed name field: NUL-terminated inside it, or cut to leave room for the terminator.
void CopyName(char* out, const uint8_t* field, size_t size)
{
    // With a 32-byte field at most 31 characters are copied, so the terminator lands at out[31] at
    // the latest, even when the field holds no NUL.
    size_t n = 0;
    while (n + 1 < size && field[n])
        ++n;
    std::memcpy(out, field, n);
    out[n] = '\0';
}

CVector3 ReadVector(const uint8_t* p) { return {ReadF32LE(p), ReadF32LE(p + 4), ReadF32LE(p + 8)}; }

}  // namespace

// The cached type and the record must change together. In a piece the record is the piece's own
// copy, so the whole file's node keeps its type.
void CMeshNode::SetType(int iType)
{
    m_iType = iType;
    WriteU32LE(m_pRecord + NodeType, uint32_t(iType));
}

// A track with a single key holds one constant value, so it does not count as animation. The scale
// track may be null, hence the pointer test.
bool CMeshNode::HasAnimatedTrack() const
{
    for (const CKeyTrack* track : m_apTrack)
        if (track && track->GetKeyCount() > 1)
            return true;
    return false;
}

CVector3 CMeshNode::GetPosition(uint32_t v) const { return ReadVector(m_pPositions + 12 * size_t(v)); }

CVector3 CMeshNode::GetNormal(uint32_t v) const { return ReadVector(m_pNormals + 12 * size_t(v)); }

// Three 16-bit vertex indices make a 6-byte row, so triangle 10 starts at byte 60. t must be below
// the triangle count.
void CMeshNode::GetTriangle(uint32_t t, uint16_t out[3]) const
{
    const uint8_t* p = m_pTriangles + 6 * size_t(t);
    out[0] = ReadU16LE(p);
    out[1] = ReadU16LE(p + 2);
    out[2] = ReadU16LE(p + 4);
}

uint16_t CMeshNode::GetTriangleMaterial(uint32_t t) const { return ReadU16LE(m_pMaterials + 2 * size_t(t)); }

uint8_t* CMeshNode::ChannelTriangle(int c, uint32_t t) const
{
    return m_apChannelTriangles[c] + 6 * size_t(t);
}

void CMeshNode::GetChannelTriangle(int c, uint32_t t, uint16_t out[3]) const
{
    const uint8_t* p = ChannelTriangle(c, t);
    out[0] = ReadU16LE(p);
    out[1] = ReadU16LE(p + 2);
    out[2] = ReadU16LE(p + 4);
}

void CMeshNode::GetColour(uint32_t uEntry, uint8_t out[4]) const
{
    std::memcpy(out, m_apChannelEntries[0] + 4 * size_t(uEntry), 4);
}

void CMeshNode::GetTexCoord(int c, uint32_t uEntry, float out[2]) const
{
    const uint8_t* p = m_apChannelEntries[c] + 8 * size_t(uEntry);
    out[0] = ReadF32LE(p);
    out[1] = ReadF32LE(p + 4);
}

// The 36 bytes are two bone numbers (0 to 3), two positions (4 to 27) and two weights (28 to 35).
// Call it just for nodes where HasSkin is true, since m_pSkin is null otherwise.
CSkinWeight CMeshNode::GetSkinWeight(uint32_t v) const
{
    const uint8_t* p = m_pSkin + MeshSkinWeightSize * size_t(v);
    CSkinWeight w;
    w.m_auBone[0] = ReadU16LE(p);
    w.m_auBone[1] = ReadU16LE(p + 2);
    w.m_avPosition[0] = ReadVector(p + 4);
    w.m_avPosition[1] = ReadVector(p + 16);
    w.m_afWeight[0] = ReadF32LE(p + 28);
    w.m_afWeight[1] = ReadF32LE(p + 32);
    return w;
}

// Replaces the two bone numbers and leaves positions and weights alone. A piece still points at
// the whole file's skin data, so a change made through either one shows in both.
void CMeshNode::SetSkinBones(uint32_t v, uint16_t uBoneA, uint16_t uBoneB)
{
    uint8_t* p = m_pSkin + MeshSkinWeightSize * size_t(v);
    WriteU16LE(p, uBoneA);
    WriteU16LE(p + 2, uBoneB);
}

void CMeshNode::PermuteTriangles(const std::vector<uint32_t>& aOrder)
{
    // One array at a time through a copy: triangles (6 bytes), materials (2), channels (6).
    auto permute = [&aOrder, this](uint8_t* p, size_t size) {
        // The old rows are saved first because writing in place would overwrite rows still to be
        // read. With aOrder = {2, 0, 1} the new first triangle is old triangle 2, and the same
        // order for materials and channels keeps them matched to their triangles.
        const std::vector<uint8_t> old(p, p + size * m_uTriangleCount);
        for (uint32_t i = 0; i < m_uTriangleCount; ++i)
            std::memcpy(p + size * i, old.data() + size * aOrder[i], size);
    };
    permute(m_pTriangles, 6);
    permute(m_pMaterials, 2);
    for (uint32_t c = 0; c < m_uStoredChannels; ++c)
        if (HasChannel(int(c)))
            permute(m_apChannelTriangles[c], 6);
}

// Starts from copies of the whole's nodes, whose pointers still lead into the whole's data, then
// redirects the record and triangle lists of each to a new block holding the kept rows.
bool CMeshFile::LoadPiece(const CMeshFile& whole, std::span<const uint8_t> keep)
{
    Refuse("");
    if (!whole.m_bLoaded)
        return Refuse("the whole mesh is not loaded");
    // Marks run through the nodes in chain order without gaps, so their number must equal the sum
    // of all triangle counts before the loop below may index them.
    size_t uSum = 0;
    for (const CMeshNode& node : whole.m_aNodes)
        uSum += node.GetTriangleCount();
    if (keep.size() != uSum)
        return Refuse("triangle marks for another mesh");
    m_aMaterials = whole.m_aMaterials;
    m_uFrameCount = whole.m_uFrameCount;
    m_aNodes = whole.m_aNodes;  // views of the whole's arrays and tracks
    m_aaCopies.reserve(m_aNodes.size());
    const uint8_t* marks = keep.data();
    for (CMeshNode& node : m_aNodes)
    {
        const uint32_t uCount = node.m_uTriangleCount;
        uint32_t uKept = 0;
        for (uint32_t t = 0; t < uCount; ++t)
            uKept += marks[t] != 0;
        // Counts the present channels, as each adds 6 bytes per kept triangle to the block.
        uint32_t uChannels = 0;
        for (int c = 0; c < MeshMappingChannels; ++c)
            uChannels += node.m_auChannelTriangles[c] != 0;
        // One block a node: the record, then the kept triangles, their materials and their
        // mapping triangles channel by channel.
        std::vector<uint8_t>& block = m_aaCopies.emplace_back(MeshNodeRecordSize + size_t(uKept) * (8 + 6 * uChannels));
        // Write position that moves through the block. With 3 kept triangles and 2 channels the
        // block has 156 + 3 * (8 + 12) = 216 bytes: the record, 18 of triangles, 6 of materials
        // and 18 for each channel.
        uint8_t* at = block.data();
        std::memcpy(at, node.m_pRecord, MeshNodeRecordSize);
        // Later type changes now go to the copy. The counts and offsets inside the copied record
        // remain those of the whole file; the getters use the node's members instead.
        node.m_pRecord = at;
        at += MeshNodeRecordSize;
        // Copies the marked rows of one array to the write position and returns where they begin.
        // The source is the node's old pointer, read before the assignment replaces it, and the
        // calls must follow the block's layout.
        auto keepRows = [&](const uint8_t* from, size_t rowSize) {
            uint8_t* const start = at;
            for (uint32_t t = 0; t < uCount; ++t)
                if (marks[t])
                {
                    std::memcpy(at, from + rowSize * t, rowSize);
                    at += rowSize;
                }
            return start;
        };
        node.m_pTriangles = keepRows(node.m_pTriangles, 6);
        node.m_pMaterials = keepRows(node.m_pMaterials, 2);
        for (int c = 0; c < MeshMappingChannels; ++c)
            if (node.m_auChannelTriangles[c] != 0)
            {
                node.m_apChannelTriangles[c] = keepRows(node.m_apChannelTriangles[c], 6);
                // Keeps the channel's count equal to the node's. When no triangle is kept it
                // becomes 0, and HasChannel then reports the channel as absent.
                node.m_auChannelTriangles[c] = uKept;
            }
        node.m_uTriangleCount = uKept;
        m_uTriangleTotal += uKept;
        // Moves on by the node's original count, not the kept one, because the marks cover dropped
        // triangles too.
        marks += uCount;
    }
    m_bLoaded = true;
    return true;
}

// Empties the object and returns false, so a caller can refuse in one statement; Load and
// LoadPiece also use it with an empty reason as a reset. The node list is cleared here, so node
// references are dead afterwards and callers must return at once. The reason is kept as a pointer,
// so pass a string literal.
bool CMeshFile::Refuse(const char* pszReason)
{
    m_aImage.clear();
    m_aImage.shrink_to_fit();
    m_aaCopies.clear();
    m_aMaterials.clear();
    m_aNodes.clear();
    m_apTracks.clear();
    m_uFrameCount = 0;
    m_uTriangleTotal = 0;
    m_bLoaded = false;
    m_pszError = pszReason;
    return false;
}

// An index outside the chain gives null. A root's parent of -1 does too, which is how walks up the
// hierarchy end.
CMeshNode* CMeshFile::FindNode(int iIndex)
{
    return iIndex >= 0 && iIndex < GetNodeCount() ? &m_aNodes[size_t(iIndex)] : nullptr;
}

const CMeshNode* CMeshFile::FindNode(int iIndex) const
{
    return iIndex >= 0 && iIndex < GetNodeCount() ? &m_aNodes[size_t(iIndex)] : nullptr;
}

// Fills one node from its record, whose place inside the image the caller has checked, and whose
// m_iIndex the caller has set. Each array is checked against the image size before its pointer is
// stored, and its range is noted for the sharing checks in Load.
bool CMeshFile::ReadNode(CMeshNode& node, uint32_t uOffset, std::vector<CImageRange>& aRanges)
{
    const size_t size = m_aImage.size();
    uint8_t* const image = m_aImage.data();
    uint8_t* const record = image + uOffset;
    // The hierarchy writes lip types into the record; a record met twice is a chain in a circle.
    aRanges.push_back({uOffset, MeshNodeRecordSize, EImageUse::Exclusive});
    node.m_pRecord = record;
    node.m_iType = ReadS32LE(record + NodeType);
    CopyName(node.m_sName, record + NodeName, sizeof node.m_sName);
    node.m_uVertexCount = ReadU32LE(record + NodeVertexCount);
    node.m_uTriangleCount = ReadU32LE(record + NodeTriangleCount);
    node.m_uStoredChannels = ReadU32LE(record + NodeStoredChannels);
    // This count later serves as a loop bound over arrays of four channels.
    if (node.m_uStoredChannels > MeshMappingChannels)
        return Refuse("mapping channel count above 4");
    for (int c = 0; c < MeshMappingChannels; ++c)
    {
        node.m_auChannelTriangles[c] = ReadU32LE(record + NodeChannelTriangles + 4 * c);
        node.m_auChannelEntries[c] = ReadU32LE(record + NodeChannelEntries + 4 * c);
        // A channel's triangles stand one to one for the node's.
        if (node.m_auChannelTriangles[c] != 0 && node.m_auChannelTriangles[c] != node.m_uTriangleCount)
            return Refuse("mapping channel triangle count differs from the node's");
    }
    node.m_Box.m_vMin = ReadVector(record + NodeBox);
    node.m_Box.m_vMax = ReadVector(record + NodeBox + 12);
    const uint16_t uParent = ReadU16LE(record + NodeParent);
    node.m_iParent = uParent == MeshNoParent ? -1 : int(uParent);
    // Parents must have smaller indices, so node 3 may name 0, 1 or 2 and node 0 must be a root.
    // This rules out loops in the hierarchy and guarantees that NodeBindMatrix's walk ends.
    if (node.m_iParent >= node.m_iIndex)
        return Refuse("parent node does not come before its child");

    // Widened to 64 bits so that byte sizes cannot wrap: 400,000,000 vertices need 4,800,000,000
    // bytes, more than 32 bits can hold.
    const uint64_t uVertices = node.m_uVertexCount;
    const uint64_t uTriangles = node.m_uTriangleCount;
    // Positions, normals and mapping entries are only read; the triangles, their materials and
    // channels (the lip sort, cut meshes) and the skin weights (bone numbers) are edited.
    auto view = [&](uint32_t uField, uint64_t uBytes, uint8_t*& out, EImageUse eUse) {
        // Array offsets count from the start of the file. For an edited array the address of the
        // node's pointer goes along with the range, so that the pointer can be moved to a copy
        // when the bytes turn out to be shared.
        const uint32_t uAt = ReadU32LE(record + uField);
        if (!FitsImage(size, uAt, uBytes))
            return false;
        out = image + uAt;
        aRanges.push_back({uAt, uBytes, eUse, eUse == EImageUse::Edited ? &out : nullptr});
        return true;
    };
    uint64_t uMapTriangleBytes = 0;
    uint64_t uMapEntryBytes = 0;
    for (int c = 0; c < MeshMappingChannels; ++c)
    {
        const uint64_t n = node.m_auChannelTriangles[c];
        // An odd number of 6-byte triangles is followed by 2 bytes of padding, so the next channel
        // starts on a multiple of 4 from the block's start: 3 triangles take 18 + 2 = 20 bytes, 4
        // take 24.
        uMapTriangleBytes += 6 * n + (n % 2 ? 2 : 0);
        // A colour entry in channel 0 is 4 bytes; a texture coordinate in the other channels is
        // two floats, 8 bytes.
        uMapEntryBytes += uint64_t(node.m_auChannelEntries[c]) * (c == 0 ? 4 : 8);
    }
    // The mapping triangles are claimed channel by channel below: each is sorted on its own.
    uint64_t uMapTriangleAt = ReadU32LE(record + NodeMapTriangles);
    uint8_t* pMapEntries = nullptr;
    if (!FitsImage(size, uMapTriangleAt, uMapTriangleBytes) ||
        !view(NodeTriangles, 6 * uTriangles, node.m_pTriangles, EImageUse::Edited) ||
        !view(NodeMaterials, 2 * uTriangles, node.m_pMaterials, EImageUse::Edited) ||
        !view(NodeMapEntries, uMapEntryBytes, pMapEntries, EImageUse::ReadOnly) ||
        !view(NodePositions, 12 * uVertices, node.m_pPositions, EImageUse::ReadOnly) ||
        !view(NodeNormals, 12 * uVertices, node.m_pNormals, EImageUse::ReadOnly))
        return Refuse("node array outside the file");
    for (int c = 0; c < MeshMappingChannels; ++c)
    {
        // The channels lie one behind the other inside the two blocks checked above, so these
        // steps must use the same sizes as the sums did. Absent channels get pointers too; their
        // count of 0 marks them as absent.
        node.m_apChannelTriangles[c] = image + uMapTriangleAt;
        node.m_apChannelEntries[c] = pMapEntries;
        const uint64_t n = node.m_auChannelTriangles[c];
        aRanges.push_back({uMapTriangleAt, 6 * n, EImageUse::Edited, &node.m_apChannelTriangles[c]});
        uMapTriangleAt += 6 * n + (n % 2 ? 2 : 0);
        pMapEntries += uint64_t(node.m_auChannelEntries[c]) * (c == 0 ? 4 : 8);
    }
    // Other node types keep a null skin pointer, which is what HasSkin and the bone check in Load
    // go by.
    if (node.m_iType == MeshNodeSkinned)
    {
        if (ReadU32LE(record + NodeSkin) == 0)
            return Refuse("skinned node without skin weights");
        if (!view(NodeSkin, MeshSkinWeightSize * uVertices, node.m_pSkin, EImageUse::Edited))
            return Refuse("node array outside the file");
    }

    // Same order as m_apTrack: position, rotation, scale.
    static constexpr int kinds[3] = {KeyValueVector, KeyValueRotation, KeyValueVector};
    for (int k = 0; k < 3; ++k)
    {
        const uint32_t uTrack = ReadU32LE(record + NodeTracks + 4 * k);
        if (uTrack == 0)
        {
            // Position and rotation are required, so the matrix functions use those tracks without
            // a null test. A missing scale leaves its pointer null.
            if (k < 2)
                return Refuse("node without position or rotation track");
            continue;
        }
        std::unique_ptr<CKeyTrack> track = CreateKeyTrack(m_aImage, uTrack, kinds[k], &aRanges);
        if (!track)
            return Refuse("damaged key track");
        // The node borrows the track while m_apTracks owns it. Moving the unique_ptr does not move
        // the track itself, so the pointer stays good.
        node.m_apTrack[k] = track.get();
        m_apTracks.push_back(std::move(track));
    }
    return true;
}

// The steps depend on their order: sizes are checked before anything is read, the ranges of all
// nodes are gathered before shared ones are separated, and indices are checked on the final
// arrays. The loaded flag is set last.
bool CMeshFile::Load(std::vector<uint8_t> image)
{
    Refuse("");
    m_aImage = std::move(image);
    const size_t size = m_aImage.size();
    const uint8_t* const header = m_aImage.data();
    if (size < MeshHeaderSize)
        return Refuse("file shorter than its header");
    if (ReadU32LE(header) != MeshFileMagic || ReadU32LE(header + 4) != MeshFileVersion)
        return Refuse("not a mesh file of version 257");

    const uint32_t uNodeCount = ReadU32LE(header + HeaderNodeCount);
    const uint32_t uMaterialCount = ReadU32LE(header + HeaderMaterialCount);
    m_uFrameCount = ReadU32LE(header + HeaderFrameCount);
    m_uTriangleTotal = ReadU32LE(header + HeaderTriangleTotal);
    if (uMaterialCount > MeshMaxMaterials)
        return Refuse("more than 32 materials");
    m_aMaterials.resize(uMaterialCount);
    for (uint32_t i = 0; i < uMaterialCount; ++i)
    {
        const uint8_t* p = header + HeaderMaterials + MeshMaterialRecordSize * i;
        CMeshMaterialRecord& material = m_aMaterials[i];
        // Read before the loop because just the textures in use need a valid channel; the names
        // and channels of unused slots are stored unchecked.
        material.m_iTextureCount = ReadS32LE(p + 160);
        if (material.m_iTextureCount < 0 || material.m_iTextureCount > MeshMaxTextures)
            return Refuse("material with more than 4 textures");
        for (int j = 0; j < MeshMaxTextures; ++j)
        {
            CopyName(material.m_asTexture[j], p + 32 * j, 32);
            material.m_aiMapChannel[j] = ReadS32LE(p + 128 + 4 * j);
            // A texture's channel names a node channel and a texture-coordinate set.
            if (j < material.m_iTextureCount && (material.m_aiMapChannel[j] < 1 || material.m_aiMapChannel[j] > 3))
                return Refuse("texture mapping channel outside 1 to 3");
        }
    }

    // Every node needs a record of its own, so the chain cannot be longer than this.
    if (uint64_t(uNodeCount) * MeshNodeRecordSize > size)
        return Refuse("node count larger than the file");
    // The header takes part as a range of its own, so that a node record laid over it is noticed
    // as shared.
    std::vector<CImageRange> aRanges = {{0, MeshHeaderSize, EImageUse::ReadOnly}};
    // Shared arrays let a small file name far more data than it holds: what the checks walk
    // (keys here, triangles below) and the copies made for edited arrays stay within a bound of
    // the file's size, counted node by node so that no walk runs far past it.
    uint64_t uClaimed = 0;
    // Carried on from node to node, so each range is added to the sum once. For a file of 100,000
    // bytes the claims may reach 1,600,000.
    size_t uCounted = 0;
    // Sized once before the loop: the ranges hold addresses of pointers inside these nodes, and
    // growing the vector later would leave them dangling.
    m_aNodes.resize(uNodeCount);
    // The first offset counts from the start of the file, the later ones from the current node. A
    // 32-bit wrap allows a step back: 6000 + 0xFFFFFF00 gives 5744. The link of the last node is
    // not followed, as the count ends the loop.
    uint32_t uOffset = ReadU32LE(header + HeaderFirstNode);
    for (uint32_t k = 0; k < uNodeCount; ++k)
    {
        if (!FitsImage(size, uOffset, MeshNodeRecordSize))
            return Refuse("node outside the file");
        // Must be set before ReadNode, which compares the parent's number with it.
        m_aNodes[k].m_iIndex = int(k);
        if (!ReadNode(m_aNodes[k], uOffset, aRanges))
            return false;
        for (; uCounted < aRanges.size(); ++uCounted)
            uClaimed += aRanges[uCounted].m_uSize;
        if (uClaimed > MeshSharingFactor * uint64_t(size))
            return Refuse("nodes share more data than 16 times the file's size");
        // Counted from the node, in 32 bits as the exporter wrote it.
        uOffset += ReadU32LE(m_aImage.data() + uOffset + NodeNext);
    }
    // Has to wait for the last node, since any two nodes may share bytes, and has to come before
    // anything edits the arrays.
    if (!SeparateEditedRanges(aRanges, m_aImage.data(), m_aaCopies))
        return Refuse("node record shared with other data (a node chain that runs in a circle)");

    // After this pass the indices can be used without further tests. A node with no vertices
    // passes just when it has no triangles, because index 0 is already too large for it.
    for (const CMeshNode& node : m_aNodes)
    {
        for (uint32_t t = 0; t < node.m_uTriangleCount; ++t)
        {
            uint16_t tri[3];
            node.GetTriangle(t, tri);
            if (tri[0] >= node.m_uVertexCount || tri[1] >= node.m_uVertexCount || tri[2] >= node.m_uVertexCount)
                return Refuse("vertex index outside the node");
            const uint16_t uMaterial = node.GetTriangleMaterial(t);
            if (uMaterial != MeshNoMaterial && uMaterial >= uMaterialCount)
                return Refuse("material number outside the material list");
            for (int c = 0; c < MeshMappingChannels; ++c)
            {
                if (!node.HasChannel(c))
                    continue;
                node.GetChannelTriangle(c, t, tri);
                const uint32_t n = node.m_auChannelEntries[c];
                if (tri[0] >= n || tri[1] >= n || tri[2] >= n)
                    return Refuse("mapping index outside the channel");
            }
        }
        if (node.m_pSkin)
            for (uint32_t v = 0; v < node.m_uVertexCount; ++v)
            {
                const CSkinWeight w = node.GetSkinWeight(v);
                // Bones are still node numbers at this point, so the node count is their limit.
                if (w.m_auBone[0] >= uNodeCount || w.m_auBone[1] >= uNodeCount)
                    return Refuse("bone index outside the node chain");
            }
    }

    for (std::unique_ptr<CKeyTrack>& track : m_apTracks)
        track->Init();
    m_bLoaded = true;
    return true;
}

// The rotation is written first and the translation row then laid over it. Without a scale the
// multiplication is skipped, which equals a scale of 1 on each axis.
void ComposeLocalMatrix(const float* pPosition, const float* pRotation, const float* pScale, CMatrix4& out)
{
    const CQuaternion rotation = {pRotation[0], pRotation[1], pRotation[2], pRotation[3]};
    rotation.ToMatrix(out);
    out.SetRow(3, {pPosition[0], pPosition[1], pPosition[2]});
    if (pScale)
    {
        CMatrix4 scale;
        CMathDispatch::Scale(&scale, pScale[0], pScale[1], pScale[2]);
        // The last argument acts on a vertex first: here the scale, in NodeBindMatrix the child's
        // matrix before its parent's. Swapping the two would scale the position as well.
        CMathDispatch::Multiply(&out, &out, &scale);
    }
}

// Reads whatever values the tracks hold now, so the result changes when they are evaluated at
// another time.
void TrackLocalMatrix(const CMeshNode& node, CMatrix4& out)
{
    const CKeyTrack* scale = node.GetScaleTrack();
    ComposeLocalMatrix(node.GetPositionTrack()->GetValue(), node.GetRotationTrack()->GetValue(),
                       scale ? scale->GetValue() : nullptr, out);
}

void CMeshFile::NodeBindMatrix(int iIndex, CMatrix4& out) const
{
    // local · parent local · ... · root local, walked up without recursion.
    const CMeshNode* node = FindNode(iIndex);
    // An index outside the chain yields the identity matrix, so out is set in either case.
    if (!node)
    {
        out = IdentityMatrix;
        return;
    }
    TrackLocalMatrix(*node, out);
    // For node 5 under node 2 under node 0, out starts as 5's local matrix, then takes in 2's and
    // last 0's; the root's parent of -1 finds no node and ends the loop.
    for (const CMeshNode* parent = FindNode(node->GetParent()); parent; parent = FindNode(parent->GetParent()))
    {
        CMatrix4 local;
        TrackLocalMatrix(*parent, local);
        CMathDispatch::Multiply(&out, &local, &out);
    }
}

// The type decides first, and the name is compared just for nodes of other types, so an ordinary
// mesh node is hidden by its name alone.
bool IsHiddenNode(const CMeshNode& node)
{
    const int type = node.GetType();
    return type == MeshNodeSkinned || type == MeshNodeEmpty || type == MeshNodeLip ||
           CompareNoCase(node.GetName(), "CollisionHull") == 0;
}
