#include "platform/MovieFile.h"

#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/FFmpegLibraries.h"
#include "platform/MediaSupport.h"
#include "platform/RiffChunks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

using Media::Ff;

namespace
{
void (*g_pfnOpenObserver)() = nullptr;

// What a real sound track declares. A sound is resampled to the rate its header declares, and
// the resampler's filters grow with the ratio of the rates: a rate from nowhere would make them
// hundreds of megabytes. Decoded frames of another rate than the header's (a codec's own rates)
// are resampled too; those beyond these rates are dropped.
constexpr int MinSoundRate = 4000;
constexpr int MaxSoundRate = 192000;
constexpr int MaxSoundChannels = 8;
constexpr int MaxSoundSampleBits = 64;
// Larger than any codec's block (ADPCM's are up to a few kilobytes).
constexpr int MaxSoundBlockBytes = 32768;
// The bitmap header at the start of a video stream's format.
constexpr int64_t BitmapHeaderBytes = 40;
// Pixels a decoder may add to each side of a picture, to align its rows and blocks.
constexpr int PicturePadding = 64;
// Packets a decoder that holds frames back may take past the one asked for before it gives up.
constexpr int MaxDecoderDelay = 16;

// "'cvid'": the four characters of a code, for messages.
std::string FourCC(uint32_t tag)
{
    char text[AV_FOURCC_MAX_STRING_SIZE] = {};
    Ff().av_fourcc_make_string(text, tag);
    return "'" + std::string(text) + "'";
}

// How deep lists may nest in the headers (hdrl, strl and one more).
constexpr int MaxHeaderDepth = 4;

// What the walk of a file's headers learns of its sound tracks.
struct SSoundHeaders
{
    // The rate each sound stream's format declares, in the order of their stream headers; -1
    // where a stream has no format.
    std::vector<long long> m_aRates;
    // Rates FFmpeg would read in place of those beyond what a real sound has, index sizes in
    // place of those larger than the file, and the sizes of lists and of the file grown by the
    // padding bytes put in.
    std::vector<Media::SFilePatch> m_aPatches;
    // Where FFmpeg reads a padding byte the writer left out after an odd-sized header chunk: the
    // offsets of the headers that follow them.
    std::vector<long long> m_aPaddingBytes;
    bool m_bLastStreamSound = false;
    // Where the "movi" list's first chunk lies and where the list ends, as FFmpeg counts it: its
    // index follows; -1 before it is found.
    long long m_iMoviData = -1;
    long long m_iMoviEnd = -1;
};

// The chunks of an AVI file's headers: those FFmpeg's reader and this walk read, and those writers
// put beside them.
constexpr uint32_t AVIChunkIds[] = {RiffId("LIST"), RiffId("JUNK"), RiffId("avih"), RiffId("strh"),
                                    RiffId("strf"), RiffId("strd"), RiffId("strn"), RiffId("vprp"),
                                    RiffId("indx"), RiffId("idx1"), RiffId("dmlh"), RiffId("IDIT"),
                                    RiffId("ISMP")};

// Four bytes FFmpeg reads in place of the file's at the offset.
Media::SFilePatch FieldPatch(long long offset, uint32_t value)
{
    Media::SFilePatch patch;
    patch.m_iOffset = offset;
    WriteU32LE(patch.m_aBytes, value);
    return patch;
}

// The chunks of an AVI file's headers, up to its "movi" list, each within the file and the list
// that holds it. FFmpeg's AVI reader allocates what a header chunk says it holds before reading
// it: a small file must not make it ask for more than the file has. Frames are not looked at: a
// recording cut short keeps whole headers and plays what it has.
// FFmpeg also refuses the whole file for a sound format whose rate is 0 or past 2^31 - 1, which
// leaves a good picture unplayed: a rate beyond what a real sound has is read by FFmpeg as
// MinSoundRate, and the sound track is refused on the rate kept in sounds.
// Writers that leave out the padding byte after an odd-sized chunk put the next header one byte
// early, where FFmpeg reads past it: the walk finds it there, and FFmpeg is given the file with
// the padding byte put in and the sizes of the lists around it grown to hold it. paddingBytes
// counts those put in inside the list; endsUnpadded says that its last chunk wants one the list
// does not hold.
bool HeadersFitTheFile(FILE* file, long long fileSize, long long offset, long long end, int depth,
                       SSoundHeaders& sounds, size_t& paddingBytes, bool& endsUnpadded)
{
    paddingBytes = 0;
    endsUnpadded = false;
    CRiffChunks chunks(file, uint64_t(offset), uint64_t(end), true, AVIChunkIds);
    SRiffChunk chunk;
    SRiffChunk previous;
    // The chunk before wants a padding byte after it: one of odd size, or a list whose last chunk does.
    bool wantsPadding = false;
    while (chunks.Next(chunk))
    {
        // Where the file has no byte for it.
        if (wantsPadding && (chunks.Unpadded() || previous.End() == previous.DataEnd()))
        {
            sounds.m_aPaddingBytes.push_back(static_cast<long long>(chunk.m_uOffset));
            ++paddingBytes;
        }
        previous = chunk;
        wantsPadding = (chunk.m_uSize & 1) != 0;
        uint8_t word[4];
        const long long at = static_cast<long long>(chunk.m_uOffset);
        const long long size = chunk.m_uSize;
        if (chunk.m_uId == RiffId("LIST") && size >= 4)
        {
            if (std::fread(word, 1, 4, file) != 4)
                return false;
            if (ReadU32LE(word) == RiffId("movi"))
            {
                sounds.m_iMoviData = at + 12;
                sounds.m_iMoviEnd = size != 0 ? static_cast<long long>(chunk.End()) : -1;
                return true;
            }
        }
        if (at + 8 + size > std::min(end, fileSize))
            return false;
        if (chunk.m_uId == RiffId("LIST") && size >= 4)
        {
            size_t inside = 0;
            bool lastUnpadded = false;
            if (depth == MaxHeaderDepth ||
                !HeadersFitTheFile(file, fileSize, at + 12, at + 8 + size, depth + 1, sounds, inside, lastUnpadded))
                return false;
            paddingBytes += inside;
            // The list holds what was put in, and the padding byte its last chunk wants.
            const long long grown = static_cast<long long>(inside) + (lastUnpadded ? 1 : 0);
            if (grown != 0)
                sounds.m_aPatches.push_back(FieldPatch(at + 4, uint32_t(size + grown)));
            wantsPadding = lastUnpadded;
        }
        // A stream header starts with its type; a padding stream makes no stream of its own.
        if (chunk.m_uId == RiffId("strh") && size >= 4)
        {
            if (std::fseek(file, long(chunk.DataOffset()), SEEK_SET) != 0 || std::fread(word, 1, 4, file) != 4)
                return false;
            const uint32_t type = ReadU32LE(word);
            if (type != RiffId("pads"))
            {
                sounds.m_bLastStreamSound = type == RiffId("auds");
                if (sounds.m_bLastStreamSound)
                    sounds.m_aRates.push_back(-1);
            }
        }
        // A sound format: tag, channels, then the rate.
        if (chunk.m_uId == RiffId("strf") && size >= 8 && sounds.m_bLastStreamSound && !sounds.m_aRates.empty())
        {
            if (std::fseek(file, long(at + 12), SEEK_SET) != 0 || std::fread(word, 1, 4, file) != 4)
                return false;
            const uint32_t rate = ReadU32LE(word);
            sounds.m_aRates.back() = rate;
            if (rate < uint32_t(MinSoundRate) || rate > uint32_t(MaxSoundRate))
                sounds.m_aPatches.push_back(FieldPatch(at + 12, uint32_t(MinSoundRate)));
        }
    }
    endsUnpadded = wantsPadding && static_cast<long long>(previous.DataEnd()) == end;
    return !chunks.Failed();
}

// FFmpeg's AVI reader reads a frame its "idx1" index names into a packet of the size the entry
// gives, allocated before it reads: an entry larger than the whole file would have a small file
// allocate up to 50 MB a packet. Such a size is read as what the file holds from the entry's
// chunk on (its place counted, as FFmpeg counts it, from where the first entry's place puts the
// first chunk of "movi"). FFmpeg looks for the index from the end of "movi" on, chunk by chunk;
// so does this.
void ClampIndexSizes(FILE* file, long long fileSize, SSoundHeaders& headers)
{
    if (headers.m_iMoviEnd < 0)
        return;
    CRiffChunks chunks(file, uint64_t(headers.m_iMoviEnd), uint64_t(fileSize));
    SRiffChunk chunk;
    while (chunks.Next(chunk))
    {
        if (chunk.m_uId != RiffId("idx1"))
            continue;
        long long base = 0;
        bool first = true;
        const long long entries = std::min(static_cast<long long>(chunk.DataOffset() + chunk.m_uSize), fileSize);
        for (long long entry = static_cast<long long>(chunk.DataOffset()); entry + 16 <= entries; entry += 16)
        {
            uint8_t fields[16];
            if (std::fread(fields, 1, 16, file) != 16)
                return;
            const long long place = ReadU32LE(fields + 8);
            if (first)
                base = headers.m_iMoviData - place;
            first = false;
            if (ReadU32LE(fields + 12) > uint64_t(fileSize))
            {
                Media::SFilePatch patch;
                patch.m_iOffset = entry + 12;
                WriteU32LE(patch.m_aBytes, uint32_t(std::clamp(fileSize - (base + place + 8), 0LL, fileSize)));
                headers.m_aPatches.push_back(patch);
            }
        }
    }
}

// The AVI reader over a file the engine opens itself: FFmpeg opens nothing by name, and no other
// container (one that names further files or addresses) is ever tried.
struct SDemuxer
{
    AVIOContext* m_pIO = nullptr;
    AVFormatContext* m_pFormat = nullptr;
    SSoundHeaders m_SoundHeaders;

