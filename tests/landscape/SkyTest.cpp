/*
 * Builds skies from script text or from the bytes of chunk 11 and checks what they then report
 * through their getters. A script goes through the fixture's folder and is opened by the bare name
 * given to CSky, while record tests load chunk bytes into a default sky with LoadFromChunks. Saved
 * bytes are compared with the loaded chunk or read into a second sky, so loading and saving are
 * checked against each other. Refusals are looked for both in the sky's state and in crash.log.
 */
#include "LandscapeTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

// The sky without a display: scripts, the record of chunk 11 and what a saved sky keeps.
namespace
{
using namespace LandscapeFixtures;

// A script declares its functions with their argument types (f float, i integer, s string) before
// using them. The types matter to the result: the first test declares Height again as an integer
// and its value no longer arrives.
const char* const SkyDeclarations =
    "!SkyLight()\r\n!SkyLevel()\r\n!Sun()\r\n!LensFlare()\r\n!SkyMesh(s)\r\n!Texture(s)\r\n!Position(f,f,f)\r\n"
    "!Size(f,f)\r\n!LayerNumber(i)\r\n!Height(f)\r\n!Alpha(f)\r\n!Scroll(f,f)\r\n!MapCoords(f,f,f,f)\r\n";

// googletest makes a new fixture object for each test, so m_Folder is set up anew and a script
// name can be used again in another test.
class CSkyTest : public testing::Test
{
protected:
    void WriteScript(const std::string& name, const std::string& body) const
    {
        m_Folder.WriteFile(name, std::string(SkyDeclarations) + body);
    }

    // The log's text from a size measured earlier. That size must not exceed the log's present
    // length, or substr throws.
    std::string Logged(size_t before) const { return m_Folder.ReadFile("crash.log").substr(before); }

