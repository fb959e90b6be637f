#include "world/ObjectFactory.h"

#include "core/Log.h"
#include "platform/FileSystem.h"
#include "platform/StopSignals.h"
#include "net/Net.h"
#include "script/Script.h"
#include "ui/UI.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/WorldEditor.h"
#include "world/WorldHost.h"

#include <string>
#include <vector>

namespace
{
constexpr uint16_t ChunkClassNameOld = 6;  // zero-terminated
constexpr uint16_t ChunkClassName = 23;    // int16 length and the characters
constexpr uint16_t ChunkModule = 0;        // a module file's level record

struct SMakerEntry
{
    int32_t m_iTypeId;
    CObjectFactory::FMaker m_pMaker;
};

CGSObject* MakeGameObject(CScriptClass* record, int extra)
{
    return new CGSObject(record, extra != 0);
}

CGSObject* MakeLevel(CScriptClass* record, int)
{
    auto* level = new CLevel(record);
    level->NoteMaker();
    // The level made last is the one the console commands act on.
    if (CWorldHost* host = CWorldHost::Instance())
        host->SetCurrentModule(level);
    return level;
}

CGSObject* MakeCamera(CScriptClass* record, int)
{
    return new CCamera(record);
}

CGSObject* MakeControlObject(CScriptClass* record, int extra)
{
    return new CControlObject(record, extra != 0);
}

CGSObject* MakeModelObject(CScriptClass* record, int extra)
{
    return new CModelObject(record, extra != 0);
}

CGSObject* MakeSprite(CScriptClass* record, int)
{
    return new Sprite(record);
}

std::vector<SMakerEntry>& Makers()
{
    static std::vector<SMakerEntry> makers = {
        {EngineTypeGameObject, &MakeGameObject},
        {EngineTypeModule, &MakeLevel},
        {EngineTypeCamera, &MakeCamera},
        {EngineTypeControlObject, &MakeControlObject},
        {EngineTypeMeshObject, &MakeModelObject},
        {EngineTypeSprite, &MakeSprite},
    };
    return makers;
}

void SkipTo(FILE* file, long position)
{
    fseek(file, position, SEEK_SET);
}

void ReportDeletedWhileLoaded(const std::string& className)
{
    ConsolePrintf("[CSerializableObject::ChunkLoadGSObject] Object of class <%s> was deleted while it was loaded - "
                  "dropped\n",
                  className.c_str());
}

// The class name of an object record's first chunk, or false when the record does not start with
// one that fits inside it.
bool ReadClassName(FILE* file, int payloadSize, std::string& name, uint32_t& chunkSize)
{
    uint16_t id;
    if (payloadSize < ChunkHeaderSize || !ReadChunkHeader(file, id, chunkSize))
        return false;
    if ((id != ChunkClassNameOld && id != ChunkClassName) || chunkSize > uint32_t(payloadSize - ChunkHeaderSize))
        return false;
    std::vector<char> bytes(chunkSize);
    if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        return false;
    if (id == ChunkClassNameOld)
    {
        name.assign(bytes.data(), bytes.size());
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        return true;
    }
    if (bytes.size() < 2)
        return false;
    const size_t length = size_t(uint8_t(bytes[0])) | (size_t(uint8_t(bytes[1])) << 8);
    if (length > bytes.size() - 2)
        return false;
    name.assign(bytes.data() + 2, length);
    return true;
}

// Reads a module file: its chunk 0 is the level.
class CModuleFileReader : public CSerializableObject
{
public:
    explicit CModuleFileReader(const char* path) : m_sPath(path ? path : "") {}

    bool ChunkHandler(FILE* file, uint16_t id, int size) override
    {
        if (id != ChunkModule)
            return false;
        // One level a file: a later level record would leave the first, and all its objects,
        // owned by no one.
        if (m_pModule)
        {
            CrashLogPrintf("[CGame::LoadGameModule] A second level record in <%s> - skipped\n", m_sPath.c_str());
            fseek(file, size, SEEK_CUR);
            return true;
        }
        CGSObject* object = ChunkLoadGSObject(file, size, EngineTypeModule, nullptr);
        m_pModule = object ? static_cast<CLevel*>(object) : nullptr;
        return true;
    }

    std::string m_sPath;
    CLevel* m_pModule = nullptr;
};
}  // namespace

void CObjectFactory::SetMaker(int32_t typeId, FMaker maker)
{
    for (SMakerEntry& entry : Makers())
        if (entry.m_iTypeId == typeId)
        {
            entry.m_pMaker = maker;
            return;
        }
    Makers().push_back({typeId, maker});
}

