// The effect classes run by the start-up pass, the definitions their natives build, and the
// refusals of calls that have nothing to act on or give values out of range. Each test is its
// own process with its own VM.
#include "ScriptTestSupport.h"

#include "GLTestContext.h"
#include "ImageFixtures.h"
#include "RenderProbe.h"
#include "app/EngineRegistrars.h"
#include "core/Console.h"
#include "fx/FX.h"
#include "fx/FXBlindDefinition.h"
#include "fx/FXExecuteElement.h"
#include "fx/FXLightElement.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"
#include "fx/FXManagers.h"
#include "world/World.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

class CFXVmTest : public CScriptVmTest
{
protected:
    ~CFXVmTest() override { m_pFX.reset(); }

    // The VM with the engine's classes, Recorder and the named effect fixtures; every registrar
    // run and "Java/" scanned; an empty effect manager in the engine record.
    bool Start(std::initializer_list<const char*> fixtures)
    {
        if (!StartVm())
            return false;
        for (const char* name : fixtures)
            fs::copy_file(BinaryDir() + "/tests/fx/JavaFixtures/" + name + ".class",
                          m_Folder.Path() + "/Java/" + name + ".class", fs::copy_options::overwrite_existing);
        m_pFX = std::make_unique<CFXGlobalManager>();
        m_Engine->m_FXGlobalManager.Lend(m_pFX.get());
        InstallEngineRegistrars();
        Manager().RegisterJavaClasses();
        return true;
    }

    CFXSequenceDefinition* Sequence(const std::string& name) const
    {
        for (const auto& sequence : m_pFX->GetSequences())
            if (sequence->m_sName == name)
                return sequence.get();
        return nullptr;
    }

    template <class T> T& First(const std::string& sequence) const
    {
        CFXSequenceDefinition* found = Sequence(sequence);
        EXPECT_NE(found, nullptr) << sequence;
        EXPECT_FALSE(found->m_apElements.empty()) << sequence;
        return *static_cast<T*>(found->m_apElements.front().get());
    }

    CGSObject* NewObject(const char* className)
    {
        return new CGSObject(Manager().FindClass(className));
    }

    const CFXParticleSystemDefinition* ParticleSystem(const std::string& name) const
    {
        for (const auto& system : m_pFX->GetParticleSystems())
            if (system->m_sName == name)
                return system.get();
        return nullptr;
    }

    // A new level, initialised.
    static CLevel* NewModule()
    {
        return static_cast<CLevel*>(CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0));
    }

    // A static method (LModule;)V of a fixture class, run with the level.
    void RunWith(const char* className, const char* method, CLevel* level)
    {
        JNIEnv* env = Env();
        CJavaLocalFrame frame(env, 16);
        jclass fixture = env->FindClass(className);
        ASSERT_NE(fixture, nullptr) << className;
        jmethodID run = env->GetStaticMethodID(fixture, method, "(LModule;)V");
        ASSERT_NE(run, nullptr) << className << "." << method;
        env->CallStaticVoidMethod(fixture, run, level->GetPeer());
        Manager().CheckJavaException();
    }

    std::unique_ptr<CFXGlobalManager> m_pFX;
};

// The line of a fixture's source that holds the text (the first one from a line on), 0 without.
int LineOf(const char* className, const std::string& text, int from = 1)
{
    std::ifstream source(SourceDir() + "/tests/fx/java/" + className + ".java");
    std::string line;
    for (int number = 1; std::getline(source, line); ++number)
        if (number >= from && line.find(text) != std::string::npos)
            return number;
    return 0;
}

