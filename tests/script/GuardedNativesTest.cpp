// Every native the engine registers, called from Java on a deleted object with null references and
// zero numbers: each refuses with one warning naming itself and its Java caller, and returns 0,
// false or null. The calls come from NativeWalk, a Java class the build makes from the same tables.
#include "ScriptTestSupport.h"

#include "app/EngineRegistrars.h"
#include "core/Console.h"
#include "platform/HandleTable.h"
#include "world/ObjectFactory.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Natives that a call with any object, null references and zero numbers cannot get wrong: they
// use no object and take only numbers, or references to which null gives a meaning.
const char* const Settings = "acts on the game's settings, uses no object and takes only numbers";
// Used for the three Save...Settings natives, which take a file path: null is an ordinary argument
// there, so there is nothing to refuse and no warning to expect.
const char* const DefaultPath = "acts on the game's settings; a null path means the default file";
const char* const GameWide = "acts on the game, uses no object and takes only numbers";
// These fit no walk call, since the walk demands exactly one warning for each native it calls and
// these give none.
const char* const BaseNative = "a base native of GameObject: a null or gone object is ignored without a word";
const char* const Statement = "ParseKeyword is no GameObject: the native checks its nID itself and warns for a stale or "
                              "foreign one (ParseKeywordVmTest)";
const char* const EffectDefinition =
    "an effect definition native: uses no object and takes only numbers; its refusals (nothing being built, numbers "
    "out of range) are called from Java by tests/fx";
const char* const NetGame = "a game server or client native: uses no object and takes only numbers (the server's "
                            "name may be null; it is not used)";
