// The demo's car as a vehicle of a real level, on terrains made for each case and driven through
// the level's own frames under a fixed step: held on a slope it was started into, or on a block,
// it says which vehicle, where and what holds it; driven off the terrain's edge it says so once;
// with straight wheels on flat ground it holds its heading.
#include "LandscapeFixtures.h"
#include "ModelTestSupport.h"

#include "core/Console.h"
#include "landscape/Landscape.h"
#include "physics/Physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <string>

namespace
{
constexpr float Degree = 0.017453292f;

class CVehicleTerrainTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateSceneManagers(*m_Engine);
        m_Folder.WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", "")));
        CFixtureMesh block;
        block.m_aMaterials = {{{{"", 1}}}};
        block.m_aNodes.push_back(MakeFixtureBox("Block", 0xFFFF, {0, 0, 0}, {-30, 0, -150}, {30, 60, 150}, 0));
        m_Folder.WriteFile("block.3da", WriteMesh3DA(block));
        m_Views.ActivateView(m_Views.AddView(&m_Camera, 0, 0, 800, 600));
        CConsole::Instance().Clear();
    }

    // The level's terrain: samples x samples heights (units) from height(x, z) at sample (x, z),
    // cell units apart.
    CTerrain* MakeTerrain(int samples, float cell, const std::function<float(int x, int z)>& height)
    {
        constexpr float Top = 2550.0f;  // a raw sample of 255
        m_Folder.WriteFile("ground.raw", LandscapeFixtures::RawHeightMap(samples, samples, [&](int x, int z) {
                               return height(x, z) * 255.0f / Top;
                           }));
        const float size = cell * float(samples - 1);
        // About 50 cells a side, which every frame's walk of the active box passes over.
        const float gridCell = size / 16.0f;
        m_Level.GetGrid().Build(gridCell, gridCell, MakeBox(-size, -2000.0f, -size, 2.0f * size, Top + 2000.0f, 2.0f * size));
        auto* terrain = new CTerrain();
        if (!terrain->Init("ground.raw", "c.tga", "d.tga", nullptr, size, Top, size, 1.0f))
        {
            delete terrain;
            return nullptr;
        }
        m_Level.SetTerrain(terrain);
        return m_pTerrain = terrain;
    }

    float Height(float x, float z) { return m_pTerrain->GetHeight(x, z, nullptr, 0); }

    // The demo's car (mass 1000, as the demo's level gives it) at (x, y, z) facing heading degrees
    // from +z towards +x, a vehicle of the level with its speed value.
    CModelObject* AddCar(const char* name, float x, float y, float z, float heading, float speed)
    {
        auto* car = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
        car->SetName(name);
        m_Level.AddControlObject(car);
        car->SetMeshName("car.3da");
        car->LoadMesh();
        CMatrix4 world = IdentityMatrix;
        world.SetRow(0, {std::cos(heading * Degree), 0.0f, -std::sin(heading * Degree)});
        world.SetRow(2, {std::sin(heading * Degree), 0.0f, std::cos(heading * Degree)});
        world.SetRow(3, {x, y, z});
        car->SetWorldMatrix(world);
        car->SetMass(1000.0f);
        car->SetPhysicsType(PhysicsVehicle);
        car->Movement().m_fSpeed = speed;
        return car;
    }

    // The level's frames for that long at fps frames a second of game time.
    void Run(float seconds, float fps)
    {
        for (int frame = 0; frame < int(seconds * fps + 0.5f); ++frame)
        {
            m_fTime += 1.0 / double(fps);
            m_Host.m_fTime = float(m_fTime);
            m_Level.Update();
        }
    }

    static std::string Console()
    {
        std::string text;
        for (const std::string& line : CConsole::Instance().Lines())
            text += line;
        return text;
    }

    static float Heading(CModelObject* car)
    {
        const CVector3 forward = car->GetWorldMatrix().GetRow(2);
        return std::atan2(forward.x, forward.z) / Degree;
    }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    CTestWorldHost m_Host;
    CLevel m_Level {static_cast<CScriptClass*>(nullptr)};
    CCamera m_Camera {static_cast<CScriptClass*>(nullptr)};
    CViewList& m_Views = m_Level.GetViews();
    CTerrain* m_pTerrain = nullptr;
    double m_fTime = 10.0;
};

// A slope of 34 degrees rising towards +x from x 2400 to 5000, level ground before and after it.
float Slope(int x, int)
{
    const float rise = 100.0f * std::tan(34.0f * Degree);
    return 100.0f + rise * float(std::clamp(x, 24, 50) - 24);
}

