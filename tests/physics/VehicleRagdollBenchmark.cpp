// Ragdolls and vehicles updated per millisecond, each update 1/60 s of simulated time, beside
// Debian's Bullet (btRaycastVehicle, and a ragdoll of 16 bodies joined by as many point
// constraints as the demo's definitions hold) measured in the same run. Built, not run by the
// tests; the Bullet side only when libbullet-dev is installed:
//   build/tests/physics/vehicle_ragdoll_benchmark [ragdolls] [vehicles] [frames]
#include "PhysicsTestSupport.h"

#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef PINWHEEL_HAVE_BULLET
#include <btBulletDynamicsCommon.h>
#endif

namespace
{
// Four timing functions, one for each pairing of engine or Bullet with ragdolls or vehicles, share
// one shape: build the whole scene, start the clock, step each frame, and divide updates by
// elapsed milliseconds. Construction therefore never counts towards a rate. The engine pair steps
// its objects one by one, while the Bullet pair puts them all in one CBulletWorld and advances
// that once a frame. Bullet's scenes are in metres and mirror the engine's at 100 units to the
// metre, from the same bone table for the ragdolls. main runs the engine pair first, then the
// Bullet pair if it is compiled in, and prints the rates and their ratio.
constexpr float FrameTime = 1.0f / 60.0f;

// Converts to a floating-point count, so fractions of a millisecond survive the division in the
// rates.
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

// Returns ragdoll updates per millisecond, or 0.0 as soon as one ragdoll cannot be created from
// the definitions file.
double EngineRagdolls(int count, int frames)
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
        // The mesh is held by pointer because the ragdoll is built on a reference to it, and its
        // address must not change when the vector grows.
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
            // A figure that has come to rest is thrown again by an explosion 40 below and 30 along
            // z from its first particle, so that the run goes on measuring figures in motion. This
            // happens inside the timed loop, so its cost is part of the rate.
            if (ragdoll->IsAsleep())
                ragdoll->AddExplosion(ragdoll->m_avPositions[0].Add({0.0f, -40.0f, 30.0f}), 30000.0f, 0.05f, 300.0f);
            ragdoll->Update(FrameTime);
            ragdoll->ApplyToBody();
            ++updates;
            steps += long(ragdoll->m_fStepsDone);
        }
    // With 50 ragdolls and 600 frames this is 30000 updates; if they took 100 ms the rate would be
    // 300.
    const double rate = double(updates) / Milliseconds(std::chrono::steady_clock::now() - start);
    std::printf("engine  %.2f Verlet steps a ragdoll update (time scale 0.8)\n", double(steps) / double(updates));
    return rate;
}

double EngineVehicles(int count, int frames)
{
    CFakeLevel level;
    AddFloor(level.m_aTerrain, 0.0f, 100000.0f);
    std::vector<std::unique_ptr<CFakeMesh>> meshes;
    std::vector<std::unique_ptr<RigidBody>> vehicles;
    for (int v = 0; v < count; ++v)
    {
        // VehicleTest's car with the same wheels and mass settles with its origin near -15, so
        // these start about 3 above their rest height, with the wheels already reaching the
        // ground. The 600 between neighbours leaves each 100-wide car room to turn.
        CFakeBody* body = level.Add("car", {float(v) * 600.0f, -12.0f, 0.0f});
        body->m_fMass = 100.0f;
        meshes.push_back(std::make_unique<CFakeMesh>(&body->m_World));
        CFakeMesh& mesh = *meshes.back();
        mesh.Add("CarExtents", {{-50.0f, 20.0f, -100.0f}, {50.0f, 60.0f, 100.0f}}, {0.0f, 0.0f, 0.0f});
        const CBox wheel = {{-5.0f, -15.0f, -15.0f}, {5.0f, 15.0f, 15.0f}};
        mesh.Add("kolo_LP", wheel, {40.0f, 15.0f, 70.0f});
        mesh.Add("kolo_PP", wheel, {-40.0f, 15.0f, 70.0f});
        mesh.Add("kolo_LT", wheel, {40.0f, 15.0f, -70.0f});
        mesh.Add("kolo_PT", wheel, {-40.0f, 15.0f, -70.0f});
        body->m_pMesh = &mesh;
        body->m_Movement.m_fSpeed = 300.0f;
        // Create returns null for a body with no mesh, no mass or a missing wheel element, so the
        // mass, the four named wheels and the mesh pointer must all be set before this call.
        vehicles.emplace_back(RigidBody::Create(body));
        vehicles.back()->m_fSteering = 10.0f;
    }
    const auto start = std::chrono::steady_clock::now();
    long updates = 0;
    for (int frame = 0; frame < frames; ++frame)
        for (auto& vehicle : vehicles)
        {
            vehicle->UpdatePhysics(FrameTime);
            ++updates;
        }
    const double rate = double(updates) / Milliseconds(std::chrono::steady_clock::now() - start);
    // What the run did: the first car's path, and any stuck car.
    int stuck = 0;
    // The counter goes back to 0 after a clean frame, so this counts the cars stuck when the run
    // ended, not those that were stuck at some point in it.
    for (auto& vehicle : vehicles)
        stuck += vehicle->GetFailureCounter() > 0;
    const CVector3 at = vehicles.empty() ? CVector3 {0, 0, 0} : vehicles[0]->GetState().m_vPosition;
    std::printf("engine  the first car ended at (%.0f, %.0f, %.0f); %d cars stuck\n", double(at.x), double(at.y),
                double(at.z), stuck);
    return rate;
}

