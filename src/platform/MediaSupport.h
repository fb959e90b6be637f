#pragma once

// What platform's two users of FFmpeg (MovieFile.cpp, VideoEncoder.cpp) share. No FFmpeg header
// is included here: the types are only named.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct AVIOContext;

namespace Media
{
// FFmpeg's own log goes to no terminal: the engine reports what fails with its own message. The
// last error line FFmpeg logged on the calling thread is kept for that message (from the loading
// of FFmpeg's libraries on, FFmpegLibraries.h).
void ClearLastLogLine();
// FFmpeg's text of an error code, with the last error line it logged when there is one:
// "Invalid data found when processing input (width and height must be multiples of 4)".
std::string ErrorText(int code);

// Four bytes FFmpeg reads in place of the file's own at an offset: a header field that would make
// it refuse the whole file, where the engine can do without what the field describes, or a size
// that would make it allocate far more than the file holds.
struct SFilePatch
{
    long long m_iOffset = 0;
    uint8_t m_aBytes[4] = {};
};

// An I/O context that reads an open file (the engine opens every file itself, through its path
// resolver; FFmpeg opens nothing by name), with the patches over its bytes and a zero byte before
// each of the file's bytes at paddingBytes: the padding byte a writer left out after an odd-sized
// chunk, which FFmpeg's reader skips as it skips any other. Patches are placed by the file's
// offsets. It takes the file over: CloseFileIO closes both.
AVIOContext* OpenFileIO(FILE* file, std::vector<SFilePatch> patches = {}, std::vector<long long> paddingBytes = {});
void CloseFileIO(AVIOContext*& io);
// The file's size in bytes, as the I/O context saw it when made (without the padding bytes).
long long FileIOSize(const AVIOContext* io);
} // namespace Media
