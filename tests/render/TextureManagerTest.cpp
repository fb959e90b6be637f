#include "TestEngine.h"
#include "core/Console.h"
#include "core/Log.h"
#include "core/RunLogFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "render/GLCalls.h"
#include "render/ImageLib.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// A PNG cut off inside its compressed rows, and what its line says of it.
Bytes DamagedPNG()
{
    Bytes png = SolidPNG(64, 64, 1, 2, 3);
    png.resize(png.size() - 20);
    return png;
}
const std::string DamagedWhy = "(file corrupted?!) libpng: the file ends early";

GLint LevelParameter(GLint level, GLenum name)
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

GLint BoundParameter(GLenum name)
{
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

int CountLines(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The console's lines about textures that failed (the failures, their counts, the mesh that
// asked, and how many were left off the console), without their line ends.
std::vector<std::string> TextureFailureConsoleLines()
{
    std::vector<std::string> lines;
    for (std::string line : CConsole::Instance().Lines())
    {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.starts_with("ERROR: texture manager") || line.starts_with("WARNING: the texture") ||
            line.starts_with("[CTextureManager::Load]"))
            lines.push_back(line);
    }
    return lines;
}

std::string MissingLine(const std::string& path)
{
    return "ERROR: texture manager cannot find: " + path + "\n";
}

// Draws the bound texture over the whole view and reads the centre back.
std::vector<int> DrawnColour(CRenderStateCache& cache, const CTextureEntry* entry)
{
    cache.Reset();
    cache.ForceFogOff();
    cache.BindTexture2D(entry->m_iGLName);
    cache.SetTexEnvMode(GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    unsigned char rgb[3];
    ReadPixelRGB(32, 32, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

class TextureManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        m_pCache = std::make_unique<CRenderStateCache>();
        m_Engine->m_RenderStateCache.Lend(m_pCache.get());
    }
    void TearDown() override
    {
        m_pManager.reset();
        m_pCache.reset();
    }

    // The game's fallback file, so that only the test's own failures reach "TexError.log".
    void WriteFallback() { m_Folder.WriteFile("data/textures/QV_T_Red.png", SolidPNG(2, 2, 255, 0, 0)); }
    CTextureManager& Manager()
    {
        if (!m_pManager)
            m_pManager = std::make_unique<CTextureManager>(*m_pCache);
        return *m_pManager;
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {64, 64};
    CTestEngine m_Engine;
    std::unique_ptr<CRenderStateCache> m_pCache;
    std::unique_ptr<CTextureManager> m_pManager;
};

TEST_F(TextureManagerTest, FilesAreFoundOnTheSearchPathsAndSharedByNameAndUsage)
{
    WriteFallback();
    m_Folder.WriteFile("data/textures/Stone.png", SolidPNG(4, 4, 10, 20, 30));
    CTextureManager& manager = Manager();

    CTextureEntry* stone = manager.Load("Stone.png", true, eTextureWorld, 0);
    ASSERT_NE(stone, manager.GetFallback());
    EXPECT_EQ(stone->m_sName, "data/textures/Stone.png");
    EXPECT_NE(stone->m_iGLName, -1);
    EXPECT_EQ(m_pCache->GetBoundTexture(0), stone->m_iGLName);

    // Another spelling of the same file and usage is the same texture.
    EXPECT_EQ(manager.Load("models\\STONE.PNG", true, eTextureWorld, 0), stone);
    EXPECT_EQ(stone->m_iRefCount, 2);
    CTextureEntry* flat = manager.Load("stone.png", false, eTextureInterface, 0);
    EXPECT_NE(flat, stone);

    // Release twice is safe: the first keeps it, the second deletes it, more do nothing.
    const GLuint name = GLuint(stone->m_iGLName);
    manager.Release(stone);
    EXPECT_EQ(stone->m_iRefCount, 1);
    EXPECT_TRUE(glIsTexture(name));
    manager.Release(stone);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(manager.FindByGLName(int(name)), nullptr);
    manager.Release(stone);
    manager.Release(nullptr);
    EXPECT_EQ(manager.Entries().size(), 2u);  // the fallback and the interface texture

    // The fallback keeps the manager's own reference whatever callers do.
    CTextureEntry* fallback = manager.GetFallback();
    for (int i = 0; i < 5; ++i)
        manager.Release(fallback);
    EXPECT_EQ(manager.GetFallback(), fallback);
    EXPECT_EQ(fallback->m_iRefCount, 1);
    EXPECT_FALSE(m_Folder.Exists("TexError.log"));
}

TEST_F(TextureManagerTest, AMissingFileDrawsTheRedFallbackAndIsLoggedOnce)
{
    WriteFallback();
    CTextureManager& manager = Manager();
    CTextureEntry* fallback = manager.GetFallback();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->m_sName, "data/textures/QV_T_Red.png");

    CTextureEntry* missing = manager.Load("textures/missing.png", true, eTextureWorld, 0);
    EXPECT_EQ(missing, fallback);
    EXPECT_EQ(fallback->m_iRefCount, 2);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), "ERROR: texture manager cannot find: textures/missing.png\n");
    EXPECT_EQ(DrawnColour(*m_pCache, missing), (std::vector<int> {255, 0, 0}));

    // A damaged file is read, refused and replaced the same way.
    m_Folder.WriteFile("data/broken.png", DamagedPNG());
    EXPECT_EQ(manager.Load("broken.png", true, eTextureWorld, 0), fallback);
    EXPECT_NE(m_Folder.ReadFile("TexError.log").find("ERROR: texture manager cannot read: data/broken.png, " + DamagedWhy + "\n"),
              std::string::npos);

    // Names longer than any buffer are no trouble: they are simply not found.
    EXPECT_EQ(manager.Load(std::string(300, 'a') + ".png", true, eTextureWorld, 0), fallback);
    EXPECT_EQ(fallback->m_iRefCount, 4);
}

