#include "sound/MovieFrames.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "render/Render.h"
#include "sound/WaveFile.h"

#include <algorithm>
#include <cstring>

namespace
{
// Frames up to this width are never split, whatever the driver says.
constexpr int32_t SplitWidth = 256;

// What the codec of a video format is called in messages.
std::string CodecName(const SBitmapHeader& header)
{
    if (header.m_uCompression == 0)
        return "uncompressed " + std::to_string(header.m_uBitCount) + "-bit";
    return "'" + FourCCText(header.m_uCompression) + "'";
}
} // namespace

// --- Video decoder -----------------------------------------------------------------------------------

bool CAVIVideoDecoder::Open(const std::string& path, std::string& error)
{
    if (!m_File.Open(path))
    {
        error = m_File.GetError();
        return false;
    }
    const int32_t stream = m_File.FindStream(AVI::Vids);
    if (stream < 0)
    {
        error = "it has no video stream";
        return false;
    }
    m_pStream = &m_File.GetStream(size_t(stream));
    SBitmapHeader header;
    if (!header.Read(m_pStream->m_aFormat))
    {
        error = "its video format is cut short";
        return false;
    }
    const bool uncompressed = header.m_uCompression == 0 && header.m_uBitCount == 24;
    m_bMJPEG = header.m_uCompression == AVI::MJPG || header.m_uCompression == MakeFourCC('m', 'j', 'p', 'g');
    if (!uncompressed && !m_bMJPEG)
    {
        error = "its pictures are " + CodecName(header) + ", a codec that cannot be decoded";
        return false;
    }
    // A height below 0 means rows top first.
    const int64_t height = header.m_iHeight < 0 ? -int64_t(header.m_iHeight) : int64_t(header.m_iHeight);
    if (header.m_iWidth < 1 || header.m_iWidth > MaxSide || height < 1 || height > MaxSide)
    {
        error = "its frames of " + std::to_string(header.m_iWidth) + " x " + std::to_string(header.m_iHeight) +
                " pixels are beyond " + std::to_string(MaxSide) + " x " + std::to_string(MaxSide);
        return false;
    }
    m_iWidth = header.m_iWidth;
    m_iHeight = int32_t(height);
    m_bBottomUp = header.m_iHeight > 0;
    if (uint64_t(m_iWidth) * uint64_t(m_iHeight) * 3 > m_File.GetFileSize() * MaxFrameToFileRatio)
    {
        error = "its frames are far larger than the whole file";
        return false;
    }
    // The milliseconds a frame lasts come from the rate and the scale: neither may be 0.
    m_uRate = m_pStream->m_uRate;
    m_uScale = m_pStream->m_uScale;
    if (m_uRate == 0 || m_uScale == 0)
    {
        error = "its frame rate is " + std::to_string(m_uRate) + " / " + std::to_string(m_uScale);
        return false;
    }
    if (m_pStream->m_aSamples.empty())
    {
        error = "it has no frames";
        return false;
    }
    return true;
}

bool CAVIVideoDecoder::ReadFrame(int32_t index, uint8_t* pixels)
{
    const int32_t count = GetFrameCount();
    if (count == 0 || !pixels)
        return false;
    index = index >= 0 && index < count ? index : 0;
    const SAVISample& sample = m_pStream->m_aSamples[size_t(index)];
    // An empty chunk repeats the frame before it.
    if (sample.m_uSize == 0 || !m_File.ReadSample(sample, m_aSample))
        return false;
    if (m_bMJPEG)
        return m_Decoder.Decode(m_aSample, m_iWidth, m_iHeight, pixels);
    // Rows of 3 bytes a pixel, each padded to 4 bytes.
    const uint32_t rowBytes = BitmapRowBytes(m_iWidth);
    if (m_aSample.size() < size_t(rowBytes) * size_t(m_iHeight))
        return false;
    const size_t width = size_t(m_iWidth) * 3;
    for (int32_t y = 0; y < m_iHeight; ++y)
    {
        const int32_t row = m_bBottomUp ? m_iHeight - 1 - y : y;
        std::memcpy(pixels + size_t(y) * width, m_aSample.data() + size_t(row) * rowBytes, width);
    }
    return true;
}