float Bits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Acceptance: the texture class and the explosion class build exactly the definitions of the
// golden file (kinds, start times, durations, inverse durations as float bits, keys, frames).
// PINWHEEL_UPDATE_GOLDEN=1 writes the file instead.
TEST_F(CFXVmTest, TheTextureAndExplosionClassesBuildTheGoldenDefinitions)
{
    CGLTestContext context;
    ASSERT_TRUE(context.IsReady());
    CRenderProbe render(*m_Engine);
    m_Engine->m_TextureManager.Lend(&render.Textures());
    m_Folder.WriteFile("data/fx/atlas.png", SolidPNG(256, 256, 200, 100, 50));
    ASSERT_TRUE(Start({"FXAtlas", "FXExplosion"}));
    m_pFX->Initialize();

    const std::string dump = DumpFXDefinitions(*m_pFX);
    const std::string golden = FixturePath("fx/Definitions.txt");
    if (const char* update = std::getenv("PINWHEEL_UPDATE_GOLDEN"); update && std::string(update) == "1")
        std::ofstream(golden, std::ios::binary) << dump;
    std::ifstream file(golden, std::ios::binary);
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(dump, expected.str());
    EXPECT_NE(ConsoleText().find("Initializing FX system...\n"), std::string::npos);
    EXPECT_NE(ConsoleText().find("Done\n"), std::string::npos);
    EXPECT_EQ(CrashLog().find("WARNING"), std::string::npos) << CrashLog();

    // The texture edge cases, read from the definitions themselves.
    const auto& textures = m_pFX->GetTextures();
    ASSERT_EQ(textures.size(), 3u);
    const CFXTexture& atlas = *textures[0];
    ASSERT_EQ(atlas.m_aFrames.size(), 16u);
    const CFXTexture::SFrame& fifth = *atlas[5];
    EXPECT_EQ(fifth.m_fLeft, 0.25f);
    EXPECT_EQ(fifth.m_fTop, 0.25f);
    EXPECT_EQ(fifth.m_fRight, 0.5f);
    EXPECT_EQ(fifth.m_fBottom, 0.5f);
    EXPECT_EQ(textures[1]->m_aFrames.size(), 12u);  // three a row: the fourth would end at 256 > 200
    EXPECT_EQ(textures[1]->m_aFrames[3].m_fLeft, 0.0f);
    EXPECT_EQ(textures[1]->m_aFrames[3].m_fTop, 0.25f);
    // A frame given before the file was divided by -1.
    ASSERT_EQ(textures[2]->m_aFrames.size(), 1u);
    EXPECT_EQ(textures[2]->m_aFrames[0].m_fRight, -64.0f);
    EXPECT_EQ(textures[2]->m_aFrames[0].m_fBottom, -32.0f);
    // The frame index equal to the count is logged and gives nothing.
    EXPECT_EQ(atlas[16], nullptr);
    EXPECT_NE(CrashLog().find("CFXTexture::operator[] - nIndex =16.Tekstura Atlas."), std::string::npos);

    m_pFX.reset();
    m_Engine->m_TextureManager.Release();
}

// A class two levels below FX is constructed, once, and so is the class between; FX itself and
// the classes that are not effects are not. The classes leave the registry; the time cursor
// starts again with every sequence.
TEST_F(CFXVmTest, EveryClassBelowFXIsConstructedOnceAndLeavesTheRegistry)
{
    ASSERT_TRUE(Start({"FXDeepBase", "FXDeep", "FXFields"}));
    ASSERT_NE(Manager().FindClass("FXDeep"), nullptr);
    TakeJavaCalls();
    m_pFX->Initialize();

    // The scan met FXDeep first (upper-cased order), but registered its parent before it.
    EXPECT_EQ(TakeJavaCalls(), "FXDeepBase() as FXDeepBase;FXDeepBase() as FXDeep;FXDeep()");
    ASSERT_EQ(m_pFX->GetSequences().size(), 3u);
    EXPECT_EQ(m_pFX->GetSequences()[0]->m_sName, "Made by FXDeepBase");
    EXPECT_EQ(m_pFX->GetSequences()[1]->m_sName, "Made by FXDeep");
    EXPECT_EQ(First<CFXDefinition>("Made by FXDeep").m_fStart, 100.0f);
    EXPECT_EQ(First<CFXDefinition>("Second of FXDeep").m_fStart, 0.0f);

    EXPECT_EQ(Manager().FindClass("FXDeep"), nullptr);
    EXPECT_EQ(Manager().FindClass("FXDeepBase"), nullptr);
    ASSERT_NE(Manager().FindClass("FX"), nullptr);
    ASSERT_NE(Manager().FindClass("FXFields"), nullptr);
    CScriptClass* bare = Manager().FindOrCreateClass("FXDeep");
    EXPECT_EQ(bare->m_pParent, nullptr);
    EXPECT_EQ(bare->m_iTypeId, CScriptClass::NoType);
}

