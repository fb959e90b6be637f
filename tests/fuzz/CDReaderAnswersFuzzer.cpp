// What the game reads from the disc reader, the program that reads discs with libcdio for it: its
// answers as the game's drive takes them. The first two bytes (little-endian) say how many of the
// rest come before the drive opens (the greeting and the table, as a reader sends them first); the
// others come once the first track of sound plays, a piece at a time, the sound taken between the
// pieces as the mixer takes it; then the reader ends.
#include "FuzzSupport.h"

#include "platform/CDDevice.h"
#include "platform/CDReader.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr size_t PieceBytes = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BeginFuzzInput();
    if (size < 2)
        return 0;
    const size_t first = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    data += 2;
    size -= 2;
    std::shared_ptr<CCDReaderLink> link = MakeCDReaderLinkForTests();
    FeedCDReaderLink(*link, data, first);
    std::string error;
    std::unique_ptr<CCDDevice> drive = OpenCDReaderLinkDrive(link, "disc.cue", error);
    if (!drive)
    {
        // A refusal always says why.
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    // What the drive offers lies on the disc: every track starts and ends before its end.
    int32_t count = 0;
    uint32_t end = 0;
    if (!drive->GetTrackCount(count) || !drive->GetDiscLength(end) || count < 1 || count > CCDDevice::MaxTracks)
        __builtin_trap();
    bool playing = false;
    uint32_t frames = 0;
    for (int32_t track = 1; track <= count; ++track)
    {
        uint32_t start = 0;
        uint32_t length = 0;
        if (!drive->GetTrack(track, start, length) || start > end || length > end - start)
            __builtin_trap();
        if (!playing && drive->Play(start, start + length))
        {
            playing = true;
            frames = length;
        }
    }
    std::shared_ptr<CCDAudioReader> audio = drive->GetAudio();
    if (playing && (!audio || audio->GetFrames() != frames))
        __builtin_trap();
    std::vector<uint8_t> sound(PieceBytes * 2);
    uint64_t taken = 0;
    for (size_t at = first; at < size; at += PieceBytes)
    {
        FeedCDReaderLink(*link, data + at, std::min(PieceBytes, size - at));
        ECDMode mode = ECDMode::Other;
        drive->GetMode(mode);
        drive->IsStarting();
        if (audio && audio->IsPrimed())
        {
            const uint32_t got = audio->Take(sound.data(), uint32_t(sound.size()));
            if (got > sound.size())
                __builtin_trap();
            taken += got;
        }
    }
    EndCDReaderLink(*link, 0);
    if (audio)
    {
        // An ended reader ends the read, with nothing more to wait for: what came is taken, then the
        // sound is drained.
        if (!audio->WaitUntilReadAhead(0))
            __builtin_trap();
        for (uint32_t got = 1; got > 0;)
        {
            got = audio->Take(sound.data(), uint32_t(sound.size()));
            taken += got;
        }
        if (!audio->IsDrained() || taken > uint64_t(frames) * CCDAudioReader::BytesPerFrame)
            __builtin_trap();
        audio->GetError();
    }
    ECDMode mode = ECDMode::Other;
    if (!drive->GetMode(mode) || mode != ECDMode::Other || drive->Play(0, 1))
        __builtin_trap();
    return 0;
}