// A texture whose name names a FIFO no writer opens, a link to a device or a folder is not
// missing: its line says what stands there, and the fallback is drawn. The same for the
// fallback's own file.
TEST_F(TextureManagerTest, ATextureThatIsNoFileIsSaidForWhatItIs)
{
    m_Folder.WriteFile("data/textures/keep", "");
    const std::string textures = m_Folder.Path() + "/data/textures/";
    MakeFifo(textures + "fifo.png");
    std::filesystem::create_symlink("/dev/zero", textures + "zero.png");
    std::filesystem::create_directory(textures + "folder.png");
    MakeFifo(textures + "QV_T_Red.png");
    Manager();
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"),
              "ERROR: texture manager cannot read: data/textures/QV_T_Red.png, it is a FIFO\n");
    std::filesystem::remove(textures + "QV_T_Red.png");
    m_pManager.reset();
    std::filesystem::remove(m_Folder.Path() + "/TexError.log");
    WriteFallback();
    CTextureManager& manager = Manager();
    for (const auto& [name, why] :
         {std::pair("fifo.png", "it is a FIFO"), {"zero.png", "it is a character device"}, {"folder.png", "it is a folder"}})
    {
        const std::string path = std::string("data/textures/") + name;
        CTextureEntry* entry = manager.Load(path, true, eTextureWorld, 0);
        EXPECT_EQ(entry, manager.GetFallback()) << name;
        EXPECT_EQ(DrawnColour(*m_pCache, entry), (std::vector<int> {255, 0, 0})) << name;
        EXPECT_EQ(CountLines(m_Folder.ReadFile("TexError.log"),
                             "ERROR: texture manager cannot read: " + path + ", " + why + "\n"),
                  1)
            << m_Folder.ReadFile("TexError.log");
    }
    EXPECT_EQ(CountLines(m_Folder.ReadFile("TexError.log"), "cannot find"), 0);
}

// A photo as phones and cameras write it (an Exif segment first, no JFIF one), or as libjpeg
// writes it progressive (a single row of MCUs here), is drawn as it looks; a file the engine does
// not read says why in its line, and only a damaged one is called corrupted.
TEST_F(TextureManagerTest, ExifAndProgressivePhotosAreDrawnAndARefusedFileSaysWhy)
{
    WriteFallback();
    CTextureManager& manager = Manager();
    Bytes green;
    for (int i = 0; i < 16 * 8; ++i)
        green.insert(green.end(), {20, 200, 60});
    for (const auto& [name, encoding] :
         {std::pair("photo.jpg", SJPEGEncoding {.m_bExif = true}),
          std::pair("progressive.jpg", SJPEGEncoding {.m_bProgressive = true, .m_iQuality = 75})})
    {
        m_Folder.WriteFile(std::string("data/") + name, EncodeJPEG(16, 8, 3, green, encoding));
        CTextureEntry* photo = manager.Load(name, true, eTextureWorld, 0);
        ASSERT_NE(photo, manager.GetFallback()) << name << ": " << m_Folder.ReadFile("TexError.log");
        const std::vector<int> drawn = DrawnColour(*m_pCache, photo);
        ASSERT_EQ(drawn.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(drawn[i], green[i], 2) << name << " " << i;
    }
    EXPECT_FALSE(m_Folder.Exists("TexError.log"));

    Bytes lossless = EncodeJPEG(16, 16, 3, Bytes(16 * 16 * 3, 90));
    lossless[3] = 0xC3;
    Bytes cut = EncodeJPEG(16, 16, 3, Bytes(16 * 16 * 3, 90));
    cut.resize(cut.size() / 2);
    const struct
    {
        const char* m_sFile;
        Bytes m_aBytes;
        const char* m_sLine;
    } refused[] = {
        {"lossless.jpg", lossless,
         "ERROR: texture manager cannot read: data/lossless.jpg, libjpeg: Unsupported JPEG process: SOF type 0xc3\n"},
        {"cut.jpg", cut,
         "ERROR: texture manager cannot read: data/cut.jpg, (file corrupted?!) libjpeg: Premature end of input file\n"},
        {"grey16.tga", [] {
             Bytes tga = EncodeTGA(4, 4, 16, Bytes(32, 7));
             tga.resize(64, 0);
             return tga;
         }(),
         "ERROR: texture manager cannot read: data/grey16.tga, its texels are of 16 bits; the engine reads TGA texels "
         "of 24 or 32 bits\n"},
    };
    for (const auto& test : refused)
    {
        m_Folder.WriteFile(std::string("data/") + test.m_sFile, test.m_aBytes);
        CTextureEntry* entry = manager.Load(test.m_sFile, true, eTextureWorld, 0);
        EXPECT_EQ(entry, manager.GetFallback()) << test.m_sFile;
        EXPECT_EQ(DrawnColour(*m_pCache, entry), (std::vector<int> {255, 0, 0})) << test.m_sFile;
        EXPECT_NE(m_Folder.ReadFile("TexError.log").find(test.m_sLine), std::string::npos)
            << m_Folder.ReadFile("TexError.log");
    }
}

// A game that asks for a missing texture many times a frame: it is looked for once and said
// once; the repeats cost no file access and are counted, and the count is said when the manager
// goes. Looked for again a second later, a file that has appeared meanwhile loads.
TEST_F(TextureManagerTest, AMissingTextureAskedForAgainIsLookedForOnceASecondAndSaidOnceWithItsCount)
{
    WriteFallback();
    CClock::UseManualTime(1000000000);
    CTextureManager& manager = Manager();
    CTextureEntry* fallback = manager.GetFallback();
    CConsole::Instance().Clear();

    EXPECT_EQ(manager.Load("skins/wrong.png", true, eTextureWorld, 0), fallback);
    const uint64_t accesses = CFileSystem::GetDiskAccessCount();
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ(manager.Load("skins/wrong.png", true, eTextureWorld, 0, "MeshObject \"car\""), fallback);
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), accesses);
    EXPECT_EQ(fallback->m_iRefCount, 1001);
    // A damaged file is read once too.
    m_Folder.WriteFile("data/broken.png", DamagedPNG());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(manager.Load("broken.png", true, eTextureWorld, 0), fallback);
    const std::string said = "ERROR: texture manager cannot find: skins/wrong.png\n"
                             "ERROR: texture manager cannot read: data/broken.png, " + DamagedWhy + "\n";
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    int consoleLines = 0;
    for (const std::string& line : CConsole::Instance().Lines())
        consoleLines += line.starts_with("ERROR: texture manager cannot") ? 1 : 0;
    EXPECT_EQ(consoleLines, 2);

    // A second later it is looked for again: still missing, it is only counted.
    CClock::AdvanceManual(CTextureManager::FailureRecheckInterval);
    EXPECT_EQ(manager.Load("skins/wrong.png", true, eTextureWorld, 0), fallback);
    EXPECT_GT(CFileSystem::GetDiskAccessCount(), accesses);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);

    // Written meanwhile, it loads once the interval has passed, and its count is said.
    m_Folder.WriteFile("skins/wrong.png", SolidPNG(4, 4, 0, 255, 0));
    EXPECT_EQ(manager.Load("skins/wrong.png", true, eTextureWorld, 0), fallback);
    CClock::AdvanceManual(CTextureManager::FailureRecheckInterval);
    CTextureEntry* found = manager.Load("skins/wrong.png", true, eTextureWorld, 0);
    ASSERT_NE(found, fallback);
    EXPECT_EQ(DrawnColour(*m_pCache, found), (std::vector<int> {0, 255, 0}));
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"),
              said + "ERROR: texture manager cannot find: skins/wrong.png (repeated 1001 times)\n");

    m_pManager.reset();
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"),
              said + "ERROR: texture manager cannot find: skins/wrong.png (repeated 1001 times)\n"
                     "ERROR: texture manager cannot read: data/broken.png, " + DamagedWhy + " (repeated 9 times)\n");
    CClock::UseRealTime();
}

