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

constexpr const char* DefaultSettingsPath = "data/VideoSettings.scr";

struct SVideoNative
{
    void* m_pFunction;
    const char* m_sName;
    const char* m_sSignature;
};

// The registration table, in the order the natives are registered.
const SVideoNative VideoNatives[] = {
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_EnumResolution), "EnumResolution", "(II)Ljava/lang/String;"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_IsResolutionPresent), "IsResolutionPresent", "(III)Z"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_Is15bppPresent), "Is15bppPresent", "()Z"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_Is16bppPresent), "Is16bppPresent", "()Z"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_Is24bppPresent), "Is24bppPresent", "()Z"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_Is32bppPresent), "Is32bppPresent", "()Z"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetResolution), "SetResolution", "(II)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetResolutionMode), "SetResolutionMode", "(II)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetBPP), "SetBPP", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetBPPMode), "SetBPPMode", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetFullscreen), "SetFullscreen", "(Z)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetTextureBPP), "SetTextureBPP", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetTextureQuality), "SetTextureQuality", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetTextureFiltering), "SetTextureFiltering", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetGamma), "SetGamma", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SetShadows), "SetShadows", "(I)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetResolutionMode), "GetResolutionMode", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetBPP), "GetBPP", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetBPPMode), "GetBPPMode", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetFullscreen), "GetFullscreen", "()Z"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetTextureBPP), "GetTextureBPP", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetTextureQuality), "GetTextureQuality", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetTextureFiltering), "GetTextureFiltering", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetGamma), "GetGamma", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_GetShadows), "GetShadows", "()I"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_SaveVideoSettings), "SaveVideoSettings", "(Ljava/lang/String;)V"},
    {reinterpret_cast<void*>(&CVideoDevice::JAVA_ApplyVideoSettings), "ApplyVideoSettings", "()V"},
};
static_assert(std::size(VideoNatives) == 27);

// jint and jboolean are what the declarations in VideoDevice.h spell int32_t and uint8_t.
static_assert(std::is_same_v<jint, int32_t> && std::is_same_v<jboolean, uint8_t>);

CVideoDevice* Device()
{
    return CVideoDevice::Instance();
}

jboolean Answer(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

} // namespace

void CVideoDevice::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager)
        return;
    for (const SVideoNative& native : VideoNatives)
        manager->RegisterNative(native.m_pFunction, "GameObject", native.m_sName, native.m_sSignature);
}

jstring CVideoDevice::JAVA_EnumResolution(JNIEnv* env, jobject, jint n, jint depthIndex)
{
    char text[32] = "";
    int width, height;
    if (Device() && Device()->GetModeAt(n, depthIndex, width, height))
        snprintf(text, sizeof text, "%ix%i", width, height);
    return Utf8ToJavaString(env, text);
}

jboolean CVideoDevice::JAVA_IsResolutionPresent(JNIEnv*, jobject, jint width, jint height, jint depth)
{
    return Answer(Device() && Device()->HasMode(width, height, depth));
}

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

void CVideoDevice::JAVA_SetResolutionMode(JNIEnv*, jobject, jint n, jint depthIndex)
{
    if (Device())
        Device()->SetResolutionMode(n, depthIndex);
}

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
    if (Device())
        Device()->SetFullscreen(fullscreen != JNI_FALSE);
}

void CVideoDevice::JAVA_SetTextureBPP(JNIEnv*, jobject, jint depth)
{
    if (Device())
        Device()->SetTextureBPP(depth);
}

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

void CVideoDevice::JAVA_SetGamma(JNIEnv*, jobject, jint level)
{
    if (Device())
        Device()->SetGamma(level);
}

void CVideoDevice::JAVA_SetShadows(JNIEnv*, jobject, jint mode)
{
    if (Device())
        Device()->SetShadowMode(mode);
}

jint CVideoDevice::JAVA_GetResolutionMode(JNIEnv*, jobject)
{
    return Device() ? Device()->GetModeIndex() : -1;
}

jint CVideoDevice::JAVA_GetBPP(JNIEnv*, jobject)
{
    return Device() ? Device()->GetBPP() : 0;
}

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

jint CVideoDevice::JAVA_GetTextureFiltering(JNIEnv*, jobject)
{
    return Device() ? Device()->GetTextureFilter() : 0;
}

jint CVideoDevice::JAVA_GetGamma(JNIEnv*, jobject)
{
    return Device() ? Device()->GetGamma() : 0;
}

jint CVideoDevice::JAVA_GetShadows(JNIEnv*, jobject)
{
    return Device() ? Device()->GetShadows() : 0;
}

void CVideoDevice::JAVA_SaveVideoSettings(JNIEnv* env, jobject, jstring path)
{
    const std::string name = JavaStringToUtf8(env, path);
    if (Device())
        Device()->SaveSettings(name.empty() ? DefaultSettingsPath : name);
}

void CVideoDevice::JAVA_ApplyVideoSettings(JNIEnv*, jobject)
{
    if (Device())
        Device()->Apply();
}
