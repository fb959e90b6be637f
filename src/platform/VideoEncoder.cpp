/*
 * Turns bottom-up 24-bit BGR pictures into packets of an FFmpeg video encoder whose codec has an
 * AVI code. Open configures the encoder and prepares one reusable frame, one packet and a
 * converter, all held in the shared state. Encode converts a picture into that frame and sends it,
 * and TakePacket hands out what the encoder has ready, which may be nothing yet. After Finish no
 * more pictures are taken, but TakePacket still drains what remains until it answers false. Close
 * drops the state, packets not yet taken included.
 */
#include "platform/VideoEncoder.h"

#include "platform/FFmpegLibraries.h"
#include "platform/MediaSupport.h"

#include <algorithm>
#include <cstring>

using Media::Ff;

namespace
{
constexpr int MinQuality = 1;
constexpr int MaxQuality = 100;
// FFmpeg's quantiser scale: 1 the best, 31 the worst.
constexpr int BestScale = 1;
constexpr int WorstScale = 31;

// The code an AVI file names the encoder's codec by; 0 when it has none.
uint32_t AVICode(const AVCodec* codec)
{
    // The null ends the list of tables that av_codec_get_tag walks.
    const AVCodecTag* const tags[] = {Ff().avformat_get_riff_video_tags(), nullptr};
    return Ff().av_codec_get_tag(tags, codec->id);
}

const AVCodec* FindEncoder(const std::string& name)
{
    // An unknown name, an encoder that is not for video and a codec without an AVI code all come
    // out as null, so callers need one test.
    const AVCodec* codec = name.empty() ? nullptr : Ff().avcodec_find_encoder_by_name(name.c_str());
    return codec && codec->type == AVMEDIA_TYPE_VIDEO && AVICode(codec) != 0 ? codec : nullptr;
}

int RoundUp4(int value)
{
    // Adding 3 and clearing the two low bits rounds up: 5 gives 8, and 8 stays 8.
    return (value + 3) & ~3;
}
} // namespace

struct CVideoEncoder::SState
{
    AVCodecContext* m_pEncoder = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    SwsContext* m_pScaler = nullptr;
    int m_iWidth = 0;   // of the frames given
    int m_iHeight = 0;
    // Set when the coded size differs from the picture's, so that Encode blackens the border.
    bool m_bPadded = false;
    bool m_bFinished = false;
    // Counted in units of the encoder's time base, which is one frame.
    int64_t m_iNextTime = 0;
    uint32_t m_uFourCC = 0;
    std::vector<uint8_t> m_aExtraData;

    ~SState() { Close(); }

    // Works on a state that is closed or only half opened, because FFmpeg's free calls accept
    // null; Open relies on this when an allocation fails.
    void Close()
    {
        // Before FFmpeg is loaded there is nothing of its to free.
        if (Media::FFmpegLoaded())
        {
            Ff().sws_freeContext(m_pScaler);
            Ff().av_packet_free(&m_pPacket);
            Ff().av_frame_free(&m_pFrame);
            Ff().avcodec_free_context(&m_pEncoder);
        }
        // sws_freeContext gets the pointer by value and cannot clear it, unlike the three calls
        // after it, which null theirs; left set, it would be freed twice.
        m_pScaler = nullptr;
        m_iWidth = m_iHeight = 0;
        m_bPadded = m_bFinished = false;
        m_iNextTime = 0;
        m_uFourCC = 0;
        m_aExtraData.clear();
    }

    // The encoder at a coded size; null with FFmpeg's reason.
    static AVCodecContext* Make(const AVCodec* codec, int width, int height, uint32_t rate, uint32_t scale,
                                int quality, std::string& error)
    {
        AVCodecContext* context = Ff().avcodec_alloc_context3(codec);
        if (!context)
        {
            error = "there is no memory for it";
            return nullptr;
        }
        context->width = width;
        context->height = height;
        // One tick lasts one frame: rate 30000 and scale 1001 give ticks of 1001/30000 s, about
        // 29.97 frames a second.
        context->time_base = AVRational {int(scale), int(rate)};
        context->framerate = AVRational {int(rate), int(scale)};
        // Takes the encoder's own format that loses least from BGR24; an encoder that lists none
        // is given BGR24 itself.
        context->pix_fmt = codec->pix_fmts ? Ff().avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr)
                                           : AV_PIX_FMT_BGR24;
        // The "yuvj" formats hold full-range values, so the context is marked to match; Open
        // copies the mark to the frame.
        if (const AVPixFmtDescriptor* format = Ff().av_pix_fmt_desc_get(context->pix_fmt))
            if (std::strncmp(format->name, "yuvj", 4) == 0)
                context->color_range = AVCOL_RANGE_JPEG;
        // Key frames only: each frame decodes on its own, as the index says of it.
        context->gop_size = 1;
        context->keyint_min = 0;
        context->max_b_frames = 0;
        context->thread_count = 1;
        // Quality 100 is the finest scale, 1 the coarsest.
        const int q = std::clamp(quality, MinQuality, MaxQuality);
        // Integer arithmetic maps 100 to 1 and 1 to 31; quality 75 gives 1 + 25 * 30 / 99 = 8.
        const int qscale = BestScale + (MaxQuality - q) * (WorstScale - BestScale) / (MaxQuality - MinQuality);
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = qscale * FF_QP2LAMBDA;
        context->qmin = BestScale;
        context->qmax = WorstScale;
        Media::ClearLastLogLine();
        const int result = Ff().avcodec_open2(context, codec, nullptr);
        if (result < 0)
        {
            error = Media::ErrorText(result);
            // Freeing also nulls context, so the return below answers null after a failure.
            Ff().avcodec_free_context(&context);
        }
        return context;
    }
};