// A run remembers the paths that failed last: a path asked for again keeps the rule (said once,
// counted, looked for at most once a second) however many other names failed before it, and the
// path asked for longest ago is let go, with its count said, when the memory is full.
TEST_F(TextureManagerTest, PastTheNamesRememberedThePathAskedForLongestAgoIsLetGoWithItsCount)
{
    WriteFallback();
    CClock::UseManualTime(1000000000);
    CTextureManager& manager = Manager();
    CTextureEntry* fallback = manager.GetFallback();
    auto load = [&](const std::string& path) { return manager.Load(path, true, eTextureWorld, 0); };
    auto missing = [](const std::string& path) { return "ERROR: texture manager cannot find: " + path + "\n"; };
    // A smaller memory, filled quickly; its bound works as the whole one does.
    const size_t remembered = 256;
    manager.SetFailureMemory(remembered, CTextureManager::MaxFailureBytesRemembered);

    // A path asked for four times; then as many numbered decals as are remembered, each once,
    // with a skin asked for after each of them, as a frame would.
    std::string said = missing("skins/first.png");
    for (int i = 0; i < 4; ++i)
        load("skins/first.png");
    int64_t hotRepeats = -1;
    for (size_t i = 0; i < remembered; ++i)
    {
        const std::string decal = "decals/player" + std::to_string(i) + ".png";
        ASSERT_EQ(load(decal), fallback);
        ASSERT_EQ(load("skins/hot.png"), fallback);
        ++hotRepeats;
        // The first path is let go when the decal that fills the memory comes: its count is said.
        if (i + 2 == remembered)
            said += "ERROR: texture manager cannot find: skins/first.png (repeated 3 times)\n";
        said += missing(decal);
        if (i == 0)
            said += missing("skins/hot.png");
    }
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);

    // The skin, asked for all along, is still remembered: a thousand requests more touch no
    // file and say nothing.
    CConsole::Instance().Clear();
    uint64_t accesses = CFileSystem::GetDiskAccessCount();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(load("skins/hot.png"), fallback);
    hotRepeats += 1000;
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), accesses);
    // A second later it is looked for once, and only counted.
    CClock::AdvanceManual(CTextureManager::FailureRecheckInterval);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(load("skins/hot.png"), fallback);
    hotRepeats += 1000;
    EXPECT_GT(CFileSystem::GetDiskAccessCount(), accesses);
    accesses = CFileSystem::GetDiskAccessCount();
    load("skins/hot.png");
    ++hotRepeats;
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), accesses);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    for (const std::string& line : CConsole::Instance().Lines())
        EXPECT_FALSE(line.starts_with("ERROR: texture manager")) << line;

    // The path let go is a new failure when it is asked for again.
    load("skins/first.png");
    said += missing("skins/first.png");
    m_pManager.reset();
    said += "ERROR: texture manager cannot find: skins/hot.png (repeated " + std::to_string(hotRepeats) + " times)\n";
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
}

