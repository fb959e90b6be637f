#include "script/GSObject.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/HandleTable.h"
#include "script/ChunkStream.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/JavaTypeCache.h"
#include "script/ScriptImports.h"
#include "script/ScriptManager.h"
#include "script/TimeHandlerList.h"

#include <algorithm>
#include <vector>

namespace
{
// Chunk ids of a Java-peered object's own data.
constexpr uint16_t ChunkNameOld = 5;          // name, zero-terminated (read only)
constexpr uint16_t ChunkObjectId = 20;        // int32
constexpr uint16_t ChunkName = 22;            // name, length-prefixed
constexpr uint16_t ChunkFieldValuesOld = 1000;  // field values, names zero-terminated
constexpr uint16_t ChunkFieldValues = 1001;     // field values, names length-prefixed
constexpr uint16_t ChunkLastEngineId = 10000;   // ids above belong to Java OnLoadChunk

constexpr uint8_t FieldListEnd = 255;
constexpr size_t MaxFieldName = 255;

std::string g_sLoadingPath;

JNIEnv* Env()
{
    CScriptManager* manager = CScriptManager::Instance();
    return manager ? manager->GetEnv() : nullptr;
}

// Reads a whole payload; what the file still holds when it ends early.
std::vector<uint8_t> ReadPayload(FILE* file, int size)
{
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    return bytes;
}

// A zero-terminated text inside a payload, of which the first limit bytes are kept.
bool ReadZText(CByteReader& reader, std::string& text, size_t limit)
{
    text.clear();
    for (;;)
    {
        uint8_t c = reader.ReadU8();
        if (reader.Failed())
            return false;
        if (c == 0)
            return true;
        if (text.size() < limit)
            text.push_back(char(c));
    }
}

// A length-prefixed text inside a payload, of which the first limit bytes are kept.
bool ReadLengthText(CByteReader& reader, std::string& text, size_t limit)
{
    uint16_t length = reader.ReadU16();
    std::span<const uint8_t> bytes = reader.ReadSpan(length);
    if (reader.Failed())
        return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(length, limit));
    return true;
}
} // namespace

CGSObject::CGSObject(CScriptClass* classRecord, bool noPeer)
{
    Construct(classRecord, noPeer);
}

CGSObject::CGSObject(const char* className, bool noPeer)
{
    CScriptManager* manager = CScriptManager::Instance();
    Construct(manager ? manager->FindOrCreateClass(className) : nullptr, noPeer);
}

CGSObject::CGSObject(const char* className, const char* baseClassName, bool noPeer)
{
    CScriptManager* manager = CScriptManager::Instance();
    Construct(manager ? manager->RegisterGSClass(className, baseClassName) : nullptr, noPeer);
}

void CGSObject::Construct(CScriptClass* classRecord, bool noPeer)
{
    m_iTypeId = EngineTypeGameObject;
    m_pClass = classRecord;
    m_iObjectNumber = s_iNextObjectNumber++;
    m_iHandle = EngineHandles().Add(static_cast<CGSObject*>(this), HandleKindGameObject);
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager || !classRecord)
        return;
    if (noPeer && classRecord->m_sName == "MeshObject")
        return;
    manager->CreateJavaPeer(this, classRecord);
}

CGSObject::~CGSObject()
{
    if (m_bDeleteDeferred)
        CDeferredDeleteScope::ForgetPending(this);
    const SScriptImports& imports = ScriptImports();
    if (m_pLevel && imports.m_pfnRemoveFromFrameLists)
        imports.m_pfnRemoveFromFrameLists(m_pLevel, this);
    // Whatever flag 2 says (DisableCallMethod clears it while registrations may remain): an
    // object in a level leaves no entry or registration of it behind.
    if (CTimeHandlerList* timeHandlers = m_pLevel ? m_pLevel->GetTimeHandlers() : nullptr)
        timeHandlers->RemoveOwner(this);
    if ((m_uRegisteredFlags & RegisteredInput) && imports.m_pfnRemoveInputRequests)
        imports.m_pfnRemoveInputRequests(this);
    if ((m_uRegisteredFlags & RegisteredFreeMessages) && imports.m_pfnRemoveMessageReceiver)
        imports.m_pfnRemoveMessageReceiver(this);
    if (m_pReplicationState && imports.m_pfnForgetReplicated)
        imports.m_pfnForgetReplicated(this);

    if (CScriptManager* manager = CScriptManager::Instance(); manager && manager->GetEnv())
    {
        manager->DestroyJavaPeer(this);
        if (m_pState)
            manager->GetEnv()->DeleteGlobalRef(m_pState);
    }
    m_pState = nullptr;
    SetFrameHandlers(nullptr, nullptr);
    // Any int Java still holds for this object now resolves to nothing.
    EngineHandles().Remove(m_iHandle);
    CNativeCall::ForgetObject(this);
}

