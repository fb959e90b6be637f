// Java peers: the Java object of each engine object, found again from Java through ThisID.
#include "script/ScriptManager.h"

#include "core/Log.h"
#include "platform/HandleTable.h"
#include "script/GSObject.h"
#include "script/HandlerBindings.h"
#include "script/JavaLocalFrame.h"

#include <algorithm>

// Writes the peer's ThisID by the cheaper of two ways: straight into the field when the class
// keeps GameObject's SetThisID, otherwise through a Java call so that an override runs. Id 0
// detaches the peer from its engine object.
void CScriptManager::CallSetThisID(jobject peer, const CScriptClass* record, int32_t id)
{
    if (!peer)
        return;
    // m_bPlainSetThisID is worked out by PeerSetup. While it is false the slower call is used, so
    // no override is skipped.
    if (record && record->m_PeerSetup.m_bPlainSetThisID && m_pThisIDField && m_pThisIDField->m_pFieldId)
    {
        m_pEnv->SetIntField(peer, m_pThisIDField->m_pFieldId, jint(id));
        return;
    }
    if (!m_pSetThisIDMethod || !m_pSetThisIDMethod->m_pClassMethod)
        return;
    m_pEnv->CallVoidMethod(peer, m_pSetThisIDMethod->m_pClassMethod, jint(id));
    CheckJavaException();
}

// Looks up once per class what creating its peers needs and keeps the answer in the record. The
// record's class and m_pGameObjectClass must be loaded; CreateJavaPeer checks both first.
const CScriptClass::SPeerSetup& CScriptManager::PeerSetup(CScriptClass& record)
{
    CScriptClass::SPeerSetup& setup = record.m_PeerSetup;
    if (setup.m_bLookedUp)
        return setup;
    JNIEnv* env = m_pEnv;
    auto classRef = static_cast<jclass>(record.m_pClass);
    // Set before the early return, so a class that is no GameObject, or has no plain constructor,
    // is not looked up again for its next object.
    setup.m_bLookedUp = true;
    setup.m_bGameObject = env->IsAssignableFrom(classRef, static_cast<jclass>(m_pGameObjectClass->m_pClass));
    if (!setup.m_bGameObject)
        return setup;
    setup.m_pConstructor = env->GetMethodID(classRef, "<init>", "()V");
    if (!setup.m_pConstructor)
        env->ExceptionClear();
    // A class of the game may answer SetThisID itself: then it is called for each of its peers.
    if (m_pSetThisIDMethod && m_pSetThisIDMethod->m_pClassMethod)
    {
        jmethodID own = env->GetMethodID(classRef, "SetThisID", "(I)V");
        if (!own)
            env->ExceptionClear();
        // The lookup finds inherited methods too, so an equal id means that the class has no
        // SetThisID of its own and the field can be written directly.
        setup.m_bPlainSetThisID = own == m_pSetThisIDMethod->m_pClassMethod;
    }
    return setup;
}

// Constructs the Java object, gives it the engine object's handle, lets classes of its chain
// register their fields the first time they are met, and only then stores it as the peer. Each
// early return leaves the object without a peer.
void CScriptManager::CreateJavaPeer(CGSObject* object, CScriptClass* record)
{
    JNIEnv* env = m_pEnv;
    if (!env || !record || !record->m_pClass || !m_pGameObjectClass || !m_pGameObjectClass->m_pClass)
        return;
    auto classRef = static_cast<jclass>(record->m_pClass);
    CJavaLocalFrame frame(env, 16);

    // SetThisID and RegisterFields are GameObject methods: never call them on anything else.
    const CScriptClass::SPeerSetup& setup = PeerSetup(*record);
    if (!setup.m_bGameObject)
    {
        CrashLogPrintf("[CScriptManager::CreateJavaPeer] Class %s is not a GameObject\n", record->m_sName.c_str());
        return;
    }
    if (!setup.m_pConstructor)
        return;
    jobject created = env->NewObject(classRef, setup.m_pConstructor);
    if (!created || env->ExceptionCheck())
    {
        CheckJavaException();
        return;
    }
    // The local frame ends with this function, while the peer must last until DestroyJavaPeer, so
    // it is held by a global reference.
    jobject peer = env->NewGlobalRef(created);
    env->DeleteLocalRef(created);

    // Only now: natives that the constructor called found no engine object.
    CallSetThisID(peer, record, object ? object->GetHandle() : 0);

    // Goes from the object's class up through its parents, each done once per record. If B extends
    // A, the first B object initialises B, then A; a later A object finds both steps done.
    for (CScriptClass* initialising = record; initialising; initialising = initialising->m_pParent)
    {
        if (initialising->m_bFieldsRegistered)
            continue;
        // Marked before Java runs, so a peer created from inside RegisterFields does not start the
        // same registration again.
        initialising->m_bFieldsRegistered = true;
        // The same method runs on the same peer for each class in the chain; this member says
        // whose turn it is.
        m_pFieldRegistrationClass = initialising;
        if (m_pRegisterFieldsMethod && m_pRegisterFieldsMethod->m_pClassMethod)
            env->CallVoidMethod(peer, m_pRegisterFieldsMethod->m_pClassMethod);
        // An exception left pending would make the method lookup below illegal in JNI.
        env->ExceptionClear();
        jmethodID replicationInit = nullptr;
        if (initialising->m_pClass)
        {
            replicationInit = env->GetMethodID(static_cast<jclass>(initialising->m_pClass),
                                               LifecycleMethod(LifecycleReplicationInit).m_sMethod,
                                               LifecycleMethod(LifecycleReplicationInit).m_sSignature);
            env->ExceptionClear();
        }
        if (replicationInit)
        {
            m_pReplicationInitClass = initialising;
            env->CallVoidMethod(peer, replicationInit);
            env->ExceptionClear();
            // Numbers follow the order of first initialisation, and a number already given is
            // kept. With the counter at 4 and B extending A, B gets 4 and A gets 5.
            if (initialising->m_iReplicationClassNumber == -1)
                initialising->m_iReplicationClassNumber = m_iReplicationClassCounter++;
            m_pReplicationInitClass = nullptr;
        }
    }

    // An object that RegisterFields or ReplicationInit deleted gets no peer: it is on its way out.
    if (!object || object->IsDestroying())
    {
        // Java code may have kept the peer during those calls. With ThisID 0 it is reported as
        // Detached.
        if (object)
            CallSetThisID(peer, record, 0);
        env->DeleteGlobalRef(peer);
        return;
    }
    object->SetPeer(peer);
    // The index is taken before the push, so it names the slot the object is about to fill.
    object->m_uLivePeerIndex = m_aLivePeers.size();
    m_aLivePeers.push_back(object);
}

