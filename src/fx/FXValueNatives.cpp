// Property values: the context natives select a property, FX.v appends keys to it (or sets a
// fixed value, or one half of a random range), FX.vDyn binds it to fields of the Java object
// that starts the effect.
#include "fx/FXNatives.h"

#include "core/Log.h"
#include "fx/FXBlindDefinition.h"
#include "fx/FXLightElement.h"
#include "fx/FXMeshElement.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"

using namespace FXNatives;

namespace
{
// How many values a context takes.
int ValueCount(int32_t context)
{
    // The default covers the contexts that take a vector or an RGB colour. FXContextNone gives 0,
    // which no FX.v or FX.vDyn call can match, since they carry one to four values; so values sent
    // before a context is selected are refused.
    switch (context)
    {
    case FXContextAlpha:
    case FXContextRandomAlpha:
        return 1;
    case FXContextSize:
    case FXContextRandomSize:
        return 2;
    case FXContextBlindColor:
        return 4;
    case FXContextNone:
        return 0;
    default:
        return 3;
    }
}

// Names the element kinds for the refusal that StoreValues and BindValues end in when no current
// element takes the context. The lists mirror the branches of those two switches, so a new branch
// there needs its name here. The default stands for the offset and the random contexts, which a
// quad alone takes.
const char* Takers(int32_t context)
{
    switch (context)
    {
    case FXContextPosition:
        return "quad, light or mesh element";
    case FXContextRotation:
        return "quad or mesh element";
    case FXContextScale:
        return "mesh element";
    case FXContextSize:
    case FXContextAlpha:
        return "quad element or rain";
    case FXContextLightColor:
        return "light element";
    case FXContextBlindColor:
        return "blind";
    default:
        return "quad element";
    }
}

// Whether the context takes this many values; otherwise the console hears of it.
bool CheckContext(const CFXGlobalManager& manager, int count, bool dynamic)
{
    // The count must match exactly: two values pass under the size context, but under alpha they
    // are reported and dropped, not cut down to one.
    if (ValueCount(manager.m_nContext) == count)
        return true;
    // The script manager may be absent; the message is then printed with an empty location.
    CScriptManager* scripts = CScriptManager::Instance();
    const char* caller = scripts ? scripts->GetJavaCallerLocation(true) : "";
    ConsolePrintf("[CFXGlobalManager::JAVA_FXValue%d%s][%s] Nieznany kontekst wywolania.Parametr zignorowany.\n", count,
                  dynamic ? "Dyn" : "", caller);
    return false;
}

CVector3 Vector(const float* values)
{
    // Reads three values, so the caller's array must hold at least that many. For the blind colour
    // it takes the first three of four and leaves the alpha behind.
    return {values[0], values[1], values[2]};
}

// Appends a key; a table that cannot grow keeps its keys and drops the value.
template <class TKeys, class T> void Append(TKeys& keys, const T& value)
{
    if (!keys.Append(value))
        RefuseNativeCall("no memory for another key; the value is dropped");
}

// One half of a random range: the first is kept as the pending minimum, every later one is the
// maximum with that minimum. False when nothing was written to the element yet.
bool RandomHalf(CFXGlobalManager& manager, const float* values, int count)
{
    // Zero means that no minimum is waiting. SelectContext sets the counter back to zero when a
    // random context is selected, which starts a new range.
    if (manager.m_nPendingRandom == 0)
    {
        for (int i = 0; i < count; ++i)
            manager.m_afPendingRandom[i] = values[i];
        manager.m_nPendingRandom = 1;
        return false;
    }
    // The counter is not cleared here. After v(1, 2, 3) and v(4, 5, 6) the range is 1, 2, 3 to 4,
    // 5, 6; a third call v(7, 8, 9) keeps the minimum and moves the maximum to 7, 8, 9.
    return true;
}

// FX.v with count numbers.
void StoreValues(CFXGlobalManager& manager, const float* values)
{
    // A case that finds its element stores the value and returns; a break means that nothing
    // current takes the context and leads to the refusal at the end. Where several kinds are
    // accepted the order of the tests decides: a current quad is served before a light, mesh or
    // rain.
    CFXQuadElement* quad = manager.m_pCurQuad;
    const int32_t context = manager.m_nContext;
    switch (context)
    {
    case FXContextPosition:
        if (quad)
            return Append(quad->m_Position, Vector(values));
        if (manager.m_pCurLight)
            return Append(manager.m_pCurLight->m_Position, Vector(values));
        if (manager.m_pCurMesh)
            return Append(manager.m_pCurMesh->m_Position, Vector(values));
        break;
    case FXContextOffset:
        if (quad)
            return Append(quad->m_Offset, Vector(values));
        break;
    case FXContextRotation:
        if (quad)
            return Append(quad->m_Rotation, Vector(values));
        if (manager.m_pCurMesh)
            return Append(manager.m_pCurMesh->m_Rotation, Vector(values));
        break;
    case FXContextScale:
        if (manager.m_pCurMesh)
            return Append(manager.m_pCurMesh->m_Scale, Vector(values));
        break;
    case FXContextSize:
        if (quad)
        {
            // One call adds a key to two separate tables: v(4, 8) appends 4 to the widths and 8 to
            // the heights.
            Append(quad->m_Width, values[0]);
            return Append(quad->m_Height, values[1]);
        }
        if (manager.m_pCurRain)
        {
            // Rain holds plain numbers, not key tables, so a second call replaces the first value
            // where a quad would gain another key.
            manager.m_pCurRain->m_afDropSize[0] = values[0];
            manager.m_pCurRain->m_afDropSize[1] = values[1];
            return;
        }
        break;
    case FXContextAlpha:
        if (quad)
            return Append(quad->m_Alpha, values[0]);
        if (manager.m_pCurRain)
        {
            manager.m_pCurRain->m_fAlpha = values[0];
            return;
        }
        break;
    case FXContextLightColor:
        if (manager.m_pCurLight)
            return Append(manager.m_pCurLight->m_Colour, Vector(values));
        break;
    case FXContextBlindColor:
        if (manager.m_pCurBlind)
        {
            // Alpha first: a colour that cannot be kept leaves the alpha key in place.
            Append(manager.m_pCurBlind->m_Alpha, values[3]);
            return Append(manager.m_pCurBlind->m_Colour, Vector(values));
        }
        break;
    case FXContextRandomPosition:
    case FXContextRandomRotation:
        if (!quad)
            break;
        // Until the second half arrives the quad is left untouched, its flag included. The return
        // below still counts the first half as accepted, so no refusal is printed for it.
        if (RandomHalf(manager, values, 3))
        {
            // Position and rotation share this block; the flag picks which minimum, maximum and
            // enable field are written.
            const bool position = context == FXContextRandomPosition;
            (position ? quad->m_vRandomPositionMin : quad->m_vRandomRotationMin) = Vector(manager.m_afPendingRandom);
            (position ? quad->m_vRandomPositionMax : quad->m_vRandomRotationMax) = Vector(values);
            (position ? quad->m_bRandomPosition : quad->m_bRandomRotation) = true;
        }
        return;
    case FXContextRandomAlpha:
        if (!quad)
            break;
        if (RandomHalf(manager, values, 1))
        {
            // The random arrays of the quad are shared by three properties: index 0 is the width,
            // 1 the height and 2 the alpha.
            quad->m_afRandomMin[2] = manager.m_afPendingRandom[0];
            quad->m_afRandomMax[2] = values[0];
            quad->m_bRandomAlpha = true;
        }
        return;
    case FXContextRandomSize:
        if (!quad)
            break;
        if (!RandomHalf(manager, values, 2))
        {
            // The first half alone already makes a range: width w to h, height 0 to 0.
            quad->m_afRandomMin[0] = values[0];
            quad->m_afRandomMax[0] = values[1];
            quad->m_afRandomMin[1] = quad->m_afRandomMax[1] = 0.0f;
        }
        else
        {
            // The provisional range is overwritten as a whole. With v(2, 5) and then v(6, 8) the
            // first call leaves width 2 to 5 and height 0; the second makes width 2 to 6 and
            // height 5 to 8.
            quad->m_afRandomMin[0] = manager.m_afPendingRandom[0];
            quad->m_afRandomMax[0] = values[0];
            quad->m_afRandomMin[1] = manager.m_afPendingRandom[1];
            quad->m_afRandomMax[1] = values[1];
        }
        // Set after either half, unlike the other random contexts, because one call already gives
        // a usable range here.
        quad->m_bRandomSize = true;
        return;
    default:
        break;
    }
    RefuseEmpty(Takers(context));
}

// Binds a random range: the first names wait as the minimum, later ones are the maximum.
template <int N> void BindRandom(CFXGlobalManager& manager, const std::string* names, int count, CFXBinding<N>& binding,
                                 bool& enabled)
{
    // The same counter as in RandomHalf, but names wait in their own array. Both halves of a range
    // therefore have to come the same way, as numbers or as names.
    if (manager.m_nPendingRandom == 0)
    {
        for (int i = 0; i < count; ++i)
            manager.m_asPendingFields[i] = names[i];
        ++manager.m_nPendingRandom;
        return;
    }
    // Holds the minimum names followed by the maximum names, so N has to be at least twice the
    // count.
    std::string both[N];
    for (int i = 0; i < count; ++i)
    {
        // For a size, the names a, b and then c, d become a, b, c, d: both minimums first, then
        // both maximums, not pairs per component.
        both[i] = manager.m_asPendingFields[i];
        both[count + i] = names[i];
    }
    binding.Bind(both);
    // This is a reference to the quad's own flag, the one StoreValues sets for fixed ranges. It
    // stays as it was while the minimum alone is known, and that holds for the size too.
    enabled = true;
}

// FX.vDyn with count field names.
void BindValues(CFXGlobalManager& manager, const std::string* names)
{
    // Follows the same order of elements as StoreValues, so a property goes to the same element
    // whether it is given as numbers or names. Bind is passed no count; it relies on CheckContext
    // having matched the names to the context.
    CFXQuadElement* quad = manager.m_pCurQuad;
    CFXMeshElement* mesh = manager.m_pCurMesh;
    const int32_t context = manager.m_nContext;
    switch (context)
    {
    case FXContextPosition:
        if (quad)
            return quad->m_PositionBinding.Bind(names);
        if (manager.m_pCurLight)
            return manager.m_pCurLight->m_PositionBinding.Bind(names);
        if (mesh)
            return mesh->m_PositionBinding.Bind(names);
        break;
    case FXContextOffset:
        if (quad)
            return quad->m_OffsetBinding.Bind(names);
        break;
    case FXContextRotation:
        if (quad)
            return quad->m_RotationBinding.Bind(names);
        if (mesh)
            return mesh->m_RotationBinding.Bind(names);
        break;
    case FXContextScale:
        if (mesh)
            return mesh->m_ScaleBinding.Bind(names);
        break;
    case FXContextSize:
        if (quad)
            return quad->m_SizeBinding.Bind(names);
        if (manager.m_pCurRain)
            return manager.m_pCurRain->m_DropSizeBinding.Bind(names);
        break;
    case FXContextAlpha:
        if (quad)
            return quad->m_AlphaBinding.Bind(names);
        if (manager.m_pCurRain)
            return manager.m_pCurRain->m_AlphaBinding.Bind(names);
        break;
    case FXContextLightColor:
        if (manager.m_pCurLight)
            return manager.m_pCurLight->m_ColourBinding.Bind(names);
        break;
    case FXContextBlindColor:
        // One binding takes the four names together, whereas StoreValues splits the numbers
        // between the colour and alpha tables.
        if (manager.m_pCurBlind)
            return manager.m_pCurBlind->m_ColourBinding.Bind(names);
        break;
    case FXContextRandomPosition:
        if (quad)
            return BindRandom(manager, names, 3, quad->m_RandomPositionBinding, quad->m_bRandomPosition);
        break;
    case FXContextRandomRotation:
        if (quad)
            return BindRandom(manager, names, 3, quad->m_RandomRotationBinding, quad->m_bRandomRotation);
        break;
    case FXContextRandomSize:
        if (quad)
            return BindRandom(manager, names, 2, quad->m_RandomSizeBinding, quad->m_bRandomSize);
        break;
    case FXContextRandomAlpha:
        if (quad)
            return BindRandom(manager, names, 1, quad->m_RandomAlphaBinding, quad->m_bRandomAlpha);
        break;
    default:
        break;
    }
    RefuseEmpty(Takers(context));
}

// Common path of the numeric natives. The values are converted in full before anything is stored,
// so a refused third number does not leave the first two behind.
void Values(const double* values, int count)
{
    CFXGlobalManager* manager = Manager();
    if (!manager || !CheckContext(*manager, count, false))
        return;
    // Four is the largest count that ValueCount returns and that the natives pass.
    float numbers[4];
    for (int i = 0; i < count; ++i)
        if (!FloatArgument(values[i], i + 1, numbers[i]))
            return;
    StoreValues(*manager, numbers);
}

// Common path of the field name natives. Nothing is bound unless FieldNames succeeds for the whole
// set.
void Fields(JNIEnv* env, const jstring* fields, int count)
{
    CFXGlobalManager* manager = Manager();
    if (!manager || !CheckContext(*manager, count, true))
        return;
    std::string names[4];
    if (FieldNames(env, fields, count, names))
        BindValues(*manager, names);
}

// The choice lives in the manager and stays in force for later FX.v and FX.vDyn calls until
// another context is selected.
void SelectContext(EFXPropertyContext context)
{
    CFXGlobalManager* manager = Manager();
    if (!manager)
        return;
    manager->m_nContext = context;
    // Works by enum order: it counts on the random contexts being numbered from
    // FXContextRandomPosition up. Selecting the same random context again also drops a waiting
    // minimum.
    if (context >= FXContextRandomPosition)
        manager->m_nPendingRandom = 0;
}
}  // namespace