CObjectFactory::FMaker CObjectFactory::GetMaker(int32_t typeId)
{
    for (const SMakerEntry& entry : Makers())
        if (entry.m_iTypeId == typeId)
            return entry.m_pMaker;
    return nullptr;
}

bool CObjectFactory::IsRefusedOnClient(CScriptClass* classRecord, CGSObject* parent)
{
    CGSObject* level = parent ? parent->GetLevel() : nullptr;
    const CReplicationManager* manager = CReplicationManager::OfLevel(level);
    return manager && !manager->IsServer() && classRecord && classRecord->IsReplicated();
}

CGSObject* CObjectFactory::CreateObject(CScriptClass* classRecord, CGSObject* parent, bool initialise, int owner,
                                        int extra)
{
    bool deleted = false;
    return Create(classRecord, parent, initialise, owner, extra, deleted);
}

CGSObject* CObjectFactory::Create(CScriptClass* classRecord, CGSObject* parent, bool initialise, int owner, int extra,
                                  bool& deleted)
{
    deleted = false;
    if (!classRecord || IsRefusedOnClient(classRecord, parent))
        return nullptr;
    FMaker maker = GetMaker(classRecord->m_iTypeId);
    if (!maker)
        return nullptr;
    // Java may delete the object from inside its own creation (RegisterFields, SetDefaultAttributes,
    // OnCreate): it must outlive the steps still running on it, and then goes with the scope.
    CDeferredDeleteScope deferDeletes;
    CGSObject* object = maker(classRecord, extra);
    if (object && !object->IsDestroying())
        AttachNewObject(object, parent, initialise, owner);
    deleted = object && object->IsDestroying();
    return deleted ? nullptr : object;
}

CGSObject* CObjectFactory::CreateObjectByName(const char* className, CGSObject* parent, bool initialise, int owner,
                                              int extra)
{
    CScriptClass* record = FindScriptClass(className);
    return record ? CreateObject(record, parent, initialise, owner, extra) : nullptr;
}

void AttachNewObject(CGSObject* object, CGSObject* parent, bool initialise, int owner)
{
    CScriptClass* record = object->GetClass();
    CGSObject* level = nullptr;
    bool replicated = false;
    if (parent && !(record && record->IsKindOfClass("Module")))
    {
        level = parent->GetLevel();
        if (level && level->IsKindOf(EngineTypeModule))
            object->SetObjectId(static_cast<CLevel*>(level)->TakeNextObjectId());
        // Owned by the given owner, else by the parent's owner, else by the client joining now.
        if (CReplicationManager* manager = CReplicationManager::OfLevel(level))
        {
            const CReplicationState* parentState = parent->GetReplicationState();
            const int32_t ownerId = owner != -1 ? owner
                                    : parentState ? parentState->GetOwner()
                                                  : manager->GetJoiningClientId();
            replicated = manager->AddObject(*object, ownerId) != nullptr;
        }
    }
    if (!replicated)
        object->SetNetRole(CGSObject::NetRoleNone);
    object->SetLevel(level);
    if (record && record->m_pSetDefaultAttributes)
        object->CallVoidMethod(record->m_pSetDefaultAttributes);
    // SetDefaultAttributes may have deleted it: nothing more is asked of a deleted object.
    if (initialise && !object->IsDestroying())
        object->InitObject();
}