    CTestFolder m_Folder;
};

TEST_F(CSkyTest, AScriptGivesLevelsLightAndSunAndAnIntegerHeightCountsAsZero)
{
    // The second Height declaration stands between the two SkyLevel blocks, so the first block
    // passes 12.5 as a float and the second passes 12 as an integer. The latter is expected to
    // read as 0.0, not as 12 and not as the 16.0 of a level no block filled.
    WriteScript("clear.sky", "SkyLight() {\r\nTexture(\"light.tga\")\r\nPosition(1.0,2.0,3.0)\r\nSize(4.0,5.0)\r\n"
                             "LayerNumber(3)\r\n}\r\n"
                             "SkyLevel() {\r\nHeight(12.5)\r\nAlpha(0.5)\r\nScroll(0.25,0.75)\r\n}\r\n"
                             "!Height(i)\r\nSkyLevel() {\r\nHeight(12)\r\n}\r\n"
                             "Sun() {\r\nPosition(0.0,1.0,1.0)\r\nTexture(\"sun.tga\")\r\nLensFlare() {\r\n"
                             "MapCoords(0.0,0.0,0.5,0.5)\r\nMapCoords(0.5,0.0,1.0,0.5)\r\nMapCoords(0.0,0.5,0.5,1.0)\r\n"
                             "Texture(\"flare.tga\")\r\n}\r\n}\r\n");
    CSky sky("clear.sky");
    EXPECT_FALSE(sky.IsFailed());
    EXPECT_TRUE(sky.IsBuilt());
    EXPECT_EQ(sky.GetMesh(), nullptr);
    ASSERT_EQ(sky.GetLevelCount(), 2);
    EXPECT_FLOAT_EQ(sky.GetLevel(0).m_fHeight, 12.5f);
    EXPECT_FLOAT_EQ(sky.GetLevel(0).m_fAlpha, 0.5f);
    EXPECT_FLOAT_EQ(sky.GetLevel(0).m_afScroll[1], 0.75f);
    // The script sets no such value, so 8.0 is what a level starts with; likewise the second
    // level, which has no Alpha call, keeps 1.0 below.
    EXPECT_FLOAT_EQ(sky.GetLevel(0).m_afExtra[0], 8.0f);
    EXPECT_FLOAT_EQ(sky.GetLevel(1).m_fHeight, 0.0f);
    EXPECT_FLOAT_EQ(sky.GetLevel(1).m_fAlpha, 1.0f);
    EXPECT_FLOAT_EQ(sky.GetLevel(2).m_fHeight, 16.0f);  // never read
    EXPECT_TRUE(sky.HasLight());
    EXPECT_FLOAT_EQ(sky.GetLightPosition().z, 3.0f);
    EXPECT_EQ(sky.GetLightLayer(), 3);
    ASSERT_TRUE(sky.HasSun());
    EXPECT_FLOAT_EQ(sky.GetSunDirection().z, 1.0f);
    // ASSERT rather than EXPECT, because the next lines go through the pointer.
    ASSERT_NE(sky.GetSun()->m_pFlare, nullptr);
    EXPECT_EQ(sky.GetSun()->m_pFlare->m_iCount, 3);
    // MapCoords splits into two corners: the third call (0.0,0.5,0.5,1.0) has the second corner
    // (0.5,1.0), whose element 1 is 1.0.
    EXPECT_FLOAT_EQ(sky.GetSun()->m_pFlare->m_afSecond[2][1], 1.0f);
    EXPECT_FALSE(sky.GetSun()->m_bFlareMissing);
}

TEST_F(CSkyTest, EightLevelsTexturesAndFlareElementsAreKeptAndTheNinthRefused)
{
    std::string body;
    // Each height equals its block's index, so level 7 at 7.0 proves that the first eight stay in
    // order and the ninth, 8.0, did not overwrite the last.
    for (int i = 0; i < 9; ++i)
        body += "SkyLevel() {\r\nHeight(" + std::to_string(i) + ".0)\r\n}\r\n";
    body += "Sun() {\r\n";
    for (int i = 0; i < 9; ++i)
        body += "Texture(\"sun" + std::to_string(i) + ".tga\")\r\n";
    body += "LensFlare() {\r\n";
    for (int i = 0; i < 9; ++i)
        body += "MapCoords(0.0,0.0,1.0,1.0)\r\n";
    body += "}\r\n}\r\n";
    WriteScript("many.sky", body);
    CSky sky("many.sky");
    EXPECT_EQ(sky.GetLevelCount(), 8);
    EXPECT_FLOAT_EQ(sky.GetLevel(7).m_fHeight, 7.0f);
    EXPECT_EQ(sky.GetSun()->m_iTextureCount, 8);
    EXPECT_EQ(sky.GetSun()->m_pFlare->m_iCount, 8);
    const std::string log = m_Folder.ReadFile("crash.log");
    EXPECT_NE(log.find("sky script many.sky has more than 8 SkyLevel blocks - the rest are ignored"), std::string::npos);
    EXPECT_NE(log.find("gives the sun more than 8 textures"), std::string::npos);
    EXPECT_NE(log.find("gives the lens flare more than 8 elements"), std::string::npos);
}

TEST_F(CSkyTest, AScriptThatCannotBeReadOrAMissingMeshLeavesAFailedSky)
{
    CSky missing("none.sky");
    EXPECT_TRUE(missing.IsFailed());
    WriteScript("mesh.sky", "SkyMesh(\"nothere.3da\")\r\n");
    CSky noMesh("mesh.sky");
    EXPECT_TRUE(noMesh.IsFailed());
    // Drawing a failed sky does nothing (and needs no context).
    noMesh.Render();
}

TEST_F(CSkyTest, TheRecordBuildsTheSunAndItsFlareFromWhatItHolds)
{
    // A count of -1 comes out as the number of elements listed: 2 for "full", 1 for "no flare
    // texture". The counts 9 and -7 fall outside the eight places a flare has, and leave it with 0
    // elements and marked missing.
    struct SCase
    {
        const char* m_sWhat;
        CSkyRecordFixture m_Record;
        bool m_bFailed, m_bNoSun, m_bFlareMissing;
        int m_iFlareCount;
    } cases[] = {
        {"full", {"sky.3da", {0, 1, 0}, "sun.tga", "flare.tga", {{0, 0, 1, 1}, {0, 0, 1, 1}}, -1}, true, false, false, 2},
        {"nine elements", {"sky.3da", {0, 1, 0}, "sun.tga", "flare.tga", {{0, 0, 1, 1}}, 9}, true, false, true, 0},
        {"negative count", {"sky.3da", {0, 1, 0}, "sun.tga", "flare.tga", {{0, 0, 1, 1}}, -7}, true, false, true, 0},
        {"no flare texture", {"sky.3da", {0, 1, 0}, "sun.tga", "", {{0, 0, 1, 1}}, -1}, true, false, true, 1},
        {"no sun", {"sky.3da", {0, 1, 0}, "", "flare.tga", {}, -1}, true, true, false, 0},
        {"no mesh", {"", {0, 1, 0}, "sun.tga", "flare.tga", {}, -1}, true, false, false, 0},
    };
    for (const SCase& c : cases)
    {
        CSky sky;
        LoadFromChunks(sky, CChunkWriter().Chunk(11, SkyRecordBytes(c.m_Record)).Bytes());
        EXPECT_EQ(sky.IsFailed(), c.m_bFailed) << c.m_sWhat;  // no mesh list: no mesh loads
        // Without a mesh name no sun is made at all, so GetSun must not be followed and the row's
        // remaining columns are not compared.
        if (c.m_Record.m_sMesh.empty())
        {
            EXPECT_FALSE(sky.HasSun()) << c.m_sWhat;
            continue;
        }
        ASSERT_TRUE(sky.HasSun()) << c.m_sWhat;
        // A record with a mesh but no sun texture still makes a sun, which is hidden; HasSun alone
        // does not tell the two apart.
        EXPECT_EQ(sky.IsSunHidden(), c.m_bNoSun) << c.m_sWhat;
        if (c.m_bNoSun)
            continue;
        EXPECT_EQ(sky.GetSun()->m_bFlareMissing, c.m_bFlareMissing) << c.m_sWhat;
        EXPECT_EQ(sky.GetSun()->m_pFlare->m_iCount, c.m_iFlareCount) << c.m_sWhat;
    }
}

TEST_F(CSkyTest, Chunk11Of912BytesIsWrittenBackAsReadAndOtherSizesAreRefused)
{
    CSkyRecordFixture record = {"Data\\Meshes\\sky.3da", {0.5f, 0.5f, -0.25f}, "sun.tga", "flare.tga",
                                {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}}, -1};
    // The 912 bytes add up as three names of 256, a direction of 12, eight flare elements of 16
    // and a count of 4.
    std::vector<uint8_t> bytes = SkyRecordBytes(record);
    bytes[200] = 'x';  // past the name's terminator: kept as it was
    const std::vector<uint8_t> chunk = CChunkWriter().Chunk(11, bytes).Bytes();
    CSky sky;
    LoadFromChunks(sky, chunk);
    EXPECT_EQ(sky.GetRecord().m_sMesh, "Data\\Meshes\\sky.3da");
    // Equality of the whole chunk, the stray 'x' included, means that Save must hand back the
    // bytes it read; names written afresh from the strings would lose it.
    EXPECT_EQ(SavedBytes(sky), chunk);