// Keys have the form KeyOf builds: class, dot, method, JNI signature. The walk test requires this
// list to equal the set of registered natives that NativeWalk has no method for, so a new native
// needs either a walk method or an entry here, and never both. The texts are for the reader; the
// test looks only at the keys.
const std::map<std::string, std::string> NothingToRefuse = {
    {"GameObject.CreateServer(Ljava/lang/String;III)I", NetGame},
    {"GameObject.ShutdownServer()V", NetGame},
    {"GameObject.CreateClient(II)I", NetGame},
    {"GameObject.DeleteClient()V", NetGame},
    {"GameObject.IAmClient()I", NetGame},
    {"GameObject.IAmServer()I", NetGame},
    {"GameObject.DisconnectFromServer()V", NetGame},
    {"GameObject.SetNetworkBandwidth(I)V", NetGame},
    {"GameObject.GetNetworkBandwidth()I", NetGame},
    {"GameObject.SetNetPriority(F)V",
     "called in ReplicationInit, often on an object without an engine object: reads the class, not the object"},
    {"ParseKeyword.GetIParam(I)I", Statement},
    {"ParseKeyword.GetSParam(I)Ljava/lang/String;", Statement},
    {"ParseKeyword.GetFParam(I)F", Statement},
    {"ParseKeyword.GetChild()LParseKeyword;", Statement},
    {"ParseKeyword.GetNext()LParseKeyword;", Statement},
    {"ParseKeyword.delete()V", Statement},
    {"ParseKeyword.Equals(Ljava/lang/String;)Z", Statement},
    {"GameObject.StateChanged(LState;)V", BaseNative},
    {"GameObject.delete()V", BaseNative},
    {"GameObject.GetName()Ljava/lang/String;", BaseNative},
    {"CrashLogStream.WriteToCrashLog([BI)V", "the VM's error stream; private, and it reports a null array itself"},
    {"Game.SetScreenParams(IIII)V", "obsolete: only says so"},
    {"Game.GoDedicatedServer()V", GameWide},
    {"GameObject.DisableTrees()V", GameWide},
    {"GameObject.GetScreenWidth()I", GameWide},
    {"GameObject.GetScreenHeight()I", GameWide},
    {"GameObject.IsDedicatedServer()Z", GameWide},
    {"GameObject.GetLastSimTime()F", GameWide},
    {"GameObject.GetLastRenderTime()F", GameWide},
    {"GameObject.GetLastFrameTime()F", GameWide},
    {"GameObject.TerrainBlocksMove(Z)V", GameWide},
    {"GameObject.TreesBlockMove(Z)V", GameWide},
    {"GameObject.ObjectsBlockMove(Z)V", GameWide},
    {"GameObject.StartAVIRecording()V", GameWide},
    {"GameObject.StopAVIRecording()V", GameWide},
    {"GameObject.ExitGame()V", GameWide},
    {"GameObject.GetTime()F", GameWide},
    {"GameObject.GetTimeNow()F", GameWide},
    {"GameObject.TimerSetSpeedUp(F)V", GameWide},
    {"GameObject.ForceRender()V", GameWide},
    {"GameObject.DisableTrees()V", "a process-wide switch that cannot be undone; uses no object (GameEventVmTest)"},
    {"GameObject.LogLoadingMeshes()V", GameWide},
    {"GameObject.ShowConsolePage(Ljava/lang/String;)V", "null hides the console"},
    {"GameObject.EnumResolution(II)Ljava/lang/String;", Settings},
    {"GameObject.IsResolutionPresent(III)Z", Settings},
    {"GameObject.Is15bppPresent()Z", Settings},
    {"GameObject.Is16bppPresent()Z", Settings},
    {"GameObject.Is24bppPresent()Z", Settings},
    {"GameObject.Is32bppPresent()Z", Settings},
    {"GameObject.SetResolution(II)V", Settings},
    {"GameObject.SetResolutionMode(II)V", Settings},
    {"GameObject.SetBPP(I)V", Settings},
    {"GameObject.SetBPPMode(I)V", Settings},
    {"GameObject.SetFullscreen(Z)V", Settings},
    {"GameObject.SetTextureBPP(I)V", Settings},
    {"GameObject.SetTextureQuality(I)V", Settings},
    {"GameObject.SetTextureFiltering(I)V", Settings},
    {"GameObject.SetGamma(I)V", Settings},
    {"GameObject.SetShadows(I)V", Settings},
    {"GameObject.GetResolutionMode()I", Settings},
    {"GameObject.GetBPP()I", Settings},
    {"GameObject.GetBPPMode()I", Settings},
    {"GameObject.GetFullscreen()Z", Settings},
    {"GameObject.GetTextureBPP()I", Settings},
    {"GameObject.GetTextureQuality()I", Settings},
    {"GameObject.GetTextureFiltering()I", Settings},
    {"GameObject.GetGamma()I", Settings},
    {"GameObject.GetShadows()I", Settings},
    {"GameObject.SaveVideoSettings(Ljava/lang/String;)V", DefaultPath},
    {"GameObject.ApplyVideoSettings()V", Settings},
    {"GameObject.SetAudioAPI(I)V", Settings},
    {"GameObject.SetAudioMixFrequency(I)V", Settings},
    {"GameObject.SetAudioChannels(I)V", Settings},
    {"GameObject.AudioUseEAX(Z)V", Settings},
    {"GameObject.AudioSetExtraSounds01(Z)V", Settings},
    {"GameObject.GetAudioAPI()I", Settings},
    {"GameObject.GetAudioMixFrequency()I", Settings},
    {"GameObject.GetAudioChannels()I", Settings},
    {"GameObject.IsAudioUsingEAX()Z", Settings},
    {"GameObject.IsAudioPlayingExtraSounds01()Z", Settings},
    {"GameObject.SetAudioFXVolume(I)V", Settings},
    {"GameObject.GetAudioFXVolume()I", Settings},
    {"GameObject.SetAudioCDVolume(I)V", Settings},
    {"GameObject.GetAudioCDVolume()I", Settings},
    {"GameObject.SaveAudioSettings(Ljava/lang/String;)V", DefaultPath},
    {"GameObject.ApplyAudioSettings()V", Settings},
    {"GameObject.SetControllerMouseSensitivity(I)V", Settings},
    {"GameObject.GetControllerMouseSensitivity()I", Settings},
    {"GameObject.GetControllerMouseSensitivityModifier()F", Settings},
    {"GameObject.SaveControllerSettings(Ljava/lang/String;)V", DefaultPath},
    {"GameObject.GetCPUTime()F", "the start-up benchmark's result; uses no object"},
    {"GameObject.GetMemTime()F", "the start-up benchmark's result; uses no object"},
    {"GameObject.GetVideoTime()F", "the start-up benchmark's result; uses no object"},
    {"FX.Expl()V", EffectDefinition},
    {"FX.Light()V", EffectDefinition},
    {"FX.Delay(D)V", EffectDefinition},
    {"FX.TowardsToCamera(I)V", EffectDefinition},
    {"FX.SymCoords(I)V", EffectDefinition},
    {"FX.Duration(D)V", EffectDefinition},
    {"FX.LightRange(D)V", EffectDefinition},
    {"FX.SeqDuration(D)V", EffectDefinition},
    {"FX.TextureRepeat(D)V", EffectDefinition},
    {"FX.BlendMode(I)V", EffectDefinition},
    {"FX.Repeat(D)V", EffectDefinition},
    {"FX.Mesh()V", EffectDefinition},
    {"FX.v(D)V", EffectDefinition},
    {"FX.v(DD)V", EffectDefinition},
    {"FX.v(DDD)V", EffectDefinition},
    {"FX.v(DDDD)V", EffectDefinition},
    {"FX.Position()V", EffectDefinition},
    {"FX.Offset()V", EffectDefinition},
    {"FX.Rotation()V", EffectDefinition},
    {"FX.Size()V", EffectDefinition},
    {"FX.Scale()V", EffectDefinition},
    {"FX.Alpha()V", EffectDefinition},
    {"FX.LightColor()V", EffectDefinition},
    {"FX.BlindColor()V", EffectDefinition},
    {"FX.RandomPosition()V", EffectDefinition},
    {"FX.RandomRotation()V", EffectDefinition},
    {"FX.RandomSize()V", EffectDefinition},
    {"FX.RandomAlpha()V", EffectDefinition},
    {"FX.Density(D)V", EffectDefinition},
    {"FX.Speed(D)V", EffectDefinition},
    {"FX.EmiterSize(DD)V", EffectDefinition},
    {"FX.EmiterLifeTime(D)V", EffectDefinition},
    {"FX.EmiterParticleCount(I)V", EffectDefinition},
    {"FX.EmiterContinuous(I)V", EffectDefinition},
    {"FX.ParticleLifeTime(D)V", EffectDefinition},
    {"FX.ParticleDirVariation(DD)V", EffectDefinition},
    {"FX.ParticleMass(D)V", EffectDefinition},
    {"FX.ParticleVelocity(D)V", EffectDefinition},
    {"FX.Particle(I)V", EffectDefinition},
    {"FX.ParticleTail()V", EffectDefinition},
    {"FX.TailRepeat(D)V", EffectDefinition},
    {"Sprite.ReleaseTexture(I)V",
     "uses no object and takes only a texture handle: -1, and a handle that names no texture (0 among them), are "
     "ignored as the texture manager ignores a texture it no longer holds"},
    {"FXTexture.Rect(IIII)V", EffectDefinition},
    {"FXTexture.MultiRect(IIIIII)V", EffectDefinition},
};

