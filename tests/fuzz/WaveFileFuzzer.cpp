// Wave files as the engine reads them, through the chunk walk the streams use and through
// LoadWave (search, walk, samples) with GetWaveDuration.
#include "FuzzSupport.h"

#include "sound/Sound.h"
#include "sound/WaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (FILE* file = OpenFuzzStream(data, size))
    {
        const SWaveLayout layout = ReadWaveLayout(file);
        // What the walk reports lies inside the file.
        if (layout.m_bHasData && layout.m_uDataOffset + layout.m_uDataBytes > size)
            __builtin_trap();
        std::fclose(file);
    }
    WriteFuzzFile("fuzz.wav", data, size);
    SWave wave;
    if (LoadWave("fuzz.wav", wave, false) && wave.m_aData.size() > size)
        __builtin_trap();
    GetWaveDuration("fuzz.wav");
    return 0;
}
