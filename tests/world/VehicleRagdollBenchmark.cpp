// Ragdolls and vehicles updated per millisecond, each update 1/60 s of simulated time, beside
// Debian's Bullet, both sides doing the same work, which the benchmark checks before it prints a
// ratio (as the particle and terrain benchmarks do, it prints "no ratio" and what differs else):
// - Ragdolls: the engine's particle ragdoll, its sixteen particles held by the length
//   constraints of the demo's definitions (the other kinds of constraint left out of the file it
//   reads, as Bullet has none of them), against a Bullet soft body of the same sixteen nodes,
//   masses and links: both take 0.01 s Verlet steps (the engine's time scale of 0.8 on both),
//   three constraint passes a step, the same damping and gravity, and keep their points 13 units
//   above a flat floor. A figure at rest (the engine's sleep test on both: the mean step of its
//   points under 0.15 units) is thrown up again. Checked: the steps each side took, the links'
//   lengths at the end, and that no point went through the floor.
// - Vehicles: the engine's cars are mesh objects of a real level, driving over its terrain (a
//   generated height map of gentle hills) with the grid around them; Bullet's btRaycastVehicle
//   drives over a height field of the same hills through its broadphase. The same car on both
//   sides: a 100 kg box 100 x 40 x 200 on four wheels 30 high at (+-55, +-70), 10 units of travel,
//   driven straight ahead at 300 units a second (Bullet's engine force held to that speed), one
//   1/60 s step an update. (Steered, the two models turn on circles of different sizes: the
//   engine's tyres slip sideways more, so the paths would part.) The cars start far enough apart
//   never to meet. Checked: how far the cars went and where they ended up against where they
//   started, and that none got stuck or turned over.
// The two sides take turns, run after run (the side that ended one run starts the next); the
// medians of the runs are printed with their ranges. Built, not run by the tests; the Bullet side
// only when libbullet-dev is installed (tools/setup.sh installs it):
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
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifdef PINWHEEL_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#endif

namespace
{
constexpr float FrameTime = 1.0f / 60.0f;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// ---- Ragdolls ----

// The figure's bones standing at the origin.
const CVector3 Bones[ParticleCSBiped::BoneCount] = {
    {0, 100, 0},  {0, 110, 0},  {0, 125, 0},  {0, 140, 0},  {0, 150, 0},   {0, 165, 0},  {5, 148, 0},  {20, 145, 0},
    {20, 115, 0}, {20, 90, 0},  {-5, 148, 0}, {-20, 145, 0}, {-20, 115, 0}, {-20, 90, 0}, {10, 95, 0},  {-10, 95, 0},
    {20, 80, 0},  {-20, 80, 0}, {10, 50, 0},  {-10, 50, 0}, {10, 5, 0},    {-10, 5, 0}};

constexpr float RagdollSpacing = 400.0f;
constexpr float RagdollLift = 20.0f;  // the figures start this high above the floor
constexpr float PointRadius = 13.0f;  // the engine's probe radius: how far points keep from the floor
constexpr float RestStep = 0.15f;     // the engine's sleep test: the mean step of the points
constexpr float Damping = 0.985f;
const CVector3 Throw = {150.0f, 400.0f, 0.0f};  // units a second, every point, when a figure rests

// What both sides read: the particles' weights, and the pairs the length constraints join.
struct SRagdollDefinition
{
    std::string m_sPath;  // the definitions file the engine reads
    float m_afWeights[ParticleCSBiped::ParticleCount] = {};
    std::vector<std::pair<int, int>> m_aLinks;
};

// The quoted names of a definition line, in order.
std::vector<std::string> QuotedNames(const std::string& line)
{
    std::vector<std::string> names;
    for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1))
    {
        const size_t close = line.find('"', at + 1);
        if (close == std::string::npos)
            break;
        names.push_back(line.substr(at + 1, close - at - 1));
        at = close;
    }
    return names;
}

