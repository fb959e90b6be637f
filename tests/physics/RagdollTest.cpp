// The ragdoll definitions reader and the biped ragdoll on a fake standing skeleton, with the
// demo's "physics.scr" as the definitions. Reference numbers come from the rules worked by hand.
#include "PhysicsTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include "core/Console.h"
#include "core/ScriptParser.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
// Each line gives a statement's name and its argument types: f for a float, i for an int, s for a
// text. Tests put this before their blocks, and some declare a statement again with other types.
const char* const Declarations =
    "!InitValues()\r\n!MaxLocalSpeed_Global(f)\r\n!IterCount(i)\r\n!Gravity(f)\r\n!GunForce(f)\r\n"
    "!Particles()\r\n!Particle(s,f,f)\r\n!Constraints()\r\n!MaxLocalSpeed(s,f)\r\n!LengthConstr(s,s)\r\n"
    "!MinLengthConstr(s,s,f)\r\n";

// Takes the first names of the parser's own table, so particle i has index i. Each gets mass value
// 2 and weight 4, which the tests see as an inverse mass of 0.25.
std::string Particles(int count)
{
    std::string text = "Particles()\r\n{\r\n";
    for (int i = 0; i < count; ++i)
        text += std::string("Particle(\"") + ParticleParser::ParticleName(i) + "\", 2.0, 4.0)\r\n";
    return text + "}\r\n";
}

void Parse(CParticleSystem& system, const std::string& text)
{
    // The name given here is no file on disk; it is what the expected log messages quote.
    ParticleParser("test.scr", system).ParseText(text.data(), text.size());
}

class CParticleParserTest : public testing::Test
{
protected:
    // Reads the whole log at each call, so a test that parses several texts finds the messages of
    // all of them.
    std::string Log() const { return m_Folder.ReadFile("crash.log"); }

    CTestFolder m_Folder;
};

TEST_F(CParticleParserTest, ReadsGlobalsParticlesAndConstraintsInFileOrder)
{
    CParticleSystem system;
    Parse(system, Declarations +
                      std::string("InitValues() { MaxLocalSpeed_Global(3.0) IterCount(4) Gravity(-10.0) GunForce(2.5) }\r\n") +
                      Particles(16) +
                      "Constraints() { LengthConstr(\"Head\", \"Neck\") MaxLocalSpeed(\"L_Hand\", 9.0) }\r\n"
                      "Constraints() { MinLengthConstr(\"R_Foot\", \"L_Foot\", 1.0) }\r\n");
    EXPECT_EQ(system.GetParticleCount(), 16);
    EXPECT_EQ(system.m_iIterations, 4);
    EXPECT_FLOAT_EQ(system.m_fGunForce, 2.5f);
    // "Gravity" is kept and changes nothing.
    EXPECT_FLOAT_EQ(system.m_fGravitySetting, -10.0f);
    // Gravity stays at 980 downwards although the text asked for -10.
    ExpectNear(system.m_vGravity, {0.0f, -980.0f, 0.0f});
    EXPECT_FLOAT_EQ(system.m_afMassValues[0], 2.0f);
    EXPECT_FLOAT_EQ(system.m_afInverseMasses[0], 0.25f);
    EXPECT_FLOAT_EQ(system.m_afMaxLocalSpeeds[0], 3.0f);  // the global value, read before
    // L_Hand is the last of the 16 particles. Its own MaxLocalSpeed comes after the global value
    // and replaces it for this one particle.
    EXPECT_FLOAT_EQ(system.m_afMaxLocalSpeeds[15], 9.0f);
    // Both blocks, in file order.
    ASSERT_EQ(system.GetConstraintCount(), 2);
    // The casts tell the two kinds of constraint apart, which shows that the second Constraints
    // block adds to the first and does not replace it.
    EXPECT_NE(dynamic_cast<CLengthConstraint*>(system.GetConstraint(0)), nullptr);
    EXPECT_NE(dynamic_cast<CMinLengthConstraint*>(system.GetConstraint(1)), nullptr);
    EXPECT_EQ(Log().find("ERROR"), std::string::npos);
}

