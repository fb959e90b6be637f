#pragma once

// For the JNI glue of a subsystem's natives, and for the program that starts the host: the
// host, the JNI header, text conversion, the type cache and local frames, on top of the object
// model of script/Script.h. Engine thread only.
//
// A native is a function of the JNI form (JNIEnv*, jobject self, arguments...) named
// JAVA_<JavaMethod> inside the class that owns the Java class (jclass instead of jobject for a
// static native). Adding one:
//   1. declare it in the Java class in java/ (public native ...);
//   2. add an entry to its registrar's table (script/NativeTable.h):
//        static constexpr SNativeEntry Natives[] = {
//            Native<&CFoo::JAVA_Bar>("Bar", "(LVector;F)Z", "One line on what Bar does"),
//        };
//        RegisterNativeTable("Foo", EngineTypeFoo, Natives);
//      The signature is checked against the function while compiling, and the description goes
//      into the generated Java API reference (build/docs/JavaAPI.md).
//   3. say what the native needs: the table's engine type is the kind of object its self must
//      be (NativeObjectUnused when it reads none; .WithoutObject() or .OnObject(type) for one
//      entry); .Nullable(n) when null means something for argument n, .RefusedByNative(n) when
//      the native answers a null itself. Everything else reaches the native checked: the guard
//      refuses a missing object or a null argument with one warning naming the native and the
//      Java caller, and returns 0, false or null (.RefusedWith(v) for another number).
// Inside the native, GetNativeObject<T>(env, self) finds the object again; NativeArgument,
// RefuseNativeCall and RefuseNullArgument refuse other bad input under the native's name (once a
// call; BeginNativeItem lets a native that works through a list tell each item's refusal).
// Handlers: CScriptManager::BindHandler(HandlerOnSomething, "Foo") with the id of the fixed
// handler table (HandlerTable.cpp), whose records also say when the engine calls them.
//
// --- The host (ScriptManager.h) -----------------------------------------------------------------
// CScriptManager::Instance()    -> the host of the engine record, or null before it is made and
//                                  after it is gone.
//   Initialize() / RegisterJavaClasses() - the program's start-up: the VM (false when it cannot
//                                  be created), then every registrar slot in order and the scan of
//                                  "Java/".
//   In a registrar (see Registrars.h): RegisterGSClass(name, typeId, parent) or
//   RegisterEngineClass(name) -> the class record; RegisterNativeTable(class, type, table) (see
//   above); BindHandler(id, class);
//   GetMethod, GetFieldId -> records, null when the class lacks them.
//   GetEnv()                    -> the engine thread's JNI environment.
//   CheckJavaException()        -  after every Java call outside a native: reports and clears.
//   GetJavaCallerLocation(withLine) -> "Class.method[::line]" of the Java caller of the running
//                                  native, for messages.
//   CopyJavaText / GetObjectClassName / GetClassName -> text in a shared buffer that the next
//                                  query overwrites.
//   The registry's own calls (RegisterGSClassInternal, RegisterGSClassUnder, CreateJavaPeer,
//   DestroyJavaPeer, RegisterClassDirectory, ...) are the host's and the object model's.
//
// --- Text, Java types, local frames ------------------------------------------------------------
// JavaStringToUtf8 / JavaStringToCp1250, Utf8ToJavaString / Cp1250ToJavaString (JavaText.h)
//                               -  Java text through UTF-16: UTF-8 for logs, cp1250 for names and
//                                  strings of data files; "" for null, null only when out of memory.
// CJavaTypeCache (JavaTypeCache.h, GetTypeCache()) - Vector, Rect, Collision and level-file
//                                  streams read, written and made; a class the game lacks makes
//                                  its converters do nothing and its creators return null.
// CJavaLocalFrame(env, capacity) (JavaLocalFrame.h) - engine code that calls Java outside a native
//                                  opens one around the work so that its local references end
//                                  with it.
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/JavaTypeCache.h"
#include "script/Script.h"
#include "script/ScriptManager.h"

#include <jni.h>
