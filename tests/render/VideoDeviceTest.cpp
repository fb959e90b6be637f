/*
 * Checks how video settings travel: LoadSettings fills the requested values, Apply turns them into
 * a window, a context and texture settings with the help of a CVideoHost, and SaveSettings writes
 * them back. One group of tests opens a real window through CTestVideoHost. The others use a
 * device without one, with hosts that open nothing or a subclass that plays the display's gamma
 * ramp. Requested values and those in force are read separately, since Apply may settle for
 * something else. Relative file names resolve in the CTestFolder, so it is made before the device
 * reads or writes.
 */
#include "TestEngine.h"
#include "core/Console.h"
#include "render/GLCalls.h"
#include "render/Render.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"
#include "render/VideoDevice.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// SaveSettings writes exactly this text ahead of the values, so it is part of each byte-for-byte
// comparison. The value lines follow in another order, with Gamma last, and an input file must use
// that order to come back unchanged.
constexpr const char* Declarations = "!Resolution(i,i)\r\n!BPP(i)\r\n!TexBPP(i)\r\n!Filtering(s)\r\n"
                                     "!TextureQuality(s)\r\n!Gamma(i)\r\n!Shadows(s)\r\n!Lightmaps()\r\n"
                                     "!Fullscreen()\r\n";

// Plays the game: owns the window, whose creation makes the context, and counts what the device
// asked of it.
class CTestVideoHost : public CVideoHost
{
public:
    // Registers itself with the device, which calls back through this pointer during Apply, so the
    // host must live as long as the device is being applied.
    explicit CTestVideoHost(CVideoDevice& device) : m_Device(device) { device.SetHost(this); }

    void DestroyAppWindow(bool recreating) override
    {
        m_aDestroyed.push_back(recreating);
        // The ramp is set through the window, so it is put back while the window still exists. The
        // context is then released before the window it was made for is destroyed.
        m_Device.GammaRestore();
        m_Device.ReleaseContext();
        m_Window.Destroy();
    }
    bool AppWindowInit(bool recreating) override
    {
        m_aCreated.push_back(recreating);
        // The result decides what Apply does next: after false the device tries the mode it had
        // before, as the test with CFailingHost shows.
        return m_Device.CreateContext(m_Window, "video device test");
    }
    void SetViewport(int x, int y, int width, int height) override
    {
        glViewport(x, y, width, height);
        m_iViewportWidth = width;
        m_iViewportHeight = height;
    }
    void ReleaseInput() override { ++m_iInputReleased; }
    void InitInput() override { ++m_iInputInitialised; }
    void SetScreenSize(int width, int height) override
    {
        m_iScreenWidth = width;
        m_iScreenHeight = height;
    }

    CVideoDevice& m_Device;
    CWindow m_Window;
    // The "recreating" arguments in call order, so one comparison checks both the number of calls
    // and whether each was a first opening or a repeat.
    std::vector<bool> m_aCreated, m_aDestroyed;
    int m_iViewportWidth = 0, m_iViewportHeight = 0;
    int m_iInputReleased = 0, m_iInputInitialised = 0;
    int m_iScreenWidth = 0, m_iScreenHeight = 0;
};

// The game's start-up as far as the video device goes: settings, the first apply (window and
// context), the state cache and the texture manager, the second apply.
class VideoDeviceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a display or the
        // OpenGL library no test goes on to make GL calls.
        ASSERT_TRUE(HaveDisplay());
        ASSERT_NE(LoadOpenGLLibrary("OpenGL32.dll"), 2);
    }
    void TearDown() override
    {
        // The texture manager was built on the cache, so it goes first, and both go before the
        // window that carries the context.
        m_pTextures.reset();
        m_pCache.reset();
        m_Host.m_Window.Destroy();
    }

    // Brings the device up in two passes. The first Apply makes the window and its context, which
    // the cache and the textures need; the second passes the settings on to them. An empty string
    // writes no file, which leaves the defaults of 640 x 480.
    void StartUp(const std::string& settings)
    {
        if (!settings.empty())
            m_Folder.WriteFile("data/VideoSettings.scr", settings);
        m_Device.LoadSettings("data/VideoSettings.scr");
        m_Device.Apply();
        ASSERT_TRUE(m_Host.m_Window.HasContext());
        m_Device.EnumerateModes();
        m_pCache = std::make_unique<CRenderStateCache>();
        m_Engine->m_RenderStateCache.Lend(m_pCache.get());
        m_pTextures = std::make_unique<CTextureManager>(*m_pCache);
        m_Device.SetRenderStateCache(m_pCache.get());
        m_Device.SetTextureManager(m_pTextures.get());
        m_Device.Apply();
    }

    CTestFolder m_Folder;
    // Members are built in this order and destroyed in reverse: the device must exist before the
    // host is given it, and it outlives the host.
    CVideoDevice m_Device;
    CTestVideoHost m_Host {m_Device};
    CTestEngine m_Engine;
    std::unique_ptr<CRenderStateCache> m_pCache;
    std::unique_ptr<CTextureManager> m_pTextures;
};