// Calls with nothing to act on, and values out of range, warn with the Java caller's class,
// method and line, and change nothing.
TEST_F(CFXVmTest, CallsWithNothingToActOnWarnWithTheirCaller)
{
    ASSERT_TRUE(Start({"FXBad"}));
    m_pFX->Initialize();
    const std::string log = CrashLog();
    const struct
    {
        const char* m_sCall;
        const char* m_sWarning;
    } cases[] = {
        {"Duration(10)", "FX.Duration: no element is being built"},
        {"Expl()", "FX.Expl: no sequence (FX.Sequence) is being built"},
        {"TowardsToCamera(1)", "FX.TowardsToCamera: no quad element"},
        {"BlendMode(7)", "FX.BlendMode: argument 1 (7) is no blend mode (0, 1 or 2)"},
        {"Duration(Double.NaN)", "FX.Duration: argument 1 (nan) is not a finite number"},
        {"Repeat(-1e300)", "FX.Repeat: argument 1 (-1e+300) is not a number a float can hold"},
        {"Particle(4)", "FX.Particle: argument 1 (4) is no particle kind"},
        {"MeshPieces(", "FX.MeshPieces: no mesh-piece particle (FX.Particle 3) is being built"},
        {"DurationDyn(", "FX.DurationDyn: argument 1 is a field name of 1024 bytes; at most 1023 fit"},
        {"Direction(", "FX.Direction: argument 1 (Vector) has no direction (its length is 0)"},
        {"EmiterParticleCount(5)", "FX.EmiterParticleCount: no particle system (FX.ParticleSystem) is being built"},
    };
    for (const auto& each : cases)
    {
        const int line = LineOf("FXBad", each.m_sCall, LineOf("FXBad", "public FXBad()"));
        ASSERT_GT(line, 0) << each.m_sCall;
        EXPECT_NE(log.find(std::string("WARNING: ") + each.m_sWarning), std::string::npos) << each.m_sCall << "\n" << log;
        EXPECT_NE(log.find("; called from FXBad.<init>::" + std::to_string(line) + "\n"), std::string::npos)
            << each.m_sCall << "\n" << log;
    }
    EXPECT_EQ(CountOf(log, "WARNING: "), std::size(cases)) << log;
    // A context that takes another count of values: the console hears of it.
    EXPECT_NE(ConsoleText().find("[CFXGlobalManager::JAVA_FXValue2][FXBad.<init>::" +
                                 std::to_string(LineOf("FXBad", "v(1, 2)")) +
                                 "] Nieznany kontekst wywolania.Parametr zignorowany.\n"),
              std::string::npos)
        << ConsoleText();

    // Nothing changed: the one element is the quad of "Bad", with its defaults.
    const CFXQuadElement& quad = First<CFXQuadElement>("Bad");
    EXPECT_EQ(Sequence("Bad")->m_apElements.size(), 1u);
    EXPECT_EQ(quad.m_iBlendMode, 0);
    EXPECT_EQ(quad.m_fDuration, 1000.0f);
    EXPECT_EQ(quad.m_fRepeat, FLT_MAX);
    EXPECT_FALSE(quad.m_DurationBinding.m_bBound);
    const auto& rain = static_cast<const CFXRainDefinition&>(*m_pFX->GetRainList().m_apElements.front());
    EXPECT_EQ(rain.m_vDirection.y, -1.0f);
    EXPECT_TRUE(m_pFX->GetParticleSystems().empty());
}

