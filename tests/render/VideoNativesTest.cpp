/*
 * Calls the video methods of the Java class GameObject through JNI and checks their effect on a
 * CVideoDevice. The fixture starts the VM, registers the classes and wraps each JNI call in a
 * helper. The test never hands its device to the natives: they find the existing one themselves
 * and lose it once it is destroyed. One long test carries requested settings through setters,
 * apply and save, so each step depends on the values left by the steps before it.
 */
#include "render/VideoDevice.h"

#include "ScriptTestSupport.h"
#include "app/EngineRegistrars.h"

#include <memory>
#include <string>

namespace
{

// A display that takes every gamma ramp.
class CAcceptingDevice : public CVideoDevice
{
protected:
    // Returns true without writing to the buffer, so the caller's ramp keeps whatever it held
    // before.
    bool ReadGammaRamp(uint16_t*) override { return true; }
    bool WriteGammaRamp(const uint16_t*) override { return true; }
};

class CVideoNativesTest : public CScriptVmTest
{
protected:
    // Java's view: the natives are called on a GameObject, which they ignore.
    void SetUpJava()
    {
        ASSERT_TRUE(StartVm());
        InstallEngineRegistrars();
        Manager().RegisterJavaClasses();
        m_pClass = Env()->FindClass("GameObject");
        ASSERT_NE(m_pClass, nullptr);
        // AllocObject creates the instance without running a constructor, so no Java code of the
        // object runs here.
        m_pObject = Env()->AllocObject(m_pClass);
        ASSERT_NE(m_pObject, nullptr);
    }
    // Reports a missing method by its name. It uses EXPECT because the fatal ASSERT form cannot be
    // used in a function that returns a value.
    jmethodID Method(const char* name, const char* signature)
    {
        jmethodID method = Env()->GetMethodID(m_pClass, name, signature);
        EXPECT_NE(method, nullptr) << name;
        return method;
    }
    // The arguments go through C varargs, which do not convert them to the signature. Each must
    // already have the matching JNI type, such as jint for I.
    template <class... A> void Call(const char* name, const char* signature, A... arguments)
    {
        Env()->CallVoidMethod(m_pObject, Method(name, signature), arguments...);
        // JNI allows few calls while a Java exception is pending, so the check comes straight
        // after the call.
        Manager().CheckJavaException();
    }
    int Int(const char* name)
    {
        jint value = Env()->CallIntMethod(m_pObject, Method(name, "()I"));
        Manager().CheckJavaException();
        return value;
    }
    template <class... A> bool Bool(const char* name, const char* signature, A... arguments)
    {
        jboolean value = Env()->CallBooleanMethod(m_pObject, Method(name, signature), arguments...);
        Manager().CheckJavaException();
        return value != JNI_FALSE;
    }
    std::string Resolution(jint n, jint depthIndex)
    {
        auto text = static_cast<jstring>(
            Env()->CallObjectMethod(m_pObject, Method("EnumResolution", "(II)Ljava/lang/String;"), n, depthIndex));
        Manager().CheckJavaException();
        // The text is copied out before its local reference is deleted; afterwards the jstring
        // must not be used.
        std::string result = JavaStringToUtf8(Env(), text);
        Env()->DeleteLocalRef(text);
        return result;
    }

