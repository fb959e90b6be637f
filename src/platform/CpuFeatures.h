#pragma once

// Instruction sets of the processor the engine runs on, as the processor reports them.
struct SCpuFeatures
{
    bool m_bMMX = false;
    bool m_bSSE = false;
    bool m_b3DNow = false;
};

// The running processor's features; all false on a processor that reports none (or not x86).
SCpuFeatures GetCpuFeatures();
