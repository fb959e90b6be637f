#pragma once

#include "platform/Window.h"
#include "script/ScriptTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

class CRenderStateCache;
class CTextureManager;

// What the video device needs of the game that owns its window (CGame implements it).
class CVideoHost
{
public:
    virtual ~CVideoHost() = default;
    // Destroys the game window. recreating: it comes back at once, so the levels stay; the
    // window's end restores the gamma ramp and releases the context (ReleaseContext).
    virtual void DestroyAppWindow(bool recreating) = 0;
    // Creates the game window, whose creation runs CVideoDevice::CreateContext on it (except on
    // a dedicated server); false when that fails.
    virtual bool AppWindowInit(bool recreating) = 0;
    // The drawing rectangle (SetRenderViewport), its size recorded as the current viewport.
    virtual void SetViewport(int x, int y, int width, int height) = 0;
    // Input devices let go before a mode change and taken again on the new window after it.
    virtual void ReleaseInput() {}
    virtual void InitInput() {}
    // The applied size, for the console and the parameter editor.
    virtual void SetScreenSize(int /*width*/, int /*height*/) {}
    // Neither the mode asked for (width x height, full screen or not) nor the one in force
    // before could open the window: the run cannot go on, and the host ends it saying why.
    // reopening: the window had been open (a mode change), not the first one of the run;
    // reason: why the mode asked for failed ("" when the window system gave none).
    virtual void WindowCannotOpen(int /*width*/, int /*height*/, bool /*fullscreen*/, bool /*reopening*/,
                                  const char* /*reason*/)
    {
    }
};

// Score of a pixel format for a colour depth (0: any); -1 refuses it, 4 is the best.
int PixelFormatScore(int depth, const SPixelFormatDescription& format);

// The game's display: the video settings as requested (by "data/VideoSettings.scr" or Java)
// and as applied, the display modes and colour depths, the pixel format, the OpenGL context on
// the game window, and the gamma ramp. Main thread only.
class CVideoDevice
{
public:
    // Texture filter codes of the setting "Filtering" (the texture manager's).
    static constexpr int FilterNone = 1, FilterBilinearNoMipmaps = 2, FilterBilinear = 128, FilterTrilinear = 129;
    // Depths that have mode lists, in the order of the present-depth table.
    static constexpr int Depths[4] = {15, 16, 24, 32};

    CVideoDevice();
    virtual ~CVideoDevice();
    CVideoDevice(const CVideoDevice&) = delete;
    CVideoDevice& operator=(const CVideoDevice&) = delete;

    // The game's device, which the video natives act on; null while there is none.
    static CVideoDevice* Instance();

    // What Apply works with; none is owned here.
    void SetHost(CVideoHost* host) { m_pHost = host; }
    void SetTextureManager(CTextureManager* manager) { m_pTextureManager = manager; }
    void SetRenderStateCache(CRenderStateCache* cache) { m_pStateCache = cache; }

    // The settings file into the requested values and the gamma level; a missing or
    // unreadable file changes nothing (and one that fails to parse is never written back).
    void LoadSettings(std::string_view path);
    // The applied values, declarations first; false (logged) when the file cannot be written
    // or failed to parse when read. A device that never made a context (a dedicated server)
    // applied nothing and writes back the values it was asked for, those it read.
    bool SaveSettings(std::string_view path) const;
    // Applies the requested values: texture filter, quality and depth, then the mode (the
    // window and its context made again on a change), textures reloaded, render state reset,
    // shadow mode by what the driver can do. The first Apply always makes the window. Both the
    // new and the old mode failing is told to the host (WindowCannotOpen), which ends the run.
    void Apply();

    // Colour depths and display modes the machine offers (lists only grow).
    void EnumerateModes();
    void EnumerateModes(const std::vector<SDisplayMode>& modes, const std::vector<SPixelFormatDescription>& formats);