// The natives differ in their number of arguments alone: each packs them into an array and passes
// its length, which must agree, because Values and Fields read that many elements.
void CFXGlobalManager::JAVA_FXValue1(JNIEnv*, jobject, double a)
{
    const double values[] = {a};
    Values(values, 1);
}

void CFXGlobalManager::JAVA_FXValue1Dyn(JNIEnv* env, jobject, jstring a)
{
    const jstring fields[] = {a};
    Fields(env, fields, 1);
}

void CFXGlobalManager::JAVA_FXValue2(JNIEnv*, jobject, double a, double b)
{
    const double values[] = {a, b};
    Values(values, 2);
}

void CFXGlobalManager::JAVA_FXValue2Dyn(JNIEnv* env, jobject, jstring a, jstring b)
{
    const jstring fields[] = {a, b};
    Fields(env, fields, 2);
}

void CFXGlobalManager::JAVA_FXValue3(JNIEnv*, jobject, double a, double b, double c)
{
    const double values[] = {a, b, c};
    Values(values, 3);
}

void CFXGlobalManager::JAVA_FXValue3Dyn(JNIEnv* env, jobject, jstring a, jstring b, jstring c)
{
    const jstring fields[] = {a, b, c};
    Fields(env, fields, 3);
}

void CFXGlobalManager::JAVA_FXValue4(JNIEnv*, jobject, double a, double b, double c, double d)
{
    const double values[] = {a, b, c, d};
    Values(values, 4);
}

