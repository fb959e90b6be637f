// The guide's game on the demo's landscape (docs/writing-a-game.md, "Landscape"), laid out by the
// guide's commands, with its level class holding the guide's picking and path-map members as the
// guide says to put them there, and the guide's car set down on a slope of it, run as programs:
// what each of those says it does, it does.
#include "app/GameEntry.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace
{
constexpr int LandRunTimeLimitMilliseconds = 120'000;

// The guide's Java class of that name, as it stands.
std::string GuideClass(const std::string& name)
{
    for (const SGuideBlock& block : GuideBlocks(GuideText()))
        if (block.m_sLanguage == "java" && block.m_sText.find("public class " + name + " ") != std::string::npos)
            return block.m_sText;
    return "";
}

// A game that asks the level of the demo's file what the guide says it answers, a line for each
// answer on the console (the guide's member that reads a text of the table goes in where it says
// so). The path runs from a hillside south-west of the lake to the far shore.
constexpr const char* LandGame = R"java(
public class GuideLandGame extends Game
{
    MyLandLevel level;

    // The guide's text of the table.

    String Path(String map, Vector start, Vector goal)
    {
        Vector[] path = level.FindPath(start, goal);
        int wet = 0, steep = 0, offHeight = 0;
        for (Vector p : path)
        {
            float h = level.TerrainHeight(p.fX, p.fZ);
            wet += h < level.GetWaterLevel() ? 1 : 0;
            float dx = level.TerrainHeight(p.fX + 24.0f, p.fZ) - level.TerrainHeight(p.fX - 24.0f, p.fZ);
            float dz = level.TerrainHeight(p.fX, p.fZ + 24.0f) - level.TerrainHeight(p.fX, p.fZ - 24.0f);
            steep += Math.hypot(dx, dz) > 48.0f * Math.tan(Math.toRadians(STEEPER_THAN_THE_MAP)) ? 1 : 0;
            offHeight += p.fY != start.fY ? 1 : 0;
        }
        Vector last = path[path.length - 1];
        return "GuideLand: " + map + " path of " + path.length + " points, " + wet + " under water, " + steep
            + " steep, " + offHeight + " off the start's height, ending at (" + Math.round(last.fX) + ", "
            + Math.round(last.fZ) + ")";
    }

    String Picked(Camera camera, int x, int y, ControlObject walker)
    {
        Vector point = new Vector();
        Collision hit = level.Pick(camera, x, y, point);
        String what = hit == null ? "nothing"
                      : hit.Obstacle == null ? "the terrain"
                      : hit.Obstacle == walker ? "the walker" : "another object";
        boolean onGround = Math.abs(point.fY - level.TerrainHeight(point.fX, point.fZ)) < 1.0f;
        return what + (onGround ? " on the ground" : " off the ground");
    }

    public void OnInitialize()
    {
        level = (MyLandLevel) LoadModule("data/Levels/Demo.lvl");
        LogLine("GuideLand: the level is a " + level.getClass().getName());
        level.ConfigurePathFinder(254, false, false);
        Vector start = new Vector(6500.0f, 0.0f, 6500.0f), goal = new Vector(11500.0f, 0.0f, 11500.0f);
        start.fY = level.TerrainHeight(start.fX, start.fZ);
        LogLine(Path("the terrain's", start, goal));
        try
        {
            level.MakePathMap("data/Levels/MyLand.pfm");
        }
        catch (java.io.IOException e)
        {
            LogLine("GuideLand: no path map: " + e);
        }
        LogLine(Path("its own", start, goal));

        Camera camera = (Camera) level.CreateObject("Camera");
        float x = 7632.0f, z = 5241.0f;
        Vector eye = new Vector(x, level.TerrainHeight(x, z) + 250.0f, z);
        camera.FromForwardUpPos(new Vector(x - 9000.0f, eye.fY - 950.0f, z - 9000.0f), new Vector(0.0f, 1.0f, 0.0f),
                                eye);
        level.AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
        level.Activate();
        int w = GetScreenWidth(), h = GetScreenHeight();
        Vector ground = new Vector();
        level.Pick(camera, w / 2, h * 3 / 4, ground);
        MeshObject walker = (MeshObject) level.CreateObjectNoInit("MeshObject");
        walker.MeshName = "data\\Meshes\\Walker.3da";
        walker.InitObject();
        walker.SetPosition(ground);
        LogLine("GuideLand: out of the grid, picked " + Picked(camera, w / 2, h * 3 / 4, walker));
        walker.ActivateOnModule();
        LogLine("GuideLand: in the grid, picked " + Picked(camera, w / 2, h * 3 / 4, walker));
        walker.ClearFlag(0x8);
        LogLine("GuideLand: without 0x8, picked " + Picked(camera, w / 2, h * 3 / 4, walker));
        LogLine("GuideLand: in the sky, picked " + Picked(camera, w / 2, 2, walker));

        Sprite sprite = (Sprite) level.CreateObject("Sprite");
        Vector cursor = sprite.GetMousePos();
        LogLine("GuideLand: the cursor starts at (" + cursor.fX + ", " + cursor.fY + ", " + cursor.fZ + ")");
        level.SetCursorPos(new Vector(320.0f, 240.0f, 0.0f));
        cursor = sprite.GetMousePos();
        LogLine("GuideLand: the cursor is put at (" + cursor.fX + ", " + cursor.fY + ", " + cursor.fZ + ")");

        LogLine("GuideLand: Text.Get gives " + Text.Get("&SUBTITLE&"));
        try
        {
            LogLine("GuideLand: TableText gives " + TableText("SUBTITLE"));
        }
        catch (java.io.UnsupportedEncodingException e)
        {
            LogLine("GuideLand: TableText failed: " + e);
        }
        ExitGame();
    }
}
)java";