// The demo's definitions with the length constraints alone, written to "ragdoll.scr"; false when
// the demo's file is not there or does not give sixteen particles.
bool WriteRagdollDefinition(SRagdollDefinition& definition)
{
    std::ifstream in(SourceDir() + "/demo/data/Meshes/physics.scr");
    std::ostringstream out;
    std::vector<std::string> particles;
    std::string line;
    bool constraints = false;
    while (std::getline(in, line))
    {
        const size_t first = line.find_first_not_of(" \t");
        const std::string text = first == std::string::npos ? "" : line.substr(first);
        if (text.rfind("Constraints()", 0) == 0)
            constraints = true;
        if (text.rfind("Particle(", 0) == 0)
        {
            const std::vector<std::string> names = QuotedNames(text);
            const size_t comma = text.find(',');
            if (names.size() != 1 || comma == std::string::npos || particles.size() >= ParticleCSBiped::ParticleCount)
                return false;
            definition.m_afWeights[particles.size()] = std::strtof(text.c_str() + comma + 1, nullptr);
            particles.push_back(names[0]);
        }
        // Inside the constraints, only lengths go through (and the braces and comments).
        const bool kept = !constraints || text.empty() || text[0] == '{' || text[0] == '}' || text[0] == '/' ||
                          text.rfind("Constraints()", 0) == 0 || text.rfind("LengthConstr(", 0) == 0;
        if (!kept)
            continue;
        if (constraints && text.rfind("LengthConstr(", 0) == 0)
        {
            const std::vector<std::string> names = QuotedNames(text);
            const auto a = std::find(particles.begin(), particles.end(), names.size() == 2 ? names[0] : "");
            const auto b = std::find(particles.begin(), particles.end(), names.size() == 2 ? names[1] : "");
            if (a == particles.end() || b == particles.end())
                return false;
            definition.m_aLinks.emplace_back(int(a - particles.begin()), int(b - particles.begin()));
        }
        out << line << '\n';
    }
    if (particles.size() != ParticleCSBiped::ParticleCount || definition.m_aLinks.empty())
        return false;
    definition.m_sPath = (std::filesystem::current_path() / "ragdoll.scr").string();
    const std::string text = out.str();
    return CubeGrid::WriteFile(definition.m_sPath, std::vector<uint8_t>(text.begin(), text.end()));
}

// Where particle i of the standing figure is, in the engine's units (the waist between arm and
// thigh, as the ragdoll places it).
CVector3 ParticleAt(int particle, float x)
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
    return {x + p.x, RagdollLift + p.y, p.z};
}

// What one side's ragdolls did over a run.
struct SRagdollRun
{
    double m_fRate = 0;         // ragdoll updates per ms
    double m_fSteps = 0;        // steps a ragdoll update
    double m_fRests = 0;        // times a figure came to rest, a ragdoll
    double m_fStretch = 0;      // the largest share by which a link's length was off at the end
    double m_fLowest = 1e30;    // the lowest point's height above the floor at the end
};

// The largest share by which a link is off its length in the standing figure.
template <typename Position>
double Stretch(const SRagdollDefinition& definition, Position position)
{
    double largest = 0;
    for (const auto& [a, b] : definition.m_aLinks)
    {
        const double rest = ParticleAt(a, 0).Subtract(ParticleAt(b, 0)).Length();
        largest = std::max(largest, std::fabs(position(a).Subtract(position(b)).Length() / rest - 1.0));
    }
    return largest;
}