// A failure is remembered with its kind: a missing path that turns up damaged is said as damaged
// (and one damaged that goes missing, as missing), each line's count said before the next line.
TEST_F(TextureManagerTest, APathThatFailsInAnotherWayIsSaidAgainAfterTheCountOfTheFirstWay)
{
    WriteFallback();
    CClock::UseManualTime(1000000000);
    CTextureManager& manager = Manager();
    CTextureEntry* fallback = manager.GetFallback();
    const std::string find = "ERROR: texture manager cannot find: skins/car.png";
    const std::string read = "ERROR: texture manager cannot read: skins/car.png, " + DamagedWhy;
    struct SStep
    {
        const char* m_sFile;  // what the path holds from this step on: null, none
        std::string m_sSaid;  // what the step's ten requests, the first a second after the last step's, add
    };
    const SStep steps[] = {
        {nullptr, find + "\n"},
        {nullptr, ""},
        {"damaged", find + " (repeated 19 times)\n" + read + "\n"},
        {"damaged", ""},
        {nullptr, read + " (repeated 19 times)\n" + find + "\n"},
        {"good", find + " (repeated 9 times)\n"},
    };
    std::string said;
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.m_sFile ? step.m_sFile : "missing");
        if (!step.m_sFile)
            std::remove("skins/car.png");
        else if (std::string(step.m_sFile) == "damaged")
            m_Folder.WriteFile("skins/car.png", DamagedPNG());
        else
            m_Folder.WriteFile("skins/car.png", SolidPNG(4, 4, 0, 0, 255));
        CClock::AdvanceManual(CTextureManager::FailureRecheckInterval);
        for (int i = 0; i < 10; ++i)
        {
            CTextureEntry* entry = manager.Load("skins/car.png", true, eTextureWorld, 0);
            EXPECT_EQ(entry == fallback, std::string(step.m_sFile ? step.m_sFile : "") != "good");
        }
        said += step.m_sSaid;
        EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    }
    m_pManager.reset();
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
}

// A game that cycles through more missing names than the old memory held (4,096) is answered from
// memory: each name is looked for and said once, and looked for again once a second.
TEST_F(TextureManagerTest, FiveThousandMissingNamesInACycleAreEachSaidOnceAndLookedForOnceASecond)
{
    WriteFallback();
    CClock::UseManualTime(1000000000);
    CTextureManager& manager = Manager();
    CTextureEntry* fallback = manager.GetFallback();
    std::vector<std::string> names;
    std::string said;
    for (int i = 0; i < 5000; ++i)
    {
        names.push_back("decals/player" + std::to_string(i) + ".png");
        said += MissingLine(names.back());
    }
    auto cycle = [&] {
        for (const std::string& name : names)
            ASSERT_EQ(manager.Load(name, true, eTextureWorld, 0), fallback);
    };
    cycle();
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);

    // Again, and again within the second: no file touched, nothing said.
    uint64_t accesses = CFileSystem::GetDiskAccessCount();
    cycle();
    cycle();
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), accesses);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);

    // A second later each is looked for once more, and only counted.
    CClock::AdvanceManual(CTextureManager::FailureRecheckInterval);
    cycle();
    EXPECT_GT(CFileSystem::GetDiskAccessCount(), accesses);
    accesses = CFileSystem::GetDiskAccessCount();
    cycle();
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), accesses);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);

    m_pManager.reset();
    for (const std::string& name : names)
        said += "ERROR: texture manager cannot find: " + name + " (repeated 4 times)\n";
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    CClock::UseRealTime();
}

// A game asks for 20 missing decals a frame, 20 frames a second, from a cycle of 300 names, more
// than the manager remembers (here 100): every request is a new failure. TexError.log has every
// line; the console has the first FailureLinesPerSecond failures of each second (with the mesh
// that asked), then one line with how many more there were, said by the frame when the requests
// stop too.
TEST_F(TextureManagerTest, ACycleOfMoreMissingNamesThanRememberedGivesTheConsoleItsLinesASecondAndOneCount)
{
    WriteFallback();
    CClock::UseManualTime(1000000000);
    CTextureManager& manager = Manager();
    manager.SetFailureMemory(100, CTextureManager::MaxFailureBytesRemembered);
    CConsole::Instance().Clear();
    const int perSecond = CTextureManager::FailureLinesPerSecond;
    auto name = [](int request) { return "decals/player" + std::to_string(request % 300) + ".png"; };
    auto warning = [](const std::string& path) {
        return "WARNING: the texture " + path + " of MeshObject \"car\" was not found: looked for it as named, then "
               "for its file name in data/, data/textures/, data/fx/, data/interface/ of the game folder; the "
               "stand-in texture is used\n";
    };
    const std::string count = "[CTextureManager::Load] " + std::to_string(400 - perSecond) +
                              " further textures could not be loaded in the last second: their lines go to "
                              "TexError.log only";
    std::string said;
    std::vector<std::string> shown;
    int request = 0;
    for (int frame = 0; frame < 100; ++frame)
    {
        // Three seconds of requests, then two of frames alone.
        for (int i = 0; i < 20 && frame < 60; ++i, ++request)
        {
            const std::string path = name(request);
            manager.Load(path, true, eTextureWorld, 0, "MeshObject \"car\"");
            said += MissingLine(path) + warning(path);
            if (request % 400 == 0 && request > 0)
                shown.push_back(count);
            if (request % 400 < perSecond)
            {
                shown.push_back(MissingLine(path).substr(0, MissingLine(path).size() - 1));
                shown.push_back(warning(path).substr(0, warning(path).size() - 1));
            }
        }
        manager.SayHeldFailureLines();
        CClock::AdvanceManual(CClock::CounterFrequency / 20);
    }
    shown.push_back(count);
    EXPECT_EQ(TextureFailureConsoleLines(), shown);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    m_pManager.reset();
    EXPECT_EQ(TextureFailureConsoleLines(), shown);
    CClock::UseRealTime();
}

