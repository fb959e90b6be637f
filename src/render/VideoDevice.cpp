/*
 * Keeps the video settings in two sets, the requested values and the applied ones, and moves the
 * first into the second. Loading the settings and the setters change requests; Apply compares the
 * sets, updates the textures, has the host rebuild the window when the mode differs, and falls
 * back to the applied mode if that fails. CreateContext records the size, depth and screen mode as
 * applied once a context exists. EnumerateModes must have filled the mode tables before the mode
 * and depth queries can find anything. Gamma stands apart, with a single value written straight to
 * the window's ramp.
 */
#include "render/VideoDevice.h"

#include "core/Log.h"
#include "core/ScriptParser.h"
#include "platform/TextCase.h"
#include "render/GLCalls.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The device constructed last; a second one replaces the first here.
CVideoDevice* g_pInstance = nullptr;

// The settings file's own declarations, written before the values.
constexpr char SettingsDeclarations[] = "!Resolution(i,i)\r\n!BPP(i)\r\n!TexBPP(i)\r\n!Filtering(s)\r\n"
                                        "!TextureQuality(s)\r\n!Gamma(i)\r\n!Shadows(s)\r\n!Lightmaps()\r\n"
                                        "!Fullscreen()\r\n";

// Ties a word in the settings file to the number used in the code. The same tables serve reading
// and writing, so a word that is saved can be loaded again.
struct SNamedValue
{
    const char* m_sName;
    int m_iValue;
};
constexpr SNamedValue FilterNames[] = {
    {"NoFiltering", CVideoDevice::FilterNone},
    {"BilinearNoMipmaps", CVideoDevice::FilterBilinearNoMipmaps},
    {"Bilinear", CVideoDevice::FilterBilinear},
    {"Trilinear", CVideoDevice::FilterTrilinear},
};
constexpr SNamedValue QualityNames[] = {{"VeryLow", 2}, {"Low", 3}, {"Normal", 4}, {"High", 5}};
constexpr SNamedValue ShadowNames[] = {{"None", 0}, {"Blobs", 1}, {"ShadowMaps", 2}};

template <size_t N> const char* NameOf(const SNamedValue (&names)[N], int value, const char* otherwise)
{
    for (const SNamedValue& named : names)
        if (named.m_iValue == value)
            return named.m_sName;
    // Reached for a value that has no word, such as quality 1; the caller's fallback word is then
    // written to the file.
    return otherwise;
}

// An unknown text leaves the value as it was.
template <size_t N> void ReadNamed(const SNamedValue (&names)[N], const CScriptKeyword& keyword, int& value)
{
    const CScriptParam* param = keyword.GetParam(0);
    const std::string* text = param ? param->GetText() : nullptr;
    if (!text)
        return;
    for (const SNamedValue& named : names)
        if (CompareNoCase(text->c_str(), named.m_sName) == 0)
        {
            value = named.m_iValue;
            return;
        }
}

// A missing parameter counts as 0, so a Resolution with one number gives a height of 0.
int IntParam(const CScriptKeyword& keyword, size_t index)
{
    const CScriptParam* param = keyword.GetParam(index);
    return param ? param->GetInt() : 0;
}

// Depth and refresh rate are left out: the callers compare modes within one depth's list.
bool SameMode(const SDisplayMode& a, const SDisplayMode& b)
{
    return a.m_iWidth == b.m_iWidth && a.m_iHeight == b.m_iHeight;
}

} // namespace