    // Opens the game window in the requested mode with the best pixel format and makes a current
    // context on it, then sets up the extensions and the viewport. false (logged) on failure.
    bool CreateContext(CWindow& window, const char* title);
    // Deletes the context and gives the desktop its own mode back.
    void ReleaseContext();
    // The context made current on the window, when it is not already.
    void MakeCurrent(CWindow& window);
    CWindow* GetWindow() const { return m_pWindow; }

    // Picks the best of the display's pixel formats for a depth into the request used by
    // CreateContext; 0 (always: the display takes the closest config when the window opens).
    int SelectPixelFormat(int depth);
    const SGLPixelFormat& GetPixelFormatRequest() const { return m_PixelFormat; }
    int GetPixelFormatIndex() const { return m_iPixelFormatIndex; }

    // Gamma ramps through the game window. SetGamma clamps to 0..10 and, when the display
    // refuses, steps toward 5; answers the level kept.
    void GammaSave();
    void GammaRestore();
    bool IsGammaSaved() const { return m_bGammaSaved; }
    int SetGamma(int level);
    int GetGamma() const { return m_iGamma; }

    // Requested values (taking effect at the next Apply).
    void SetResolution(int width, int height);
    void SetBPP(int depth) { m_iRequestedDepth = depth; }
    void SetTextureBPP(int depth) { m_iRequestedTextureDepth = depth; }
    void SetTextureFilter(int code) { m_iRequestedFilter = code; }
    void SetTextureQuality(int quality) { m_iRequestedQuality = quality; }
    void SetLightmaps(bool enable) { m_bRequestedLightmaps = enable; }
    void SetFullscreen(bool enable) { m_bRequestedFullscreen = enable; }
    void SetShadowMode(int mode) { m_iRequestedShadows = mode; }
    // The size of mode n of the present depth at depthIndex; unchanged when there is none.
    void SetResolutionMode(int n, int depthIndex);
    // The depth at depthIndex of the present-depth table; unchanged when there is none.
    void SetBPPMode(int depthIndex);

    int GetRequestedWidth() const { return m_iRequestedWidth; }
    int GetRequestedHeight() const { return m_iRequestedHeight; }
    int GetRequestedBPP() const { return m_iRequestedDepth; }
    bool GetRequestedFullscreen() const { return m_bRequestedFullscreen; }
    int GetRequestedShadows() const { return m_iRequestedShadows; }
    int GetRequestedFilter() const { return m_iRequestedFilter; }
    int GetRequestedQuality() const { return m_iRequestedQuality; }
    int GetRequestedTextureBPP() const { return m_iRequestedTextureDepth; }
    bool GetRequestedLightmaps() const { return m_bRequestedLightmaps; }

    // Applied values.
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    int GetBPP() const { return m_iDepth; }
    bool GetFullscreen() const { return m_bFullscreen; }
    int GetTextureBPP() const { return m_iTextureDepth; }
    int GetTextureQuality() const { return m_iQuality; }
    int GetTextureFilter() const { return m_iFilter; }
    int GetShadows() const { return m_iShadows; }
    bool GetLightmaps() const { return m_bLightmaps; }

    // Display modes: entry n of the list of the present depth at depthIndex (0..3).
    bool GetModeAt(int n, int depthIndex, int& width, int& height) const;
    bool HasMode(int width, int height, int depth) const;
    // Position of the applied size in the applied depth's list, -1 when absent.
    int GetModeIndex() const;
    // Position of the applied depth in the present-depth table, -1 when absent.
    int GetDepthIndex() const;
    bool IsDepthPresent(int depth) const;
    int GetPresentDepth(int index) const { return index >= 0 && index < 4 ? m_aiPresentDepths[index] : 0; }