// The demo's level file names DemoLevel; the guide's empty DemoLevel extending the game's own
// MyLandLevel makes the loaded level one of the game's class. Its picking finds the terrain, a
// walker of the grid in front of it (not before it joins the grid, nor once its flag 0x8 is
// cleared) and nothing in the sky. The terrain's own path map leads through the lake; the guide's
// map of the game's own keeps the path out of the water and off steep ground, and every point
// keeps the start's height. The level's cursor starts in the corner and SetCursorPos takes x and y.
// A text of the demo's table (Windows-1250) comes out of Text.Get wrong, and of the guide's TableText
// right.
TEST(GuideLandTest, TheLandscapeLevelIsOfTheGamesClassPicksAndWalksRoundTheLake)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "landscape layout"), "");
    const std::string game = folder.Path() + "/MyLand";

    const std::string demoLevel = GuideClass("DemoLevel");
    ASSERT_NE(demoLevel.find("extends MyLandLevel"), std::string::npos) << demoLevel;
    std::string level = GuideClass("MyLandLevel");
    ASSERT_NE(level.rfind('}'), std::string::npos) << level;
    for (const char* members : {"java: members of Module, picking", "java: members of Module, a path map of its own"})
    {
        const std::string text = GuideBlock(GuideText(), members);
        ASSERT_FALSE(text.empty()) << members;
        level.insert(level.rfind('}'), text);
    }
    // The slope the map blocks, in degrees; a little more counts as steep on the path.
    std::smatch steepest;
    static const std::regex Steepest("Math\\.toRadians\\(([0-9.]+)\\)");
    const std::string pathMap = GuideBlock(GuideText(), "java: members of Module, a path map of its own");
    ASSERT_TRUE(std::regex_search(pathMap, steepest, Steepest)) << pathMap;
    std::ofstream(game + "/DemoLevel.java") << demoLevel;
    std::ofstream(game + "/MyLandLevel.java") << level;
    std::string landGame = LandGame;
    const std::string placeholder = "STEEPER_THAN_THE_MAP";
    landGame.replace(landGame.find(placeholder), placeholder.size(),
                     std::to_string(std::stod(steepest[1].str()) + 0.5));
    const std::string tableText = GuideBlock(GuideText(), "java: members of GameObject, a text of the table");
    ASSERT_FALSE(tableText.empty());
    const std::string here = "    // The guide's text of the table.\n";
    landGame.insert(landGame.find(here) + here.size(), tableText);
    std::ofstream(game + "/GuideLandGame.java") << landGame;
    std::ofstream(game + "/game.ini", std::ios::binary)
        << "!JavaGameClassName(s)\r\nJavaGameClassName(\"GuideLandGame\")\r\n";
    const SProgramRun compiled = RunProgramCollecting(std::string(PINWHEEL_JDK_HOME) + "/bin/javac",
                                                      {"-g", "--release", "17", "-encoding", "UTF-8", "-cp",
                                                       game + "/Java", "-d", game + "/Java", game + "/DemoLevel.java",
                                                       game + "/MyLandLevel.java", game + "/GuideLandGame.java"},
                                                      {}, LandRunTimeLimitMilliseconds);
    ASSERT_EQ(compiled.m_iExitCode, 0) << compiled.m_sOutput << compiled.m_sErrors << level;

    fs::current_path(game);
    const SProgramRun run =
        RunProgramCollecting(game + "/Pinwheel", {}, {std::string(ConsoleEchoVariable) + "=1", "ALSOFT_DRIVERS=null"},
                             LandRunTimeLimitMilliseconds);
    fs::current_path(folder.Path());
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    const std::string& out = run.m_sOutput;
    auto said = [&out](const std::string& line) { return out.find("\n" + line + "\n") != std::string::npos; };

    EXPECT_TRUE(said("MyLandLevel: DemoLevel made")) << out;
    EXPECT_TRUE(said("GuideLand: the level is a DemoLevel")) << out;

    EXPECT_TRUE(said("GuideLand: out of the grid, picked the terrain on the ground")) << out;
    EXPECT_TRUE(said("GuideLand: in the grid, picked the walker off the ground")) << out;
    EXPECT_TRUE(said("GuideLand: without 0x8, picked the terrain on the ground")) << out;
    EXPECT_TRUE(said("GuideLand: in the sky, picked nothing off the ground")) << out;

    std::smatch built, own;
    static const std::regex Path(
        "GuideLand: (.*) path of (\\d+) points, (\\d+) under water, (\\d+) steep, (\\d+) off the "
        "start's height, ending at \\((-?\\d+), (-?\\d+)\\)");
    ASSERT_TRUE(std::regex_search(out, built, Path)) << out;
    EXPECT_EQ(built[1].str(), "the terrain's");
    EXPECT_GT(std::stoi(built[3].str()), std::stoi(built[2].str()) / 2) << "most of the way through the lake";
    EXPECT_EQ(built[5].str(), "0");
    const std::string after = built.suffix();
    ASSERT_TRUE(std::regex_search(after, own, Path)) << out;
    SCOPED_TRACE(built[0].str() + "\n" + own[0].str());
    EXPECT_EQ(own[1].str(), "its own");
    EXPECT_EQ(own[3].str(), "0") << "under water";
    EXPECT_EQ(own[4].str(), "0") << "steeper than the map allows";
    EXPECT_EQ(own[5].str(), "0") << "off the start's height";
    EXPECT_EQ(own[6].str() + ", " + own[7].str(), "11500, 11500") << "the goal reached";
    EXPECT_GT(std::stoi(own[2].str()), std::stoi(built[2].str())) << "round the lake";

    EXPECT_TRUE(said("GuideLand: the cursor starts at (0.0, 0.0, 0.0)")) << out;
    EXPECT_TRUE(said("GuideLand: the cursor is put at (320.0, 0.0, 240.0)")) << out;

    // The demo's table is in Windows-1250, its subtitle with an en dash (0x96), which code page
    // 852 reads as "ľ".
    EXPECT_TRUE(said("GuideLand: Text.Get gives Karuzela \u013e wersja demonstracyjna")) << out;
    EXPECT_TRUE(said("GuideLand: TableText gives Karuzela \u2013 wersja demonstracyjna")) << out;
}