// On the slope, the car placed as on level ground (its origin 20 above the ground under it)
// starts with its uphill wheels under the slope: their rays never meet the ground, the car comes
// to rest on its body and is held there for good, throttle or not. The line says which car, where,
// that the terrain holds it and how steep it is there, and which wheels are under the ground. A car
// set down with all its wheels above the ground under it drives up the same slope.
TEST_F(CVehicleTerrainTest, ACarStartedIntoASlopeIsHeldAndSaysByWhatAndWhy)
{
    ASSERT_TRUE(MakeTerrain(65, 100.0f, Slope));
    const float x = 3700.0f;
    AddCar("held", x, Height(x, 1500.0f) + 20.0f, 1500.0f, 0.0f, 800.0f);
    float highest = -1e30f;
    for (float dx = -100.0f; dx <= 100.0f; dx += 50.0f)
        for (float dz = -100.0f; dz <= 100.0f; dz += 50.0f)
            highest = std::max(highest, Height(x + dx, 4500.0f + dz));
    CModelObject* climbs = AddCar("climbs", x, highest + 20.0f, 4500.0f, 90.0f, 800.0f);
    const CVector3 from = climbs->GetWorldPosition();
    float seconds = 0.0f;
    while (climbs->GetWorldPosition().y - from.y < 500.0f && seconds < 6.0f)
    {
        Run(0.5f, 60.0f);
        seconds += 0.5f;
    }
    EXPECT_GE(climbs->GetWorldPosition().y - from.y, 500.0f) << "up the slope";
    climbs->Movement().m_fSpeed = 0.0f;
    Run(14.0f - seconds, 60.0f);

    const std::string console = Console();
    static const std::regex Held(
        "\\[RigidBody:UpdatePhysics\\] m_nLastCollisionCounter 1: the vehicle \"held\" of class MeshObject at "
        "\\((-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+)\\) is held in a collision by the terrain, which slopes 34 degrees "
        "there; its wheels kolo_LP, kolo_LT are under the ground, where their rays never meet it \\(a ray meets the "
        "ground only from above\\), so they carry nothing: a car starts with the bottoms of all its wheels above the "
        "ground\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(console, said, Held)) << console;
    EXPECT_NEAR(std::stof(said[1].str()), x, 200.0f);
    EXPECT_NEAR(std::stof(said[3].str()), 1500.0f, 200.0f);
    EXPECT_EQ(CountOf(console, "m_nLastCollisionCounter"), 1u) << "once for the hold, however long" << console;
    EXPECT_EQ(CountOf(console, "\"climbs\""), 0u) << console;
    m_Level.Destroy();
}

// Set down over a block narrower than its wheels' track and taller than they reach, the car comes
// to rest on its body on the block, its wheels in the air: the block holds it, and the line names
// the block.
TEST_F(CVehicleTerrainTest, ACarHeldByAnObjectNamesIt)
{
    ASSERT_TRUE(MakeTerrain(33, 100.0f, [](int, int) { return 100.0f; }));
    auto* block = NewModel("block.3da");
    block->SetName("block");
    m_Level.AddControlObject(block);
    block->SetWorldPosition({1600.0f, Height(1600.0f, 1600.0f), 1600.0f});
    block->SetCollType(1);
    AddCar("car", 1600.0f, Height(1600.0f, 1600.0f) + 70.0f, 1600.0f, 0.0f, 800.0f);
    Run(3.0f, 60.0f);
    const std::string console = Console();
    static const std::regex Held("\\[RigidBody:UpdatePhysics\\] m_nLastCollisionCounter 1: the vehicle \"car\" of class "
                                 "MeshObject at \\((-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+)\\) is held in a collision by the "
                                 "object \"block\" of class MeshObject\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(console, said, Held)) << console;
    EXPECT_NEAR(std::stof(said[1].str()), 1600.0f, 5.0f);
    EXPECT_NEAR(std::stof(said[2].str()), 160.0f - 5.0f, 2.0f) << "its body on the block";
    EXPECT_NEAR(std::stof(said[3].str()), 1600.0f, 5.0f);
    m_Level.Destroy();
}

// Level ground 4 up, as the demo's by its corner at the origin. A car without a name driven off its
// edge falls for ever, however high TerrainHeight has the ground there: the edge's plane goes on
// past it, where there is no ground. It says so once, when it leaves, naming where and that height.
TEST_F(CVehicleTerrainTest, ACarDrivenOffTheTerrainsEdgeSaysSoOnce)
{
    ASSERT_TRUE(MakeTerrain(33, 100.0f, [](int, int) { return 4.0f; }));
    auto* car = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
    m_Level.AddControlObject(car);
    car->SetMeshName("car.3da");
    car->LoadMesh();
    CMatrix4 towardsMinusZ = IdentityMatrix;
    towardsMinusZ.SetRow(0, {-1.0f, 0.0f, 0.0f});
    towardsMinusZ.SetRow(2, {0.0f, 0.0f, -1.0f});
    towardsMinusZ.SetRow(3, {1600.0f, Height(1600.0f, 800.0f) + 20.0f, 800.0f});
    car->SetWorldMatrix(towardsMinusZ);
    car->SetMass(1000.0f);
    car->SetPhysicsType(PhysicsVehicle);
    car->Movement().m_fSpeed = 800.0f;
    Run(10.0f, 60.0f);

    const CVector3 at = car->GetWorldPosition();
    EXPECT_LT(at.z, -5000.0f);
    EXPECT_LT(at.y, -10000.0f) << "fell";
    EXPECT_NEAR(Height(at.x, at.z), 4.0f, 0.7f);
    const std::string console = Console();
    static const std::regex Left("\\[RigidBody:UpdatePhysics\\] a vehicle without a name \\(ThisID ([0-9]+)\\) of class "
                                 "MeshObject has left the terrain at \\((-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+)\\): past the "
                                 "terrain's edge there is no ground, and only objects hold a vehicle up there \\(TerrainHeight "
                                 "there gives (-?[0-9.]+), the edge's height carried on; GetTerrainSize gives where the "
                                 "terrain ends\\)\n");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(console, said, Left)) << console;
    EXPECT_EQ(std::stoi(said[1].str()), car->GetHandle());
    EXPECT_NEAR(std::stof(said[2].str()), 1600.0f, 5.0f);
    EXPECT_NEAR(std::stof(said[3].str()), 19.0f, 5.0f) << "still on its wheels";
    EXPECT_LT(std::stof(said[4].str()), 0.0f);
    EXPECT_GT(std::stof(said[4].str()), -30.0f) << "as it leaves";
    EXPECT_NEAR(std::stof(said[5].str()), 4.0f, 0.7f);
    EXPECT_EQ(CountOf(console, "[RigidBody:UpdatePhysics]"), 1u) << console;
    m_Level.Destroy();
}
// The guide's car (the demo's mesh with the default tyres) set down on a flat terrain, at rest for a
// second, then given only the throttle with its wheels straight: after 10 s of the level's frames,
// at every frame rate, speed and heading here, it faces where it faced within a degree. Its
// tyres used to take their impulses wheel by wheel, the left ones first, and it turned to its left
// (1.7 degrees at 5000 units a second at 30 frames a second; 16 at 144). Facing off the world's
// axes it turned on, its inertia taken along the world's axes instead of its own (1.2 degrees at
// 2000 at 60 frames a second, 18 to 28 at 144).
TEST_F(CVehicleTerrainTest, ACarWithStraightWheelsOnFlatGroundHoldsItsHeading)
{
    ASSERT_TRUE(MakeTerrain(129, 1000.0f, [](int, int) { return 100.0f; }));
    m_Level.SetExtents({200000.0f, 100000.0f, 200000.0f});  // the level steps the cars wherever they go
    const float headings[] = {0.0f, 30.0f, 90.0f, 135.0f, 180.0f, 250.0f};
    std::string turned;
    for (float fps : {30.0f, 60.0f, 144.0f})
        for (float speed : {800.0f, 2000.0f, 5000.0f})
            for (float heading : headings)
            {
                const float x = 64000.0f, z = 64000.0f;
                CModelObject* car = AddCar("car", x, Height(x, z) + 20.0f, z, heading, 0.0f);
                Run(1.0f, fps);
                car->Movement().m_fSpeed = speed;
                Run(10.0f, fps);
                float change = Heading(car) - heading;
                change -= 360.0f * std::round(change / 360.0f);
                const CVector3 moved = car->GetWorldPosition().Subtract({x, 0.0f, z});
                if (!(std::fabs(change) < 1.0f) || !(std::hypot(moved.x, moved.z) > speed * 4.0f))
                    turned += "\n  " + std::to_string(int(fps)) + " frames a second, speed " + std::to_string(int(speed)) +
                              ", heading " + std::to_string(int(heading)) + ": turned " + std::to_string(change) +
                              " degrees, " + std::to_string(int(std::hypot(moved.x, moved.z))) + " units driven";
                // Out of the way of the next.
                car->SetPhysicsActive(false);
                car->SetWorldPosition({0.0f, -100000.0f, 0.0f});
            }
    EXPECT_TRUE(turned.empty()) << turned;
    EXPECT_EQ(Console().find("[RigidBody"), std::string::npos) << Console();
    m_Level.Destroy();
}
}  // namespace