// --- Sound track -------------------------------------------------------------------------------------

CAVIFileAudioStream* CAVIFileAudioStream::Open(const std::string& path)
{
    auto* stream = new CAVIFileAudioStream;
    const int32_t index = stream->m_File.Open(path) ? stream->m_File.FindStream(AVI::Auds) : -1;
    if (index < 0)
    {
        delete stream;
        return nullptr;
    }
    stream->m_Stream = stream->m_File.GetStream(size_t(index));
    CByteReader reader(stream->m_Stream.m_aFormat);
    SWaveFormat& format = stream->m_Format;
    format.m_uFormatTag = reader.ReadU16();
    format.m_uChannels = reader.ReadU16();
    format.m_uSamplesPerSec = reader.ReadU32();
    format.m_uAvgBytesPerSec = reader.ReadU32();
    format.m_uBlockAlign = reader.ReadU16();
    format.m_uBitsPerSample = reader.ReadU16();
    const bool playable = !reader.Failed() && format.m_uFormatTag == 1 &&
                          (format.m_uChannels == 1 || format.m_uChannels == 2) &&
                          (format.m_uBitsPerSample == 8 || format.m_uBitsPerSample == 16) &&
                          format.m_uSamplesPerSec >= 1 && format.m_uSamplesPerSec <= MaxWaveRate &&
                          format.m_uBlockAlign == format.m_uChannels * format.m_uBitsPerSample / 8;
    if (!playable)
    {
        CrashLogPrintf("[CAVIFileAudioStream] the sound track of %s is no PCM sound that can be played\n",
                       path.c_str());
        delete stream;
        return nullptr;
    }
    for (const SAVISample& sample : stream->m_Stream.m_aSamples)
    {
        stream->m_auChunkStart.push_back(stream->m_uBytes);
        stream->m_uBytes += sample.m_uSize;
    }
    return stream;
}

bool CAVIFileAudioStream::GetFormat(SWaveFormat& format)
{
    format = m_Format;
    return true;
}

uint32_t CAVIFileAudioStream::GetLength()
{
    return uint32_t(std::min<uint64_t>(m_uBytes / m_Format.m_uBlockAlign, UINT32_MAX));
}

uint32_t CAVIFileAudioStream::Read(uint32_t start, uint32_t frames, uint8_t* buffer, uint32_t bytes)
{
    if (!buffer)
        return 0;
    const uint32_t block = m_Format.m_uBlockAlign;
    uint64_t position = uint64_t(start) * block;
    uint64_t wanted = std::min<uint64_t>(uint64_t(frames) * block, bytes / block * block);
    uint32_t written = 0;
    // The chunk that holds the position, then the ones after it.
    size_t chunk = size_t(std::upper_bound(m_auChunkStart.begin(), m_auChunkStart.end(), position) -
                          m_auChunkStart.begin());
    chunk = chunk ? chunk - 1 : 0;
    while (wanted > 0 && chunk < m_Stream.m_aSamples.size())
    {
        const SAVISample& sample = m_Stream.m_aSamples[chunk];
        const uint64_t inChunk = position - m_auChunkStart[chunk];
        if (inChunk >= sample.m_uSize)
        {
            ++chunk;
            continue;
        }
        if (!m_File.ReadSample(sample, m_aChunk))
            break;
        const uint32_t take = uint32_t(std::min<uint64_t>(wanted, sample.m_uSize - inChunk));
        std::memcpy(buffer + written, m_aChunk.data() + inChunk, take);
        written += take;
        position += take;
        wanted -= take;
        ++chunk;
    }
    return written / block;
}

// --- Frames on textures ------------------------------------------------------------------------------

CAVIFrameSource::CAVIFrameSource(const char* file, int textureSizeLimit)
    : m_sPath(CAVIFile::MovieFilePath(file ? file : ""))
{
    std::string error;
    if (!m_Decoder.Open(m_sPath, error))
    {
        CrashLogPrintf("[CAVIFrameSource] the movie %s cannot be played: %s\n", file ? file : "", error.c_str());
        return;
    }
    m_bOpened = true;
    const int32_t width = m_Decoder.GetWidth();
    m_aFrame.assign(size_t(width) * size_t(m_Decoder.GetHeight()) * 3, 0);
    const int largest = textureSizeLimit > 0 ? textureSizeLimit : GetMaxTextureSize();
    m_bSplit = width > SplitWidth && largest > 0 && largest < width;
    m_fInsetU = (m_bSplit ? 1.0f : 0.5f) / float(width);
    m_fInsetV = 0.5f / float(m_Decoder.GetHeight());
    MakeTextures();
}

