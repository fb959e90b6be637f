#pragma once

#include <string>

// What the engine thread waits for outside the game while the game stands still (a network
// server's answer while a level joins it), for the lines that say why nothing moves: the Java
// call watch names the wait, not the Java call that happens to be under it. Any thread may read
// it; the engine thread sets it for a scope. Scopes nest: the innermost is said.
class CEngineWait
{
public:
    // sWhat: what is waited for, as it reads after "waits for" ("the network server at
    // 127.0.0.1 (game port 47311, comm port 47312) to answer").
    explicit CEngineWait(std::string sWhat);
    ~CEngineWait();
    CEngineWait(const CEngineWait&) = delete;
    CEngineWait& operator=(const CEngineWait&) = delete;

    // What the engine thread waits for now; "" when it waits for nothing.
    static std::string Current();

private:
    std::string m_sOuter;  // the wait this one is inside, said again when it ends
};