CGSObject* ChunkLoadGSObject(FILE* file, int payloadSize, int expectedType, CGSObject* parent)
{
    const long start = ftell(file);
    const long end = start + (payloadSize > 0 ? payloadSize : 0);
    std::string className;
    uint32_t classChunkSize = 0;
    if (!ReadClassName(file, payloadSize, className, classChunkSize))
    {
        CrashLogPrintf("Brak chunka z nazwą klasy obiektu w Javie\n");
        SkipTo(file, end);
        return nullptr;
    }
    const int remaining = payloadSize - int(classChunkSize + ChunkHeaderSize);

    CScriptClass* record = FindScriptClass(className.c_str());
    if (!record)
    {
        CrashLogPrintf("WARNING: Nieznana klasa obiektu %s w chunku CHK_GSOBJECT na pozycji pliku %i\n",
                       className.c_str(), int(start));
        const std::string& levelFile = CGSObject::GetLoadingPath();
        CrashLogPrintf("WARNING: %s names the Java class %s for an object, and there is no such class: %s must be "
                       "compiled into Java/ (Java/%s.class, extending an engine class such as MeshObject) before "
                       "the game starts. The object is left out%s.\n",
                       levelFile.empty() ? "The file being loaded" : ("The level file " + levelFile).c_str(),
                       className.c_str(),
                       className.c_str(), className.c_str(),
                       expectedType == EngineTypeModule ? ", and with it the level: LoadModule returns null" : "");
        SkipTo(file, end);
        return nullptr;
    }
    // The object's own Java code may delete it at any step below (SetDefaultAttributes,
    // OnLoadChunk, OnCreate): it is then dropped, freed when the scope closes, never used after.
    CDeferredDeleteScope deferDeletes;
    // An editing host edits game subclasses as the engine's classes.
    record = CWorldEditor::EditedClass(record);
    bool deleted = false;
    CGSObject* object = CObjectFactory::Create(record, parent, false, -1, 0, deleted);
    if (!object)
    {
        if (deleted)
            ReportDeletedWhileLoaded(className);
        else
            ConsolePrintf("[CSerializableObject::ChunkLoadGSObject] Loading of replicated object class <%s> on "
                          "client! Object not created.\n",
                          className.c_str());
        SkipTo(file, end);
        return nullptr;
    }
    if (!object->IsKindOf(expectedType))
    {
        ConsolePrintf("WARNING: Obiekt klasy javy %s został usunięty, bo nie był obiektem spodziewanej klasy\n",
                      className.c_str());
        delete object;
        SkipTo(file, end);
        return nullptr;
    }
    CWorldEditor::TakeClassChunk(object, className, file, start);
    object->LoadChunks(file, remaining);
    SkipTo(file, end);
    if (!object->IsDestroying())
    {
        ConsolePrintf("Befor InitObject class <%s>\n", className.c_str());
        object->InitObject();
        ConsolePrintf("After InitObject\n");
    }
    if (object->IsDestroying())
    {
        ReportDeletedWhileLoaded(className);
        return nullptr;
    }
    return object;
}

CLevel* LoadGameModule(const char* path)
{
    // A level's load takes seconds on a loaded machine and ends where a stop signal can end the
    // run (Java's own calls meanwhile are its objects' OnCreate).
    CStopPointAhead ahead;
    CWorldHost* host = CWorldHost::Instance();
    // Objects Java deletes while the module loads, the module itself included, go when the
    // loading is over; a module deleted meanwhile is no result.
    CDeferredDeleteScope deferDeletes;
    CModuleFileReader reader(path);
    // The editor rebuilds a module folder's "preload.list": the one there is stale once the
    // module is edited. The folder is taken from the whole path, so that a long path never
    // names another folder's list.
    if (path && host && host->IsHostMode())
    {
        const std::string_view whole(path);
        size_t slash = whole.find_last_of('/');
        if (slash == std::string_view::npos)
            slash = whole.find_last_of('\\');
        const std::string list =
            std::string(whole.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) + "preload.list";
        if (!CFileSystem::IsDirectory(list))
            CFileSystem::RemoveFile(list);
    }
    if (FILE* file = path ? CFileSystem::OpenFile(path, "rb") : nullptr)
    {
        if (host)
            host->SetLoadingPath(path);
        CGSObject::SetLoadingPath(path);
        fseek(file, 0, SEEK_END);
        const long size = ftell(file);
        fseek(file, 0, SEEK_SET);
        reader.LoadChunks(file, int(size));
        fclose(file);
        if (host)
            host->SetLoadingPath("");
        CGSObject::SetLoadingPath("");
    }
    else
        CrashLogPrintf("[CGame::LoadGameModule] Couldn't open file <%s>: %s\n", path ? path : "",
                       path ? CFileSystem::ExplainUnopened(path).c_str() : "no file is named");
    ConsolePrintf("Jest zaladowane\n");
    if (reader.m_pModule && reader.m_pModule->IsDestroying())
        reader.m_pModule = nullptr;
    if (reader.m_pModule)
        reader.m_pModule->RefreshWater();
    if (host)
    {
        host->TickGameTimer();
        // The first update after loading steps no physics over the time the loading took.
        for (int i = 0; i < host->GetModuleCount(); ++i)
            if (CLevel* module = host->GetModule(i))
                module->SetLastUpdateTime(host->GetGameTime());
    }
    ConsolePrintf("Robie liste preload\n");
    ConsolePrintf("Po robie liste preload\n");
    ConsolePrintf("Po zaladowaniu\n");
    return reader.m_pModule;
}