    ~SDemuxer() { Close(); }

    bool Open(const std::string& path, std::string& error)
    {
        Close();
        if (!Media::LoadFFmpeg(error))
            return false;
        if (g_pfnOpenObserver)
            g_pfnOpenObserver();
        Media::ClearLastLogLine();
        FILE* file = CFileSystem::OpenFile(path, "rb");
        if (!file)
        {
            error = "the file cannot be opened";
            return false;
        }
        std::fseek(file, 0, SEEK_END);
        const long long fileSize = std::ftell(file);
        size_t paddingBytes = 0;
        bool endsUnpadded = false;
        if (fileSize >= 12 &&
            !HeadersFitTheFile(file, fileSize, 12, fileSize, 0, m_SoundHeaders, paddingBytes, endsUnpadded))
        {
            std::fclose(file);
            error = "a chunk of its headers runs past the end of the file";
            return false;
        }
        if (paddingBytes != 0)
        {
            // The whole form grows with them, unless its size says "not known".
            uint8_t riffSize[4];
            if (std::fseek(file, 4, SEEK_SET) == 0 && std::fread(riffSize, 1, 4, file) == 4 &&
                ReadU32LE(riffSize) != 0 && ReadU32LE(riffSize) <= UINT32_MAX - paddingBytes)
                m_SoundHeaders.m_aPatches.push_back(FieldPatch(4, uint32_t(ReadU32LE(riffSize) + paddingBytes)));
        }
        if (fileSize >= 12)
            ClampIndexSizes(file, fileSize, m_SoundHeaders);
        m_pIO = Media::OpenFileIO(file, m_SoundHeaders.m_aPatches, m_SoundHeaders.m_aPaddingBytes);
        m_pFormat = m_pIO ? Ff().avformat_alloc_context() : nullptr;
        if (!m_pFormat)
        {
            error = "there is no memory to read it";
            Close();
            return false;
        }
        m_pFormat->pb = m_pIO;
        m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure FFmpeg frees the context and clears the pointer.
        const int result = Ff().avformat_open_input(&m_pFormat, path.c_str(), Ff().av_find_input_format("avi"), nullptr);
        if (result < 0)
        {
            error = "it is no AVI file FFmpeg can read: " + Media::ErrorText(result);
            Close();
            return false;
        }
        return true;
    }