SRagdollRun EngineRagdolls(const SRagdollDefinition& definition, int count, int frames)
{
    SRagdollRun run;
    CFakeLevel level;
    AddFloor(level.m_aTerrain, 0.0f, 100000.0f);
    std::vector<std::unique_ptr<CFakeMesh>> meshes;
    std::vector<std::unique_ptr<ParticleCSBiped>> ragdolls;
    for (int r = 0; r < count; ++r)
    {
        CFakeBody* body = level.Add("figure", {float(r) * RagdollSpacing, RagdollLift, 0.0f});
        body->m_bObstacle = false;
        meshes.push_back(std::make_unique<CFakeMesh>(&body->m_World));
        int32_t bones[ParticleCSBiped::BoneCount];
        for (int i = 0; i < ParticleCSBiped::BoneCount; ++i)
            bones[i] = meshes.back()->Add("bone", {{-1, -1, -1}, {1, 1, 1}}, Bones[i]);
        ragdolls.push_back(ParticleCSBiped::Create(*meshes.back(), bones, body, definition.m_sPath));
        if (!ragdolls.back())
            return run;
        ragdolls.back()->Wake();
    }
    Clock::duration spent {};
    long updates = 0, steps = 0, rests = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        const auto start = Clock::now();
        for (auto& ragdoll : ragdolls)
        {
            if (ragdoll->IsAsleep())
            {
                ragdoll->Wake();
                for (int i = 0; i < ParticleCSBiped::ParticleCount; ++i)
                    ragdoll->AddVelocity(i, Throw, 1.0 / double(ragdoll->m_afMassValues[size_t(i)]));
                ++rests;
            }
            ragdoll->Update(FrameTime);
            ragdoll->ApplyToBody();
            steps += ragdoll->m_iStepsTaken;
            ++updates;
        }
        spent += Clock::now() - start;
    }
    run.m_fRate = double(updates) / Milliseconds(spent);
    run.m_fSteps = double(steps) / double(updates);
    run.m_fRests = double(rests) / double(count);
    for (int r = 0; r < count; ++r)
    {
        const std::vector<CVector3>& p = ragdolls[size_t(r)]->m_avPositions;
        run.m_fStretch = std::max(run.m_fStretch, Stretch(definition, [&](int i) { return p[size_t(i)]; }));
        for (const CVector3& v : p)
            run.m_fLowest = std::min(run.m_fLowest, double(v.y));
    }
    return run;
}

// ---- Vehicles ----

// The hills both sides drive over: a square of TerrainSide samples, TerrainSize units (cm) across
// and up to TerrainHeight high.
constexpr int TerrainSide = 129;
constexpr float TerrainSize = 64000.0f;
constexpr float TerrainHeight = 400.0f;
// Far enough apart that cars never meet.
constexpr float CarSpacing = 2000.0f;
constexpr float CarMass = 100.0f;
constexpr float CarSpeed = 300.0f;     // units a second
constexpr float CarSteering = 0.0f;    // degrees, the front wheels: straight ahead
constexpr float CarGravity = 1000.0f;  // the engine's vehicles' units a second squared

uint8_t Hills(int x, int z)
{
    const float u = float(x) / float(TerrainSide - 1), v = float(z) / float(TerrainSide - 1);
    return uint8_t(std::clamp(0.5f + 0.25f * std::sin(u * 11.0f) * std::cos(v * 9.0f), 0.0f, 1.0f) * 255.0f);
}