void CFXGlobalManager::JAVA_FXValue4Dyn(JNIEnv* env, jobject, jstring a, jstring b, jstring c, jstring d)
{
    const jstring fields[] = {a, b, c, d};
    Fields(env, fields, 4);
}

// A selector writes nothing to an element, so Java has to call it before the values it is meant
// for.
void CFXGlobalManager::JAVA_Position(JNIEnv*, jobject) { SelectContext(FXContextPosition); }
void CFXGlobalManager::JAVA_Offset(JNIEnv*, jobject) { SelectContext(FXContextOffset); }
void CFXGlobalManager::JAVA_Rotation(JNIEnv*, jobject) { SelectContext(FXContextRotation); }
void CFXGlobalManager::JAVA_Size(JNIEnv*, jobject) { SelectContext(FXContextSize); }
void CFXGlobalManager::JAVA_Scale(JNIEnv*, jobject) { SelectContext(FXContextScale); }
void CFXGlobalManager::JAVA_Alpha(JNIEnv*, jobject) { SelectContext(FXContextAlpha); }
void CFXGlobalManager::JAVA_LightColor(JNIEnv*, jobject) { SelectContext(FXContextLightColor); }
void CFXGlobalManager::JAVA_BlindColor(JNIEnv*, jobject) { SelectContext(FXContextBlindColor); }
void CFXGlobalManager::JAVA_RandomPosition(JNIEnv*, jobject) { SelectContext(FXContextRandomPosition); }
void CFXGlobalManager::JAVA_RandomRotation(JNIEnv*, jobject) { SelectContext(FXContextRandomRotation); }
void CFXGlobalManager::JAVA_RandomSize(JNIEnv*, jobject) { SelectContext(FXContextRandomSize); }
void CFXGlobalManager::JAVA_RandomAlpha(JNIEnv*, jobject) { SelectContext(FXContextRandomAlpha); }