#ifdef PINWHEEL_HAVE_BULLET
// One dynamics world with a ground plane.
struct CBulletWorld
{
    // Declaration order matters here: the dispatcher takes the configuration's address, and the
    // world takes the addresses of all the parts above it, so each must be constructed first and
    // destroyed last.
    btDefaultCollisionConfiguration m_Configuration;
    btCollisionDispatcher m_Dispatcher {&m_Configuration};
    btDbvtBroadphase m_Broadphase;
    btSequentialImpulseConstraintSolver m_Solver;
    btDiscreteDynamicsWorld m_World {&m_Dispatcher, &m_Broadphase, &m_Solver, &m_Configuration};
    btStaticPlaneShape m_Plane {btVector3(0, 1, 0), 0};
    // Bullet keeps raw pointers, so these arrays own the objects. Members are destroyed in reverse
    // order: constraints go before the bodies they join, and bodies before their motion states and
    // shapes.
    std::vector<std::unique_ptr<btCollisionShape>> m_aShapes;
    std::vector<std::unique_ptr<btMotionState>> m_aStates;
    std::vector<std::unique_ptr<btRigidBody>> m_aBodies;
    std::vector<std::unique_ptr<btTypedConstraint>> m_aConstraints;

    CBulletWorld()
    {
        m_World.setGravity(btVector3(0, -9.8f, 0));
        Body(&m_Plane, 0.0f, btVector3(0, 0, 0));
    }
    // The arrays are destroyed before m_World, so everything is taken out of the world first.
    // Constraints leave before bodies, because removing one still touches both bodies it joins.
    ~CBulletWorld()
    {
        for (auto& c : m_aConstraints)
            m_World.removeConstraint(c.get());
        for (auto& b : m_aBodies)
            m_World.removeRigidBody(b.get());
    }
    // Creates a body, keeps it and its motion state in the arrays, and adds it to the world. The
    // shape is not taken over: the caller keeps it alive, and many bodies can share one.
    btRigidBody* Body(btCollisionShape* shape, float mass, const btVector3& at)
    {
        btVector3 inertia(0, 0, 0);
        // Bullet treats mass 0 as a static body, as for the ground plane, and its inertia stays
        // zero.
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
    // A negative entry marks a particle with no bone of its own, whose position has to be made
    // from two others.
    const int bone = ParticleCSBiped::ParticleBones[particle];
    CVector3 p;
    if (bone >= 0)
        p = Bones[bone];
    else
    {
        const int arm = particle == ParticleCSBiped::R_Waist ? 11 : 7;
        const int thigh = particle == ParticleCSBiped::R_Waist ? 15 : 14;
        // For R_Waist, bones 11 (-20, 145, 0) and 15 (-10, 95, 0) give (-15, 120, 0), which comes
        // out as (x - 0.15, 1.4, 0) in metres.
        p = Bones[arm].Add(Bones[thigh]).Scale(0.5f);
    }
    // The 0.2 lift matches the 20 units at which EngineRagdolls places its bodies. x is already in
    // metres and is not scaled.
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
            // Bullet would otherwise put resting bodies to sleep and skip their work, which would
            // inflate its rate.
            parts[i]->setActivationState(DISABLE_DEACTIVATION);
        }
        for (const auto& pair : Pairs)
        {
            btRigidBody* a = parts[pair[0]];
            btRigidBody* b = parts[pair[1]];
            // The joint sits halfway between the two bodies. Neither is rotated yet, so the
            // world-space offsets from their centres serve directly as local pivots.
            const btVector3 mid = (a->getCenterOfMassPosition() + b->getCenterOfMassPosition()) * 0.5f;
            world.m_aConstraints.push_back(std::make_unique<btPoint2PointConstraint>(
                *a, *b, mid - a->getCenterOfMassPosition(), mid - b->getCenterOfMassPosition()));
            // The true turns off collisions between the two joined bodies, which would otherwise
            // push against their own joint when close.
            world.m_World.addConstraint(world.m_aConstraints.back().get(), true);
        }
        // On a mass of 1.5 this gives the first particle about 1.33 m/s along x and 0.67 along z,
        // so the figure does not simply drop straight down.
        parts[0]->applyCentralImpulse(btVector3(2.0f, 0, 1.0f));
    }
    const auto start = std::chrono::steady_clock::now();
    // The fixed step equals the frame time and at most one is allowed, so each call asks for a
    // single step without subdivision. It advances every ragdoll, hence count times frames
    // updates.
    for (int frame = 0; frame < frames; ++frame)
        world.m_World.stepSimulation(FrameTime, 1, FrameTime);
    return double(count) * frames / Milliseconds(std::chrono::steady_clock::now() - start);
}

