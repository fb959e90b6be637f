/*
 * Loads FFmpeg's libraries once per process and feeds its reader from an open FILE whose bytes can
 * be altered on the way. LoadFFmpeg must succeed before Ff, ErrorText or OpenFileIO is used,
 * because they go through the function table it publishes. OpenFileIO hands FFmpeg an SFileIO with
 * two callbacks: ReadFile merges inserted zeros and patches into the data, and SeekFile moves only
 * the place the next read starts from. Errors FFmpeg logs are kept per thread, and ErrorText adds
 * the latest to its message.
 */
#include "platform/MediaSupport.h"

#include "platform/FFmpegLibraries.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
constexpr int IOBufferBytes = 32 * 1024;

thread_local std::string t_sLastLogLine;

void KeepErrorLine(void* object, int level, const char* format, va_list arguments)
{
    // FFmpeg's levels fall as severity rises, so this keeps errors and worse and drops warnings
    // and chatter.
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    // Without the "[h261 @ 0x...]" prefix, on one line.
    int prefix = 0;
    Media::Ff().av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (!text.empty())
        t_sLastLogLine = std::move(text);
}

struct SFileIO
{
    FILE* m_pFile = nullptr;
    long long m_iSize = 0;
    std::vector<Media::SFilePatch> m_aPatches;
    // Where a zero byte is read before the file's byte at that offset, in order; FFmpeg's places
    // are the file's moved on by those before them.
    std::vector<long long> m_aInserted;
    long long m_iPosition = 0;      // FFmpeg's place
    long long m_iFilePosition = 0;  // the file's, after the last read or seek
};

// The patches over the bytes of the file from start on, read into buffer.
void ApplyPatches(const SFileIO& io, long long start, uint8_t* buffer, size_t read)
{
    const long long end = start + (long long)read;
    // The patches lie in the order of their places: those the read reaches, from the first that
    // ends after its start.
    auto patch = std::lower_bound(io.m_aPatches.begin(), io.m_aPatches.end(), start,
                                  [](const Media::SFilePatch& p, long long at) { return p.m_iOffset + 4 <= at; });
    // A patch may straddle two reads: with one at 100 and a read from 102, only places 102 and 103
    // are written, from m_aBytes[2] and [3]. The search above needs the order OpenFileIO sorts
    // them into.
    for (; patch != io.m_aPatches.end() && patch->m_iOffset < end; ++patch)
        for (long long at = std::max(patch->m_iOffset, start); at < std::min(patch->m_iOffset + 4, end); ++at)
            buffer[at - start] = patch->m_aBytes[at - patch->m_iOffset];
}

int ReadFile(void* opaque, uint8_t* buffer, int bytes)
{
    auto* io = static_cast<SFileIO*>(opaque);
    const std::vector<long long>& inserted = io->m_aInserted;
    int done = 0;
    while (done < bytes)
    {
        // The first inserted byte at or after the place: the i-th lies at its offset + i.
        size_t next = 0;
        // With m_aInserted {10, 20} the zeros lie at FFmpeg's places 10 and 21. At place 15 the
        // search ends with next = 1, the number of zeros before it, so the file's place is 14.
        for (size_t high = inserted.size(); next < high;)
        {
            const size_t middle = (next + high) / 2;
            if (inserted[middle] + (long long)middle < io->m_iPosition)
                next = middle + 1;
            else
                high = middle;
        }
        if (next < inserted.size() && inserted[next] + (long long)next == io->m_iPosition)
        {
            buffer[done++] = 0;
            ++io->m_iPosition;
            continue;
        }
        const long long at = io->m_iPosition - (long long)next;
        long long want = bytes - done;
        // From file place 14 with a zero due before 20, at most 6 bytes are read in this turn.
        if (next < inserted.size())
            want = std::min(want, inserted[next] - at);
        // Reads in sequence skip the seek. After a failed one, bytes already gathered are returned
        // first, and the place stays put for the next call.
        if (at != io->m_iFilePosition && std::fseek(io->m_pFile, long(at), SEEK_SET) != 0)
            return done ? done : AVERROR(EIO);
        const size_t read = std::fread(buffer + done, 1, size_t(want), io->m_pFile);
        io->m_iFilePosition = at + (long long)read;
        if (read == 0)
        {
            if (done)
                break;
            return std::ferror(io->m_pFile) ? AVERROR(EIO) : AVERROR_EOF;
        }
        ApplyPatches(*io, at, buffer + done, read);
        done += int(read);
        io->m_iPosition += (long long)read;
        if ((long long)read < want)
            break;
    }
    return done;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<SFileIO*>(opaque);
    const long long size = io->m_iSize + (long long)io->m_aInserted.size();
    // FFmpeg asks for the size this way and expects no move; the inserted bytes count, as its
    // places include them.
    if (whence & AVSEEK_SIZE)
        return size;
    whence &= ~AVSEEK_FORCE;
    long long position = 0;
    if (whence == SEEK_SET)
        position = offset;
    else if (whence == SEEK_CUR)
        position = io->m_iPosition + offset;
    else if (whence == SEEK_END)
        position = size + offset;
    else
        return AVERROR(EINVAL);
    if (position < 0)
        return AVERROR(EINVAL);
    // No fseek here: ReadFile compares places and seeks when it must. A place past the end is
    // accepted, and the next read there reports the end.
    io->m_iPosition = position;
    return position;
}
// Each function of the table from its library; false with the first one missing.
bool LoadLibrary(CSharedLibrary& library, const std::string& file, std::string& error)
{
    if (library.Open(file))
        return true;
    error = "FFmpeg's library " + file + " cannot be loaded: " + library.LastError();
    return false;
}

