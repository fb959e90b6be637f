#pragma once

#include "script/Script.h"

#include <cstdint>
#include <cstdio>

class CLevel;

// The one factory of engine objects that Java and level files ask for: it picks the engine class
// from the engine type id of the Java class's record, then attaches the new object to the level
// of its parent (object id, level, Java SetDefaultAttributes, initialisation).
//
//   type 1       CGSObject              type 0x2000  CCamera
//   type 0x1000  CLevel (becomes the    type 0x4000  CControlObject
//                game's current module) type 0x4001  CModelObject (MeshObject, Actor)
//                                    type 0x8000  Sprite (ui)
//
// Subsystems that add engine classes put their maker in the table with
// SetMaker; a type without a maker makes nothing.
class CObjectFactory
{
public:
    // extra: 0, or non-zero to make a MeshObject without Java peer.
    using FMaker = CGSObject* (*)(CScriptClass* classRecord, int extra);

    // The new object, attached and (when initialise is set) initialised; null for a type the
    // factory cannot make, a replicated class on a network client, or an object that its own
    // Java code deleted while it was made (freed by then, unless an outer CDeferredDeleteScope
    // keeps it until that one closes).
    static CGSObject* CreateObject(CScriptClass* classRecord, CGSObject* parent, bool initialise, int owner, int extra);
    // The same; deleted tells the last case from the others.
    static CGSObject* Create(CScriptClass* classRecord, CGSObject* parent, bool initialise, int owner, int extra,
                             bool& deleted);
    // The same by Java class name; null for a name that is not registered.
    static CGSObject* CreateObjectByName(const char* className, CGSObject* parent, bool initialise, int owner,
                                         int extra);
    // A network client never makes replicated objects itself.
    static bool IsRefusedOnClient(CScriptClass* classRecord, CGSObject* parent);

    static void SetMaker(int32_t typeId, FMaker maker);
    static FMaker GetMaker(int32_t typeId);
};

// Object id from the parent's level, net role, level, Java SetDefaultAttributes, and InitObject
// when initialise is set and SetDefaultAttributes left the object alive. Runs inside a
// CDeferredDeleteScope, so that Java deleting the object leaves it in memory.
void AttachNewObject(CGSObject* object, CGSObject* parent, bool initialise, int owner);

// Reads one object record of payloadSize bytes from the current position: the chunk naming its
// Java class, then its data chunks. The object is made by the factory without initialisation,
// filled from the chunks, and only then initialised (Java OnCreate sees what was loaded). Null,
// with the record skipped, when the class chunk is missing, the class is unknown, the factory
// refuses, the object is not of the expected engine type or its Java code deleted it while it was
// loaded. Leaves the file at the record's end.
CGSObject* ChunkLoadGSObject(FILE* file, int payloadSize, int expectedType, CGSObject* parent);

// Loads a module file: its chunk 0 becomes the level (not activated). Null when the file does not
// open, holds no level or the level was deleted while it loaded; the game timer is ticked and the
// listed modules' times reset either way. In host mode the "preload.list" of the file's folder is
// deleted first.
CLevel* LoadGameModule(const char* path);