std::string KeyOf(const SNativeRecord& native)
{
    // Example: GameObject, SetName and (Ljava/lang/String;)V give
    // GameObject.SetName(Ljava/lang/String;)V. The signature keeps overloads apart: FX.v(D)V and
    // FX.v(DD)V are two keys. The same text must stand in NativeWalk.Natives, or the native counts
    // as not walked.
    return native.m_sClass + "." + native.m_sMethod + native.m_sSignature;
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// matches count too: "aa" is found at 0 and 1 of "aaa", giving 2. With "WARNING: " and a line
// break, which cannot overlap themselves, it is a plain count.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Holds what both tests need: the running VM with the engine's natives registered, the NativeWalk
// class, and the way from a native's key to the Java method that calls it. WalkMethod answers
// whether there is such a method, and Walk makes the call.
class CGuardedNativesTest : public CScriptVmTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartVm({"GuardFixture"}));
        // Must be in the folder before FindClass asks for it below. The overwrite option matters
        // when the file is already there: copy_file would throw without it.
        fs::copy_file(BinaryDir() + "/tests/script/NativeWalk/NativeWalk.class",
                      m_Folder.Path() + "/Java/NativeWalk.class", fs::copy_options::overwrite_existing);
        InstallEngineRegistrars();
        Manager().RegisterJavaClasses();
        JNIEnv* env = Env();
        m_pWalk = static_cast<jclass>(env->NewGlobalRef(env->FindClass("NativeWalk")));
        ASSERT_NE(m_pWalk, nullptr);
        jfieldID field = env->GetStaticFieldID(m_pWalk, "Natives", "[Ljava/lang/String;");
        auto natives = static_cast<jobjectArray>(env->GetStaticObjectField(m_pWalk, field));
        for (jsize i = 0; i < env->GetArrayLength(natives); ++i)
        {
            auto name = static_cast<jstring>(env->GetObjectArrayElement(natives, i));
            // The position in the Java array is the number in the method name: entry 3 is called
            // by Call3. Array order and method numbers in NativeWalk must therefore agree.
            m_aWalkIndex[JavaStringToUtf8(env, name)] = int(i);
            // Freed at each turn, or the loop would hold one local reference for every native in
            // the array.
            env->DeleteLocalRef(name);
        }
        env->DeleteLocalRef(natives);
    }

    void TearDown() override
    {
        // SetUp may have stopped at a fatal check before the class was found, and googletest still
        // runs TearDown then; the null test also keeps Env() from being used without a VM.
        if (m_pWalk)
            Env()->DeleteGlobalRef(m_pWalk);
    }

    // A Java object of the class whose engine object has been deleted.
    jobject DeletedObjectOf(const std::string& className)
    {
        auto* object = new CGSObject(Manager().FindClass(className.c_str()));
        // The peer is taken while the engine object still exists, and a global reference keeps the
        // Java object alive after it. The caller owns that reference and must delete it. It has to
        // outlast the local frame, since the walk test reuses the object for later natives.
        jobject peer = Env()->NewGlobalRef(object->GetPeer());
        delete object;
        return peer;
    }

    // NativeWalk.Call<n> of the native, or null when the walk has none.
    jmethodID WalkMethod(const std::string& key, std::string& method)
    {
        // An unknown key and a missing method both give null; the output name is set only when the
        // key was found.
        auto index = m_aWalkIndex.find(key);
        if (index == m_aWalkIndex.end())
            return nullptr;
        method = "Call" + std::to_string(index->second);
        JNIEnv* env = Env();
        // All walk methods share one signature: the object goes in, and the native's result comes
        // back as an Object, with a number or boolean boxed. A failed lookup leaves a Java
        // exception pending, which must be cleared before further JNI calls.
        jmethodID call = env->GetStaticMethodID(m_pWalk, method.c_str(), "(LGameObject;)Ljava/lang/Object;");
        if (!call)
            env->ExceptionClear();
        return call;
    }

    // Calls the native through NativeWalk on the object; false when the walk has no such method.
    bool Walk(const std::string& key, jobject self, jobject& result, std::string& method)
    {
        jmethodID call = WalkMethod(key, method);
        if (!call)
            return false;
        JNIEnv* env = Env();
        result = env->CallStaticObjectMethod(m_pWalk, call, self);
        // A refusal has to come back as an ordinary return value, so a Java exception fails the
        // test under the native's key. True is still returned, as the call was made.
        EXPECT_FALSE(env->ExceptionCheck()) << key;
        Manager().CheckJavaException();
        return true;
    }

    // Dispatches through Object.toString to the boxed type's own version, so an Integer 0 gives
    // "0", a Float 0 gives "0.0" and a Boolean false gives "false", the forms RefusedAnswer
    // builds. The object must not be null; the caller tests that first.
    std::string TextOf(jobject object)
    {
        JNIEnv* env = Env();
        jclass objectClass = env->FindClass("java/lang/Object");
        jmethodID toString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
        auto text = static_cast<jstring>(env->CallObjectMethod(object, toString));
        Manager().CheckJavaException();
        std::string result = JavaStringToUtf8(env, text);
        env->DeleteLocalRef(text);
        env->DeleteLocalRef(objectClass);
        return result;
    }

    // The line NativeWalk calls the native from: the warning must name it.
    jclass m_pWalk = nullptr;
    std::map<std::string, int> m_aWalkIndex;
};