    void Close()
    {
        if (m_pFormat)
            Ff().avformat_close_input(&m_pFormat);
        Media::CloseFileIO(m_pIO);
        m_SoundHeaders = {};
    }

    // The rate the file declares for its first sound stream (FFmpeg may have been given another).
    long long DeclaredSoundRate(const AVStream* firstSound) const
    {
        if (!m_SoundHeaders.m_aRates.empty() && m_SoundHeaders.m_aRates.front() >= 0)
            return m_SoundHeaders.m_aRates.front();
        return firstSound->codecpar->sample_rate;
    }

    long long FileSize() const { return Media::FileIOSize(m_pIO); }

    // The first stream of the type, the others discarded (their data is skipped, not read); -1
    // when there is none.
    int TakeStream(AVMediaType type)
    {
        int found = -1;
        for (unsigned i = 0; i < m_pFormat->nb_streams; ++i)
        {
            AVStream* stream = m_pFormat->streams[i];
            const bool wanted = found < 0 && stream->codecpar->codec_type == type &&
                                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
            if (wanted)
                found = int(i);
            stream->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        return found;
    }

    // The next packet of the stream; false at the end of the file, on a read error and at a
    // packet cut short by the file's end.
    bool ReadPacket(int stream, AVPacket* packet)
    {
        for (;;)
        {
            Ff().av_packet_unref(packet);
            if (Ff().av_read_frame(m_pFormat, packet) < 0)
                return false;
            if (packet->stream_index != stream)
                continue;
            if (packet->flags & AV_PKT_FLAG_CORRUPT)
            {
                Ff().av_packet_unref(packet);
                return false;
            }
            return true;
        }
    }
};

// A decoder of a stream's codec, opened; null with the reason.
// what: "pictures are" or "sound is".
AVCodecContext* OpenDecoder(const AVStream* stream, const char* what, int64_t maxPixels, std::string& error)
{
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* codec = Ff().avcodec_find_decoder(parameters->codec_id);
    if (!codec)
    {
        error = std::string("its ") + what + " in " + FourCC(parameters->codec_tag);
        if (parameters->codec_id != AV_CODEC_ID_NONE)
            error += std::string(" (") + Ff().avcodec_get_name(parameters->codec_id) + ")";
        error += ", a codec FFmpeg cannot decode";
        return nullptr;
    }
    AVCodecContext* context = Ff().avcodec_alloc_context3(codec);
    int result = context ? Ff().avcodec_parameters_to_context(context, parameters) : AVERROR(ENOMEM);
    if (context && result >= 0)
    {
        // One thread: frames come out as their packets go in, and nothing runs beside the engine.
        context->thread_count = 1;
        context->pkt_timebase = stream->time_base;
        if (maxPixels > 0)
            context->max_pixels = maxPixels;
        result = Ff().avcodec_open2(context, codec, nullptr);
    }
    if (result < 0)
    {
        error = std::string("the decoder '") + codec->name + "' does not open: " + Media::ErrorText(result);
        Ff().avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}
// Why a sound track's header declares what no real sound has ("" when it does not): its rate
// (as the file declares it), channels, sample size or block size.
std::string DeclaredSoundBeyondLimits(const AVCodecParameters& parameters, long long rate)
{
    // "its rate is 100671296 Hz, beyond 4000 to 192000"
    auto beyond = [](const char* what, long long value, const char* unit, int low, int high) {
        return std::string("its ") + what + " is " + std::to_string(value) + unit + ", beyond " + std::to_string(low) +
               " to " + std::to_string(high);
    };
    if (rate < MinSoundRate || rate > MaxSoundRate)
        return beyond("rate", rate, " Hz", MinSoundRate, MaxSoundRate);
    const int channels = parameters.ch_layout.nb_channels;
    if (channels < 1 || channels > MaxSoundChannels)
        return beyond("channel count", channels, "", 1, MaxSoundChannels);
    if (parameters.bits_per_coded_sample < 0 || parameters.bits_per_coded_sample > MaxSoundSampleBits)
        return beyond("sample size", parameters.bits_per_coded_sample, " bits", 0, MaxSoundSampleBits);
    if (parameters.block_align < 0 || parameters.block_align > MaxSoundBlockBytes)
        return beyond("block size", parameters.block_align, " bytes", 0, MaxSoundBlockBytes);
    return "";
}
} // namespace

// --- Video -------------------------------------------------------------------------------------------

struct CMovieVideo::SState
{
    struct SFrame
    {
        int64_t m_iTime = 0;  // in the stream's time base: the frame's index from the first
        bool m_bKey = false;  // decodes on its own
    };

