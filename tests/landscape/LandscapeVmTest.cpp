#include "LandscapeTestSupport.h"
#include "WorldVmTestSupport.h"

#include "script/JavaLocalFrame.h"
#include "script/ScriptManager.h"
#include "world/ObjectFactory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

// The landscape natives of Module and GameObject called from Java; one VM per test process.
namespace
{
class CLandscapeVmTest : public CWorldVmTest
{
protected:
    CLandscapeVmTest() : CWorldVmTest("/tests/landscape/JavaFixtures", "LandscapeScript") {}

    std::string Script(const char* method, jobject argument)
    {
        return CWorldVmTest::Script(method, "(LModule;)Ljava/lang/String;", argument);
    }
};

TEST_F(CLandscapeVmTest, ModuleNativesReachTheLevelsLandscapeAndAnswerPlainlyWithoutIt)
{
    auto* level = static_cast<CLevel*>(CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(Script("Bare", level->GetPeer()),
              "horizon false height 0.0 size null faces 0,0,0 water 1.0 sky null sun null");
    // No word of a subsystem that is not there: the landscape is built in.
    EXPECT_EQ(CrashLog().find("is not built in"), std::string::npos) << CrashLog();

    m_Folder.WriteFile("ramp.raw", LandscapeFixtures::RawHeightMap(17, 17, [](int x, int) { return 10.0f * float(x); }));
    auto* terrain = new CTerrain();
    ASSERT_TRUE(terrain->Init("ramp.raw", "c.tga", "d.tga", nullptr, 160, 255, -320, 4));
    level->SetTerrain(terrain);
    level->SetTrees(new CTrees(level));
    m_Folder.WriteFile("sun.sky", "!Sun()\r\n!Position(f,f,f)\r\nSun() {\r\nPosition(0.0,1.0,0.0)\r\n}\r\n");
    // The ramp's far edge: sample 160 of 255, packed as 2570 of 4096 units of 255.
    EXPECT_EQ(Script("Dressed", level->GetPeer()),
              "horizon true -> false height 160.0 size 160.0,255.0,320.0 sky 0.5,0.25,1.0 sun 0.0,0.0,-1.0");
    EXPECT_FLOAT_EQ(level->GetTrees()->GetVisibilityRange(), 5000.0f);
    EXPECT_FLOAT_EQ(level->GetTrees()->GetLODFactor(), 0.5f);
    ASSERT_NE(level->GetSky(), nullptr);
    EXPECT_FLOAT_EQ(level->GetSky()->GetSunOpacity(), 0.5f);
    EXPECT_FALSE(level->GetSky()->IsBlinding());

    EXPECT_FALSE(TreesDisabled());
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass script = env->FindClass("LandscapeScript");
        env->CallStaticVoidMethod(script, env->GetStaticMethodID(script, "Disable", "(LGameObject;)V"), level->GetPeer());
        Manager().CheckJavaException();
    }
    EXPECT_TRUE(TreesDisabled());
    TreesDisabled() = false;
    level->Destroy();
    delete level;
}

// The demo level's terrain traced by game code with TraceTerrain: probes that start just beside a
// line where the terrain's nodes meet, straight down or slanted across it, stop on the ground.
TEST_F(CLandscapeVmTest, TraceTerrainFromJavaStopsOnTheDemosGroundBesideNodeLines)
{
    std::ifstream file(BinaryDir() + "/demo/data/Landscape/Height.raw", std::ios::binary);
    ASSERT_TRUE(file) << "the demo level's height map";
    m_Folder.WriteFile("demo.raw", std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
    auto* level = static_cast<CLevel*>(CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0));
    ASSERT_NE(level, nullptr);
    auto* terrain = new CTerrain();
    ASSERT_TRUE(terrain->Init("demo.raw", "c.tga", "d.tga", nullptr, 25600, 3000, 25600, 96));
    level->SetTerrain(terrain);
    EXPECT_EQ(Script("NodeLineProbes", level->GetPeer()), "2880 probes");
    level->Destroy();
    delete level;
}
}  // namespace
