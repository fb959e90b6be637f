// The FX and FXTexture natives that make definitions and set their properties, and the one table
// per Java class they are registered from. The property values (FX.v, FX.vDyn and the context
// natives) are in FXValueNatives.cpp.
#include "fx/FXNatives.h"

#include "core/Log.h"
#include "fx/FXBlindDefinition.h"
#include "fx/FXExecuteElement.h"
#include "fx/FXLightElement.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"

#include <cfloat>
#include <cmath>

using namespace FXNatives;

namespace
{
// A particle count beyond this is refused: the run time keeps a record per particle.
constexpr int32_t MaxParticleCount = 100000;

// These texts complete the sentence in RefuseEmpty, as in "no light element (FX.Light) is being
// built". They have to stay noun phrases without an article, and the brackets tell the script
// author which native starts the missing thing.
constexpr const char* Element = "element";
constexpr const char* QuadElement = "quad element (FX.Expl, FX.Trace, FX.Particle 1 or FX.ParticleTail)";
constexpr const char* LightElement = "light element (FX.Light)";
constexpr const char* MeshElement = "mesh element (FX.Mesh or FX.Particle 2 or 3)";
constexpr const char* Sequence = "sequence (FX.Sequence)";
constexpr const char* Rain = "rain (FX.Rain)";
constexpr const char* ParticleSystem = "particle system (FX.ParticleSystem)";
constexpr const char* PieceMesh = "mesh-piece particle (FX.Particle 3)";
constexpr const char* Texture = "effect texture (FXTexture.Texture)";
}  // namespace

// --- Shared ------------------------------------------------------------------------------------

CFXGlobalManager* FXNatives::Manager()
{
    // The refusal is already made when this returns null, so callers just return and add no
    // message of their own.
    CFXGlobalManager* manager = GetFXGlobalManager();
    if (!manager)
        RefuseNativeCall("the engine holds no effect definitions");
    return manager;
}

// Reads a time in milliseconds. FloatArgument decides first whether the value is acceptable at
// all, and its verdict is passed on; on false the caller must not use the result.
bool FXNatives::Time(double value, int argument, float& out)
{
    if (!FloatArgument(value, argument, out))
        return false;
    // An endless time is stored as the largest finite float. Infinity itself would turn later
    // arithmetic into NaN, for example when one endless time is subtracted from another.
    if (out == INFINITY)
        out = FLT_MAX;
    return true;
}

// Converts names of definitions and files. Names that are compared with each other, as
// JAVA_Texture does with m_sName, must all pass through this same conversion, or equal names with
// accented letters would differ in their bytes. Field names take another encoding, in FieldName.
std::string FXNatives::Name(JNIEnv* env, jstring text)
{
    return JavaStringToCp1250(env, text);
}

// Converts the name of a Java field, in UTF-8 rather than the code page used by Name. The argument
// number serves only the message.
bool FXNatives::FieldName(JNIEnv* env, jstring text, int argument, std::string& out)
{
    out = JavaStringToUtf8(env, text);
    // The limit counts bytes after conversion, not characters, so a name with accented letters
    // reaches it sooner. A name of exactly MaxFieldName bytes still passes.
    if (out.size() <= MaxFieldName)
        return true;
    RefuseNativeCall("argument %d is a field name of %zu bytes; at most %zu fit", argument, out.size(), MaxFieldName);
    return false;
}

// Converts several field names and stops at the first refused one, so a call makes at most one
// refusal. The names before it are already written to the output by then; callers use the array
// only on true. The index plus 1 is the argument number, so the texts must be the first arguments
// of the native, in order.
bool FXNatives::FieldNames(JNIEnv* env, const jstring* texts, int count, std::string* out)
{
    for (int i = 0; i < count; ++i)
        if (!FieldName(env, texts[i], i + 1, out[i]))
            return false;
    return true;
}

// Reads a Java Vector through the script manager's type cache and accepts it only when all three
// components are finite.
bool FXNatives::VectorOf(jobject vector, int argument, CVector3& out)
{
    // The zero vector stands in when there is no script manager or type cache. It passes the
    // finite test below, so the call then succeeds with (0, 0, 0).
    out.Set(0, 0, 0);
    CScriptManager* scripts = CScriptManager::Instance();
    if (scripts && scripts->GetTypeCache())
        scripts->GetTypeCache()->GetVector(vector, out);
    // One NaN or infinite component refuses the whole vector. The output holds the bad values at
    // that point, so callers must leave it alone on false.
    if (std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z))
        return true;
    RefuseNativeCall("argument %d (Vector) has a component that is not a finite number", argument);
    return false;
}

// The one wording for a property or element native called before the thing it belongs to has been
// started.
void FXNatives::RefuseEmpty(const char* what)
{
    RefuseNativeCall("no %s is being built", what);
}