    SDemuxer m_Demuxer;
    int m_iStream = -1;
    AVCodecContext* m_pDecoder = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVFrame* m_pPicture = nullptr;  // the last frame asked for, decoded
    SwsContext* m_pScaler = nullptr;
    bool m_bDelay = false;          // the decoder may hold frames back
    std::vector<SFrame> m_aFrames;  // frames that have data, in time order
    int32_t m_iWidth = 0;
    int32_t m_iHeight = 0;
    int32_t m_iCount = 0;
    uint32_t m_uRate = 0;
    uint32_t m_uScale = 0;
    std::string m_sCodec;
    int m_iHeld = -1;      // the frame m_pPicture holds
    // The time of the packet last given to the decoder since it was flushed, and whether the
    // reader gives the packet after it next.
    int64_t m_iLastSentTime = AV_NOPTS_VALUE;
    bool m_bReaderFollows = false;

    ~SState() { Close(); }

    void Close()
    {
        // Before FFmpeg is loaded there is nothing of its to free.
        if (Media::FFmpegLoaded())
        {
            Ff().sws_freeContext(m_pScaler);
            Ff().av_frame_free(&m_pPicture);
            Ff().av_frame_free(&m_pFrame);
            Ff().av_packet_free(&m_pPacket);
            Ff().avcodec_free_context(&m_pDecoder);
        }
        m_pScaler = nullptr;
        m_Demuxer.Close();
        m_aFrames.clear();
        m_iStream = -1;
        m_iWidth = m_iHeight = m_iCount = 0;
        m_uRate = m_uScale = 0;
        m_sCodec.clear();
        m_iHeld = -1;
        m_iLastSentTime = AV_NOPTS_VALUE;
        m_bReaderFollows = false;
    }

    bool Fail(std::string& error, std::string reason)
    {
        error = std::move(reason);
        Close();
        return false;
    }

