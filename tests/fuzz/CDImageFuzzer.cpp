// Disc images as the CD device opens them: the engine's own check of the cue sheet, table of
// contents or Nero image, then libcdio's table of what passed. The first byte picks the kind
// ('c' a cue sheet, 't' a table of contents, anything else a Nero image); the rest is the file.
// Both kinds of sheet may name "disc.bin", twenty frames of the disc beside them.
#include "FuzzSupport.h"

#include "platform/CDDevice.h"
#include "platform/CDImage.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (size == 0)
        return 0;
    static const std::vector<uint8_t> disc(20 * CCDAudioReader::BytesPerFrame, 0);
    WriteFuzzFile("disc.bin", disc.data(), disc.size());
    const char* name = data[0] == 'c' ? "disc.cue" : data[0] == 't' ? "disc.toc" : "disc.nrg";
    WriteFuzzFile(name, data + 1, size - 1);
    std::string error;
    std::unique_ptr<CCDDevice> drive = CCDDevice::Open(name, nullptr, error);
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