TEST_F(CParticleParserTest, ValuesOfTheWrongTypeCountAsZero)
{
    // A value whose declared type is not the one the reader expects arrives as 0: the iterations
    // become 0 instead of 2, and the mass 0. The weight also becomes 0, for which 1 is used,
    // giving an inverse mass of 1. The last case is about order: a global speed of 7 read after
    // the particles leaves them at the default 0.5.
    struct
    {
        const char* m_sCase;
        std::string m_sText;
        int m_iIterations;
        float m_fMass;
        float m_fInverseMass;
        float m_fMaxLocalSpeed;
    } cases[] = {
        {"IterCount as a float", "!IterCount(f)\r\nInitValues() { IterCount(2.0) }\r\n" + Particles(1), 0, 2.0f, 0.25f,
         0.5f},
        {"mass and weight as ints", "!Particle(s,i,i)\r\nParticles() { Particle(\"Head\", 2, 4) }\r\n", 1, 0.0f, 1.0f,
         0.5f},
        {"the global speed after the particles", Particles(1) + "InitValues() { MaxLocalSpeed_Global(7.0) }\r\n", 1,
         2.0f, 0.25f, 0.5f},
    };
    for (const auto& c : cases)
    {
        CParticleSystem system;
        // The case's text follows the common declarations, so where it declares a statement again
        // its types are the ones that count.
        Parse(system, Declarations + c.m_sText);
        // Stops here if the particle is missing, as the checks below index element 0.
        ASSERT_EQ(system.GetParticleCount(), 1) << c.m_sCase;
        EXPECT_EQ(system.m_iIterations, c.m_iIterations) << c.m_sCase;
        EXPECT_FLOAT_EQ(system.m_afMassValues[0], c.m_fMass) << c.m_sCase;
        EXPECT_FLOAT_EQ(system.m_afInverseMasses[0], c.m_fInverseMass) << c.m_sCase;
        EXPECT_FLOAT_EQ(system.m_afMaxLocalSpeeds[0], c.m_fMaxLocalSpeed) << c.m_sCase;
    }
    // The weight of 0 became 1, said so.
    EXPECT_NE(Log().find("[ParticleParser] test.scr: particle 0 has weight 0.000000; 1 is used"), std::string::npos);
}

