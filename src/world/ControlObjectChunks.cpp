// A control object's chunks in its saved record, and the movement model chosen by its physics
// type.
#include "world/ControlObject.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "physics/Physics.h"
#include "platform/ByteOrder.h"

namespace
{
constexpr uint16_t ChunkLocalMatrix = 4;  // 16 float32, row by row
constexpr uint16_t ChunkSettings = 13;    // int32 flags, int32 physics type, float32 mass, uint32 collision word
constexpr uint16_t ChunkChildIds = 21;    // int32 object id of each child, first child first
constexpr int LocalMatrixSize = 64;
constexpr int SettingsSize = 16;

const char* ClassNameOf(const CGSObject& object)
{
    return object.GetClass() ? object.GetClass()->m_sName.c_str() : "";
}

// A fixed-size chunk's payload, or false (reported) when the chunk does not have exactly that
// size or the file ends first; the chunk loop then goes on at the chunk's declared end.
bool ReadFixedPayload(FILE* file, uint16_t id, int size, uint8_t* out, int expected, const CGSObject& object)
{
    if (size != expected)
    {
        CrashLogPrintf("[CControlObject::ChunkHandler] Chunk %d of %s holds %d bytes instead of %d - skipped\n",
                       int(id), ClassNameOf(object), size, expected);
        return false;
    }
    if (fread(out, 1, size_t(expected), file) != size_t(expected))
    {
        CrashLogPrintf("[CControlObject::ChunkHandler] The file ends inside chunk %d of %s\n", int(id),
                       ClassNameOf(object));
        return false;
    }
    return true;
}
}  // namespace

void CControlObject::SaveData(FILE* file)
{
    const CMatrix4& local = GetLocalMatrix();
    BeginChunk(file, ChunkLocalMatrix);
    for (float value : local.m_af)
        WriteF32(file, value);
    EndChunk(file, ChunkLocalMatrix);

    BeginChunk(file, ChunkSettings);
    WriteU32(file, m_uFlags);
    WriteS32(file, m_iPhysicsType);
    WriteF32(file, m_fMass);
    WriteU32(file, m_uCollisionWord);
    EndChunk(file, ChunkSettings);

    if (m_pFirstChild)
    {
        BeginChunk(file, ChunkChildIds);
        for (CControlObject* child = m_pFirstChild; child; child = child->m_pNextSibling)
            WriteS32(file, child->GetObjectId());
        EndChunk(file, ChunkChildIds);
    }
    CGSObject::SaveData(file);
}

bool CControlObject::ChunkHandler(FILE* file, uint16_t id, int size)
{
    switch (id)
    {
    case ChunkLocalMatrix:
    {
        uint8_t bytes[LocalMatrixSize];
        if (!ReadFixedPayload(file, id, size, bytes, LocalMatrixSize, *this))
            return true;
        CMatrix4 local;
        for (int i = 0; i < 16; ++i)
            local.m_af[i] = ReadF32LE(bytes + 4 * i);
        SetLocalMatrix(local);
        return true;
    }
    case ChunkSettings:
    {
        uint8_t bytes[SettingsSize];
        if (!ReadFixedPayload(file, id, size, bytes, SettingsSize, *this))
            return true;
        SetFlags(ReadU32LE(bytes));
        m_fMass = ReadF32LE(bytes + 8);
        m_uCollisionWord = ReadU32LE(bytes + 12);
        SetCollType(int(m_uCollisionWord & CollisionTypeBits));
        // The stored type comes with its model, so that a loaded object moves as saved.
        TakeStoredPhysicsType(ReadS32LE(bytes + 4));
        return true;
    }
    case ChunkChildIds:
    {
        m_aPendingChildIds.clear();
        // Never more ids than the payload holds; a remainder of 1 to 3 bytes is skipped.
        const int count = size / 4;
        m_aPendingChildIds.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            int32_t childId;
            if (!ReadS32(file, childId))
            {
                CrashLogPrintf("[CControlObject::ChunkHandler] The file ends inside chunk 21 of %s\n",
                               ClassNameOf(*this));
                return true;
            }
            m_aPendingChildIds.push_back(childId);
        }
        if (size % 4)
            fseek(file, size % 4, SEEK_CUR);
        return true;
    }
    default:
        return CGSObject::ChunkHandler(file, id, size);
    }
}

void CControlObject::SetPhysicsType(int type)
{
    const bool same = m_pMovementModel ? int(m_pMovementModel->GetPhysicsType()) == type
                                       : type == PhysicsNone && m_iPhysicsType == PhysicsNone;
    if (same)
        return;
    CStepWatch watch(this);
    if (m_pMovementModel)
        m_pMovementModel->Release();
    m_pMovementModel = nullptr;
    m_bPhysicsActive = false;
    m_iPhysicsType = type;
    switch (type)
    {
    case PhysicsGridWalker:
        m_pMovementModel = new CGridWalkerModel(this);
        break;
    case PhysicsVehicle:
        if (IsKindOf(EngineTypeMeshObject))
            m_pMovementModel = RigidBody::Create(this);
        else
            CrashLogPrintf(
                "[CControlObject] Proba ustawienia fizyki pojazdu dla obiektu bez mesha (nie CModelObjecta)\n");
        break;
    case PhysicsSimpleWalker:
        m_pMovementModel = new CSimpleWalkerModel(this);
        break;
    case PhysicsBallistic:
        m_pMovementModel = new CBallisticModel(this);
        break;
    case PhysicsFallingWalker:
        m_pMovementModel = new CFallingWalkerModel(this);
        break;
    default:
        break;
    }
    if (m_pMovementModel)
        m_bPhysicsActive = true;
    else
        m_iPhysicsType = PhysicsNone;
}

void CControlObject::TakeStoredPhysicsType(int type)
{
    if (type == PhysicsVehicle && !GetPhysicsMesh())
    {
        // No mesh yet: the vehicle waits for it, and no other model stays meanwhile.
        if (m_pMovementModel)
            m_pMovementModel->Release();
        m_pMovementModel = nullptr;
        m_bPhysicsActive = false;
    }
    else
        SetPhysicsType(type);
    // Saved back as it was read, also where no model could be made of it.
    m_iPhysicsType = type;
}

void CControlObject::MakeVehicleOverMesh()
{
    CStepWatch watch(this);
    if (m_pMovementModel)
        m_pMovementModel->Release();
    m_pMovementModel = RigidBody::Create(this);
    m_bPhysicsActive = m_pMovementModel != nullptr;
}

void CControlObject::SetPhysicsActive(bool active)
{
    CStepWatch watch(this);
    if (m_pMovementModel)
        m_bPhysicsActive = active;
}