// The property values, case by case.
TEST_F(CFXVmTest, PropertyValuesFillKeysRangesAndFixedValues)
{
    ASSERT_TRUE(Start({"FXValues"}));
    m_pFX->Initialize();
    EXPECT_EQ(CrashLog().find("WARNING"), std::string::npos) << CrashLog();

    const CFXQuadElement& alpha = First<CFXQuadElement>("RandomAlpha");
    EXPECT_TRUE(alpha.m_bRandomAlpha);
    EXPECT_EQ(alpha.m_afRandomMin[2], 0.2f);
    EXPECT_EQ(alpha.m_afRandomMax[2], 0.9f);
    const CFXQuadElement& size = First<CFXQuadElement>("RandomSize");
    EXPECT_TRUE(size.m_bRandomSize);
    EXPECT_EQ(size.m_afRandomMin[0], 1.0f);
    EXPECT_EQ(size.m_afRandomMax[0], 3.0f);
    EXPECT_EQ(size.m_afRandomMin[1], 0.0f);
    EXPECT_EQ(size.m_afRandomMax[1], 0.0f);
    const CFXQuadElement& position = First<CFXQuadElement>("RandomPosition");
    EXPECT_TRUE(position.m_bRandomPosition);
    EXPECT_EQ(position.m_vRandomPositionMin.z, -3.0f);
    EXPECT_EQ(position.m_vRandomPositionMax.y, 2.0f);

    const CFXQuadElement& keys = First<CFXQuadElement>("Keys101");
    EXPECT_EQ(keys.m_Alpha.GetCount(), 101);
    EXPECT_EQ(keys.m_Alpha.GetCapacity(), 200);
    EXPECT_EQ(keys.m_Alpha[100], 100.0f);

    const CFXLightElement& light = First<CFXLightElement>("LightPosition");
    ASSERT_EQ(light.m_Position.GetCount(), 1);
    EXPECT_EQ(light.m_Position[0].z, 3.0f);

    // Bounds: a light alone keeps the box it had; an empty sequence gets the inverted box.
    const CFXSequenceDefinition& onlyLight = *Sequence("OnlyLight");
    for (float value : onlyLight.m_afBox)
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(onlyLight.m_fRadius, 0.0f);
    const CFXSequenceDefinition& empty = *Sequence("Empty");
    EXPECT_EQ(empty.m_afBox[0], FLT_MAX);
    EXPECT_EQ(empty.m_afBox[5], 1.1754944e-38f);
    EXPECT_EQ(empty.m_fRadius, 0.0f);
    EXPECT_EQ(empty.m_fDuration, FLT_MAX);
    EXPECT_EQ(empty.m_fInverseDuration, 0.0f);
    // The quad's box: one size key (2, 4), centred or starting at the position.
    const CFXSequenceDefinition& centred = *Sequence("TwoKeys");
    EXPECT_EQ(centred.m_afBox[0], -1.0f);
    EXPECT_EQ(centred.m_afBox[2], -2.0f);
    EXPECT_EQ(centred.m_afBox[3], 1.0f);
    EXPECT_EQ(centred.m_afBox[5], 2.0f);
    EXPECT_EQ(centred.m_fRadius, 0.5f * std::sqrt(5.0f));
    const CFXSequenceDefinition& unrotated = *Sequence("Unrotated");
    EXPECT_EQ(unrotated.m_afBox[0], 0.0f);
    EXPECT_EQ(unrotated.m_afBox[3], 2.0f);
    EXPECT_EQ(unrotated.m_afBox[5], 4.0f);
    // Two sequences of one name are both kept; the second has no SeqDuration.
    ASSERT_EQ(Sequence("NoSeqDuration")->m_fDuration, 250.0f);
    EXPECT_EQ(m_pFX->GetSequences().back()->m_sName, "NoSeqDuration");
    EXPECT_EQ(m_pFX->GetSequences().back()->m_fDuration, FLT_MAX);

    // A rain takes sizes and alpha as fixed values, the last one winning.
    const auto& rain = static_cast<const CFXRainDefinition&>(*m_pFX->GetRainList().Find("RainSize"));
    EXPECT_EQ(rain.m_afDropSize[0], 7.0f);
    EXPECT_EQ(rain.m_afDropSize[1], 8.0f);
    EXPECT_EQ(rain.m_fAlpha, 0.5f);

    // A piece-mesh particle: the grid rounded down, one particle per piece, never continuous,
    // its duration the life time when the particle was made; no mesh file, no pieces.
    ASSERT_EQ(m_pFX->GetParticleSystems().size(), 1u);
    const CFXParticleSystemDefinition& system = *m_pFX->GetParticleSystems().front();
    EXPECT_EQ(system.m_iParticleCount, 6);
    EXPECT_FALSE(system.m_bContinuous);
    EXPECT_EQ(system.m_fParticleLifeTime, 40.0f);
    ASSERT_NE(system.m_pPieceMeshParticle, nullptr);
    EXPECT_EQ(system.m_pPieceMeshParticle->m_afGrid[0], 2.0f);
    EXPECT_EQ(system.m_pPieceMeshParticle->m_afGrid[2], 1.0f);
    EXPECT_EQ(system.m_pPieceMeshParticle->m_fDuration, FLT_MAX);
    EXPECT_EQ(system.m_pPieceMeshParticle->m_fInverseDuration, Bits(0x00200000));
    EXPECT_FALSE(system.m_pPieceMeshParticle->m_bLoaded);
    EXPECT_EQ(system.m_pPieceMeshParticle->GetPiece(0, 0, 0), nullptr);
}

// Bound properties read the fields of the object that starts the effect: numbers on every call,
// text once, on its first use, whatever the field holds later.
TEST_F(CFXVmTest, BoundPropertiesReadTheStartersFields)
{
    ASSERT_TRUE(Start({"FXBound", "FXFields"}));
    m_pFX->Initialize();
    EXPECT_EQ(CrashLog().find("WARNING"), std::string::npos) << CrashLog();
    std::unique_ptr<CGSObject> starter(NewObject("FXFields"));
    ASSERT_NE(starter->GetPeer(), nullptr);

    CFXSequenceDefinition& bound = *Sequence("Bound");
    ASSERT_EQ(bound.m_apElements.size(), 2u);
    std::unique_ptr<CFXInstanceParams> quadParams(bound.m_apElements[0]->CreateInstanceParams(starter.get()));
    const auto& quad = static_cast<const CFXQuadParams&>(*quadParams);
    // Position x from Java, y and z from the keys; a blend mode field of 5 reads as 0; alpha
    // bound to an int field stays the definition's.
    EXPECT_EQ(quad.GetPosition(0.0f).x, 1.0f);
    EXPECT_EQ(quad.GetPosition(0.0f).y, 20.0f);
    EXPECT_EQ(quad.GetBlendMode(), 0);
    EXPECT_EQ(quad.GetAlpha(0.0f), 1.0f);
    starter->SetFloatField(starter->GetClass()->FindField("fX"), 7.0f);
    EXPECT_EQ(quad.GetPosition(0.5f).x, 7.0f);

    std::unique_ptr<CFXInstanceParams> executeParams(bound.m_apElements[1]->CreateInstanceParams(starter.get()));
    const auto& execute = static_cast<const CFXExecuteParams&>(*executeParams);
    EXPECT_EQ(execute.GetTarget(), "First");
    starter->SetStringField(starter->GetClass()->FindField("sTarget"), "Second");
    EXPECT_EQ(execute.GetTarget(), "First");
    // Without an object nothing is bound.
    std::unique_ptr<CFXInstanceParams> unbound(bound.m_apElements[1]->CreateInstanceParams(nullptr));
    EXPECT_EQ(static_cast<const CFXExecuteParams&>(*unbound).GetTarget(), "");

    // A blind bound to four fields of which one is missing uses its keys for all four.
    std::unique_ptr<CFXInstanceParams> blindParams(
        m_pFX->GetBlindList().Find("BoundBlind")->CreateInstanceParams(starter.get()));
    float colour[4];
    static_cast<const CFXBlindParams&>(*blindParams).GetColour(0.0f, colour);
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(colour[3], 0.5f);
    // A rain's variation bound to three fields reads all three.
    std::unique_ptr<CFXInstanceParams> rainParams(
        m_pFX->GetRainList().Find("BoundRain")->CreateInstanceParams(starter.get()));
    const CVector3 variation = static_cast<const CFXRainParams&>(*rainParams).GetDirVariation();
    EXPECT_EQ(variation.x, 7.0f);
    EXPECT_EQ(variation.y, 2.0f);
    EXPECT_EQ(variation.z, 3.0f);
}

