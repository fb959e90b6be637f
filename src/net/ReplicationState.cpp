/*
 * Builds and keeps the network state of one replicated object: one record for each connection,
 * plus the script fields and methods looked up for the object's class. The constructor attaches
 * the state to its object and takes the lookups from a per-class entry the manager holds, so later
 * objects of that class skip the search. From then on a client is named by its index in the record
 * list, which AddClient and RemoveClient change. On a server the object has one set of Java fields
 * for all clients, so SetClientView writes one client's view into them and RestoreServerView puts
 * the server's own back.
 */
#include "net/ReplicationState.h"

#include "net/ReplicationManager.h"
#include "script/ScriptNatives.h"

#include <cstring>

namespace
{
constexpr const char* PredicateSignature = "()Z";

// The class's boolean method of that name, bound once per class.
CScriptMethod* FindPredicate(CScriptClass* record, const char* name)
{
    if (!record)
        return nullptr;
    // Walks from the class up through its parents, so an override is found before the method it
    // hides. The result is the address of a list element and is kept, so these lists must not move
    // their elements afterwards.
    for (const CScriptClass* walk = record; walk; walk = walk->m_pParent)
        for (CScriptMethod& method : const_cast<CScriptClass*>(walk)->m_aMethods)
            if (method.m_uHandlerId == 0 && method.m_sName == name && method.m_sSignature == PredicateSignature &&
                method.m_pClassMethod)
                return &method;
    CScriptManager* manager = CScriptManager::Instance();
    return manager && manager->GetEnv() ? manager->GetMethod(record, name, PredicateSignature) : nullptr;
}

const CScriptField* FindNetField(CScriptClass* record, const char* name, int32_t type)
{
    CScriptManager* manager = CScriptManager::Instance();
    if (!record || !manager || !manager->GetEnv())
        return nullptr;
    return manager->FindOrGetFieldId(record, name, type);
}
}  // namespace

bool SSendOrder::IsNotBefore(const SSendOrder& other) const
{
    // Unequal when either is not a number, and then false.
    if (m_fTime != other.m_fTime)
        return m_fTime > other.m_fTime;
    // Subtracting as unsigned lets numbers wrap without signed overflow. Packet -2147483648
    // against 2147483647 gives 1, so it is the later one; the other way round gives -1 and false.
    if (m_iPacket != other.m_iPacket)
        return int32_t(uint32_t(m_iPacket) - uint32_t(other.m_iPacket)) > 0;
    // Equality counts as not before, so two records of one message both pass, the second after the
    // first.
    return m_uPlace >= other.m_uPlace;
}

const char* ReplicatedClassName(const CGSObject& object)
{
    // The pointer belongs to the class record's string and is good only as long as that string is
    // unchanged.
    return object.GetClass() ? object.GetClass()->m_sName.c_str() : "";
}

int32_t ReplicatedClassNumber(const CGSObject& object)
{
    return object.GetClass() ? object.GetClass()->m_iReplicationClassNumber : -1;
}