// Where car v starts: rows of ten in the middle of the terrain.
CVector3 CarStart(int v)
{
    return {TerrainSize * 0.2f + float(v % 10) * CarSpacing, 0.0f, TerrainSize * 0.2f + float(v / 10) * CarSpacing};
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

// What one side's cars did over a run, in the engine's units.
struct SVehicleRun
{
    double m_fRate = 0;      // vehicle updates per ms
    double m_fPath = 0;      // the mean length of the cars' tracks over the ground
    double m_fOffsetX = 0;   // the mean of where the cars ended, from where they started
    double m_fOffsetZ = 0;
    int m_iFailed = 0;       // cars stuck or turned over
};

// Adds the horizontal step from previous to now to a car's track.
void Track(double& path, CVector3& previous, const CVector3& now)
{
    path += std::hypot(double(now.x - previous.x), double(now.z - previous.z));
    previous = now;
}

SVehicleRun EngineVehicles(CVehicleLevel& world, int count, int frames)
{
    SVehicleRun run;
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
        car->SetMass(CarMass);
        car->SetPhysicsType(PhysicsVehicle);
        auto* vehicle = static_cast<RigidBody*>(car->GetMovementModel());
        if (!vehicle)
        {
            std::fprintf(stderr, "the car did not become a vehicle\n");
            return run;
        }
        car->Movement().m_fSpeed = CarSpeed;
        vehicle->m_fSteering = CarSteering;
        vehicles.push_back(vehicle);
    }
    std::vector<CVector3> previous;
    std::vector<double> paths(vehicles.size(), 0.0);
    for (RigidBody* vehicle : vehicles)
        previous.push_back(vehicle->GetState().m_vPosition);
    Clock::duration spent {};
    long updates = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        const auto start = Clock::now();
        for (RigidBody* vehicle : vehicles)
        {
            vehicle->UpdatePhysics(FrameTime);
            ++updates;
        }
        spent += Clock::now() - start;
        for (size_t v = 0; v < vehicles.size(); ++v)
            Track(paths[v], previous[v], vehicles[v]->GetState().m_vPosition);
    }
    run.m_fRate = double(updates) / Milliseconds(spent);
    for (size_t v = 0; v < vehicles.size(); ++v)
    {
        const RigidBodyState& state = vehicles[v]->GetState();
        const CVector3 from = CarStart(int(v));
        run.m_fPath += paths[v] / double(count);
        run.m_fOffsetX += double(state.m_vPosition.x - from.x) / double(count);
        run.m_fOffsetZ += double(state.m_vPosition.z - from.z) / double(count);
        // The body's up is the rotation's second column.
        run.m_iFailed += vehicles[v]->GetFailureCounter() > 0 || state.m_afR[1][1] < 0.5f;
    }
    return run;
}

#ifdef PINWHEEL_HAVE_BULLET
// Bullet works in metres.
constexpr float Metre = 100.0f;

btVector3 InMetres(const CVector3& v)
{
    return btVector3(v.x / Metre, v.y / Metre, v.z / Metre);
}

CVector3 InUnits(const btVector3& v)
{
    return {float(v.x()) * Metre, float(v.y()) * Metre, float(v.z()) * Metre};
}

// One dynamics world of rigid and soft bodies.
struct CBulletWorld
{
    btSoftBodyRigidBodyCollisionConfiguration m_Configuration;
    btCollisionDispatcher m_Dispatcher {&m_Configuration};
    btDbvtBroadphase m_Broadphase;
    btSequentialImpulseConstraintSolver m_Solver;
    btSoftRigidDynamicsWorld m_World {&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration};
    btSoftBodyWorldInfo m_SoftInfo;
    std::vector<std::unique_ptr<btCollisionShape>> m_aShapes;
    std::vector<std::unique_ptr<btMotionState>> m_aStates;
    std::vector<std::unique_ptr<btRigidBody>> m_aBodies;
    std::vector<std::unique_ptr<btSoftBody>> m_aSoftBodies;