void CGSObject::InitObject()
{
    m_bFrameHandlersBound = true;
    BindFrameHandlers();
    if (m_pClass && m_pClass->m_pOnCreate)
        CallVoidMethod(m_pClass->m_pOnCreate);
}

void CGSObject::BindFrameHandlers()
{
    SetFrameHandlers(m_pOnFrame ? m_pOnFrame : FrameHandler(HandlerOnFrame),
                     m_pOnPostUpdate ? m_pOnPostUpdate : FrameHandler(HandlerOnPostUpdate));
}

CScriptMethod* CGSObject::FrameHandler(uint8_t handlerId)
{
    // A handler the class lacks gets the object's record only once a State may answer it: an
    // object of such a class holds nothing for it and no frame walk hands it out.
    return m_pState || ClassBindsHandler(handlerId) ? LookupHandlerById(handlerId) : nullptr;
}

void CGSObject::SetFrameHandlers(CScriptMethod* onFrame, CScriptMethod* onPostUpdate)
{
    s_iOnFrameHolders += int32_t(onFrame != nullptr) - int32_t(m_pOnFrame != nullptr);
    s_iOnPostUpdateHolders += int32_t(onPostUpdate != nullptr) - int32_t(m_pOnPostUpdate != nullptr);
    m_pOnFrame = onFrame;
    m_pOnPostUpdate = onPostUpdate;
}

void CGSObject::Destroy()
{
    m_bDestroying = true;
    ConsoleProgressPrintf("CGSObject::Destroy(%s)\n", m_pClass ? m_pClass->m_sName.c_str() : "");
    if (m_pClass && m_pClass->m_pOnDestroy)
        CallVoidMethod(m_pClass->m_pOnDestroy);
    const SScriptImports& imports = ScriptImports();
    if (m_pLevel && IsKindOf(EngineTypeControlObject) && imports.m_pfnGridRemove)
        imports.m_pfnGridRemove(m_pLevel, this);
}

void CGSObject::Delete()
{
    // OnDestroy may delete anything, this object's level or parent included: what it deletes waits
    // until this object is done with, and goes after it when no outer scope holds it longer.
    CDeferredDeleteScope deferDeletes;
    Destroy();
    const SScriptImports& imports = ScriptImports();
    if (m_pReplicationState && imports.m_pfnDeleteReplicated && imports.m_pfnDeleteReplicated(this))
        return;
    if (m_bDeleteDeferred)
        return;
    if (CScriptManager* manager = CScriptManager::Instance(); manager && manager->GetEnv())
        manager->DestroyJavaPeer(this);
    // The level's time handlers know the object by its handle, which goes now: its entries and
    // call-method registrations go with it, as the destructor could no longer find them.
    if (CTimeHandlerList* timeHandlers = m_pLevel ? m_pLevel->GetTimeHandlers() : nullptr)
        timeHandlers->RemoveOwner(this);
    EngineHandles().Remove(m_iHandle);
    CNativeCall::ForgetObject(this);
    m_iHandle = 0;
    m_bDeleteDeferred = true;
    CDeferredDeleteScope::AddPending(this);
}

CDeferredDeleteScope::~CDeferredDeleteScope()
{
    if (--s_iDepth == 0 && !s_aPending.empty())
        FreePending();
}

