#pragma once

// For the JNI glue of a subsystem's natives: the host, the JNI header, text conversion, the type
// cache and local frames, on top of the object model of script/Script.h.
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
// RefuseNativeCall and RefuseNullArgument refuse other bad input under the native's name, and
// ReportMissingSubsystem says once per run that a subsystem it forwards to is not built yet.
// Handlers: CScriptManager::BindHandler(HandlerOnSomething, "Foo") with the id of the fixed
// handler table (HandlerTable.cpp), whose records also say when the engine calls them.
//
// Engine code that calls Java outside a native opens a CJavaLocalFrame around the work so that
// the local references it makes do not pile up on the engine thread.
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/JavaTypeCache.h"
#include "script/Script.h"
#include "script/ScriptManager.h"

#include <jni.h>