// The counts said when a path is let go or the manager goes are lines about failed paths too:
// the console has as many of them a second, with failures, and the rest in the count line.
TEST_F(TextureManagerTest, CountsOfRepeatsShareTheConsolesLinesASecondWithFailures)
{
    WriteFallback();
    const int perSecond = CTextureManager::FailureLinesPerSecond;
    struct SCase
    {
        const char* m_sName;
        size_t m_uRemembered;
        int m_iNames;
        int m_iAsks;             // each name, in a row
        bool m_bSecondPasses;    // before the manager goes
        std::vector<std::string> m_asCounts;  // the console's count lines, in order
    };
    const std::string tail = " in the last second: their lines go to TexError.log only";
    const SCase cases[] = {
        {"one past the lines", 1000, perSecond + 1, 1, false,
         {"[CTextureManager::Load] 1 further texture could not be loaded" + tail}},
        {"counts said when the manager goes, a second later", 1000, 100, 2, true,
         {"[CTextureManager::Load] " + std::to_string(100 - perSecond) + " further textures could not be loaded" + tail,
          "[CTextureManager::Load] " + std::to_string(100 - perSecond) +
              " further counts of textures asked for again were said" + tail}},
        {"counts of paths let go among the failures", 50, 100, 2, false,
         {"[CTextureManager::Load] " + std::to_string(100 - perSecond) +
          " further textures could not be loaded, and 100 further counts of textures asked for again were said" +
          tail}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        std::remove("TexError.log");
        CRunLogFile::RestartAll();
        CClock::UseManualTime(1000000000);
        CTextureManager& manager = Manager();
        manager.SetFailureMemory(test.m_uRemembered, CTextureManager::MaxFailureBytesRemembered);
        CConsole::Instance().Clear();
        for (int i = 0; i < test.m_iNames; ++i)
            for (int ask = 0; ask < test.m_iAsks; ++ask)
                manager.Load("skins/car" + std::to_string(i) + ".png", true, eTextureWorld, 0);
        if (test.m_bSecondPasses)
            CClock::AdvanceManual(CClock::CounterFrequency);
        m_pManager.reset();
        CClock::UseRealTime();

        // Every line is in TexError.log; the console has its lines a second and the counts.
        const std::string file = m_Folder.ReadFile("TexError.log");
        const int repeated = test.m_iAsks > 1 ? test.m_iNames : 0;
        EXPECT_EQ(CountLines(file, "ERROR: texture manager cannot find: skins/car"), test.m_iNames + repeated);
        EXPECT_EQ(CountLines(file, " (repeated 1 times)\n"), repeated);
        std::vector<std::string> counts;
        int failureLines = 0;
        for (const std::string& line : TextureFailureConsoleLines())
        {
            if (line.starts_with("[CTextureManager::Load]"))
                counts.push_back(line);
            else
                ++failureLines;
        }
        EXPECT_EQ(counts, test.m_asCounts);
        EXPECT_EQ(failureLines, perSecond * (test.m_bSecondPasses ? 2 : 1));
    }
}

// The memory is bounded in bytes of names too: long names are let go sooner, and a name longer
// than the whole memory is not remembered (looked for and said at every request).
TEST_F(TextureManagerTest, LongNamesAreRememberedWithinTheMemorysBytes)
{
    WriteFallback();
    CClock::UseManualTime(1000000000);
    CTextureManager& manager = Manager();
    manager.SetFailureMemory(1000, 1000);
    // 100 bytes each.
    auto path = [](int i) { return "skins/" + std::string(86, 'a') + std::to_string(10 + i) + ".png"; };
    std::string said;
    for (int i = 0; i <= 10; ++i)
    {
        manager.Load(path(i), true, eTextureWorld, 0);
        said += MissingLine(path(i));
    }
    // Ten fit: the first was let go for the eleventh and is said again; the tenth is remembered.
    const uint64_t accesses = CFileSystem::GetDiskAccessCount();
    manager.Load(path(10), true, eTextureWorld, 0);
    EXPECT_EQ(CFileSystem::GetDiskAccessCount(), accesses);
    manager.Load(path(0), true, eTextureWorld, 0);
    said += MissingLine(path(0));
    // Its line, cut to the 1,023 bytes a line holds, still ends its line.
    const std::string huge = "skins/" + std::string(1000, 'b') + ".png";
    for (int i = 0; i < 2; ++i)
    {
        manager.Load(huge, true, eTextureWorld, 0);
        said += MissingLine(huge).substr(0, 1022) + "\n";
    }
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);

    // A name that fills the memory alone lets every other go, their counts said; its own count,
    // when its line is cut, is kept whole at the end.
    const std::string long980 = "skins/" + std::string(970, 'c') + ".png";
    manager.Load(long980, true, eTextureWorld, 0);
    manager.Load(long980, true, eTextureWorld, 0);
    said += "ERROR: texture manager cannot find: " + path(10) + " (repeated 1 times)\n" + MissingLine(long980);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    m_pManager.reset();
    const std::string repeated = " (repeated 1 times)\n";
    said += MissingLine(long980).substr(0, 1023 - repeated.size()) + repeated;
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"), said);
    CClock::UseRealTime();
}

// TexError.log is bounded in a run as crash.log is, whatever the number of missing names; the
// last run's lines stay only while they are within the bound themselves.
TEST_F(TextureManagerTest, TexErrorLogIsBoundedInARunAndKeepsTheLastRunOnlyWithinItsBound)
{
    WriteFallback();
    CRunLogFile& log = TextureErrorLog();
    const size_t bound = log.GetBound();
    log.SetBound(4096);
    struct SCase
    {
        size_t m_uOldBytes;
        bool m_bKept;
    };
    for (const SCase& test : {SCase {100, true}, SCase {4097, false}})
    {
        const std::string old = std::string(test.m_uOldBytes - 1, 'o') + "\n";
        m_Folder.WriteFile("TexError.log", old);
        CRunLogFile::RestartAll();
        CClock::UseManualTime(1000000000);
        CTextureManager& manager = Manager();
        const size_t remembered = 256;
        manager.SetFailureMemory(remembered, CTextureManager::MaxFailureBytesRemembered);
        for (size_t i = 0; i < remembered + 500; ++i)
            manager.Load("missing" + std::to_string(i) + ".png", true, eTextureWorld, 0);
        // One of the names asked for last, a hundred times more: counted, and its count said at the end.
        for (int i = 0; i < 100; ++i)
            manager.Load("missing" + std::to_string(remembered + 400) + ".png", true, eTextureWorld, 0);
        m_pManager.reset();
        CClock::UseRealTime();
        FlushCrashLogRepeats(true);
        const std::string file = m_Folder.ReadFile("TexError.log");
        EXPECT_EQ(file.compare(0, old.size(), old) == 0, test.m_bKept) << test.m_uOldBytes;
        const std::string run = test.m_bKept ? file.substr(old.size()) : file;
        EXPECT_LE(run.size(), size_t(4096)) << test.m_uOldBytes;
        const std::string first = "ERROR: texture manager cannot find: missing0.png\n";
        EXPECT_EQ(run.compare(0, first.size(), first), 0) << test.m_uOldBytes;
        EXPECT_NE(run.find("WARNING: TexError.log has reached 4 KB, its bound for a run: the lines that follow are "
                           "counted, not written, and their number is written when the run ends\n"),
                  std::string::npos);
        const size_t lastLine = run.rfind('\n', run.size() - 2) + 1;
        // Every name once, and the count of the one asked for again.
        const size_t said = remembered + 501;
        const std::string leftOut = std::to_string(said - size_t(std::count(run.begin(), run.end(), '\n') - 2));
        EXPECT_EQ(run.substr(lastLine, run.find(' ', lastLine) - lastLine), leftOut) << run.substr(lastLine);
        EXPECT_NE(run.find("bytes) were left out of TexError.log past its bound\n", lastLine), std::string::npos);
    }
    log.SetBound(bound);
}

