/*
 * Turns a loaded node file into a tree of mesh elements and poses those elements from the nodes'
 * key tracks. Both constructors fill m_File and then run BuildFromFile, which creates the elements
 * first and derives flags, boxes and skin buffer sizes from them afterwards. The animation methods
 * read tracks through this mesh's own elements but write the pose into the element of the same
 * index in whichever hierarchy the caller passes, so one mesh can pose several models. Tracks keep
 * the value last evaluated, which makes them state shared by those models: a value has to be used
 * or copied before the next Evaluate.
 */
#include "render/Mesh3DA.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "core/Quaternion.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// "_" and a digit from 0 to 8 at the end of the name: a level of detail kept in the file.
int LevelSuffix(const char* name)
{
    const size_t n = std::strlen(name);
    // The length test comes first so that a short name is never indexed before its start. "arm_3"
    // gives 3; "arm_9" and "arm3" give -1, which keeps "no level" apart from level 0.
    if (n >= 2 && name[n - 2] == '_' && name[n - 1] >= '0' && name[n - 1] <= '8')
        return name[n - 1] - '0';
    return -1;
}

void MergeBox(CBox& box, const CBox& other)
{
    box.m_vMin = {std::min(box.m_vMin.x, other.m_vMin.x), std::min(box.m_vMin.y, other.m_vMin.y),
                  std::min(box.m_vMin.z, other.m_vMin.z)};
    box.m_vMax = {std::max(box.m_vMax.x, other.m_vMax.x), std::max(box.m_vMax.y, other.m_vMax.y),
                  std::max(box.m_vMax.z, other.m_vMax.z)};
}

// Looks at the last character alone, so "dummy10" passes without an underscore. That matters for
// empty nodes, which need no level suffix to become elements.
bool EndsWithZero(const char* name)
{
    const size_t n = std::strlen(name);
    return n > 0 && name[n - 1] == '0';
}

// The element record a node starts with.
CMeshElement ElementFor(CMeshNode& node, int iParentIndex)
{
    CMeshElement element;
    // A name longer than the array is cut but still terminated; later name tests on the element
    // see the cut form.
    std::snprintf(element.m_sName, sizeof element.m_sName, "%s", node.GetName());
    element.m_iParentIndex = iParentIndex;
    element.m_Box = node.GetBox();
    element.m_BoxRecord.Set(element.m_Box);
    element.m_iNodeType = node.GetType();
    // Slot 0 is the node that animates the element. The pointer leads into m_File, so the nodes
    // must outlive the elements.
    element.m_apNode[0] = &node;
    element.m_aiNodeIndex[0] = node.GetIndex();
    return element;
}

}  // namespace

CMesh3DA::CMesh3DA(std::vector<uint8_t> image, int iBuildMode) : m_iBuildMode(iBuildMode)
{
    if (!m_File.Load(std::move(image)))
    {
        m_bFailed = true;
        return;
    }
    BuildFromFile();
}

CMesh3DA::CMesh3DA(const CMesh3DA& whole, std::span<const uint8_t> keep) : m_bPiece(true)
{
    // Every node an element: the levels-in-file build rewrites skin weights, which a piece
    // shares.
    if (!m_File.LoadPiece(whole.m_File, keep))
    {
        m_bFailed = true;
        return;
    }
    BuildFromFile();
}

// An empty file is not marked as failed, so CreateSpecialElements has to cope with having no
// elements. The skin buffers are sized for the largest skinned node, or 0 when no node has a skin.
void CMesh3DA::BuildFromFile()
{
    CreateMeshHierarchy();
    if (!m_bFailed)
        CreateSpecialElements();

    uint32_t uLargestSkin = 0;
    for (int i = 0; i < m_File.GetNodeCount(); ++i)
        if (m_File.FindNode(i)->HasSkin())
            uLargestSkin = std::max(uLargestSkin, m_File.FindNode(i)->GetVertexCount());
    ReserveSkinBuffers(uLargestSkin);
}

CMesh3DA::~CMesh3DA() = default;

