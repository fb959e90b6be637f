// The level's side of replication: its manager's life, spawned objects from the object factory,
// and the native fields of movable objects.
#include "world/Level.h"

#include "core/EngineGlobals.h"
#include "core/Quaternion.h"
#include "world/ControlObject.h"
#include "world/ObjectFactory.h"

namespace
{
CControlObject* Movable(CGSObject* object)
{
    return object && object->IsKindOf(EngineTypeControlObject) ? static_cast<CControlObject*>(object) : nullptr;
}

constexpr float StillSpeed = 0.0001f;
}  // namespace

void CLevel::MakeReplicationManager()
{
    if (CNetServer* server = CNetServer::Instance())
    {
        m_pReplication = std::make_unique<CReplicationManager>(*this, *this, true);
        server->SetReplicationManager(m_pReplication.get());
    }
    else if (CNetClient* client = CNetClient::Instance())
    {
        m_pReplication = std::make_unique<CReplicationManager>(*this, *this, false);
        client->SetReplicationManager(m_pReplication.get());
    }
}

void CLevel::EndReplication()
{
    if (!m_pReplication)
        return;
    // A networked level takes the game server and client with it, unless a level made after it
    // has taken them over and it holds none of their links: a client changing levels joins from
    // the new one, and deleting the old one must not end the link the new one uses. Neither end
    // runs Java (the ends of links other levels hold are told in their next frame): nothing may
    // reach this level while it is freed.
    CNetServer* server = CNetServer::Instance();
    CNetClient* client = CNetClient::Instance();
    const bool endServer = server && server->Serves(m_pReplication.get());
    const bool endClient = client && client->Serves(m_pReplication.get());
    m_pReplication.reset();
    if (endServer)
        g_pEngine->m_NetServer.Release();
    if (endClient)
        g_pEngine->m_NetClient.Release();
}

CGSObject* CLevel::CreateSpawnedObject(CScriptClass* record)
{
    return CObjectFactory::CreateObject(record, nullptr, false, -1, 0);
}

bool CLevel::GetNativeField(CGSObject* object, int32_t type, SNativeFieldValue& value)
{
    CControlObject* movable = Movable(object);
    if (!movable)
        return false;
    switch (type)
    {
    case NativePosition:
    {
        const CVector3 position = movable->GetLocalMatrix().GetPosition();
        value.m_afValue[0] = position.x;
        value.m_afValue[1] = position.y;
        value.m_afValue[2] = position.z;
        return true;
    }
    case NativePositionMatrix:
    {
        CQuaternion rotation;
        rotation.FromMatrix(movable->GetWorldMatrix());
        value.m_afValue[0] = rotation.x;
        value.m_afValue[1] = rotation.y;
        value.m_afValue[2] = rotation.z;
        value.m_afValue[3] = rotation.w;
        return true;
    }
    case NativeSpeed:
    {
        const CControlObject::SMovement& movement = movable->Movement();
        const CVector3 velocity = movement.m_vVelocityDir.Scale(movement.m_fSpeed);
        value.m_afValue[0] = velocity.x;
        value.m_afValue[1] = velocity.y;
        value.m_afValue[2] = velocity.z;
        return true;
    }
    case NativePhysicsType:
        value.m_iValue = movable->GetPhysicsType();
        return true;
    case NativeDir:
    {
        // The world matrix applied to (0, 0, 1): its direction row.
        CVector3 forward = movable->GetWorldMatrix().GetRow(2);
        const float length = forward.Length();
        if (length > 0.0f)
            forward = forward.Scale(1.0f / length);
        value.m_afValue[0] = forward.x;
        value.m_afValue[1] = forward.y;
        value.m_afValue[2] = forward.z;
        return true;
    }
    default:
        return false;
    }
}

void CLevel::SetNativeField(CGSObject* object, int32_t type, const SNativeFieldValue& value)
{
    CControlObject* movable = Movable(object);
    if (!movable)
        return;
    const CVector3 vector = {value.m_afValue[0], value.m_afValue[1], value.m_afValue[2]};
    switch (type)
    {
    case NativePosition:
        movable->SetLocalPosition(vector);
        break;
    case NativePositionMatrix:
    {
        // The sender's rotation, where the object stands now. ToMatrix builds the transpose of
        // the rotation FromMatrix read, so it is turned back; the position is kept, so that a set
        // naming the position before the rotation does not lose it.
        CQuaternion rotation;
        rotation.x = value.m_afValue[0];
        rotation.y = value.m_afValue[1];
        rotation.z = value.m_afValue[2];
        rotation.w = value.m_afValue[3];
        CMatrix4 turned;
        rotation.ToMatrix(turned);
        CMatrix4 world;
        world.SetTransposed(turned);
        world.SetRow(3, movable->GetWorldMatrix().GetPosition());
        world[3] = world[7] = world[11] = 0.0f;
        world[15] = 1.0f;
        movable->SetWorldMatrix(world);
        break;
    }
    case NativeSpeed:
    {
        CControlObject::SMovement& movement = movable->Movement();
        const float speed = vector.Length();
        movement.m_fSpeed = speed;
        movement.m_vVelocityDir = speed > StillSpeed ? vector.Scale(1.0f / speed) : CVector3 {0.0f, 0.0f, 0.0f};
        break;
    }
    case NativePhysicsType:
        movable->SetPhysicsType(value.m_iValue);
        break;
    case NativeDir:
        movable->LookAlong(vector);
        break;
    default:
        break;
    }
}