TEST_F(VideoDeviceTest, TheSettingsFileIsWrittenBackByteForByte)
{
    // The values stand in the order SaveSettings uses. BPP(24) is also the depth a windowed mode
    // takes from the desktop in these tests, and the missing Fullscreen() line means windowed:
    // switches are written only when they are on.
    const std::string settings = std::string(Declarations) +
                                 "Resolution(800,600)\r\n"
                                 "BPP(24)\r\n"
                                 "TexBPP(16)\r\n"
                                 "Filtering(\"Bilinear\")\r\n"
                                 "TextureQuality(\"Low\")\r\n"
                                 "Shadows(\"Blobs\")\r\n"
                                 "Lightmaps()\r\n"
                                 "Gamma(7)\r\n";
    StartUp(settings);
    ASSERT_TRUE(m_Device.SaveSettings("data/VideoSettings.scr"));
    EXPECT_EQ(m_Folder.ReadFile("data/VideoSettings.scr"), settings);

    // What the file asked for reached the textures.
    EXPECT_EQ(m_pTextures->GetFilter(), CVideoDevice::FilterBilinear);
    // "Low" arrives as 3; the table in TheFileGivesTheRequestedValues has "VERYLOW" as 2 and the
    // default, "Normal", as 4.
    EXPECT_EQ(m_pTextures->GetQuality(), 3);
    EXPECT_TRUE(m_pTextures->Get16BitTextures());
}