    // A name that fills its field without a terminator stops at the field's end, whatever
    // follows it: the next name, or the flare's first coordinate (0.1, no zero byte).
    struct SCase
    {
        const char* m_sWhat;
        std::string m_sMesh, m_sSun, m_sFlare;
    } cases[] = {
        {"mesh", std::string(300, 'm'), "sun.tga", "flare.tga"},
        {"sun", "sky.3da", std::string(300, 's'), "flare.tga"},
        {"flare", "sky.3da", "sun.tga", std::string(300, 'f')},
    };
    // One name per case is too long; for the other two substr(0, 256) returns the whole name, so
    // the same three checks serve all cases.
    for (const SCase& c : cases)
    {
        CSkyRecordFixture full = {c.m_sMesh, {0, 1, 0}, c.m_sSun, c.m_sFlare, {{0.1f, 0.1f, 1, 1}}, -1};
        const std::vector<uint8_t> fullChunk = CChunkWriter().Chunk(11, SkyRecordBytes(full)).Bytes();
        CSky bounded;
        LoadFromChunks(bounded, fullChunk);
        EXPECT_EQ(bounded.GetRecord().m_sMesh, c.m_sMesh.substr(0, 256)) << c.m_sWhat;
        EXPECT_EQ(bounded.GetRecord().m_sSunTexture, c.m_sSun.substr(0, 256)) << c.m_sWhat;
        EXPECT_EQ(bounded.GetRecord().m_sFlareTexture, c.m_sFlare.substr(0, 256)) << c.m_sWhat;
        EXPECT_FLOAT_EQ(bounded.GetRecord().m_afFirst[0][0], 0.1f) << c.m_sWhat;
        EXPECT_EQ(SavedBytes(bounded), fullChunk) << c.m_sWhat;
    }

