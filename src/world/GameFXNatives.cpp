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
// What a start needs once the script's references are resolved. Resolve fills it and the natives
// then test only m_pManager: a null manager means that something required was missing and nothing
// may be started, whatever the other two fields hold.
struct SFXStart
{
    // The object the native was called on; it is passed to the manager along with the effect, even
    // when the effect follows another object.
    CGSObject* m_pStarter = nullptr;
    // Null when the effect is to stand freely in the world, and also when the object given was
    // refused; in the second case m_pManager is null too.
    CControlObject* m_pFollow = nullptr;
    CFXManager* m_pManager = nullptr;
};

// The level's kind is tested before the cast, so an object without a level, or with one of another
// kind, gives no manager rather than a wrong pointer.
CFXManager* ManagerOf(CGSObject* object)
{
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level)->GetFXManagerForNative()
                                                        : nullptr;
}

// The object the native is called on, the object to follow (when the native takes one) and the
// effect manager of the level used; no manager when any of them is missing.
SFXStart Resolve(JNIEnv* env, jobject self, jobject follow, bool levelOfFollow)
{
    SFXStart start;
    start.m_pStarter = GetNativeObject<CGSObject>(env, self);
    if (!start.m_pStarter)
        return start;
    if (follow)
    {
        // The 1 is the position of the followed object among the script's arguments. It holds for
        // every native here that takes one, as the object always comes first in their signatures;
        // a new native with another order would need its own number.
        start.m_pFollow = NativeArgument<CControlObject>(env, follow, EngineTypeControlObject, 1);
        // Returns with the manager still null, so an object that was given but refused stops the
        // start. It must not fall through, or the effect would run unattached at a place meant
        // relative to the object.
        if (!start.m_pFollow)
            return start;
    }
    // With levelOfFollow set and no object to follow, ManagerOf receives null and the start ends
    // there. In the other case a null follow is allowed and the effect is simply not attached.
    start.m_pManager = ManagerOf(levelOfFollow ? start.m_pFollow : start.m_pStarter);
    return start;
}

// Row 3 of the matrix holds the translation. A null position leaves the identity, which is the
// world's origin for a free effect, or the followed object or bone itself for an attached one.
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
    // One unit axis for each angle, in the same order as the degrees array, so pass i of the loop
    // turns about axis i by angle i.
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float degrees[3] = {a.x, a.y, a.z};
    for (int i = 0; i < 3; ++i)
    {
        // The rotations are put on the left of the translation, so they turn the effect about its
        // own place and leave row 3 alone. Position (5, 0, 2) with angles (0, 90, 0) gives a
        // quarter turn about Y, still at (5, 0, 2). Starting from the identity and adding the
        // position on the left would give another result.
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
    // Normalised before anything else uses it: the length of the script's vector must change
    // neither the one-unit step below nor the test for an upward direction.
    CMathDispatch::Normalize(&d, &d);
    CVector3 p = VectorOf(position);
    // Position (10, 0, 0) with direction (0, 0, 5) gives (10, 0, 1): the step is one unit, not
    // five.
    if (moved)
        p = p.Add(d);
    // An up vector parallel to the direction would define no sideways axis. Direction (0, 5, 0)
    // normalises to y = 1 and takes (1, 0, 0) as up, while (0, 1, 1) has y of about 0.707 and
    // keeps (0, 1, 0). The limit of 0.999 is reached within about 2.6 degrees of straight up.
    const CVector3 up = d.y > 0.999f ? CVector3{1, 0, 0} : CVector3{0, 1, 0};
    CMatrix4 m;
    m.BuildFromDirection(d, up, p);
    return m;
}

