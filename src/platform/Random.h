#pragma once

#include <cstdint>

// The engine's random generator. Scripts, effects and replays depend on its exact sequence:
// state = state * 214013 + 2531011, result = bits 16..30 of the state.
class CRandom
{
public:
    static constexpr int Max = 32767;

    static void Seed(uint32_t seed) { s_uState = seed; }
    static int Next()
    {
        s_uState = s_uState * 214013u + 2531011u;
        return int((s_uState >> 16) & 0x7FFF);
    }

private:
    static inline uint32_t s_uState = 0;
};