CVideoEncoder::CVideoEncoder() : m_pState(std::make_unique<SState>())
{
}

CVideoEncoder::~CVideoEncoder() = default;

uint32_t CVideoEncoder::FindAVICode(const std::string& name)
{
    // The reason for a failed load is dropped: the caller sees 0, as for an unknown name.
    std::string unloaded;
    if (!Media::LoadFFmpeg(unloaded))
        return 0;
    const AVCodec* codec = FindEncoder(name);
    return codec ? AVICode(codec) : 0;
}

std::string CVideoEncoder::ListEncoders()
{
    std::string unloaded;
    if (!Media::LoadFFmpeg(unloaded))
        return {};
    std::vector<std::string> names;
    void* iterator = nullptr;
    while (const AVCodec* codec = Ff().av_codec_iterate(&iterator))
        // Encoders of a device the machine may not have are left out of the list.
        if (Ff().av_codec_is_encoder(codec) && codec->type == AVMEDIA_TYPE_VIDEO && AVICode(codec) != 0 &&
            !(codec->capabilities & AV_CODEC_CAP_HARDWARE))
            names.emplace_back(codec->name);
    // FFmpeg iterates in its own registration order, so the names are sorted for reading.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

bool CVideoEncoder::Open(const std::string& name, int width, int height, uint32_t rate, uint32_t scale, int quality,
                         std::string& error)
{
    SState& state = *m_pState;
    // The old encoder goes before any check, so a failed Open leaves the object closed.
    state.Close();
    if (!Media::LoadFFmpeg(error))
        return false;
    const AVCodec* codec = FindEncoder(name);
    if (!codec)
    {
        error = "FFmpeg has no video encoder \"" + name + "\" whose frames an AVI file can hold";
        return false;
    }
    // AVRational holds two ints, so a rate or scale above INT32_MAX would not survive the
    // conversion in Make.
    if (width <= 0 || height <= 0 || rate == 0 || scale == 0 || rate > INT32_MAX || scale > INT32_MAX)
    {
        error = "it cannot take frames of " + std::to_string(width) + " x " + std::to_string(height) + " at " +
                std::to_string(rate) + " / " + std::to_string(scale) + " a second";
        return false;
    }
    state.m_pEncoder = SState::Make(codec, width, height, rate, scale, quality, error);
    // A size the encoder refuses is tried again padded to multiples of 4.
    if (!state.m_pEncoder && (width % 4 || height % 4))
    {
        // The second attempt's reason goes to its own string, so a failure is reported for the
        // size asked for. A 130 x 98 picture is retried as 132 x 100.
        std::string padded;
        state.m_pEncoder = SState::Make(codec, RoundUp4(width), RoundUp4(height), rate, scale, quality, padded);
    }
    if (!state.m_pEncoder)
    {
        error = "the encoder \"" + name + "\" does not open: " + error;
        return false;
    }
    state.m_iWidth = width;
    state.m_iHeight = height;
    state.m_bPadded = state.m_pEncoder->width != width || state.m_pEncoder->height != height;
    state.m_uFourCC = AVICode(codec);
    if (state.m_pEncoder->extradata && state.m_pEncoder->extradata_size > 0)
        state.m_aExtraData.assign(state.m_pEncoder->extradata,
                                  state.m_pEncoder->extradata + state.m_pEncoder->extradata_size);
    state.m_pFrame = Ff().av_frame_alloc();
    state.m_pPacket = Ff().av_packet_alloc();
    if (state.m_pFrame)
    {
        state.m_pFrame->format = state.m_pEncoder->pix_fmt;
        state.m_pFrame->width = state.m_pEncoder->width;
        state.m_pFrame->height = state.m_pEncoder->height;
        state.m_pFrame->color_range = state.m_pEncoder->color_range;
    }
    // Both sizes are the picture's, not the coded one: only the pixel format changes, and padding
    // stays at the right and bottom.
    state.m_pScaler = Ff().sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, state.m_pEncoder->pix_fmt,
                                     SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    // av_frame_get_buffer sizes the planes from the format, width and height set above, and is
    // reached only when the frame exists.
    if (!state.m_pFrame || !state.m_pPacket || !state.m_pScaler || Ff().av_frame_get_buffer(state.m_pFrame, 0) < 0)
    {
        error = "the encoder \"" + name + "\" has no memory for its frames";
        state.Close();
        return false;
    }
    return true;
}

void CVideoEncoder::Close()
{
    m_pState->Close();
}

bool CVideoEncoder::IsOpen() const
{
    return m_pState->m_pEncoder != nullptr;
}

uint32_t CVideoEncoder::GetFourCC() const
{
    return m_pState->m_uFourCC;
}

uint16_t CVideoEncoder::GetBitCount() const
{
    const AVCodecContext* encoder = m_pState->m_pEncoder;
    return uint16_t(encoder && encoder->bits_per_coded_sample > 0 ? encoder->bits_per_coded_sample : 24);
}

int CVideoEncoder::GetCodedWidth() const
{
    // May exceed the width given to Open when the picture was padded; 0 while closed.
    return m_pState->m_pEncoder ? m_pState->m_pEncoder->width : 0;
}

int CVideoEncoder::GetCodedHeight() const
{
    return m_pState->m_pEncoder ? m_pState->m_pEncoder->height : 0;
}

const std::vector<uint8_t>& CVideoEncoder::GetExtraData() const
{
    return m_pState->m_aExtraData;
}

bool CVideoEncoder::Encode(const uint8_t* rows, size_t stride)
{
    SState& state = *m_pState;
    // A row needs 3 bytes a pixel, so a shorter stride would make the converter read past it.
    if (!state.m_pEncoder || state.m_bFinished || !rows || stride < size_t(state.m_iWidth) * 3)
        return false;
    AVFrame* frame = state.m_pFrame;
    // The encoder may still hold the last frame's pictures.
    if (Ff().av_frame_make_writable(frame) < 0)
        return false;
    // The converter writes only the picture's area, so the whole frame is blackened first to give
    // the padding defined content.
    if (state.m_bPadded)
    {
        ptrdiff_t linesizes[4];
        for (int i = 0; i < 4; ++i)
            linesizes[i] = frame->linesize[i];
        Ff().av_image_fill_black(frame->data, linesizes, AVPixelFormat(frame->format), frame->color_range, frame->width,
                            frame->height);
    }
    // Rows bottom first: the scaler walks them from the last one up.
    const uint8_t* source[4] = {rows + (size_t(state.m_iHeight) - 1) * stride, nullptr, nullptr, nullptr};
    // With 3 rows of stride 12, reading starts at byte 24 and steps back to 12 and then 0.
    const int strides[4] = {-int(stride), 0, 0, 0};
    if (Ff().sws_scale(state.m_pScaler, source, strides, 0, state.m_iHeight, frame->data, frame->linesize) <= 0)
        return false;
    frame->pts = state.m_iNextTime++;
    // Encoders of a fixed scale take it from each frame.
    frame->quality = state.m_pEncoder->global_quality;
    // FFmpeg also refuses a frame while its output is full, so packets should be taken between
    // calls.
    return Ff().avcodec_send_frame(state.m_pEncoder, frame) >= 0;
}

void CVideoEncoder::Finish()
{
    SState& state = *m_pState;
    // A null frame tells the encoder that input has ended and releases the packets it holds back;
    // the flag keeps a second Finish from sending it again.
    if (state.m_pEncoder && !state.m_bFinished)
        Ff().avcodec_send_frame(state.m_pEncoder, nullptr);
    state.m_bFinished = true;
}

bool CVideoEncoder::TakePacket(std::vector<uint8_t>& out, bool& key)
{
    SState& state = *m_pState;
    // A negative result covers "needs more input", "fully drained" and real errors alike; the
    // caller gets false for each.
    if (!state.m_pEncoder || Ff().avcodec_receive_packet(state.m_pEncoder, state.m_pPacket) < 0)
        return false;
    // The bytes are copied out before the unref below, which gives up the packet's data.
    out.assign(state.m_pPacket->data, state.m_pPacket->data + state.m_pPacket->size);
    key = (state.m_pPacket->flags & AV_PKT_FLAG_KEY) != 0;
    Ff().av_packet_unref(state.m_pPacket);
    return true;
}