namespace
{
// The slot's definition, or null with the refusal.
template <class T> T* Slot(T* CFXGlobalManager::*slot, const char* what)
{
    // The slot is a pointer to a member of the manager, so one template serves each kind of
    // definition. A missing manager and an empty slot are refused with different messages, and
    // only one of the two is made in a call.
    CFXGlobalManager* manager = Manager();
    if (!manager)
        return nullptr;
    T* current = manager->*slot;
    if (!current)
        RefuseEmpty(what);
    return current;
}

// The float of a number native for the slot's definition: both checked, or null. A time takes
// +infinity as never.
template <class T>
T* SlotAndNumber(T* CFXGlobalManager::*slot, const char* what, double value, float& number, bool time = false)
{
    // The number is checked before the slot, so a bad number is refused for itself even when
    // nothing is being built. The output is valid only when the returned pointer isn't null. The
    // argument number is fixed at 1, so this suits only natives whose number comes first.
    if (!(time ? Time(value, 1, number) : FloatArgument(value, 1, number)))
        return nullptr;
    return Slot(slot, what);
}

// Binds a one-field property of the slot's definition.
template <class T, int N>
void BindOne(JNIEnv* env, jstring field, T* CFXGlobalManager::*slot, const char* what, CFXBinding<N> T::*binding)
{
    // N is deduced from the binding's type. Bind gets the address of a single string here, so a
    // binding of two or three fields has to fail at compile time instead of reading past it.
    static_assert(N == 1);
    std::string name;
    // The name is checked before the slot is looked up, so an overlong name leaves the definition
    // as it was and gives only its own refusal.
    if (!FieldName(env, field, 1, name))
        return;
    if (T* current = Slot(slot, what))
        (current->*binding).Bind(&name);
}

// Binds a three-field property of the slot's definition.
template <class T>
void BindThree(JNIEnv* env, jstring x, jstring y, jstring z, T* CFXGlobalManager::*slot, const char* what,
               CFXBinding<3> T::*binding)
{
    const jstring texts[3] = {x, y, z};
    std::string names[3];
    // All three names must pass before anything is bound. If the third is too long, the binding
    // keeps its former state instead of a mixture.
    if (!FieldNames(env, texts, 3, names))
        return;
    if (T* current = Slot(slot, what))
        (current->*binding).Bind(names);
}

// Binds a two-field property of the slot's definition, such as the minimum and maximum of a range.
// The first name goes to the first value, and as in BindThree nothing is bound unless both names
// pass.
template <class T>
void BindTwo(JNIEnv* env, jstring a, jstring b, T* CFXGlobalManager::*slot, const char* what,
             CFXBinding<2> T::*binding)
{
    const jstring texts[2] = {a, b};
    std::string names[2];
    if (!FieldNames(env, texts, 2, names))
        return;
    if (T* current = Slot(slot, what))
        (current->*binding).Bind(names);
}

// A float property of the slot's definition.
template <class T>
void SetFloat(T* CFXGlobalManager::*slot, const char* what, double value, float T::*member, bool time = false)
{
    // Left without a value on purpose of the order below: it is read only when SlotAndNumber
    // returns a definition, and that happens only after the number has been accepted and written.
    float number;
    if (T* current = SlotAndNumber(slot, what, value, number, time))
        current->*member = number;
}

// A minimum and maximum of the particle system being built.
void SetRange(double minimum, double maximum, float (CFXParticleSystemDefinition::*member)[2])
{
    float values[2];
    // Both ends are converted before either is stored, so a refused maximum doesn't leave a new
    // minimum beside an old maximum. The short circuit also keeps it to one refusal when both are
    // bad.
    if (!FloatArgument(minimum, 1, values[0]) || !FloatArgument(maximum, 2, values[1]))
        return;
    if (CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem))
    {
        (system->*member)[0] = values[0];
        (system->*member)[1] = values[1];
    }
}

// Makes an element that refers to an effect by name. The name is only passed on and not looked up
// here. A false result from CreateElement is reported as a missing sequence, since such an element
// needs one to join.
void CreateNamed(JNIEnv* env, jstring name, EFXElementKind kind, int32_t mode)
{
    if (CFXGlobalManager* manager = Manager())
        if (!manager->CreateElement(kind, Name(env, name), mode))
            RefuseEmpty(Sequence);
}

// The counterpart of CreateNamed for a name that comes from a field of the starter: what is passed
// on is the field's name, not an effect's. The mode tells a trace from a sequence in both.
void CreateDyn(JNIEnv* env, jstring field, int32_t mode)
{
    std::string name;
    if (!FieldName(env, field, 1, name))
        return;
    if (CFXGlobalManager* manager = Manager())
        if (!manager->CreateElementDyn(FXKindExecuteFX, name, mode))
            RefuseEmpty(Sequence);
}

// Sets a vector of the rain being built. The work is done on a local copy and stored in the last
// step, so a refusal on the way leaves the rain's old vector in place.
void SetVector(jobject vector, CVector3 CFXRainDefinition::*member, bool normalise)
{
    CVector3 value;
    if (!VectorOf(vector, 1, value))
        return;
    CFXRainDefinition* rain = Slot(&CFXGlobalManager::m_pCurRain, Rain);
    if (!rain)
        return;
    if (normalise)
    {
        const float length = std::sqrt(value.x * value.x + value.y * value.y + value.z * value.z);
        // The vector's components are finite, but their squares may not be: 1e20 squared exceeds
        // the float range and gives an infinite length. Very small components can likewise square
        // to 0. Both cases are refused here, before the division.
        if (length == 0.0f || !std::isfinite(length))
        {
            RefuseNativeCall("argument 1 (Vector) has no direction (its length is %g)", double(length));
            return;
        }
        // The vector (0, 3, 4) has length 5, so it is multiplied by 0.2 and becomes (0, 0.6, 0.8).
        const float inverse = 1.0f / length;
        value.Set(value.x * inverse, value.y * inverse, value.z * inverse);
    }
    rain->*member = value;
}
}  // namespace

// --- Sequences and elements ----------------------------------------------------------------------

void CFXTexture::JAVA_Texture(JNIEnv* env, jobject, jstring name)
{
    // The name is converted only when there is a manager to receive it. The other FXTexture
    // natives then act on the manager's m_pCurTexture.
    if (CFXGlobalManager* manager = Manager())
        manager->StartTexture(Name(env, name));
}

void CFXGlobalManager::JAVA_Texture(JNIEnv* env, jobject, jstring name)
{
    CFXGlobalManager* manager = Manager();
    if (!manager)
        return;
    // The element is checked before the name is converted or the list searched, so a call without
    // an element changes nothing.
    if (!manager->m_pCurElement)
        return RefuseEmpty(Element);
    // Every texture of the name, in list order; a name no texture has adds nothing.
    const std::string wanted = Name(env, name);
    // The element gets plain pointers, while the manager's list keeps the textures. Only textures
    // already in the list are found, so a script must start a texture before naming it here. There
    // is no test for duplicates: a second call with the same name appends the same textures again.
    for (const auto& texture : manager->m_aTextures)
        if (texture->m_sName == wanted)
            manager->m_pCurElement->m_apTextures.push_back(texture.get());
}

void CFXGlobalManager::JAVA_Sequence(JNIEnv* env, jobject, jstring name)
{
    // The element being built stays current: a property set next still reaches it.
    if (CFXGlobalManager* manager = Manager())
        manager->StartSequence(Name(env, name));
}

// Like Light and Mesh below, it passes an empty name and mode 0, because such an element is known
// only by its place in the sequence. A false result is reported as having no sequence to join.
void CFXGlobalManager::JAVA_Expl(JNIEnv*, jobject)
{
    if (CFXGlobalManager* manager = Manager())
        if (!manager->CreateElement(FXKindExpl, {}, 0))
            RefuseEmpty(Sequence);
}

