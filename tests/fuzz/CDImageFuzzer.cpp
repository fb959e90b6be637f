// Disc images as the CD device opens them: the engine's own check of the cue sheet, table of
// contents or Nero image, here in the fuzzer's process, then the drive opened as the game opens it,
// through the disc reader the build made (in a process of its own, which checks the image again
// and hands it to libcdio), and the table it sends. The first byte picks the kind: 'c' a cue
// sheet, 'b' a cue sheet named by its ".bin" as a player may name it, 't' a table of contents,
// anything else a Nero image; the rest is the file. Sheets may name "disc.bin", twenty frames of
// the disc beside them.
#include "FuzzSupport.h"

#include "platform/CDDevice.h"
#include "platform/CDImage.h"
#include "platform/CDReader.h"

#include <string>
#include <vector>

namespace
{
// Shorter than the fuzzer's own limit on an input (10 s in tools/fuzz.sh): an image libcdio never
// finishes with is refused, as the game refuses it, before the fuzzer would take it for a hang.
constexpr uint32_t ReaderMilliseconds = 5000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (size == 0)
        return 0;
    static const bool s_bReaderUsed = (UseCDReaderProgram(PINWHEEL_CD_READER, ReaderMilliseconds), true);
    (void)s_bReaderUsed;
    static const std::vector<uint8_t> disc(20 * CCDAudioReader::BytesPerFrame, 0);
    WriteFuzzFile("disc.bin", disc.data(), disc.size());
    const char kind = char(data[0]);
    const char* file = kind == 'c' || kind == 'b' ? "disc.cue" : kind == 't' ? "disc.toc" : "disc.nrg";
    WriteFuzzFile(file, data + 1, size - 1);
    const char* named = kind == 'b' ? "disc.bin" : file;
    std::string source;
    std::string error;
    if (!CheckCDImage(named, CDImageKindOf(named), source, error))
        return 0;
    std::unique_ptr<CCDDevice> drive = CCDDevice::Open(named, nullptr, error);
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