// Rates a pixel format for a colour depth: -1 refuses it, otherwise the score runs from 1 to 4.
// Depth 0 means any depth, and then a format without double buffering passes too. For depth 32, an
// accelerated format with 32 colour bits and a 24-bit depth buffer gets 2 + 1 + 1 = 4.
int PixelFormatScore(int depth, const SPixelFormatDescription& format)
{
    if (depth != 0 && !format.m_bDoubleBuffer)
        return -1;
    if (!format.m_bSupportOpenGL)
        return -1;
    if (format.m_iColorBits < 15 || format.m_iColorBits > 32)
        return -1;
    if (depth == 16 && (format.m_iColorBits != 16 || format.m_iDepthBits > 16))
        return -1;
    if (depth == 24 && format.m_iColorBits != 24)
        return -1;
    // A request for 32 bits also accepts 24 colour bits, but such a format starts at 1 instead of
    // 2, so an exact match with the same other features wins.
    if (depth == 32 && format.m_iColorBits < 24)
        return -1;
    if (format.m_iDepthBits < 15)
        return -1;
    int score = format.m_iColorBits == depth ? 2 : 1;
    if (format.m_iDepthBits == 24 || format.m_iDepthBits == 32)
        ++score;
    if (format.m_bAccelerated)
        ++score;
    return score;
}

CVideoDevice::CVideoDevice()
{
    g_pInstance = this;
}

CVideoDevice::~CVideoDevice()
{
    // An older device that is destroyed must not clear the pointer to a newer one.
    if (g_pInstance == this)
        g_pInstance = nullptr;
}

CVideoDevice* CVideoDevice::Instance()
{
    return g_pInstance;
}

// Turns a colour depth into the index shared by Depths, m_aModes and m_abDepthPresent, or -1 for a
// depth that is not in the table. Callers must test for -1 before indexing.
int CVideoDevice::DepthSlot(int depth)
{
    for (int i = 0; i < 4; ++i)
        if (Depths[i] == depth)
            return i;
    return -1;
}

// Fills the requested values only, so nothing changes on screen until Apply; gamma has no
// requested copy and goes into m_iGamma directly. A setting absent from the file keeps its present
// value, and when a keyword is repeated the last one that can be read counts.
void CVideoDevice::LoadSettings(std::string_view path)
{
    std::unique_ptr<CScriptKeyword> settings = ParseSettingsScript(path);
    for (const CScriptKeyword* keyword = settings.get(); keyword; keyword = keyword->m_pNext)
    {
        if (keyword->IsNamed("Resolution"))
        {
            m_iRequestedWidth = IntParam(*keyword, 0);
            m_iRequestedHeight = IntParam(*keyword, 1);
        }
        else if (keyword->IsNamed("BPP"))
            m_iRequestedDepth = IntParam(*keyword, 0);
        else if (keyword->IsNamed("TexBPP"))
            m_iRequestedTextureDepth = IntParam(*keyword, 0);
        else if (keyword->IsNamed("Filtering"))
            ReadNamed(FilterNames, *keyword, m_iRequestedFilter);
        else if (keyword->IsNamed("TextureQuality"))
            ReadNamed(QualityNames, *keyword, m_iRequestedQuality);
        else if (keyword->IsNamed("Fullscreen"))
            m_bRequestedFullscreen = true;
        else if (keyword->IsNamed("Shadows"))
            ReadNamed(ShadowNames, *keyword, m_iRequestedShadows);
        else if (keyword->IsNamed("Lightmaps"))
            m_bRequestedLightmaps = true;
        else if (keyword->IsNamed("Gamma"))
            m_iGamma = IntParam(*keyword, 0);
    }
}

