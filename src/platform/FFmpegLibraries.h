#pragma once

// FFmpeg's functions as the media library calls them: its five libraries are opened at run time,
// on the first movie, recording or encoder look-up, not linked. Linked, they (and the hundred
// libraries they need) loaded into every program that links sound, which costs each process far
// more to start than most of them ever run. Only the media library's sources include this.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/SharedLibrary.h"

#include <string>

// The functions called, by library.
#define PW_AVUTIL_FUNCTIONS(F)                                                                       \
    F(av_log_format_line2) F(av_log_set_callback) F(av_strerror) F(av_malloc) F(av_free) F(av_freep) \
    F(av_fourcc_make_string) F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_frame_get_buffer) \
    F(av_frame_make_writable) F(av_channel_layout_uninit) F(av_channel_layout_default)                \
    F(av_channel_layout_copy) F(av_channel_layout_compare) F(av_rescale_q) F(av_pix_fmt_desc_get)    \
    F(av_image_fill_black)
#define PW_SWRESAMPLE_FUNCTIONS(F) \
    F(swr_free) F(swr_alloc_set_opts2) F(swr_init) F(swr_get_out_samples) F(swr_convert) F(swr_close)
#define PW_SWSCALE_FUNCTIONS(F) F(sws_freeContext) F(sws_getCachedContext) F(sws_getContext) F(sws_scale)
#define PW_AVCODEC_FUNCTIONS(F)                                                                          \
    F(avcodec_find_decoder) F(avcodec_get_name) F(avcodec_alloc_context3) F(avcodec_parameters_to_context) \
    F(avcodec_open2) F(avcodec_free_context) F(avcodec_flush_buffers) F(avcodec_receive_frame)             \
    F(avcodec_send_packet) F(avcodec_send_frame) F(avcodec_receive_packet) F(avcodec_descriptor_get)       \
    F(avcodec_find_encoder_by_name) F(avcodec_find_best_pix_fmt_of_list) F(av_codec_iterate)               \
    F(av_codec_is_encoder) F(av_packet_alloc) F(av_packet_free) F(av_packet_unref)
#define PW_AVFORMAT_FUNCTIONS(F)                                                                     \
    F(avio_alloc_context) F(avio_context_free) F(avformat_alloc_context) F(avformat_open_input)       \
    F(av_find_input_format) F(avformat_close_input) F(av_read_frame) F(av_seek_frame)                 \
    F(avformat_index_get_entries_count) F(avformat_index_get_entry) F(avformat_get_riff_video_tags) \
    F(av_codec_get_tag)

namespace Media
{
// The libraries' file names, from the major versions of the headers this is built with: a library
// of another major version has another interface.
struct SFFmpegFiles
{
    std::string m_sAVUtil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    std::string m_sSWResample = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);
    std::string m_sSWScale = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    std::string m_sAVCodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
    std::string m_sAVFormat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
};

struct SFFmpeg
{
#define PW_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    PW_AVUTIL_FUNCTIONS(PW_FFMPEG_POINTER)
    PW_SWRESAMPLE_FUNCTIONS(PW_FFMPEG_POINTER)
    PW_SWSCALE_FUNCTIONS(PW_FFMPEG_POINTER)
    PW_AVCODEC_FUNCTIONS(PW_FFMPEG_POINTER)
    PW_AVFORMAT_FUNCTIONS(PW_FFMPEG_POINTER)
#undef PW_FFMPEG_POINTER

    // Opens the libraries and fills every pointer; false, with the library or function that is
    // missing and the loader's reason, when one is. The libraries stay loaded while the table
    // lives.
    bool Load(const SFFmpegFiles& files, std::string& error);

private:
    CSharedLibrary m_AVUtil;
    CSharedLibrary m_SWResample;
    CSharedLibrary m_SWScale;
    CSharedLibrary m_AVCodec;
    CSharedLibrary m_AVFormat;
};

// The table of this build's libraries, loaded by the first call from whichever thread (FFmpeg's
// log goes to the engine's from then on) and kept to the process's end, as FFmpeg's objects may
// be freed as late as that; null, with the same reason each time, when it cannot be loaded.
const SFFmpeg* LoadFFmpeg(std::string& error);
// Whether LoadFFmpeg has loaded the table: before that, no FFmpeg object can exist to free.
bool FFmpegLoaded();
// The loaded table, for code that holds an FFmpeg object or runs after LoadFFmpeg succeeded.
const SFFmpeg& Ff();
} // namespace Media