// Builds the placement directly from the caller's axes: right in row 0, up in row 1, direction in
// row 2 and the position in row 3.
CMatrix4 AtAxes(jobject position, jobject right, jobject up, jobject direction)
{
    CMatrix4 m = IdentityMatrix;
    CVector3 rows[3] = {VectorOf(right), VectorOf(up), VectorOf(direction)};
    for (int i = 0; i < 3; ++i)
    {
        // Only the length is corrected, so (2, 0, 0) becomes (1, 0, 0) and the axes cannot scale
        // the effect. They are not made perpendicular to each other: axes that are skewed when
        // they come in stay skewed in the matrix.
        CMathDispatch::Normalize(&rows[i], &rows[i]);
        m.SetRow(i, rows[i]);
    }
    m.SetRow(3, VectorOf(position));
    return m;
}
// Chooses the manager call in Start. Only Trace gives the caller a number back.
enum class EStart
{
    Sequence,
    Particles,
    Trace,
};

// Starts a sequence, an emitter or a trace by name for the object the native is called on,
// following the given object (or its bone, by index or by name) when there is one. -> the trace's
// number; -1 for no trace started.
int32_t Start(JNIEnv* env, jobject self, jobject follow, bool levelOfFollow, EStart what, jstring name,
              const CMatrix4* placement, int32_t bone, jstring boneName)
{
    // All starts but the blind pass through here. The placement is null only for a sequence
    // started on an object with no position of its own, and a bone is given either as an index or
    // as a name, with -1 and null standing for none.
    const SFXStart start = Resolve(env, self, follow, levelOfFollow);
    // Tested before the names are converted, so a start that cannot happen costs no string work.
    if (!start.m_pManager)
        return -1;
    const std::string effect = NameOf(env, name);
    // Kept in a local because bonePointer points into it, and it must live until the manager call
    // is over.
    const std::string boneText = boneName ? NameOf(env, boneName) : std::string();
    // Null says that no bone name was given. An empty name is something else: it still reaches the
    // manager as a valid pointer to an empty string.
    const char* bonePointer = boneName ? boneText.c_str() : nullptr;
    switch (what)
    {
    case EStart::Sequence:
        start.m_pManager->ExecuteSeq(effect, placement, start.m_pFollow, bone, bonePointer, start.m_pStarter);
        return -1;
    case EStart::Particles:
        start.m_pManager->ExecuteParticle(effect, placement, start.m_pFollow, bone, bonePointer, start.m_pStarter);
        return -1;
    case EStart::Trace:
        // The trace's number is passed through unchanged; a script needs it later for
        // DeleteFXTrace.
        return start.m_pManager->ExecuteTrace(effect, placement, start.m_pFollow, bone, bonePointer, start.m_pStarter);
    }
    return -1;
}
}  // namespace

// The only start that uses the followed object's level instead of the caller's, and the only one
// without a placement. A null object therefore starts nothing, since there is no level to take the
// manager from.
void CGameFXNatives::JAVA_ExecuteFXOn(JNIEnv* env, jobject self, jobject object, jstring name)
{
    Start(env, self, object, true, EStart::Sequence, name, nullptr, -1, nullptr);
}

// The second vector holds angles in degrees, not a direction; the natives that face a direction
// build their matrix with AtDirection instead.
void CGameFXNatives::JAVA_ExecuteFXAngles(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtAngles(v1, v2);
    Start(env, self, nullptr, false, EStart::Sequence, name, &placement, -1, nullptr);
}

// The same placement as without an object, but handed over together with the object to follow, so
// it is relative to that object. The manager comes from the caller's level, even if the object is
// in another one.
void CGameFXNatives::JAVA_ExecuteFXOnAngles(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtAngles(v1, v2);
    Start(env, self, object, false, EStart::Sequence, name, &placement, -1, nullptr);
}

// Without an object the position is in the level's own space, and the effect is left unturned.
void CGameFXNatives::JAVA_ExecuteFXAt(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    const CMatrix4 placement = AtPosition(v1);
    Start(env, self, nullptr, false, EStart::Sequence, name, &placement, -1, nullptr);
}

void CGameFXNatives::JAVA_ExecuteFXOnAt(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1)
{
    const CMatrix4 placement = AtPosition(v1);
    Start(env, self, object, false, EStart::Sequence, name, &placement, -1, nullptr);
}

// The bone index is passed on as it came, without a range check at this point.
void CGameFXNatives::JAVA_ExecuteFXOnBoneAt(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1)
{
    const CMatrix4 placement = AtPosition(v1);
    Start(env, self, object, false, EStart::Sequence, name, &placement, bone, nullptr);
}