// Acceptance: every FX and FXTexture native, called from Java with each argument out of its
// range in turn (the generated FXProbe), warns naming itself and the probe's line, and nothing
// crashes; once with nothing being built and once with a particle system of mesh pieces and a
// texture being built.
TEST_F(CFXVmTest, EveryDefinitionNativeWarnsOfEachArgumentOutOfRange)
{
    ASSERT_TRUE(Start({}));
    fs::copy_file(BinaryDir() + "/tests/fx/FXProbe/FXProbe.class", m_Folder.Path() + "/Java/FXProbe.class",
                  fs::copy_options::overwrite_existing);
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 64);
    jclass probe = env->FindClass("FXProbe");
    ASSERT_NE(probe, nullptr);
    auto calls = static_cast<jobjectArray>(
        env->GetStaticObjectField(probe, env->GetStaticFieldID(probe, "Calls", "[Ljava/lang/String;")));
    const jsize count = env->GetArrayLength(calls);
    std::unique_ptr<CGSObject> fx(NewObject("FX"));
    std::unique_ptr<CGSObject> fxTexture(NewObject("FXTexture"));

    // Ints that are flags or pixel coordinates have no range: those calls only must not crash.
    const std::set<std::string> noRange = {"FX.TowardsToCamera(I)V", "FX.SymCoords(I)V", "FX.EmiterContinuous(I)V",
                                           "FXTexture.Rect(IIII)V", "FXTexture.MultiRect(IIIIII)V"};
    size_t warned = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            m_pFX->StartTexture("Probe").m_iWidth = 256;
            m_pFX->m_pCurTexture->m_iHeight = 256;
            m_pFX->CreateElement(FXKindParticleSystem, {}, 0);
            m_pFX->m_pCurParticleSystem->SetParticle(3, m_pFX->m_pCurElement = m_pFX->m_pCurMesh =
                                                            m_pFX->m_pCurPieceMesh = new CFXMeshDefinition);
            m_pFX->m_nContext = FXContextPosition;
        }
        for (jsize i = 0; i < count; ++i)
        {
            auto text = static_cast<jstring>(env->GetObjectArrayElement(calls, i));
            const std::string call = JavaStringToUtf8(env, text);
            env->DeleteLocalRef(text);
            const std::string native = call.substr(0, call.find(' '));
            const std::string method = "Call" + std::to_string(i);
            jmethodID run = env->GetStaticMethodID(probe, method.c_str(), "(LGameObject;)V");
            ASSERT_NE(run, nullptr) << call;

            const std::string logBefore = CrashLog();
            const std::string consoleBefore = ConsoleText();
            env->CallStaticVoidMethod(probe, run, native.rfind("FXTexture.", 0) == 0 ? fxTexture->GetPeer() : fx->GetPeer());
            EXPECT_FALSE(env->ExceptionCheck()) << call;
            Manager().CheckJavaException();
            const std::string logged = CrashLog().substr(logBefore.size());
            const std::string console = ConsoleText().substr(consoleBefore.size());
            EXPECT_LE(CountOf(logged, "WARNING: "), 1u) << call << "\n" << logged;
            if (call.find(" int") != std::string::npos && noRange.count(native))
                continue;
            const std::string name = native.substr(0, native.find('('));
            const bool inLog = logged.find("WARNING: " + name + ": ") != std::string::npos &&
                               logged.find("; called from FXProbe." + method + "::") != std::string::npos;
            const bool onConsole = console.find("Nieznany kontekst") != std::string::npos &&
                                   console.find("][FXProbe." + method + "::") != std::string::npos;
            EXPECT_TRUE(inLog || onConsole) << call << " (pass " << pass << ")\n" << logged << console;
            warned += inLog || onConsole;
        }
    }
    printf("FX probe: %d calls a pass, %zu warnings\n", int(count), warned);
    EXPECT_GT(count, 150);
}

