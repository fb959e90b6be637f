// The natives of the Java TrackCamera.
#include "world/TrackCamera.h"

#include "world/NativeSupport.h"

using namespace WorldNatives;

namespace
{
// The track camera of the Java object; the guard has made sure the engine object is one.
CTrackCamera* Self(JNIEnv* env, jobject self)
{
    // IsKindOf answers for a track camera as it does for a plain one, so the exact type id is
    // compared before the downcast. Another type or no object gives null, which the natives below
    // turn into doing nothing or into 0 or false.
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    return object && object->GetTypeId() == EngineTypeTrackCamera ? static_cast<CTrackCamera*>(object) : nullptr;
}
}  // namespace

void CTrackCamera::JAVA_Play(JNIEnv* env, jobject self, float startFrame)
{
    // The -1 stands for the end of the recording, which the first update after the call fills in.
    if (CTrackCamera* camera = Self(env, self))
        camera->Play(startFrame, -1.0f, false);
}

void CTrackCamera::JAVA_PlayRange(JNIEnv* env, jobject self, float startFrame, float endFrame)
{
    if (CTrackCamera* camera = Self(env, self))
        camera->Play(startFrame, endFrame, false);
}

void CTrackCamera::JAVA_PlayReverse(JNIEnv* env, jobject self, float startFrame)
{
    // The frame passed is where the backward flight ends, not where it begins: with a last key at
    // 100, PlayReverse(10) runs from 100 down to 10.
    if (CTrackCamera* camera = Self(env, self))
        camera->Play(startFrame, -1.0f, true);
}

void CTrackCamera::JAVA_PlayReverseRange(JNIEnv* env, jobject self, float startFrame, float endFrame)
{
    // The range keeps its lower frame first even in reverse: (20, 80) starts at 80 and ends at 20.
    if (CTrackCamera* camera = Self(env, self))
        camera->Play(startFrame, endFrame, true);
}

void CTrackCamera::JAVA_Stop(JNIEnv* env, jobject self)
{
    if (CTrackCamera* camera = Self(env, self))
        camera->Stop();
}

uint8_t CTrackCamera::JAVA_IsPlaying(JNIEnv* env, jobject self)
{
    CTrackCamera* camera = Self(env, self);
    return camera && camera->IsPlaying() ? JNI_TRUE : JNI_FALSE;
}

float CTrackCamera::JAVA_GetAnimationLength(JNIEnv* env, jobject self)
{
    CTrackCamera* camera = Self(env, self);
    // More than a plain read: the camera prepares its four tracks before it measures them.
    return camera ? camera->GetAnimationLength() : 0.0f;
}

float CTrackCamera::JAVA_GetFPS(JNIEnv* env, jobject self)
{
    CTrackCamera* camera = Self(env, self);
    return camera ? camera->GetFramesPerSecond() : 0.0f;
}

void CTrackCamera::JAVA_SetFPS(JNIEnv* env, jobject self, float framesPerSecond)
{
    if (CTrackCamera* camera = Self(env, self))
        camera->SetFramesPerSecond(framesPerSecond);
}

void CTrackCamera::RegisterNatives()
{
    CScriptManager* manager = CScriptManager::Instance();
    // TrackCamera sits below Camera, so Camera has to be known first. The lookup keeps it from
    // being registered twice when other code has already done so.
    if (!manager->FindClass("Camera"))
        manager->RegisterEngineClass("Camera");
    manager->RegisterEngineClass("TrackCamera");
    // Play and PlayReverse each appear twice under one name. The signature tells them apart, (F)V
    // against (FF)V, so it has to match the parameters of the function bound in the same entry.
    static constexpr SNativeEntry Natives[] = {
        Native<&JAVA_Play>("Play", "(F)V", "Plays the flight forwards from a frame to the end"),
        Native<&JAVA_PlayRange>("Play", "(FF)V", "Plays the flight forwards from the first frame to the second"),
        Native<&JAVA_PlayReverse>("PlayReverse", "(F)V", "Plays the flight backwards from the end down to a frame"),
        Native<&JAVA_PlayReverseRange>("PlayReverse", "(FF)V",
                                       "Plays the flight backwards from the second frame down to the first"),
        Native<&JAVA_Stop>("Stop", "()V", "Stops the flight where it is"),
        Native<&JAVA_IsPlaying>("IsPlaying", "()Z", "Whether the camera is flying"),
        Native<&JAVA_GetAnimationLength>("GetAnimationLength", "()F",
                                         "The length of the recording in frames (the last key of any track)"),
        Native<&JAVA_GetFPS>("GetFPS", "()F", "The playback rate in frames per second"),
        Native<&JAVA_SetFPS>("SetFPS", "(F)V", "Sets the playback rate in frames per second; 0 or less is ignored")
            .Admits(1, NonFiniteMinusInfinity),  // less than 0
    };
    RegisterNativeTable("TrackCamera", EngineTypeTrackCamera, Natives);
}