// Two strings of the same type follow each other here, the bone's name first and the effect's
// second. Swapping them would still compile, and the signature would not show it either.
void CGameFXNatives::JAVA_ExecuteFXOnNamedBoneAt(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1)
{
    const CMatrix4 placement = AtPosition(v1);
    Start(env, self, object, false, EStart::Sequence, name, &placement, -1, boneName);
}

// Has a name of its own in the script, because ExecuteFX with a string and two vectors already
// means position and angles for a ControlObject.
void CGameFXNatives::JAVA_ExecuteFXNormal(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, nullptr, false, EStart::Sequence, name, &placement, -1, nullptr);
}

void CGameFXNatives::JAVA_ExecuteFXOnDirection(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, object, false, EStart::Sequence, name, &placement, -1, nullptr);
}

// The direction is relative to the bone, like the position, so the effect turns as the bone does.
void CGameFXNatives::JAVA_ExecuteFXOnBoneDirection(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, object, false, EStart::Sequence, name, &placement, bone, nullptr);
}

void CGameFXNatives::JAVA_ExecuteFXOnNamedBoneDirection(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, object, false, EStart::Sequence, name, &placement, -1, boneName);
}

// From here on the particle natives repeat the sequence ones with EStart::Particles. They have no
// variant with angles or with a position alone, but add one with three explicit axes.
void CGameFXNatives::JAVA_ExecuteParticleSystem(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, nullptr, false, EStart::Particles, name, &placement, -1, nullptr);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOn(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, object, false, EStart::Particles, name, &placement, -1, nullptr);
}

// An index is used here and a name in the next one; Start takes both, and each native leaves the
// other at its empty value.
void CGameFXNatives::JAVA_ExecuteParticleSystemOnBone(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, object, false, EStart::Particles, name, &placement, bone, nullptr);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnNamedBone(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, false);
    Start(env, self, object, false, EStart::Particles, name, &placement, -1, boneName);
}

// The vectors are position, right, up and direction, in that order; the position comes first
// although it ends up in the last row of the matrix.
void CGameFXNatives::JAVA_ExecuteParticleSystemAxes(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    Start(env, self, nullptr, false, EStart::Particles, name, &placement, -1, nullptr);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnAxes(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    Start(env, self, object, false, EStart::Particles, name, &placement, -1, nullptr);
}

// The axes are given in the bone's space. Use this rather than the direction form when the roll
// about the direction matters, as that one chooses its up vector itself.
void CGameFXNatives::JAVA_ExecuteParticleSystemOnBoneAxes(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    Start(env, self, object, false, EStart::Particles, name, &placement, bone, nullptr);
}

void CGameFXNatives::JAVA_ExecuteParticleSystemOnNamedBoneAxes(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2, jobject v3, jobject v4)
{
    const CMatrix4 placement = AtAxes(v1, v2, v3, v4);
    Start(env, self, object, false, EStart::Particles, name, &placement, -1, boneName);
}

// The true given to AtDirection moves the start one unit forward; all four trace natives do this,
// and no sequence or particle native does.
int32_t CGameFXNatives::JAVA_ExecuteFXTrace(JNIEnv* env, jobject self, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return Start(env, self, nullptr, false, EStart::Trace, name, &placement, -1, nullptr);
}

// For an attached trace the one-unit step is taken in the object's space, since it is part of the
// relative placement.
int32_t CGameFXNatives::JAVA_ExecuteFXTraceOn(JNIEnv* env, jobject self, jobject object, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return Start(env, self, object, false, EStart::Trace, name, &placement, -1, nullptr);
}

int32_t CGameFXNatives::JAVA_ExecuteFXTraceOnBone(JNIEnv* env, jobject self, jobject object, int32_t bone, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return Start(env, self, object, false, EStart::Trace, name, &placement, bone, nullptr);
}

// Returns -1 when the object is refused or there is no effect manager, so a script should test the
// number before it keeps it.
int32_t CGameFXNatives::JAVA_ExecuteFXTraceOnNamedBone(JNIEnv* env, jobject self, jobject object, jstring boneName, jstring name, jobject v1, jobject v2)
{
    const CMatrix4 placement = AtDirection(v1, v2, true);
    return Start(env, self, object, false, EStart::Trace, name, &placement, -1, boneName);
}

// Does not go through Start: a blind has no placement, object or bone, only a delay and the
// starter.
void CGameFXNatives::JAVA_ExecuteFXBlind(JNIEnv* env, jobject self, jstring name, double value)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    // Every delay is a float's: +infinity (1e300 too) never passes, -infinity has passed at the
    // first update.
    float delay = 0.0f;
    // The manager is tested first, so the delay is not even looked at without one. The 2 is the
    // delay's place among the script's arguments, as in the rain natives below.
    if (start.m_pManager && FloatArgument(value, 2, delay))
        start.m_pManager->ExecuteBlind(NameOf(env, name), delay, start.m_pStarter);
}