// A game that sets the guide's car down (its code, in a level class of its own) on a slope of the
// demo's terrain that rises 34 degrees towards +z, the way the car faces, and drives it up at 800
// for 4 s of game time under a fixed step of 10 ms.
constexpr const char* CarGame = R"java(
public class GuideCarGame extends Game
{
    MeshObject car;
    Vector from;
    float started;
    boolean done = false;

    public void OnPreInitialize(String[] args)
    {
        EnableInputRecording("input.rec", 100.0f);
    }

    public void OnInitialize()
    {
        DemoLevel level = (DemoLevel) LoadModule("data/Levels/Demo.lvl");
        level.SetExtents(new Vector(100000.0f, 100000.0f, 100000.0f));
        Camera camera = (Camera) level.CreateObject("Camera");
        level.AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
        level.Activate();
        car = level.SetDownTheGuidesCar(11600.0f, 3800.0f);
        car.SetSpeedValue(800.0f);
        from = car.GetPosition();
        started = GetTime();
    }

    public void OnFrame()
    {
        if (done || GetTime() - started < 4.0f)
            return;
        done = true;
        Vector to = car.GetPosition();
        LogLine("GuideCar: up " + Math.round(to.fY - from.fY) + ", along z " + Math.round(to.fZ - from.fZ));
        ExitGame();
    }
}
)java";

