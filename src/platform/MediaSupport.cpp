#include "platform/MediaSupport.h"

extern "C"
{
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{
constexpr int IOBufferBytes = 32 * 1024;

thread_local std::string t_sLastLogLine;

void KeepErrorLine(void* object, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[512];
    // Without the "[h261 @ 0x...]" prefix, on one line.
    int prefix = 0;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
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
};

int ReadFile(void* opaque, uint8_t* buffer, int bytes)
{
    auto* io = static_cast<SFileIO*>(opaque);
    const size_t read = std::fread(buffer, 1, size_t(bytes), io->m_pFile);
    if (read == 0)
        return std::ferror(io->m_pFile) ? AVERROR(EIO) : AVERROR_EOF;
    return int(read);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    auto* io = static_cast<SFileIO*>(opaque);
    if (whence & AVSEEK_SIZE)
        return io->m_iSize;
    whence &= ~AVSEEK_FORCE;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return AVERROR(EINVAL);
    if (std::fseek(io->m_pFile, long(offset), whence) != 0)
        return AVERROR(errno ? errno : EIO);
    return std::ftell(io->m_pFile);
}
} // namespace

namespace Media
{
void InstallLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&KeepErrorLine); });
}

void ClearLastLogLine()
{
    t_sLastLogLine.clear();
}

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string result = text;
    if (!t_sLastLogLine.empty() && t_sLastLogLine != result)
        result += " (" + t_sLastLogLine + ")";
    return result;
}

AVIOContext* OpenFileIO(FILE* file)
{
    if (!file)
        return nullptr;
    auto* io = new SFileIO;
    io->m_pFile = file;
    if (std::fseek(file, 0, SEEK_END) == 0)
        io->m_iSize = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    auto* buffer = static_cast<uint8_t*>(av_malloc(IOBufferBytes));
    AVIOContext* context =
        buffer ? avio_alloc_context(buffer, IOBufferBytes, 0, io, &ReadFile, nullptr, &SeekFile) : nullptr;
    if (!context)
    {
        av_free(buffer);
        std::fclose(file);
        delete io;
    }
    return context;
}

void CloseFileIO(AVIOContext*& context)
{
    if (!context)
        return;
    auto* io = static_cast<SFileIO*>(context->opaque);
    // The buffer may have been replaced by FFmpeg: free the one the context holds.
    av_freep(&context->buffer);
    avio_context_free(&context);
    std::fclose(io->m_pFile);
    delete io;
}

long long FileIOSize(const AVIOContext* context)
{
    return context ? static_cast<const SFileIO*>(context->opaque)->m_iSize : 0;
}
} // namespace Media