// The rain natives find their manager through the caller's level and address a rain by its name.
// AddRain and StartRain also hand over the starter, because they may create the rain; the others
// only change one and pass the name alone.
void CGameFXNatives::JAVA_AddRain(JNIEnv* env, jobject self, jstring name)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    const std::string rain = NameOf(env, name);
    start.m_pManager->AddRain(rain, start.m_pStarter);
}

void CGameFXNatives::JAVA_StartRain(JNIEnv* env, jobject self, jstring name)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    const std::string rain = NameOf(env, name);
    start.m_pManager->StartRain(rain, start.m_pStarter);
}

void CGameFXNatives::JAVA_StopRain(JNIEnv* env, jobject self, jstring name)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    const std::string rain = NameOf(env, name);
    start.m_pManager->StopRain(rain);
}

// The script passes a double and the rain takes a float, so the value goes through FloatArgument,
// and a value it refuses leaves the density as it was.
void CGameFXNatives::JAVA_SetRainDensity(JNIEnv* env, jobject self, jstring name, double value)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    float density = 0.0f;
    if (FloatArgument(value, 2, density))
        start.m_pManager->SetRainDensity(NameOf(env, name), density);
}

void CGameFXNatives::JAVA_SetRainSpeed(JNIEnv* env, jobject self, jstring name, double value)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    // A negative speed, -infinity among them, reaches the rain's rule, which ignores it.
    float speed = 0.0f;
    if (FloatArgument(value, 2, speed))
        start.m_pManager->SetRainSpeed(NameOf(env, name), speed);
}

// The vector is passed on as it is, neither normalised nor checked here; the same goes for the
// variation and the box scale.
void CGameFXNatives::JAVA_SetRainDirection(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    const std::string rain = NameOf(env, name);
    start.m_pManager->SetRainDirection(rain, VectorOf(v1));
}

void CGameFXNatives::JAVA_SetRainDirVariation(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    const std::string rain = NameOf(env, name);
    start.m_pManager->SetRainDirVariation(rain, VectorOf(v1));
}

void CGameFXNatives::JAVA_SetRainBoxScaleFactor(JNIEnv* env, jobject self, jstring name, jobject v1)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    const std::string rain = NameOf(env, name);
    start.m_pManager->SetRainBoxScaleFactor(rain, VectorOf(v1));
}

void CGameFXNatives::JAVA_SetRainSize(JNIEnv* env, jobject self, jstring name, double value, double value2)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    float width = 0.0f;
    float height = 0.0f;
    // Both values must be accepted before either is used, so a refused height cannot leave a rain
    // with only its width changed. The && also stops at the width: if that is refused, the height
    // is not examined. 2 and 3 are their argument positions.
    if (FloatArgument(value, 2, width) && FloatArgument(value2, 3, height))
        start.m_pManager->SetRainSize(NameOf(env, name), width, height);
}

void CGameFXNatives::JAVA_SetRainAlpha(JNIEnv* env, jobject self, jstring name, double value)
{
    const SFXStart start = Resolve(env, self, nullptr, false);
    if (!start.m_pManager)
        return;
    float alpha = 0.0f;
    if (FloatArgument(value, 2, alpha))
        start.m_pManager->SetRainAlpha(NameOf(env, name), alpha);
}

