// The video natives of GameObject: Java reads and changes the video settings. Setters change
// the requested values, which take effect at ApplyVideoSettings (SetGamma at once); getters
// answer the applied ones. Every native acts on the game's video device, whatever object it
// is called on, and does nothing (answers 0, false or "") while there is none.
#include "render/VideoDevice.h"

#include "script/ScriptNatives.h"

#include <cstdio>
#include <string>

namespace
{

// Relative, so it resolves against the process's working directory. JAVA_SaveVideoSettings falls
// back to it, and the SaveVideoSettings row below quotes the same path in its description, so the
// two must change together.
constexpr const char* DefaultSettingsPath = "data/VideoSettings.scr";

// Looked up again on each call rather than kept, so a device that is created or goes away between
// two Java calls is noticed. Callers test the result before using it.
CVideoDevice* Device()
{
    return CVideoDevice::Instance();
}

// Gives Java exactly JNI_TRUE or JNI_FALSE from a C++ condition.
jboolean Answer(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

} // namespace

void CVideoDevice::RegisterNatives()
{
    // Each row ties a C++ function to its Java name and JNI signature. The signature must match
    // both the Java declaration and the C++ parameters: "(III)Z" is three ints answering a
    // boolean, as in JAVA_IsResolutionPresent. Static storage keeps the rows valid after this
    // function returns.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_EnumResolution>("EnumResolution", "(II)Ljava/lang/String;",
                "\"WxH\" of display mode n of a colour-depth index, or \"\" when there is none"),
        Native<&JAVA_IsResolutionPresent>("IsResolutionPresent", "(III)Z",
                "Whether the display has a mode of this width, height and depth"),
        Native<&JAVA_Is15bppPresent>("Is15bppPresent", "()Z", "Whether the display has 15-bit modes"),
        Native<&JAVA_Is16bppPresent>("Is16bppPresent", "()Z", "Whether the display has 16-bit modes"),
        Native<&JAVA_Is24bppPresent>("Is24bppPresent", "()Z", "Whether the display has 24-bit modes"),
        Native<&JAVA_Is32bppPresent>("Is32bppPresent", "()Z", "Whether the display has 32-bit modes"),
        Native<&JAVA_SetResolution>("SetResolution", "(II)V", "Requests a screen width and height"),
        Native<&JAVA_SetResolutionMode>("SetResolutionMode", "(II)V",
                "Requests display mode n of a colour-depth index"),
        Native<&JAVA_SetBPP>("SetBPP", "(I)V", "Requests a colour depth"),
        Native<&JAVA_SetBPPMode>("SetBPPMode", "(I)V", "Requests the colour depth of a depth index"),
        Native<&JAVA_SetFullscreen>("SetFullscreen", "(Z)V", "Requests full screen or a window"),
        Native<&JAVA_SetTextureBPP>("SetTextureBPP", "(I)V", "Requests a texture colour depth"),
        Native<&JAVA_SetTextureQuality>("SetTextureQuality", "(I)V",
                "Requests a texture quality (2 very low, 3 low, 4 normal, 5 high)"),
        Native<&JAVA_SetTextureFiltering>("SetTextureFiltering", "(I)V",
                "Requests a texture filter code (1, 2, 128, 129)"),
        Native<&JAVA_SetGamma>("SetGamma", "(I)V", "Sets the gamma level at once"),
        Native<&JAVA_SetShadows>("SetShadows", "(I)V", "Requests a shadow mode (0 none, 1 blobs, 2 shadow maps)"),
        Native<&JAVA_GetResolutionMode>("GetResolutionMode", "()I", "The index of the display mode in force"),
        Native<&JAVA_GetBPP>("GetBPP", "()I", "The colour depth in force"),
        Native<&JAVA_GetBPPMode>("GetBPPMode", "()I", "The depth index in force"),
        Native<&JAVA_GetFullscreen>("GetFullscreen", "()Z", "Whether the game runs full screen"),
        Native<&JAVA_GetTextureBPP>("GetTextureBPP", "()I", "The texture colour depth in force"),
        Native<&JAVA_GetTextureQuality>("GetTextureQuality", "()I", "The texture quality in force"),
        Native<&JAVA_GetTextureFiltering>("GetTextureFiltering", "()I", "The texture filter code in force"),
        Native<&JAVA_GetGamma>("GetGamma", "()I", "The gamma level"),
        Native<&JAVA_GetShadows>("GetShadows", "()I", "The shadow mode in force"),
        Native<&JAVA_SaveVideoSettings>("SaveVideoSettings", "(Ljava/lang/String;)V",
                "Writes the video settings file to a path; null or \"\" means data/VideoSettings.scr")
            .Nullable(1),
        Native<&JAVA_ApplyVideoSettings>("ApplyVideoSettings", "()V", "Applies the requested video settings"),
    };
    // They act on the game's video device, whatever object they are called on.
    RegisterNativeTable("GameObject", NativeObjectUnused, Natives);
}