TEST_F(VideoDeviceTest, AWindowedModeTakesTheDesktopsDepthAndAnUnchangedApplyKeepsTheWindow)
{
    StartUp(std::string(Declarations) + "Resolution(800,600)\r\nBPP(16)\r\n");
    // StartUp applies twice but one window is made, since the second pass finds the same mode.
    // False marks it as a first opening.
    EXPECT_EQ(m_Host.m_aCreated, (std::vector<bool> {false}));
    EXPECT_EQ(m_Device.GetWidth(), 800);
    EXPECT_EQ(m_Device.GetHeight(), 600);
    // These expectations take a desktop of 24 bits for granted, and one whose mode list has no 800
    // x 600.
    EXPECT_EQ(m_Device.GetBPP(), 24);  // the desktop's, not 16
    EXPECT_FALSE(m_Device.GetFullscreen());
    int width, height;
    m_Host.m_Window.GetSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(m_Host.m_iViewportWidth, 800);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[3], 600);
    EXPECT_EQ(m_Device.GetModeIndex(), -1);  // 800 x 600 is no mode of the display
    EXPECT_EQ(m_Device.GetDepthIndex(), 0);
    EXPECT_TRUE(m_Device.IsDepthPresent(24));

    // Nothing changed: no new window, but the render state is reset.
    m_pCache->SetState(0x1300, 0);
    m_Device.Apply();
    EXPECT_EQ(m_Host.m_aCreated.size(), 1u);
    EXPECT_EQ(m_pCache->GetState(), 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(VideoDeviceTest, AModeChangeMakesTheWindowAgainAndEveryTextureWithIt)
{
    StartUp("");
    EXPECT_EQ(m_Device.GetWidth(), 640);
    // The entry itself survives the change of mode; what is made again is the GL texture it refers
    // to, so this pointer stays usable below.
    CTextureEntry* fallback = m_pTextures->GetFallback();
    m_Device.SetGamma(7);

    m_Device.SetResolution(320, 240);
    m_Device.Apply();
    // The host is asked to destroy a window even before the first one exists, which gives the
    // leading false; the change of mode adds the true.
    EXPECT_EQ(m_Host.m_aDestroyed, (std::vector<bool> {false, true}));
    EXPECT_EQ(m_Host.m_aCreated, (std::vector<bool> {false, true}));
    // Once for the first window and once for the second: input is released and set up again with
    // each window, but not by an Apply that keeps it.
    EXPECT_EQ(m_Host.m_iInputReleased, 2);
    EXPECT_EQ(m_Host.m_iInputInitialised, 2);
    EXPECT_EQ(m_Host.m_iScreenWidth, 320);
    EXPECT_EQ(m_Host.m_iScreenHeight, 240);
    EXPECT_EQ(m_Device.GetGamma(), 7);
    // The textures live in the new context.
    ASSERT_NE(fallback->m_iGLName, -1);
    EXPECT_TRUE(glIsTexture(GLuint(fallback->m_iGLName)));
    m_pCache->BindTexture2D(fallback->m_iGLName);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    // The fallback texture is 2 texels wide. Reading the size back shows that its image was
    // uploaded again, not just its name generated.
    EXPECT_EQ(width, 2);
}

TEST_F(VideoDeviceTest, ShadowMapsNeedTheDepthCompareRoadAndFourUnits)
{
    StartUp("");
    m_Device.SetShadowMode(2);
    m_Device.Apply();
    EXPECT_EQ(m_Device.GetShadows(), 2);

    m_Device.SetShadowMode(0);
    m_Device.Apply();
    // Changes the limit the device reads without touching the driver. Mode 0 was applied before
    // it, so the next request is a real change and is decided against the new limit.
    GLCaps.nTextureUnits = 2;
    m_Device.SetShadowMode(2);
    m_Device.Apply();
    // With two units, mode 2 falls back to 1 in force, while the request stays at 2 and is not
    // lost.
    EXPECT_EQ(m_Device.GetShadows(), 1);
    EXPECT_EQ(m_Device.GetRequestedShadows(), 2);
}

TEST_F(VideoDeviceTest, GammaGoesThroughTheWindowAndComesBack)
{
    StartUp("");
    // Saves the ramp in force before the change; GammaRestore has nothing to write back without
    // it.
    m_Device.GammaSave();
    EXPECT_EQ(m_Device.SetGamma(9), 9);
    uint16_t ramp[GammaRampSize];
    ASSERT_TRUE(m_Host.m_Window.GetGammaRamp(ramp));
    // 257 spreads a byte over 16 bits, as 255 * 257 = 65535, so the identity has 32896 here. Level
    // 9 uses the exponent 1 / 2.25, which lifts the entry to about 48200.
    EXPECT_GT(ramp[128], 128 * 257);  // brighter than the identity
    m_Device.GammaRestore();
    ASSERT_TRUE(m_Host.m_Window.GetGammaRamp(ramp));
    // The tolerance is one step of an 8-bit level, for displays that do not keep the lower bits of
    // a ramp.
    EXPECT_NEAR(ramp[128], 128 * 257, 257);
}

// Neither the mode asked for nor the one before opens a window: the host hears which mode failed
// and ends the run (the game as a start-up error); the device says so in "crash.log" first.
TEST(VideoModeTest, NeitherTheNewNorTheOldModeIsToldToTheHost)
{
    // Refuses each window and notes what it is told. Input, screen size and WindowCannotOpen have
    // default versions in CVideoHost, so a host need only supply the three functions for the
    // window and the viewport.
    class CFailingHost : public CVideoHost
    {
    public:
        void DestroyAppWindow(bool recreating) override { m_aDestroyed.push_back(recreating); }
        bool AppWindowInit(bool recreating) override
        {
            m_aCreated.push_back(recreating);
            return false;
        }
        void SetViewport(int, int, int, int) override {}
        void WindowCannotOpen(int width, int height, bool fullscreen, bool reopening, const char*) override
        {
            // Gives a text such as "800x600 full"; "again" would be added if a window had been
            // open before.
            m_asTold.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullscreen ? " full" : "") +
                               (reopening ? " again" : ""));
        }
        std::vector<bool> m_aCreated, m_aDestroyed;
        std::vector<std::string> m_asTold;
    };
    CTestFolder folder;
    CVideoDevice device;
    CFailingHost host;
    device.SetHost(&host);
    device.SetResolution(800, 600);
    device.SetFullscreen(true);
    device.Apply();
    // Two attempts fail but the host is told once, and with the mode that was asked for, not the
    // earlier one tried second.
    EXPECT_EQ(host.m_asTold, std::vector<std::string>({"800x600 full"}));
    EXPECT_EQ(host.m_aCreated, std::vector<bool>({false, false})) << "the mode asked for, then the one before";
    EXPECT_EQ(host.m_aDestroyed, std::vector<bool>({false, false}));
    EXPECT_EQ(folder.ReadFile("crash.log"), "Blad inicjalizacji kontekstu GLa\n");
}

