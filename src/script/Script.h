#pragma once

// The script host and object model: what other subsystems may use. Everything here runs on the
// engine thread (the one that started the VM). Native glue includes script/ScriptNatives.h
// instead, which adds the JNI side.
//
// Engine objects (EngineObject.h)
//   EEngineType                 the engine type ids; classes answer IsKindOf(type) for their own
//                               id and each ancestor's, never through compiler type information.
//   CEngineObject               root: type id, InitObject, IsKindOf.
//   CSerializableObject         chunked persistence: Save, LoadChunks(file, payloadSize) walks a
//                               payload and hands each chunk to ChunkHandler, which takes it
//                               (reads exactly its size, true) or leaves it (reads nothing, false).
//                               Reading always goes on at each chunk's declared end; truncated or
//                               lying chunks are reported and end the payload, never the program.
//
// Chunk stream (ChunkStream.h)
//   BeginChunk / EndChunk       write nested chunks, sizes patched on close (seekable files).
//   ReadChunkHeader             id and size, false at the end of the file.
//   Write/ReadString, Write/ReadZString and the little-endian field readers and writers.
//
// Java-peered objects (GSObject.h)
//   CGSObject                   the engine object of a Java GameObject. Construct it with a class
//                               record or name (the Java peer is made at once), call InitObject
//                               once built and loaded (Java OnCreate), Destroy then delete it.
//   GetHandle                   the non-zero handle Java holds in ThisID; dead after delete.
//   CallHandler(id, ...)        raises the Java handler bound under a fixed id (HandlerTable.h)
//                               with the arguments of its signature (floats as doubles, Java
//                               objects as jobject). On the current State object when its class
//                               declares the method; no call without a peer or a bound method.
//                               Java exceptions are reported and cleared, never propagated.
//   CallHandlerRecord, CallHandlerByName, CallOnFrame, CallOnPostUpdate
//                               the same through a cached record, a name, or the per-frame
//                               records cached by InitObject (no lookup per frame).
//   Call<Type>Method            typed calls of the peer's own methods (by record or name).
//   Get/Set<Type>Field          the peer's Java fields (strings as cp1250 bytes).
//   Set/ClearRegisteredFlag     tell the object which engine lists hold it (1 input, 2 time
//                               handlers, 4 free messages); its destructor cleans them up through
//                               the imports below.
//
// Handler ids (HandlerTable.h): EHandlerId and the one table of fixed bindings.
// Registration (Registrars.h): the fixed order of the subsystems' native registrars; SetRegistrar.
// Imports (ScriptImports.h): hooks the levels, input, free messages and replication fill in so
// the object model can reach them without depending on them.
#include "script/ChunkStream.h"
#include "script/EngineObject.h"
#include "script/GSObject.h"
#include "script/HandlerTable.h"
#include "script/Registrars.h"
#include "script/ScriptClass.h"
#include "script/ScriptImports.h"
