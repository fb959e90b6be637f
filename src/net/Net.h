#pragma once

// Networking and replication: everything other subsystems may use, each with its contract.
// Main thread only.
//
// NOT BUILT YET: behind this header stands the smallest honest stand-in. No server, client or
// free-message queue is ever made here (the engine record's members for them stay null); the
// table of native replicated fields exists because the engine record owns it. The networking
// subsystem replaces the implementation behind this header, not its callers.
#include "script/Script.h"

#include <array>

// The seven engine-side replicated fields, "nativePosition" to "nativeDir", with the type indices
// 10 to 16 and no Java field ids. Made by the game's start-up into the engine record.
class CNativeFieldTable
{
public:
    static constexpr int FieldCount = 7;
    static constexpr int32_t FirstTypeIndex = 10;

    CNativeFieldTable();
    // The object model reaches the records through its imports while the table exists.
    virtual ~CNativeFieldTable();

    // The record of field 0 to FieldCount - 1 (no other index).
    const CScriptField& GetField(int index) const { return m_aFields[size_t(index)]; }

private:
    std::array<CScriptField, FieldCount> m_aFields;
};

// The game's server and client, made by Java when the game serves or joins one and held by the
// engine record; deleted through their virtual destructors by whoever holds them.
class CNetServer
{
public:
    virtual ~CNetServer() = default;
};

class CNetClient
{
public:
    virtual ~CNetClient() = default;
};

// The free-message queue; the engine record points at it without owning it.
class CMessager
{
public:
    virtual ~CMessager() = default;
};
