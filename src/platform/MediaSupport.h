#pragma once

// What platform's two users of FFmpeg (MovieFile.cpp, VideoEncoder.cpp) share. No FFmpeg header
// is included here: the types are only named.
#include <cstdio>
#include <string>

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

// An I/O context that reads an open file (the engine opens every file itself, through its path
// resolver; FFmpeg opens nothing by name). It takes the file over: CloseFileIO closes both.
AVIOContext* OpenFileIO(FILE* file);
void CloseFileIO(AVIOContext*& io);
// The file's size in bytes, as the I/O context saw it when made.
long long FileIOSize(const AVIOContext* io);
} // namespace Media
