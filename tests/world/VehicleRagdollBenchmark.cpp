// Ragdolls and vehicles updated per millisecond, each update 1/60 s of simulated time, beside
// Debian's Bullet (btRaycastVehicle, and a ragdoll of 16 bodies joined by as many point
// constraints as the demo's definitions hold). The engine's cars are mesh objects of a real level:
// they drive over its terrain (a generated height map of gentle hills) and meet each other through
// its object grid, as Bullet's cars drive over a height field of the same hills through its
// broadphase. The ragdolls fall on the physics tests' flat ground. The two sides take turns, run
// after run (the side that ended one run starts the next); the medians of the runs are printed
// with their ranges. Built, not run by the tests; the Bullet side only when libbullet-dev is
// installed (tools/setup.sh installs it):
//   taskset -c 6,7 build/tests/world/vehicle_ragdoll_benchmark [ragdolls] [vehicles] [frames] [runs]
#include "CubeGridScene.h"
#include "LandscapeFixtures.h"
#include "MeshFixtures.h"
#include "PhysicsTestSupport.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"

#include "landscape/Landscape.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef PINWHEEL_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#endif

namespace
{
constexpr float FrameTime = 1.0f / 60.0f;

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The figure's bones standing at the origin.
const CVector3 Bones[ParticleCSBiped::BoneCount] = {
    {0, 100, 0},  {0, 110, 0},  {0, 125, 0},  {0, 140, 0},  {0, 150, 0},   {0, 165, 0},  {5, 148, 0},  {20, 145, 0},
    {20, 115, 0}, {20, 90, 0},  {-5, 148, 0}, {-20, 145, 0}, {-20, 115, 0}, {-20, 90, 0}, {10, 95, 0},  {-10, 95, 0},
    {20, 80, 0},  {-20, 80, 0}, {10, 50, 0},  {-10, 50, 0}, {10, 5, 0},    {-10, 5, 0}};

// The particle pairs the demo's definitions join (distances and ranges), for the peer's ragdoll
// (without the peer, nothing reads them).
[[maybe_unused]] const int Pairs[][2] = {{0, 1},  {1, 2},  {1, 3},  {2, 3},  {2, 4},   {3, 5},   {4, 5},   {2, 5},
                        {3, 4},  {4, 6},  {5, 7},  {6, 7},  {4, 7},   {5, 6},   {0, 2},   {0, 3},
                        {6, 8},  {7, 9},  {8, 10}, {9, 11}, {2, 12},  {3, 13},  {12, 14}, {13, 15},
                        {6, 10}, {7, 11}, {2, 14}, {3, 15}, {4, 8},   {5, 9},   {1, 4}};

double EngineRagdolls(int count, int frames, bool report)
{
    CFakeLevel level;
    AddFloor(level.m_aTerrain, 0.0f, 100000.0f);
    std::vector<std::unique_ptr<CFakeMesh>> meshes;
    std::vector<std::unique_ptr<ParticleCSBiped>> ragdolls;
    const std::string path = SourceDir() + "/demo/data/Meshes/physics.scr";
    for (int r = 0; r < count; ++r)
    {
        CFakeBody* body = level.Add("figure", {float(r) * 400.0f, 20.0f, 0.0f});
        body->m_bObstacle = false;
        meshes.push_back(std::make_unique<CFakeMesh>(&body->m_World));
        int32_t bones[ParticleCSBiped::BoneCount];
        for (int i = 0; i < ParticleCSBiped::BoneCount; ++i)
            bones[i] = meshes.back()->Add("bone", {{-1, -1, -1}, {1, 1, 1}}, Bones[i]);
        ragdolls.push_back(ParticleCSBiped::Create(*meshes.back(), bones, body, path));
        if (!ragdolls.back())
            return 0.0;
        ragdolls.back()->Wake();
    }
    const auto start = std::chrono::steady_clock::now();
    long updates = 0;
    long steps = 0;
    for (int frame = 0; frame < frames; ++frame)
        for (auto& ragdoll : ragdolls)
        {
            if (ragdoll->IsAsleep())
                ragdoll->AddExplosion(ragdoll->m_avPositions[0].Add({0.0f, -40.0f, 30.0f}), 30000.0f, 0.05f, 300.0f);
            ragdoll->Update(FrameTime);
            ragdoll->ApplyToBody();
            ++updates;
            steps += long(ragdoll->m_fStepsDone);
        }
    const double rate = double(updates) / Milliseconds(std::chrono::steady_clock::now() - start);
    if (report)
        std::printf("engine  %.2f Verlet steps a ragdoll update (time scale 0.8)\n", double(steps) / double(updates));
    return rate;
}

// The hills both sides drive over: a square of TerrainSide samples, TerrainSize units (cm) across
// and up to TerrainHeight high.
constexpr int TerrainSide = 129;
constexpr float TerrainSize = 64000.0f;
constexpr float TerrainHeight = 400.0f;
constexpr float CarSpacing = 600.0f;

uint8_t Hills(int x, int z)
{
    const float u = float(x) / float(TerrainSide - 1), v = float(z) / float(TerrainSide - 1);
    return uint8_t(std::clamp(0.5f + 0.25f * std::sin(u * 11.0f) * std::cos(v * 9.0f), 0.0f, 1.0f) * 255.0f);
}

// Where car v starts: rows of ten in the middle of the terrain.
CVector3 CarStart(int v)
{
    return {TerrainSize * 0.4f + float(v % 10) * CarSpacing, 0.0f, TerrainSize * 0.4f + float(v / 10) * CarSpacing};
}

// The level the engine's cars drive in: its terrain, read from the height map in the current
// folder, and its grid; the cars it holds go with it.
class CVehicleLevel
{
public:
    bool Start()
    {
        m_Level.GetGrid().Build(2000.0f, 2000.0f,
                                MakeBox(0.0f, -1000.0f, 0.0f, TerrainSize, TerrainHeight + 1000.0f, TerrainSize));
        auto* terrain = new CTerrain();
        // No texture manager: the terrain keeps its heights and leaves its textures.
        if (!terrain->Init("hills.tga", "colour.tga", "detail.tga", nullptr, TerrainSize, TerrainHeight, TerrainSize,
                           1.0f))
        {
            delete terrain;
            std::fprintf(stderr, "the terrain did not load\n");
            return false;
        }
        m_pTerrain = terrain;
        m_Level.SetTerrain(terrain);
        return true;
    }
    // The ground's height under a point.
    float Height(float x, float z) { return m_pTerrain->GetHeight(x, z, nullptr, 0); }
    CLevel& Level() { return m_Level; }

private:
    CLevel m_Level {static_cast<CScriptClass*>(nullptr)};
    CTerrain* m_pTerrain = nullptr;  // the level's
};

double EngineVehicles(CVehicleLevel& world, int count, int frames, bool report)
{
    CLevel& level = world.Level();
    std::vector<RigidBody*> vehicles;
    for (int v = 0; v < count; ++v)
    {
        auto* car = new CModelObject(static_cast<CScriptClass*>(nullptr), true);
        level.AddControlObject(car);
        car->SetMeshName("car.3da");
        car->LoadMesh();
        const CVector3 at = CarStart(v);
        car->SetWorldPosition({at.x, world.Height(at.x, at.z) + 30.0f, at.z});
        car->SetMass(100.0f);
        car->SetPhysicsType(PhysicsVehicle);
        auto* vehicle = static_cast<RigidBody*>(car->GetMovementModel());
        if (!vehicle)
        {
            std::fprintf(stderr, "the car did not become a vehicle\n");
            return 0.0;
        }
        car->Movement().m_fSpeed = 300.0f;
        vehicle->m_fSteering = 10.0f;
        vehicles.push_back(vehicle);
    }
    const auto start = std::chrono::steady_clock::now();
    long updates = 0;
    for (int frame = 0; frame < frames; ++frame)
        for (RigidBody* vehicle : vehicles)
        {
            vehicle->UpdatePhysics(FrameTime);
            ++updates;
        }
    const double rate = double(updates) / Milliseconds(std::chrono::steady_clock::now() - start);
    // What the run did: how far the first car went, and any stuck car.
    int stuck = 0;
    for (RigidBody* vehicle : vehicles)
        stuck += vehicle->GetFailureCounter() > 0;
    if (report && !vehicles.empty())
    {
        const CVector3 at = vehicles[0]->GetState().m_vPosition;
        const CVector3 from = CarStart(0);
        std::printf("engine  the first car went %.0f units and ended %.0f above the ground; %d cars stuck\n",
                    double(std::hypot(at.x - from.x, at.z - from.z)), double(at.y - world.Height(at.x, at.z)), stuck);
    }
    return rate;
}

#ifdef PINWHEEL_HAVE_BULLET
// One dynamics world with a ground plane.
struct CBulletWorld
{
    btDefaultCollisionConfiguration m_Configuration;
    btCollisionDispatcher m_Dispatcher {&m_Configuration};
    btDbvtBroadphase m_Broadphase;
    btSequentialImpulseConstraintSolver m_Solver;
    btDiscreteDynamicsWorld m_World {&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration};
    btStaticPlaneShape m_Plane {btVector3(0, 1, 0), 0};
    std::vector<std::unique_ptr<btCollisionShape>> m_aShapes;
    std::vector<std::unique_ptr<btMotionState>> m_aStates;
    std::vector<std::unique_ptr<btRigidBody>> m_aBodies;
    std::vector<std::unique_ptr<btTypedConstraint>> m_aConstraints;

