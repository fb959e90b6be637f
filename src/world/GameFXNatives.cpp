// The effect-starting natives of GameObject and ControlObject.
#include "world/GameFXNatives.h"

#include "core/MathDispatch.h"
#include "fx/FX.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/NativeSupport.h"

#include <string>

using namespace WorldNatives;

namespace
{
struct SFXStart
{
    CGSObject* m_pStarter = nullptr;
    CControlObject* m_pFollow = nullptr;
    CFXManager* m_pManager = nullptr;
};

CFXManager* ManagerOf(CGSObject* object)
{
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level)->GetFXManager() : nullptr;
}

// The object the native is called on, the object to follow (when the native takes one) and the
// effect manager of the level used; false when any of them is missing.
bool Resolve(JNIEnv* env, jobject self, jobject follow, bool levelOfFollow, SFXStart& start)
{
    start.m_pStarter = GetNativeObject<CGSObject>(env, self);
    if (!start.m_pStarter)
        return false;
    if (follow)
    {
        start.m_pFollow = NativeArgument<CControlObject>(env, follow, EngineTypeControlObject, 1);
        if (!start.m_pFollow)
            return false;
    }
    start.m_pManager = ManagerOf(levelOfFollow ? start.m_pFollow : start.m_pStarter);
    return start.m_pManager != nullptr;
}

CMatrix4 AtPosition(jobject position)
{
    CMatrix4 m = IdentityMatrix;
    if (position)
        m.SetRow(3, VectorOf(position));
    return m;
}

// Rz x Ry x Rx x T: the angles in degrees about X, then Y, then Z, each left-multiplied.
CMatrix4 AtAngles(jobject position, jobject angles)
{
    const CVector3 a = VectorOf(angles);
    CMatrix4 m = AtPosition(position);
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float degrees[3] = {a.x, a.y, a.z};
    for (int i = 0; i < 3; ++i)
    {
        CMatrix4 r = IdentityMatrix;
        CMathDispatch::Rotation(&r, degrees[i], axes[i][0], axes[i][1], axes[i][2]);
        CMathDispatch::Multiply(&m, &m, &r);  // m = r x m
    }
    return m;
}

// Facing along the normalised direction, up (0, 1, 0) unless the direction points up; a trace
// stands one unit along the direction.
CMatrix4 AtDirection(jobject position, jobject direction, bool moved)
{
    CVector3 d = VectorOf(direction);
    CMathDispatch::Normalize(&d, &d);
    CVector3 p = VectorOf(position);
    if (moved)
        p = p.Add(d);
    const CVector3 up = d.y > 0.999f ? CVector3{1, 0, 0} : CVector3{0, 1, 0};
    CMatrix4 m;
    m.BuildFromDirection(d, up, p);
    return m;
}

CMatrix4 AtAxes(jobject position, jobject right, jobject up, jobject direction)
{
    CMatrix4 m = IdentityMatrix;
    CVector3 rows[3] = {VectorOf(right), VectorOf(up), VectorOf(direction)};
    for (int i = 0; i < 3; ++i)
    {
        CMathDispatch::Normalize(&rows[i], &rows[i]);
        m.SetRow(i, rows[i]);
    }
    m.SetRow(3, VectorOf(position));
    return m;
}
}  // namespace