// Numbers that are not finite where an effect native's rule gives them a meaning reach it without
// a warning: a duration, repeat or life time of +infinity is never, kept as the definitions' own
// never (FLT_MAX, what a definition that sets none has); a blind delayed by -infinity starts at the
// first update, as any negative delay does; a rain's speed of -infinity is ignored, as any
// negative one is.
TEST_F(CFXVmTest, InfiniteTimesAreNeverAndNegativeInfinitiesFollowTheNegativeRules)
{
    ASSERT_TRUE(Start({"FXNever"}));
    m_pFX->Initialize();
    EXPECT_EQ(CrashLog().find("WARNING"), std::string::npos) << CrashLog();

    CFXSequenceDefinition* forever = Sequence("Forever");
    ASSERT_NE(forever, nullptr);
    EXPECT_EQ(forever->m_fDuration, FLT_MAX);
    const CFXDefinition& element = First<CFXDefinition>("Forever");
    EXPECT_EQ(element.m_fDuration, FLT_MAX);
    EXPECT_EQ(element.m_fInverseDuration, 1.0f / FLT_MAX);
    EXPECT_EQ(element.m_fRepeat, CFXDefinition().m_fRepeat);
    const CFXParticleSystemDefinition* everlasting = ParticleSystem("Everlasting");
    ASSERT_NE(everlasting, nullptr);
    const CFXParticleSystemDefinition untouched;
    EXPECT_EQ(everlasting->m_fEmitterLifeTime, untouched.m_fEmitterLifeTime);
    EXPECT_EQ(everlasting->m_fParticleLifeTime, untouched.m_fParticleLifeTime);
    EXPECT_EQ(everlasting->m_fTailRepeat, untouched.m_fTailRepeat);
    EXPECT_EQ(everlasting->m_fEmitterLifeTime, FLT_MAX);

    const std::string logBefore = CrashLog();
    CLevel* level = NewModule();
    ASSERT_NE(level, nullptr);
    RunWith("FXNever", "Start", level);
    CFXManager* effects = level->GetFXManager();
    ASSERT_NE(effects, nullptr);
    EXPECT_TRUE(effects->Blinds().m_Blinds.m_apObjects.empty());
    effects->Blinds().Update();
    EXPECT_EQ(effects->Blinds().m_Blinds.m_apObjects.size(), 1u);

    CFXRainObject* drizzle = effects->Rains().GetRainObject("Drizzle");
    ASSERT_NE(drizzle, nullptr);
    const float speed = drizzle->m_fSpeed;
    RunWith("FXNever", "Slow", level);
    EXPECT_EQ(drizzle->m_fSpeed, speed);
    EXPECT_EQ(CrashLog().find("WARNING", logBefore.size()), std::string::npos) << CrashLog().substr(logBefore.size());

    // A double no float holds is refused, naming the native and its argument, and the rain keeps
    // what it had: the cast made its speed infinite.
    const std::string logOverflow = CrashLog();
    RunWith("FXNever", "Overflow", level);
    EXPECT_EQ(drizzle->m_fSpeed, speed);
    const std::string refusals = CrashLog().substr(logOverflow.size());
    for (const char* line : {"GameObject.SetRainSpeed: argument 2 (1e+300)", "GameObject.SetRainDensity: argument 2 (1e+300)",
                             "GameObject.SetRainSize: argument 3 (-1e+300)", "GameObject.SetRainAlpha: argument 2 (1e+300)"})
        EXPECT_NE(refusals.find(line), std::string::npos) << line << " in " << refusals;
    level->Destroy();
    delete level;
}

// The effect-starting natives on a level: a sequence, an emitter and a trace follow an object,
// and all three go when Java deletes it; a trace number that names no running trace is refused
// with the caller's place and changes nothing.
float s_fFarNow = 0.0f;
float FarClock()
{
    return s_fFarNow;
}

