/*
 * Loads effect meshes and cuts a mesh into a grid of pieces, giving each triangle to the cell that
 * holds its centre. A definition holds the keys and the file name, creates the matching parameter
 * record and binds the record's fields to a script object. The record's vector getters later
 * prefer those bound fields and fall back on the definition's keys. LoadPieces has to succeed
 * before pieces or their boxes can be looked up, and cutting and lookup share CellIndex, so both
 * number the cells alike.
 */
#include "fx/FXMeshElement.h"

#include "platform/FileSystem.h"
#include "render/Render.h"

#include <cfloat>
#include <cmath>

void CFXMeshDeleter::operator()(CMesh3DA* mesh) const
{
    DeleteEffectMesh(mesh);
}

// --- CFXMeshElement ----------------------------------------------------------------------------

CFXMeshElement::CFXMeshElement()
{
    m_iTypeId = FXTypeMesh;
}

CFXInstanceParams* CFXMeshElement::NewInstanceParams()
{
    return new CFXMeshParams;
}

// The record must come from NewInstanceParams of this class or of CFXMeshDefinition, because it is
// cast to CFXMeshParams unchecked. The piece record derives from that type, so one binding serves
// both.
void CFXMeshElement::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    CFXDefinition::BindInstanceParams(params, object);
    auto& mesh = static_cast<CFXMeshParams&>(params);
    BindFields(m_MeshFileBinding, &mesh.m_apFields[CFXMeshParams::FieldMeshFile], object, JavaFieldString);
    BindFields(m_ScaleBinding, &mesh.m_apFields[CFXMeshParams::FieldScale], object, JavaFieldFloat);
    BindFields(m_PositionBinding, &mesh.m_apFields[CFXMeshParams::FieldPosition], object, JavaFieldFloat);
    BindFields(m_RotationBinding, &mesh.m_apFields[CFXMeshParams::FieldRotation], object, JavaFieldFloat);
}

// --- CFXMeshDefinition -------------------------------------------------------------------------

CFXMeshDefinition::CFXMeshDefinition()
{
    m_iTypeId = FXTypePieceMesh;
}

CFXMeshDefinition::~CFXMeshDefinition()
{
    // The pieces read the whole mesh's vertex data: they go first.
    m_apPieces.clear();
    m_pWholeMesh.reset();
}

CFXInstanceParams* CFXMeshDefinition::NewInstanceParams()
{
    return new CFXPieceMeshParams;
}

void ComputeMeshBox(float box[6], const std::vector<float>& corners, const std::vector<uint8_t>* keep)
{
    box[0] = box[1] = box[2] = FLT_MAX;
    box[3] = box[4] = box[5] = -FLT_MAX;
    for (size_t t = 0; t * 9 < corners.size(); ++t)
    {
        if (keep && !(*keep)[t])
            continue;
        for (size_t corner = 0; corner < 3; ++corner)
            for (size_t axis = 0; axis < 3; ++axis)
            {
                const float value = corners[t * 9 + corner * 3 + axis];
                if (value < box[axis])
                    box[axis] = value;
                // A separate test, not an else branch: the first corner has to set both the
                // minimum and the maximum.
                if (value > box[3 + axis])
                    box[3 + axis] = value;
            }
    }
}

CFXMeshPointer CFXMeshDefinition::LoadMesh(const std::string& file)
{
    std::vector<uint8_t> image;
    if (file.empty() || !CFileSystem::ReadWholeFile(file, image))
        return nullptr;
    return MeshFromImage(image, file);
}

CFXMeshPointer CFXMeshDefinition::MeshFromImage(const std::vector<uint8_t>& image, const std::string& name)
{
    return CFXMeshPointer(image.empty() ? nullptr : CreateEffectMesh(image, name));
}

int32_t CFXMeshDefinition::CellIndex(int32_t x, int32_t y, int32_t z) const
{
    // In a 4 x 3 x 2 grid, cell (1, 2, 1) gives (1 * 3 + 2) * 4 + 1 = 21. The range is tested on
    // the combined index while it is still a float, before the conversion to an integer.
    const float index = (float(z) * m_afGrid[1] + float(y)) * m_afGrid[0] + float(x);
    return index >= 0.0f && index < float(MaxPieces) ? int32_t(index) : -1;
}

