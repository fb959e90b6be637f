#pragma once

// For the JNI glue of a subsystem's natives: the host, the JNI header, text conversion, the type
// cache and local frames, on top of the object model of script/Script.h.
//
// A native is a function of the JNI form (JNIEnv*, jobject self, arguments...) named
// JAVA_<JavaMethod> inside the class that owns the Java class. It starts with
// GetNativeObject<T>(env, self): null for a null reference, for anything that is not a GameObject,
// and for an object whose engine object is gone; the native then returns 0, false or null.
// Registration (inside a registrar, see Registrars.h):
//   CScriptManager::Instance()->RegisterGSClass(name, typeId, parent)  (or RegisterEngineClass)
//   ...->RegisterNative((void*)&CFoo::JAVA_Bar, "Foo", "Bar", "(I)V")
//   ...->BindHandler(HandlerOnSomething, "Foo")
// and the Java class in java/ declares the native with the same signature.
//
// Engine code that calls Java outside a native opens a CJavaLocalFrame around the work so that
// the local references it makes do not pile up on the engine thread.
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/JavaTypeCache.h"
#include "script/Script.h"
#include "script/ScriptManager.h"

#include <jni.h>
