// The Java side of physics: the handlers the sweep and the movement models raise.
#include "physics/PhysicsHandlers.h"

#include "core/MathDispatch.h"
#include "physics/PhysicsObject.h"
#include "script/ScriptNatives.h"

namespace
{
// Not owned: it is never deleted here, so whoever installs a recorder must remove it before
// destroying it.
CPhysicsHandlerRecorder* g_pRecorder = nullptr;

// Values of one field, compared whole and not as separate flags: 0x300 is a kind of its own, not
// 0x100 and 0x200 together.
constexpr uint32_t KindOnCollision = 0x100;
constexpr uint32_t KindOnCollisionObject = 0x200;
constexpr uint32_t KindOnCollisionFullInfo = 0x300;
constexpr uint32_t KindOnCollisionFullInfoMove = 0x400;

// Maps the masked handler bits to a handler id; 0 stands for no handler, as for an empty field or
// 0x500, and Record then reports nothing.
uint8_t HandlerOfKind(uint32_t kind)
{
    switch (kind)
    {
    case KindOnCollision:
        return HandlerOnCollision;
    case KindOnCollisionObject:
        return HandlerOnCollisionObject;
    case KindOnCollisionFullInfo:
        return HandlerOnCollisionFullInfo;
    case KindOnCollisionFullInfoMove:
        return HandlerOnCollisionFullInfoMove;
    default:
        return 0;
    }
}

// A Java peer that can take a call: objects Java deleted meanwhile have none, and nothing of a
// level on its way out is called.
CGSObject* LivingScriptObject(CPhysicsObject* object)
{
    CGSObject* script = object ? object->GetScriptObject() : nullptr;
    return script && !script->IsDoomed() && script->GetPeer() ? script : nullptr;
}

// Null when the object is null or its peer can't take a call, so a handler may receive a null
// other object.
jobject PeerOf(CPhysicsObject* object)
{
    CGSObject* script = LivingScriptObject(object);
    return script ? script->GetPeer() : nullptr;
}

// The contact vectors as Java Vectors, made when the first call needs them.
class CContactVectors
{
public:
    CContactVectors(const CVector3& point, const CVector3& normal, const CVector3& move)
        : m_vPoint(point), m_vNormal(normal), m_vMove(move)
    {
    }

    jobject Point() { return Make(m_pPoint, m_vPoint); }
    jobject Normal() { return Make(m_pNormal, m_vNormal); }
    jobject Move() { return Make(m_pMove, m_vMove); }

private:
    // The slot is passed by reference, so the vector made for the first handler is handed to the
    // second one too. After a failure the slot stays null and the next request tries again.
    static jobject Make(jobject& made, const CVector3& value)
    {
        if (made)
            return made;
        CScriptManager* manager = CScriptManager::Instance();
        CJavaTypeCache* cache = manager ? manager->GetTypeCache() : nullptr;
        if (!cache)
            return nullptr;
        made = cache->NewVector();
        manager->CheckJavaException();
        if (made)
            cache->SetVector(made, value);
        return made;
    }

    CVector3 m_vPoint, m_vNormal, m_vMove;
    jobject m_pPoint = nullptr;
    jobject m_pNormal = nullptr;
    jobject m_pMove = nullptr;
};

// Picks the handler from the object's own collision word, read at the time of the call, so the two
// sides of a contact may get different handlers. The peer is checked here again because the
// mover's handler may have run Java code before the other object's turn.
void CallCollisionHandler(CPhysicsObject* object, CPhysicsObject* other, CContactVectors& vectors)
{
    CGSObject* script = LivingScriptObject(object);
    if (!script)
        return;
    switch (object->GetCollisionWord() & CPhysicsObject::CollisionHandlerBits)
    {
    case KindOnCollision:
        script->CallHandler(HandlerOnCollision);
        break;
    case KindOnCollisionObject:
        script->CallHandler(HandlerOnCollisionObject, PeerOf(other));
        break;
    case KindOnCollisionFullInfo:
        script->CallHandler(HandlerOnCollisionFullInfo, PeerOf(other), vectors.Point(), vectors.Normal());
        break;
    case KindOnCollisionFullInfoMove:
        script->CallHandler(HandlerOnCollisionFullInfoMove, PeerOf(other), vectors.Point(), vectors.Normal(),
                            vectors.Move());
        break;
    default:
        break;
    }
}

// Mirrors the choice of CallCollisionHandler for the recorder, without needing a Java peer. A word
// of 0x40310 masks to 0x300, so the recorder gets the other object, the point and the normal, but
// a null motion. The caller must have checked that a recorder is installed.
void Record(CPhysicsObject* object, CPhysicsObject* other, const CVector3& point, const CVector3& normal,
            const CVector3& move)
{
    const uint8_t id = HandlerOfKind(object->GetCollisionWord() & CPhysicsObject::CollisionHandlerBits);
    if (!id)
        return;
    const bool full = id == HandlerOnCollisionFullInfo || id == HandlerOnCollisionFullInfoMove;
    g_pRecorder->OnPhysicsHandler(object, id, id == HandlerOnCollision ? nullptr : other, full ? &point : nullptr,
                                  full ? &normal : nullptr, id == HandlerOnCollisionFullInfoMove ? &move : nullptr,
                                  0);
}
}  // namespace

void SetPhysicsHandlerRecorder(CPhysicsHandlerRecorder* recorder)
{
    g_pRecorder = recorder;
}

void RaisePhysicsHandler(CPhysicsObject* object, uint8_t handlerId)
{
    // The recorder comes first and hears of the handler even when the object has no living peer.
    if (g_pRecorder)
        g_pRecorder->OnPhysicsHandler(object, handlerId, nullptr, nullptr, nullptr, nullptr, 0);
    if (CGSObject* script = LivingScriptObject(object))
        script->CallHandler(handlerId);
}

void RaisePhysicsHandler(CPhysicsObject* object, uint8_t handlerId, int32_t value)
{
    if (g_pRecorder)
        g_pRecorder->OnPhysicsHandler(object, handlerId, nullptr, nullptr, nullptr, nullptr, value);
    if (CGSObject* script = LivingScriptObject(object))
        script->CallHandler(handlerId, jint(value));
}

// The mover must not be null, as its collision word is read at once. Both objects receive the same
// normal; it is not reversed for the other one.
void NotifyCollision(CPhysicsObject* mover, CPhysicsObject* other, const CVector3& point, const CVector3& normal,
                     const CVector3& travel, const CVector3& contactOffset)
{
    CVector3 reported = normal;
    if (mover->GetCollisionWord() & CPhysicsObject::ReportContactDirection)
        CMathDispatch::Normalize(&reported, &contactOffset);
    if (g_pRecorder)
    {
        // Recorded before the script manager is looked at, so that contacts are seen without a
        // Java VM.
        Record(mover, other, point, reported, travel);
        if (other)
            Record(other, mover, point, reported, travel);
    }
    // With no living peer on either side there is nothing to call, and the local frame is not set
    // up.
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager || (!LivingScriptObject(mover) && !LivingScriptObject(other)))
        return;
    // The vectors are local references of the engine thread: they end with this frame.
    CJavaLocalFrame frame(manager->GetEnv(), 8);
    // Declared after the frame, because the references it creates are valid only while that frame
    // exists.
    CContactVectors vectors(point, reported, travel);
    CallCollisionHandler(mover, other, vectors);
    if (other)
        CallCollisionHandler(other, mover, vectors);
}