// Takes the number that an ExecuteFXTrace call returned. An unknown number is both reported and
// answered with false, while a caller without an effect manager gets false with no report.
uint8_t CGameFXNatives::JAVA_DeleteFXTrace(JNIEnv* env, jobject self, int32_t number)
{
    CFXManager* effects = Resolve(env, self, nullptr, false).m_pManager;
    if (!effects)
        return false;
    if (effects->DeleteTrace(number))
        return true;
    RefuseNativeCall("no running trace has the number %d", number);
    return false;
}

void CGameFXNatives::RegisterNatives()
{
    // ExecuteFX is overloaded by signature, and each signature must match its function's
    // parameters after env and self. Nullable counts the script's arguments from 1: with an object
    // and a name in front, the position is 3 and the angles 4.
    static constexpr SNativeEntry ControlObjectNatives[] = {
        Native<&JAVA_ExecuteFXOn>("ExecuteFX", "(LControlObject;Ljava/lang/String;)V", "Starts a sequence that follows the object given"),
        Native<&JAVA_ExecuteFXAngles>("ExecuteFX", "(Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position turned by angles in degrees").Nullable(2).Nullable(3),
        Native<&JAVA_ExecuteFXOnAngles>("ExecuteFX", "(LControlObject;Ljava/lang/String;LVector;LVector;)V", "Starts a sequence at a position and angles relative to the object").Nullable(3).Nullable(4),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, ControlObjectNatives);
    // Here ExecuteFX with an object, a name and two vectors has the same signature as the one in
    // the table above, but its last vector is a direction instead of angles. Only the class it is
    // registered for tells the two apart, so moving an entry between the tables changes what
    // scripts get. A bone shifts the nullable positions by one: position 4 and direction 5.
    // RefusedWith(-1) makes a refused trace call answer as Start does when no trace began.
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
        // A negative delay, -infinity too, has passed at the first update; one of +infinity never does.
        Native<&JAVA_ExecuteFXBlind>("ExecuteFXBlind", "(Ljava/lang/String;D)V", "Starts a full-screen blind after a delay in milliseconds")
            .Admits(2, NonFiniteInfinity),
        Native<&JAVA_AddRain>("AddRain", "(Ljava/lang/String;)V", "Adds a named rain to the level, stopped"),
        Native<&JAVA_StartRain>("StartRain", "(Ljava/lang/String;)V", "Starts a named rain, adding it first when needed"),
        Native<&JAVA_StopRain>("StopRain", "(Ljava/lang/String;)V", "Stops a named rain"),
        Native<&JAVA_SetRainDensity>("SetRainDensity", "(Ljava/lang/String;D)V", "Sets a rain's number of drops"),
        Native<&JAVA_SetRainSpeed>("SetRainSpeed", "(Ljava/lang/String;D)V", "Sets a rain's fall speed (negative speeds are ignored)")
            .Admits(2, NonFiniteMinusInfinity),
        Native<&JAVA_SetRainDirection>("SetRainDirection", "(Ljava/lang/String;LVector;)V", "Sets a rain's fall direction").Nullable(2),
        Native<&JAVA_SetRainDirVariation>("SetRainDirVariation", "(Ljava/lang/String;LVector;)V", "Sets a rain's direction variation").Nullable(2),
        Native<&JAVA_SetRainBoxScaleFactor>("SetRainBoxScaleFactor", "(Ljava/lang/String;LVector;)V", "Sets the size of a rain's box around the camera").Nullable(2),
        Native<&JAVA_SetRainSize>("SetRainSize", "(Ljava/lang/String;DD)V", "Sets a rain's drop width and height"),
        Native<&JAVA_SetRainAlpha>("SetRainAlpha", "(Ljava/lang/String;D)V", "Sets a rain's alpha"),
        Native<&JAVA_DeleteFXTrace>("DeleteFXTrace", "(I)Z", "Deletes a running trace by its number; false when none has it"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, GameObjectNatives);
}