void CFXGlobalManager::JAVA_Light(JNIEnv*, jobject)
{
    if (CFXGlobalManager* manager = Manager())
        if (!manager->CreateElement(FXKindLight, {}, 0))
            RefuseEmpty(Sequence);
}

void CFXGlobalManager::JAVA_Mesh(JNIEnv*, jobject)
{
    if (CFXGlobalManager* manager = Manager())
        if (!manager->CreateElement(FXKindMesh, {}, 0))
            RefuseEmpty(Sequence);
}

// The four ExecuteFX natives make the same kind of element. They differ in the mode, trace or
// sequence, and in whether the text is the effect's name or the name of a field that holds it.
void CFXGlobalManager::JAVA_ExecuteFXTrace(JNIEnv* env, jobject, jstring name)
{
    CreateNamed(env, name, FXKindExecuteFX, CFXExecuteElement::StartsTrace);
}

void CFXGlobalManager::JAVA_ExecuteFXTraceDyn(JNIEnv* env, jobject, jstring field)
{
    CreateDyn(env, field, CFXExecuteElement::StartsTrace);
}

void CFXGlobalManager::JAVA_ExecuteFX(JNIEnv* env, jobject, jstring name)
{
    CreateNamed(env, name, FXKindExecuteFX, CFXExecuteElement::StartsSequence);
}

void CFXGlobalManager::JAVA_ExecuteFXDyn(JNIEnv* env, jobject, jstring field)
{
    CreateDyn(env, field, CFXExecuteElement::StartsSequence);
}

void CFXGlobalManager::JAVA_Delay(JNIEnv*, jobject, double milliseconds)
{
    // A delay without end puts what follows at never; a later step back leaves it there.
    float delay;
    // Negative delays are accepted and move the cursor back. From a cursor of 0, a delay of 200
    // followed by one of -50 leaves the next element at 150, which lets elements overlap.
    if (!Time(milliseconds, 1, delay))
        return;
    if (CFXGlobalManager* manager = Manager())
        manager->m_fTimeCursor += delay;
}

void CFXGlobalManager::JAVA_TowardsToCamera(JNIEnv*, jobject, int32_t flag)
{
    // Only 1 switches the property on. Any other number, such as 2 or -1, switches it off without
    // a refusal.
    if (CFXQuadElement* quad = Slot(&CFXGlobalManager::m_pCurQuad, QuadElement))
        quad->m_bTowardsCamera = flag == 1;
}

void CFXGlobalManager::JAVA_TowardsToCameraDyn(JNIEnv* env, jobject, jstring field)
{
    // Only the field's name is recorded here, since the object that has the field isn't known
    // while a definition is being built. The other Dyn natives work the same way.
    BindOne(env, field, &CFXGlobalManager::m_pCurQuad, QuadElement, &CFXQuadElement::m_TowardsCameraBinding);
}

void CFXGlobalManager::JAVA_SymCoords(JNIEnv*, jobject, int32_t flag)
{
    // The same reading of the flag as for TowardsToCamera: exactly 1 is on, anything else is off.
    if (CFXQuadElement* quad = Slot(&CFXGlobalManager::m_pCurQuad, QuadElement))
        quad->m_bSymCoords = flag == 1;
}

void CFXGlobalManager::JAVA_SymCoordsDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurQuad, QuadElement, &CFXQuadElement::m_SymCoordsBinding);
}

// Sets the duration of whatever element is current, of any kind. It goes through SetDuration
// instead of writing a member, which is why SetFloat isn't used. The final true admits +infinity
// as a time.
void CFXGlobalManager::JAVA_Duration(JNIEnv*, jobject, double milliseconds)
{
    float duration;
    if (CFXDefinition* element =
            SlotAndNumber(&CFXGlobalManager::m_pCurElement, Element, milliseconds, duration, true))
        element->SetDuration(duration);
}

void CFXGlobalManager::JAVA_DurationDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurElement, Element, &CFXDefinition::m_DurationBinding);
}

void CFXGlobalManager::JAVA_LightRange(JNIEnv*, jobject, double range)
{
    // The range is a length and not a time, so the flag for endless values is left at false and
    // +infinity doesn't become FLT_MAX here.
    SetFloat(&CFXGlobalManager::m_pCurLight, LightElement, range, &CFXLightElement::m_fRange);
}

void CFXGlobalManager::JAVA_LightRangeDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurLight, LightElement, &CFXLightElement::m_RangeBinding);
}

// Reaches the sequence and not its current element, so it can be called at any point while the
// sequence is current, whichever element was added last.
void CFXGlobalManager::JAVA_SeqDuration(JNIEnv*, jobject, double milliseconds)
{
    float duration;
    if (CFXSequenceDefinition* sequence =
            SlotAndNumber(&CFXGlobalManager::m_pCurSequence, Sequence, milliseconds, duration, true))
        sequence->SetDuration(duration);
}

void CFXGlobalManager::JAVA_SeqDurationDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurSequence, Sequence, &CFXSequenceDefinition::m_DurationBinding);
}

void CFXGlobalManager::JAVA_TextureRepeat(JNIEnv*, jobject, double repeat)
{
    SetFloat(&CFXGlobalManager::m_pCurQuad, QuadElement, repeat, &CFXQuadElement::m_fTextureRepeat);
}

void CFXGlobalManager::JAVA_BlendMode(JNIEnv*, jobject, int32_t mode)
{
    // The mode is checked before the slot, so a wrong mode is reported as such even when no quad
    // is current. On refusal the quad keeps its earlier mode.
    if (mode < 0 || mode > 2)
        return RefuseNativeCall("argument 1 (%d) is no blend mode (0, 1 or 2)", int(mode));
    if (CFXQuadElement* quad = Slot(&CFXGlobalManager::m_pCurQuad, QuadElement))
        quad->m_iBlendMode = mode;
}

void CFXGlobalManager::JAVA_BlendModeDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurQuad, QuadElement, &CFXQuadElement::m_BlendModeBinding);
}

// The period belongs to the current element, whatever its kind. An endless period is stored as
// FLT_MAX.
void CFXGlobalManager::JAVA_Repeat(JNIEnv*, jobject, double milliseconds)
{
    SetFloat(&CFXGlobalManager::m_pCurElement, Element, milliseconds, &CFXDefinition::m_fRepeat, true);
}

void CFXGlobalManager::JAVA_RepeatDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurElement, Element, &CFXDefinition::m_RepeatBinding);
}