// Settles the build mode and the element count before anything is allocated. Levels in the file
// are used only if each node is a bone ("bip..."), has a level suffix or is empty; a single other
// node switches the whole mesh to one element per node.
void CMesh3DA::CreateMeshHierarchy()
{
    const int nodeCount = m_File.GetNodeCount();
    int count = 0;
    if (m_iBuildMode == BuildLevelsInFile)
    {
        for (int k = 0; k < nodeCount; ++k)
        {
            const CMeshNode& node = *m_File.FindNode(k);
            const bool bBone = StartsWithNoCase(node.GetName(), "bip");
            if (!bBone && LevelSuffix(node.GetName()) < 0 && node.GetType() != MeshNodeEmpty)
            {
                m_iBuildMode = BuildEveryNode;
                break;
            }
            // Must select the same nodes as the test in CreateLevelsInFile, since this count sizes
            // the element array. "bip01", "arm_0" and "arm_1" give 2: the last one only fills a
            // level slot of "arm_0".
            if (bBone || EndsWithZero(node.GetName()))
                ++count;
        }
    }
    if (m_iBuildMode == BuildEveryNode)
        count = nodeCount;
    // Reached with nodes present when none qualifies, for instance a file holding only "arm_1";
    // each node then becomes an element after all.
    if (count == 0)
    {
        if (nodeCount == 0)
        {
            CrashLogPrintf("CMesh3DA::CreateMeshHierarchy() : no elements created!\n");
            return;
        }
        m_iBuildMode = BuildEveryNode;
        count = nodeCount;
    }

    if (!AllocateElements(count))
    {
        CrashLogPrintf("CMesh3DA::CreateMeshHierarchy() : can not alloc elements!\n");
        m_bFailed = true;
        return;
    }
    // Indexed by node, not by element; the lists stay empty until LoadNormals fills them.
    m_aaSkinNormals.assign(size_t(nodeCount), {});

    if (m_iBuildMode == BuildLevelsInFile)
    {
        CreateLevelsInFile(nodeCount);
        return;
    }
    // Elements are appended in node order, so element and node indices agree and a node's parent
    // index serves unchanged as the element's parent.
    for (int k = 0; k < nodeCount; ++k)
    {
        CMeshNode& node = *m_File.FindNode(k);
        // The type is changed before ElementFor, which copies it into the element.
        if (StartsWithNoCase(node.GetName(), "lip"))
            node.SetType(MeshNodeLip);
        AppendElement(ElementFor(node, node.GetParent()));
        if (node.GetType() == MeshNodeLip)
            m_bLip = true;
    }
}