TEST_F(TextureManagerTest, AMissingFallbackFileGivesABuiltInRedTexture)
{
    CTextureManager& manager = Manager();
    CTextureEntry* fallback = manager.GetFallback();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->m_sName, "QV_T_Red.png");
    EXPECT_NE(fallback->m_iGLName, -1);
    EXPECT_EQ(CountLines(m_Folder.ReadFile("TexError.log"), "cannot find: QV_T_Red.png"), 1);

    EXPECT_EQ(manager.Load("missing.png", true, eTextureWorld, 0), fallback);
    EXPECT_EQ(manager.Load(CTextureManager::FallbackName, true, eTextureWorld, 0), fallback);
    EXPECT_EQ(DrawnColour(*m_pCache, fallback), (std::vector<int> {255, 0, 0}));

    // It is made again after a context change like any procedural texture.
    manager.ForgetGLNames();
    EXPECT_EQ(fallback->m_iGLName, -1);
    manager.ReloadAll();
    EXPECT_NE(fallback->m_iGLName, -1);
    EXPECT_EQ(DrawnColour(*m_pCache, fallback), (std::vector<int> {255, 0, 0}));
}

TEST_F(TextureManagerTest, QualityAndTheHardwareLimitDropLevels)
{
    WriteFallback();
    m_Folder.WriteFile("data/big.png", SolidPNG(512, 512, 1, 2, 3));
    m_Folder.WriteFile("data/small.png", SolidPNG(128, 128, 1, 2, 3));
    CTextureManager& manager = Manager();
    struct SCase
    {
        const char* m_sFile;
        int m_iQuality;
        GLint m_iWidth;
    } cases[] = {{"big.png", 3, 256}, {"big.png", 2, 128}, {"big.png", 4, 512}, {"big.png", 5, 512}, {"small.png", 2, 128}};
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.m_sFile) + " at quality " + std::to_string(test.m_iQuality));
        manager.SetQuality(test.m_iQuality);
        CTextureEntry* entry = manager.Load(test.m_sFile, true, eTextureWorld, 0);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), test.m_iWidth);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_HEIGHT), test.m_iWidth);
        EXPECT_EQ(entry->m_iWidth, test.m_sFile == std::string("big.png") ? 512 : 128);
        manager.Release(entry);
    }
}

// The driver's limit is played through the function table while the manager reads it.
void SmallLimitGetIntegerv(GLenum name, GLint* value)
{
    *value = name == GL_MAX_TEXTURE_SIZE ? 256 : 4;
}

TEST_F(TextureManagerTest, ATextureOverTheHardwareLimitIsScaledDownWithAWarning)
{
    WriteFallback();
    m_Folder.WriteFile("data/huge.png", SolidPNG(1024, 1024, 9, 9, 9));
    const auto real = g_GLFunctions.glGetIntegerv;
    g_GLFunctions.glGetIntegerv = &SmallLimitGetIntegerv;
    CTextureManager& manager = Manager();
    g_GLFunctions.glGetIntegerv = real;
    EXPECT_EQ(manager.GetMaxTextureSize(), 256);

    manager.Load("huge.png", true, eTextureWorld, 0);
    EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"),
              "WARNING: texture size bigger then max texture size allowed by the hardware (scalling down) "
              "[data/huge.png:1024:1024].\n");
}

TEST_F(TextureManagerTest, LargeWorldTexturesAreCompressedWhereTheDriverCan)
{
    WriteFallback();
    m_Folder.WriteFile("data/a64.png", SolidPNG(64, 64, 1, 2, 3));
    m_Folder.WriteFile("data/a128x64.png", SolidPNG(128, 64, 1, 2, 3));
    CTextureManager& manager = Manager();
    ASSERT_EQ(manager.GetCompressionMethod(), 3);
    struct SCase
    {
        const char* m_sFile;
        int m_iUsage, m_iQuality;
        bool m_bCompressed;
    } cases[] = {{"a64.png", eTextureWorld, 4, false},
                 {"a128x64.png", eTextureWorld, 4, true},
                 {"a128x64.png", eTextureInterface, 4, false},
                 {"a128x64.png", eTextureFull, 5, false}};
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.m_sFile) + " usage " + std::to_string(test.m_iUsage));
        manager.SetQuality(test.m_iQuality);
        CTextureEntry* entry = manager.Load(test.m_sFile, true, test.m_iUsage, 0);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_COMPRESSED_ARB) != 0, test.m_bCompressed);
        if (test.m_bCompressed)
        {
            EXPECT_EQ(LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
        }
        manager.Release(entry);
    }
}