TEST_F(CParticleParserTest, AWrongParticleNameIsLoggedAndChangesNothing)
{
    CParticleSystem system;
    // Three names fail, each for another reason: "Tail" is not in the table, "head" differs in
    // case, and "R_Arm" lies beyond the two particles made.
    Parse(system, Declarations + Particles(2) +
                      "Constraints() { MaxLocalSpeed(\"Tail\", 9.0) MaxLocalSpeed(\"head\", 9.0) "
                      "LengthConstr(\"Head\", \"R_Arm\") }\r\n");
    EXPECT_FLOAT_EQ(system.m_afMaxLocalSpeeds[0], 0.5f);
    EXPECT_FLOAT_EQ(system.m_afMaxLocalSpeeds[1], 0.5f);
    EXPECT_EQ(system.GetConstraintCount(), 0);  // R_Arm is in the table but was never made
    const std::string log = Log();
    size_t count = 0;
    // Searching again from one past the last find counts each message once; there should be one
    // for each wrong name.
    for (size_t at = log.find("[ParticleParser] ERROR:Zly particle w skrypcie"); at != std::string::npos;
         at = log.find("[ParticleParser] ERROR:Zly particle w skrypcie", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

// A statement with arguments (ints, floats or texts) for trees the text syntax cannot write.
struct SArg
{
    // 0 makes an int, 1 a float, and other values a text. Ints also travel in m_fValue, which is
    // exact for the 100000000 used below.
    int m_iType;
    float m_fValue;
    const char* m_sText;
};

CScriptKeyword* Statement(const char* name, std::initializer_list<SArg> args, CScriptKeyword* children = nullptr)
{
    auto* keyword = new CScriptKeyword;
    keyword->SetName(name);
    // The tail points at the pointer to be filled next, so the first argument needs no special
    // case and the order of the list is kept.
    CScriptParam** tail = &keyword->m_pParams;
    for (const SArg& arg : args)
    {
        *tail = arg.m_iType == 0   ? static_cast<CScriptParam*>(new CScriptIntParam(int32_t(arg.m_fValue)))
                : arg.m_iType == 1 ? static_cast<CScriptParam*>(new CScriptFloatParam(arg.m_fValue))
                                   : new CScriptStringParam(arg.m_sText);
        tail = &(*tail)->m_pNext;
    }
    // The children are the first statement of a chain, as Chain returns it, and hang below this
    // statement like the content of a block.
    keyword->m_pChildren = children;
    return keyword;
}

CScriptKeyword* Chain(std::initializer_list<CScriptKeyword*> statements)
{
    CScriptKeyword* first = nullptr;
    CScriptKeyword** tail = &first;
    for (CScriptKeyword* statement : statements)
    {
        *tail = statement;
        // Moves on to the m_pNext of the statement just linked, so each statement may appear in
        // one chain only. An empty list gives null.
        tail = &statement->m_pNext;
    }
    return first;
}

TEST_F(CParticleParserTest, NumbersThatAreNotFiniteAreRefusedWithTheFileNamed)
{
    // The tree is built by hand because a script has no way to write infinity or NaN. It goes
    // straight to Read, past the text parser.
    const float inf = INFINITY;
    std::unique_ptr<CScriptKeyword> tree(Chain({
        Statement("initvalues", {},
                  Chain({Statement("maxlocalspeed_global", {{1, inf, nullptr}}),
                         Statement("itercount", {{0, 100000000.0f, nullptr}})})),
        Statement("particles", {},
                  Chain({Statement("particle", {{2, 0, "Head"}, {1, std::nanf(""), nullptr}, {1, inf, nullptr}}),
                         Statement("particle", {{2, 0, "Neck"}, {1, 1.0f, nullptr}, {1, -2.0f, nullptr}})})),
        Statement("constraints", {},
                  Chain({Statement("minlengthconstr", {{2, 0, "Head"}, {2, 0, "Neck"}, {1, -inf, nullptr}}),
                         Statement("maxlocalspeed", {{2, 0, "Head"}, {1, inf, nullptr}})})),
    }));
    CParticleSystem system;
    // Read only borrows the tree, which stays with the unique pointer until the test ends.
    ParticleParser("test.scr", system).Read(tree.get());
    ASSERT_EQ(system.GetParticleCount(), 2);
    // The infinite global speed is dropped and the default stays, so the particles made afterwards
    // start at 0.5 too.
    EXPECT_FLOAT_EQ(system.m_fGlobalMaxLocalSpeed, 0.5f);
    // 100000000 iterations are cut to the limit, which the message below gives as 64.
    EXPECT_EQ(system.m_iIterations, ParticleParser::MaxIterations);
    // A mass that is NaN counts as 0, and an infinite weight ends up as weight 1, hence the
    // inverse mass of 1.
    EXPECT_FLOAT_EQ(system.m_afMassValues[0], 0.0f);
    EXPECT_FLOAT_EQ(system.m_afInverseMasses[0], 1.0f);
    // The weight here was -2, a finite number. It is replaced by 1 all the same, since a weight
    // has to be above 0.
    EXPECT_FLOAT_EQ(system.m_afInverseMasses[1], 1.0f);
    EXPECT_FLOAT_EQ(system.m_afMaxLocalSpeeds[0], 0.5f);
    // The constraint with a length of minus infinity is left out altogether, not added with a
    // length of 0.
    EXPECT_EQ(system.GetConstraintCount(), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("[ParticleParser] test.scr: a number of maxlocalspeed_global is not finite"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[ParticleParser] test.scr: a number of minlengthconstr is not finite"), std::string::npos);
    EXPECT_NE(log.find("test.scr: IterCount 100000000 is held to 64"), std::string::npos);
    EXPECT_NE(log.find("particle 1 has weight -2.000000; 1 is used"), std::string::npos);
}

// --- The biped -------------------------------------------------------------------------------------

class CBipedTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The switches are shared by the whole program, so they go back to their defaults before
        // each test.
        BlockMoveSwitches() = SBlockMoveSwitches();
        m_pBody = m_Level.Add("figure", {0.0f, 0.0f, 0.0f});
        // The figure's own body stands in the level its ragdoll falls through, so it reports
        // itself as no obstacle.
        m_pBody->m_bObstacle = false;
        // The mesh follows the body's matrix by pointer, so a test moves all bones at once by
        // moving the body.
        m_pMesh = std::make_unique<CFakeMesh>(&m_pBody->m_World);
        // All elements can share one name because the ragdoll is given their indices. The bones
        // are added in slot order, so a slot's position is StandingBones at the same index.
        for (int i = 0; i < ParticleCSBiped::BoneCount; ++i)
            m_aiBones[i] = m_pMesh->Add("bone", {{-1, -1, -1}, {1, 1, 1}}, StandingBones[i]);
        // Create reads the definitions from this path each time, so a test can replace the file
        // between two calls of Make.
        m_Folder.WriteFile("Data/Meshes/physics.scr", DemoDefinitions());
    }

    std::unique_ptr<ParticleCSBiped> Make()
    {
        // Null when the ragdoll is refused, so tests assert the result before using it.
        return ParticleCSBiped::Create(*m_pMesh, m_aiBones, m_pBody);
    }

    // Created and started: two updates take the pose.
    std::unique_ptr<ParticleCSBiped> Started()
    {
        auto biped = Make();
        if (biped)
        {
            // The first update records the pose and the second ends the pending restart. With no
            // time passed no step is made, and the particles rest exactly on the pose.
            biped->Update(0.0f);
            biped->Update(0.0f);
        }
        return biped;
    }

    CTestFolder m_Folder;
    CFakeLevel m_Level;
    CFakeBody* m_pBody = nullptr;
    // Declared after the level and so destroyed before it, while the body whose matrix it points
    // to still exists.
    std::unique_ptr<CFakeMesh> m_pMesh;
    int32_t m_aiBones[ParticleCSBiped::BoneCount];
};

TEST_F(CBipedTest, IsRefusedWithoutSixteenParticlesOrABone)
{
    // One particle short of the 16 needed, so the count itself is tested and not just an empty
    // file.
    m_Folder.WriteFile("Data/Meshes/physics.scr", Declarations + Particles(15));
    EXPECT_FALSE(Make());
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("Data\\Meshes\\physics.scr defines 15 particles, a ragdoll needs 16"),
              std::string::npos);
    m_Folder.WriteFile("Data/Meshes/physics.scr", DemoDefinitions());
    // With the full definitions back the ragdoll is made, so the refusal that follows can only
    // come from the missing bone.
    ASSERT_TRUE(Make());
    m_aiBones[18] = -1;  // L Calf
    EXPECT_FALSE(Make());
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("lacks bone slot 18"), std::string::npos);
}

TEST_F(CBipedTest, TheFirstUpdateRecordsThePoseAndTheSecondStartsSimulating)
{
    auto biped = Make();
    ASSERT_TRUE(biped);
    EXPECT_FLOAT_EQ(biped->m_fTimeScale, 0.8f);
    EXPECT_EQ(biped->m_iIterations, 3);
    EXPECT_EQ(biped->GetConstraintCount(), 31 + 2);  // the file's, local speed, collision
    biped->Wake();
    biped->Update(0.025f);
    EXPECT_TRUE(biped->IsRestartPending());
    ExpectNear(biped->m_avPrevious[ParticleCSBiped::Head], StandingBones[5]);
    // This particle has no bone of its own and takes the midpoint of two: (-20, 145, 0) and (-10,
    // 95, 0) give (-15, 120, 0).
    ExpectNear(biped->m_avPrevious[ParticleCSBiped::R_Waist], {-15.0f, 120.0f, 0.0f});  // R_Arm and R_Thigh
    // The first update fills only the previous positions; the current ones are still zero until
    // the second.
    ExpectNear(biped->m_avPositions[ParticleCSBiped::Head], {0, 0, 0});
    EXPECT_FALSE(biped->IsSimulated());

    biped->Update(0.025f);
    EXPECT_FALSE(biped->IsRestartPending());
    EXPECT_TRUE(biped->IsSimulated());
    // 0.025 s times 0.8 is 0.02 s, and two steps make a step 0.01 s long with nothing left over.
    EXPECT_NEAR(biped->m_fStepsDone, 2.0f, 1e-5f);  // 0.025 s at time scale 0.8
    EXPECT_NEAR(biped->m_fStepRemainder, 0.0f, 1e-5f);
    // It fell for two steps from where the bones are.
    EXPECT_LT(biped->m_avPositions[ParticleCSBiped::Head].y, 165.0f);
    // Free fall alone accounts for little: at 980 a step of 0.01 s adds 0.098, so two steps from
    // rest drop 0.098 + 0.196 = 0.294, well inside the band of one unit.
    EXPECT_GT(biped->m_avPositions[ParticleCSBiped::Head].y, 164.0f);
}

TEST_F(CBipedTest, AHitOnSpine2WakesItAndPushesNothing)
{
    // Two ragdolls on the same bones, one hit and one merely woken. If the hit pushes nothing,
    // they must move alike.
    auto hit = Started();
    auto quiet = Started();
    ASSERT_TRUE(hit && quiet);
    // Pinned first, so that the hit's waking shows in the pins and not only in the sleep state.
    hit->SetAllPinned(true);
    hit->PhysicsHit(3, {0, 140, 0}, {100, 0, 0}, 1000.0f, 1.0f);
    EXPECT_EQ(hit->m_auPinned[0], 0);
    EXPECT_FALSE(hit->IsAsleep());
    quiet->Wake();
    hit->Update(0.05f);
    quiet->Update(0.05f);
    for (int i = 0; i < ParticleCSBiped::ParticleCount; ++i)
        ExpectNear(hit->m_avPositions[size_t(i)], quiet->m_avPositions[size_t(i)], 1e-6f);
    // The update uses up the hit even though this bone passes no push on.
    EXPECT_FALSE(hit->HasPendingHit());
}

TEST_F(CBipedTest, AHitFromATracePushesTheHitBoneIntoTheSurfaceByHowSquarelyTheTraceMetIt)
{
    // Traces into the head's front (normal -z, towards where they came from), and into an element
    // that is no bone.
    const float cos60 = std::cos(60.0f * 0.017453293f);
    struct
    {
        const char* m_sCase;
        int m_iBone;  // the slot whose element the trace hits; -1 an element that is no bone
        CVector3 m_vDirection;
        float m_fStrength;
    } cases[] = {
        {"head on", 5, {0, 0, 3}, 1000.0f},
        {"at sixty degrees", 5, {std::sin(60.0f * 0.017453293f), 0, cos60}, 1000.0f * cos60},
        {"no bone", -1, {0, 0, 1}, 1000.0f},
    };
    for (const auto& c : cases)
    {
        auto biped = Started();
        ASSERT_TRUE(biped);
        SRagdollTraceHit trace;
        // 1000 lies far beyond the 22 elements of the mesh, so it matches no bone slot, and the
        // hit is expected to carry -1.
        trace.m_iElement = c.m_iBone >= 0 ? m_aiBones[c.m_iBone] : 1000;
        trace.m_vPoint = {0, 165, -5};
        trace.m_vNormal = {0, 0, -1};
        trace.m_vDirection = c.m_vDirection;
        biped->SetAllPinned(true);
        biped->HitFromTrace(trace, 1000.0f, 2.0f);
        EXPECT_EQ(biped->m_auPinned[0], 0) << c.m_sCase;  // woken
        const ParticleHit* hit = biped->GetPendingHit();
        ASSERT_NE(hit, nullptr) << c.m_sCase;
        EXPECT_EQ(hit->m_iBone, c.m_iBone) << c.m_sCase;
        // The push goes along the reversed surface normal, not along the trace, so the slanted
        // case gives the same direction as the straight one.
        ExpectNear(hit->m_vDirection, {0, 0, 1}, 1e-6f, c.m_sCase);
        // The head-on direction has length 3 but the strength stays 1000, so the direction is
        // normalized before the angle is taken.
        EXPECT_NEAR(hit->m_fStrength, c.m_fStrength, 1e-2f) << c.m_sCase;
        EXPECT_FLOAT_EQ(hit->m_fDuration, 2.0f) << c.m_sCase;
    }
    // Applied, it moves the head away from the shooter.
    auto biped = Started();
    ASSERT_TRUE(biped);
    biped->HitFromTrace({m_aiBones[5], {0, 165, -5}, {0, 0, -1}, {0, 0, 1}}, 1000.0f, 2.0f);
    // 0.05 s at time scale 0.8 is four steps, enough for the push to show in the position.
    biped->Update(0.05f);
    EXPECT_GT(biped->m_avPositions[ParticleCSBiped::Head].z, 1.0f);
}

TEST_F(CBipedTest, HitsShareBetweenTwoParticlesByDistance)
{
    struct
    {
        int m_iBone;
        CVector3 m_vPoint;
        int m_aiParticles[2];
        // Each particle's share grows as the point nears it. In the last case y = 35 is 30 from
        // the foot at 5 and 15 from the calf at 50, so of the 45 between them the calf gets 30/45
        // and the foot 15/45.
        float m_afShare[2];  // of the strength, in previous-position shift per mass value
    } cases[] = {
        {5, {0, 157.5f, 0}, {ParticleCSBiped::Neck, ParticleCSBiped::Head}, {0.5f, 0.5f}},  // halfway
        {4, {0, 150, 0}, {ParticleCSBiped::Neck, ParticleCSBiped::Head}, {1.0f, 0.0f}},      // at the neck
        {18, {10, 35, 0}, {ParticleCSBiped::L_Foot, ParticleCSBiped::L_Calf}, {0.3333333f, 0.6666667f}},
    };
    for (const auto& c : cases)
    {
        auto biped = Started();
        ASSERT_TRUE(biped);
        // A copy, because the hit acts by changing the previous positions themselves.
        const std::vector<CVector3> before = biped->m_avPrevious;
        biped->PhysicsHit(c.m_iBone, c.m_vPoint, {0, 0, 5}, 60.0f, 1.0f);
        biped->Update(0.0f);  // the hit, no step
        for (int k = 0; k < 2; ++k)
        {
            const size_t i = size_t(c.m_aiParticles[k]);
            // The previous position moves against the push, which in Verlet integration is a speed
            // along it; hence before minus after. The direction of length 5 leaves no factor in
            // the expected shift.
            const float shift = before[i].z - biped->m_avPrevious[i].z;
            // With a step of 0.01 s, half of a strength of 60 shifts a particle by 0.3 times its
            // mass value.
            EXPECT_NEAR(shift, 60.0f * c.m_afShare[k] * CParticleSystem::Step * biped->m_afMassValues[i], 1e-4f)
                << c.m_iBone << " particle " << i;
        }
    }
}

TEST_F(CBipedTest, WithEveryParticlePinnedTheParticlesStayOnTheirBones)
{
    // What PhysicsOff leaves: reset, every particle pinned; then the bones move.
    auto biped = Started();
    ASSERT_TRUE(biped);
    // The reset makes the next updates take the pose anew, so they pick up the bones where the
    // body has moved to.
    biped->ResetSimulation();
    biped->SetAllPinned(true);
    m_pBody->SetWorldPosition({300.0f, 40.0f, -20.0f});
    // Two updates are needed for the restart; the others show that writing the bones and reading
    // them back does not make the particles drift.
    for (int frame = 0; frame < 4; ++frame)
    {
        biped->Update(0.05f);
        biped->ApplyToBody();
    }
    for (int i = 0; i < ParticleCSBiped::ParticleCount; ++i)
    {
        const int bone = ParticleCSBiped::ParticleBones[i];
        // Particles placed between two bones have a negative entry and are skipped. The body is
        // not rotated, so adding its position gives the bone's place in the world.
        if (bone >= 0)
            ExpectNear(biped->m_avPositions[size_t(i)], StandingBones[bone].Add({300.0f, 40.0f, -20.0f}), 1e-3f);
    }
}

TEST_F(CBipedTest, FallsOntoTheFloorPosesItsBonesAndSleeps)
{
    AddFloor(m_Level.m_aTerrain, 0.0f, 1000.0f);
    m_pBody->SetWorldPosition({0.0f, 20.0f, 0.0f});  // the feet clear of the floor by the probe's radius
    auto biped = Started();
    ASSERT_TRUE(biped);
    biped->Wake();
    // The blast comes from behind at z = -30, so the figure is thrown off balance and does not
    // just sink where it stands.
    biped->AddExplosion({0.0f, 120.0f, -30.0f}, 40000.0f, 0.1f, 200.0f);
    int frames = 0;
    // At most 400 frames of 0.02 s, or 8 s, so a ragdoll that does not come to rest fails the
    // check below instead of looping on.
    for (; frames < 400 && !biped->IsAsleep(); ++frames)
    {
        biped->Update(0.02f);
        biped->ApplyToBody();
        // Checked in each frame, so the test stops at the first bad number, before it spreads
        // through the constraints.
        for (const CVector3& p : biped->m_avPositions)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    EXPECT_TRUE(biped->IsAsleep()) << frames;
    // Lying on the floor: the probe radius keeps every particle 13 above it, give or take.
    for (const CVector3& p : biped->m_avPositions)
    {
        EXPECT_GT(p.y, 5.0f);
        EXPECT_LT(p.y, 60.0f);
    }
    // The trunk bones stand where the particles are.
    const CVector3 hips = biped->m_avPositions[ParticleCSBiped::R_Thigh]
                              .Add(biped->m_avPositions[ParticleCSBiped::L_Thigh])
                              .Scale(0.5f);
    // The first bone has to stand midway between the two thigh particles. This also shows that the
    // last ApplyToBody matches the final positions.
    ExpectNear(m_pMesh->GetPhysicsElementWorld(m_aiBones[0]).GetPosition(), hips, 1e-3f);
    EXPECT_GT(m_pMesh->m_iWorldWrites, 0);
}
}  // namespace


namespace
{
TEST_F(CBipedTest, TheFirstRagdollOfTheRunShowsItsStatisticsUntilItGoes)
{
    // Other tests of this program may have made the run's first ragdoll already.
    ParticleCSBiped::ResetStatisticsPage();
    // The order matters: the page belongs to the ragdoll made first, and the second must leave it
    // alone.
    auto first = Make();
    auto second = Make();
    ASSERT_TRUE(first && second);
    CConsoleGroup* page = CConsole::Instance().FindGroup("Particle Human");
    ASSERT_NE(page, nullptr);
    std::string names;
    for (const CConsoleVariable* variable : page->Displayed())
        names += std::string(variable->Name()) + ";";
    // Stops on a mismatch, since the entry at index 4 is read below and has to be "Integration
    // steps".
    ASSERT_EQ(names, "Verlet simulation T;To particles T;To body T;Total time;Integration steps;"
                     "Constraints satisfied;Max speed;Fastest particle;Avg speed;");
    first->Wake();
    first->Update(0.025f);
    first->Update(0.025f);
    // The page points at the ragdoll's own value, so it shows the latest update without being
    // told.
    EXPECT_FLOAT_EQ(*page->Displayed()[4]->FloatValue(), first->m_fStepsDone);
    second.reset();  // binds nothing
    // All nine entries remain when the second ragdoll goes.
    EXPECT_EQ(page->Displayed().size(), 9u);
    // The entries point into the first ragdoll, so they have to leave the page together with it.
    first.reset();
    EXPECT_TRUE(page->Displayed().empty());
}
}  // namespace