// A double past a float's range is the float's infinity of its sign, judged by each native's own
// rule: 1e300 is never wherever +infinity is (times, the time line's delay, a blind's delay), and
// replaces a time set before; -1e300 is refused where -infinity is. FX.Delay and ExecuteFXBlind
// take +infinity as never: what follows the delay never starts.
TEST_F(CFXVmTest, DoublesPastAFloatAreInfinitiesAndNeverWhereTimesHaveNoEnd)
{
    ASSERT_TRUE(Start({"FXNeverFar"}));
    m_pFX->Initialize();
    const std::string built = CrashLog();
    EXPECT_EQ(CountOf(built, "WARNING"), 2u) << built;
    EXPECT_NE(built.find("WARNING: FX.Duration: argument 1 (-1e+300)"), std::string::npos) << built;
    EXPECT_NE(built.find("WARNING: FX.Delay: argument 1 (-1e+300)"), std::string::npos) << built;

    CFXSequenceDefinition* later = Sequence("Later");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->m_fDuration, FLT_MAX);
    ASSERT_EQ(later->m_apElements.size(), 3u);
    const CFXDefinition& quad = *later->m_apElements[0];
    EXPECT_EQ(quad.m_fStart, 0.0f);
    EXPECT_EQ(quad.m_fDuration, FLT_MAX);
    EXPECT_EQ(quad.m_fInverseDuration, 1.0f / FLT_MAX);
    EXPECT_EQ(quad.m_fRepeat, FLT_MAX);
    EXPECT_EQ(later->m_apElements[1]->m_fStart, FLT_MAX);
    EXPECT_EQ(later->m_apElements[2]->m_fStart, FLT_MAX);
    const CFXParticleSystemDefinition* lasting = ParticleSystem("Lasting");
    ASSERT_NE(lasting, nullptr);
    EXPECT_EQ(lasting->m_fEmitterLifeTime, FLT_MAX);
    EXPECT_EQ(lasting->m_fParticleLifeTime, FLT_MAX);
    EXPECT_EQ(lasting->m_fTailRepeat, FLT_MAX);
    CFXSequenceDefinition* sooner = Sequence("Sooner");
    ASSERT_NE(sooner, nullptr);
    ASSERT_EQ(sooner->m_apElements.size(), 2u);
    EXPECT_EQ(sooner->m_apElements[0]->m_fDuration, CFXDefinition().m_fDuration);
    EXPECT_EQ(sooner->m_apElements[1]->m_fStart, 0.0f);

    s_fFarNow = 1000.0f;
    SetFXClock(FarClock);
    CLevel* level = NewModule();
    ASSERT_NE(level, nullptr);
    RunWith("FXNeverFar", "Start", level);
    CFXManager* effects = level->GetFXManager();
    ASSERT_NE(effects, nullptr);
    for (float now : {1000.0f, 1e6f, 1e30f})
    {
        s_fFarNow = now;
        effects->Blinds().Update();
        EXPECT_EQ(effects->Blinds().m_Blinds.m_apObjects.size(), 1u) << now;
    }
    EXPECT_EQ(CrashLog().find("WARNING", built.size()), std::string::npos) << CrashLog().substr(built.size());
    SetFXClock(nullptr);
    level->Destroy();
    delete level;
}

TEST_F(CFXVmTest, RuntimeNativesFollowAnObjectAndRefuseAStaleTraceNumber)
{
    ASSERT_TRUE(Start({"FXExplosion", "FXStarter"}));
    m_pFX->Initialize();
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    CGSObject* level = CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0);
    ASSERT_NE(level, nullptr);
    CGSObject* target = CObjectFactory::CreateObjectByName("ControlObject", level, true, -1, 0);
    ASSERT_NE(target, nullptr);
    jclass starter = env->FindClass("FXStarter");
    ASSERT_NE(starter, nullptr);
    const jint number = env->CallStaticIntMethod(
        starter, env->GetStaticMethodID(starter, "FollowAndMark", "(LModule;LControlObject;)I"), level->GetPeer(),
        target->GetPeer());
    Manager().CheckJavaException();
    CFXManager* effects = static_cast<CLevel*>(level)->GetFXManager();
    ASSERT_NE(effects, nullptr);
    EXPECT_GE(number, 0);
    EXPECT_EQ(effects->Sequences().Instances().size(), 1u);
    EXPECT_EQ(effects->Particles().Emitters().size(), 1u);
    EXPECT_EQ(effects->Traces().UsedSlots().size(), 1u);

    const std::string before = CrashLog();
    env->CallStaticVoidMethod(starter, env->GetStaticMethodID(starter, "Remove", "(LControlObject;)V"),
                              target->GetPeer());
    Manager().CheckJavaException();
    EXPECT_TRUE(effects->Sequences().Instances().empty());
    EXPECT_TRUE(effects->Particles().Emitters().empty());
    EXPECT_TRUE(effects->Traces().UsedSlots().empty());
    EXPECT_EQ(CrashLog(), before);

    jmethodID deleteMark = env->GetStaticMethodID(starter, "DeleteMark", "(LModule;I)Z");
    EXPECT_FALSE(env->CallStaticBooleanMethod(starter, deleteMark, level->GetPeer(), number));
    Manager().CheckJavaException();
    const std::string log = CrashLog().substr(before.size());
    EXPECT_NE(log.find("WARNING: GameObject.DeleteFXTrace: no running trace has the number " + std::to_string(number)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("; called from FXStarter.DeleteMark::" + std::to_string(LineOf("FXStarter", "DeleteFXTrace"))),
              std::string::npos)
        << log;
    level->Destroy();
    delete level;
}
// A burst whose particles are made to outlive its emitter shows them only while the emitter
// lives: the Java caller that starts it hears so once for the particle system, however often it
// starts it.
TEST_F(CFXVmTest, ABurstWhoseParticlesOutliveItsEmitterIsToldToTheCallerOnce)
{
    ASSERT_TRUE(Start({"FXSparks", "FXStarter"}));
    m_pFX->Initialize();
    CLevel* level = NewModule();
    ASSERT_NE(level, nullptr);
    const std::string before = CrashLog();
    RunWith("FXStarter", "Bursts", level);
    ASSERT_NE(level->GetFXManager(), nullptr);
    EXPECT_EQ(level->GetFXManager()->Particles().Emitters().size(), 3u);
    const int line = LineOf("FXStarter", "ExecuteParticleSystem(\"Sparks\"");
    EXPECT_EQ(CrashLog().substr(before.size()),
              "WARNING: GameObject.ExecuteParticleSystem: the particle system \"Sparks\" emits once, and its emitter "
              "lives 400 ms (EmiterLifeTime), but its particles are made to live 1500 ms (ParticleLifeTime): "
              "particles end with their emitter, so they show for 400 ms only. Give the emitter a life time of at "
              "least 1500 ms (said once for the particle system); called from FXStarter.Bursts::" +
                  std::to_string(line) + "\n");
    level->Destroy();
    delete level;
}