TEST_F(TextureManagerTest, MipLevelsAreTruncatedTwoByTwoMeans)
{
    WriteFallback();
    // R G B A texels of a 4 x 4 image; the top-left block averages to 11 / 4 = 2 (not 3).
    Bytes texels(64);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t((i * 37 + 11) % 256);
    const uint8_t block[4][4] = {{1, 200, 7, 255}, {2, 201, 8, 254}, {3, 202, 9, 253}, {5, 203, 11, 250}};
    const size_t at[4] = {0, 4, 16, 20};  // (0,0) (1,0) (0,1) (1,1)
    for (int t = 0; t < 4; ++t)
        std::copy(block[t], block[t] + 4, texels.begin() + std::ptrdiff_t(at[t]));
    m_Folder.WriteFile("data/mips.png", EncodePNG(4, 4, PNG_COLOR_TYPE_RGBA, 8, texels));
    CTextureManager& manager = Manager();
    CTextureEntry* entry = manager.Load("mips.png", true, eTextureWorld, 0);
    EXPECT_TRUE(entry->m_bAlpha);

    EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 4);
    EXPECT_EQ(LevelParameter(1, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(LevelParameter(2, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(LevelParameter(3, GL_TEXTURE_WIDTH), 0);

    // Expected levels computed as the filter defines them.
    auto mean = [](const Bytes& level, int width, int x, int y, int c) {
        const int row = width * 4;
        return (level[y * 2 * row + x * 8 + c] + level[y * 2 * row + x * 8 + 4 + c] +
                level[(y * 2 + 1) * row + x * 8 + c] + level[(y * 2 + 1) * row + x * 8 + 4 + c]) >> 2;
    };
    Bytes level1(16), level2(4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                level1[(y * 2 + x) * 4 + c] = uint8_t(mean(texels, 4, x, y, c));
    for (int c = 0; c < 4; ++c)
        level2[c] = uint8_t(mean(level1, 2, 0, 0, c));
    EXPECT_EQ(level1[0], 2);

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Bytes read1(16), read2(4);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, read1.data());
    glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, read2.data());
    EXPECT_EQ(read1, level1);
    EXPECT_EQ(read2, level2);
    EXPECT_EQ(BoundParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
}

TEST_F(TextureManagerTest, ALevelContainerGivesItsOwnLevels)
{
    WriteFallback();
    // 4 x 4, 2 x 2 and 1 x 1 levels of grey 10, 20 and 30: not what filtering would make.
    Bytes pixels(16, 10);
    pixels.insert(pixels.end(), 4, 20);
    pixels.push_back(30);
    const uint32_t first = 12 + 12 * 3;
    m_Folder.WriteFile("data/levels.tmap", EncodeTMAP({{4, 4, first}, {2, 2, first + 16}, {1, 1, first + 20}}, pixels));
    // The same container with a level of the wrong size: the chain is made from level 0.
    m_Folder.WriteFile("data/odd.tmap", EncodeTMAP({{4, 4, first}, {1, 1, first + 16}, {1, 1, first + 17}}, Bytes(18, 10)));
    CTextureManager& manager = Manager();

    manager.Load("levels.tmap", true, eTextureInterface, 0);
    Bytes level(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, level.data());
    EXPECT_EQ(level, Bytes(4, 20));
    glGetTexImage(GL_TEXTURE_2D, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, level.data());
    EXPECT_EQ(level[0], 30);

    manager.Load("odd.tmap", true, eTextureInterface, 0);
    EXPECT_EQ(LevelParameter(1, GL_TEXTURE_WIDTH), 2);
    glGetTexImage(GL_TEXTURE_2D, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, level.data());
    EXPECT_EQ(level[0], 10);
}

TEST_F(TextureManagerTest, GreyAlphaImagesAreLuminanceAlphaTextures)
{
    WriteFallback();
    m_Folder.WriteFile("data/ga.png", EncodePNG(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 20, 30, 40, 50, 60, 70, 80}));
    CTextureManager& manager = Manager();
    CTextureEntry* entry = manager.Load("ga.png", false, eTextureInterface, 0);
    ASSERT_NE(entry->m_iGLName, -1);
    EXPECT_GT(LevelParameter(0, GL_TEXTURE_LUMINANCE_SIZE), 0);
    EXPECT_GT(LevelParameter(0, GL_TEXTURE_ALPHA_SIZE), 0);
    Bytes texels(8);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels, (Bytes {10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST_F(TextureManagerTest, ASideThatIsNoPowerOfTwoLeavesAnEntryWithoutTexture)
{
    WriteFallback();
    m_Folder.WriteFile("data/odd.png", SolidPNG(100, 64, 1, 2, 3));
    CTextureManager& manager = Manager();
    CTextureEntry* entry = manager.Load("odd.png", true, eTextureWorld, 0);
    EXPECT_NE(entry, manager.GetFallback());
    EXPECT_EQ(entry->m_iGLName, -1);
    EXPECT_EQ(m_Folder.ReadFile("TexError.log"),
              "ERROR: texture manager cant upload image due to wrong size (not power of 2) [data/odd.png:100:64]!\n"
              "Cannot reload texture: data/odd.png\n");
}

struct SFill
{
    CTextureManager* m_pManager = nullptr;
    int m_iCalls = 0;
};

void FillGreen(CTextureEntry* entry, void* userData)
{
    auto* fill = static_cast<SFill*>(userData);
    ++fill->m_iCalls;
    CImage image;
    image.m_uWidth = 2;
    image.m_uHeight = 2;
    image.m_uBitsPerPixel = 32;
    image.m_aPixels = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    fill->m_pManager->UploadImage(entry, image);
}

TEST_F(TextureManagerTest, ProceduralTexturesAreNamedInBaseFourAndRefilledAfterAContextChange)
{
    WriteFallback();
    m_Folder.WriteFile("data/a.png", SolidPNG(2, 2, 1, 1, 1));
    m_Folder.WriteFile("data/b.png", SolidPNG(2, 2, 1, 1, 1));
    m_Folder.WriteFile("data/c.png", SolidPNG(2, 2, 1, 1, 1));
    CTextureManager& manager = Manager();
    SFill counter {&manager};

    // After the fallback alone: 1.
    CConsole::Instance().Clear();
    CTextureEntry* first = manager.LoadTexture(&FillGreen, &counter, false, eTextureInterface, 0);
    EXPECT_EQ(first->m_sName, "__GeneratedName__1");
    EXPECT_EQ(counter.m_iCalls, 1);
    EXPECT_EQ(CConsole::Instance().Lines(),
              (std::vector<std::string> {"[LoadTexture] 1\n", "[LoadTexture] 2\n", "[LoadTexture] 3\n", "[LoadTexture] 4\n"}));
    EXPECT_EQ(DrawnColour(*m_pCache, first), (std::vector<int> {0, 255, 0}));

    // After four entries 10, after five 11.
    manager.Load("a.png", true, eTextureWorld, 0);
    manager.Load("b.png", true, eTextureWorld, 0);
    EXPECT_EQ(manager.LoadTexture(&FillGreen, &counter, false, eTextureInterface, 0)->m_sName, "__GeneratedName__10");
    EXPECT_EQ(manager.LoadTexture(&FillGreen, &counter, false, eTextureInterface, 0)->m_sName, "__GeneratedName__11");
    EXPECT_EQ(counter.m_iCalls, 3);

    // A context change: every texture goes, and comes back from its file or its callback.
    manager.ForgetGLNames();
    EXPECT_EQ(first->m_iGLName, -1);
    EXPECT_TRUE(manager.IsReloadPending());
    manager.ReloadAll();
    EXPECT_EQ(counter.m_iCalls, 6);
    for (CTextureEntry* entry : manager.Entries())
        EXPECT_NE(entry->m_iGLName, -1) << entry->m_sName;
    EXPECT_EQ(DrawnColour(*m_pCache, first), (std::vector<int> {0, 255, 0}));

    // Nothing happens when nothing was marked; a file gone by then is reported.
    manager.ReloadAll();
    EXPECT_EQ(counter.m_iCalls, 6);
    CFileSystem::RemoveFile("data/a.png");
    manager.MarkForReload();
    manager.ReloadAll();
    EXPECT_EQ(manager.Load("a.png", true, eTextureWorld, 0), manager.GetFallback());
    EXPECT_NE(m_Folder.ReadFile("TexError.log").find("Cannot reload texture: data/a.png, it cannot be opened\n"), std::string::npos);
}

TEST_F(TextureManagerTest, TheGlobalFilterReachesEveryTextureThatFollowsIt)
{
    WriteFallback();
    m_Folder.WriteFile("data/follows.png", SolidPNG(4, 4, 1, 1, 1));
    m_Folder.WriteFile("data/own.png", SolidPNG(4, 4, 1, 1, 1));
    m_Folder.WriteFile("data/flat.png", SolidPNG(4, 4, 1, 1, 1));
    CTextureManager& manager = Manager();
    CTextureEntry* follows = manager.Load("follows.png", true, eTextureWorld, 0);
    CTextureEntry* own = manager.Load("own.png", true, eTextureWorld, eFilterNone);
    CTextureEntry* flat = manager.Load("flat.png", false, eTextureWorld, eFilterTrilinear);
    EXPECT_EQ(flat->m_iFilter, eFilterBilinearNoMipmaps);

    auto minFilter = [&](CTextureEntry* entry) {
        m_pCache->BindTexture2D(entry->m_iGLName);
        return BoundParameter(GL_TEXTURE_MIN_FILTER);
    };
    manager.SetFilter(eFilterTrilinear);
    EXPECT_EQ(minFilter(follows), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(minFilter(own), GL_NEAREST);
    EXPECT_EQ(minFilter(flat), GL_LINEAR);
    manager.SetFilter(0);
    EXPECT_EQ(manager.GetFilter(), eFilterBilinearNoMipmaps);
    EXPECT_EQ(minFilter(follows), GL_LINEAR);
    manager.SetFilter(eFilterBilinear);
    EXPECT_EQ(minFilter(follows), GL_LINEAR_MIPMAP_NEAREST);
}

TEST_F(TextureManagerTest, EmptyTargetsAndTheTextureListDump)
{
    WriteFallback();
    m_Folder.WriteFile("data/textures/stone.png", SolidPNG(4, 4, 1, 1, 1));
    CTextureManager& manager = Manager();
    CTextureEntry* stone = manager.Load("stone.png", true, eTextureWorld, 0);

    CTextureEntry* target = manager.LoadTexture(nullptr, nullptr, true, eTextureWorld, eFilterTrilinear);
    ASSERT_TRUE(manager.UploadRaw(target, 256, 256, 24));
    EXPECT_EQ(target->m_iUsage, eTextureInterface);
    EXPECT_FALSE(target->m_bMipmaps);
    EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(BoundParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_FALSE(manager.UploadRaw(target, 200, 256, 24));

    // The console command writes the list.
    CConsole::Instance().Execute("DumpTextures");
    const std::string dump = m_Folder.ReadFile("texture_list.dmp");
    const long stoneSize = 4 * 4 * 3 + 2 * 2 * 3 + 1 * 1 * 3;
    const long fallbackSize = 2 * 2 * 3 + 1 * 1 * 3;
    const std::string expected = std::string(target->m_sName) + " \t256:256:24 \tsize \t196608 \traw\n" +
                                 "data/textures/stone.png \t4:4:24 \tsize \t" + std::to_string(stoneSize) + " \traw\n" +
                                 "data/textures/QV_T_Red.png \t2:2:24 \tsize \t" + std::to_string(fallbackSize) +
                                 " \traw\n" + "\nSummary mem usage (32bit) : " + std::to_string(196608 + stoneSize + fallbackSize) +
                                 "\n";
    EXPECT_EQ(dump, expected);
    static_cast<void>(stone);
}

} // namespace