void CFXGlobalManager::JAVA_MeshFile(JNIEnv* env, jobject, jstring file)
{
    // The mesh slot is also filled by FX.Particle 2 and 3, so this names the file of a particle's
    // mesh as well as that of an FX.Mesh element. Only the name is stored by this native.
    if (CFXMeshElement* mesh = Slot(&CFXGlobalManager::m_pCurMesh, MeshElement))
        mesh->m_sMeshFile = Name(env, file);
}

void CFXGlobalManager::JAVA_MeshFileDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurMesh, MeshElement, &CFXMeshElement::m_MeshFileBinding);
}

// --- Traces, blinds, rains ---------------------------------------------------------------------

void CFXGlobalManager::JAVA_Trace(JNIEnv* env, jobject, jstring name)
{
    // Unlike FX.Expl or FX.Light, the result isn't turned into a refusal about a missing sequence.
    // FX.Blind and FX.Rain below do the same.
    if (CFXGlobalManager* manager = Manager())
        manager->CreateElement(FXKindTrace, Name(env, name), 0);
}

// Makes the same kind of definition as FX.Trace and then sets the clipped flag on it.
void CFXGlobalManager::JAVA_TraceClipped(JNIEnv* env, jobject, jstring name)
{
    CFXGlobalManager* manager = Manager();
    // The current trace is touched only after CreateElement has succeeded. Without that test the
    // flag could land on an earlier trace or on a null pointer.
    if (manager && manager->CreateElement(FXKindTrace, Name(env, name), 0))
        manager->m_pCurTrace->m_bClipped = true;
}

void CFXGlobalManager::JAVA_Blind(JNIEnv* env, jobject, jstring name)
{
    if (CFXGlobalManager* manager = Manager())
        manager->CreateElement(FXKindBlind, Name(env, name), 0);
}

void CFXGlobalManager::JAVA_Rain(JNIEnv* env, jobject, jstring name)
{
    if (CFXGlobalManager* manager = Manager())
        manager->CreateElement(FXKindRain, Name(env, name), 0);
}

void CFXGlobalManager::JAVA_Density(JNIEnv*, jobject, double density)
{
    // Works on the rain slot, not on the current element, so it needs an earlier FX.Rain.
    // FloatArgument alone judges the number; no range is tested here.
    SetFloat(&CFXGlobalManager::m_pCurRain, Rain, density, &CFXRainDefinition::m_fDensity);
}

void CFXGlobalManager::JAVA_DensityDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurRain, Rain, &CFXRainDefinition::m_DensityBinding);
}

void CFXGlobalManager::JAVA_Speed(JNIEnv*, jobject, double speed)
{
    SetFloat(&CFXGlobalManager::m_pCurRain, Rain, speed, &CFXRainDefinition::m_fSpeed);
}

void CFXGlobalManager::JAVA_SpeedDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurRain, Rain, &CFXRainDefinition::m_SpeedBinding);
}

// The one rain vector that is normalised: only its direction counts, so (0, 0, -10) and (0, 0, -1)
// give the same result. The speed is set on its own with FX.Speed. A zero vector is refused.
void CFXGlobalManager::JAVA_Direction(JNIEnv*, jobject, jobject vector)
{
    SetVector(vector, &CFXRainDefinition::m_vDirection, true);
}

void CFXGlobalManager::JAVA_DirectionDyn(JNIEnv* env, jobject, jstring x, jstring y, jstring z)
{
    // The three fields bind to x, y and z in that order. Their values aren't known yet, so the
    // length check made by the plain native has no place here.
    BindThree(env, x, y, z, &CFXGlobalManager::m_pCurRain, Rain, &CFXRainDefinition::m_DirectionBinding);
}

// Stored as given, because the length of a variation matters. A zero vector is therefore valid
// here, although FX.Direction refuses it.
void CFXGlobalManager::JAVA_DirVariation(JNIEnv*, jobject, jobject vector)
{
    SetVector(vector, &CFXRainDefinition::m_vDirVariation, false);
}

void CFXGlobalManager::JAVA_DirVariationDyn(JNIEnv* env, jobject, jstring x, jstring y, jstring z)
{
    BindThree(env, x, y, z, &CFXGlobalManager::m_pCurRain, Rain, &CFXRainDefinition::m_DirVariationBinding);
}

void CFXGlobalManager::JAVA_BoxScaleFactor(JNIEnv*, jobject, jobject vector)
{
    // Each component is a size along its own axis, so the vector is stored without normalising.
    SetVector(vector, &CFXRainDefinition::m_vBoxScale, false);
}

void CFXGlobalManager::JAVA_BoxScaleFactorDyn(JNIEnv* env, jobject, jstring x, jstring y, jstring z)
{
    BindThree(env, x, y, z, &CFXGlobalManager::m_pCurRain, Rain, &CFXRainDefinition::m_BoxScaleBinding);
}

// --- Particle systems ----------------------------------------------------------------------------

void CFXGlobalManager::JAVA_ParticleSystem(JNIEnv* env, jobject, jstring name)
{
    CFXGlobalManager* manager = Manager();
    // The system is made with an empty name and gets its real one afterwards, directly in m_sName.
    // As with the clipped trace, a successful CreateElement must come before the slot is used.
    if (manager && manager->CreateElement(FXKindParticleSystem, {}, 0))
        manager->m_pCurParticleSystem->m_sName = Name(env, name);
}

// The first argument is the minimum and goes to index 0 of the range, the second is the maximum
// and goes to index 1. Both are stored or neither is.
void CFXGlobalManager::JAVA_EmiterSize(JNIEnv*, jobject, double minimum, double maximum)
{
    SetRange(minimum, maximum, &CFXParticleSystemDefinition::m_afEmitterSize);
}

void CFXGlobalManager::JAVA_EmiterSizeDyn(JNIEnv* env, jobject, jstring minimum, jstring maximum)
{
    // The fields keep the order of the plain native, minimum first. Swapping them would exchange
    // the two ends of the range.
    BindTwo(env, minimum, maximum, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_EmitterSizeBinding);
}

void CFXGlobalManager::JAVA_EmiterLifeTime(JNIEnv*, jobject, double milliseconds)
{
    // The emitter's life is a time, so +infinity is accepted and stored as FLT_MAX.
    SetFloat(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem, milliseconds,
             &CFXParticleSystemDefinition::m_fEmitterLifeTime, true);
}