// Settings read into the requested values: one table of files.
TEST(VideoSettingsTest, TheFileGivesTheRequestedValues)
{
    struct SCase
    {
        const char* m_sName;
        std::string m_sFile;
        // The integers come in this order in each row below. The defaults are 640, 480, 32, 32,
        // 129, 4, 0, 5, so a row shows its effect by where it differs from them.
        int m_iWidth, m_iHeight, m_iDepth, m_iTextureDepth, m_iFilter, m_iQuality, m_iShadows, m_iGamma;
        bool m_bFullscreen, m_bLightmaps;
    };
    const std::string d = Declarations;
    // In the unknown filter row "Bilinear" comes first: keeping the value gives 128, while a
    // return to the default would give 129. Gamma(12) stays 12, because the limit of 10 is applied
    // by SetGamma and not on reading. In the last row d.substr(0, 18) is just the Resolution
    // declaration with its line end, so the keyword Volume stands beside a single known one.
    const std::vector<SCase> cases = {
        {"no file: the defaults", "", 640, 480, 32, 32, 129, 4, 0, 5, false, false},
        {"windowed 800 x 600 at 16 bits", d + "Resolution(800,600)\r\nBPP(16)\r\n", 800, 600, 16, 32, 129, 4, 0, 5,
         false, false},
        {"names in other letter case", d + "Filtering(\"trilinear\")\r\nTextureQuality(\"VERYLOW\")\r\n"
                                           "Shadows(\"shadowmaps\")\r\n",
         640, 480, 32, 32, 129, 2, 2, 5, false, false},
        {"an unknown filter keeps the value", d + "Filtering(\"Bilinear\")\r\nFiltering(\"Anisotropic\")\r\n", 640, 480,
         32, 32, 128, 4, 0, 5, false, false},
        {"an unknown quality and shadow mode keep theirs", d + "TextureQuality(\"Ultra\")\r\nShadows(\"Soft\")\r\n", 640,
         480, 32, 32, 129, 4, 0, 5, false, false},
        {"switches and gamma as read", d + "Fullscreen()\r\nLightmaps()\r\nGamma(12)\r\nFiltering(\"NoFiltering\")\r\n",
         640, 480, 32, 32, 1, 4, 0, 12, true, true},
        {"a parameter that is not a number reads 0", "!BPP(s)\r\n!TexBPP(f)\r\nBPP(\"x\")\r\nTexBPP(1.5)\r\n", 640, 480, 0,
         0, 129, 4, 0, 5, false, false},
        {"keywords of other files are ignored", "!Volume(i)\r\nVolume(3)\r\n" + d.substr(0, 18) + "Resolution(1024,768)\r\n",
         1024, 768, 32, 32, 129, 4, 0, 5, false, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CTestFolder folder;
        if (!test.m_sFile.empty())
            folder.WriteFile("VideoSettings.scr", test.m_sFile);
        // A new device for each case, so that values read from one file cannot pass for the
        // defaults of the next. Neither a host nor Apply is needed, because only requested values
        // are checked.
        CVideoDevice device;
        device.LoadSettings("VideoSettings.scr");
        EXPECT_EQ(device.GetRequestedWidth(), test.m_iWidth);
        EXPECT_EQ(device.GetRequestedHeight(), test.m_iHeight);
        EXPECT_EQ(device.GetRequestedBPP(), test.m_iDepth);
        EXPECT_EQ(device.GetRequestedTextureBPP(), test.m_iTextureDepth);
        EXPECT_EQ(device.GetRequestedFilter(), test.m_iFilter);
        EXPECT_EQ(device.GetRequestedQuality(), test.m_iQuality);
        EXPECT_EQ(device.GetRequestedShadows(), test.m_iShadows);
        EXPECT_EQ(device.GetGamma(), test.m_iGamma);
        EXPECT_EQ(device.GetRequestedFullscreen(), test.m_bFullscreen);
        EXPECT_EQ(device.GetRequestedLightmaps(), test.m_bLightmaps);
    }
}

TEST(VideoSettingsTest, AnUnwritableFileIsReportedAndTheDefaultsAreWrittenAsTheyStand)
{
    CTestFolder folder;
    CVideoDevice device;
    // The folder does not exist and SaveSettings does not create it; it returns false and logs two
    // lines, the second giving the system's reason.
    EXPECT_FALSE(device.SaveSettings("no/such/folder/VideoSettings.scr"));
    EXPECT_EQ(folder.ReadFile("crash.log"),
              "ERROR: Nie można zapisać ustawień video do pliku no/such/folder/VideoSettings.scr\n"
              "(no/such/folder/VideoSettings.scr: No such file or directory; the file keeps what it held)\n");
    ASSERT_TRUE(device.SaveSettings("VideoSettings.scr"));
    // The defaults in words: filter 129 is "Trilinear", quality 4 is "Normal" and shadows 0 is
    // "None". Fullscreen and Lightmaps are off, so they have no line of their own.
    EXPECT_EQ(folder.ReadFile("VideoSettings.scr"), std::string(Declarations) +
                                                        "Resolution(640,480)\r\nBPP(32)\r\nTexBPP(32)\r\n"
                                                        "Filtering(\"Trilinear\")\r\nTextureQuality(\"Normal\")\r\n"
                                                        "Shadows(\"None\")\r\nGamma(5)\r\n");
}

// A dedicated server reads the file but never applies a mode: writing it back keeps every value.
TEST(VideoSettingsTest, SettingsNeverAppliedAreWrittenBackAsRead)
{
    CTestFolder folder;
    // Almost each value differs from its default, so a value replaced by a default would show in
    // the comparison. Fullscreen() comes between TextureQuality and Shadows because that is where
    // SaveSettings writes it.
    const std::string settings = std::string(Declarations) +
                                 "Resolution(1024,768)\r\n"
                                 "BPP(16)\r\n"
                                 "TexBPP(16)\r\n"
                                 "Filtering(\"Bilinear\")\r\n"
                                 "TextureQuality(\"Low\")\r\n"
                                 "Fullscreen()\r\n"
                                 "Shadows(\"Blobs\")\r\n"
                                 "Lightmaps()\r\n"
                                 "Gamma(3)\r\n";
    folder.WriteFile("data/VideoSettings.scr", settings);
    CVideoDevice device;
    device.LoadSettings("data/VideoSettings.scr");
    // First saved with no Apply at all, when nothing is in force yet and the requested values are
    // the only source.
    ASSERT_TRUE(device.SaveSettings("data/VideoSettings.scr"));
    EXPECT_EQ(folder.ReadFile("data/VideoSettings.scr"), settings);

    // Applied as a dedicated server's start applies it, twice: its window is only the game's
    // own and makes no context, so nothing is shown and nothing in force changes. The file once
    // came back as Resolution(0,0) BPP(0) TexBPP(0), which no later start could open.
    class CDedicatedHost : public CVideoHost
    {
    public:
        void DestroyAppWindow(bool) override {}
        bool AppWindowInit(bool) override { return true; }
        void SetViewport(int, int, int, int) override {}
    } host;
    device.SetHost(&host);
    device.Apply();
    // The second Apply starts from whatever the first one left behind, so it also covers a device
    // that has been through a pass without a context.
    device.Apply();
    ASSERT_TRUE(device.SaveSettings("data/VideoSettings.scr"));
    EXPECT_EQ(folder.ReadFile("data/VideoSettings.scr"), settings);
}

// A file the user broke by hand keeps their edit: it is not replaced by defaults.
TEST(VideoSettingsTest, AFileThatFailedToParseIsNotWrittenBack)
{
    CTestFolder folder;
    // The last line lacks its closing parenthesis. The Resolution line before it is well formed,
    // yet one bad line is enough to keep the whole file from being written over.
    const std::string broken = std::string(Declarations) + "Resolution(1024,768)\r\nGamma(3\r\n";
    folder.WriteFile("data/VideoSettings.scr", broken);
    CVideoDevice device;
    device.LoadSettings("data/VideoSettings.scr");
    // The device remembers the failed reading, so the refusal comes here and not in LoadSettings.
    EXPECT_FALSE(device.SaveSettings("data/VideoSettings.scr"));
    EXPECT_EQ(folder.ReadFile("data/VideoSettings.scr"), broken);
    // Searched for within the log and not compared with all of it, so other lines about the failed
    // reading may stand beside it.
    EXPECT_NE(folder.ReadFile("crash.log").find("Settings file data/VideoSettings.scr could not be parsed when read: "
                                                "it is left as it is, not written\n"),
              std::string::npos);
}

TEST(DisplayModeTest, ModesAreListedByDepthSmallestFirstOncePerSize)
{
    CTestFolder folder;
    CVideoDevice device;
    EXPECT_EQ(device.GetModeIndex(), -1);
    // Out of order on purpose, with 1024 x 768 at 32 bits under two refresh rates. Four entries
    // must not be listed: that repeat, the 8-bit mode, 640 x 400 and 320 x 240.
    const std::vector<SDisplayMode> modes = {
        {1280, 1024, 32, 60}, {1024, 768, 32, 60}, {1024, 768, 32, 85}, {800, 600, 16, 60},
        {640, 400, 32, 60},   {320, 240, 16, 60},  {1024, 768, 8, 60},  {640, 480, 32, 60},
    };
    SPixelFormatDescription rgb565 {16, 5, 6, 5, 0, 16, 0, true, true, true};
    SPixelFormatDescription rgb888 {24, 8, 8, 8, 0, 24, 0, true, true, true};
    SPixelFormatDescription rgbx8888 {32, 8, 8, 8, 8, 24, 0, true, true, true};
    // The console is shared by the whole program, so lines from earlier tests have to go before
    // its contents are compared.
    CConsole::Instance().Clear();
    device.EnumerateModes(modes, {rgb565, rgb888, rgbx8888});

    // 24 bits has formats but no modes: not present.
    EXPECT_EQ(std::vector<int>({device.GetPresentDepth(0), device.GetPresentDepth(1), device.GetPresentDepth(2),
                                device.GetPresentDepth(3)}),
              (std::vector<int> {16, 32, 0, 0}));
    EXPECT_FALSE(device.IsDepthPresent(24));
    EXPECT_FALSE(device.IsDepthPresent(15));
    int width = 0, height = 0;
    std::vector<std::string> listed;
    // The second argument is an index into the present depths, not a number of bits: 0 is 16 and 1
    // is 32. GetModeAt returns false past the last mode, which ends the loop.
    for (int n = 0; device.GetModeAt(n, 1, width, height); ++n)
        listed.push_back(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(listed, (std::vector<std::string> {"640x480", "1024x768", "1280x1024"}));
    EXPECT_TRUE(device.GetModeAt(0, 0, width, height));
    EXPECT_EQ(width, 800);
    // Index 3 is an empty depth slot and 4 lies past those checked above; both return false. So
    // does a second mode at 16 bits, where 800 x 600 is the only one.
    EXPECT_FALSE(device.GetModeAt(0, 3, width, height));
    EXPECT_FALSE(device.GetModeAt(0, 4, width, height));
    EXPECT_FALSE(device.GetModeAt(1, 0, width, height));
    EXPECT_TRUE(device.HasMode(1024, 768, 32));
    EXPECT_FALSE(device.HasMode(1024, 768, 8));
    EXPECT_FALSE(device.HasMode(320, 240, 16));
    // One line per listed mode, in the order the display gave them and not in the sorted order of
    // the lists.
    EXPECT_EQ(CConsole::Instance().Lines(),
              (std::vector<std::string> {"1280x1024x32\n", "1024x768x32\n", "800x600x16\n", "640x480x32\n"}));

    // Enumerating again adds nothing already listed.
    device.EnumerateModes(modes, {rgb565});
    EXPECT_EQ(CConsole::Instance().LineCount(), 4u);

    // The mode setters pick from the lists and ignore what is not there.
    device.SetResolutionMode(2, 1);
    device.SetBPPMode(0);
    EXPECT_EQ(device.GetRequestedWidth(), 1280);
    EXPECT_EQ(device.GetRequestedBPP(), 16);
    device.SetResolutionMode(7, 1);
    // Slot 2 holds no depth, so the request stays at 16, just as mode 7 leaves the width at 1280.
    device.SetBPPMode(2);
    EXPECT_EQ(device.GetRequestedWidth(), 1280);
    EXPECT_EQ(device.GetRequestedBPP(), 16);
}

TEST(PixelFormatTest, ScoresFollowTheDepthAskedFor)
{
    struct SCase
    {
        const char* m_sName;
        int m_iDepth;
        SPixelFormatDescription m_Format;
        int m_iScore;
    };
    //                                        colour r  g  b  a  depth stencil double gl    accelerated
    const SPixelFormatDescription best24 = {24, 8, 8, 8, 0, 24, 0, true, true, true};
    // A score of -1 rejects the format. The others fit one point for a usable format and one more
    // each for the exact depth, a 24-bit depth buffer and acceleration: best24 for a request of 24
    // gets 1 + 1 + 1 + 1 = 4, and for 32 it misses the exact depth and gets 3. Request 0 means any
    // depth and also accepts single-buffered formats.
    const std::vector<SCase> cases = {
        {"exact depth, 24-bit depth buffer, accelerated", 24, best24, 4},
        {"any depth", 0, best24, 3},
        {"single-buffered for a depth", 24, {24, 8, 8, 8, 0, 24, 0, false, true, true}, -1},
        {"single-buffered for any depth", 0, {24, 8, 8, 8, 0, 24, 0, false, true, true}, 3},
        {"no OpenGL", 0, {24, 8, 8, 8, 0, 24, 0, true, false, true}, -1},
        {"12 colour bits", 0, {12, 4, 4, 4, 0, 24, 0, true, true, true}, -1},
        {"16 for 16 with a 16-bit depth buffer", 16, {16, 5, 6, 5, 0, 16, 0, true, true, false}, 2},
        {"16 for 16 with a 24-bit depth buffer", 16, {16, 5, 6, 5, 0, 24, 0, true, true, false}, -1},
        {"24 for 16", 16, best24, -1},
        {"16 for 24", 24, {16, 5, 6, 5, 0, 16, 0, true, true, true}, -1},
        {"24 for 32", 32, best24, 3},
        {"16 for 32", 32, {16, 5, 6, 5, 0, 16, 0, true, true, true}, -1},
        {"no depth buffer", 0, {24, 8, 8, 8, 0, 0, 0, true, true, true}, -1},
        {"a 15-bit request takes any colour", 15, {24, 8, 8, 8, 0, 16, 0, true, true, false}, 1},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(PixelFormatScore(test.m_iDepth, test.m_Format), test.m_iScore) << test.m_sName;
}

// A display that refuses some ramps.
class CRefusingDevice : public CVideoDevice
{
public:
    std::vector<int> m_aRefused;  // exponents' levels refused
    // The last ramp accepted; a refused one leaves it as it was, though m_iWrites counts both.
    std::vector<uint16_t> m_aLastRamp;
    int m_iWrites = 0;

protected:
    bool ReadGammaRamp(uint16_t* ramp) override
    {
        for (int i = 0; i < GammaRampSize; ++i)
            ramp[i] = uint16_t(i % 256 * 257);
        return true;
    }
    bool WriteGammaRamp(const uint16_t* ramp) override
    {
        ++m_iWrites;
        // The level is known from entry 128 of the ramp the device computes.
        const int level = LevelOf(ramp);
        if (std::find(m_aRefused.begin(), m_aRefused.end(), level) != m_aRefused.end())
            return false;
        m_aLastRamp.assign(ramp, ramp + GammaRampSize);
        return true;
    }

private:
    static int LevelOf(const uint16_t* ramp)
    {
        for (int level = 0; level <= 10; ++level)
        {
            // Level 0 gives the exponent 2.25, level 5 gives 1 and level 10 gives 1 / 2.5. Levels
            // below 5 darken and those above it brighten.
            const double exponent = level == 5 ? 1.0 : level < 5 ? (5 - level) * 0.25 + 1.0 : 1.0 / ((level - 4) * 0.25 + 1.0);
            // The margin of 2 takes in truncation and the difference between float and double.
            // Neighbouring levels lie thousands apart: entry 128 is 32896 at level 5 and about
            // 41400 at level 6.
            if (std::abs(std::pow(128 * 0.00392157, exponent) * 65535 - ramp[128]) < 2)
                return level;
        }
        return -1;
    }
};

TEST(GammaTest, LevelsAreClampedAndARefusalStepsTowardFive)
{
    struct SCase
    {
        const char* m_sName;
        int m_iAsked;
        std::vector<int> m_aRefused;
        int m_iKept;
    };
    // A refused level moves one step nearer to 5 and is tried again: 8, then 7, then 6 is kept,
    // and from the other side 2, 3, 4. With everything refused the result is still 5, where the
    // stepping ends.
    const std::vector<SCase> cases = {
        {"above 10", 12, {}, 10},
        {"below 0", -3, {}, 0},
        {"8 and 7 refused", 8, {8, 7}, 6},
        {"2 and 3 refused", 2, {2, 3}, 4},
        {"everything refused", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5},
        {"identity", 5, {}, 5},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        CRefusingDevice device;
        device.m_aRefused = test.m_aRefused;
        EXPECT_EQ(device.SetGamma(test.m_iAsked), test.m_iKept);
        EXPECT_EQ(device.GetGamma(), test.m_iKept);
    }

    // The ramp itself: the ends fixed, the same for the three colours, the power truncated.
    CRefusingDevice device;
    device.SetGamma(0);
    // A reference, not a copy: after SetGamma(5) below, it shows the new ramp.
    const std::vector<uint16_t>& ramp = device.m_aLastRamp;
    ASSERT_EQ(ramp.size(), size_t(GammaRampSize));
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[255], 65535);
    // The product is rounded to float before the power is taken in long double. The result is cut
    // off, not rounded, so computing it in another precision could move it by one.
    EXPECT_EQ(ramp[100], uint16_t(std::pow(static_cast<long double>(100.0f * 0.00392157f), 2.25L) * 65535));
    // The ramp is three blocks of 256 entries, one per colour, and the second and third must equal
    // the first.
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.begin() + 256, ramp.begin() + 256));
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.begin() + 256, ramp.begin() + 512));
    device.SetGamma(5);
    EXPECT_EQ(device.m_aLastRamp[200], uint16_t(200.0f * 0.00392157f * 65535));
}

TEST(GammaTest, RestoringBeforeSavingOnlyWarns)
{
    CTestFolder folder;
    CRefusingDevice device;
    CConsole::Instance().Clear();
    device.GammaRestore();
    // The warning alone would not prove it; no write means the display was left untouched.
    EXPECT_EQ(device.m_iWrites, 0);
    EXPECT_EQ(CConsole::Instance().Lines(), (std::vector<std::string> {"[GammaRestore] Warning: save gamma first!\n"}));
    device.GammaSave();
    device.SetGamma(9);
    device.GammaRestore();
    // The saved identity ramp is back, 128 * 257 = 32896, in place of the brighter one from level
    // 9.
    EXPECT_EQ(device.m_aLastRamp[128], 128 * 257);
}

} // namespace