void CDeferredDeleteScope::AddPending(CGSObject* object)
{
    object->m_uPendingIndex = s_aPending.size();
    s_aPending.push_back(object);
    ++s_uPendingCount;
}

void CDeferredDeleteScope::ForgetPending(CGSObject* object)
{
    const size_t index = object->m_uPendingIndex;
    if (index < s_aPending.size() && s_aPending[index] == object)
    {
        s_aPending[index] = nullptr;
        --s_uPendingCount;
    }
}

void CDeferredDeleteScope::FreePending()
{
    // A destructor may free other waiting objects (a level frees its objects), or delete more
    // (they come at the end): each place is looked at again as it is reached, and the places stay
    // where they are until the outermost run is over.
    ++s_iFreeing;
    for (bool levels : {false, true})
        for (size_t i = 0; i < s_aPending.size(); ++i)
            if (CGSObject* object = s_aPending[i]; object && object->IsKindOf(EngineTypeModule) == levels)
            {
                // Out of its place before its destructor runs: a scope that closes in there (Java
                // that a destructor reaches deletes something) must not find it and free it again.
                ForgetPending(object);
                delete object;
            }
    if (--s_iFreeing > 0)
        return;
    size_t kept = 0;
    for (CGSObject* object : s_aPending)
        if (object)
        {
            object->m_uPendingIndex = kept;
            s_aPending[kept++] = object;
        }
    s_aPending.resize(kept);
}

void CGSObject::SetStateObject(jobject state)
{
    if (JNIEnv* env = Env())
    {
        if (m_pState)
            env->DeleteGlobalRef(m_pState);
        m_pState = state ? env->NewGlobalRef(state) : nullptr;
    }
    InvalidateHandlers();
    if (m_pState && m_bFrameHandlersBound && (!m_pOnFrame || !m_pOnPostUpdate))
        BindFrameHandlers();
    if (m_pReplicationState && ScriptImports().m_pfnReplicatedStateChanged)
        ScriptImports().m_pfnReplicatedStateChanged(this);
}

void CGSObject::SetNetRole(int role)
{
    if (m_pReplicationState && ScriptImports().m_pfnSetNetRole)
        ScriptImports().m_pfnSetNetRole(m_pReplicationState, role);
}

int CGSObject::GetNetRole() const
{
    if (m_pReplicationState && ScriptImports().m_pfnGetNetRole)
        return ScriptImports().m_pfnGetNetRole(m_pReplicationState);
    return NetRoleNone;
}

void CGSObject::NetActivate()
{
    m_uActivation |= 1;
}

void CGSObject::NetDeactivate()
{
    m_uActivation &= uint8_t(~1);
    if (m_uActivation & 2)
    {
        m_uActivation = 0;
        LeaveLevel();
    }
}

void CGSObject::LocalActivate()
{
    m_uActivation |= 2;
}

void CGSObject::LocalDeactivate()
{
    m_uActivation &= uint8_t(~2);
    if (m_uActivation & 1)
    {
        m_uActivation = 0;
        LeaveLevel();
    }
}

void CGSObject::LeaveLevel()
{
    const SScriptImports& imports = ScriptImports();
    if (!m_pLevel)
        return;
    if (IsKindOf(EngineTypeControlObject))
    {
        if (imports.m_pfnGridRemove)
            imports.m_pfnGridRemove(m_pLevel, this);
    }
    else if (m_iTypeId == EngineTypeGameObject && imports.m_pfnRemoveFromFrameLists)
        imports.m_pfnRemoveFromFrameLists(m_pLevel, this);
}

void CGSObject::ReturnToLevel()
{
    const SScriptImports& imports = ScriptImports();
    if (!m_pLevel)
        return;
    if (IsKindOf(EngineTypeControlObject))
    {
        if (imports.m_pfnGridInsert)
            imports.m_pfnGridInsert(m_pLevel, this);
    }
    else if (m_iTypeId == EngineTypeGameObject && imports.m_pfnAddFrameObject)
        imports.m_pfnAddFrameObject(m_pLevel, this);
}

void CGSObject::SetLoadingPath(std::string_view path)
{
    g_sLoadingPath = path;
}