void CFXGlobalManager::JAVA_EmiterLifeTimeDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_EmitterLifeTimeBinding);
}

void CFXGlobalManager::JAVA_EmiterParticleCount(JNIEnv*, jobject, int32_t count)
{
    // Both limits are included: 0 and 100000 pass, -1 and 100001 are refused. The test comes
    // before the slot, so no system is changed by a bad count.
    if (count < 0 || count > MaxParticleCount)
        return RefuseNativeCall("argument 1 (%d) is no particle count (0 to %d)", int(count), int(MaxParticleCount));
    if (CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem))
        system->m_iParticleCount = count;
}

void CFXGlobalManager::JAVA_EmiterParticleCountDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_ParticleCountBinding);
}

void CFXGlobalManager::JAVA_EmiterContinuous(JNIEnv*, jobject, int32_t flag)
{
    // The flag is handed over unchanged rather than compared with 1 here. What it means is left to
    // SetContinuous, so that the definition has the last word.
    if (CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem))
        system->SetContinuous(flag);
}

void CFXGlobalManager::JAVA_EmiterContinuousDyn(JNIEnv* env, jobject, jstring field)
{
    // BindOne can't be used, because the binding is made through the method BindContinuous and not
    // on a member. The steps are otherwise the same: check the name, find the system, bind.
    std::string name;
    if (!FieldName(env, field, 1, name))
        return;
    if (CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem))
        system->BindContinuous(name);
}

// This is separate from the emitter's life time, and the two are set independently. Again
// +infinity is stored as FLT_MAX.
void CFXGlobalManager::JAVA_ParticleLifeTime(JNIEnv*, jobject, double milliseconds)
{
    SetFloat(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem, milliseconds,
             &CFXParticleSystemDefinition::m_fParticleLifeTime, true);
}

void CFXGlobalManager::JAVA_ParticleLifeTimeDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_ParticleLifeTimeBinding);
}

void CFXGlobalManager::JAVA_ParticleDirVariation(JNIEnv*, jobject, double minimum, double maximum)
{
    // Uses the same path as the emitter's size: two plain numbers, minimum then maximum, both
    // checked before either is stored.
    SetRange(minimum, maximum, &CFXParticleSystemDefinition::m_afDirVariation);
}

void CFXGlobalManager::JAVA_ParticleDirVariationDyn(JNIEnv* env, jobject, jstring minimum, jstring maximum)
{
    BindTwo(env, minimum, maximum, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_DirVariationBinding);
}

void CFXGlobalManager::JAVA_ParticleMass(JNIEnv*, jobject, double mass)
{
    // A plain number without a range test of its own. It is not a time, so endless values get no
    // special treatment.
    SetFloat(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem, mass,
             &CFXParticleSystemDefinition::m_fParticleMass);
}

void CFXGlobalManager::JAVA_ParticleMassDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_ParticleMassBinding);
}

void CFXGlobalManager::JAVA_ParticleVelocity(JNIEnv*, jobject, double velocity)
{
    SetFloat(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem, velocity,
             &CFXParticleSystemDefinition::m_fParticleVelocity);
}

void CFXGlobalManager::JAVA_ParticleVelocityDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_ParticleVelocityBinding);
}

// The length of the vector is the strength of the force, so it isn't normalised, and zero simply
// means no force. The vector is checked before the system is looked up.
void CFXGlobalManager::JAVA_ParticleForce(JNIEnv*, jobject, jobject vector)
{
    CVector3 force;
    if (!VectorOf(vector, 1, force))
        return;
    if (CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem))
        system->m_vForce = force;
}

void CFXGlobalManager::JAVA_ParticleForceDyn(JNIEnv* env, jobject, jstring x, jstring y, jstring z)
{
    BindThree(env, x, y, z, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
              &CFXParticleSystemDefinition::m_ForceBinding);
}

// Makes the element that shows each particle and gives it to the system. The new element becomes
// current, so the properties that follow, such as FX.Duration, describe the particle and no longer
// the system.
void CFXGlobalManager::JAVA_Particle(JNIEnv*, jobject, int32_t kind)
{
    // The kinds are consecutive from ParticleQuad to ParticlePieceMesh, so testing the two ends is
    // enough. A kind added later must keep the run unbroken, and the branches below would need a
    // case for it, as their last one takes whatever remains.
    if (kind < CFXParticleSystemDefinition::ParticleQuad || kind > CFXParticleSystemDefinition::ParticlePieceMesh)
        return RefuseNativeCall("argument 1 (%d) is no particle kind (1 quad, 2 mesh, 3 mesh pieces)", int(kind));
    // The system is looked up before anything is allocated, so a refused call leaves no element
    // behind. A result that isn't null also proves that there is a manager, which is why it is
    // dereferenced below without another test.
    CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem);
    if (!system)
        return;
    CFXGlobalManager& manager = *GetFXGlobalManager();
    // The particle's element is made without closing the one being built.
    CFXDefinition* element = nullptr;
    // Only the slot that fits the kind is replaced. After a quad particle the mesh slot still
    // points at whatever mesh was current before.
    if (kind == CFXParticleSystemDefinition::ParticleQuad)
        element = manager.m_pCurQuad = new CFXQuadElement;
    else if (kind == CFXParticleSystemDefinition::ParticleMesh)
        element = manager.m_pCurMesh = new CFXMeshElement;
    else
    {
        // The variable keeps the derived type, because the same object has to fill both the piece
        // slot, which FX.MeshPieces needs, and the mesh slot, which FX.MeshFile uses.
        auto* pieces = new CFXMeshDefinition;
        element = manager.m_pCurMesh = manager.m_pCurPieceMesh = pieces;
    }
    // Setting the general slot as well lets natives that work on any element, such as FX.Texture
    // and FX.Repeat, reach the particle.
    manager.m_pCurElement = element;
    system->SetParticle(kind, element);
}

void CFXGlobalManager::JAVA_ParticleTrace(JNIEnv* env, jobject, jstring name)
{
    // Stores the name of the trace only; no trace is looked up here, so the script may define it
    // later.
    if (CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem))
        system->m_sParticleTrace = Name(env, name);
}

void CFXGlobalManager::JAVA_ParticleTraceDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_ParticleTraceBinding);
}