bool CVideoDevice::SaveSettings(std::string_view path) const
{
    // A device that made no context (a dedicated server) applied nothing: it writes back what it
    // was asked for, not the zeros of a device that has shown nothing, which no window can open.
    const bool applied = m_bContextMade;
    std::string text = SettingsDeclarations;
    text += FormatSettingsLine("Resolution(%i,%i)\r\n", applied ? m_iWidth : m_iRequestedWidth,
                               applied ? m_iHeight : m_iRequestedHeight);
    text += FormatSettingsLine("BPP(%i)\r\n", applied ? m_iDepth : m_iRequestedDepth);
    text += FormatSettingsLine("TexBPP(%i)\r\n", applied ? m_iTextureDepth : m_iRequestedTextureDepth);
    text += FormatSettingsLine("Filtering(\"%s\")\r\n",
                               NameOf(FilterNames, applied ? m_iFilter : m_iRequestedFilter, "NoFiltering"));
    text += FormatSettingsLine("TextureQuality(\"%s\")\r\n",
                               NameOf(QualityNames, applied ? m_iQuality : m_iRequestedQuality, "Normal"));
    // Fullscreen and Lightmaps are stored by their presence alone: leaving the line out is how
    // "off" is saved.
    if (applied ? m_bFullscreen : m_bRequestedFullscreen)
        text += "Fullscreen()\r\n";
    text += FormatSettingsLine("Shadows(\"%s\")\r\n",
                               NameOf(ShadowNames, applied ? m_iShadows : m_iRequestedShadows, "None"));
    if (applied ? m_bLightmaps : m_bRequestedLightmaps)
        text += "Lightmaps()\r\n";
    text += FormatSettingsLine("Gamma(%i)\r\n", m_iGamma);
    return WriteSettingsFile(path, text, "ERROR: Nie można zapisać ustawień video do pliku %s\n");
}

// Brings the device to the requested values. The order matters: texture settings come first and
// only mark textures for reload, then the window is rebuilt if its mode changed, and only then are
// textures reloaded, so that they land in the new context. Shadows come last because their check
// reads the GL capabilities.
void CVideoDevice::Apply()
{
    const bool refresh = m_bTextureRefresh;
    if (m_pTextureManager)
    {
        // A pending refresh runs the three texture steps even when the requested values equal the
        // applied ones.
        if (m_iRequestedFilter != m_iFilter || refresh)
        {
            m_pTextureManager->SetFilter(m_iRequestedFilter);
            m_iFilter = m_iRequestedFilter;
        }
        if (m_iRequestedQuality != m_iQuality || refresh)
        {
            // Quality 1 is accepted from the settings but never reaches the textures.
            if (m_iRequestedQuality != m_pTextureManager->GetQuality() && m_iRequestedQuality != 1)
            {
                m_pTextureManager->SetQuality(m_iRequestedQuality);
                m_pTextureManager->MarkForReload();
            }
            // Taken over for quality 1 as well, so the difference is not found again on the next
            // Apply.
            m_iQuality = m_iRequestedQuality;
        }
        if (m_iRequestedTextureDepth != m_iTextureDepth || m_iRequestedDepth != m_iDepth || refresh)
        {
            // Small textures are a choice only on a deep display: depth 32 with texture depth 16
            // gives true, while depth 16 gives false whatever the texture depth is.
            const bool reduced = m_iRequestedDepth >= 24 && m_iRequestedTextureDepth < 24;
            if (reduced != m_pTextureManager->Get16BitTextures())
            {
                m_pTextureManager->Set16BitTextures(reduced);
                m_pTextureManager->MarkForReload();
            }
            m_iTextureDepth = m_iRequestedTextureDepth;
        }
    }

    // The run's first Apply makes the window whatever the values say: a mode read as 0 x 0 equals
    // the applied values of a device that has shown nothing, and would leave the game without one.
    const bool firstWindow = m_bFirstApply && !m_bContextMade;
    if (m_pHost && (firstWindow || m_iRequestedWidth != m_iWidth || m_iRequestedHeight != m_iHeight ||
                    m_iRequestedDepth != m_iDepth || m_bRequestedFullscreen != m_bFullscreen))
    {
        const bool recreating = !m_bFirstApply;
        // Copied now because the fallback overwrites the requests, and the host must be told which
        // mode the player asked for.
        const int askedWidth = m_iRequestedWidth, askedHeight = m_iRequestedHeight;
        const bool askedFullscreen = m_bRequestedFullscreen;
        // Texture names belong to the GL context, so they are dropped before the window is
        // destroyed; ReloadAll comes after the new window.
        if (m_pTextureManager)
            m_pTextureManager->ForgetGLNames();
        m_pHost->ReleaseInput();
        m_pHost->DestroyAppWindow(recreating);
        if (!m_pHost->AppWindowInit(recreating))
        {
            // Said if the mode before fails as well: that one's failure is not the player's
            // problem (on the first window it is no mode at all).
            const std::string reason = CWindow::LastError();
            // Back to the mode that worked.
            m_iRequestedWidth = m_iWidth;
            // With the requests set back to the applied values, the second AppWindowInit tries the
            // earlier mode. That mode is still known because CreateContext changes the applied
            // values only on success.
            m_iRequestedHeight = m_iHeight;
            m_iRequestedDepth = m_iDepth;
            m_bRequestedFullscreen = m_bFullscreen;
            if (!m_pHost->AppWindowInit(recreating))
            {
                m_pHost->DestroyAppWindow(false);
                CrashLogPrintf("Blad inicjalizacji kontekstu GLa\n");
                m_bFirstApply = false;
                m_pHost->WindowCannotOpen(askedWidth, askedHeight, askedFullscreen, recreating, reason.c_str());
                // Without a window the rest is skipped: the textures are not reloaded, and a
                // pending refresh stays pending for a later Apply.
                return;
            }
        }
        // On the new window; a dedicated server's has no context, and a ramp it cannot set would
        // step the player's level back to 5.
        if (recreating && m_pWindow)
            SetGamma(m_iGamma);
        m_pHost->InitInput();
        // The applied size is passed, since CreateContext may have replaced the requested one with
        // the size of the host's window or of the display mode.
        m_pHost->SetScreenSize(m_iWidth, m_iHeight);
    }

    if (m_pTextureManager)
    {
        m_pTextureManager->ReloadAll();
        m_bTextureRefresh = false;
    }
    // A new context starts from GL's default state, so what was remembered about the old one no
    // longer holds.
    if (m_pStateCache)
        m_pStateCache->Reset();

    if (m_iRequestedShadows != m_iShadows)
    {
        m_iShadows = m_iRequestedShadows;
        // Shadow maps need every one of these extensions and four texture units. Without them 2
        // becomes 1 in the applied value only; the request stays 2, so the next Apply makes the
        // check again.
        const bool shadowMaps = GLCaps.bDepthTextureSGIX && GLCaps.bShadowSGIX && GLCaps.bPBufferARB &&
                                GLCaps.bPixelFormatARB && GLCaps.nTextureUnits >= 4;
        if (m_iShadows == 2 && !shadowMaps)
            m_iShadows = 1;
    }
    // Kept so that the settings file written back does not lose it.
    m_bLightmaps = m_bRequestedLightmaps;
    m_bFirstApply = false;
}

