// Movies on sprites: the timing, layout and sound of a movie (CMovieQuad) over the frames of its
// file on textures (CAVIFrameSource).
#include "platform/Clock.h"
#include "render/Render.h"
#include "sound/MovieFrames.h"
#include "sound/Sound.h"

namespace
{
constexpr float QuadDepth = -0.01f;
int g_iTextureSizeLimit = 0;
} // namespace

// --- Quad -------------------------------------------------------------------------------------------

CMovieQuad::CMovieQuad(int layoutMode) : m_iLayoutMode(layoutMode), m_uStartTime(CClock::TickCount())
{
}

CMovieQuad::~CMovieQuad()
{
    m_Sound.Delete();
}

void CMovieQuad::SetScreenSize(int width, int height)
{
    m_iScreenWidth = width;
    m_iScreenHeight = height;
}

CStreamingSound* CMovieQuad::GetSound() const
{
    return m_Sound.Get();
}

bool CMovieQuad::HasSoundFinished() const
{
    CStreamingSound* sound = GetSound();
    return !sound || sound->IsFinished();
}

void CMovieQuad::Draw(int frameWidth, int frameHeight)
{
    if (!IsReady() || frameWidth <= 0 || frameHeight <= 0)
        return;
    SetOverlayColor(1.0f, 1.0f, 1.0f, m_fAlpha);
    const int sw = m_iScreenWidth;
    const int sh = m_iScreenHeight;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    switch (m_iLayoutMode)
    {
    case 0:
        x0 = float((sw - frameWidth) / 2);
        y0 = float((sh - frameHeight) / 2);
        x1 = float((sw + frameWidth) / 2);
        y1 = float((sh + frameHeight) / 2);
        break;
    case 1:
    {
        const int height = int(int64_t(frameHeight) * sw / frameWidth);
        y0 = float((sh - height) / 2);
        x1 = float(sw);
        y1 = float((sh + height) / 2);
        break;
    }
    case 2:
        x1 = float(sw);
        y1 = float(sh);
        break;
    case 3:
        x0 = m_afPosition[0] * m_afScale[0];
        y0 = m_afPosition[1] * m_afScale[1];
        x1 = (m_afPosition[0] + float(frameWidth)) * m_afScale[0];
        y1 = (m_afPosition[1] + float(frameHeight)) * m_afScale[1];
        break;
    default:
        break;  // every corner at the origin: nothing shows
    }
    const float corners[4][3] = {{x0, y0, QuadDepth}, {x1, y0, QuadDepth}, {x1, y1, QuadDepth}, {x0, y1, QuadDepth}};
    DrawQuad(corners);
}

// --- Player ------------------------------------------------------------------------------------------

CMovieSpritePlayer::CMovieSpritePlayer(const char* file, int layoutMode)
    : CMovieQuad(layoutMode), m_pSource(std::make_unique<CAVIFrameSource>(file, g_iTextureSizeLimit))
{
    if (m_pSource->IsOpened())
    {
        m_pSource->ShowFrame(0);
        // The mixer takes the sound track over; without a mixer the movie plays silent.
        if (g_pSoundMixer)
            if (CAVIFileAudioStream* track = CAVIFileAudioStream::Open(m_pSource->GetPath()))
                m_Sound.Set(g_pSoundMixer->CreateAVISound(track));
    }
    // Opening may take long (the first movie of a run loads FFmpeg's libraries, the sound track
    // opens the file again): the clock starts once both are open, so that the movie plays from
    // frame 0 and for its whole length from here.
    m_uStartTime = CClock::TickCount();
}

CMovieSpritePlayer::~CMovieSpritePlayer() = default;

bool CMovieSpritePlayer::IsReady() const
{
    return m_pSource->IsOpened();
}

void CMovieSpritePlayer::Update()
{
    if (!m_pSource->IsOpened())
        return;
    m_pSource->CheckContext();
    CMovieVideo& decoder = m_pSource->GetVideo();
    const int64_t count = decoder.GetFrameCount();
    // Frames by the clock: milliseconds x rate / (scale x 1000), neither of which is 0.
    const uint64_t elapsed = uint32_t(CClock::TickCount() - m_uStartTime);
    int64_t frame = int64_t(elapsed * decoder.GetRate() / (uint64_t(decoder.GetScale()) * 1000));
    if (m_bLoop)
        frame %= count;
    else if (frame >= count)
    {
        m_bFinished = true;
        frame = count - 1;
    }
    if (frame != m_pSource->GetCurrentFrame())
        m_pSource->ShowFrame(int32_t(frame));
    Draw(decoder.GetWidth(), decoder.GetHeight());
}

void CMovieSpritePlayer::DrawQuad(const float corners[4][3])
{
    m_pSource->DrawQuad(corners);
}

int CMovieSpritePlayer::GetFrameWidth() const
{
    return m_pSource->GetWidth();
}

int CMovieSpritePlayer::GetFrameHeight() const
{
    return m_pSource->GetHeight();
}

int32_t CMovieSpritePlayer::GetFrameCount() const
{
    return m_pSource->GetVideo().GetFrameCount();
}

int32_t CMovieSpritePlayer::GetCurrentFrame() const
{
    return m_pSource->GetCurrentFrame();
}

bool CMovieSpritePlayer::IsSplit() const
{
    return m_pSource->IsSplit();
}

void CMovieSpritePlayer::SetTextureSizeLimit(int size)
{
    g_iTextureSizeLimit = size;
}