void CFXGlobalManager::JAVA_ParticleTail(JNIEnv*, jobject)
{
    // As in JAVA_Particle, finding the system first means that a refusal allocates nothing, and it
    // makes the dereference of the manager below valid.
    CFXParticleSystemDefinition* system = Slot(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem);
    if (!system)
        return;
    CFXGlobalManager& manager = *GetFXGlobalManager();
    auto* tail = new CFXQuadElement;
    system->SetTail(tail);
    // The tail takes over the element and quad slots, so quad properties set from here on go to
    // the tail. A script has to finish the properties of a quad particle before it calls
    // FX.ParticleTail.
    manager.m_pCurElement = manager.m_pCurQuad = tail;
}

void CFXGlobalManager::JAVA_TailRepeat(JNIEnv*, jobject, double milliseconds)
{
    // The period is kept in the particle system and not in the tail's quad. FX.Repeat would set
    // the quad's own m_fRepeat instead.
    SetFloat(&CFXGlobalManager::m_pCurParticleSystem, ParticleSystem, milliseconds,
             &CFXParticleSystemDefinition::m_fTailRepeat, true);
}

void CFXGlobalManager::JAVA_TailRepeatDyn(JNIEnv* env, jobject, jstring field)
{
    BindOne(env, field, &CFXGlobalManager::m_pCurParticleSystem, ParticleSystem,
            &CFXParticleSystemDefinition::m_TailRepeatBinding);
}

// Sets how many pieces the mesh is cut into along each axis, and with it the number of particles.
// It needs an earlier FX.Particle 3, the only native here that fills the piece slot.
void CFXGlobalManager::JAVA_MeshPieces(JNIEnv*, jobject, jobject vector)
{
    CVector3 grid;
    if (!VectorOf(vector, 1, grid))
        return;
    // Fractions are rounded down before any test: (2.9, 3, 1) becomes a grid of 2 x 3 x 1, which
    // is 6 pieces. A component of -0.5 becomes -1 and is refused, where cutting off the fraction
    // would have given 0.
    const float counts[3] = {std::floor(grid.x), std::floor(grid.y), std::floor(grid.z)};
    // The product is formed in double, so three huge but finite floats can't overflow it, and it
    // is compared before anything is converted to an integer.
    const double cells = double(counts[0]) * counts[1] * counts[2];
    // Each axis is tested for its sign, because two negative counts would give a positive product:
    // -2 x -3 x 1 is 6. A count of 0 passes and gives no pieces.
    if (counts[0] < 0 || counts[1] < 0 || counts[2] < 0 || cells > CFXMeshDefinition::MaxPieces)
        return RefuseNativeCall("argument 1 (Vector) asks for a grid of %g x %g x %g pieces; at most %d pieces, none "
                                "negative",
                                double(counts[0]), double(counts[1]), double(counts[2]),
                                int(CFXMeshDefinition::MaxPieces));
    CFXMeshDefinition* pieces = Slot(&CFXGlobalManager::m_pCurPieceMesh, PieceMesh);
    if (!pieces)
        return;
    // The grid is stored only after all checks. The particle count that follows replaces an
    // earlier FX.EmiterParticleCount, while a later call of that native replaces this one, so the
    // order in the script decides.
    for (int axis = 0; axis < 3; ++axis)
        pieces->m_afGrid[axis] = counts[axis];
    // One particle per piece.
    if (CFXParticleSystemDefinition* system = GetFXGlobalManager()->m_pCurParticleSystem)
        system->m_iParticleCount = int32_t(counts[0] * counts[1] * counts[2]);
}

// --- FXTexture -----------------------------------------------------------------------------------

void CFXTexture::JAVA_File(JNIEnv* env, jobject, jstring file)
{
    // Acts on the texture last started, and the name is converted in the same way as a mesh
    // file's.
    if (CFXTexture* texture = Slot(&CFXGlobalManager::m_pCurTexture, Texture))
        texture->SetFile(Name(env, file));
}

void CFXTexture::JAVA_Rect(JNIEnv*, jobject, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    CFXTexture* texture = Slot(&CFXGlobalManager::m_pCurTexture, Texture);
    // AddFrame returns false when the texture is full, and that is the only reason given to the
    // script. The frames already added stay.
    if (texture && !texture->AddFrame(x0, y0, x1, y1))
        RefuseNativeCall("the texture \"%s\" has its %zu frames", texture->m_sName.c_str(), MaxFrames);
}

// Adds many frames with one call: the first rectangle gives the frame's size, and xEnd and yEnd
// bound the grid.
void CFXTexture::JAVA_MultiRect(JNIEnv*, jobject, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xEnd,
                                int32_t yEnd)
{
    CFXTexture* texture = Slot(&CFXGlobalManager::m_pCurTexture, Texture);
    if (!texture)
        return;
    // A frame needs a width and a height above 0, since the grid advances by the frame's size. For
    // example, (32, 0)-(32, 16) has width 0 and is refused before a frame is added.
    if (x1 <= x0 || y1 <= y0)
        return RefuseNativeCall("the frame (%d, %d)-(%d, %d) has no area", int(x0), int(y0), int(x1), int(y1));
    texture->AddFrameGrid(x0, y0, x1, y1, xEnd, yEnd);
    // The limit is read from the number of frames after the grid has been added. A refusal here
    // doesn't take back the frames that did fit.
    if (texture->m_aFrames.size() >= MaxFrames)
        RefuseNativeCall("the texture \"%s\" has its %zu frames", texture->m_sName.c_str(), MaxFrames);
}

// --- Registration ----------------------------------------------------------------------------------

