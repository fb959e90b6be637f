/*
 * Paints a known two-colour frame into a small GL context, saves it as TGA through the screenshot
 * and image writers, and checks the bytes on disk, the numbering of the files and the refusals.
 * The rendering tests first make a test folder, then a context, then draw, because the writers
 * take relative names that are read back from that folder and read the pixels of the current
 * context. The numbering rule is also tested alone, with plain files and no context.
 */
#include "render/GLCalls.h"
#include "render/ImageLib.h"
#include "render/Screenshot.h"

#include "core/Console.h"
#include "GLTestContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Top half one colour, bottom half another, so that the row order shows in the file.
void ClearTwoColours(int width, int height)
{
    glViewport(0, 0, width, height);
    // glClear obeys the scissor box but not the viewport, so a scissor test left on would keep the
    // first colour from filling the whole frame.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1.0f, 0.2f, 0.6f, 1.0f);  // 255, 51, 153
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor box is measured from the lower left corner, so the second clear repaints the
    // bottom half only: rows 0 to 299 of a 600-row frame.
    glScissor(0, 0, width, height / 2);
    glClearColor(0.0f, 0.4f, 1.0f, 1.0f);  // 0, 102, 255
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

TEST(ScreenshotTest, AScreenshotIsAHeaderAndTheFrameInBlueGreenRedFromTheBottomUp)
{
    CTestFolder folder;
    CGLTestContext context(800, 600);
    ASSERT_TRUE(context.IsReady());
    ClearTwoColours(800, 600);

    ASSERT_TRUE(TakeScreenshot());
    const std::string file = folder.ReadFile("ScreenShot000.tga");
    // An 18-byte header, then 800 * 600 texels of 3 bytes = 1440000.
    ASSERT_EQ(file.size(), 18u + 1440000u);
    // The sizes are stored low byte first: 0x20, 0x03 is 0x0320 = 800 and 0x58, 0x02 is 0x0258 =
    // 600.
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02, 24, 0};
    EXPECT_EQ(file.substr(0, 18), std::string(reinterpret_cast<const char*>(header), 18));
    auto texel = [&](int x, int y) {
        // Row 0 is the bottom one. Texel (0, 300) starts at 18 + 300 * 800 * 3 = 720018, the first
        // byte of the upper half.
        size_t at = 18 + (size_t(y) * 800 + x) * 3;
        // The cast to uint8_t comes first because char may be signed: a stored 255 would otherwise
        // turn into -1.
        return std::vector<int> {uint8_t(file[at]), uint8_t(file[at + 1]), uint8_t(file[at + 2])};
    };
    EXPECT_EQ(texel(0, 0), (std::vector<int> {255, 102, 0}));      // bottom left
    // Rows 299 and 300 lie on either side of the colour change, so a picture shifted by one row
    // fails here.
    EXPECT_EQ(texel(799, 299), (std::vector<int> {255, 102, 0}));
    EXPECT_EQ(texel(0, 300), (std::vector<int> {153, 51, 255}));   // upper half
    EXPECT_EQ(texel(799, 599), (std::vector<int> {153, 51, 255}));

    // ScreenShot000.tga now exists, so the second call has to move on to 001.
    ASSERT_TRUE(TakeScreenshot());
    EXPECT_TRUE(folder.Exists("ScreenShot001.tga"));
}

TEST(ScreenshotTest, AGrabbedImageWritesTheSameFileAsTheScreen)
{
    CTestFolder folder;
    CGLTestContext context(64, 48);
    ASSERT_TRUE(context.IsReady());
    ClearTwoColours(64, 48);

    std::unique_ptr<CImage> image = GrabScreenImage(64, 48);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->m_uBitsPerPixel, 24u);
    // Image rows run from the top: the first texel is the upper colour, in R G B.
    EXPECT_EQ(image->m_aPixels[0], 255);
    EXPECT_EQ(image->m_aPixels[1], 51);
    EXPECT_EQ(image->m_aPixels[2], 153);
    EXPECT_EQ(WriteImageTGA(*image, "grabbed.tga"), 1);
    // Nothing is drawn between the grab and this call, so both files come from the same frame.
    ASSERT_TRUE(WriteScreenTGA(64, 48, "screen.tga"));
    // The image holds R G B from the top and the file B G R from the bottom, so equal files show
    // that the image writer turns both orders round.
    EXPECT_EQ(folder.ReadFile("grabbed.tga"), folder.ReadFile("screen.tga"));

    // What the writer wrote, the reader reads back.
    std::unique_ptr<CImage> reread = ImageLib::LoadImage("grabbed.tga");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->m_aPixels, image->m_aPixels);

    // A missing folder is not created: the write fails and returns 0.
    EXPECT_EQ(WriteImageTGA(*image, "no/such/folder/x.tga"), 0);
}