void CVideoDevice::EnumerateModes()
{
    EnumerateModes(ListDisplayModes(), DescribePixelFormats());
}

// Builds the per-depth mode lists and the list of depths on offer. A depth is offered only if a
// pixel format with that many colour bits passes and at least one mode of 640 x 480 or more exists
// for it. The lists are added to, not cleared, so a second call keeps the modes already found.
void CVideoDevice::EnumerateModes(const std::vector<SDisplayMode>& modes,
                                  const std::vector<SPixelFormatDescription>& formats)
{
    for (const SPixelFormatDescription& format : formats)
        if (PixelFormatScore(0, format) >= 0)
        {
            const int slot = DepthSlot(format.m_iColorBits);
            if (slot >= 0)
                m_abDepthPresent[slot] = true;
        }

    for (const SDisplayMode& mode : modes)
    {
        const int slot = DepthSlot(mode.m_iBitsPerPixel);
        if (mode.m_iWidth < 640 || mode.m_iHeight < 480 || slot < 0)
            continue;
        std::vector<SDisplayMode>& list = m_aModes[slot];
        // Refresh rates collapse: the first mode of a size stays.
        if (std::any_of(list.begin(), list.end(), [&](const SDisplayMode& m) { return SameMode(m, mode); }))
            continue;
        ConsolePrintf("%ix%ix%i\n", mode.m_iWidth, mode.m_iHeight, mode.m_iBitsPerPixel);
        // Goes in before the first mode that is larger in width or height, or at the end if there
        // is none: 800 x 600 lands between 640 x 480 and 1024 x 768.
        auto larger = std::find_if(list.begin(), list.end(), [&](const SDisplayMode& m) {
            return mode.m_iWidth < m.m_iWidth || mode.m_iHeight < m.m_iHeight;
        });
        list.insert(larger, mode);
    }

    int present = 0;
    for (int slot = 0; slot < 4; ++slot)
    {
        // A pixel format alone is not enough: with no usable mode the depth is withdrawn.
        if (m_aModes[slot].empty())
            m_abDepthPresent[slot] = false;
        m_aiPresentDepths[slot] = 0;
    }
    // Packs the present depths to the front. If only slots 0 and 2 are present, the list becomes
    // Depths[0], Depths[2], 0, 0, where 0 marks an unused entry.
    for (int slot = 0; slot < 4; ++slot)
        if (m_abDepthPresent[slot])
            m_aiPresentDepths[present++] = Depths[slot];
}

