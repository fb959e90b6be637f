#pragma once

// Networking and replication: what other subsystems may use.
//
// NOT BUILT YET: this is the smallest honest stand-in. No server, client or free-message queue
// is ever made here (the engine globals' members for them stay null); the table of native
// replicated fields exists because the engine globals own it. The networking subsystem replaces
// the implementation behind this header, not its callers.
//
// CNativeFieldTable            -  the seven engine-side replicated fields, "nativePosition" to
//                                 "nativeDir", with type indices 10 to 16; no Java field ids.
// CNetServer, CNetClient       -  the game's server and client; deleted through their virtual
//                                 destructors by whoever holds them.
// CMessager                    -  the free-message queue; not owned by the engine globals.
#include "script/Script.h"

#include <array>

class CNativeFieldTable
{
public:
    static constexpr int FieldCount = 7;
    static constexpr int32_t FirstTypeIndex = 10;

    CNativeFieldTable();
    virtual ~CNativeFieldTable() = default;

    const CScriptField& GetField(int index) const { return m_aFields[size_t(index)]; }

private:
    std::array<CScriptField, FieldCount> m_aFields;
};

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

class CMessager
{
public:
    virtual ~CMessager() = default;
};