    // The frames the file holds whole: from its index, and from a walk of its chunks where the
    // index holds fewer frames than the header counts or there is none (a recording cut short
    // keeps none); the walk stops at the first chunk cut short. Frames of codecs whose every
    // frame stands alone are key frames; otherwise the index says, and without it only the first
    // is known to be one.
    void ListFrames(bool intraOnly)
    {
        AVStream* stream = m_Demuxer.m_pFormat->streams[m_iStream];
        const long long fileSize = m_Demuxer.FileSize();
        const int entries = Ff().avformat_index_get_entries_count(stream);
        for (int i = 0; i < entries; ++i)
        {
            const AVIndexEntry* entry = Ff().avformat_index_get_entry(stream, i);
            if (!entry || entry->size <= 0)
                continue;  // an empty chunk repeats the frame before it
            // The entry's place is its chunk's header; its data must lie in the file.
            if (entry->pos < 0 || entry->pos + 8 + entry->size > fileSize)
                break;
            m_aFrames.push_back({entry->timestamp, intraOnly || (entry->flags & AVINDEX_KEYFRAME) != 0});
        }
        const int64_t counted = stream->nb_frames;
        if (!m_aFrames.empty() && m_aFrames.back().m_iTime - m_aFrames.front().m_iTime + 1 >= counted)
            return;
        if (!m_aFrames.empty() && Ff().av_seek_frame(m_Demuxer.m_pFormat, m_iStream, m_aFrames.back().m_iTime,
                                                AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return;
        while (m_Demuxer.ReadPacket(m_iStream, m_pPacket))
        {
            if (m_pPacket->size > 0 && m_pPacket->pts != AV_NOPTS_VALUE &&
                (m_aFrames.empty() || m_pPacket->pts > m_aFrames.back().m_iTime))
                m_aFrames.push_back({m_pPacket->pts, intraOnly || m_aFrames.empty()});
        }
        Ff().av_packet_unref(m_pPacket);
    }

    // Decodes frame `target` of m_aFrames into m_pPicture, going on from where the decoder is
    // when it is on the way there, else from the key frame before it. Packets between (also
    // those of frames the list left out) go to the decoder too: later frames may be built on
    // them.
    bool Decode(int target)
    {
        int key = target;
        while (key > 0 && !m_aFrames[size_t(key)].m_bKey)
            --key;
        const int64_t time = m_aFrames[size_t(target)].m_iTime;
        const bool onTheWay = m_bReaderFollows && m_iLastSentTime >= m_aFrames[size_t(key)].m_iTime &&
                              m_iLastSentTime < time;
        if (!onTheWay)
        {
            Ff().avcodec_flush_buffers(m_pDecoder);
            m_bReaderFollows = Ff().av_seek_frame(m_Demuxer.m_pFormat, m_iStream, m_aFrames[size_t(key)].m_iTime,
                                             AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
            m_iLastSentTime = AV_NOPTS_VALUE;
            if (!m_bReaderFollows)
                return false;
        }
        bool sentTarget = false;
        bool draining = false;
        int pastTarget = 0;
        for (;;)
        {
            const int received = Ff().avcodec_receive_frame(m_pDecoder, m_pFrame);
            if (received == 0)
            {
                const int64_t at = m_pFrame->pts != AV_NOPTS_VALUE ? m_pFrame->pts : m_pFrame->best_effort_timestamp;
                if (at == time || (at == AV_NOPTS_VALUE && sentTarget))
                {
                    std::swap(m_pFrame, m_pPicture);
                    Ff().av_frame_unref(m_pFrame);
                    m_iHeld = target;
                    return true;
                }
                Ff().av_frame_unref(m_pFrame);
                if (at != AV_NOPTS_VALUE && at > time)
                    return false;  // the frame asked for did not decode
                continue;
            }
            if (received != AVERROR(EAGAIN) || draining)
                break;
            if (sentTarget && (!m_bDelay || ++pastTarget > MaxDecoderDelay))
                return false;
            // The next packet of the movie; at its end the decoder gives what it holds back.
            if (!m_Demuxer.ReadPacket(m_iStream, m_pPacket) || m_pPacket->pts == AV_NOPTS_VALUE)
            {
                Ff().av_packet_unref(m_pPacket);
                Ff().avcodec_send_packet(m_pDecoder, nullptr);
                draining = true;
                continue;
            }
            const int64_t packetTime = m_pPacket->pts;
            if (packetTime > time && !sentTarget)
            {
                // The frame asked for was never read; this packet is lost to the next call.
                Ff().av_packet_unref(m_pPacket);
                m_bReaderFollows = false;
                return false;
            }
            m_iLastSentTime = packetTime;
            const int sent = Ff().avcodec_send_packet(m_pDecoder, m_pPacket);
            Ff().av_packet_unref(m_pPacket);
            if (packetTime == time)
            {
                sentTarget = true;
                if (sent < 0)
                    return false;  // a broken frame: the picture stays as it was
            }
        }
        // The decoder ran dry: it must be sought anew before the next frame.
        m_bReaderFollows = false;
        return false;
    }

    bool Convert(uint8_t* pixels)
    {
        const AVFrame* picture = m_pPicture;
        if (picture->width <= 0 || picture->height <= 0 || picture->format < 0)
            return false;
        m_pScaler = Ff().sws_getCachedContext(m_pScaler, picture->width, picture->height, AVPixelFormat(picture->format),
                                         m_iWidth, m_iHeight, AV_PIX_FMT_BGR24,
                                         SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                         nullptr);
        if (!m_pScaler)
            return false;
        uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
        const int strides[4] = {m_iWidth * 3, 0, 0, 0};
        return Ff().sws_scale(m_pScaler, picture->data, picture->linesize, 0, picture->height, planes, strides) > 0;
    }
};

CMovieVideo::CMovieVideo() : m_pState(std::make_unique<SState>())
{
}

CMovieVideo::~CMovieVideo() = default;

bool CMovieVideo::Open(const std::string& path, std::string& error)
{
    SState& state = *m_pState;
    state.Close();
    if (!state.m_Demuxer.Open(path, error))
        return false;
    state.m_iStream = state.m_Demuxer.TakeStream(AVMEDIA_TYPE_VIDEO);
    if (state.m_iStream < 0)
        return state.Fail(error, "it has no video stream");
    const AVStream* stream = state.m_Demuxer.m_pFormat->streams[state.m_iStream];
    const AVCodecParameters* parameters = stream->codecpar;
    // The bitmap header and what follows it: the codec's private data or the palette.
    const int64_t formatBytes = BitmapHeaderBytes + int64_t(std::max(parameters->extradata_size, 0));
    if (formatBytes > MaxFormatBytes)
        return state.Fail(error, "a stream format of " + std::to_string(formatBytes) + " bytes is larger than " +
                                     std::to_string(MaxFormatBytes));
    if (parameters->width < 1 || parameters->width > MaxSide || parameters->height < 1 || parameters->height > MaxSide)
        return state.Fail(error, "its frames of " + std::to_string(parameters->width) + " x " +
                                     std::to_string(parameters->height) + " pixels are beyond " +
                                     std::to_string(MaxSide) + " x " + std::to_string(MaxSide));
    const uint64_t pixels = uint64_t(parameters->width) * uint64_t(parameters->height);
    if (pixels * 3 > uint64_t(state.m_Demuxer.FileSize()) * MaxFrameToFileRatio)
        return state.Fail(error, "its frames are far larger than the whole file");
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0)
        return state.Fail(error, "its frame rate is " + std::to_string(stream->time_base.den) + " / " +
                                     std::to_string(stream->time_base.num));
    state.m_iWidth = parameters->width;
    state.m_iHeight = parameters->height;
    state.m_uRate = uint32_t(stream->time_base.den);
    state.m_uScale = uint32_t(stream->time_base.num);
    state.m_sCodec = Ff().avcodec_get_name(parameters->codec_id);

    // The decoder's pictures may be no larger than the header says, but for the padding of rows
    // and blocks it allocates them with.
    const int64_t decodedPixels =
        int64_t(parameters->width + PicturePadding) * int64_t(parameters->height + PicturePadding);
    state.m_pDecoder = OpenDecoder(stream, "pictures are", decodedPixels, error);
    if (!state.m_pDecoder)
        return state.Fail(error, error);
    state.m_bDelay = (state.m_pDecoder->codec->capabilities & AV_CODEC_CAP_DELAY) != 0;
    state.m_pPacket = Ff().av_packet_alloc();
    state.m_pFrame = Ff().av_frame_alloc();
    state.m_pPicture = Ff().av_frame_alloc();
    if (!state.m_pPacket || !state.m_pFrame || !state.m_pPicture)
        return state.Fail(error, "there is no memory to decode it");

    const AVCodecDescriptor* descriptor = Ff().avcodec_descriptor_get(parameters->codec_id);
    state.ListFrames(descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY));
    if (state.m_aFrames.empty())
        return state.Fail(error, "it has no whole frame");
    const int64_t span = state.m_aFrames.back().m_iTime - state.m_aFrames.front().m_iTime + 1;
    state.m_iCount = int32_t(std::min<int64_t>(span, INT32_MAX));
    return true;
}

void CMovieVideo::Close()
{
    m_pState->Close();
}

bool CMovieVideo::IsOpen() const
{
    return m_pState->m_pDecoder != nullptr;
}

bool CMovieVideo::ReadFrame(int32_t index, uint8_t* pixels)
{
    SState& state = *m_pState;
    if (!state.m_pDecoder || !pixels)
        return false;
    if (index < 0 || index >= state.m_iCount)
        index = 0;
    // The frame of that time, or the one before it when its chunk is empty.
    const int64_t time = state.m_aFrames.front().m_iTime + index;
    const auto after = std::upper_bound(state.m_aFrames.begin(), state.m_aFrames.end(), time,
                                        [](int64_t t, const SState::SFrame& frame) { return t < frame.m_iTime; });
    const int frame = int(after - state.m_aFrames.begin()) - 1;
    if (frame != state.m_iHeld && !state.Decode(frame))
        return false;
    return state.Convert(pixels);
}

int32_t CMovieVideo::GetWidth() const
{
    return m_pState->m_iWidth;
}

int32_t CMovieVideo::GetHeight() const
{
    return m_pState->m_iHeight;
}

int32_t CMovieVideo::GetFrameCount() const
{
    return m_pState->m_iCount;
}

uint32_t CMovieVideo::GetRate() const
{
    return m_pState->m_uRate;
}

uint32_t CMovieVideo::GetScale() const
{
    return m_pState->m_uScale;
}

const std::string& CMovieVideo::GetCodecName() const
{
    return m_pState->m_sCodec;
}

// --- Sound -------------------------------------------------------------------------------------------

struct CMovieSound::SState
{
    SDemuxer m_Demuxer;
    int m_iStream = -1;
    AVCodecContext* m_pDecoder = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    SwrContext* m_pResampler = nullptr;
    // What the resampler was made for.
    int m_iInFormat = -1;
    int m_iInRate = 0;
    AVChannelLayout m_InLayout = {};
    uint16_t m_uChannels = 0;
    uint32_t m_uRate = 0;
    uint32_t m_uLength = 0;
    // Decoded samples not yet read, from m_uPendingRead on; m_uPosition is the frame the first
    // of them has in the sound.
    std::vector<uint8_t> m_aPending;
    size_t m_uPendingRead = 0;
    uint64_t m_uPosition = 0;
    bool m_bDraining = false;
    bool m_bEnded = false;

