#pragma once

#include "script/HandlerTable.h"

#include <span>

// The host's table of fixed handler bindings, read when a class binds a handler id
// (CScriptManager::BindHandler). Other folders bind through the host, never read the table.

// One fixed binding: the Java method that a class binds under a handler id.
struct SHandlerBinding
{
    uint8_t m_uId;
    const char* m_sClass;
    const char* m_sMethod;
    const char* m_sSignature;
    const char* m_sWhen;  // one line on when the engine calls it, for the Java API reference
};

// Every fixed binding, by id (35 and 36 are bound on both GameObject and Sprite).
std::span<const SHandlerBinding> HandlerBindings();
// The binding of id on the class; null when the table has none.
const SHandlerBinding* FindHandlerBinding(uint8_t id, const char* className);

// The methods the engine looks up by name on an object's class and calls at fixed points of the
// object's life, outside the handler ids: made, loaded, deleted, replicated. Any class of
// GameObject's line may declare them.
enum ELifecycleMethod : uint8_t
{
    LifecycleSetDefaultAttributes,
    LifecycleOnLoadChunk,
    LifecycleOnCreate,
    LifecycleOnDestroy,
    LifecycleReplicationInit,
    LifecycleIsRelevant,
    LifecycleDeleteIfNotRelevant,
    LifecycleMethodCount
};

struct SLifecycleMethod
{
    ELifecycleMethod m_eId;
    const char* m_sMethod;
    const char* m_sSignature;
    const char* m_sWhen;  // when the engine calls it, for the Java API reference
};

// Every lifecycle method, in the order of ELifecycleMethod.
std::span<const SLifecycleMethod> LifecycleMethods();
const SLifecycleMethod& LifecycleMethod(ELifecycleMethod id);