CAVIFrameSource::~CAVIFrameSource()
{
    DeleteTextures();
}

void CAVIFrameSource::MakeTextures()
{
    const int32_t width = m_Decoder.GetWidth();
    const int32_t height = m_Decoder.GetHeight();
    for (int i = 0; i < (m_bSplit ? 4 : 2); ++i)
        m_auTextures[i] = CreateMovieTexture(m_bSplit ? width / 2 : width, height);
    m_uContext = GetContextGeneration();
    m_iUploadIndex = 0;
    m_bFilled = false;
}

void CAVIFrameSource::DeleteTextures()
{
    // Names of an older context are gone with it.
    const bool current = m_uContext == GetContextGeneration();
    for (uint32_t& texture : m_auTextures)
    {
        if (current)
            DeleteTexture(texture);
        texture = 0;
    }
}

void CAVIFrameSource::CheckContext()
{
    if (!m_bOpened || m_uContext == GetContextGeneration())
        return;
    DeleteTextures();
    MakeTextures();
    m_iCurrentFrame = -1;
}

void CAVIFrameSource::ShowFrame(int32_t n)
{
    const int32_t count = m_Decoder.GetFrameCount();
    if (!m_bOpened || count == 0)
        return;
    m_iCurrentFrame = ((n % count) + count) % count;
    // A frame that cannot be read leaves the picture as it was.
    if (!m_Decoder.ReadFrame(m_iCurrentFrame, m_aFrame.data()))
        return;
    // The quad shows the buffer that did not take the latest upload: the first frame into fresh
    // textures goes into both, or a movie (started anew, or after a new context) shows black
    // until its second frame.
    UploadFrame(m_iUploadIndex);
    if (!m_bFilled)
        UploadFrame(m_iUploadIndex ^ 1);
    m_bFilled = true;
    m_iUploadIndex ^= 1;
}

void CAVIFrameSource::UploadFrame(int32_t index)
{
    const int32_t width = m_Decoder.GetWidth();
    const int32_t height = m_Decoder.GetHeight();
    if (m_bSplit)
    {
        const int32_t half = width / 2;
        UploadMovieTexture(m_auTextures[index], m_aFrame.data(), half, height, width);
        UploadMovieTexture(m_auTextures[2 + index], m_aFrame.data() + size_t(half) * 3, half, height, width);
    }
    else
        UploadMovieTexture(m_auTextures[index], m_aFrame.data(), width, height, width);
}

void CAVIFrameSource::DrawQuad(const float corners[4][3])
{
    const float u0 = m_fInsetU;
    const float u1 = 1.0f - m_fInsetU;
    const float v0 = m_fInsetV;
    const float v1 = 1.0f - m_fInsetV;
    const float texCoords[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
    static const uint16_t Indices[4] = {0, 1, 2, 3};
    auto draw = [&](uint32_t texture, const float* a, const float* b, const float* c, const float* d) {
        const float positions[12] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]};
        BindOverlayTextureName(texture);
        DrawOverlayQuads(positions, texCoords, Indices, 4);
    };
    // The buffer that did not take the latest frame.
    if (!m_bSplit)
    {
        draw(m_auTextures[m_iUploadIndex], corners[0], corners[1], corners[2], corners[3]);
        return;
    }
    float top[3];
    float bottom[3];
    for (int i = 0; i < 3; ++i)
    {
        top[i] = (corners[0][i] + corners[1][i]) * 0.5f;
        bottom[i] = (corners[2][i] + corners[3][i]) * 0.5f;
    }
    draw(m_auTextures[m_iUploadIndex], corners[0], top, bottom, corners[3]);
    draw(m_auTextures[2 + m_iUploadIndex], top, corners[1], corners[2], bottom);
}