    ~SState() { Close(); }

    void Close()
    {
        if (Media::FFmpegLoaded())
        {
            Ff().swr_free(&m_pResampler);
            Ff().av_channel_layout_uninit(&m_InLayout);
            Ff().av_frame_free(&m_pFrame);
            Ff().av_packet_free(&m_pPacket);
            Ff().avcodec_free_context(&m_pDecoder);
        }
        m_Demuxer.Close();
        m_iStream = -1;
        m_iInFormat = -1;
        m_iInRate = 0;
        m_uChannels = 0;
        m_uRate = m_uLength = 0;
        m_aPending.clear();
        m_uPendingRead = 0;
        m_uPosition = 0;
        m_bDraining = m_bEnded = false;
    }

    uint32_t FrameBytes() const { return uint32_t(m_uChannels) * 2; }
    size_t PendingFrames() const { return (m_aPending.size() - m_uPendingRead) / FrameBytes(); }

    // The resampler for the frame's format, made anew when it changes.
    bool Resampler(const AVFrame* frame)
    {
        AVChannelLayout in = {};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            Ff().av_channel_layout_default(&in, std::max(frame->ch_layout.nb_channels, 1));
        else if (Ff().av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            return false;
        if (m_pResampler && frame->format == m_iInFormat && frame->sample_rate == m_iInRate &&
            Ff().av_channel_layout_compare(&in, &m_InLayout) == 0)
        {
            Ff().av_channel_layout_uninit(&in);
            return true;
        }
        Ff().swr_free(&m_pResampler);
        Ff().av_channel_layout_uninit(&m_InLayout);
        m_InLayout = in;
        m_iInFormat = frame->format;
        m_iInRate = frame->sample_rate;
        AVChannelLayout out = {};
        Ff().av_channel_layout_default(&out, m_uChannels);
        const bool made = Ff().swr_alloc_set_opts2(&m_pResampler, &out, AV_SAMPLE_FMT_S16, int(m_uRate), &m_InLayout,
                                              AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) >= 0 &&
                          Ff().swr_init(m_pResampler) >= 0;
        Ff().av_channel_layout_uninit(&out);
        if (!made)
            Ff().swr_free(&m_pResampler);
        return made;
    }

    // Converted samples of the frame (none: what the resampler still holds) after the pending ones.
    bool Append(const AVFrame* frame)
    {
        if (frame && (frame->sample_rate < MinSoundRate || frame->sample_rate > MaxSoundRate || !Resampler(frame)))
            return false;
        if (!m_pResampler)
            return false;
        const int room = Ff().swr_get_out_samples(m_pResampler, frame ? frame->nb_samples : 0);
        if (room <= 0)
            return false;
        // What was read goes first, so that the buffer never grows past what one frame needs.
        m_aPending.erase(m_aPending.begin(), m_aPending.begin() + std::ptrdiff_t(m_uPendingRead));
        m_uPendingRead = 0;
        const size_t kept = m_aPending.size();
        m_aPending.resize(kept + size_t(room) * FrameBytes());
        uint8_t* out = m_aPending.data() + kept;
        const int converted = Ff().swr_convert(m_pResampler, &out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                          frame ? frame->nb_samples : 0);
        m_aPending.resize(kept + size_t(std::max(converted, 0)) * FrameBytes());
        return converted > 0;
    }

    // Decodes until samples are pending; false at the end of the sound.
    bool DecodeMore()
    {
        while (!m_bEnded)
        {
            const int received = Ff().avcodec_receive_frame(m_pDecoder, m_pFrame);
            if (received == 0)
            {
                const bool appended = Append(m_pFrame);
                Ff().av_frame_unref(m_pFrame);
                if (appended)
                    return true;
                continue;
            }
            if (received != AVERROR(EAGAIN) || m_bDraining)
            {
                m_bEnded = true;
                return Append(nullptr);
            }
            if (!m_Demuxer.ReadPacket(m_iStream, m_pPacket))
            {
                Ff().avcodec_send_packet(m_pDecoder, nullptr);
                m_bDraining = true;
                continue;
            }
            // A packet that does not decode is left out.
            Ff().avcodec_send_packet(m_pDecoder, m_pPacket);
            Ff().av_packet_unref(m_pPacket);
        }
        return false;
    }

    bool Rewind()
    {
        Ff().avcodec_flush_buffers(m_pDecoder);
        if (m_pResampler)
            Ff().swr_close(m_pResampler);
        Ff().swr_free(&m_pResampler);
        m_aPending.clear();
        m_uPendingRead = 0;
        m_uPosition = 0;
        m_bDraining = m_bEnded = false;
        const AVStream* stream = m_Demuxer.m_pFormat->streams[m_iStream];
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        return Ff().av_seek_frame(m_Demuxer.m_pFormat, m_iStream, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
    }

    // Moves the pending samples on by up to frames; the frames passed.
    size_t Take(size_t frames, uint8_t* out)
    {
        const size_t taken = std::min(frames, PendingFrames());
        if (out)
            std::memcpy(out, m_aPending.data() + m_uPendingRead, taken * FrameBytes());
        m_uPendingRead += taken * FrameBytes();
        m_uPosition += taken;
        return taken;
    }

    // Sample frames of the whole sound, decoded through once.
    uint64_t CountFrames()
    {
        uint64_t frames = 0;
        while (DecodeMore())
            frames += Take(SIZE_MAX, nullptr);
        Rewind();
        return frames;
    }
};

CMovieSound::CMovieSound() : m_pState(std::make_unique<SState>())
{
}

CMovieSound::~CMovieSound() = default;

bool CMovieSound::Open(const std::string& path, std::string& error)
{
    SState& state = *m_pState;
    state.Close();
    error.clear();
    if (!state.m_Demuxer.Open(path, error))
        return false;
    state.m_iStream = state.m_Demuxer.TakeStream(AVMEDIA_TYPE_AUDIO);
    if (state.m_iStream < 0)
    {
        state.Close();
        return false;
    }
    const AVStream* stream = state.m_Demuxer.m_pFormat->streams[state.m_iStream];
    error = DeclaredSoundBeyondLimits(*stream->codecpar, state.m_Demuxer.DeclaredSoundRate(stream));
    if (!error.empty())
    {
        state.Close();
        return false;
    }
    state.m_pDecoder = OpenDecoder(stream, "sound is", 0, error);
    state.m_pPacket = Ff().av_packet_alloc();
    state.m_pFrame = Ff().av_frame_alloc();
    if (!state.m_pDecoder || !state.m_pPacket || !state.m_pFrame)
    {
        if (error.empty())
            error = "there is no memory to decode its sound";
        state.Close();
        return false;
    }
    // The decoder may know better than the header; the header's rate is within the limits.
    const int rate = state.m_pDecoder->sample_rate;
    state.m_uRate = uint32_t(rate >= MinSoundRate && rate <= MaxSoundRate ? rate : stream->codecpar->sample_rate);
    state.m_uChannels = state.m_pDecoder->ch_layout.nb_channels == 1 ? 1 : 2;

    // The length the header gives, in the stream's time base; without one, as decoded.
    const int64_t units = stream->duration > 0 ? stream->duration : stream->nb_frames;
    uint64_t length = 0;
    if (units > 0)
        length = uint64_t(Ff().av_rescale_q(units, stream->time_base, AVRational {1, int(state.m_uRate)}));
    else
        length = state.CountFrames();
    state.m_uLength = uint32_t(std::min<uint64_t>(length, UINT32_MAX));
    return true;
}

uint16_t CMovieSound::GetChannels() const
{
    return m_pState->m_uChannels;
}

uint32_t CMovieSound::GetSampleRate() const
{
    return m_pState->m_uRate;
}

uint32_t CMovieSound::GetLength() const
{
    return m_pState->m_uLength;
}

uint32_t CMovieSound::Read(uint32_t start, uint32_t frames, uint8_t* buffer)
{
    SState& state = *m_pState;
    if (!state.m_pDecoder || !buffer)
        return 0;
    if (start < state.m_uPosition && !state.Rewind())
        return 0;
    // Forward to the start, the samples passed over decoded and dropped.
    while (state.m_uPosition < start)
    {
        if (state.PendingFrames() == 0 && !state.DecodeMore())
            return 0;
        state.Take(size_t(start - state.m_uPosition), nullptr);
    }
    uint32_t read = 0;
    while (read < frames)
    {
        if (state.PendingFrames() == 0 && !state.DecodeMore())
            break;
        read += uint32_t(state.Take(frames - read, buffer + size_t(read) * state.FrameBytes()));
    }
    return read;
}

void SetMovieOpenObserver(void (*observer)())
{
    g_pfnOpenObserver = observer;
}