const std::string& CGSObject::GetLoadingPath()
{
    return g_sLoadingPath;
}

std::string CGSObject::GetSavedClassName() const
{
    if (m_pEditorData)
        return CSerializableObject::GetSavedClassName();
    return m_pClass ? m_pClass->m_sName : std::string();
}

void CGSObject::SaveData(FILE* file)
{
    BeginChunk(file, ChunkObjectId);
    WriteS32(file, m_iObjectId);
    EndChunk(file, ChunkObjectId);
    BeginChunk(file, ChunkName);
    WriteString(file, m_sName);
    EndChunk(file, ChunkName);
    CSerializableObject::SaveData(file);
}

bool CGSObject::ChunkHandler(FILE* file, uint16_t id, int size)
{
    switch (id)
    {
    case ChunkNameOld:
    {
        std::vector<uint8_t> bytes = ReadPayload(file, size);
        for (uint8_t c : bytes)
        {
            if (c == 0)
                break;
            m_sName.push_back(char(c));
        }
        return true;
    }
    case ChunkObjectId:
    {
        std::vector<uint8_t> payload = ReadPayload(file, size);
        CByteReader reader(payload);
        int32_t objectId = reader.ReadS32();
        if (!reader.Failed())
            m_iObjectId = objectId;
        return true;
    }
    case ChunkName:
    {
        std::vector<uint8_t> payload = ReadPayload(file, size);
        CByteReader reader(payload);
        std::string name;
        // A stored length of 0 keeps the name read so far.
        if (ReadLengthText(reader, name, 0xFFFF) && !name.empty())
            m_sName = name;
        return true;
    }
    case ChunkFieldValuesOld:
    case ChunkFieldValues:
        return ReadFieldValues(file, id, size);
    default:
        break;
    }
    if (id > ChunkLastEngineId)
    {
        long payload = ftell(file);
        LoadJavaChunk(file, id, size);
        fseek(file, payload + size, SEEK_SET);
        return true;
    }
    return CSerializableObject::ChunkHandler(file, id, size);
}

bool CGSObject::ReadFieldValues(FILE* file, uint16_t id, int size)
{
    std::vector<uint8_t> payload = ReadPayload(file, size);
    CByteReader reader(payload);
    const bool lengthNames = id == ChunkFieldValues;
    const char* className = m_pClass ? m_pClass->m_sName.c_str() : "";
    for (;;)
    {
        uint8_t type = reader.ReadU8();
        if (reader.Failed())
        {
            CrashLogPrintf("[CGSObject::ChunkHandler] Field values of %s end without their end mark\n", className);
            return true;
        }
        if (type == FieldListEnd)
            return true;
        // An unknown type says nothing of how long its value is: nothing after it can be read.
        if (type > JavaFieldBoolean || type == JavaFieldGameObject)
        {
            CrashLogPrintf("[CGSObject::ChunkHandler] Bad field type %d in the field values of %s - skipping the rest of the chunk\n",
                           int(type), className);
            return true;
        }
        std::string name;
        if (lengthNames ? !ReadLengthText(reader, name, MaxFieldName) : !ReadZText(reader, name, MaxFieldName))
        {
            CrashLogPrintf("[CGSObject::ChunkHandler] Field values of %s end inside a field name\n", className);
            return true;
        }
        union
        {
            int32_t m_iInt;
            int64_t m_lLong;
            float m_fFloat;
            float m_afVector[3];
        } value = {};
        std::string text;
        switch (type)
        {
        case JavaFieldChar:
            value.m_iInt = int8_t(reader.ReadU8());
            break;
        case JavaFieldByte:
            value.m_iInt = int8_t(reader.ReadU8());
            break;
        case JavaFieldInt:
        case JavaFieldBoolean:
            value.m_iInt = reader.ReadS32();
            break;
        case JavaFieldFloat:
            value.m_fFloat = reader.ReadF32();
            break;
        case JavaFieldLong:
            value.m_lLong = int64_t(reader.ReadU32());
            value.m_lLong |= int64_t(uint64_t(reader.ReadU32()) << 32);
            break;
        case JavaFieldShort:
            // Stored files carry 8 bytes after a short's 2; they are read past as always.
            value.m_iInt = reader.ReadS16();
            reader.Skip(8);
            break;
        case JavaFieldString:
            if (lengthNames)
                ReadLengthText(reader, text, 99);
            else
            {
                // At most 100 bytes are read; a longer text goes on as the next record.
                for (int i = 0; i < 100; ++i)
                {
                    uint8_t c = reader.ReadU8();
                    if (reader.Failed() || c == 0)
                        break;
                    text.push_back(char(c));
                }
            }
            break;
        case JavaFieldVector:
            value.m_afVector[0] = reader.ReadF32();
            value.m_afVector[1] = reader.ReadF32();
            value.m_afVector[2] = reader.ReadF32();
            break;
        default:
            break;
        }
        if (reader.Failed())
        {
            CrashLogPrintf("[CGSObject::ChunkHandler] Field values of %s end inside the value of %s\n", className,
                           name.c_str());
            return true;
        }
        StoreFieldValue(type, name, type == JavaFieldString ? static_cast<const void*>(&text) : &value);
    }
}

