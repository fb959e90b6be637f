#pragma once

// What the FX natives share: the manager, checked arguments and the refusals of empty slots.
// Every refusal is one warning naming the native and its Java caller; the call changes nothing.
#include "core/Vector3.h"
#include "fx/FX.h"
#include "script/ScriptNatives.h"

#include <string>

namespace FXNatives
{
// Longer field names do not fit the host's Java string scratch (1024 bytes with its end).
constexpr size_t MaxFieldName = 1023;

// The engine's effect definitions, or null with a refusal.
CFXGlobalManager* Manager();
// A time in milliseconds as FloatArgument takes it (1e300 is +infinity), with +infinity, where the
// native admits it, as FLT_MAX: the time the definitions already take as never (an element or
// sequence that never ends, does not repeat, starts after a delay without end).
bool Time(double value, int argument, float& out);
// A definition or texture name: the Java text as cp1250 bytes, the form of the engine's names.
std::string Name(JNIEnv* env, jstring text);
// A Java field name (UTF-8); false, refused, for one of more than MaxFieldName bytes.
bool FieldName(JNIEnv* env, jstring text, int argument, std::string& out);
// Field names of arguments first.. (count of them); false, refused, as above.
bool FieldNames(JNIEnv* env, const jstring* texts, int count, std::string* out);
// A Java Vector's three floats; false, refused, when a component is not a finite number.
bool VectorOf(jobject vector, int argument, CVector3& out);
// Refuses the call for a slot that is empty: "no <what> is being built (<natives that make one>)".
void RefuseEmpty(const char* what);
}  // namespace FXNatives