// What a refused call returns, as Java prints it; "" for null.
std::string RefusedAnswer(const SNativeRecord& native)
{
    const std::string type = JavaTypeOfSignature(native.m_sSignature, 0);
    if (type == "int" || type == "long" || type == "short" || type == "byte")
        return std::to_string(int(native.m_dRefused));
    // Java prints a whole float with a trailing ".0", so -1 gives "-1.0". The conversion to int
    // drops a fraction, so the refused value has to be whole.
    if (type == "float" || type == "double")
        return native.m_dRefused == 0.0 ? "0.0" : std::to_string(int(native.m_dRefused)) + ".0";
    // m_dRefused is not read here: a refused boolean is false whatever the record says.
    if (type == "boolean")
        return "false";
    return "";
}

TEST_F(CGuardedNativesTest, EveryNativeRefusesADeletedObjectAndNullArgumentsWithOneWarning)
{
    JNIEnv* env = Env();
    std::map<std::string, jobject> deleted;
    size_t walked = 0;
    std::set<std::string> notWalked;
    for (const SNativeRecord& native : Manager().GetNativeRecords())
    {
        // Opened for each native, so the local references from the call and the comparison are
        // released at the end of the turn and do not pile up over the list.
        CJavaLocalFrame frame(env, 16);
        const std::string key = KeyOf(native);
        // Static natives are called through a class; any object stands in for self.
        const std::string className = native.m_bStatic ? "GameObject" : native.m_sClass;
        std::string method;
        if (!WalkMethod(key, method))
        {
            notWalked.insert(key);
            continue;
        }
        // One deleted object per class serves all its natives. It is made before the log is read,
        // so anything written while creating or deleting it stays out of the count.
        if (!deleted.count(className))
            deleted[className] = DeletedObjectOf(className);

        // The cut below relies on the log being added to at its end: what follows this length is
        // what the one call wrote.
        const std::string before = CrashLog();
        jobject result = nullptr;
        ASSERT_TRUE(Walk(key, deleted[className], result, method));
        ++walked;
        const std::string logged = CrashLog().substr(before.size());
        EXPECT_EQ(Count(logged, "WARNING: "), 1u) << key << "\n" << logged;
        EXPECT_EQ(Count(logged, "\n"), 1u) << key << "\n" << logged;
        EXPECT_NE(logged.find("WARNING: " + native.m_sClass + "." + native.m_sMethod + ": "), std::string::npos)
            << key << "\n" << logged;
        EXPECT_NE(logged.find("; called from NativeWalk." + method + "::"), std::string::npos) << key << "\n" << logged;
        // The warning ends in the caller's line number, and 0 is not accepted. A real line such as
        // 10 ends in "::10", which the pattern does not match.
        EXPECT_EQ(logged.find("; called from NativeWalk." + method + "::0\n"), std::string::npos) << key << logged;

        // 0, false or null; natives promising an array for a bad class name give an empty one.
        const std::string expected = RefusedAnswer(native);
        // With m_uRefusedInside set, an array that comes back must be empty; a null answer goes on
        // to the next branch and passes too. The cast takes for granted that the result is an
        // array.
        if (expected.empty() && result && native.m_uRefusedInside)
            EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(result)), 0) << key;
        else if (expected.empty())
            EXPECT_EQ(result, nullptr) << key;
        else
            EXPECT_EQ(result ? TextOf(result) : "null", expected) << key;
    }
    for (auto& [name, object] : deleted)
        env->DeleteGlobalRef(object);

    // The natives not walked are exactly those listed above, each with its reason.
    std::set<std::string> listed;
    for (const auto& [key, reason] : NothingToRefuse)
        listed.insert(key);
    // Equality works both ways: a native without a walk method that is not listed fails, and so
    // does a listed key that is walked or no longer registered.
    EXPECT_EQ(notWalked, listed);
    // walked counts records while notWalked is a set of keys, so an unwalked native registered
    // twice is seen here: two records but one key leave the sum one short.
    EXPECT_EQ(walked + notWalked.size(), Manager().GetNativeRecords().size());
    printf("Natives walked: %zu; with nothing to refuse: %zu\n", walked, notWalked.size());
}

