#pragma once

// The script host and object model: everything other subsystems may use, each with its
// contract. Everything here runs on the engine thread (the one that started the VM). Native glue
// includes script/ScriptNatives.h instead, which adds the JNI side; headers that only hold Java
// references include script/ScriptTypes.h.
//
// --- Engine objects (EngineObject.h) ------------------------------------------------------------
// EEngineType                   -  the engine type ids; classes answer IsKindOf(type) for their own
//                                  id and each ancestor's, never through compiler type information.
// CEngineObject                 -  root: GetTypeId, InitObject (once, after building and loading),
//                                  IsKindOf.
// CSerializableObject           -  chunked persistence: Save / SaveData write the object's chunks;
//                                  LoadChunks(file, payloadSize) walks a payload and hands each
//                                  chunk to ChunkHandler, which takes it (reads exactly its size,
//                                  true) or leaves it (reads nothing, false). Reading goes on at
//                                  each chunk's declared end; truncated or lying chunks are
//                                  reported and end the payload, never the program.
//
// --- Host mode (EditorObjectData.h) -------------------------------------------------------------
// CEditorObjectData             -  the editor record every engine object carries while the engine
//                                  runs inside an editing host (GetEditorData; null in a game run):
//                                  the host's slots (CEditorSlot), the Java class name chunk 23
//                                  saves, the chunks of the object's file the host did not know
//                                  (written back after the object's own data), the selection flag.
//                                  LoadChunks offers every chunk to the host first and Save lets
//                                  it write its own, through the editor hooks of ScriptImports.
//
// --- Chunk stream (ChunkStream.h) ---------------------------------------------------------------
// BeginChunk / EndChunk         -  nested chunks on a seekable file; sizes patched on close.
// ReadChunkHeader(file, id, size) -> false (id and size 0) at the end of the file.
// Write/ReadString, Write/ReadZString, ReadStringToBuffer, Write/ReadU16, U32, S32, F32
//                               -  little-endian fields; every reader false when the file ends.
// ChunkStack()                  -  the one stack of open chunks; the program points the engine
//                                  record at it and empties it at shutdown.
//
// --- Java-peered objects (GSObject.h) -----------------------------------------------------------
// CGSObject(class record or name) - the engine object of a Java GameObject; its Java peer is made
//                                  at once. InitObject once built and loaded (Java OnCreate);
//                                  Delete to end it (Destroy, then freed, or only detached while a
//                                  CDeferredDeleteScope is open). IsDestroying: walkers skip it.
//   GetHandle()                 -> the non-zero handle Java holds in ThisID; dead after delete.
//   GetClass / GetPeer / GetName / GetObjectId / GetLevel - what the object is and where.
//   CallHandler(id, ...)        -  raises the Java handler bound under a fixed id (EHandlerId)
//                                  with the arguments of its signature (floats as doubles, Java
//                                  objects as jobject); on the State object when its class
//                                  declares the method; no call without a peer or a bound method.
//                                  Java exceptions are reported and cleared, never propagated.
//   CallHandlerRecord / CallHandlerByName / CallOnFrame / CallOnPostUpdate - the same through a
//                                  record (LookupHandlerById, once, not per frame), a name, or
//                                  the per-frame records InitObject cached.
//   Call<Type>Method(record or name, ...) -> the peer's own method's result; 0 without peer or
//                                  method.
//   Get/Set<Type>Field(field), ...ByName(name) - the peer's Java fields (strings as cp1250 bytes);
//                                  0, false or "" without peer or field.
//   Set/ClearRegisteredFlag     -  which engine lists hold the object (1 input, 2 time handlers,
//                                  4 free messages); the destructor cleans them up through the
//                                  imports below.
//   SetLoadingPath(path)        -  the level file whose chunks above 10000 go to Java OnLoadChunk.
//   GetTimeHandlers()           -> a level's timed Java calls (a level overrides it); null for
//                                  anything else.
//   OnEngineMessage(id, message) - an incoming engine message read and ended; Send*Message send
//                                  through the level's replication manager (nothing without one);
//                                  PlayAnim*FromMessage is what a mesh object plays.
//   RegisterObjectModelNatives / RegisterReplicationSetNatives - registrars of the object
//                                  model's GameObject natives and of the replication-set natives.
// CDeferredDeleteScope          -  open around a walk over objects that calls Java: objects Java
//                                  deletes meanwhile are freed when the outermost scope closes.
//
// --- Time handlers (TimeHandlerList.h) ----------------------------------------------------------
// CTimeHandlerList              -  one per level: Add / AddByHandle / Remove / RemoveByHandle /
//                                  RemoveOwner / Pause / Resume / Register, and Update once per
//                                  frame at the end of the level's update, in game time. Owners
//                                  are held by handle: a deleted owner's entries go uncalled.
//
// --- Object messages (ObjectMessage.h) ----------------------------------------------------------
// CObjectMessage                -  the message buffer the object model writes and reads;
//                                  replication implements it.
//
// --- Scripts for Java (ParseKeyword.h) -----------------------------------------------------------
// CParseKeyword::RegisterNatives - the registrar of GameObject.ParseFile and ParseKeyword.
//
// --- Classes, methods and fields (ScriptClass.h) ------------------------------------------------
// FindScriptClass(name)         -> the record of a registered Java class; null without a host or
//                                  for an unknown name.
// CScriptClass                  -  a record: name, type id, parent; IsKindOfClass(name),
//                                  IsDescendantOf(record), FindAncestor(name), FindField(name),
//                                  FindHandlerById(id). Records never move once made. AddMethod
//                                  and AddField are the host's. Replication data: the sets made
//                                  by CreateReplicationSet (GetReplicationSet, null past the
//                                  last), the replication number (IsReplicated), the per-client
//                                  bytes (EnsureClientSlots, AddClientSlot, RemoveClientSlot).
// CReplicationSet               -  the fields of one set, its mode and value.
// CScriptMethod, CScriptField   -  a bound Java method, a known Java field.
// EJavaFieldType, JavaFieldSignature(type) - field type indices (0..9; 10..16 the native
//                                  replication fields) and their JNI signatures (null outside 0..9).
//
// --- Handler ids (HandlerTable.h) ---------------------------------------------------------------
// EHandlerId                    -  the fixed one-byte handler numbers, part of the Java interface.
//
// --- Registration (Registrars.h) ----------------------------------------------------------------
// ERegistrar, SetRegistrar(slot, registrar) - a subsystem's native registrar in its slot of the
//                                  fixed start-up order; the program fills the slots before start.
//
// --- Imports (ScriptImports.h) ------------------------------------------------------------------
// ScriptImports()               -> the hooks the levels, input, free messages and replication fill
//                                  in (and empty when they go) so that the object model can reach
//                                  them without depending on them; an empty hook skips the step.
//
// --- Parameter editor (ParamEditor.h) -----------------------------------------------------------
// CParamEditor::Instance()      -  the developer's field editor over live Java objects: the input
//                                  manager hands it pressed keys while it is shown (OnKey), the
//                                  game draws its state (GetLine, GetOutputLines, pages).
#include "script/ChunkStream.h"
#include "script/EditorObjectData.h"
#include "script/EngineObject.h"
#include "script/GSObject.h"
#include "script/HandlerTable.h"
#include "script/ObjectMessage.h"
#include "script/ParseKeyword.h"
#include "script/ParamEditor.h"
#include "script/Registrars.h"
#include "script/ScriptClass.h"
#include "script/ScriptImports.h"
#include "script/TimeHandlerList.h"
