// Disc images as the CD device opens them: the engine's own check of the cue sheet, table of
// contents or Nero image, then the disc image check (the program disccheck, in a process of its
// own, which the build made) and libcdio's table of what came through both. The first byte picks
// the kind: 'c' a cue sheet, 'b' a cue sheet named by its ".bin" as a player may name it, 't' a
// table of contents, anything else a Nero image; the rest is the file. Sheets may name
// "disc.bin", twenty frames of the disc beside them.
#include "FuzzSupport.h"

#include "platform/CDDevice.h"
#include "platform/CDImage.h"
#include "platform/CDImageCheck.h"

#include <string>
#include <vector>

namespace
{
// Shorter than the fuzzer's own limit on an input (10 s in tools/fuzz.sh): an image libcdio never
// finishes with is refused, as the game refuses it, before the fuzzer would take it for a hang.
constexpr uint32_t CheckMilliseconds = 5000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (size == 0)
        return 0;
    static const bool s_bCheckUsed = (UseCDImageCheckProgram(PINWHEEL_CD_IMAGE_CHECK, CheckMilliseconds), true);
    (void)s_bCheckUsed;
    static const std::vector<uint8_t> disc(20 * CCDAudioReader::BytesPerFrame, 0);
    WriteFuzzFile("disc.bin", disc.data(), disc.size());
    const char kind = char(data[0]);
    const char* file = kind == 'c' || kind == 'b' ? "disc.cue" : kind == 't' ? "disc.toc" : "disc.nrg";
    WriteFuzzFile(file, data + 1, size - 1);
    std::string error;
    std::unique_ptr<CCDDevice> drive = CCDDevice::Open(kind == 'b' ? "disc.bin" : file, nullptr, error);
    if (!drive)
        return 0;
    // What the drive offers lies on the disc: every track starts and ends before its end.
    int32_t count = 0;
    uint32_t end = 0;
    if (!drive->GetTrackCount(count) || !drive->GetDiscLength(end))
        return 0;
    for (int32_t track = 1; track <= count; ++track)
    {
        uint32_t start = 0;
        uint32_t length = 0;
        if (drive->GetTrack(track, start, length) && (start > end || length > end - start))
            __builtin_trap();
    }
    return 0;
}