void CMesh3DA::CreateLevelsInFile(int iNodeCount)
{
    // The nodes as a tree by their parents: a child goes first among its parent's children, a
    // root right after the first node among the roots.
    struct CEntry
    {
        int m_iElement = -1;
        int m_iParent = -1;
        int m_iNextSibling = -1;
        int m_iFirstChild = -1;
    };
    std::vector<CEntry> entries(static_cast<size_t>(iNodeCount));
    for (int k = 0; k < iNodeCount; ++k)
    {
        CEntry& entry = entries[size_t(k)];
        entry.m_iParent = m_File.FindNode(k)->GetParent();
        if (entry.m_iParent >= 0)
        {
            // Prepending reverses file order: if nodes 3 and 5 share a parent, 5 points to 3 and
            // is visited first.
            CEntry& parent = entries[size_t(entry.m_iParent)];
            entry.m_iNextSibling = parent.m_iFirstChild;
            parent.m_iFirstChild = k;
        }
        else if (k != 0)
        {
            // The walk below starts at node 0 and finds the other roots only through its sibling
            // chain, so node 0 has to be a root. Roots 0, 2 and 4 are visited as 0, 4, 2.
            entry.m_iNextSibling = entries[0].m_iNextSibling;
            entries[0].m_iNextSibling = k;
        }
    }

    // Depth first, children before siblings, without recursion.
    for (int k = 0; k >= 0;)
    {
        CMeshNode& node = *m_File.FindNode(k);
        const char* name = node.GetName();
        const bool bBone = StartsWithNoCase(name, "bip");
        const int iSuffix = LevelSuffix(name);
        // Counts suffixes of all visited nodes, including those that get no element of their own,
        // and may exceed the levels an element can hold.
        if (iSuffix > m_iInFileLevels)
            m_iInFileLevels = iSuffix;
        if ((bBone || iSuffix >= 0 || node.GetType() == MeshNodeEmpty) && (bBone || EndsWithZero(name)))
        {
            if (StartsWithNoCase(name, "lip"))
                node.SetType(MeshNodeLip);
            int iParent = -1;
            // Ancestors without an element are passed over, so a child of "arm_1" hangs from the
            // nearest ancestor that has one. Parents are visited before children, so their
            // m_iElement is already set; -1 makes the element a root.
            for (int a = entries[size_t(k)].m_iParent; a >= 0 && iParent < 0; a = entries[size_t(a)].m_iParent)
                iParent = entries[size_t(a)].m_iElement;
            CMeshElement element = ElementFor(node, iParent);
            // Levels 1 to 3: "<name without its last two characters>_<level>", the last such
            // node in the chain.
            const size_t prefix = std::strlen(name) >= 2 ? std::strlen(name) - 2 : 0;
            for (int m = 0; m < iNodeCount; ++m)
            {
                CMeshNode& other = *m_File.FindNode(m);
                const char* otherName = other.GetName();
                if (CompareNoCase(otherName, name, prefix) != 0 || otherName[prefix] != '_')
                    continue;
                // For "arm_0" the prefix is 3 characters, so "arm_2" goes to slot 2. Having found
                // '_' at the prefix, the next character is at worst the terminator, which falls
                // outside the range tested below, as does level 0, already filled by ElementFor.
                const int level = otherName[prefix + 1] - '0';
                if (level >= 1 && level < CMeshElement::Levels)
                {
                    element.m_apNode[level] = &other;
                    element.m_aiNodeIndex[level] = m;
                }
            }
            // Recorded before the walk descends, because the children look it up.
            entries[size_t(k)].m_iElement = AppendElement(element);
            if (node.GetType() == MeshNodeLip)
                m_bLip = true;
        }

        if (entries[size_t(k)].m_iFirstChild >= 0)
        {
            k = entries[size_t(k)].m_iFirstChild;
            continue;
        }
        // Climbs until some ancestor has an unvisited sibling. Past the last root k turns
        // negative, which ends the outer loop.
        while (k >= 0 && entries[size_t(k)].m_iNextSibling < 0)
            k = entries[size_t(k)].m_iParent;
        if (k >= 0)
            k = entries[size_t(k)].m_iNextSibling;
    }

    // Skin weights name bones by node; the drawing needs them by element.
    for (int k = 0; k < iNodeCount; ++k)
    {
        CMeshNode& node = *m_File.FindNode(k);
        if (node.GetType() != MeshNodeSkinned || !node.HasSkin())
            continue;
        for (uint32_t v = 0; v < node.GetVertexCount(); ++v)
        {
            const CSkinWeight w = node.GetSkinWeight(v);
            const int a = entries[w.m_auBone[0]].m_iElement;
            const int b = entries[w.m_auBone[1]].m_iElement;
            if (a < 0 || b < 0)
            {
                CrashLogPrintf("CMesh3DA::CreateMeshHierarchy() : mesh tree error: no bip!\n");
                continue;
            }
            node.SetSkinBones(v, uint16_t(a), uint16_t(b));
        }
    }
}

void CMesh3DA::CreateSpecialElements()
{
    if (m_iElementCount == 0)
        return;
    bool bHaveOverall = false;
    for (int i = 0; i < m_iElementCount; ++i)
    {
        CMeshElement& element = m_aElements[size_t(i)];
        // Requests the pose at time 0 on the mesh's own elements before their world matrices are
        // read. Element 0 comes first, as its inverse brings the other boxes into its space.
        AnimateElementAt(nullptr, 0.0f, i);
        if (std::strstr(element.m_sName, "Portal"))
            m_uFlags |= MeshFlagPortal;
        if (element.m_apNode[0] && element.m_apNode[0]->HasAnimatedTrack())
        {
            element.m_bAnimated = true;
            m_uFlags |= MeshFlagAnimated;
        }
        if (CompareNoCase(element.m_sName, "CollisionHull") == 0)
        {
            // The hull box is kept in world space, unlike m_OverallBox, which is in element 0's
            // space. If several elements bear the name, the last one counts.
            element.m_Box.TransformByMatrix(element.GetWorldMatrix(), m_CollisionBox);
            m_iHullIndex = i;
        }
        const int type = element.m_iNodeType;
        const CVector3 diagonal = element.m_Box.m_vMax.Subtract(element.m_Box.m_vMin);
        // The limit is on the squared diagonal, so it means a length of 0.1. A cube of side 0.05
        // gives 0.0075 and is left out; side 0.06 gives 0.0108 and counts.
        if (type != MeshNodeSkinned && type != MeshNodeEmpty && diagonal.LengthSquared() >= 0.01f)
        {
            element.m_bGeometry = true;
            CMatrix4 toRoot;
            CMathDispatch::Multiply(&toRoot, &m_aElements[0].GetInverseWorldMatrix(), &element.GetWorldMatrix());
            CBox box;
            element.m_Box.TransformByMatrix(toRoot, box);
            // The first box is assigned rather than merged, otherwise the initial contents of
            // m_OverallBox would become part of the union.
            if (bHaveOverall)
                MergeBox(m_OverallBox, box);
            else
                m_OverallBox = box;
            bHaveOverall = true;
        }
    }
    m_OverallRecord.Set(m_OverallBox);
    // Without a hull the overall box stands in, taken from element 0's space to world space to
    // match what a hull would give.
    if (m_iHullIndex < 0)
        m_OverallBox.TransformByMatrix(m_aElements[0].GetWorldMatrix(), m_CollisionBox);
    m_CollisionRecord.Set(m_CollisionBox);
    // The whole diagonal, not half of it: a box of 3 by 4 by 12 gives 13.
    m_fRadius = m_CollisionBox.m_vMax.Subtract(m_CollisionBox.m_vMin).Length();
}