// Detaches the peer, takes the object off the live list and drops the global reference. A second
// call finds no peer and does nothing.
void CScriptManager::DestroyJavaPeer(CGSObject* object)
{
    jobject peer = object ? object->GetPeer() : nullptr;
    if (!peer || !m_pEnv)
        return;
    CallSetThisID(peer, object->GetClass(), 0);
    const size_t index = object->m_uLivePeerIndex;
    // The slot must really hold this object; an index that does not match leaves the list alone.
    if (index < m_aLivePeers.size() && m_aLivePeers[index] == object)
    {
        // The slot is emptied, not erased, so the indices stored in the other objects stay right.
        m_aLivePeers[index] = nullptr;
        // Closing up waits until more than half the slots are empty: with 10 slots, the sixth gap
        // triggers it and 4 objects remain.
        if (++m_uLivePeerGaps > m_aLivePeers.size() / 2)
            CloseLivePeerGaps();
    }
    m_pEnv->DeleteGlobalRef(peer);
    object->SetPeer(nullptr);
}

// Packs the list in place, keeping its order. The write position never passes the read position,
// so nothing is overwritten unread: A, gap, B becomes A, B, with B's index going from 2 to 1.
void CScriptManager::CloseLivePeerGaps()
{
    size_t kept = 0;
    for (CGSObject* object : m_aLivePeers)
        if (object)
        {
            object->m_uLivePeerIndex = kept;
            m_aLivePeers[kept++] = object;
        }
    m_aLivePeers.resize(kept);
    m_uLivePeerGaps = 0;
}

// Hands out the member list itself, without gaps. Creating or destroying a peer while walking it
// can reallocate it, empty a slot or move entries.
const std::vector<CGSObject*>& CScriptManager::GetLivePeers()
{
    if (m_uLivePeerGaps > 0)
        CloseLivePeerGaps();
    return m_aLivePeers;
}

EJavaObjectState CScriptManager::ExamineNativeObject(JNIEnv* env, jobject javaObject, CGSObject*& object,
                                                     int32_t& handle) const
{
    object = nullptr;
    handle = 0;
    if (!javaObject)
        return EJavaObjectState::Null;
    // The type test must come before the field read, as ThisID exists only in GameObjects.
    if (!env || !m_pThisIDField || !env->IsInstanceOf(javaObject, static_cast<jclass>(m_pGameObjectClass->m_pClass)))
        return EJavaObjectState::NotGameObject;
    handle = env->GetIntField(javaObject, m_pThisIDField->m_pFieldId);
    if (handle == 0)
        return EJavaObjectState::Detached;
    object = EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject);
    if (object)
        return EJavaObjectState::Live;
    // The handle is no game object. If it still finds something of another kind the state is
    // Foreign, otherwise Deleted; handle keeps its value for the caller in both cases.
    return EngineHandles().Get(handle, HandleKindAny) ? EJavaObjectState::Foreign : EJavaObjectState::Deleted;
}

CGSObject* FindNativeObject(JNIEnv* env, jobject javaObject)
{
    CScriptManager* manager = CScriptManager::Instance();
    return manager ? manager->GetNativeObject(env, javaObject) : nullptr;
}

CGSObject* CScriptManager::GetNativeObject(JNIEnv* env, jobject javaObject) const
{
    if (!javaObject || !env || !m_pThisIDField)
        return nullptr;
    // The running native's own object needs no type test (the VM passes only instances of the
    // native's class), and its guard may have found it already.
    if (CNativeCall* call = CNativeCall::Running(); call && call->IsSelf(javaObject))
        return call->GetSelfObject(env);
    // ThisID is a GameObject field: reading it from anything else is undefined.
    if (!env->IsInstanceOf(javaObject, static_cast<jclass>(m_pGameObjectClass->m_pClass)))
        return nullptr;
    int32_t handle = env->GetIntField(javaObject, m_pThisIDField->m_pFieldId);
    return EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject);
}
