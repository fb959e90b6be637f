#pragma once

#include <cstdint>
#include <cstdio>

class CGSObject;
class CObjectMessage;
class CSerializableObject;
class CReplicationState;
class CScriptField;

// What the object model needs of the subsystems that sit above it (levels, input, free messages,
// replication). Each subsystem fills its entries when it comes up and empties them when it goes;
// an empty entry means the subsystem is not there, and the object model then skips the step.
// A level is passed as the CGSObject it is.
struct SScriptImports
{
    // Level: take the object out of (or put it into) the level's per-frame lists.
    void (*m_pfnRemoveFromFrameLists)(CGSObject* level, CGSObject* object) = nullptr;
    void (*m_pfnAddFrameObject)(CGSObject* level, CGSObject* object) = nullptr;
    // Level: the object grid of movable objects.
    void (*m_pfnGridInsert)(CGSObject* level, CGSObject* object) = nullptr;
    void (*m_pfnGridRemove)(CGSObject* level, CGSObject* object) = nullptr;
    // Level: the game's current module, for the console commands that act on it.
    CGSObject* (*m_pfnGetCurrentLevel)() = nullptr;
    // Input: clear the object's registration flag 1 and drop it from every input request list.
    // Set only while the input manager exists.
    void (*m_pfnRemoveInputRequests)(CGSObject* object) = nullptr;
    // Free messages: forget the object as a receiver. Set only while the messager exists.
    void (*m_pfnRemoveMessageReceiver)(CGSObject* object) = nullptr;
    // Replication: the Java byte field Role through the object's replication state.
    int (*m_pfnGetNetRole)(CReplicationState* state) = nullptr;
    void (*m_pfnSetNetRole)(CReplicationState* state, int role) = nullptr;
    // Replication, for GameObject.delete of an object with a replication state: true when the
    // server keeps the object until it has told the clients (the caller then stops); false after
    // the object has been taken out of replication.
    bool (*m_pfnDeleteReplicated)(CGSObject* object) = nullptr;
    // Replication: an object with a replication state is being destroyed (by any road): the
    // state goes with it.
    void (*m_pfnForgetReplicated)(CGSObject* object) = nullptr;
    // Replication: the State object of an object with a replication state changed (the handlers
    // it answers with may be another's now).
    void (*m_pfnReplicatedStateChanged)(CGSObject* object) = nullptr;
    // Replication: the native replicated field of a type index (10 to 16), null for any other.
    // Set while the native field table exists.
    const CScriptField* (*m_pfnGetNativeField)(int typeIndex) = nullptr;
    // Replication: the object-message buffer of the level's replication manager, null when the
    // level has none; server tells whether the manager serves.
    CObjectMessage* (*m_pfnGetMessageBuffer)(CGSObject* level, bool& server) = nullptr;
    // World editor (host mode only, set while one exists): the editing host reads a chunk of an
    // object (true when it took exactly the payload), knows a chunk id (no copy is kept), and
    // writes its own chunks of an object being saved.
    bool (*m_pfnEditorReadChunk)(CSerializableObject* object, FILE* file, uint16_t id, int size) = nullptr;
    bool (*m_pfnEditorIsKnownChunk)(CSerializableObject* object, uint16_t id) = nullptr;
    void (*m_pfnEditorBeginSave)(FILE* file, CSerializableObject* object) = nullptr;
};

// The one table of the process.
SScriptImports& ScriptImports();