    // The 27 video natives on GameObject; they act on Instance() whatever object they are
    // called on. jint is int32_t and jboolean uint8_t.
    static void RegisterNatives();
    static jstring JAVA_EnumResolution(JNIEnv* env, jobject self, int32_t n, int32_t depthIndex);
    static uint8_t JAVA_IsResolutionPresent(JNIEnv* env, jobject self, int32_t width, int32_t height, int32_t depth);
    static uint8_t JAVA_Is15bppPresent(JNIEnv* env, jobject self);
    static uint8_t JAVA_Is16bppPresent(JNIEnv* env, jobject self);
    static uint8_t JAVA_Is24bppPresent(JNIEnv* env, jobject self);
    static uint8_t JAVA_Is32bppPresent(JNIEnv* env, jobject self);
    static void JAVA_SetResolution(JNIEnv* env, jobject self, int32_t width, int32_t height);
    static void JAVA_SetResolutionMode(JNIEnv* env, jobject self, int32_t n, int32_t depthIndex);
    static void JAVA_SetBPP(JNIEnv* env, jobject self, int32_t depth);
    static void JAVA_SetBPPMode(JNIEnv* env, jobject self, int32_t depthIndex);
    static void JAVA_SetFullscreen(JNIEnv* env, jobject self, uint8_t fullscreen);
    static void JAVA_SetTextureBPP(JNIEnv* env, jobject self, int32_t depth);
    static void JAVA_SetTextureQuality(JNIEnv* env, jobject self, int32_t quality);
    static void JAVA_SetTextureFiltering(JNIEnv* env, jobject self, int32_t code);
    static void JAVA_SetGamma(JNIEnv* env, jobject self, int32_t level);
    static void JAVA_SetShadows(JNIEnv* env, jobject self, int32_t mode);
    static int32_t JAVA_GetResolutionMode(JNIEnv* env, jobject self);
    static int32_t JAVA_GetBPP(JNIEnv* env, jobject self);
    static int32_t JAVA_GetBPPMode(JNIEnv* env, jobject self);
    static uint8_t JAVA_GetFullscreen(JNIEnv* env, jobject self);
    static int32_t JAVA_GetTextureBPP(JNIEnv* env, jobject self);
    static int32_t JAVA_GetTextureQuality(JNIEnv* env, jobject self);
    static int32_t JAVA_GetTextureFiltering(JNIEnv* env, jobject self);
    static int32_t JAVA_GetGamma(JNIEnv* env, jobject self);
    static int32_t JAVA_GetShadows(JNIEnv* env, jobject self);
    static void JAVA_SaveVideoSettings(JNIEnv* env, jobject self, jstring path);
    static void JAVA_ApplyVideoSettings(JNIEnv* env, jobject self);

protected:
    // The display's ramp (GammaRampSize entries) through the game window; false when there is
    // no window or the display refuses.
    virtual bool ReadGammaRamp(uint16_t* ramp);
    virtual bool WriteGammaRamp(const uint16_t* ramp);

private:
    static int DepthSlot(int depth);

    CVideoHost* m_pHost = nullptr;
    CTextureManager* m_pTextureManager = nullptr;
    CRenderStateCache* m_pStateCache = nullptr;

    bool m_bFirstApply = true;
    bool m_bContextMade = false;  // a context was made once: the applied values are in force
    bool m_bTextureRefresh = true;
    int m_iWidth = 0, m_iHeight = 0;
    int m_iRequestedWidth = 640, m_iRequestedHeight = 480;
    int m_iDepth = 0;
    int m_iRequestedDepth = 32;
    bool m_bFullscreen = false, m_bRequestedFullscreen = false;
    bool m_bLightmaps = false, m_bRequestedLightmaps = false;
    int m_iTextureDepth = 0, m_iRequestedTextureDepth = 32;
    int m_iShadows = 0, m_iRequestedShadows = 0;
    int m_iFilter = 0;  // 0 until the first Apply that reaches the texture manager
    int m_iRequestedFilter = FilterTrilinear;
    int m_iQuality = 0;
    int m_iRequestedQuality = 4;
    int m_iGamma = 5;

    CWindow* m_pWindow = nullptr;  // the window holding the context
    SGLPixelFormat m_PixelFormat;
    int m_iPixelFormatIndex = 0;

    bool m_abDepthPresent[4] = {};
    int m_aiPresentDepths[4] = {};
    std::vector<SDisplayMode> m_aModes[4];

    uint16_t m_auSavedGamma[GammaRampSize] = {};
    bool m_bGammaSaved = false;
};