// One process: the refusals name what is wrong with the object or the argument.
TEST_F(CGuardedNativesTest, RefusalsSayWhatIsWrong)
{
    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 32);
    const jfieldID thisID = env->GetFieldID(Manager().GetGameObjectJClass(), "ThisID", "I");
    jobject result = nullptr;
    std::string method;
    // Returns only the text that this one call adds to the log, as in the walk test.
    auto warningOf = [&](const std::string& key, jobject self) {
        const std::string before = CrashLog();
        EXPECT_TRUE(Walk(key, self, result, method)) << key;
        return CrashLog().substr(before.size());
    };

    // A live object given a null String.
    CGSObject live(Manager().FindClass("GameObject"));
    EXPECT_NE(warningOf("GameObject.SetName(Ljava/lang/String;)V", live.GetPeer())
                  .find("WARNING: GameObject.SetName: argument 1 (String) is null; called from NativeWalk."),
              std::string::npos);

    // A stale ThisID: the object was deleted and Java put its old handle back.
    auto* gone = new CGSObject(Manager().FindClass("GameObject"));
    // Reference and handle are both taken before the delete, as the object cannot be asked
    // afterwards.
    jobject stale = env->NewLocalRef(gone->GetPeer());
    const int32_t oldHandle = gone->GetHandle();
    delete gone;
    env->SetIntField(stale, thisID, oldHandle);
    EXPECT_NE(warningOf("GameObject.ActivateOnModule()V", stale)
                  .find("GameObject.ActivateOnModule: the object is deleted (its ThisID " + std::to_string(oldHandle) +
                        " is stale)"),
              std::string::npos);

    // A foreign handle: a live handle of another kind.
    int thing = 0;
    // The handle is live but of the view kind, and it points to a plain int, so the native has to
    // refuse by kind before using the pointer as an object.
    const int32_t foreign = EngineHandles().Add(&thing, HandleKindView);
    env->SetIntField(stale, thisID, foreign);
    EXPECT_NE(warningOf("GameObject.ActivateOnModule()V", stale).find("the object holds a foreign handle"),
              std::string::npos);
    // Taken out before the local int goes away, so the table keeps no pointer to it.
    EngineHandles().Remove(foreign);

    // The wrong engine type: a Java Camera whose engine object is no camera.
    CGSObject notACamera(Manager().FindClass("Camera"));
    // The Java class is Camera but the C++ object is a plain CGSObject, so the handle and its kind
    // are in order and only the engine type can be refused.
    EXPECT_NE(warningOf("Camera.SetFOV(F)V", notACamera.GetPeer())
                  .find("Camera.SetFOV: the object is a Camera without a Camera engine object"),
              std::string::npos);

    // An unknown class name; null where the native gives it a meaning is silent.
    jclass fixture = env->FindClass("GuardFixture");
    std::string before = CrashLog();
    // Called through GuardFixture, as NativeWalk passes null references and this case needs a
    // class name that is given but unknown.
    jobject created = env->CallStaticObjectMethod(
        fixture, env->GetStaticMethodID(fixture, "CreateNoSuchClass", "(LGameObject;)LGameObject;"), live.GetPeer());
    Manager().CheckJavaException();
    EXPECT_EQ(created, nullptr);
    const std::string unknown = CrashLog().substr(before.size());
    EXPECT_NE(unknown.find("WARNING: GameObject.CreateObject: no class is named \"NoSuchClass\"; called from "
                           "GuardFixture.CreateNoSuchClass::"),
              std::string::npos)
        << unknown;
    EXPECT_EQ(Count(unknown, "WARNING: "), 1u);
    before = CrashLog();
    env->CallStaticVoidMethod(fixture, env->GetStaticMethodID(fixture, "HideConsole", "(LGameObject;)V"),
                              live.GetPeer());
    Manager().CheckJavaException();
    EXPECT_EQ(CrashLog(), before);
    // Silence alone would also fit a native that did nothing, so the effect is checked as well.
    EXPECT_TRUE(CConsole::Instance().IsHidden());
}
}  // namespace
