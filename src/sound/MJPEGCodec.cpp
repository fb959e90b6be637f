#include "sound/MJPEGCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>

namespace
{
// The library's memory for one picture beyond its rows, and per byte of a multi-scan file (whose
// whole-image coefficients take 128 bytes a block, each block costing at least one bit).
constexpr size_t BaseMemory = 32 * 1024 * 1024;
constexpr size_t MemoryPerFileByte = 1024;
constexpr size_t FirstOutputBytes = 64 * 1024;

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back into
// the call that started the work, which gives the frame up.
struct SJump
{
    jmp_buf m_Buffer;
    // The library warned of damage it worked around (a picture cut short is filled with grey):
    // such a frame is given up too.
    bool m_bDamaged = false;
};

void ErrorExit(j_common_ptr info)
{
    longjmp(static_cast<SJump*>(info->client_data)->m_Buffer, 1);
}

void NoteWarning(j_common_ptr info, int level)
{
    if (level < 0)
        static_cast<SJump*>(info->client_data)->m_bDamaged = true;
}
void NoOutput(j_common_ptr) {}

// The library's errors jump back, its warnings mark the frame damaged, nothing is printed.
template <class TInfo> void SetUpErrors(TInfo& info, jpeg_error_mgr& manager, SJump& jump)
{
    info.err = jpeg_std_error(&manager);
    manager.error_exit = &ErrorExit;
    manager.emit_message = &NoteWarning;
    manager.output_message = &NoOutput;
    info.client_data = &jump;
}
} // namespace

// --- Encoder ------------------------------------------------------------------------------------

namespace
{
// The library's destination manager first, as the library's own managers are laid out, then the
// caller's buffer: the output grows in it and keeps its room from frame to frame.
struct SDestination
{
    jpeg_destination_mgr m_Manager {};
    std::vector<uint8_t>* m_pOut = nullptr;
};

std::vector<uint8_t>& OutputOf(j_compress_ptr info)
{
    return *reinterpret_cast<SDestination*>(info->dest)->m_pOut;
}
} // namespace

struct CMJPEGEncoder::SState
{
    jpeg_compress_struct m_Info {};
    jpeg_error_mgr m_Errors {};
    SDestination m_Destination;
    SJump m_Jump;
    bool m_bCreated = false;
};

namespace
{
void InitDestination(j_compress_ptr info)
{
    std::vector<uint8_t>& out = OutputOf(info);
    out.resize(std::max(out.capacity(), FirstOutputBytes));
    info->dest->next_output_byte = out.data();
    info->dest->free_in_buffer = out.size();
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    std::vector<uint8_t>& out = OutputOf(info);
    const size_t used = out.size();
    out.resize(used * 2);
    info->dest->next_output_byte = out.data() + used;
    info->dest->free_in_buffer = out.size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    std::vector<uint8_t>& out = OutputOf(info);
    out.resize(out.size() - info->dest->free_in_buffer);
}

// No automatic objects with destructors live here: a longjmp may leave at any library call.
bool RunEncode(CMJPEGEncoder::SState& state, const uint8_t* pixels, int width, int height, size_t stride,
               int quality)
{
    if (setjmp(state.m_Jump.m_Buffer))
    {
        jpeg_abort_compress(&state.m_Info);
        return false;
    }
    jpeg_compress_struct& info = state.m_Info;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        // The picture's top row is the last row of the bottom-up input.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(height - 1 - int(info.next_scanline)) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}
} // namespace

CMJPEGEncoder::CMJPEGEncoder() : m_pState(std::make_unique<SState>())
{
}

CMJPEGEncoder::~CMJPEGEncoder()
{
    if (m_pState->m_bCreated)
        jpeg_destroy_compress(&m_pState->m_Info);
}

bool CMJPEGEncoder::Encode(const uint8_t* pixels, int width, int height, size_t stride, int quality,
                           std::vector<uint8_t>& out)
{
    if (!pixels || width <= 0 || height <= 0 || stride < size_t(width) * 3)
        return false;
    SState& state = *m_pState;
    if (!state.m_bCreated)
    {
        SetUpErrors(state.m_Info, state.m_Errors, state.m_Jump);
        jpeg_create_compress(&state.m_Info);
        state.m_Destination.m_Manager.init_destination = &InitDestination;
        state.m_Destination.m_Manager.empty_output_buffer = &EmptyOutputBuffer;
        state.m_Destination.m_Manager.term_destination = &TermDestination;
        state.m_Info.dest = &state.m_Destination.m_Manager;
        state.m_bCreated = true;
    }
    state.m_Destination.m_pOut = &out;
    return RunEncode(state, pixels, width, height, stride, quality);
}

// --- Decoder ------------------------------------------------------------------------------------

struct CMJPEGDecoder::SState
{
    jpeg_decompress_struct m_Info {};
    jpeg_error_mgr m_Errors {};
    SJump m_Jump;
    bool m_bCreated = false;
    std::vector<uint8_t> m_aRows;  // the picture being decoded, kept from frame to frame
};

namespace
{
bool RunDecode(CMJPEGDecoder::SState& state, std::span<const uint8_t> frame, int width, int height)
{
    if (setjmp(state.m_Jump.m_Buffer))
    {
        jpeg_abort_decompress(&state.m_Info);
        return false;
    }
    jpeg_decompress_struct& info = state.m_Info;
    state.m_Jump.m_bDamaged = false;
    jpeg_mem_src(&info, frame.data(), static_cast<unsigned long>(frame.size()));
    info.mem->max_memory_to_use = long(std::min<size_t>(BaseMemory + frame.size() * MemoryPerFileByte,
                                                        size_t(std::numeric_limits<long>::max())));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info.image_width != JDIMENSION(width) || info.image_height != JDIMENSION(height) ||
        (info.num_components != 3 && info.num_components != 1) || info.arith_code)
    {
        jpeg_abort_decompress(&info);
        return false;
    }
    // A Huffman-coded scan spends at least one bit on every 8 x 8 block: a frame with fewer bits
    // than its picture has blocks cannot hold it.
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    if (blocks > uint64_t(frame.size()) * 8)
    {
        jpeg_abort_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (info.output_components != 3)
    {
        jpeg_abort_decompress(&info);
        return false;
    }
    const size_t rowBytes = size_t(width) * 3;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = state.m_aRows.data() + size_t(info.output_scanline) * rowBytes;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
        {
            jpeg_abort_decompress(&info);
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    return !state.m_Jump.m_bDamaged;
}
} // namespace

CMJPEGDecoder::CMJPEGDecoder() : m_pState(std::make_unique<SState>())
{
}

CMJPEGDecoder::~CMJPEGDecoder()
{
    if (m_pState->m_bCreated)
        jpeg_destroy_decompress(&m_pState->m_Info);
}

bool CMJPEGDecoder::Decode(std::span<const uint8_t> frame, int width, int height, uint8_t* pixels)
{
    if (frame.empty() || width <= 0 || height <= 0 || !pixels)
        return false;
    SState& state = *m_pState;
    if (!state.m_bCreated)
    {
        SetUpErrors(state.m_Info, state.m_Errors, state.m_Jump);
        jpeg_create_decompress(&state.m_Info);
        state.m_bCreated = true;
    }
    state.m_aRows.resize(size_t(width) * size_t(height) * 3);
    if (!RunDecode(state, frame, width, height))
        return false;
    std::memcpy(pixels, state.m_aRows.data(), state.m_aRows.size());
    return true;
}