int CMesh3DA::GetFrameCount() const { return int(m_File.GetFrameCount()); }

// The index is checked against this mesh's count but used on pModel, whose elements must therefore
// correspond to this mesh's by index. A null pModel means the mesh itself.
CMeshElement* CMesh3DA::TargetElement(CElementHierarchy* pModel, int i)
{
    if (i < 0 || i >= m_iElementCount)
        return nullptr;
    return (pModel ? pModel : this)->GetElement(i);
}

// World and inverse matrices are not computed here, only marked stale. The children are marked
// too, since their world matrices depend on this one.
void CMesh3DA::SetLocalMatrix(CMeshElement& element, const CMatrix4& local)
{
    element.m_mLocal = local;
    element.m_iFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
    if (element.m_pFirstChild)
        element.m_pFirstChild->MarkDirty(CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale);
}

// False means nothing was evaluated, either because there is no such element or node or because
// the element already stands at exactly this time.
bool CMesh3DA::AnimateElementAt(CElementHierarchy* pModel, float t, int i)
{
    CMeshElement* element = TargetElement(pModel, i);
    if (!element || element->m_fTime == t)
        return false;
    return EvaluateElement(*element, i, t);
}

// Evaluates again even though the time is unchanged. BlendElement leaves m_fTime alone, so this
// brings back the unblended pose of that time.
void CMesh3DA::AnimateElement(CElementHierarchy* pModel, int i)
{
    if (CMeshElement* element = TargetElement(pModel, i))
        EvaluateElement(*element, i, element->m_fTime);
}

// Callers have checked i through TargetElement. The tracks must be evaluated before
// TrackLocalMatrix, which receives only the node and no time. Key slots are 0 for rotation, 1 for
// position and 2 for scale; the last is untouched when there is no scale track.
bool CMesh3DA::EvaluateElement(CMeshElement& target, int i, float t)
{
    const CMeshNode* node = m_aElements[size_t(i)].m_apNode[0];
    if (!node)
        return false;
    CMeshElement* element = &target;
    element->m_aiKey[1] = node->GetPositionTrack()->Evaluate(t);
    element->m_aiKey[0] = node->GetRotationTrack()->Evaluate(t);
    if (CKeyTrack* scale = node->GetScaleTrack())
        element->m_aiKey[2] = scale->Evaluate(t);
    element->m_fTime = t;
    CMatrix4 local;
    TrackLocalMatrix(*node, local);
    SetLocalMatrix(*element, local);
    return true;
}