// Picks the best-scoring format for the depth and leaves the result in m_iPixelFormatIndex and
// m_PixelFormat, which CreateContext passes to the window. The return value is 0 in every case and
// says nothing about success.
int CVideoDevice::SelectPixelFormat(int depth)
{
    const std::vector<SPixelFormatDescription> formats = DescribePixelFormats();
    int bestScore = 0;
    size_t best = 0;
    for (size_t i = 0; i < formats.size(); ++i)
    {
        const int score = PixelFormatScore(depth, formats[i]);
        // Starting from 0 keeps refused formats, at -1, from winning, and the strict comparison
        // lets the earlier of two equal formats stay. If all are refused, best remains 0 and the
        // first format's sizes are used.
        if (score > bestScore)
        {
            bestScore = score;
            best = i;
        }
    }
    // The index counts from 1, so that 0 can mean that no formats were listed.
    m_iPixelFormatIndex = formats.empty() ? 0 : int(best) + 1;
    // The winner's colour and depth-buffer sizes; everything else as the display likes.
    m_PixelFormat = SGLPixelFormat {};
    if (!formats.empty())
    {
        const SPixelFormatDescription& winner = formats[best];
        m_PixelFormat.m_iRedBits = winner.m_iRedBits;
        m_PixelFormat.m_iGreenBits = winner.m_iGreenBits;
        m_PixelFormat.m_iBlueBits = winner.m_iBlueBits;
        m_PixelFormat.m_iDepthBits = winner.m_iDepthBits;
    }
    m_PixelFormat.m_iAlphaBits = 0;
    m_PixelFormat.m_iStencilBits = 0;
    m_PixelFormat.m_bDoubleBuffer = true;
    return 0;
}