CReplicationState::CReplicationState(CReplicationManager& manager, CGSObject& object, int32_t iOwner)
    : m_Manager(manager), m_Object(object), m_iOwner(iOwner)
{
    object.SetReplicationState(this);
    m_aClients.reserve(manager.GetConnectionCount());
    for (size_t i = 0; i < manager.GetConnectionCount(); ++i)
        m_aClients.push_back(MakeRecord());

    CScriptClass* record = object.GetClass();
    CReplicationManager::SPredicates& predicates = manager.PredicatesOf(record);
    // The entry is a reference into the manager, so this fills it for later objects of the class
    // too. The values are given by position and must follow the member order of SPredicates. A
    // lookup that found nothing is kept as null and not tried again.
    if (!predicates.m_bLookedUp)
        predicates = {FindPredicate(record, "IsRelevant"),
                      FindPredicate(record, "DeleteIfNotRelevant"),
                      object.ClassBindsHandler(HandlerOnReplicateServer),
                      object.ClassBindsHandler(HandlerOnReplicateClient),
                      FindNetField(record, "Role", JavaFieldByte),
                      FindNetField(record, "bNetInit", JavaFieldBoolean),
                      FindNetField(record, "bNetSpawned", JavaFieldBoolean),
                      FindNetField(record, "bNetIsOwner", JavaFieldBoolean),
                      FindNetField(record, "bNetIsPlayer", JavaFieldBoolean),
                      true};
    m_pIsRelevant = predicates.m_pIsRelevant;
    m_pDeleteIfNotRelevant = predicates.m_pDeleteIfNotRelevant;
    m_bOnReplicateServer = predicates.m_bOnReplicateServer;
    m_bOnReplicateClient = predicates.m_bOnReplicateClient;
    m_pRole = predicates.m_pRole;
    m_pNetInit = predicates.m_pNetInit;
    m_pNetSpawned = predicates.m_pNetSpawned;
    m_pNetIsOwner = predicates.m_pNetIsOwner;
    m_pNetIsPlayer = predicates.m_pNetIsPlayer;

    if (manager.IsServer())
    {
        // Owner 0 stands for the server itself here, while on a client any owner other than 0 sets
        // bNetIsOwner.
        object.SetBooleanField(m_pNetIsOwner, iOwner == 0);
        SetRole(CGSObject::NetRoleNone);
    }
    else
    {
        object.SetBooleanField(m_pNetInit, false);
        object.SetBooleanField(m_pNetIsOwner, iOwner != 0);
    }
}

CReplicationState::~CReplicationState()
{
    Unlink();
}

void CReplicationState::Unlink()
{
    // The object may point at another state by now, and that link must stay. m_bLinked is tested
    // first so that, after an earlier Unlink, the destructor does not touch an object that may be
    // gone.
    if (m_bLinked && m_Object.GetReplicationState() == this)
        m_Object.SetReplicationState(nullptr);
    m_bLinked = false;
}

CReplicationClientRecord CReplicationState::MakeRecord() const
{
    CReplicationClientRecord record;
    // A client's object is already there when its state is made, so its record starts past the
    // spawn steps a server's record has yet to go through.
    if (!m_Manager.IsServer())
    {
        record.m_bSpawned = true;
        record.m_bActive = true;
        record.m_bNetInit = false;
        record.m_bRelevant = true;
    }
    return record;
}

CReplicationSetRecord* CReplicationState::GetSetRecord(size_t index, size_t set)
{
    const CScriptClass* classRecord = m_Object.GetClass();
    // The set is checked against the class, not against m_aSets, which is still empty before the
    // first use.
    if (index >= m_aClients.size() || !classRecord || set >= classRecord->GetReplicationSetCount())
        return nullptr;
    std::vector<CReplicationSetRecord>& sets = m_aClients[index].m_aSets;
    if (sets.empty())
    {
        sets.resize(classRecord->GetReplicationSetCount());
        for (size_t i = 0; i < sets.size(); ++i)
        {
            const size_t fields = classRecord->GetReplicationSet(int32_t(i))->m_aEntries.size();
            // The time of minus infinity lets a first value with any finite send time pass
            // IsNotBefore. m_aLastSent stays empty here.
            sets[i].m_aLastApplied.assign(fields, SSendOrder::BeforeAll());
        }
    }
    return &sets[set];
}

void CReplicationState::AddClient()
{
    m_aClients.push_back(MakeRecord());
}

void CReplicationState::RemoveClient(size_t index)
{
    if (index >= m_aClients.size())
        return;
    // Removing index 0 of A, B, C leaves C, B: whoever used the last index must use the freed one
    // from now on. The test avoids moving the last record onto itself.
    if (index + 1 != m_aClients.size())
        m_aClients[index] = std::move(m_aClients.back());
    m_aClients.pop_back();
}