// Mixes the poses at ta (f = 0) and tb (f = 1): position and scale linearly, rotation by Slerp.
// With x at 4 and 8 and f = 0.25 the result is 0.75 * 4 + 0.25 * 8 = 5.
bool CMesh3DA::BlendElement(CElementHierarchy* pModel, float ta, float tb, float f, int i)
{
    CMeshElement* element = TargetElement(pModel, i);
    const CMeshNode* node = element ? m_aElements[size_t(i)].m_apNode[0] : nullptr;
    if (!node)
        return false;
    CKeyTrack* position = node->GetPositionTrack();
    CKeyTrack* rotation = node->GetRotationTrack();
    CKeyTrack* scale = node->GetScaleTrack();

    position->Evaluate(ta);
    rotation->Evaluate(ta);
    const float* p = position->GetValue();
    const float* r = rotation->GetValue();
    // Copied because evaluating the same tracks at tb replaces these values.
    float afPosition[3] = {p[0], p[1], p[2]};
    const CQuaternion from = {r[0], r[1], r[2], r[3]};
    float afScale[3] = {1, 1, 1};
    if (scale)
    {
        scale->Evaluate(ta);
        std::memcpy(afScale, scale->GetValue(), sizeof afScale);
    }

    // The key indices kept in the element are those of tb, the later evaluation.
    element->m_aiKey[1] = position->Evaluate(tb);
    element->m_aiKey[0] = rotation->Evaluate(tb);
    r = rotation->GetValue();
    const CQuaternion to = {r[0], r[1], r[2], r[3]};
    CQuaternion blended;
    from.Slerp(blended, to, f, 0);
    for (int k = 0; k < 3; ++k)
        afPosition[k] = (1.0f - f) * afPosition[k] + f * p[k];
    // p was fetched before Evaluate(tb) and is read here as the tb value, so GetValue must keep
    // returning the same storage.
    if (scale)
    {
        element->m_aiKey[2] = scale->Evaluate(tb);
        const float* s = scale->GetValue();
        for (int k = 0; k < 3; ++k)
            afScale[k] = (1.0f - f) * afScale[k] + f * s[k];
    }
    const float afRotation[4] = {blended.x, blended.y, blended.z, blended.w};
    CMatrix4 local;
    ComposeLocalMatrix(afPosition, afRotation, scale ? afScale : nullptr, local);
    SetLocalMatrix(*element, local);
    return true;
}

// The data has no header: for each skinned node, in node order, it holds two vectors of three
// floats per vertex, 24 bytes. A node of 100 vertices takes 2400 bytes and yields 200 vectors.
bool CMesh3DA::LoadNormals(std::string_view path)
{
    std::vector<uint8_t> data;
    if (!CFileSystem::ReadWholeFile(path, data))
        return false;
    uint64_t uExpected = 0;
    for (int k = 0; k < m_File.GetNodeCount(); ++k)
        if (m_File.FindNode(k)->GetType() == MeshNodeSkinned)
            uExpected += uint64_t(m_File.FindNode(k)->GetVertexCount()) * 24;
    // The total size is the only check that the file belongs to this mesh, and it guarantees that
    // the reads below stay inside the data. On a mismatch the stored normals are left as they
    // were.
    if (data.size() != uExpected || m_aaSkinNormals.size() != size_t(m_File.GetNodeCount()))
    {
        CrashLogPrintf("WARNING: normals file %s does not match its mesh and is not used\n", std::string(path).c_str());
        return false;
    }
    const uint8_t* p = data.data();
    for (int k = 0; k < m_File.GetNodeCount(); ++k)
    {
        const CMeshNode& node = *m_File.FindNode(k);
        if (node.GetType() != MeshNodeSkinned)
            continue;
        std::vector<CVector3>& normals = m_aaSkinNormals[size_t(k)];
        normals.resize(2 * size_t(node.GetVertexCount()));
        for (CVector3& n : normals)
        {
            n = {ReadF32LE(p), ReadF32LE(p + 4), ReadF32LE(p + 8)};
            p += 12;
        }
    }
    return true;
}

// Takes a node index, not an element index. The span is empty for an index out of range and for
// nodes without loaded normals; it views the mesh's own storage, so it must not outlive the mesh.
std::span<const CVector3> CMesh3DA::GetSkinNormals(int iNode) const
{
    if (iNode < 0 || size_t(iNode) >= m_aaSkinNormals.size())
        return {};
    return m_aaSkinNormals[size_t(iNode)];
}

// Checks that each textured triangle's node carries the mapping channels its material asks for,
// and stops at the first one lacking. Empty and lip nodes are not examined.
bool CMesh3DA::CheckMapping() const
{
    for (int k = 0; k < m_File.GetNodeCount(); ++k)
    {
        const CMeshNode& node = *m_File.FindNode(k);
        if (node.GetType() == MeshNodeEmpty || node.GetType() == MeshNodeLip)
            continue;
        for (uint32_t t = 0; t < node.GetTriangleCount(); ++t)
        {
            const uint16_t uMaterial = node.GetTriangleMaterial(t);
            // MeshNoMaterial is a marker, not an index, so it has to be filtered out before
            // GetMaterial.
            if (uMaterial == MeshNoMaterial)
                continue;
            const CMeshMaterialRecord& material = m_File.GetMaterial(uMaterial);
            for (int j = 0; j < material.m_iTextureCount; ++j)
                if (!node.HasChannel(material.m_aiMapChannel[j]))
                {
                    CrashLogPrintf("no mapping for node %s\n", node.GetName());
                    return false;
                }
        }
    }
    return true;
}