// Opens the window if it is not open yet, creates the GL context on it and records the mode as
// applied. On failure it returns false with the applied values untouched, which Apply relies on to
// go back to them.
bool CVideoDevice::CreateContext(CWindow& window, const char* title)
{
    // The desktop's depth replaces the requested one whenever it can be read; the depth from the
    // settings counts only when it cannot. This must come before the pixel format is chosen for
    // that depth.
    SDisplayMode desktop;
    if (GetCurrentDisplayMode(desktop))
        m_iRequestedDepth = desktop.m_iBitsPerPixel;
    SelectPixelFormat(m_iRequestedDepth);
    // An editing host's window is open already: the context goes on it, at its size.
    const bool hostWindow = window.IsOpen();
    if (hostWindow)
        window.GetSize(m_iRequestedWidth, m_iRequestedHeight);
    // Full screen takes the display mode closest to the size asked when the window opens.
    if (!hostWindow &&
        !window.Open(title, m_iRequestedWidth, m_iRequestedHeight, m_bRequestedFullscreen, m_PixelFormat))
    {
        CrashLogPrintf("[CGame::SelectPixelFormat] Wrong pixel format !\n");
        CrashLogPrintf("Selection of pixelformat failed! Maybe you should select another rendering device or "
                       "resolution\n");
        return false;
    }
    if (!window.CreateContext())
    {
        CrashLogPrintf("Creation of OpenGL rendering context failed! Maybe you should select another rendering "
                       "device or resolution\n");
        // Closes only a window opened here; one that the host had already opened stays with the
        // host.
        if (!hostWindow)
            window.Destroy();
        return false;
    }
    SDisplayMode mode;
    // The display may have taken a mode other than the one asked for, so its real size is read
    // back before the viewport and the applied size are set from it.
    if (m_bRequestedFullscreen && window.GetDisplayMode(mode))
    {
        m_iRequestedWidth = mode.m_iWidth;
        m_iRequestedHeight = mode.m_iHeight;
    }
    m_pWindow = &window;
    // GL extensions can be queried only with a context, so this has to follow its creation.
    SetupExtensions();
    if (m_pHost)
        m_pHost->SetViewport(0, 0, m_iRequestedWidth, m_iRequestedHeight);
    m_iWidth = m_iRequestedWidth;
    m_iHeight = m_iRequestedHeight;
    m_iDepth = m_iRequestedDepth;
    m_bFullscreen = m_bRequestedFullscreen;
    m_bContextMade = true;
    return true;
}

// Deletes the context before leaving full screen and lets go of the window without destroying it.
// A second call does nothing. m_bContextMade stays set, so SaveSettings afterwards still writes
// the applied values.
void CVideoDevice::ReleaseContext()
{
    if (!m_pWindow)
        return;
    m_pWindow->DeleteContext();
    if (m_bFullscreen)
        m_pWindow->LeaveFullScreen();
    m_pWindow = nullptr;
}

void CVideoDevice::MakeCurrent(CWindow& window)
{
    if (window.IsCurrent())
        return;
    window.MakeCurrent();
    // The gamma calls go through m_pWindow, so they now reach this window's display.
    m_pWindow = &window;
}

bool CVideoDevice::ReadGammaRamp(uint16_t* ramp)
{
    return m_pWindow && m_pWindow->GetGammaRamp(ramp);
}

// False without a window as well, which SetGamma treats like a ramp the display refused.
bool CVideoDevice::WriteGammaRamp(const uint16_t* ramp)
{
    return m_pWindow && m_pWindow->SetGammaRamp(ramp);
}

void CVideoDevice::GammaSave()
{
    m_bGammaSaved = true;
    ReadGammaRamp(m_auSavedGamma);
}

void CVideoDevice::GammaRestore()
{
    // Without an earlier GammaSave there is no ramp to put back, so the display is left alone.
    if (!m_bGammaSaved)
    {
        ConsolePrintf("[GammaRestore] Warning: save gamma first!\n");
        return;
    }
    WriteGammaRamp(m_auSavedGamma);
}

// Sets the brightness level, limited to 0 to 10, and returns the level actually reached. When a
// ramp is refused it tries one step nearer to 5: 8 goes on to 7, 6 and 5, and 3 goes to 4 and 5.
// Level 5 ends the loop even if its ramp is refused too, so the loop cannot run on.
int CVideoDevice::SetGamma(int level)
{
    level = std::clamp(level, 0, 10);
    for (;;)
    {
        // Level 5 is the identity; lower levels darken, higher ones brighten.
        double exponent = 1.0;
        // The exponent grows by 0.25 per level below 5, so level 3 gives 1.5 and level 0 gives
        // 2.25. Above 5 it is the reciprocal of such a sum: level 10 gives 1 / 2.5 = 0.4.
        if (level < 5)
            exponent = (5 - level) * 0.25 + 1.0;
        else if (level > 5)
            exponent = 1.0 / ((level - 4) * 0.25 + 1.0);
        uint16_t ramp[GammaRampSize];
        // The two ends are written directly, so black and full white stay exact at every level.
        ramp[0] = 0;
        ramp[255] = 65535;
        for (int i = 1; i < 255; ++i)
        {
            // Scales i to a fraction between 0 and 1 before the power is taken. At level 5, entry
            // 128 becomes about 0.502 and is stored as about 32896.
            const float factor = float(i) * 0.00392157f;
            ramp[i] = uint16_t(int(std::pow(static_cast<long double>(factor), static_cast<long double>(exponent)) * 65535));
        }
        // The ramp holds 256 entries for each of red, green and blue; copying the one curve keeps
        // greys neutral.
        std::memcpy(ramp + 256, ramp, 256 * sizeof(uint16_t));
        std::memcpy(ramp + 512, ramp, 256 * sizeof(uint16_t));
        if (WriteGammaRamp(ramp) || level == 5)
        {
            m_iGamma = level;
            return level;
        }
        level += level > 5 ? -1 : 1;
    }
}