    explicit CBulletWorld(float gravity)
    {
        m_World.setGravity(btVector3(0, -gravity / Metre, 0));
        m_SoftInfo.m_broadphase = &m_Broadphase;
        m_SoftInfo.m_dispatcher = &m_Dispatcher;
        m_SoftInfo.m_gravity = m_World.getGravity();
        m_SoftInfo.air_density = 0;
        m_SoftInfo.water_density = 0;
        m_SoftInfo.m_sparsesdf.Initialize();
    }
    ~CBulletWorld()
    {
        for (auto& s : m_aSoftBodies)
            m_World.removeSoftBody(s.get());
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

SRagdollRun BulletRagdolls(const SRagdollDefinition& definition, int count, int frames)
{
    SRagdollRun run;
    CBulletWorld world(980.0f);
    // The floor: a box whose top is y = 0, as wide as the engine's.
    world.m_aShapes.push_back(std::make_unique<btBoxShape>(btVector3(500.0f, 1.0f, 500.0f)));
    world.Body(world.m_aShapes.back().get(), 0.0f, btVector3(0, -1.0f, 0));
    std::vector<btSoftBody*> ragdolls;
    for (int r = 0; r < count; ++r)
    {
        btVector3 points[ParticleCSBiped::ParticleCount];
        btScalar masses[ParticleCSBiped::ParticleCount];
        for (int i = 0; i < ParticleCSBiped::ParticleCount; ++i)
        {
            points[i] = InMetres(ParticleAt(i, float(r) * RagdollSpacing));
            masses[i] = definition.m_afWeights[i];
        }
        world.m_aSoftBodies.push_back(
            std::make_unique<btSoftBody>(&world.m_SoftInfo, ParticleCSBiped::ParticleCount, points, masses));
        btSoftBody& body = *world.m_aSoftBodies.back();
        for (const auto& [a, b] : definition.m_aLinks)
            body.appendLink(a, b);
        body.m_cfg.piterations = 3;
        body.m_cfg.kDP = 1.0f - Damping;
        body.getCollisionShape()->setMargin(PointRadius / Metre);
        body.setActivationState(DISABLE_DEACTIVATION);
        world.m_World.addSoftBody(&body);
        ragdolls.push_back(&body);
    }
    const btVector3 push = InMetres(Throw);
    Clock::duration spent {};
    long steps = 0, rests = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        const auto start = Clock::now();
        // The engine's time scale, in its steps.
        const int taken = world.m_World.stepSimulation(FrameTime * 0.8f, 10, 0.01f);
        steps += long(taken) * count;
        if (taken > 0)
            for (btSoftBody* body : ragdolls)
            {
                double moved = 0;
                for (int i = 0; i < body->m_nodes.size(); ++i)
                    moved += (body->m_nodes[i].m_x - body->m_nodes[i].m_q).length();
                if (moved * Metre / body->m_nodes.size() < RestStep)
                {
                    body->addVelocity(push);
                    ++rests;
                }
            }
        spent += Clock::now() - start;
    }
    run.m_fRate = double(count) * frames / Milliseconds(spent);
    run.m_fSteps = double(steps) / (double(count) * frames);
    run.m_fRests = double(rests) / double(count);
    for (btSoftBody* body : ragdolls)
    {
        run.m_fStretch =
            std::max(run.m_fStretch, Stretch(definition, [&](int i) { return InUnits(body->m_nodes[i].m_x); }));
        for (int i = 0; i < body->m_nodes.size(); ++i)
            run.m_fLowest = std::min(run.m_fLowest, double(body->m_nodes[i].m_x.y()) * Metre);
    }
    return run;
}

SVehicleRun BulletVehicles(CVehicleLevel& hills, int count, int frames)
{
    SVehicleRun run;
    CBulletWorld world(CarGravity);
    // The engine's hills, sampled where its height map's samples lie, in metres.
    std::vector<float> heights(size_t(TerrainSide) * TerrainSide);
    float lowest = 1e30f, highest = -1e30f;
    const float step = TerrainSize / float(TerrainSide - 1);
    for (int z = 0; z < TerrainSide; ++z)
        for (int x = 0; x < TerrainSide; ++x)
        {
            const float h = hills.Height(float(x) * step, float(z) * step) / Metre;
            heights[size_t(z) * TerrainSide + size_t(x)] = h;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    world.m_aShapes.push_back(std::make_unique<btHeightfieldTerrainShape>(TerrainSide, TerrainSide, heights.data(),
                                                                          1.0f, lowest, highest, 1, PHY_FLOAT, false));
    btCollisionShape* ground = world.m_aShapes.back().get();
    ground->setLocalScaling(btVector3(step / Metre, 1.0f, step / Metre));
    // A height field is centred on its body: its middle, half-way up.
    world.Body(ground, 0.0f, btVector3(TerrainSize * 0.5f / Metre, (lowest + highest) * 0.5f, TerrainSize * 0.5f / Metre));

    // The body 100 x 40 x 200 from 5 to 45 above the car's origin, which lies at the wheels'
    // centres: the chassis is centred 25 above it.
    world.m_aShapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.2f, 1.0f)));
    btCollisionShape* chassis = world.m_aShapes.back().get();
    btRaycastVehicle::btVehicleTuning tuning;
    // The engine's spring: a quarter of the weight holds mid travel, springer 0.5 over half the
    // travel (Bullet's stiffness is per kilogram of the body).
    tuning.m_suspensionStiffness = 0.25f * CarGravity / Metre * 0.5f / 0.05f;
    tuning.m_maxSuspensionTravelCm = 10.0f;
    // Damped as Bullet's own vehicle demo damps its springs: the default leaves them bouncing.
    tuning.m_suspensionCompression = 4.4f;
    tuning.m_suspensionDamping = 2.3f;
    btDefaultVehicleRaycaster raycaster(&world.m_World);
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int v = 0; v < count; ++v)
    {
        const CVector3 at = CarStart(v);
        btRigidBody* body = world.Body(chassis, CarMass, btVector3(at.x / Metre, (hills.Height(at.x, at.z) + 30.0f + 25.0f) / Metre, at.z / Metre));
        body->setActivationState(DISABLE_DEACTIVATION);
        vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
        btRaycastVehicle& vehicle = *vehicles.back();
        vehicle.setCoordinateSystem(0, 1, 2);
        const btVector3 down(0, -1, 0), axle(-1, 0, 0);
        // Wheels 30 high at (+-55, +-70); the wheel's centre at the car's origin in mid travel.
        for (int i = 0; i < 4; ++i)
            vehicle.addWheel(btVector3(i % 2 ? -0.55f : 0.55f, -0.2f, i < 2 ? 0.7f : -0.7f), down, axle, 0.05f, 0.15f,
                             tuning, i < 2);
        world.m_World.addAction(&vehicle);
        const float steering = CarSteering * float(M_PI) / 180.0f;
        vehicle.setSteeringValue(steering, 0);
        vehicle.setSteeringValue(steering, 1);
    }
    std::vector<CVector3> previous;
    std::vector<double> paths(vehicles.size(), 0.0);
    for (auto& vehicle : vehicles)
        previous.push_back(InUnits(vehicle->getRigidBody()->getCenterOfMassPosition()));
    Clock::duration spent {};
    for (int frame = 0; frame < frames; ++frame)
    {
        const auto start = Clock::now();
        // The engine's cars are driven at their speed: Bullet's engine force holds it.
        for (auto& vehicle : vehicles)
        {
            const float speed = float(vehicle->getCurrentSpeedKmHour()) / 3.6f;
            const float force = std::clamp(CarMass * 8.0f * (CarSpeed / Metre - speed), -3000.0f, 3000.0f);
            vehicle->applyEngineForce(force * 0.5f, 2);
            vehicle->applyEngineForce(force * 0.5f, 3);
        }
        world.m_World.stepSimulation(FrameTime, 1, FrameTime);
        spent += Clock::now() - start;
        for (size_t v = 0; v < vehicles.size(); ++v)
            Track(paths[v], previous[v], InUnits(vehicles[v]->getRigidBody()->getCenterOfMassPosition()));
    }
    run.m_fRate = double(count) * frames / Milliseconds(spent);
    for (size_t v = 0; v < vehicles.size(); ++v)
    {
        const btRigidBody& body = *vehicles[v]->getRigidBody();
        const CVector3 at = InUnits(body.getCenterOfMassPosition());
        const CVector3 from = CarStart(int(v));
        run.m_fPath += paths[v] / double(count);
        run.m_fOffsetX += double(at.x - from.x) / double(count);
        run.m_fOffsetZ += double(at.z - from.z) / double(count);
        run.m_iFailed += body.getWorldTransform().getBasis().getColumn(1).y() < 0.5f;
    }
    for (auto& vehicle : vehicles)
        world.m_World.removeAction(vehicle.get());
    return run;
}
#endif

