#include "script/EngineObject.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "script/ChunkStream.h"
#include "script/EditorObjectData.h"
#include "script/GSObject.h"
#include "script/ScriptImports.h"

#include <vector>

namespace
{
// Chunks up to this id are the engine's own: never kept for the editing host.
constexpr uint16_t LastEngineChunkId = 30;
constexpr uint16_t ChunkClassName = 23;  // the Java class of an object record, length-prefixed

bool IsHostMode()
{
    return g_pEngine && g_pEngine->m_bHostMode;
}

// Names the level file being read in a message about its chunks: " in <file> (cut short or
// damaged)"; "" when no level file is being read.
std::string InLevelFile()
{
    const std::string& path = CGSObject::GetLoadingPath();
    return path.empty() ? std::string() : " in " + path + " (the file is cut short or damaged)";
}

// The host's part of reading a chunk whose payload starts at payload: true when the host took
// it. A chunk the host does not know (id above 30) is kept whole in the editor record, and the
// object still reads it.
bool OfferToEditor(CSerializableObject* object, FILE* file, uint16_t id, uint32_t size, long payload)
{
    const SScriptImports& imports = ScriptImports();
    if (imports.m_pfnEditorReadChunk && imports.m_pfnEditorReadChunk(object, file, id, int(size)))
    {
        if (ftell(file) != payload + long(size))
            CrashLogPrintf("[LoadChunks] The editor read %ld bytes of chunk %d's %u\n", ftell(file) - payload, int(id),
                           size);
        return true;
    }
    CEditorObjectData* record = object->GetEditorData();
    if (!record || id <= LastEngineChunkId ||
        (imports.m_pfnEditorIsKnownChunk && imports.m_pfnEditorIsKnownChunk(object, id)))
        return false;
    std::vector<uint8_t>& raw = record->AddRawChunk();
    raw.resize(size_t(ChunkHeaderSize) + size);
    fseek(file, payload - ChunkHeaderSize, SEEK_SET);
    raw.resize(fread(raw.data(), 1, raw.size(), file));
    fseek(file, payload, SEEK_SET);
    return false;
}
}  // namespace

CEngineObject::CEngineObject() : m_iTypeId(EngineTypeRoot)
{
    // Inside an editing host every object carries its editor record.
    if (IsHostMode())
        CreateEditorData();
}

CEngineObject::~CEngineObject()
{
    delete m_pEditorData;
}

void CEngineObject::CreateEditorData()
{
    if (m_pEditorData)
        return;
    m_pEditorData = new CEditorObjectData;
    m_pEditorData->SetOwner(this);
}

CSerializableObject::CSerializableObject()
{
    m_iTypeId = EngineTypeSerializable;
}

std::string CSerializableObject::GetSavedClassName() const
{
    return m_pEditorData ? m_pEditorData->GetClassName() : std::string();
}

void CSerializableObject::Save(FILE* file)
{
    if (IsKindOf(EngineTypeGameObject))
    {
        BeginChunk(file, ChunkClassName);
        WriteString(file, GetSavedClassName());
        EndChunk(file, ChunkClassName);
    }
    const SScriptImports& imports = ScriptImports();
    if (m_pEditorData && imports.m_pfnEditorBeginSave)
        imports.m_pfnEditorBeginSave(file, this);
    SaveData(file);
    if (m_pEditorData)
        for (const std::vector<uint8_t>& raw : m_pEditorData->GetRawChunks())
            fwrite(raw.data(), 1, raw.size(), file);
}

void CSerializableObject::SaveData(FILE*)
{
}

bool CSerializableObject::ChunkHandler(FILE*, uint16_t, int)
{
    return false;
}

void CSerializableObject::LoadChunks(FILE* file, int payloadSize)
{
    if (payloadSize < 1)
        return;
    // Every chunk is checked against the payload that holds it, and reading always goes on at
    // the declared end of the chunk, so a short, long or lying chunk cannot shift or loop the rest.
    const bool hostMode = IsHostMode();
    const long start = ftell(file);
    const long end = start + payloadSize;
    long position = start;
    while (position < end)
    {
        if (end - position < ChunkHeaderSize)
        {
            CrashLogPrintf("[LoadChunks] %ld stray bytes at position %ld where a chunk header should be - skipping "
                           "them%s\n",
                           end - position, position, InLevelFile().c_str());
            break;
        }
        uint16_t id;
        uint32_t size;
        if (!ReadChunkHeader(file, id, size))
        {
            CrashLogPrintf("[LoadChunks] The file ends inside a chunk header at position %ld%s\n", position,
                           InLevelFile().c_str());
            break;
        }
        const long payload = position + ChunkHeaderSize;
        ConsolePrintf(" Reading chunk dec %d, hex %x, size %d\n", int(id), unsigned(id), int(size));
        if (size > uint32_t(end - payload))
        {
            CrashLogPrintf("[LoadChunks] Chunk %d at position %ld declares %u bytes, but its container holds only %ld - "
                           "skipping the rest of the container%s\n",
                           int(id), position, size, end - payload, InLevelFile().c_str());
            break;
        }
        // A chunk the editing host takes is the host's alone.
        const bool takenByEditor = hostMode && OfferToEditor(this, file, id, size, payload);
        if (!takenByEditor && ChunkHandler(file, id, int(size)))
        {
            long reached = ftell(file);
            if (reached != payload + long(size))
                CrashLogPrintf("[LoadChunks] Handler of chunk %d read %ld bytes of its %u\n", int(id), reached - payload,
                               size);
        }
        else if (!takenByEditor)
            ConsolePrintf("Nieznany chunk o ID=%i na pozycji %i o dlugosci %i - pomijamy\n", int(id), int(payload),
                          int(size));
        position = payload + long(size);
        fseek(file, position, SEEK_SET);
    }
    fseek(file, end, SEEK_SET);
}