void CFXGlobalManager::RegisterNatives()
{
    // FX.v and FX.vDyn and the context natives stand between the element natives and those of
    // traces, blinds, rains and particle systems.
    static constexpr SNativeEntry FXNatives[] = {
        Native<&JAVA_Texture>("Texture", "(Ljava/lang/String;)V",
                              "Appends every effect texture of exactly that name to the element being built"),
        Native<&JAVA_Sequence>("Sequence", "(Ljava/lang/String;)V",
                               "Starts a sequence of that name; its time line starts at 0"),
        Native<&JAVA_Expl>("Expl", "()V", "A textured quad joins the sequence at the time cursor"),
        Native<&JAVA_Light>("Light", "()V", "A light joins the sequence at the time cursor"),
        Native<&JAVA_ExecuteFXTrace>("ExecuteFXTrace", "(Ljava/lang/String;)V",
                                     "An element that starts the trace of that name joins the sequence"),
        Native<&JAVA_ExecuteFXTraceDyn>("ExecuteFXTraceDyn", "(Ljava/lang/String;)V",
                                        "An element that starts the trace named by the starter's String field"),
        Native<&JAVA_ExecuteFX>("ExecuteFX", "(Ljava/lang/String;)V",
                                "An element that starts the sequence of that name joins the sequence"),
        Native<&JAVA_ExecuteFXDyn>("ExecuteFXDyn", "(Ljava/lang/String;)V",
                                   "An element that starts the sequence named by the starter's String field"),
        // +infinity: what follows never starts.
        Native<&JAVA_Delay>("Delay", "(D)V", "Moves the sequence's time cursor on by milliseconds (back when negative)")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_TowardsToCamera>("TowardsToCamera", "(I)V", "The quad faces the camera exactly when 1"),
        Native<&JAVA_TowardsToCameraDyn>("TowardsToCameraDyn", "(Ljava/lang/String;)V",
                                         "The quad faces the camera while the starter's int field is 1"),
        Native<&JAVA_SymCoords>("SymCoords", "(I)V", "The quad is centred on its position exactly when 1"),
        Native<&JAVA_SymCoordsDyn>("SymCoordsDyn", "(Ljava/lang/String;)V",
                                   "The quad is centred while the starter's int field is 1"),
        // +infinity: never (FLT_MAX, as the definitions' own defaults of the times below).
        Native<&JAVA_Duration>("Duration", "(D)V", "The element's duration in milliseconds")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_DurationDyn>("DurationDyn", "(Ljava/lang/String;)V",
                                  "The element's duration from the starter's float field"),
        Native<&JAVA_LightRange>("LightRange", "(D)V", "The light's range"),
        Native<&JAVA_LightRangeDyn>("LightRangeDyn", "(Ljava/lang/String;)V",
                                    "The light's range from the starter's float field"),
        Native<&JAVA_SeqDuration>("SeqDuration", "(D)V", "The sequence's duration in milliseconds")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_SeqDurationDyn>("SeqDurationDyn", "(Ljava/lang/String;)V",
                                     "The sequence's duration from the starter's float field"),
        Native<&JAVA_TextureRepeat>("TextureRepeat", "(D)V", "How often the quad's texture repeats"),
        Native<&JAVA_BlendMode>("BlendMode", "(I)V", "The quad's blend mode: 0, 1 or 2"),
        Native<&JAVA_BlendModeDyn>("BlendModeDyn", "(Ljava/lang/String;)V",
                                   "The quad's blend mode from the starter's int field"),
        Native<&JAVA_Repeat>("Repeat", "(D)V", "The element restarts every so many milliseconds")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_RepeatDyn>("RepeatDyn", "(Ljava/lang/String;)V",
                                "The element's repeat period from the starter's float field"),
        Native<&JAVA_Mesh>("Mesh", "()V", "A mesh joins the sequence at the time cursor"),
        Native<&JAVA_MeshFile>("MeshFile", "(Ljava/lang/String;)V", "The mesh element's \".3da\" file"),
        Native<&JAVA_MeshFileDyn>("MeshFileDyn", "(Ljava/lang/String;)V",
                                  "The mesh element's file from the starter's String field"),
        Native<&JAVA_FXValue1>("v", "(D)V", "One value for the property context (Alpha, RandomAlpha)"),
        Native<&JAVA_FXValue1Dyn>("vDyn", "(Ljava/lang/String;)V",
                                  "Binds the property context (Alpha, RandomAlpha) to one field"),
        Native<&JAVA_FXValue2>("v", "(DD)V", "Two values for the property context (Size, RandomSize)"),
        Native<&JAVA_FXValue2Dyn>("vDyn", "(Ljava/lang/String;Ljava/lang/String;)V",
                                  "Binds the property context (Size, RandomSize) to two fields"),
        Native<&JAVA_FXValue3>("v", "(DDD)V",
                               "Three values for the property context (Position, Offset, Rotation, Scale, LightColor, "
                               "RandomPosition, RandomRotation)"),
        Native<&JAVA_FXValue3Dyn>("vDyn", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                  "Binds the three-value property context to three fields"),
        Native<&JAVA_FXValue4>("v", "(DDDD)V", "Red, green, blue and alpha for the BlindColor context"),
        Native<&JAVA_FXValue4Dyn>("vDyn",
                                  "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                  "Binds the BlindColor context to four fields"),
        Native<&JAVA_Position>("Position", "()V", "FX.v gives positions from now on"),
        Native<&JAVA_Offset>("Offset", "()V", "FX.v gives the quad's offsets from now on"),
        Native<&JAVA_Rotation>("Rotation", "()V", "FX.v gives rotations (degrees) from now on"),
        Native<&JAVA_Size>("Size", "()V", "FX.v gives sizes from now on"),
        Native<&JAVA_Scale>("Scale", "()V", "FX.v gives the mesh's scales from now on"),
        Native<&JAVA_Alpha>("Alpha", "()V", "FX.v gives alphas from now on"),
        Native<&JAVA_LightColor>("LightColor", "()V", "FX.v gives the light's colours from now on"),
        Native<&JAVA_BlindColor>("BlindColor", "()V", "FX.v gives the blind's colours with alpha from now on"),
        Native<&JAVA_RandomPosition>("RandomPosition", "()V", "The next two FX.v give the random position range"),
        Native<&JAVA_RandomRotation>("RandomRotation", "()V", "The next two FX.v give the random rotation range"),
        Native<&JAVA_RandomSize>("RandomSize", "()V", "The next two FX.v give the random size range"),
        Native<&JAVA_RandomAlpha>("RandomAlpha", "()V", "The next two FX.v give the random alpha range"),
        Native<&JAVA_Trace>("Trace", "(Ljava/lang/String;)V", "Starts a trace of that name"),
        Native<&JAVA_TraceClipped>("TraceClipped", "(Ljava/lang/String;)V",
                                   "Starts a trace of that name, clipped against the world"),
        Native<&JAVA_Blind>("Blind", "(Ljava/lang/String;)V", "Starts a full-screen colour flash of that name"),
        Native<&JAVA_Rain>("Rain", "(Ljava/lang/String;)V", "Starts a rain of that name"),
        Native<&JAVA_Density>("Density", "(D)V", "The rain's density"),
        Native<&JAVA_DensityDyn>("DensityDyn", "(Ljava/lang/String;)V", "The rain's density from a float field"),
        Native<&JAVA_Speed>("Speed", "(D)V", "The rain's speed"),
        Native<&JAVA_SpeedDyn>("SpeedDyn", "(Ljava/lang/String;)V", "The rain's speed from a float field"),
        Native<&JAVA_Direction>("Direction", "(LVector;)V", "The rain's direction, normalised"),
        Native<&JAVA_DirectionDyn>("DirectionDyn", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                   "The rain's direction from three float fields"),
        Native<&JAVA_DirVariation>("DirVariation", "(LVector;)V", "The rain's direction variation"),
        Native<&JAVA_DirVariationDyn>("DirVariationDyn", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                      "The rain's direction variation from three float fields"),
        Native<&JAVA_BoxScaleFactor>("BoxScaleFactor", "(LVector;)V", "The size of the rain's box"),
        Native<&JAVA_BoxScaleFactorDyn>("BoxScaleFactorDyn",
                                        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                        "The size of the rain's box from three float fields"),
        Native<&JAVA_ParticleSystem>("ParticleSystem", "(Ljava/lang/String;)V",
                                     "Starts a particle system of that name"),
        Native<&JAVA_EmiterSize>("EmiterSize", "(DD)V", "The emitter's size range"),
        Native<&JAVA_EmiterSizeDyn>("EmiterSizeDyn", "(Ljava/lang/String;Ljava/lang/String;)V",
                                    "The emitter's size range from two float fields"),
        Native<&JAVA_EmiterLifeTime>("EmiterLifeTime", "(D)V",
                                     "How long the emitter lives, in milliseconds: its particles end with it")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_EmiterLifeTimeDyn>("EmiterLifeTimeDyn", "(Ljava/lang/String;)V",
                                        "The emitter's life time from a float field"),
        Native<&JAVA_EmiterParticleCount>("EmiterParticleCount", "(I)V", "How many particles (0 to 100000)"),
        Native<&JAVA_EmiterParticleCountDyn>("EmiterParticleCountDyn", "(Ljava/lang/String;)V",
                                             "The particle count from an int field"),
        Native<&JAVA_EmiterContinuous>("EmiterContinuous", "(I)V",
                                       "Emits continuously exactly when 1 (never with mesh pieces)"),
        Native<&JAVA_EmiterContinuousDyn>("EmiterContinuousDyn", "(Ljava/lang/String;)V",
                                          "Emits continuously while an int field is 1"),
        Native<&JAVA_ParticleLifeTime>("ParticleLifeTime", "(D)V",
                                       "How long a particle lives, in milliseconds, at most as long as its emitter")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_ParticleLifeTimeDyn>("ParticleLifeTimeDyn", "(Ljava/lang/String;)V",
                                          "The particles' life time from a float field"),
        Native<&JAVA_ParticleDirVariation>("ParticleDirVariation", "(DD)V", "The particles' direction variation range"),
        Native<&JAVA_ParticleDirVariationDyn>("ParticleDirVariationDyn", "(Ljava/lang/String;Ljava/lang/String;)V",
                                              "The direction variation range from two float fields"),
        Native<&JAVA_ParticleMass>("ParticleMass", "(D)V", "A particle's mass"),
        Native<&JAVA_ParticleMassDyn>("ParticleMassDyn", "(Ljava/lang/String;)V", "The mass from a float field"),
        Native<&JAVA_ParticleVelocity>("ParticleVelocity", "(D)V", "A particle's starting speed"),
        Native<&JAVA_ParticleVelocityDyn>("ParticleVelocityDyn", "(Ljava/lang/String;)V",
                                          "The starting speed from a float field"),
        Native<&JAVA_ParticleForce>("ParticleForce", "(LVector;)V", "The force on every particle"),
        Native<&JAVA_ParticleForceDyn>("ParticleForceDyn", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                       "The force from three float fields"),
        Native<&JAVA_Particle>("Particle", "(I)V", "What each particle shows: 1 a quad, 2 a mesh, 3 a mesh piece"),
        Native<&JAVA_ParticleTrace>("ParticleTrace", "(Ljava/lang/String;)V",
                                    "The trace of that name drawn behind each particle"),
        Native<&JAVA_ParticleTraceDyn>("ParticleTraceDyn", "(Ljava/lang/String;)V",
                                       "The particles' trace named by a String field"),
        Native<&JAVA_ParticleTail>("ParticleTail", "()V", "A quad drawn behind each particle"),
        Native<&JAVA_TailRepeat>("TailRepeat", "(D)V", "The tail restarts every so many milliseconds")
            .Admits(1, NonFinitePlusInfinity),
        Native<&JAVA_TailRepeatDyn>("TailRepeatDyn", "(Ljava/lang/String;)V",
                                    "The tail's repeat period from a float field"),
        Native<&JAVA_MeshPieces>("MeshPieces", "(LVector;)V",
                                 "Cuts the mesh into a grid of pieces (components rounded down), one per particle"),
    };
    // The position of the first entry matters: the calls below register entry 0 apart from the
    // others. Texture must stay at the front, and a new native belongs behind it.
    static constexpr SNativeEntry FXTextureNatives[] = {
        Native<&CFXTexture::JAVA_Texture>("Texture", "(Ljava/lang/String;)V", "Starts an effect texture of that name"),
        Native<&CFXTexture::JAVA_File>("File", "(Ljava/lang/String;)V", "The texture's image file"),
        Native<&CFXTexture::JAVA_Rect>("Rect", "(IIII)V", "Adds a frame: a rectangle in pixels"),
        Native<&CFXTexture::JAVA_MultiRect>("MultiRect", "(IIIIII)V",
                                            "Adds a grid of frames of the first rectangle's size, row by row"),
    };
    // The natives act on the definitions being built, never on the object they are called on.
    RegisterNativeTable("FXTexture", NativeObjectUnused, std::span(FXTextureNatives, 1));
    // The FX table goes in between the two parts of the FXTexture table, so the overall order is
    // FXTexture.Texture, then all of FX, then File, Rect and MultiRect.
    RegisterNativeTable("FX", NativeObjectUnused, FXNatives);
    // The rest of the table from entry 1 on. Together with the first call, which takes exactly one
    // entry, it covers each native once; changing one of the two numbers alone would skip or
    // repeat an entry.
    RegisterNativeTable("FXTexture", NativeObjectUnused, std::span(FXTextureNatives).subspan(1));
}