// Slots are zeroed in place, so their number stays, and m_aLastApplied is left alone: the order of
// values received from the client still holds.
void CReplicationState::ResetLastValues(size_t index)
{
    if (index >= m_aClients.size())
        return;
    for (CReplicationSetRecord& set : m_aClients[index].m_aSets)
        for (SFieldSlot& slot : set.m_aLastSent)
            slot.fill(0);
}

// The fields keep this client's view until they are written again, so script code run in between
// sees the object as that client does. An index out of range leaves the previous view standing.
void CReplicationState::SetClientView(size_t index, int32_t iClientId)
{
    if (index >= m_aClients.size())
        return;
    const CReplicationClientRecord& client = m_aClients[index];
    SetRole(client.m_iRole);
    m_Object.SetBooleanField(m_pNetInit, client.m_bNetInit);
    m_Object.SetBooleanField(m_pNetSpawned, client.m_bNetSpawned);
    m_Object.SetBooleanField(m_pNetIsOwner, m_iOwner == iClientId);
}

void CReplicationState::RestoreServerView()
{
    // A client's fields describe its one real situation, so there is no other view to go back to.
    if (!m_Manager.IsServer())
        return;
    SetRole(CGSObject::NetRoleNone);
    m_Object.SetBooleanField(m_pNetInit, false);
    m_Object.SetBooleanField(m_pNetIsOwner, m_iOwner == 0);
}

bool CReplicationState::IsRelevant()
{
    return m_pIsRelevant && m_Object.CallBooleanMethod(m_pIsRelevant);
}

bool CReplicationState::DeleteIfNotRelevant()
{
    return !m_pDeleteIfNotRelevant || m_Object.CallBooleanMethod(m_pDeleteIfNotRelevant);
}

bool CReplicationState::HasReplicateHandler(uint8_t handlerId)
{
    // Without a State object the class answers, as it did for its first object; the object's
    // handler cache then holds nothing for a handler its class lacks.
    if (!m_Object.GetStateObject())
    {
        if (handlerId == HandlerOnReplicateServer)
            return m_bOnReplicateServer;
        if (handlerId == HandlerOnReplicateClient)
            return m_bOnReplicateClient;
    }
    CScriptMethod* handler = HandlerRecord(handlerId);
    // The State object can change between calls, so the handler is resolved again each time before
    // its two methods are tested.
    m_Object.ResolveStateHandler(handler);
    return handler && (handler->m_pClassMethod || handler->m_pStateMethod);
}

CScriptMethod* CReplicationState::HandlerRecord(uint8_t handlerId)
{
    // The object's cache keeps the record where it is, the first for its id: the cache is not
    // searched for it every frame.
    CScriptMethod** kept = handlerId == HandlerOnReplicateServer   ? &m_pOnReplicateServerRecord
                           : handlerId == HandlerOnReplicateClient ? &m_pOnReplicateClientRecord
                                                                   : nullptr;
    if (kept && *kept)
        return *kept;
    CScriptMethod* record = m_Object.LookupHandlerByIdNoResolve(handlerId);
    // A null result is stored too but does not count as kept, so the next call looks the handler
    // up again.
    if (kept)
        *kept = record;
    return record;
}

void CReplicationState::CallHandler(uint8_t handlerId)
{
    // A handler before it in the same walk may have deleted the object or its level.
    if (m_Object.IsDoomed())
        return;
    if (handlerId == HandlerOnReplicateServer || handlerId == HandlerOnReplicateClient)
        m_Object.CallHandlerRecord(HandlerRecord(handlerId));
    else
        m_Object.CallHandler(handlerId);
}

void CReplicationState::SetRole(int iRole)
{
    // The role is cut to a signed byte, so only -128 to 127 come back unchanged from GetRole.
    m_Object.SetByteField(m_pRole, int8_t(iRole));
}

int CReplicationState::GetRole() const
{
    return m_pRole ? m_Object.GetByteField(m_pRole) : CGSObject::NetRoleNone;
}

float CReplicationState::GetPriority() const
{
    const CScriptClass* record = m_Object.GetClass();
    return record ? record->m_fNetPriority : 1.0f;
}