bool CFXMeshDefinition::LoadPieces()
{
    if (m_bLoaded)
        return true;
    m_apPieces.clear();
    // The name comes from the definition, so a file name bound on a record has no influence on the
    // pieces.
    m_pWholeMesh = LoadMesh(m_sMeshFile);
    if (!m_pWholeMesh)
        return false;
    std::vector<float> corners;
    CollectMeshTriangles(*m_pWholeMesh, corners);
    ComputeMeshBox(m_afMeshBox, corners, nullptr);

    // FX.MeshPieces keeps the grid small and whole; anything else cuts no piece.
    const float cells = m_afGrid[0] * m_afGrid[1] * m_afGrid[2];
    // A 4 x 3 x 2 grid gives 24 pieces. A product that is negative, too large or not a number
    // gives 0, which also keeps the loops below from running.
    m_iPieceCount = cells >= 0.0f && cells <= float(MaxPieces) ? int32_t(cells) : 0;
    m_apPieces.clear();
    m_apPieces.resize(size_t(m_iPieceCount));
    m_afPieceBoxes.assign(size_t(m_iPieceCount) * 6, 0.0f);
    for (int32_t z = 0; float(z) < m_afGrid[2] && m_iPieceCount > 0; ++z)
        for (int32_t y = 0; float(y) < m_afGrid[1]; ++y)
            for (int32_t x = 0; float(x) < m_afGrid[0]; ++x)
                BuildPiece(corners, x, y, z);
    // Set only on success, so a failed load is tried again at the next call. A mesh with no pieces
    // still counts as loaded.
    m_bLoaded = true;
    return true;
}

void CFXMeshDefinition::BuildPiece(const std::vector<float>& corners, int32_t x, int32_t y, int32_t z)
{
    const int32_t index = CellIndex(x, y, z);
    if (index < 0 || index >= m_iPieceCount)
        return;
    // The cells span the mesh's box grown by one unit on every side.
    float lo[3], size[3];
    const int32_t cell[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis)
    {
        // With a box from 0 to 10 and 4 cells, the span is -1 to 11, each cell is 3 wide and cell
        // 1 covers 2 to 5. The margin gives a flat mesh cells of non-zero width and keeps centres
        // on the upper face inside the last cell.
        lo[axis] = m_afMeshBox[axis] - 1.0f;
        const float hi = m_afMeshBox[3 + axis] + 1.0f;
        size[axis] = std::fabs(hi - lo[axis]) / m_afGrid[axis];
    }
    std::vector<uint8_t> keep(corners.size() / 9, 0);
    for (size_t t = 0; t < keep.size(); ++t)
    {
        bool inside = true;
        for (int axis = 0; axis < 3 && inside; ++axis)
        {
            const float* a = &corners[t * 9];
            const float centre = (a[axis] + a[3 + axis] + a[6 + axis]) * 0.33333334f;
            // The lower bound is inclusive and the upper exclusive, so a centre on a shared border
            // belongs to the higher cell alone. Triangles stay whole and may reach beyond their
            // cell.
            inside = lo[axis] + float(cell[axis]) * size[axis] <= centre &&
                     centre < lo[axis] + float(cell[axis] + 1) * size[axis];
        }
        keep[t] = inside ? 1 : 0;
    }
    m_apPieces[size_t(index)].reset(CreateEffectMeshPiece(*m_pWholeMesh, keep, m_sMeshFile));
    // Measured from the kept triangles' corners, not from the cell's bounds. A cell without
    // triangles keeps the inverted box, minimum above maximum.
    ComputeMeshBox(&m_afPieceBoxes[size_t(index) * 6], corners, &keep);
}

CMesh3DA* CFXMeshDefinition::GetPiece(int32_t x, int32_t y, int32_t z) const
{
    const int32_t index = CellIndex(x, y, z);
    return index >= 0 && index < m_iPieceCount ? m_apPieces[size_t(index)].get() : nullptr;
}

const float* CFXMeshDefinition::GetPieceBox(int32_t x, int32_t y, int32_t z) const
{
    const int32_t index = CellIndex(x, y, z);
    return index >= 0 && index < m_iPieceCount ? &m_afPieceBoxes[size_t(index) * 6] : nullptr;
}

// --- Records -----------------------------------------------------------------------------------

CFXMeshParams::CFXMeshParams()
{
    m_iTypeId = FXTypeMeshParams;
}

const std::string& CFXMeshParams::GetMeshFile() const
{
    static std::string s_sText;
    static bool s_bRead = false;
    return ReadFirstText(m_pObject, m_apFields[FieldMeshFile], s_sText, s_bRead, Mesh().m_sMeshFile);
}

CVector3 CFXMeshParams::GetScale(float t) const
{
    CVector3 value;
    // The fallback scale is 1, where position and rotation fall back on 0, so that an unkeyed mesh
    // keeps its size.
    return ReadVector(&m_apFields[FieldScale], value) ? value : Mesh().m_Scale.SampleOr(t, {1, 1, 1});
}

CVector3 CFXMeshParams::GetPosition(float t) const
{
    CVector3 value;
    return ReadVector(&m_apFields[FieldPosition], value) ? value : Mesh().m_Position.SampleOr(t, {0, 0, 0});
}

CVector3 CFXMeshParams::GetRotation(float t) const
{
    CVector3 value;
    return ReadVector(&m_apFields[FieldRotation], value) ? value : Mesh().m_Rotation.SampleOr(t, {0, 0, 0});
}

CFXPieceMeshParams::CFXPieceMeshParams()
{
    m_iTypeId = FXTypePieceMeshParams;
}