// Only records the request, unchecked; Apply makes the change.
void CVideoDevice::SetResolution(int width, int height)
{
    m_iRequestedWidth = width;
    m_iRequestedHeight = height;
}

// Takes positions as GetModeAt does. If they name no mode, the requested size stays as it was.
void CVideoDevice::SetResolutionMode(int n, int depthIndex)
{
    int width, height;
    if (GetModeAt(n, depthIndex, width, height))
        SetResolution(width, height);
}

void CVideoDevice::SetBPPMode(int depthIndex)
{
    // The index is a position in the packed list of present depths, where 0 is an unused entry and
    // must not become the request.
    if (depthIndex >= 0 && depthIndex < 4 && m_aiPresentDepths[depthIndex] != 0)
        m_iRequestedDepth = m_aiPresentDepths[depthIndex];
}

// Finds the nth size for a present depth. The position in the packed list is turned into a depth
// and then into a slot, because the two differ once a depth is missing. Width and height are
// written only when true is returned.
bool CVideoDevice::GetModeAt(int n, int depthIndex, int& width, int& height) const
{
    if (depthIndex < 0 || depthIndex >= 4 || n < 0)
        return false;
    const int slot = DepthSlot(m_aiPresentDepths[depthIndex]);
    if (slot < 0 || size_t(n) >= m_aModes[slot].size())
        return false;
    width = m_aModes[slot][size_t(n)].m_iWidth;
    height = m_aModes[slot][size_t(n)].m_iHeight;
    return true;
}

bool CVideoDevice::HasMode(int width, int height, int depth) const
{
    const int slot = DepthSlot(depth);
    if (slot < 0)
        return false;
    // The refresh rate of 0 is a filler, since SameMode looks at the size alone; the depth has
    // already chosen the list.
    const SDisplayMode wanted {width, height, depth, 0};
    return std::any_of(m_aModes[slot].begin(), m_aModes[slot].end(),
                       [&](const SDisplayMode& m) { return SameMode(m, wanted); });
}

// Position of the applied size in its depth's list, matching the n of GetModeAt. It is -1 if the
// size is not listed, as can happen with a host window of any size.
int CVideoDevice::GetModeIndex() const
{
    const int slot = DepthSlot(m_iDepth);
    if (slot < 0)
        return -1;
    const std::vector<SDisplayMode>& list = m_aModes[slot];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].m_iWidth == m_iWidth && list[i].m_iHeight == m_iHeight)
            return int(i);
    return -1;
}

int CVideoDevice::GetDepthIndex() const
{
    // Skipping 0 keeps a device that has applied no depth yet from matching an unused entry.
    for (int i = 0; i < 4; ++i)
        if (m_aiPresentDepths[i] != 0 && m_aiPresentDepths[i] == m_iDepth)
            return i;
    return -1;
}

// True only after EnumerateModes has found both a pixel format and a mode for the depth.
bool CVideoDevice::IsDepthPresent(int depth) const
{
    const int slot = DepthSlot(depth);
    return slot >= 0 && m_abDepthPresent[slot];
}