    CBulletWorld()
    {
        m_World.setGravity(btVector3(0, -9.8f, 0));
        Body(&m_Plane, 0.0f, btVector3(0, 0, 0));
    }
    ~CBulletWorld()
    {
        for (auto& c : m_aConstraints)
            m_World.removeConstraint(c.get());
        for (auto& b : m_aBodies)
            m_World.removeRigidBody(b.get());
    }
    btRigidBody* Body(btCollisionShape* shape, float mass, const btVector3& at)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        m_aStates.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        m_aBodies.push_back(std::make_unique<btRigidBody>(mass, m_aStates.back().get(), shape, inertia));
        m_World.addRigidBody(m_aBodies.back().get());
        return m_aBodies.back().get();
    }
};

// Particle positions of the standing figure in metres (the waist between arm and thigh).
btVector3 ParticleAt(int particle, float x)
{
    const int bone = ParticleCSBiped::ParticleBones[particle];
    CVector3 p;
    if (bone >= 0)
        p = Bones[bone];
    else
    {
        const int arm = particle == ParticleCSBiped::R_Waist ? 11 : 7;
        const int thigh = particle == ParticleCSBiped::R_Waist ? 15 : 14;
        p = Bones[arm].Add(Bones[thigh]).Scale(0.5f);
    }
    return btVector3(x + p.x * 0.01f, 0.2f + p.y * 0.01f, p.z * 0.01f);
}