double BulletVehicles(int count, int frames)
{
    CBulletWorld world;
    // Bullet takes half extents: this is a box 1 x 0.4 x 2 m, the engine car's 100 x 40 x 200.
    world.m_aShapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.2f, 1.0f)));
    btCollisionShape* chassis = world.m_aShapes.back().get();
    btRaycastVehicle::btVehicleTuning tuning;
    btDefaultVehicleRaycaster raycaster(&world.m_World);
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int v = 0; v < count; ++v)
    {
        btRigidBody* body = world.Body(chassis, 100.0f, btVector3(float(v) * 6.0f, 0.6f, 0.0f));
        body->setActivationState(DISABLE_DEACTIVATION);
        vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, body, &raycaster));
        btRaycastVehicle& vehicle = *vehicles.back();
        // Axis indices for right, up and forward: x, y and z.
        vehicle.setCoordinateSystem(0, 1, 2);
        const btVector3 down(0, -1, 0), axle(-1, 0, 0);
        // Wheels 0 and 1 are the front pair at z 0.7, and 2 and 3 the rear pair; even ones stand
        // at x 0.4, odd ones at -0.4. The last argument marks the front wheels.
        for (int i = 0; i < 4; ++i)
            vehicle.addWheel(btVector3(i % 2 ? -0.4f : 0.4f, 0.0f, i < 2 ? 0.7f : -0.7f), down, axle, 0.1f, 0.15f,
                             tuning, i < 2);
        // Registered as an action, the vehicle is updated by stepSimulation itself, so the timed
        // loop needs no call per car.
        world.m_World.addAction(&vehicle);
    }
    // The front wheels steer by 0.17 radians, about 9.7 degrees, and the rear wheels drive. The
    // values persist, so setting them once before the clock starts is enough.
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
    // The vehicles are declared after the world and destroyed before it, so their actions are
    // removed first, once the clock has been read.
    for (auto& vehicle : vehicles)
        world.m_World.removeAction(vehicle.get());
    return rate;
}
#endif
}  // namespace

int main(int argc, char** argv)
{
    // Arguments are positional, so setting the frames means giving both counts too. atoi turns
    // text that is not a number into 0.
    const int ragdolls = argc > 1 ? std::atoi(argv[1]) : 50;
    const int vehicles = argc > 2 ? std::atoi(argv[2]) : 50;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 600;
    const double engineRagdolls = EngineRagdolls(ragdolls, frames);
    const double engineVehicles = EngineVehicles(vehicles, frames);
    std::printf("%d ragdolls, %d vehicles, %d frames of 1/60 s\n", ragdolls, vehicles, frames);
    std::printf("engine  ragdolls per ms %10.1f   vehicles per ms %10.1f\n", engineRagdolls, engineVehicles);
#ifdef PINWHEEL_HAVE_BULLET
    const double bulletRagdolls = BulletRagdolls(ragdolls, frames);
    const double bulletVehicles = BulletVehicles(vehicles, frames);
    std::printf("bullet  ragdolls per ms %10.1f   vehicles per ms %10.1f\n", bulletRagdolls, bulletVehicles);
    // Above 1 the engine made more updates per millisecond than Bullet.
    std::printf("ratio   ragdolls %.2f   vehicles %.2f (engine / bullet)\n", engineRagdolls / bulletRagdolls,
                engineVehicles / bulletVehicles);
#else
    std::printf("bullet  not measured: libbullet-dev is not installed\n");
#endif
    return 0;
}