// How far apart two figures are, as a share of the first.
double Apart(double a, double b)
{
    return std::fabs(a - b) / std::max(std::fabs(a), 1e-9);
}

// What differs between the two sides' ragdolls ("" when they did the same work).
std::string RagdollsDiffer(const SRagdollRun& engine, const SRagdollRun& bullet)
{
    if (engine.m_fRate <= 0 || bullet.m_fRate <= 0)
        return "a side did not run";
    if (Apart(engine.m_fSteps, bullet.m_fSteps) > 0.03)
        return "they took different numbers of steps";
    if (engine.m_fStretch > 0.15 || bullet.m_fStretch > 0.15)
        return "a side did not hold the links' lengths (within 15%)";
    if (engine.m_fLowest < PointRadius * 0.5 || bullet.m_fLowest < PointRadius * 0.5)
        return "a side let a point through the floor";
    return "";
}

// What differs between the two sides' cars ("" when they did the same work).
std::string VehiclesDiffer(const SVehicleRun& engine, const SVehicleRun& bullet)
{
    if (engine.m_fRate <= 0 || bullet.m_fRate <= 0)
        return "a side did not run";
    if (engine.m_iFailed > 0 || bullet.m_iFailed > 0)
        return "cars got stuck or turned over";
    if (Apart(engine.m_fPath, bullet.m_fPath) > 0.1)
        return "the cars went different distances (more than 10% apart)";
    if (std::hypot(engine.m_fOffsetX - bullet.m_fOffsetX, engine.m_fOffsetZ - bullet.m_fOffsetZ) > 0.1 * engine.m_fPath)
        return "the cars ended in different places (more than 10% of their track apart)";
    return "";
}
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
    SRagdollDefinition definition;
    if (!WriteRagdollDefinition(definition))
    {
        std::fprintf(stderr, "the demo's ragdoll definitions did not read\n");
        return 1;
    }
    if (!CubeGrid::WriteFile("car.3da", WriteMesh3DA(MakeVehicle("", ""))) ||
        !CubeGrid::WriteFile("hills.tga", LandscapeFixtures::GreyTGA(TerrainSide, TerrainSide, Hills)))
        return 1;

    // Each run starts with the side the previous one ended with.
    std::vector<double> engineRagdolls, engineVehicles, bulletRagdolls, bulletVehicles, ragdollRatios, vehicleRatios;
    std::string ragdollsDiffer, vehiclesDiffer;
    SRagdollRun lastRagdolls[2];
    SVehicleRun lastVehicles[2];
    for (int run = 0; run < runs; ++run)
    {
        CVehicleLevel level;
        if (!level.Start())
            return 1;
        const bool bulletFirst = run % 2 == 1;
        SRagdollRun bulletRagdoll;
        SVehicleRun bulletVehicle;
        auto runBullet = [&]() {
#ifdef PINWHEEL_HAVE_BULLET
            bulletRagdoll = BulletRagdolls(definition, ragdolls, frames);
            bulletVehicle = BulletVehicles(level, vehicles, frames);
#endif
        };
        if (bulletFirst)
            runBullet();
        const SRagdollRun engineRagdoll = EngineRagdolls(definition, ragdolls, frames);
        const SVehicleRun engineVehicle = EngineVehicles(level, vehicles, frames);
        if (!bulletFirst)
            runBullet();
        engineRagdolls.push_back(engineRagdoll.m_fRate);
        engineVehicles.push_back(engineVehicle.m_fRate);
        lastRagdolls[0] = engineRagdoll;
        lastVehicles[0] = engineVehicle;
#ifdef PINWHEEL_HAVE_BULLET
        lastRagdolls[1] = bulletRagdoll;
        lastVehicles[1] = bulletVehicle;
        bulletRagdolls.push_back(bulletRagdoll.m_fRate);
        bulletVehicles.push_back(bulletVehicle.m_fRate);
        if (ragdollsDiffer.empty())
            ragdollsDiffer = RagdollsDiffer(engineRagdoll, bulletRagdoll);
        if (vehiclesDiffer.empty())
            vehiclesDiffer = VehiclesDiffer(engineVehicle, bulletVehicle);
        if (bulletRagdoll.m_fRate > 0)
            ragdollRatios.push_back(engineRagdoll.m_fRate / bulletRagdoll.m_fRate);
        if (bulletVehicle.m_fRate > 0)
            vehicleRatios.push_back(engineVehicle.m_fRate / bulletVehicle.m_fRate);
#endif
    }
    using CubeGrid::FormatSpread;
    using CubeGrid::Spread;
    std::printf("%d ragdolls, %d vehicles, %d frames of 1/60 s, %d runs, the sides alternating: the median of the "
                "runs [range]\n",
                ragdolls, vehicles, frames, runs);
    std::printf("The same work on both sides: ragdolls of 16 points and %zu length links, 0.01 s steps at a time scale "
                "of 0.8,\n3 passes a step, points kept 13 units off a floor, thrown up again at rest; the engine also "
                "holds its\npoints' speed against the torso, which Bullet's soft body does not. Cars: one 100 kg box "
                "on four spring\nwheels each, driven straight ahead at 300 units a second over the same hills.\n",
                definition.m_aLinks.size());
    const char* sides[2] = {"engine", "bullet"};