double BulletRagdolls(int count, int frames)
{
    CBulletWorld world;
    world.m_aShapes.push_back(std::make_unique<btSphereShape>(0.06f));
    btCollisionShape* sphere = world.m_aShapes.back().get();
    for (int r = 0; r < count; ++r)
    {
        btRigidBody* parts[16];
        for (int i = 0; i < 16; ++i)
        {
            parts[i] = world.Body(sphere, 1.5f, ParticleAt(i, float(r) * 4.0f));
            parts[i]->setActivationState(DISABLE_DEACTIVATION);
        }
        for (const auto& pair : Pairs)
        {
            btRigidBody* a = parts[pair[0]];
            btRigidBody* b = parts[pair[1]];
            const btVector3 mid = (a->getCenterOfMassPosition() + b->getCenterOfMassPosition()) * 0.5f;
            world.m_aConstraints.push_back(std::make_unique<btPoint2PointConstraint>(
                *a, *b, mid - a->getCenterOfMassPosition(), mid - b->getCenterOfMassPosition()));
            world.m_World.addConstraint(world.m_aConstraints.back().get(), true);
        }
        parts[0]->applyCentralImpulse(btVector3(2.0f, 0, 1.0f));
    }
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
        world.m_World.stepSimulation(FrameTime, 1, FrameTime);
    return double(count) * frames / Milliseconds(std::chrono::steady_clock::now() - start);
}

double BulletVehicles(CVehicleLevel& hills, int count, int frames, bool report)
{
    CBulletWorld world;
    // The engine's hills, sampled where its height map's samples lie, in metres.
    std::vector<float> heights(size_t(TerrainSide) * TerrainSide);
    float lowest = 1e30f, highest = -1e30f;
    const float step = TerrainSize / float(TerrainSide - 1);
    for (int z = 0; z < TerrainSide; ++z)
        for (int x = 0; x < TerrainSide; ++x)
        {
            const float h = hills.Height(float(x) * step, float(z) * step) * 0.01f;
            heights[size_t(z) * TerrainSide + size_t(x)] = h;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    world.m_aShapes.push_back(std::make_unique<btHeightfieldTerrainShape>(TerrainSide, TerrainSide, heights.data(),
                                                                          1.0f, lowest, highest, 1, PHY_FLOAT, false));
    btCollisionShape* ground = world.m_aShapes.back().get();
    ground->setLocalScaling(btVector3(step * 0.01f, 1.0f, step * 0.01f));
    // A height field is centred on its body: its middle, half-way up.
    world.Body(ground, 0.0f, btVector3(TerrainSize * 0.005f, (lowest + highest) * 0.5f, TerrainSize * 0.005f));

    world.m_aShapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.2f, 1.0f)));
    btCollisionShape* chassis = world.m_aShapes.back().get();
    btRaycastVehicle::btVehicleTuning tuning;
    btDefaultVehicleRaycaster raycaster(&world.m_World);
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int v = 0; v < count; ++v)
    {
        const CVector3 at = CarStart(v);
        btRigidBody* body = world.Body(
            chassis, 100.0f, btVector3(at.x * 0.01f, hills.Height(at.x, at.z) * 0.01f + 0.6f, at.z * 0.01f));
        body->setActivationState(DISABLE_DEACTIVATION);
        vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
        btRaycastVehicle& vehicle = *vehicles.back();
        vehicle.setCoordinateSystem(0, 1, 2);
        const btVector3 down(0, -1, 0), axle(-1, 0, 0);
        for (int i = 0; i < 4; ++i)
            vehicle.addWheel(btVector3(i % 2 ? -0.4f : 0.4f, 0.0f, i < 2 ? 0.7f : -0.7f), down, axle, 0.1f, 0.15f,
                             tuning, i < 2);
        world.m_World.addAction(&vehicle);
    }
    for (auto& vehicle : vehicles)
    {
        vehicle->setSteeringValue(0.17f, 0);
        vehicle->setSteeringValue(0.17f, 1);
        vehicle->applyEngineForce(200.0f, 2);
        vehicle->applyEngineForce(200.0f, 3);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame)
        world.m_World.stepSimulation(FrameTime, 1, FrameTime);
    const double rate = double(count) * frames / Milliseconds(std::chrono::steady_clock::now() - start);
    if (report && !vehicles.empty())
    {
        const btVector3 at = vehicles[0]->getRigidBody()->getCenterOfMassPosition() * 100.0f;
        const CVector3 from = CarStart(0);
        std::printf("bullet  the first car went %.0f units and ended %.0f above the ground\n",
                    double(std::hypot(at.x() - from.x, at.z() - from.z)), double(at.y() - hills.Height(at.x(), at.z())));
    }
    for (auto& vehicle : vehicles)
        world.m_World.removeAction(vehicle.get());
    return rate;
}
#endif
}  // namespace