template <typename FPointer>
bool LoadFunction(CSharedLibrary& library, const std::string& file, const char* name, FPointer& function,
                  std::string& error)
{
    function = reinterpret_cast<FPointer>(library.GetSymbol(name));
    if (function)
        return true;
    error = "FFmpeg's library " + file + " has no function " + name + ": " + library.LastError();
    return false;
}

struct SLoadedFFmpeg
{
    Media::SFFmpeg m_Table;
    std::string m_sError;
};

// Null until every function is found; release and acquire make sure that a thread that sees the
// pointer also sees the filled table.
std::atomic<const Media::SFFmpeg*> g_pFFmpeg {nullptr};
} // namespace

namespace Media
{
// Each name in a function list is both the symbol looked up and the member that receives it. The
// first failure stops the loading, with error naming the library or function.
bool SFFmpeg::Load(const SFFmpegFiles& files, std::string& error)
{
    // Each library after those it needs.
#define PW_LOAD_FUNCTION(name)                                      \
    if (!LoadFunction(library, file, #name, this->name, error)) \
        return false;
#define PW_LOAD_LIBRARY(member, path, FUNCTIONS)   \
    {                                              \
        CSharedLibrary& library = member;          \
        const std::string& file = path;            \
        if (!LoadLibrary(library, file, error))    \
            return false;                          \
        FUNCTIONS(PW_LOAD_FUNCTION)                \
    }
    PW_LOAD_LIBRARY(m_AVUtil, files.m_sAVUtil, PW_AVUTIL_FUNCTIONS)
    PW_LOAD_LIBRARY(m_SWResample, files.m_sSWResample, PW_SWRESAMPLE_FUNCTIONS)
    PW_LOAD_LIBRARY(m_SWScale, files.m_sSWScale, PW_SWSCALE_FUNCTIONS)
    PW_LOAD_LIBRARY(m_AVCodec, files.m_sAVCodec, PW_AVCODEC_FUNCTIONS)
    PW_LOAD_LIBRARY(m_AVFormat, files.m_sAVFormat, PW_AVFORMAT_FUNCTIONS)
#undef PW_LOAD_LIBRARY
#undef PW_LOAD_FUNCTION
    return true;
}

const SFFmpeg* LoadFFmpeg(std::string& error)
{
    // Never freed: objects that outlive main's return (a static recorder's encoder) still call
    // into the libraries when they go.
    static const SLoadedFFmpeg* const s_pLoaded = [] {
        // Runs once, even with several threads calling; a failure is kept with its text and given
        // to later callers without another try.
        auto* loaded = new SLoadedFFmpeg;
        if (loaded->m_Table.Load(SFFmpegFiles(), loaded->m_sError))
        {
            loaded->m_Table.av_log_set_callback(&KeepErrorLine);
            g_pFFmpeg.store(&loaded->m_Table, std::memory_order_release);
        }
        return loaded;
    }();
    const SFFmpeg* table = g_pFFmpeg.load(std::memory_order_acquire);
    if (!table)
        error = s_pLoaded->m_sError;
    return table;
}

bool FFmpegLoaded()
{
    return g_pFFmpeg.load(std::memory_order_acquire) != nullptr;
}

const SFFmpeg& Ff()
{
    // No null check: the caller must have had LoadFFmpeg succeed.
    return *g_pFFmpeg.load(std::memory_order_acquire);
}

// Call it before the work whose errors matter, or ErrorText may append a line from an earlier
// failure on this thread.
void ClearLastLogLine()
{
    t_sLastLogLine.clear();
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Ff().av_strerror(code, text, sizeof text);
    std::string result = text;
    if (!t_sLastLogLine.empty() && t_sLastLogLine != result)
        result += " (" + t_sLastLogLine + ")";
    return result;
}

// Takes the file over even when it fails: without a context it is closed here, so the caller must
// not close it again.
AVIOContext* OpenFileIO(FILE* file, std::vector<SFilePatch> patches, std::vector<long long> paddingBytes)
{
    if (!file)
        return nullptr;
    auto* io = new SFileIO;
    io->m_pFile = file;
    io->m_aPatches = std::move(patches);
    std::sort(io->m_aPatches.begin(), io->m_aPatches.end(),
              [](const SFilePatch& a, const SFilePatch& b) { return a.m_iOffset < b.m_iOffset; });
    if (std::fseek(file, 0, SEEK_END) == 0)
        io->m_iSize = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // Inside the file, once each.
    std::sort(paddingBytes.begin(), paddingBytes.end());
    paddingBytes.erase(std::unique(paddingBytes.begin(), paddingBytes.end()), paddingBytes.end());
    std::erase_if(paddingBytes, [io](long long at) { return at <= 0 || at >= io->m_iSize; });
    io->m_aInserted = std::move(paddingBytes);
    // FFmpeg may free or replace this buffer itself, so it must come from its own allocator.
    auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(IOBufferBytes));
    AVIOContext* context =
        buffer ? Ff().avio_alloc_context(buffer, IOBufferBytes, 0, io, &ReadFile, nullptr, &SeekFile) : nullptr;
    if (!context)
    {
        Ff().av_free(buffer);
        std::fclose(file);
        delete io;
    }
    return context;
}

void CloseFileIO(AVIOContext*& context)
{
    if (!context)
        return;
    // Fetched before the context goes, as it is still needed to close the file. avio_context_free
    // then nulls the caller's pointer, so a second call does nothing.
    auto* io = static_cast<SFileIO*>(context->opaque);
    // The buffer may have been replaced by FFmpeg: free the one the context holds.
    Ff().av_freep(&context->buffer);
    Ff().avio_context_free(&context);
    std::fclose(io->m_pFile);
    delete io;
}

long long FileIOSize(const AVIOContext* context)
{
    return context ? static_cast<const SFileIO*>(context->opaque)->m_iSize : 0;
}
} // namespace Media