#ifdef PINWHEEL_HAVE_BULLET
    const int sideCount = 2;
#else
    const int sideCount = 1;
#endif
    std::printf("What the last run did (ragdolls: steps an update, rests a figure, links off by at most, lowest point; "
                "cars:\nmean track, mean end from the start, cars stuck or over):\n");
    for (int side = 0; side < sideCount; ++side)
        std::printf("%-7s %.3f steps, %.1f rests, %.1f%%, %.1f units; %.0f units, (%.0f, %.0f), %d\n", sides[side],
                    lastRagdolls[side].m_fSteps, lastRagdolls[side].m_fRests, lastRagdolls[side].m_fStretch * 100.0,
                    lastRagdolls[side].m_fLowest, lastVehicles[side].m_fPath, lastVehicles[side].m_fOffsetX,
                    lastVehicles[side].m_fOffsetZ, lastVehicles[side].m_iFailed);
    std::printf("engine  ragdolls per ms %-28s vehicles per ms %s\n", FormatSpread(Spread(engineRagdolls), 1).c_str(),
                FormatSpread(Spread(engineVehicles), 1).c_str());
#ifdef PINWHEEL_HAVE_BULLET
    std::printf("bullet  ragdolls per ms %-28s vehicles per ms %s\n", FormatSpread(Spread(bulletRagdolls), 1).c_str(),
                FormatSpread(Spread(bulletVehicles), 1).c_str());
    std::printf("ratio   ragdolls %-35s vehicles %s (engine / bullet, per run)\n",
                ragdollsDiffer.empty() ? FormatSpread(Spread(ragdollRatios), 2).c_str()
                                       : ("no ratio: " + ragdollsDiffer).c_str(),
                vehiclesDiffer.empty() ? FormatSpread(Spread(vehicleRatios), 2).c_str()
                                       : ("no ratio: " + vehiclesDiffer).c_str());
    return ragdollsDiffer.empty() && vehiclesDiffer.empty() ? 0 : 1;
#else
    std::printf("bullet  not measured: libbullet-dev is not installed\n");
    return 0;
#endif
}