// Set down as the guide says on a slope of 34 degrees, the car has all its wheels on the ground
// and drives up it: nothing holds it. Set down by the height under its middle, as the guide used
// to say, its uphill wheels started in the slope, and it stayed held there at 0 km/h.
TEST(GuideLandTest, TheGuidesCarSetDownOnASlopeDrivesUpIt)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    ASSERT_EQ(RunGuideCommands(folder.Path(), "landscape layout"), "");
    const std::string game = folder.Path() + "/MyLand";
    std::string setDown = GuideBlock(GuideText(), "java: statements in Module, a car set down");
    const std::string where = "float x = 5000.0f, z = 5000.0f;";
    ASSERT_NE(setDown.find(where), std::string::npos) << setDown;
    setDown.replace(setDown.find(where), where.size(), "float x = xAt, z = zAt;");
    std::ofstream(game + "/DemoLevel.java") << "public class DemoLevel extends Module\n{\n"
                                               "    public MeshObject SetDownTheGuidesCar(float xAt, float zAt)\n    {\n"
                                            << setDown << "        return car;\n    }\n}\n";
    std::ofstream(game + "/GuideCarGame.java") << CarGame;
    std::ofstream(game + "/game.ini", std::ios::binary)
        << "!JavaGameClassName(s)\r\nJavaGameClassName(\"GuideCarGame\")\r\n";
    const SProgramRun compiled = RunProgramCollecting(std::string(PINWHEEL_JDK_HOME) + "/bin/javac",
                                                      {"-g", "--release", "17", "-encoding", "UTF-8", "-cp",
                                                       game + "/Java", "-d", game + "/Java", game + "/DemoLevel.java",
                                                       game + "/GuideCarGame.java"},
                                                      {}, LandRunTimeLimitMilliseconds);
    ASSERT_EQ(compiled.m_iExitCode, 0) << compiled.m_sOutput << compiled.m_sErrors;

    fs::current_path(game);
    const SProgramRun run =
        RunProgramCollecting(game + "/Pinwheel", {}, {std::string(ConsoleEchoVariable) + "=1", "ALSOFT_DRIVERS=null"},
                             LandRunTimeLimitMilliseconds);
    fs::current_path(folder.Path());
    EXPECT_FALSE(run.m_bTimedOut);
    EXPECT_EQ(run.m_iExitCode, 0) << run.m_sErrors;
    const std::string& out = run.m_sOutput;
    EXPECT_EQ(out.find("m_nLastCollisionCounter"), std::string::npos) << out;
    std::smatch drove;
    static const std::regex Drove("GuideCar: up (-?\\d+), along z (-?\\d+)");
    ASSERT_TRUE(std::regex_search(out, drove, Drove)) << out;
    EXPECT_GT(std::stoi(drove[1].str()), 500) << drove[0].str();
    EXPECT_GT(std::stoi(drove[2].str()), 700) << drove[0].str();
}
}  // namespace