jstring CVideoDevice::JAVA_EnumResolution(JNIEnv* env, jobject, jint n, jint depthIndex)
{
    // Starts empty, so a missing device or mode answers "". The longest result is two 11-character
    // ints, the x and the terminator, 24 bytes in all, which fits the 32.
    char text[32] = "";
    // Left unset here: they are read only after GetModeAt has answered true.
    int width, height;
    if (Device() && Device()->GetModeAt(n, depthIndex, width, height))
        snprintf(text, sizeof text, "%ix%i", width, height);
    return Utf8ToJavaString(env, text);
}

jboolean CVideoDevice::JAVA_IsResolutionPresent(JNIEnv*, jobject, jint width, jint height, jint depth)
{
    return Answer(Device() && Device()->HasMode(width, height, depth));
}

// This native and the next three differ only in the depth they pass on; the four values are those
// of CVideoDevice::Depths.
jboolean CVideoDevice::JAVA_Is15bppPresent(JNIEnv*, jobject)
{
    return Answer(Device() && Device()->IsDepthPresent(15));
}

jboolean CVideoDevice::JAVA_Is16bppPresent(JNIEnv*, jobject)
{
    return Answer(Device() && Device()->IsDepthPresent(16));
}

jboolean CVideoDevice::JAVA_Is24bppPresent(JNIEnv*, jobject)
{
    return Answer(Device() && Device()->IsDepthPresent(24));
}

jboolean CVideoDevice::JAVA_Is32bppPresent(JNIEnv*, jobject)
{
    return Answer(Device() && Device()->IsDepthPresent(32));
}

void CVideoDevice::JAVA_SetResolution(JNIEnv*, jobject, jint width, jint height)
{
    if (Device())
        Device()->SetResolution(width, height);
}

// Takes the same pair of numbers as EnumResolution, so a pair that gave a text there can be handed
// back here. A pair with no mode leaves the requested size as it was.
void CVideoDevice::JAVA_SetResolutionMode(JNIEnv*, jobject, jint n, jint depthIndex)
{
    if (Device())
        Device()->SetResolutionMode(n, depthIndex);
}

// Takes the depth itself, such as 16, and stores it unchecked, whereas SetBPPMode takes a position
// in the present-depth table and ignores one that has no depth.
void CVideoDevice::JAVA_SetBPP(JNIEnv*, jobject, jint depth)
{
    if (Device())
        Device()->SetBPP(depth);
}

void CVideoDevice::JAVA_SetBPPMode(JNIEnv*, jobject, jint depthIndex)
{
    if (Device())
        Device()->SetBPPMode(depthIndex);
}

void CVideoDevice::JAVA_SetFullscreen(JNIEnv*, jobject, jboolean fullscreen)
{
    // A jboolean is a byte, so any nonzero value counts as true.
    if (Device())
        Device()->SetFullscreen(fullscreen != JNI_FALSE);
}