// Effects on a level that never called InitFXSystem show nothing: the first effect native called
// there says so once for that level, naming the native, the level and the Java caller; the calls
// still answer as before (no trace: -1). Each level is told once, and once the level has its
// effect system the same calls start their effects without a word.
TEST_F(CFXVmTest, EffectsOnALevelWithoutAnEffectSystemAreSaidOnceForThatLevel)
{
    ASSERT_TRUE(Start({"FXExplosion", "FXStarter"}));
    m_pFX->Initialize();
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 16);
    CGSObject* levels[2] = {};
    CGSObject* targets[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        levels[i] = CObjectFactory::CreateObjectByName("Module", nullptr, true, -1, 0);
        ASSERT_NE(levels[i], nullptr);
        targets[i] = CObjectFactory::CreateObjectByName("ControlObject", levels[i], true, -1, 0);
        ASSERT_NE(targets[i], nullptr);
    }
    levels[1]->SetName("Track");
    jclass starter = env->FindClass("FXStarter");
    ASSERT_NE(starter, nullptr);
    jmethodID everyTenth = env->GetStaticMethodID(starter, "EveryTenthFrame", "(LModule;LControlObject;)I");
    auto run = [&](int i) {
        const jint number = env->CallStaticIntMethod(starter, everyTenth, levels[i]->GetPeer(), targets[i]->GetPeer());
        Manager().CheckJavaException();
        return number;
    };

    const std::string before = CrashLog();
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(run(i), -1);
    const std::string log = CrashLog().substr(before.size());
    const int line = LineOf("FXStarter", "level.ExecuteFX(", LineOf("FXStarter", "EveryTenthFrame"));
    const std::string caller = "; called from FXStarter.EveryTenthFrame::" + std::to_string(line) + "\n";
    const std::string said[2] = {
        "WARNING: GameObject.ExecuteFX: the level of class Module has no effect system, and shows no effect: call "
        "InitFXSystem() on the level before its first effect (said once for the level)" + caller,
        "WARNING: GameObject.ExecuteFX: the level \"Track\" of class Module has no effect system, and shows no "
        "effect: call InitFXSystem() on the level before its first effect (said once for the level)" + caller,
    };
    EXPECT_EQ(log, said[0] + said[1]);

    // With its effect system the level starts them all, and nothing more is said.
    env->CallStaticVoidMethod(starter, env->GetStaticMethodID(starter, "Start", "(LModule;)V"), levels[0]->GetPeer());
    Manager().CheckJavaException();
    CFXManager* effects = static_cast<CLevel*>(levels[0])->GetFXManager();
    ASSERT_NE(effects, nullptr);
    const std::string started = CrashLog();
    EXPECT_GE(run(0), 0);
    EXPECT_EQ(effects->Sequences().Instances().size(), 12u);
    EXPECT_EQ(CrashLog(), started);
    for (CGSObject* level : levels)
    {
        level->Destroy();
        delete level;
    }
}
}  // namespace
