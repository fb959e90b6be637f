// Ragdoll definitions: the input as a "physics.scr" read into a particle system, whose particles
// are then spread out and simulated for a tenth of a second. No position may stop being a number.
#include "FuzzSupport.h"

#include "physics/Physics.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    WriteFuzzFile("physics.scr", data, size);
    CParticleSystem system;
    ParticleParser("physics.scr", system).Parse();
    // A small file makes a small system.
    if (size_t(system.GetParticleCount()) > size || size_t(system.GetConstraintCount()) > size)
        __builtin_trap();
    for (int i = 0; i < system.GetParticleCount(); ++i)
    {
        const CVector3 p = {float(i * 7 % 23), float(100 + i * 13 % 29), float(i * 5 % 11)};
        system.m_avPositions[size_t(i)] = p;
        system.m_avPrevious[size_t(i)] = p;
    }
    for (int i = 0; i < system.GetConstraintCount(); ++i)
        system.GetConstraint(i)->Init();
    system.Wake();
    system.ResetAccelerations();
    system.AddExplosion({0.0f, 90.0f, 0.0f}, 5000.0f, 0.05f, 300.0f);
    system.Update(0.1f);
    for (const CVector3& p : system.m_avPositions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            __builtin_trap();
    return 0;
}