void CGSObject::StoreFieldValue(int type, const std::string& name, const void* value)
{
    // Without a peer there is nothing to store into.
    if (!m_pPeer || !m_pClass)
        return;
    const CScriptField* field = m_pClass->FindField(name.c_str());
    if (!field)
        return;
    // Storing a value of one type into a field of another is undefined in JNI.
    if (field->m_iTypeIndex != type)
    {
        CrashLogPrintf("[CGSObject::ChunkHandler] Field %s of %s is not of the stored type %d - value dropped\n",
                       name.c_str(), m_pClass->m_sName.c_str(), type);
        return;
    }
    const auto* number = static_cast<const int32_t*>(value);
    switch (type)
    {
    case JavaFieldChar:
        SetCharField(field, uint16_t(int16_t(*number)));
        break;
    case JavaFieldByte:
        SetByteField(field, int8_t(*number));
        break;
    case JavaFieldInt:
        SetIntField(field, *number);
        break;
    case JavaFieldFloat:
        SetFloatField(field, *static_cast<const float*>(value));
        break;
    case JavaFieldLong:
        SetLongField(field, *static_cast<const int64_t*>(value));
        break;
    case JavaFieldShort:
        SetShortField(field, int16_t(*number));
        break;
    case JavaFieldString:
        SetStringField(field, *static_cast<const std::string*>(value));
        break;
    case JavaFieldBoolean:
        SetBooleanField(field, *number != 0);
        break;
    case JavaFieldVector:
    {
        CScriptManager* manager = CScriptManager::Instance();
        JNIEnv* env = Env();
        CJavaTypeCache* cache = manager ? manager->GetTypeCache() : nullptr;
        if (!cache || !env)
            break;
        CJavaLocalFrame frame(env, 4);
        const auto* components = static_cast<const float*>(value);
        jobject vector = cache->NewVector();
        cache->SetVector(vector, CVector3 {components[0], components[1], components[2]});
        if (vector)
            env->SetObjectField(m_pPeer, field->m_pFieldId, vector);
        break;
    }
    default:
        break;
    }
}

void CGSObject::LoadJavaChunk(FILE* file, uint16_t id, int size)
{
    CScriptManager* manager = CScriptManager::Instance();
    CJavaTypeCache* cache = manager ? manager->GetTypeCache() : nullptr;
    if (!m_pPeer || !m_pClass || !m_pClass->m_pOnLoadChunk || !cache || g_sLoadingPath.empty())
        return;
    CJavaLocalFrame frame(manager->GetEnv(), 8);
    long position = ftell(file);
    jobject stream = cache->OpenFileStream(g_sLoadingPath.c_str());
    if (!stream)
        return;
    jobject mapStream = cache->NewMapInputStream(stream);
    cache->SkipStream(stream, jlong(position));
    CallVoidMethod(m_pClass->m_pOnLoadChunk, jint(id), jint(size), mapStream);
    cache->CloseStream(stream);
}
