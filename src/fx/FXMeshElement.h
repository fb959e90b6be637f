#pragma once

// A whole ".3da" mesh shown by an effect (FX.Mesh, mesh particles) and the piece mesh of
// mesh-piece particles: one mesh file cut into a grid of pieces, one per particle.
#include "fx/FXDefinition.h"
#include "fx/FXKeys.h"

#include <memory>
#include <vector>

class CMesh3DA;

// Deletes an effect mesh through the renderer's contract.
struct CFXMeshDeleter
{
    void operator()(CMesh3DA* mesh) const;
};
using CFXMeshPointer = std::unique_ptr<CMesh3DA, CFXMeshDeleter>;

class CFXMeshElement : public CFXDefinition
{
public:
    CFXMeshElement();

    CFXInstanceParams* NewInstanceParams() override;
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object) override;

    CFXVectorKeys m_Scale;
    CFXVectorKeys m_Position;
    CFXVectorKeys m_Rotation;  // degrees
    std::string m_sMeshFile;  // empty until FX.MeshFile
    CFXBinding<1> m_MeshFileBinding;
    CFXBinding<3> m_ScaleBinding;
    CFXBinding<3> m_PositionBinding;
    CFXBinding<3> m_RotationBinding;
};

class CFXMeshDefinition : public CFXMeshElement
{
public:
    // Grids of more cells are refused by FX.MeshPieces: each piece is a mesh record of its own
    // (its triangle lists, elements and materials; the vertex data is the whole mesh's).
    static constexpr int32_t MaxPieces = 1024;

    CFXMeshDefinition();
    ~CFXMeshDefinition() override;

    CFXInstanceParams* NewInstanceParams() override;

    // Reads the mesh file and cuts it into the grid's pieces, once; false (nothing reported)
    // when the file cannot be read or made into a mesh.
    bool LoadPieces();
    // An effect mesh (the effects' materials) over the whole file read into memory, or over a
    // file image; null when the file cannot be read, the image is empty or either is no mesh.
    static CFXMeshPointer LoadMesh(const std::string& file);
    static CFXMeshPointer MeshFromImage(const std::vector<uint8_t>& image, const std::string& name);
    // The piece of a cell, or null outside the pieces (or before they were cut).
    CMesh3DA* GetPiece(int32_t x, int32_t y, int32_t z) const;
    // The piece's box (minimum x, y, z, maximum x, y, z), or null likewise.
    const float* GetPieceBox(int32_t x, int32_t y, int32_t z) const;
    // (z·ny + y)·nx + x in floating point, truncated; -1 for cells outside the grid's numbers.
    int32_t CellIndex(int32_t x, int32_t y, int32_t z) const;

    float m_afGrid[3] = {1.0f, 1.0f, 1.0f};  // pieces along x, y, z
    CFXMeshPointer m_pWholeMesh;
    // One per cell; null where no piece could be made. Each shares the whole mesh's vertex data.
    std::vector<CFXMeshPointer> m_apPieces;
    std::vector<float> m_afPieceBoxes;       // six floats per cell
    int32_t m_iPieceCount = 0;
    float m_afMeshBox[6] = {};
    bool m_bLoaded = false;

private:
    void BuildPiece(const std::vector<float>& corners, int32_t x, int32_t y, int32_t z);
};

// The box of triangle corners (nine floats each) whose byte in keep is set (all without keep):
// minimum from FLT_MAX, maximum from -FLT_MAX, left so without corners.
void ComputeMeshBox(float box[6], const std::vector<float>& corners, const std::vector<uint8_t>* keep);

class CFXMeshParams : public CFXInstanceParams
{
public:
    enum EField
    {
        FieldMeshFile,
        FieldScale,
        FieldPosition = FieldScale + 3,
        FieldRotation = FieldPosition + 3,
        FieldCount = FieldRotation + 3,
    };

    CFXMeshParams();

    const CFXMeshElement& Mesh() const { return *static_cast<const CFXMeshElement*>(m_pDefinition); }
    const std::string& GetMeshFile() const;
    // From Java when all three components are bound, else the keys at t.
    CVector3 GetScale(float t) const;
    CVector3 GetPosition(float t) const;
    CVector3 GetRotation(float t) const;

    const CScriptField* m_apFields[FieldCount] = {};
};

// The record of a piece mesh: its type tells the emitter to give each particle one piece.
class CFXPieceMeshParams : public CFXMeshParams
{
public:
    CFXPieceMeshParams();

    CMesh3DA* GetPiece(int32_t x, int32_t y, int32_t z) const { return Pieces().GetPiece(x, y, z); }
    const float* GetPieceBox(int32_t x, int32_t y, int32_t z) const { return Pieces().GetPieceBox(x, y, z); }
    // The cells along x, y, z; the whole mesh's box (minimum x, y, z, maximum x, y, z).
    const float* GetPieceGrid() const { return Pieces().m_afGrid; }
    const float* GetMeshBox() const { return Pieces().m_afMeshBox; }

private:
    const CFXMeshDefinition& Pieces() const { return *static_cast<const CFXMeshDefinition*>(m_pDefinition); }
};