    // One byte short, one byte over and an empty payload: the size must match exactly, and a
    // longer record is not read as far as it is known.
    for (size_t size : {size_t(911), size_t(913), size_t(0)})
    {
        CSky wrong;
        // Measured before the load, so that Logged sees just what this sky reports.
        const size_t before = m_Folder.ReadFile("crash.log").size();
        std::vector<uint8_t> cut = SkyRecordBytes(record);
        cut.resize(size, 0);
        LoadFromChunks(wrong, CChunkWriter().Chunk(11, cut).Bytes());
        EXPECT_TRUE(wrong.IsFailed()) << size;
        EXPECT_FALSE(wrong.HasSun());
        EXPECT_NE(Logged(before).find("the sky record holds " + std::to_string(size) + " bytes instead of 912"),
                  std::string::npos);
    }
}

TEST_F(CSkyTest, ASkyOfAScriptSavesWhatItShows)
{
    WriteScript("saved.sky", "SkyMesh(\"sky.3da\")\r\nSun() {\r\nPosition(0.25,0.5,-1.0)\r\nTexture(\"sun.tga\")\r\n"
                             "LensFlare() {\r\nMapCoords(0.0,0.0,0.5,0.5)\r\nMapCoords(0.5,0.5,1.0,1.0)\r\n"
                             "Texture(\"flare.tga\")\r\n}\r\n}\r\n");
    CSky sky("saved.sky");
    const std::vector<uint8_t> saved = SavedBytes(sky);
    // The chunk's header takes 6 bytes ahead of the record.
    ASSERT_EQ(saved.size(), 6u + 912u);
    CSky reloaded;
    LoadFromChunks(reloaded, saved);
    const ::SkyRecord& record = reloaded.GetRecord();
    EXPECT_EQ(record.m_sMesh, "sky.3da");
    EXPECT_FLOAT_EQ(record.m_vSunDirection.x, 0.25f);
    EXPECT_FLOAT_EQ(record.m_vSunDirection.z, -1.0f);
    EXPECT_EQ(record.m_sSunTexture, "sun.tga");
    EXPECT_EQ(record.m_sFlareTexture, "flare.tga");
    EXPECT_EQ(record.m_iFlareCount, 2);
    // The second MapCoords call ends in the corner (1.0,1.0); a mix-up with its first corner would
    // give 0.5.
    EXPECT_FLOAT_EQ(record.m_afSecond[1][0], 1.0f);
    ASSERT_TRUE(reloaded.HasSun());
    EXPECT_FLOAT_EQ(reloaded.GetSunDirection().y, 0.5f);

    // A direction set later is saved too.
    sky.SetSunDirection({0.0f, -1.0f, 0.0f});
    // Saving the same sky a second time shows that the record takes the present direction, not the
    // one from the script or the first save.
    CSky again;
    LoadFromChunks(again, SavedBytes(sky));
    EXPECT_FLOAT_EQ(again.GetSunDirection().y, -1.0f);
}

TEST_F(CSkyTest, SettersReachTheSunOnlyWhenThereIsOne)
{
    CSky empty;
    empty.SetSunDirection({1, 2, 3});
    empty.SetSunOpacity(0.25f);
    empty.SetLightTexture("light.tga");
    EXPECT_FALSE(empty.HasSun());
    EXPECT_FLOAT_EQ(empty.GetSunDirection().x, 0.0f);
    EXPECT_FLOAT_EQ(empty.GetSunOpacity(), 0.0f);
    // The colour belongs to the sky itself, so it is kept even without a sun.
    empty.SetColor(0.5f, 0.25f, 1.0f);
    EXPECT_FLOAT_EQ(empty.GetColor().y, 0.25f);

    WriteScript("sun.sky", "Sun() {\r\nTexture(\"sun.tga\")\r\n}\r\n");
    CSky sky("sun.sky");
    sky.SetSunDirection({1, 2, 3});
    sky.SetSunOpacity(0.25f);
    sky.SetLightTexture("light.tga");
    EXPECT_FLOAT_EQ(sky.GetSunDirection().y, 2.0f);
    EXPECT_FLOAT_EQ(sky.GetSunOpacity(), 0.25f);
    // The count stays at the script's one texture: SetLightTexture does not append to the sun's
    // list.
    EXPECT_EQ(sky.GetSun()->m_iTextureCount, 1);
}
}  // namespace
