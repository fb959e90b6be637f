/*
 * Drives the game's Java methods through JNI on a live engine and checks what they change on the
 * C++ side: the CGame object, the console, the window message queue and files in a temporary game
 * folder. A fixture builds the folder, engine and game for each test, and its helpers look a
 * method up by name and signature, call it on the game's Java peer and check that no exception is
 * pending. The tests of static text methods go to their Java class directly instead. Warnings are
 * read back from the console or from crash.log in the folder, often as only the part that a call
 * added.
 */
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "app/TextTable.h"
#include "platform/MessageQueue.h"
#include "script/ScriptNatives.h"
#include "sound/Sound.h"
#include "app/EngineRegistrars.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <limits>
#include <string>
#include <vector>

namespace
{
// A started engine with a game object that is not initialised: the natives act on it.
struct CNativesTest : testing::Test
{
    // The order matters: the game gets a path inside the folder, so the folder is filled first;
    // the registrars are installed before the engine is created; and the JNI environment comes
    // from the engine's script manager, so it can be fetched only once the engine exists.
    CNativesTest()
    {
        MakeGameFolder(m_Folder, "Game", {});
        InstallEngineRegistrars();
        CreateEngine();
        m_pGame = new CGame((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
        m_pEnv = g_pEngine->m_ScriptManager->GetEnv();
    }
    ~CNativesTest() override
    {
        // The game goes first, while the engine it was created under still exists: the reverse of
        // the constructor.
        delete m_pGame;
        DestroyEngine();
    }

    // Looks the method up from the class of the peer object, so inherited methods are found too. A
    // name or signature that does not match gives null, and the test fails with the name.
    jmethodID Method(const char* name, const char* signature)
    {
        jclass classRef = m_pEnv->GetObjectClass(m_pGame->GetPeer());
        jmethodID method = m_pEnv->GetMethodID(classRef, name, signature);
        // C++ called this code, not Java, so no return to Java frees the local reference; it is
        // dropped by hand.
        m_pEnv->DeleteLocalRef(classRef);
        EXPECT_NE(method, nullptr) << name;
        return method;
    }
    // The arguments must match the signature, since neither the compiler nor this helper compares
    // them. C varargs widen a float to double and a jboolean to int, and JNI's V calls read them
    // back that way; so a rate for an F parameter is passed as a double such as 30.0.
    void Call(const char* name, const char* signature, ...)
    {
        va_list arguments;
        va_start(arguments, signature);
        m_pEnv->CallVoidMethodV(m_pGame->GetPeer(), Method(name, signature), arguments);
        va_end(arguments);
        EXPECT_FALSE(m_pEnv->ExceptionCheck()) << name;
    }
    // For getters without arguments only: the signature is fixed to "()I". CallFloat and
    // CallBoolean do the same for "()F" and "()Z".
    int CallInt(const char* name)
    {
        int result = m_pEnv->CallIntMethod(m_pGame->GetPeer(), Method(name, "()I"));
        EXPECT_FALSE(m_pEnv->ExceptionCheck()) << name;
        return result;
    }
    float CallFloat(const char* name)
    {
        float result = m_pEnv->CallFloatMethod(m_pGame->GetPeer(), Method(name, "()F"));
        EXPECT_FALSE(m_pEnv->ExceptionCheck()) << name;
        return result;
    }
    bool CallBoolean(const char* name)
    {
        bool result = m_pEnv->CallBooleanMethod(m_pGame->GetPeer(), Method(name, "()Z"));
        EXPECT_FALSE(m_pEnv->ExceptionCheck()) << name;
        return result;
    }
    // Takes UTF-8, so that tests can hand Java letters outside ASCII, such as the ś of a caption.
    jstring String(const std::string& text) { return Utf8ToJavaString(m_pEnv, text); }

    CTestFolder m_Folder;
    // Owned by the fixture. A test may delete it and put a new game in its place; the destructor
    // deletes whichever is there at the end.
    CGame* m_pGame = nullptr;
    JNIEnv* m_pEnv = nullptr;
};

TEST_F(CNativesTest, ControllerAndAudioSettingsFollowJava)
{
    ASSERT_NE(m_pGame->GetPeer(), nullptr);
    // 25 is above the range and is held at 10, which the getter, the modifier and the saved file
    // all reflect.
    Call("SetControllerMouseSensitivity", "(I)V", 25);
    EXPECT_EQ(CallInt("GetControllerMouseSensitivity"), 10);
    EXPECT_FLOAT_EQ(CallFloat("GetControllerMouseSensitivityModifier"), 1.5f);
    // A null name writes the default file under data/; a name given, as below, is taken relative
    // to the game folder itself.
    Call("SaveControllerSettings", "(Ljava/lang/String;)V", nullptr);
    EXPECT_EQ(m_Folder.ReadFile("data/Controller.scr"), "!MouseSensitivity(i)\r\nMouseSensitivity(10)\r\n");
    Call("SaveControllerSettings", "(Ljava/lang/String;)V", String("mine.scr"));
    EXPECT_TRUE(m_Folder.Exists("mine.scr"));

    // The output changes only when applied; volumes and the extra sounds at once.
    EXPECT_EQ(CallInt("GetAudioAPI"), 3);
    // Both setters only store a request: the getters go on giving 3 and 8 until
    // ApplyAudioSettings, then 0 and 4.
    Call("SetAudioAPI", "(I)V", 0);
    Call("SetAudioChannels", "(I)V", 4);
    EXPECT_EQ(CallInt("GetAudioAPI"), 3);
    EXPECT_EQ(CallInt("GetAudioChannels"), 8);
    Call("ApplyAudioSettings", "()V");
    EXPECT_EQ(CallInt("GetAudioAPI"), 0);
    EXPECT_EQ(CallInt("GetAudioChannels"), 4);
    Call("SetAudioFXVolume", "(I)V", 4);
    Call("AudioSetExtraSounds01", "(Z)V", JNI_TRUE);
    EXPECT_EQ(CallInt("GetAudioFXVolume"), 4);
    EXPECT_TRUE(CallBoolean("IsAudioPlayingExtraSounds01"));
    // The output is saved by name, NoSound for 0. MixFrequency and CDVolume were not set in this
    // test, so they show the values the engine started with.
    Call("SaveAudioSettings", "(Ljava/lang/String;)V", String(""));
    EXPECT_NE(m_Folder.ReadFile("data/AudioSettings.scr")
                  .find("API(\"NoSound\")\r\nMixFrequency(22050)\r\nChannels(4)\r\nExtraSounds01()\r\nFXVolume(4)\r\n"
                        "CDVolume(10)\r\n"),
              std::string::npos);

    // Nothing measured before the start-up benchmark.
    EXPECT_EQ(CallFloat("GetCPUTime"), 0.0f);
    EXPECT_EQ(CallFloat("GetVideoTime"), 0.0f);
}

TEST_F(CNativesTest, TheRunIsConfiguredFromJavaWithinTheBuffers)
{
    // The text is longer than the caption buffer, so it is cut to CaptionSize - 1 characters,
    // leaving room for the terminating zero.
    Call("SetGameName", "(Ljava/lang/String;)V", String(std::string(300, 'x') + "ś"));
    EXPECT_EQ(std::string(m_pGame->GetCaption()), std::string(CGame::CaptionSize - 1, 'x'));
    Call("SetGameName", "(Ljava/lang/String;)V", String("Gra ś"));
    EXPECT_STREQ(m_pGame->GetCaption(), "Gra ś");

    // 1000 / 30 is 33.3 ms, kept as a whole 33. Recording shows as input mode 2, and playing,
    // below, as mode 1.
    Call("EnableInputRecording", "(Ljava/lang/String;F)V", String("record.dat"), 30.0);
    EXPECT_EQ(m_pGame->GetFixedStep(), 33);
    EXPECT_EQ(m_pGame->GetInputMode(), 2);
    EXPECT_STREQ(m_pGame->GetInputFile(), "record.dat");
    // 1000 / 0.5 gives 2000 ms; the 200-letter file name is cut to its buffer as the caption was.
    Call("EnableInputPlaying", "(Ljava/lang/String;F)V", String(std::string(200, 'r')), 0.5);
    EXPECT_EQ(m_pGame->GetFixedStep(), 2000);
    EXPECT_EQ(m_pGame->GetInputMode(), 1);
    EXPECT_EQ(std::string(m_pGame->GetInputFile()), std::string(CGame::InputFileSize - 1, 'r'));
    // A rate that gives no step leaves the step as it was.
    Call("EnableInputPlaying", "(Ljava/lang/String;F)V", String("play.dat"), 0.0);
    EXPECT_EQ(m_pGame->GetFixedStep(), 2000);

    // Capturing needs a recording to capture into: without one the call is refused, and said.
    CConsole::Instance().Clear();
    Call("StartAVIRecording", "()V");
    EXPECT_FALSE(m_pGame->IsCapturingAVI());
    EXPECT_NE(ConsoleText().find("WARNING: GameObject.StartAVIRecording: no AVI recording is open"), std::string::npos)
        << ConsoleText();
    // 25 frames a second alone would give a step of 40 ms. The call also opens the recording that
    // StartAVIRecording was refused for lacking.
    Call("EnableRecordingAVI", "(Ljava/lang/String;F)V", String("run.avi"), 25.0);
    // Input is played back: its step holds over the video's.
    EXPECT_EQ(m_pGame->GetFixedStep(), 2000);
    Call("StartAVIRecording", "()V");
    EXPECT_TRUE(m_pGame->IsCapturingAVI());
    Call("StopAVIRecording", "()V");
    EXPECT_FALSE(m_pGame->IsCapturingAVI());
    // StopAVIRecording ended only the capturing; this static call closes the recorder itself,
    // which does not belong to the game object.
    CAVIRecorder::Stop();
    EXPECT_FALSE(CallBoolean("IsDedicatedServer"));
    Call("GoDedicatedServer", "()V");
    EXPECT_TRUE(CallBoolean("IsDedicatedServer"));

    // Cleared so that the console can be compared whole: the obsolete call must leave this one
    // line and nothing else.
    CConsole::Instance().Clear();
    Call("SetScreenParams", "(IIII)V", 1, 2, 3, 4);
    EXPECT_EQ(ConsoleText(), "WARNING: SetScreenParams is an obsolete function. Use video settings functions instead.\n");

    // ExitGame asks the window to close; the loop handles it after the running frame.
    SWindowMessage message;
    // Empties the queue, so that the message peeked after ExitGame can only be one posted since.
    while (PeekWindowMessage(message))
    {
    }
    Call("ExitGame", "()V");
    ASSERT_TRUE(PeekWindowMessage(message));
    EXPECT_EQ(message.m_eType, EWindowMessage::Close);
}

// The input natives' rate gives a step of 1000 / fps ms, truncated: an infinite rate gives 0, the
// real-time step. A rate that gives no step (0, negative, NaN) is refused and said, and the step
// stays as it was.
TEST_F(CNativesTest, AnInputRateGivesItsStepAndAnInfiniteRateRealTime)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct CCase
    {
        double m_fRate;
        int32_t m_iStep;  // -1: refused, the step stays
        const char* m_sSaid;
    };
    // 1e30 is finite, but 1000 / 1e30 truncates to 0 and so counts as real time, not as a refusal.
    // Only positive infinity is accepted: the negative one is refused with the same words as NaN.
    const CCase cases[] = {
        {30.0, 33, nullptr},
        {0.5, 2000, nullptr},
        {1e30, 0, nullptr},
        {double(infinity), 0, nullptr},
        {0.0, -1, "frames per second gives no simulation step"},
        {-25.0, -1, "frames per second gives no simulation step"},
        {double(-infinity), -1, "is not a finite number"},
        {double(std::numeric_limits<float>::quiet_NaN()), -1, "is not a finite number"},
    };
    for (const char* native : {"EnableInputRecording", "EnableInputPlaying"})
        for (const CCase& entry : cases)
        {
            SCOPED_TRACE(std::string(native) + " " + std::to_string(entry.m_fRate));
            // None of the rates in the table gives 40 ms, so finding 40 afterwards proves that the
            // call left the step alone.
            m_pGame->SetFixedStep(40);
            // crash.log grows through the whole test; remembering it here lets the checks see only
            // what this one call added.
            const std::string before = m_Folder.ReadFile("crash.log");
            Call(native, "(Ljava/lang/String;F)V", String("input.rec"), entry.m_fRate);
            const std::string said = m_Folder.ReadFile("crash.log").substr(before.size());
            EXPECT_EQ(m_pGame->GetFixedStep(), entry.m_iStep < 0 ? 40 : entry.m_iStep);
            if (entry.m_sSaid)
            {
                EXPECT_NE(said.find(std::string("WARNING: Game.") + native + ": "), std::string::npos) << said;
                EXPECT_NE(said.find(entry.m_sSaid), std::string::npos) << said;
            }
            else
                EXPECT_EQ(said, "");
        }
}

// Input recorded or played back with an AVI video at another rate: the input's step holds,
// whichever was asked for last, so that a played-back game runs as its input was recorded, and
// crash.log says so once with both rates. An input in real time gives way to the video's step.
TEST_F(CNativesTest, AnInputsStepHoldsOverAVideosAndTheLineSaysWhich)
{
    struct CCall
    {
        const char* m_sNative;
        double m_fRate;
    };
    struct CCase
    {
        std::vector<CCall> m_aCalls;
        int32_t m_iStep;
        const char* m_sSaid;  // null: nothing said
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Steps are truncated before they are compared: 60 and 30 frames a second give 16 and 33 ms,
    // and the input's 16 holds. Equal steps, or only one of the two requests, say nothing. An
    // infinite input rate has step 0, so the video's 40 ms is used.
    const CCase cases[] = {
        {{{"EnableInputPlaying", 50}, {"EnableRecordingAVI", 25}}, 20,
         "WARNING: Game.EnableRecordingAVI: input recorded or played back at 50 frames a second (a step of 20 ms) and "
         "an AVI video at 25 frames a second (40 ms): the input's step holds, so that the game runs as its input was "
         "recorded, and each frame of the video shows 20 ms of game time\n"},
        {{{"EnableRecordingAVI", 25}, {"EnableInputPlaying", 50}}, 20,
         "WARNING: Game.EnableInputPlaying: input recorded or played back at 50 frames a second (a step of 20 ms) and "
         "an AVI video at 25 frames a second (40 ms): the input's step holds, so that the game runs as its input was "
         "recorded, and each frame of the video shows 20 ms of game time\n"},
        {{{"EnableInputRecording", 60}, {"EnableRecordingAVI", 30}}, 16,
         "WARNING: Game.EnableRecordingAVI: input recorded or played back at 60 frames a second (a step of 16 ms) and "
         "an AVI video at 30 frames a second (33 ms): the input's step holds"},
        {{{"EnableInputPlaying", 25}, {"EnableRecordingAVI", 25}}, 40, nullptr},
        {{{"EnableRecordingAVI", 25}}, 40, nullptr},
        {{{"EnableInputPlaying", 50}}, 20, nullptr},
        {{{"EnableRecordingAVI", 25}, {"EnableInputPlaying", infinity}}, 40,
         "WARNING: Game.EnableInputPlaying: input recorded or played back at inf frames a second (a step of 0 ms) and "
         "an AVI video at 25 frames a second (40 ms): the video's step holds, since a video cannot be captured in real "
         "time, and each frame of the video shows 40 ms of game time\n"},
    };
    for (const CCase& entry : cases)
    {
        std::string name;
        for (const CCall& call : entry.m_aCalls)
            name += std::string(call.m_sNative) + "(" + std::to_string(call.m_fRate) + ") ";
        SCOPED_TRACE(name);
        // Each case needs a new game: the rates asked for in the case before would otherwise still
        // take part in the choice.
        delete m_pGame;
        m_pGame = new CGame((m_Folder.Path() + "/Pinwheel").c_str(), "Game");
        const std::string before = m_Folder.ReadFile("crash.log");
        for (const CCall& call : entry.m_aCalls)
            Call(call.m_sNative, "(Ljava/lang/String;F)V", String("run.rec"), call.m_fRate);
        // Closes the recording that the case may have opened, so that the next case starts without
        // one.
        CAVIRecorder::Stop();
        const std::string said = m_Folder.ReadFile("crash.log").substr(before.size());
        if (entry.m_sSaid)
        {
            EXPECT_NE(said.find(entry.m_sSaid), std::string::npos) << said;
            // The first and the last WARNING are at the same place only if there is exactly one.
            EXPECT_EQ(said.find("WARNING"), said.rfind("WARNING")) << "said once: " << said;
        }
        else
            EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
        // What the game sees: each update adds the step to its time.
        const float start = g_pEngine->m_Timer->GameTime();
        // The engine and its timer stay the same across the cases, so the time is measured as a
        // difference. It is in seconds: a step of 20 ms must add 0.02.
        m_pGame->Update();
        EXPECT_FLOAT_EQ(g_pEngine->m_Timer->GameTime() - start, float(entry.m_iStep) * 0.001f);
    }
}

TEST_F(CNativesTest, TextGetExpandsThroughTheOEMCodePageAndFromFileAddsTexts)
{
    LoadStringTable();
    m_Folder.WriteFile("more.scr", "!String(s,s)\r\nString(\"HELLO\", \"Hi\")\r\n");
    // The BYE line is well formed, but the last call is never closed. The whole file must be
    // refused, BYE included, which the check of &BYE& further down shows.
    m_Folder.WriteFile("broken.scr", "!String(s,s)\r\nString(\"BYE\", \"Bye\")\r\nString(\r\n");

    jclass text = m_pEnv->FindClass("Text");
    ASSERT_NE(text, nullptr);
    jmethodID get = m_pEnv->GetStaticMethodID(text, "Get", "(Ljava/lang/String;)Ljava/lang/String;");
    jmethodID fromFile = m_pEnv->GetStaticMethodID(text, "FromFile", "(Ljava/lang/String;)Z");
    // A null source is passed on as a Java null, and a null result comes back as "(null)", so that
    // both can be compared as strings.
    auto expand = [&](const char* source) {
        auto result = static_cast<jstring>(m_pEnv->CallStaticObjectMethod(text, get, source ? String(source) : nullptr));
        EXPECT_FALSE(m_pEnv->ExceptionCheck());
        return result ? JavaStringToUtf8(m_pEnv, result) : std::string("(null)");
    };
    auto load = [&](const char* path) {
        bool loaded = m_pEnv->CallStaticBooleanMethod(text, fromFile, String(path));
        EXPECT_FALSE(m_pEnv->ExceptionCheck());
        return loaded;
    };
    // The ampersands go with the name they enclose. The ś and ć of the result are outside ASCII,
    // so a mix-up of code pages would show here; an unknown name keeps its ampersands.
    EXPECT_EQ(expand("&HELLO&!"), "Cześć!");
    EXPECT_EQ(expand("&UNKNOWN& stays"), "&UNKNOWN& stays");
    EXPECT_EQ(expand(std::string(5000, 'z').c_str()), std::string(5000, 'z'));
    EXPECT_EQ(expand(nullptr), "(null)");

    EXPECT_FALSE(load("broken.scr"));
    EXPECT_EQ(expand("&BYE&"), "&BYE&");
    EXPECT_TRUE(load("more.scr"));
    // A text loaded later replaces an earlier one of the same name.
    EXPECT_EQ(expand("&HELLO&!"), "Hi!");
}

// Texts have no length of their own: a macro expands as long as its file wrote it, as often as
// the text asks; only an expansion that would grow to many megabytes is refused, and crash.log
// names the macro and its file.
TEST_F(CNativesTest, TextGetExpandsMacrosOfAnyLengthAFileHolds)
{
    const std::string longText(20000, 'L');
    const std::string midText(9000, 'M');
    // BOTH is made of other macros, so its expansion must be expanded in turn: 20,000 + 9,000 +
    // 20,000 bytes.
    m_Folder.WriteFile("long.scr", "!String(s,s)\r\nString(\"LONG\", \"" + longText + "\")\r\nString(\"MID\", \"" +
                                       midText + "\")\r\nString(\"BOTH\", \"&LONG&&MID&&LONG&\")\r\n");
    jclass text = m_pEnv->FindClass("Text");
    ASSERT_NE(text, nullptr);
    jmethodID get = m_pEnv->GetStaticMethodID(text, "Get", "(Ljava/lang/String;)Ljava/lang/String;");
    jmethodID fromFile = m_pEnv->GetStaticMethodID(text, "FromFile", "(Ljava/lang/String;)Z");
    ASSERT_TRUE(m_pEnv->CallStaticBooleanMethod(text, fromFile, String("long.scr")));
    ASSERT_FALSE(m_pEnv->ExceptionCheck());
    auto expand = [&](const std::string& source) {
        auto result = static_cast<jstring>(m_pEnv->CallStaticObjectMethod(text, get, String(source)));
        EXPECT_FALSE(m_pEnv->ExceptionCheck());
        std::string bytes = result ? JavaStringToUtf8(m_pEnv, result) : std::string("(null)");
        // The results run to megabytes and there is no return to Java to release them, so each
        // reference is dropped at once.
        m_pEnv->DeleteLocalRef(result);
        return bytes;
    };
    // 1,000 times 9,000 bytes is 9,000,000, still below the limit of 16,787,216.
    std::string manyMids;
    for (int i = 0; i < 1000; ++i)
        manyMids += "&MID&";
    struct SCase
    {
        std::string m_sText;
        std::string m_sExpanded;
    };
    const SCase cases[] = {
        {"&LONG&", longText},
        {"&MID&+&MID&", midText + "+" + midText},
        {"&BOTH&", longText + midText + longText},
        {manyMids, [&] {
             std::string all;
             for (int i = 0; i < 1000; ++i)
                 all += midText;
             return all;
         }()},
    };
    for (const SCase& test : cases)
    {
        const std::string expanded = expand(test.m_sText);
        EXPECT_EQ(expanded.size(), test.m_sExpanded.size()) << test.m_sText.substr(0, 20);
        // Compared inside EXPECT_TRUE, so that a failure prints the first 20 characters of the
        // source and not megabytes of text.
        EXPECT_TRUE(expanded == test.m_sExpanded) << test.m_sText.substr(0, 20);
    }
    EXPECT_EQ(m_Folder.ReadFile("crash.log").find("long.scr"), std::string::npos);

    // 2,000 of the 9,000-byte macro would make 18 MB: refused, said with the macro's name and file.
    const std::string tooMany = manyMids + manyMids;
    // A refused text comes back exactly as it was given, with no part of it expanded.
    EXPECT_TRUE(expand(tooMany) == tooMany);
    EXPECT_NE(m_Folder.ReadFile("crash.log").find("WARNING: text macro &MID& of long.scr would make a text longer "
                                                  "than 16787216 bytes - the text is left unexpanded\n"),
              std::string::npos)
        << m_Folder.ReadFile("crash.log");
}

TEST_F(CNativesTest, JavaShowsTheConsoleAndWatchesItsValuesThere)
{
    CConsole& console = CConsole::Instance();
    // Another group than the one watched values go to, so that the checks can tell that watching
    // neither uses nor changes the selected group.
    console.SelectGroup("rendering");
    Call("WatchConsoleValue", "(Ljava/lang/String;I)V", String("frames"), 5);
    // The same name again updates the value already watched: 6 replaces 5.
    Call("WatchConsoleValue", "(Ljava/lang/String;I)V", String("frames"), 6);
    EXPECT_STREQ(console.CurrentGroup()->Name(), "rendering");
    CConsoleVariable* watched = console.FindVariable("frames");
    ASSERT_NE(watched, nullptr);
    EXPECT_TRUE(watched->IsWatch());
    EXPECT_STREQ(watched->Group()->Name(), "Default display");
    EXPECT_EQ(*watched->IntValue(), 6);
    console.Clear();
    // A watched value is set from Java only; typing it in the console is answered with the
    // warning.
    console.Execute("frames 9");
    EXPECT_EQ(ConsoleText(), "WARNING: cant chagne value (watch type)!");

    EXPECT_TRUE(console.IsHidden());
    // Naming a page both opens the console and selects that group, here the one at index 0; a null
    // name hides the console again.
    Call("ShowConsolePage", "(Ljava/lang/String;)V", String("console"));
    EXPECT_FALSE(console.IsHidden());
    EXPECT_EQ(console.CurrentGroup()->Index(), 0);
    Call("ShowConsolePage", "(Ljava/lang/String;)V", nullptr);
    EXPECT_TRUE(console.IsHidden());
}
} // namespace