int main(int argc, char** argv)
{
    const int ragdolls = argc > 1 ? std::atoi(argv[1]) : 50;
    const int vehicles = argc > 2 ? std::atoi(argv[2]) : 50;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 600;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const CubeGrid::CBenchmarkFolder folder("pinwheel_vehicle_benchmark_");
    CTestEngine engine;
    CTestWorldHost host;
    CreateSceneManagers(*engine);
    if (!CubeGrid::WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", ""))) ||
        !CubeGrid::WriteFile("hills.tga", LandscapeFixtures::GreyTGA(TerrainSide, TerrainSide, Hills)))
        return 1;

    // Each run starts with the side the previous one ended with.
    std::vector<double> engineRagdolls, engineVehicles, bulletRagdolls, bulletVehicles, ragdollRatios, vehicleRatios;
    for (int run = 0; run < runs; ++run)
    {
        CVehicleLevel level;
        if (!level.Start())
            return 1;
        const bool bulletFirst = run % 2 == 1;
        double bullet[2] = {0, 0};
        auto runBullet = [&]() {
#ifdef PINWHEEL_HAVE_BULLET
            bullet[0] = BulletRagdolls(ragdolls, frames);
            bullet[1] = BulletVehicles(level, vehicles, frames, run == 0);
#endif
        };
        if (bulletFirst)
            runBullet();
        engineRagdolls.push_back(EngineRagdolls(ragdolls, frames, run == 0));
        engineVehicles.push_back(EngineVehicles(level, vehicles, frames, run == 0));
        if (!bulletFirst)
            runBullet();
        if (bullet[0] > 0.0)
        {
            bulletRagdolls.push_back(bullet[0]);
            bulletVehicles.push_back(bullet[1]);
            ragdollRatios.push_back(engineRagdolls.back() / bullet[0]);
            vehicleRatios.push_back(engineVehicles.back() / bullet[1]);
        }
    }
    using CubeGrid::FormatSpread;
    using CubeGrid::Spread;
    std::printf("%d ragdolls, %d vehicles, %d frames of 1/60 s, %d runs, the sides alternating: the median of the "
                "runs [range]\n",
                ragdolls, vehicles, frames, runs);
    std::printf("engine  ragdolls per ms %-28s vehicles per ms %s\n", FormatSpread(Spread(engineRagdolls), 1).c_str(),
                FormatSpread(Spread(engineVehicles), 1).c_str());
#ifdef PINWHEEL_HAVE_BULLET
    std::printf("bullet  ragdolls per ms %-28s vehicles per ms %s\n", FormatSpread(Spread(bulletRagdolls), 1).c_str(),
                FormatSpread(Spread(bulletVehicles), 1).c_str());
    std::printf("ratio   ragdolls %-35s vehicles %s (engine / bullet, per run)\n",
                FormatSpread(Spread(ragdollRatios), 2).c_str(), FormatSpread(Spread(vehicleRatios), 2).c_str());
#else
    std::printf("bullet  not measured: libbullet-dev is not installed\n");
#endif
    return 0;
}
