#include "script/EngineObject.h"

#include "core/Log.h"
#include "script/ChunkStream.h"

CEngineObject::CEngineObject() : m_iTypeId(EngineTypeRoot)
{
    // The editor record exists only inside an editing host, which this build never enters.
}

CEngineObject::~CEngineObject() = default;

CSerializableObject::CSerializableObject()
{
    m_iTypeId = EngineTypeSerializable;
}

void CSerializableObject::Save(FILE* file)
{
    SaveData(file);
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
    const long start = ftell(file);
    const long end = start + payloadSize;
    long position = start;
    while (position < end)
    {
        if (end - position < ChunkHeaderSize)
        {
            CrashLogPrintf("[LoadChunks] %ld stray bytes at position %ld where a chunk header should be - skipping them\n",
                           end - position, position);
            break;
        }
        uint16_t id;
        uint32_t size;
        if (!ReadChunkHeader(file, id, size))
        {
            CrashLogPrintf("[LoadChunks] The file ends inside a chunk header at position %ld\n", position);
            break;
        }
        const long payload = position + ChunkHeaderSize;
        ConsolePrintf(" Reading chunk dec %d, hex %x, size %d\n", int(id), unsigned(id), int(size));
        if (size > uint32_t(end - payload))
        {
            CrashLogPrintf("[LoadChunks] Chunk %d at position %ld declares %u bytes, but its container holds only %ld - "
                           "skipping the rest of the container\n",
                           int(id), position, size, end - payload);
            break;
        }
        if (ChunkHandler(file, id, int(size)))
        {
            long reached = ftell(file);
            if (reached != payload + long(size))
                CrashLogPrintf("[LoadChunks] Handler of chunk %d read %ld bytes of its %u\n", int(id), reached - payload,
                               size);
        }
        else
            ConsolePrintf("Nieznany chunk o ID=%i na pozycji %i o dlugosci %i - pomijamy\n", int(id), int(payload),
                          int(size));
        position = payload + long(size);
        fseek(file, position, SEEK_SET);
    }
    fseek(file, end, SEEK_SET);
}