void CGameFXNatives::JAVA_ExecuteFXOn(JNIEnv* env, jobject self, jobject object, jstring name)
{
    SFXStart start;
    if (!Resolve(env, self, object, true, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->ExecuteSeq(effect, nullptr, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXAngles(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtAngles(v1, v2);
    start.m_pManager->ExecuteSeq(effect, &placement, nullptr, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnAngles(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtAngles(v1, v2);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXAt(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtPosition(v1);
    start.m_pManager->ExecuteSeq(effect, &placement, nullptr, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnAt(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtPosition(v1);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnBoneAt(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtPosition(v1);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, bone, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnNamedBoneAt(JNIEnv* env, jobject self, jobject object, jstring name, jstring name2, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name2);
    const std::string boneName = NameOf(env, name);
    const CMatrix4 placement = AtPosition(v1);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, -1, boneName.empty() ? nullptr : boneName.c_str(), start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXNormal(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteSeq(effect, &placement, nullptr, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnDirection(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnBoneDirection(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, bone, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXOnNamedBoneDirection(JNIEnv* env, jobject self, jobject object, jstring name, jstring name2, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name2);
    const std::string boneName = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteSeq(effect, &placement, start.m_pFollow, -1, boneName.empty() ? nullptr : boneName.c_str(), start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystem(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteParticle(effect, &placement, nullptr, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOn(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteParticle(effect, &placement, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnBone(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteParticle(effect, &placement, start.m_pFollow, bone, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnNamedBone(JNIEnv* env, jobject self, jobject object, jstring name, jstring name2, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name2);
    const std::string boneName = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, false);
    start.m_pManager->ExecuteParticle(effect, &placement, start.m_pFollow, -1, boneName.empty() ? nullptr : boneName.c_str(), start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemAxes(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    start.m_pManager->ExecuteParticle(effect, &placement, nullptr, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnAxes(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    start.m_pManager->ExecuteParticle(effect, &placement, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnBoneAxes(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    start.m_pManager->ExecuteParticle(effect, &placement, start.m_pFollow, bone, nullptr, start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnNamedBoneAxes(JNIEnv* env, jobject self, jobject object, jstring name, jstring name2, jobject v1, jobject v2, jobject v3, jobject v4)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return;
    const std::string effect = NameOf(env, name2);
    const std::string boneName = NameOf(env, name);
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    start.m_pManager->ExecuteParticle(effect, &placement, start.m_pFollow, -1, boneName.empty() ? nullptr : boneName.c_str(), start.m_pStarter);
}

int32_t CGameFXNatives::JAVA_ExecuteFXTrace(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return -1;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return start.m_pManager->ExecuteTrace(effect, &placement, nullptr, -1, nullptr, start.m_pStarter);
}

int32_t CGameFXNatives::JAVA_ExecuteFXTraceOn(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return -1;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return start.m_pManager->ExecuteTrace(effect, &placement, start.m_pFollow, -1, nullptr, start.m_pStarter);
}

int32_t CGameFXNatives::JAVA_ExecuteFXTraceOnBone(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return -1;
    const std::string effect = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return start.m_pManager->ExecuteTrace(effect, &placement, start.m_pFollow, bone, nullptr, start.m_pStarter);
}

int32_t CGameFXNatives::JAVA_ExecuteFXTraceOnNamedBone(JNIEnv* env, jobject self, jobject object, jstring name, jstring name2, jobject v1, jobject v2)
{
    SFXStart start;
    if (!Resolve(env, self, object, false, start))
        return -1;
    const std::string effect = NameOf(env, name2);
    const std::string boneName = NameOf(env, name);
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return start.m_pManager->ExecuteTrace(effect, &placement, start.m_pFollow, -1, boneName.empty() ? nullptr : boneName.c_str(), start.m_pStarter);
}

void CGameFXNatives::JAVA_ExecuteFXBlind(JNIEnv* env, jobject self, jstring name, double value)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->ExecuteBlind(effect, value, start.m_pStarter);
}

void CGameFXNatives::JAVA_AddRain(JNIEnv* env, jobject self, jstring name)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->AddRain(effect, start.m_pStarter);
}

void CGameFXNatives::JAVA_StartRain(JNIEnv* env, jobject self, jstring name)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->StartRain(effect, start.m_pStarter);
}

void CGameFXNatives::JAVA_StopRain(JNIEnv* env, jobject self, jstring name)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->StopRain(effect);
}

void CGameFXNatives::JAVA_SetRainDensity(JNIEnv* env, jobject self, jstring name, double value)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainDensity(effect, float(value));
}

void CGameFXNatives::JAVA_SetRainSpeed(JNIEnv* env, jobject self, jstring name, double value)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainSpeed(effect, float(value));
}

void CGameFXNatives::JAVA_SetRainDirection(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainDirection(effect, VectorOf(v1));
}

void CGameFXNatives::JAVA_SetRainDirVariation(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainDirVariation(effect, VectorOf(v1));
}

void CGameFXNatives::JAVA_SetRainBoxScaleFactor(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainBoxScaleFactor(effect, VectorOf(v1));
}

void CGameFXNatives::JAVA_SetRainSize(JNIEnv* env, jobject self, jstring name, double value, double value2)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainSize(effect, float(value), float(value2));
}

void CGameFXNatives::JAVA_SetRainAlpha(JNIEnv* env, jobject self, jstring name, double value)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return;
    const std::string effect = NameOf(env, name);
    start.m_pManager->SetRainAlpha(effect, float(value));
}

uint8_t CGameFXNatives::JAVA_DeleteFXTrace(JNIEnv* env, jobject self, int32_t number)
{
    SFXStart start;
    if (!Resolve(env, self, nullptr, false, start))
        return false;
    if (start.m_pManager->DeleteTrace(number))
        return true;
    RefuseNativeCall("no running trace has the number %d", number);
    return false;
}

void CGameFXNatives::RegisterNatives()
{
    static constexpr SNativeEntry ControlObjectNatives[] = {
        Native<&JAVA_ExecuteFXOn>("ExecuteFX", "(LControlObject;Ljava/lang/String;)V", "Starts a sequence that follows the object given"),
        Native<&JAVA_ExecuteFXAngles>("ExecuteFX", "(Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position turned by angles in degrees").Nullable(2).Nullable(3),
        Native<&JAVA_ExecuteFXOnAngles>("ExecuteFX", "(LControlObject;Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position and angles relative to the object").Nullable(3).Nullable(4),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, ControlObjectNatives);
    static constexpr SNativeEntry GameObjectNatives[] = {
        Native<&JAVA_ExecuteFXAt>("ExecuteFX", "(Ljava/lang/String;LVector;)V", "Starts a sequence at a position").Nullable(2),
        Native<&JAVA_ExecuteFXOnAt>("ExecuteFX", "(LControlObject;Ljava/lang/String;LVector;)V", "Starts a sequence at a position relative to the object").Nullable(3),
        Native<&JAVA_ExecuteFXOnBoneAt>("ExecuteFX", "(LControlObject;ILjava/lang/String;LVector;)V", "Starts a sequence at a position relative to a bone of the object, by index").Nullable(4),
        Native<&JAVA_ExecuteFXOnNamedBoneAt>("ExecuteFX", "(LControlObject;Ljava/lang/String;Ljava/lang/String;LVector;)V", "Starts a sequence at a position relative to a bone of the object, by name (bone name first)").Nullable(4),
        Native<&JAVA_ExecuteFXNormal>("ExecuteFXNormal", "(Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position facing along a normal").Nullable(2).Nullable(3),
        Native<&JAVA_ExecuteFXOnDirection>("ExecuteFX", "(LControlObject;Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position and direction relative to the object").Nullable(3).Nullable(4),
        Native<&JAVA_ExecuteFXOnBoneDirection>("ExecuteFX", "(LControlObject;ILjava/lang/String;LVector;LVector;)V", "Starts a sequence at a position and direction relative to a bone, by index").Nullable(4).Nullable(5),
        Native<&JAVA_ExecuteFXOnNamedBoneDirection>("ExecuteFX", "(LControlObject;Ljava/lang/String;Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position and direction relative to a bone, by name").Nullable(4).Nullable(5),
        Native<&JAVA_ExecuteParticleSystem>("ExecuteParticleSystem", "(Ljava/lang/String;LVector;LVector;)V", "Starts a particle emitter at a position facing a direction").Nullable(2).Nullable(3),
        Native<&JAVA_ExecuteParticleSystemOn>("ExecuteParticleSystem", "(LControlObject;Ljava/lang/String;LVector;LVector;)V", "Starts a particle emitter following the object").Nullable(3).Nullable(4),
        Native<&JAVA_ExecuteParticleSystemOnBone>("ExecuteParticleSystem", "(LControlObject;ILjava/lang/String;LVector;LVector;)V", "Starts a particle emitter following a bone of the object, by index").Nullable(4).Nullable(5),
        Native<&JAVA_ExecuteParticleSystemOnNamedBone>("ExecuteParticleSystem", "(LControlObject;Ljava/lang/String;Ljava/lang/String;LVector;LVector;)V", "Starts a particle emitter following a bone of the object, by name").Nullable(4).Nullable(5),
        Native<&JAVA_ExecuteParticleSystemAxes>("ExecuteParticleSystem", "(Ljava/lang/String;LVector;LVector;LVector;LVector;)V", "Starts a particle emitter at a position with right, up and direction axes").Nullable(2).Nullable(3).Nullable(4).Nullable(5),
        Native<&JAVA_ExecuteParticleSystemOnAxes>("ExecuteParticleSystem", "(LControlObject;Ljava/lang/String;LVector;LVector;LVector;LVector;)V", "Starts a particle emitter with four axes, following the object").Nullable(3).Nullable(4).Nullable(5).Nullable(6),
        Native<&JAVA_ExecuteParticleSystemOnBoneAxes>("ExecuteParticleSystem", "(LControlObject;ILjava/lang/String;LVector;LVector;LVector;LVector;)V", "Starts a particle emitter with four axes, following a bone by index").Nullable(4).Nullable(5).Nullable(6).Nullable(7),
        Native<&JAVA_ExecuteParticleSystemOnNamedBoneAxes>("ExecuteParticleSystem", "(LControlObject;Ljava/lang/String;Ljava/lang/String;LVector;LVector;LVector;LVector;)V", "Starts a particle emitter with four axes, following a bone by name").Nullable(4).Nullable(5).Nullable(6).Nullable(7),
        Native<&JAVA_ExecuteFXTrace>("ExecuteFXTrace", "(Ljava/lang/String;LVector;LVector;)I", "Starts a trace one unit along a direction from a position; its number, or -1").Nullable(2).Nullable(3).RefusedWith(-1),
        Native<&JAVA_ExecuteFXTraceOn>("ExecuteFXTrace", "(LControlObject;Ljava/lang/String;LVector;LVector;)I", "Starts a trace following the object; its number, or -1").Nullable(3).Nullable(4).RefusedWith(-1),
        Native<&JAVA_ExecuteFXTraceOnBone>("ExecuteFXTrace", "(LControlObject;ILjava/lang/String;LVector;LVector;)I", "Starts a trace following a bone of the object, by index; its number, or -1").Nullable(4).Nullable(5).RefusedWith(-1),
        Native<&JAVA_ExecuteFXTraceOnNamedBone>("ExecuteFXTrace", "(LControlObject;Ljava/lang/String;Ljava/lang/String;LVector;LVector;)I", "Starts a trace following a bone of the object, by name; its number, or -1").Nullable(4).Nullable(5).RefusedWith(-1),
        Native<&JAVA_ExecuteFXBlind>("ExecuteFXBlind", "(Ljava/lang/String;D)V", "Starts a full-screen blind after a delay in milliseconds"),
        Native<&JAVA_AddRain>("AddRain", "(Ljava/lang/String;)V", "Adds a named rain to the level, stopped"),
        Native<&JAVA_StartRain>("StartRain", "(Ljava/lang/String;)V", "Starts a named rain, adding it first when needed"),
        Native<&JAVA_StopRain>("StopRain", "(Ljava/lang/String;)V", "Stops a named rain"),
        Native<&JAVA_SetRainDensity>("SetRainDensity", "(Ljava/lang/String;D)V", "Sets a rain's number of drops"),
        Native<&JAVA_SetRainSpeed>("SetRainSpeed", "(Ljava/lang/String;D)V", "Sets a rain's fall speed (negative speeds are ignored)"),
        Native<&JAVA_SetRainDirection>("SetRainDirection", "(Ljava/lang/String;LVector;)V", "Sets a rain's fall direction").Nullable(2),
        Native<&JAVA_SetRainDirVariation>("SetRainDirVariation", "(Ljava/lang/String;LVector;)V", "Sets a rain's direction variation").Nullable(2),
        Native<&JAVA_SetRainBoxScaleFactor>("SetRainBoxScaleFactor", "(Ljava/lang/String;LVector;)V", "Sets the size of a rain's box around the camera").Nullable(2),
        Native<&JAVA_SetRainSize>("SetRainSize", "(Ljava/lang/String;DD)V", "Sets a rain's drop width and height"),
        Native<&JAVA_SetRainAlpha>("SetRainAlpha", "(Ljava/lang/String;D)V", "Sets a rain's alpha"),
        Native<&JAVA_DeleteFXTrace>("DeleteFXTrace", "(I)Z", "Deletes a running trace by its number; false when none has it"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, GameObjectNatives);
}
