#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Engine type ids. The engine names the kind of an object by these numbers, never by the
// compiler's type information; the object factory switches on them.
enum EEngineType : int32_t
{
    EngineTypeSerializable = 0,
    EngineTypeGameObject = 1,
    EngineTypeModule = 0x1000,
    EngineTypeCamera = 0x2000,
    EngineTypeTrackCamera = 0x2001,
    EngineTypeControlObject = 0x4000,
    EngineTypeMeshObject = 0x4001,
    EngineTypeTerrain = 0x5000,
    EngineTypeSprite = 0x8000,
    EngineTypeGame = 0x9000,
    EngineTypeFXFirst = 0xA002,  // effect elements, 0xA002 and up
    EngineTypeTrees = 0xB000,
    EngineTypeRoot = 0xFFFF,
};

class CEditorObjectData;

// Root of the engine's objects: a type id and the rule by which a class answers IsKindOf.
class CEngineObject
{
public:
    CEngineObject();
    virtual ~CEngineObject();
    CEngineObject(const CEngineObject&) = delete;
    CEngineObject& operator=(const CEngineObject&) = delete;

    // The finishing step a creator calls once the object is built and, when read, loaded.
    virtual void InitObject() {}
    // True for the class's own id and each ancestor's. A class answers its own id and then
    // calls its base class's implementation directly.
    virtual bool IsKindOf(int type) const { return type == EngineTypeRoot; }

    int32_t GetTypeId() const { return m_iTypeId; }
    // The editor record: made with the object while the engine runs inside an editing host.
    CEditorObjectData* GetEditorData() const { return m_pEditorData; }
    // Gives an object made before host mode began (the game) its record.
    void CreateEditorData();

protected:
    int32_t m_iTypeId;
    // Only while the engine runs inside an editing host; null in a game run.
    CEditorObjectData* m_pEditorData = nullptr;
};

// An engine object kept in chunk streams (level files, saved objects).
class CSerializableObject : public CEngineObject
{
public:
    CSerializableObject();

    bool IsKindOf(int type) const override { return type == EngineTypeSerializable || CEngineObject::IsKindOf(type); }

    // The object record: chunk 23 naming the Java class (objects that answer IsKindOf(1)), in
    // host mode the host's chunks, the data chunks (SaveData), then in host mode the chunks kept
    // unchanged from the file the object was read from.
    virtual void Save(FILE* file);
    // The Java class name chunk 23 holds: the editor record's, else the object's own class.
    virtual std::string GetSavedClassName() const;
    // Reads payloadSize bytes of nested chunks from the current position, handing each chunk to
    // ChunkHandler, and leaves the file at the end of the payload. In host mode each chunk is
    // offered to the editing host first, and a chunk above 30 the host does not know is also kept
    // whole in the editor record.
    virtual void LoadChunks(FILE* file, int payloadSize);
    virtual void SaveData(FILE* file);
    // Called at a chunk's first payload byte. Takes the chunk (true, having read exactly size
    // bytes) or leaves it (false, having read nothing). Derived classes pass the ids they do not
    // know to their base.
    virtual bool ChunkHandler(FILE* file, uint16_t id, int size);

    bool IsSavedWithLevel() const { return m_bSavedWithLevel; }
    void SetSavedWithLevel(bool saved) { m_bSavedWithLevel = saved; }

protected:
    bool m_bSavedWithLevel = true;
};
