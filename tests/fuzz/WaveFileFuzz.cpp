// libFuzzer target: wave files as the engine reads them, through the chunk walk the streams use
// and through LoadWave (search, walk, samples) with GetWaveDuration. Works in the current folder.
#include "sound/Sound.h"
#include "sound/WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (FILE* file = std::tmpfile())
    {
        std::fwrite(data, 1, size, file);
        std::rewind(file);
        const SWaveLayout layout = ReadWaveLayout(file);
        // What the walk reports lies inside the file.
        if (layout.m_bHasData && layout.m_uDataOffset + layout.m_uDataBytes > size)
            __builtin_trap();
        std::fclose(file);
    }
    if (FILE* file = std::fopen("fuzz.wav", "wb"))
    {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        SWave wave;
        if (LoadWave("fuzz.wav", wave, false) && wave.m_aData.size() > size)
            __builtin_trap();
        GetWaveDuration("fuzz.wav");
        std::remove("fuzz.wav");
    }
    return 0;
}