void CVideoDevice::JAVA_SetTextureBPP(JNIEnv*, jobject, jint depth)
{
    if (Device())
        Device()->SetTextureBPP(depth);
}

// The number is stored as given; no range check happens before Apply.
void CVideoDevice::JAVA_SetTextureQuality(JNIEnv*, jobject, jint quality)
{
    if (Device())
        Device()->SetTextureQuality(quality);
}

void CVideoDevice::JAVA_SetTextureFiltering(JNIEnv*, jobject, jint code)
{
    if (Device())
        Device()->SetTextureFilter(code);
}

// The level kept can differ from the one passed: 12 is clamped to 10, and a display that refuses a
// ramp moves the level toward 5. The answer of SetGamma is dropped here, so a script reads the
// result through GetGamma.
void CVideoDevice::JAVA_SetGamma(JNIEnv*, jobject, jint level)
{
    if (Device())
        Device()->SetGamma(level);
}

// Apply settles the mode by what the driver can do, so GetShadows may later answer something other
// than the mode requested here.
void CVideoDevice::JAVA_SetShadows(JNIEnv*, jobject, jint mode)
{
    if (Device())
        Device()->SetShadowMode(mode);
}

// Answers -1 without a device, because 0 is a valid list position. The same -1 comes back when the
// applied size is not in the applied depth's list.
jint CVideoDevice::JAVA_GetResolutionMode(JNIEnv*, jobject)
{
    return Device() ? Device()->GetModeIndex() : -1;
}

jint CVideoDevice::JAVA_GetBPP(JNIEnv*, jobject)
{
    return Device() ? Device()->GetBPP() : 0;
}

// As with the resolution mode, -1 stands for no device or a depth that is not in the table, since
// index 0 is valid.
jint CVideoDevice::JAVA_GetBPPMode(JNIEnv*, jobject)
{
    return Device() ? Device()->GetDepthIndex() : -1;
}

jboolean CVideoDevice::JAVA_GetFullscreen(JNIEnv*, jobject)
{
    return Answer(Device() && Device()->GetFullscreen());
}

jint CVideoDevice::JAVA_GetTextureBPP(JNIEnv*, jobject)
{
    return Device() ? Device()->GetTextureBPP() : 0;
}

jint CVideoDevice::JAVA_GetTextureQuality(JNIEnv*, jobject)
{
    return Device() ? Device()->GetTextureQuality() : 0;
}

// Also 0 until an Apply has reached the texture manager; 0 is none of the filter codes, so it
// can't be mistaken for one.
jint CVideoDevice::JAVA_GetTextureFiltering(JNIEnv*, jobject)
{
    return Device() ? Device()->GetTextureFilter() : 0;
}

// A 0 here is ambiguous: it is both the answer without a device and the lowest level SetGamma
// accepts.
jint CVideoDevice::JAVA_GetGamma(JNIEnv*, jobject)
{
    return Device() ? Device()->GetGamma() : 0;
}

jint CVideoDevice::JAVA_GetShadows(JNIEnv*, jobject)
{
    return Device() ? Device()->GetShadows() : 0;
}

// Saves what is applied, so requests made since the last Apply are left out once a context has
// been made. Success or failure isn't passed to Java; SaveSettings logs a failure.
void CVideoDevice::JAVA_SaveVideoSettings(JNIEnv* env, jobject, jstring path)
{
    // The local string owns the characters, which must last through the SaveSettings call because
    // that takes only a view of them.
    const std::string name = JavaStringToUtf8(env, path);
    if (Device())
        Device()->SaveSettings(name.empty() ? DefaultSettingsPath : name);
}

// Runs the whole change before returning to Java, including remaking the window and context when
// the mode differs, so the getters called afterwards already see its outcome.
void CVideoDevice::JAVA_ApplyVideoSettings(JNIEnv*, jobject)
{
    if (Device())
        Device()->Apply();
}