// A FIFO, a folder or a link to a device where a picture goes is neither waited on nor written
// into: the write is refused with a line naming it, and a screenshot takes the next number.
TEST(ScreenshotTest, APictureIsNotWrittenIntoAFifoAFolderOrADevice)
{
    CTestFolder folder;
    CGLTestContext context(16, 16);
    ASSERT_TRUE(context.IsReady());
    ClearTwoColours(16, 16);
    MakeFifo(folder.Path() + "/pipe.tga");
    std::filesystem::create_directory(folder.Path() + "/folder.tga");
    std::filesystem::create_symlink("/dev/null", folder.Path() + "/null.tga");
    const std::unique_ptr<CImage> image = GrabScreenImage(16, 16);
    ASSERT_TRUE(image);
    const struct
    {
        // m_sName is both the file to write and the name expected in the log line; m_sKind is the
        // wording that ends that line.
        const char* m_sName;
        const char* m_sKind;
    } cases[] = {{"pipe.tga", "a FIFO"}, {"folder.tga", "a folder"}, {"null.tga", "a character device"}};
    // The screen's picture is read on this thread, which holds the context; both go through one
    // file writer.
    EXPECT_TRUE(FinishesWithoutWaitingOn(folder.Path() + "/pipe.tga", [&] {
        for (const auto& test : cases)
            EXPECT_EQ(WriteImageTGA(*image, test.m_sName), 0) << test.m_sName;
    }));
    // The FIFO is left out here because this call runs on the test's own thread, where a blocking
    // open would hang the test.
    for (const auto& test : cases)
        if (std::string(test.m_sKind) != "a FIFO")
            EXPECT_FALSE(WriteScreenTGA(16, 16, test.m_sName)) << test.m_sName;
    const std::string log = folder.ReadFile("crash.log");
    // The folder and the device link have been refused twice by now, once by each writer, yet
    // their line is expected in the log once.
    for (const auto& test : cases)
        EXPECT_EQ(CountOf(log, std::string("ERROR: [WriteTGA] ") + test.m_sName + " is not written: it is " +
                                   test.m_sKind + "\n"),
                  1u)
            << log;
    // A refused write must also leave what stood there in place, not replace it with a regular
    // file.
    EXPECT_TRUE(std::filesystem::is_fifo(folder.Path() + "/pipe.tga"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Path() + "/null.tga"));

    // A FIFO of a screenshot's name holds its number.
    MakeFifo(folder.Path() + "/ScreenShot000.tga");
    EXPECT_TRUE(TakeScreenshot());
    // A 16 x 16 picture is 18 + 768 = 786 bytes.
    EXPECT_EQ(folder.ReadFile("ScreenShot001.tga").size(), 18u + 16u * 16u * 3u);
    EXPECT_TRUE(std::filesystem::is_fifo(folder.Path() + "/ScreenShot000.tga"));
}

TEST(ScreenshotNumberTest, NumbersRunOnAndNeverOverwriteAfter999)
{
    struct SCase
    {
        const char* m_sName;
        std::vector<std::string> m_aPresent;
        std::string m_sNext;
    };
    // All the names from 000 to 999, for the case where no number is left.
    std::vector<std::string> all;
    for (int i = 0; i < 1000; ++i)
    {
        char name[32];
        snprintf(name, sizeof name, "ScreenShot%03d.tga", i);
        all.push_back(name);
    }
    // The next number is the highest present plus one; once 999 is present, it is the lowest free
    // one. Only names with exactly three digits count, in either letter case, so 12 and 0005 are
    // passed over. With no number free the name is empty.
    const std::vector<SCase> cases = {
        {"empty folder", {}, "ScreenShot000.tga"},
        {"after 000", {"ScreenShot000.tga"}, "ScreenShot001.tga"},
        {"after 009", {"ScreenShot009.tga"}, "ScreenShot010.tga"},
        {"after 099", {"ScreenShot099.tga"}, "ScreenShot100.tga"},
        {"after 999 the first free number", {"ScreenShot999.tga"}, "ScreenShot000.tga"},
        {"after 999 past the taken ones", {"ScreenShot000.tga", "ScreenShot001.tga", "ScreenShot999.tga"},
         "ScreenShot002.tga"},
        {"the highest counts, not the order of the listing", {"screenshot041.TGA", "ScreenShot007.tga"},
         "ScreenShot042.tga"},
        {"other names do not count", {"ScreenShotXYZ.tga", "ScreenShot12.tga", "ScreenShot0005.tga"},
         "ScreenShot000.tga"},
        {"every number taken", all, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        // A new folder for each case, so that files of the case before do not count.
        CTestFolder folder;
        for (const std::string& name : test.m_aPresent)
            folder.WriteFile(name, "old");
        EXPECT_EQ(NextScreenshotName(), test.m_sNext);
    }
}

TEST(ScreenshotNumberTest, WithEveryNumberTakenNothingIsOverwritten)
{
    CTestFolder folder;
    CGLTestContext context(16, 16);
    ASSERT_TRUE(context.IsReady());
    for (int i = 0; i < 1000; ++i)
    {
        char name[32];
        snprintf(name, sizeof name, "ScreenShot%03d.tga", i);
        folder.WriteFile(name, "old");
    }
    // The context is ready and drawable, so the refusal can be put down to the names alone.
    EXPECT_FALSE(TakeScreenshot());
    // 000 is where the search for a free number would start again after 999, so it is the file
    // checked for its old content.
    EXPECT_EQ(folder.ReadFile("ScreenShot000.tga"), "old");
    EXPECT_NE(folder.ReadFile("crash.log").find("screenshot skipped"), std::string::npos);
}

} // namespace