    // Both are JNI local references filled by SetUpJava, which must run before any of the call
    // helpers.
    jclass m_pClass = nullptr;
    jobject m_pObject = nullptr;
};

TEST_F(CVideoNativesTest, JavaReadsAndChangesTheVideoSettings)
{
    SetUpJava();
    // Opened after SetUpJava, so the class and object references lie outside this frame, while
    // strings made later in the test belong to it.
    CJavaLocalFrame frame(Env(), 64);
    auto device = std::make_unique<CAcceptingDevice>();
    const SPixelFormatDescription rgb565 {16, 5, 6, 5, 0, 16, 0, true, true, true};
    const SPixelFormatDescription rgbx8888 {32, 8, 8, 8, 8, 24, 0, true, true, true};
    // The modes are given unsorted. Depth index 1 selects the 32-bit ones in ascending order, so
    // 640x480 becomes entry 0 and 1024x768 entry 1, and entry 2 does not exist.
    device->EnumerateModes({{1024, 768, 32, 60}, {640, 480, 32, 60}, {800, 600, 16, 60}}, {rgb565, rgbx8888});

    // Modes and depths: depth index 3 holds no depth on this machine.
    EXPECT_EQ(Resolution(0, 1), "640x480");
    EXPECT_EQ(Resolution(1, 1), "1024x768");
    EXPECT_EQ(Resolution(0, 3), "");
    EXPECT_EQ(Resolution(2, 1), "");
    EXPECT_FALSE(Bool("Is15bppPresent", "()Z"));
    EXPECT_TRUE(Bool("Is16bppPresent", "()Z"));
    EXPECT_FALSE(Bool("Is24bppPresent", "()Z"));
    EXPECT_TRUE(Bool("Is32bppPresent", "()Z"));
    EXPECT_TRUE(Bool("IsResolutionPresent", "(III)Z", 1024, 768, 32));
    EXPECT_FALSE(Bool("IsResolutionPresent", "(III)Z", 1024, 768, 16));

    // Setters change only what is requested; getters answer what is applied.
    Call("SetResolution", "(II)V", 800, 600);
    Call("SetBPP", "(I)V", 16);
    Call("SetFullscreen", "(Z)V", JNI_TRUE);
    Call("SetTextureBPP", "(I)V", 16);
    Call("SetTextureQuality", "(I)V", 3);
    Call("SetTextureFiltering", "(I)V", 128);
    Call("SetShadows", "(I)V", 2);
    EXPECT_EQ(device->GetRequestedWidth(), 800);
    EXPECT_EQ(device->GetRequestedHeight(), 600);
    EXPECT_EQ(device->GetRequestedBPP(), 16);
    EXPECT_TRUE(device->GetRequestedFullscreen());
    EXPECT_EQ(device->GetRequestedTextureBPP(), 16);
    EXPECT_EQ(device->GetRequestedQuality(), 3);
    EXPECT_EQ(device->GetRequestedFilter(), 128);
    // Nothing has been applied yet, so fullscreen reads false although true was requested, and the
    // mode getters answer -1 for no match.
    EXPECT_FALSE(Bool("GetFullscreen", "()Z"));
    EXPECT_EQ(Int("GetBPP"), 0);
    EXPECT_EQ(Int("GetResolutionMode"), -1);
    EXPECT_EQ(Int("GetBPPMode"), -1);

    // Entry 1 of the 32-bit list is 1024x768, which replaces the requested 800x600.
    Call("SetResolutionMode", "(II)V", 1, 1);
    Call("SetBPPMode", "(I)V", 1);
    EXPECT_EQ(device->GetRequestedWidth(), 1024);
    EXPECT_EQ(device->GetRequestedBPP(), 32);
    // Index 3 has no depth behind it, so the earlier request of 32 stays.
    Call("SetBPPMode", "(I)V", 3);
    EXPECT_EQ(device->GetRequestedBPP(), 32);

    // Gamma at once, clamped.
    Call("SetGamma", "(I)V", 12);
    EXPECT_EQ(Int("GetGamma"), 10);

    // Without the shadow-map road the shadows fall back to blobs at the apply.
    Call("ApplyVideoSettings", "()V");
    // Level 2 was requested and 1 is in force. The request itself survives, which is why the saved
    // file below still says ShadowMaps.
    EXPECT_EQ(Int("GetShadows"), 1);

    // Saving: a null path means the game's settings file. This device has made no context, so
    // nothing it applied is in force: it writes what was asked (as a dedicated server does).
    m_Folder.WriteFile("data/keep", "");
    Call("SaveVideoSettings", "(Ljava/lang/String;)V", static_cast<jstring>(nullptr));
    EXPECT_NE(m_Folder.ReadFile("data/VideoSettings.scr")
                  .find("Resolution(1024,768)\r\nBPP(32)\r\nTexBPP(16)\r\nFiltering(\"Bilinear\")\r\n"
                        "TextureQuality(\"Low\")\r\nFullscreen()\r\nShadows(\"ShadowMaps\")\r\nGamma(10)\r\n"),
              std::string::npos)
        << m_Folder.ReadFile("data/VideoSettings.scr");
    jstring other = Utf8ToJavaString(Env(), "other.scr");
    Call("SaveVideoSettings", "(Ljava/lang/String;)V", other);
    EXPECT_EQ(m_Folder.ReadFile("other.scr"), m_Folder.ReadFile("data/VideoSettings.scr"));

    // With no device the natives answer nothing.
    device.reset();
    // Text comes back empty and numbers as 0, while setters and apply return without leaving
    // anything in the crash log.
    EXPECT_EQ(Resolution(0, 1), "");
    EXPECT_EQ(Int("GetGamma"), 0);
    Call("SetResolution", "(II)V", 1, 1);
    Call("ApplyVideoSettings", "()V");
    EXPECT_EQ(CrashLog(), "");
}

} // namespace
