/*
 * Turns a movie file into 16-bit PCM for a streaming sound and into pictures on textures, each
 * side opening the file by itself. On the picture side, ShowFrame decodes into one buffer in
 * memory and uploads it to the textures at m_iUploadIndex, then flips that index, which DrawQuad
 * reads. Textures belong to the render context they were made in, so after a context change
 * CheckContext has to run before the next ShowFrame or DrawQuad.
 */
#include "sound/MovieFrames.h"

#include "core/Log.h"
#include "platform/TextCase.h"
#include "render/Render.h"

#include <algorithm>
#include <cstring>

namespace
{
// Frames up to this width are never split, whatever the driver says.
constexpr int32_t SplitWidth = 256;

bool g_bMovieNamesInstalled = false;
// The longest name the movie reader copies: a longer one would be cut into another name.
constexpr size_t MaxMovieNameLength = 259;
} // namespace

void InstallMovieIOProc()
{
    g_bMovieNamesInstalled = true;
}

std::string MovieFilePath(const std::string& name)
{
    // Five characters is the shortest name that can match: ".HGW+".
    if (!g_bMovieNamesInstalled || name.size() < 5 || name.back() != '+' || name.size() > MaxMovieNameLength)
        return name;
    const std::string_view stem(name.data(), name.size() - 1);
    // Separators are searched along with the dot, so a dot in a directory name is not taken for an
    // extension: "a.b/HGW+" stops at the slash and stays whole, while "intro.hgw+" becomes
    // "intro.hgw".
    const size_t dot = stem.find_last_of("./\\");
    if (dot == std::string_view::npos || stem[dot] != '.' || !EqualsNoCase(stem.substr(dot + 1), "HGW"))
        return name;
    return std::string(stem);
}

// --- Sound track -------------------------------------------------------------------------------------

CAVIFileAudioStream* CAVIFileAudioStream::Open(const std::string& path)
{
    auto* stream = new CAVIFileAudioStream;
    std::string error;
    if (!stream->m_Sound.Open(path, error))
    {
        // A failure with an empty error text goes unlogged; the caller just gets null.
        if (!error.empty())
            CrashLogPrintf("[CAVIFileAudioStream] the sound track of %s cannot be played: %s\n", path.c_str(),
                           error.c_str());
        delete stream;
        return nullptr;
    }
    SWaveFormat& format = stream->m_Format;
    format.m_uFormatTag = 1;
    format.m_uChannels = stream->m_Sound.GetChannels();
    format.m_uSamplesPerSec = stream->m_Sound.GetSampleRate();
    format.m_uBitsPerSample = 16;
    // Two bytes per sample and channel: stereo at 44100 Hz gives 4 bytes a frame and 176400 bytes
    // a second.
    format.m_uBlockAlign = uint16_t(format.m_uChannels * 2);
    format.m_uAvgBytesPerSec = format.m_uSamplesPerSec * format.m_uBlockAlign;
    return stream;
}

bool CAVIFileAudioStream::GetFormat(SWaveFormat& format)
{
    format = m_Format;
    return true;
}

uint32_t CAVIFileAudioStream::GetLength()
{
    return m_Sound.GetLength();
}

uint32_t CAVIFileAudioStream::Read(uint32_t start, uint32_t frames, uint8_t* buffer, uint32_t bytes)
{
    // The request is cut to the whole frames the buffer can hold: 1000 stereo frames asked into
    // 1024 bytes become 256.
    return m_Sound.Read(start, std::min(frames, bytes / m_Format.m_uBlockAlign), buffer);
}

// --- Frames on textures ------------------------------------------------------------------------------

CAVIFrameSource::CAVIFrameSource(const char* file, int textureSizeLimit)
    : m_sPath(MovieFilePath(file ? file : ""))
{
    std::string error;
    if (!m_Video.Open(m_sPath, error))
    {
        CrashLogPrintf("[CAVIFrameSource] the movie %s cannot be played: %s\n", file ? file : "", error.c_str());
        return;
    }
    m_bOpened = true;
    const int32_t width = m_Video.GetWidth();
    m_aFrame.assign(size_t(width) * size_t(m_Video.GetHeight()) * 3, 0);
    const int largest = textureSizeLimit > 0 ? textureSizeLimit : GetMaxTextureSize();
    // A limit of 0 or less from both sources means no split. With a limit of 512, a 640 wide movie
    // is split into halves of 320.
    m_bSplit = width > SplitWidth && largest > 0 && largest < width;
    // Half a texel of the texture drawn. A half is width / 2 texels wide, so its half texel is 1 /
    // width.
    m_fInsetU = (m_bSplit ? 1.0f : 0.5f) / float(width);
    m_fInsetV = 0.5f / float(m_Video.GetHeight());
    MakeTextures();
}

CAVIFrameSource::~CAVIFrameSource()
{
    DeleteTextures();
}

void CAVIFrameSource::MakeTextures()
{
    const int32_t width = m_Video.GetWidth();
    const int32_t height = m_Video.GetHeight();
    // Slots 0 and 1 are the two buffers of the whole picture or its left half, 2 and 3 those of
    // the right half.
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
        // In a newer context the same number may name somebody else's texture, so it is only
        // forgotten.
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
    // No frame is on the new textures: the picture comes back with the next ShowFrame, which fills
    // both buffers as m_bFilled is false again.
    m_iCurrentFrame = -1;
}

void CAVIFrameSource::ShowFrame(int32_t n)
{
    const int32_t count = m_Video.GetFrameCount();
    if (!m_bOpened || count == 0)
        return;
    // The second modulo brings negative numbers into range: with 10 frames, -1 becomes 9. The
    // number moves on even when the read below fails.
    m_iCurrentFrame = ((n % count) + count) % count;
    // A frame that cannot be read leaves the picture as it was.
    if (!m_Video.ReadFrame(m_iCurrentFrame, m_aFrame.data()))
        return;
    // The quad shows the buffer that did not take the latest upload: the first frame into fresh
    // textures goes into both, or a movie (started anew, or after a new context) shows black
    // until its second frame.
    UploadFrame(m_iUploadIndex);
    if (!m_bFilled)
        UploadFrame(m_iUploadIndex ^ 1);
    m_bFilled = true;
    // The picture drawn thus runs one frame behind: A fills both buffers, B goes into 1 while 0
    // still shows A, C goes into 0 while 1 shows B.
    m_iUploadIndex ^= 1;
}

void CAVIFrameSource::UploadFrame(int32_t index)
{
    const int32_t width = m_Video.GetWidth();
    const int32_t height = m_Video.GetHeight();
    if (m_bSplit)
    {
        const int32_t half = width / 2;
        UploadMovieTexture(m_auTextures[index], m_aFrame.data(), half, height, width);
        // The right half starts half a row in, at byte 960 for a width of 640; rows still lie the
        // full width apart.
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
    // The quad is cut at the middle of its top edge (corners 0 and 1) and bottom edge (2 and 3);
    // both halves share these points, so they meet without a gap.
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
