#pragma once

#include "core/EngineGlobals.h"

// An engine record for one test: it is the engine's (g_pEngine) while it lives, and the record
// before it is put back when it goes. A test hands it its managers with Adopt or Lend.
class CTestEngine
{
public:
    CTestEngine() : m_pPrevious(g_pEngine) { g_pEngine = &m_Engine; }
    ~CTestEngine()
    {
        if (g_pEngine == &m_Engine)
            g_pEngine = m_pPrevious;
    }
    CTestEngine(const CTestEngine&) = delete;
    CTestEngine& operator=(const CTestEngine&) = delete;

    CEngineGlobals* operator->() { return &m_Engine; }
    CEngineGlobals& operator*() { return m_Engine; }

private:
    CEngineGlobals m_Engine;
    CEngineGlobals* m_pPrevious;
};
