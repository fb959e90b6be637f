#pragma once

// Native tables: every Java native of the engine is registered from an entry made of its C++
// function and its hand-written JNI signature,
//
//     Native<&CFoo::JAVA_Bar>("Bar", "(LVector;F)Z", "One line on what Bar does")
//
// and the two are held against each other while compiling: each parameter after (JNIEnv*, self)
// and the return type must be the JNI type of the signature's descriptor (I jint/int32_t,
// F jfloat/float, Z jboolean/uint8_t, J jlong, D jdouble, B jbyte, S jshort, C jchar, V void,
// Ljava/lang/String; jstring, Ljava/lang/Class; jclass, any other L...; jobject, arrays the
// j<type>Array of their element, object arrays jobjectArray). self is jobject for an instance
// native and jclass for a static one. A disagreement does not compile.
//
// The VM is handed a guard (CNativeThunk<Function>::Call), not the function itself. The guard
// refuses a call made on any thread but the engine's, a call whose Java object is missing (null,
// deleted, a foreign handle, the wrong engine type), that passes a number that is not finite
// (NaN or an infinity, as a float, a double or a field of a Vector or Rect) or that passes null
// where the native gives null no meaning: it returns 0, false or null and writes one warning
// naming the native, what was wrong and the Java caller. Inside the native the same road is open
// through RefuseNativeCall and NativeArgument; a call warns at most once.
//
// Every number a native takes must be finite unless its entry says otherwise (AnyNumber,
// Written, Admits): a NaN that reaches a position, a direction, a size or a grid bound spreads
// through the object and its level, and an integer made of it is undefined. Admits lets through
// the kinds of number the native's own rule gives a meaning to (NaN or a negative value taken as
// 0, an infinite time that never ends) and refuses the others.
//
// The guard costs little beside what any binding does (script_benchmark's AgainstBare times a
// guarded native beside a bare JNI one making the same reads): the usual call is admitted inline
// in the guard, from the one cache line of its slot, looking at no argument that cannot be a
// Vector or Rect (the guard is compiled for the native's own argument types); the VM has already
// checked that self is of the native's class, so for a class below GameObject ThisID is read
// without a type test of its own, once, and GetNativeObject inside the native finds the object
// the guard found. A Vector or Rect that must be finite is read once, by the guard: the native's
// CJavaTypeCache::GetVector or GetRect of that argument gets what the guard read.
#include "platform/HandleTable.h"
#include "script/GSObject.h"
#include "script/JavaTypeCache.h"
#include "script/NativeReads.h"
#include "script/ScriptTypes.h"

#include <jni.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class CScriptManager;
struct SNativeRecord;

// What a native needs of the Java object it is called on. Any other value is an engine type id
// (EEngineType) that the object's engine object must be a kind of.
enum ENativeObject : int32_t
{
    NativeObjectUnused = -1,   // the native reads nothing of its object (static natives too)
    NativeObjectOfTable = -2,  // the rule given with the table at registration
};

// The numbers that are not finite, for SNativeEntry::Admits.
enum ENonFinite : uint8_t
{
    NonFiniteNaN = 1,
    NonFinitePlusInfinity = 2,
    NonFiniteMinusInfinity = 4,
    NonFiniteInfinity = NonFinitePlusInfinity | NonFiniteMinusInfinity,
    NonFiniteAny = NonFiniteNaN | NonFiniteInfinity,
};

// The registration of the native a guard runs, filled when the entry is registered: its record,
// and beside it the record's rules the usual call reads (SNativeRecord says what each is), on the
// guard's own cache line. Its env is null where no call may take the usual road: before the
// registration reaches the VM, after its manager, and for good where that road could not serve (a
// native that needs its object, of a class whose ThisID is unknown; Vectors or Rects to read
// without the converters).
struct alignas(64) SNativeSlot
{
    const SNativeRecord* m_pRecord = nullptr;
    CScriptManager* m_pOwner = nullptr;  // the script manager that registered it
    JNIEnv* m_pEngineEnv = nullptr;
    jfieldID m_pSelfHandle = nullptr;
    const CJavaTypeCache* m_pTypes = nullptr;
    uint32_t m_uRefusable = 0;  // bit n-1: a number argument n must be finite, a reference one not null
    uint32_t m_uFiniteObjects = 0;
    uint32_t m_uVectors = 0;
    int32_t m_iObject = NativeObjectUnused;
    uint8_t m_uFiniteObjectCount = 0;
};
static_assert(sizeof(SNativeSlot) == 64, "a guard's slot is one cache line");

// One table entry; made only by Native<Function>(...), at compile time.
struct SNativeEntry
{
    const char* m_sMethod = nullptr;
    const char* m_sSignature = nullptr;
    const char* m_sDescription = nullptr;
    void* (*m_pGetFunction)() = nullptr;  // the guard's address (a cast no constant expression may make)
    SNativeSlot* m_pSlot = nullptr;
    bool m_bStatic = false;
    uint8_t m_uArgumentCount = 0;
    uint32_t m_uReferences = 0;  // bit n-1: Java argument n is a reference
    uint32_t m_uNullable = 0;    // bit n-1: a null argument n reaches the native
    uint32_t m_uRefusedInside = 0;  // bit n-1: ...and the native refuses it itself
    uint32_t m_uNumbers = 0;    // bit n-1: Java argument n is a float or a double
    uint32_t m_uVectors = 0;    // bit n-1: ...a Vector
    uint32_t m_uRects = 0;      // bit n-1: ...a Rect
    uint32_t m_uAnyNumber = 0;  // bit n-1: ...that may hold numbers that are not finite
    uint32_t m_uNaN = 0;           // bit n-1: a float or double argument n that may be NaN,
    uint32_t m_uPlusInfinity = 0;  // ...+infinity
    uint32_t m_uMinusInfinity = 0; // ...-infinity
    int32_t m_iObject = NativeObjectOfTable;
    bool m_bNumericResult = false;
    bool m_bAnyThread = false;
    double m_dRefused = 0.0;  // what a refused call returns, for natives returning a number

    // Argument n (from 1) may be null: the native handles null itself, silently or through
    // RefuseNativeCall. Only reference arguments can be.
    consteval SNativeEntry Nullable(int argument) const;
    // Argument n (from 1) may reach the native as null, and the native refuses it itself
    // (RefuseNullArgument) with the answer its Java contract promises, as an empty array.
    consteval SNativeEntry RefusedByNative(int argument) const;
    // The native reads nothing of its object, whatever the table's rule.
    consteval SNativeEntry WithoutObject() const;
    // The native's object must be of this engine type, whatever the table's rule.
    consteval SNativeEntry OnObject(int32_t engineType) const;
    // A refused call returns this number instead of 0 (where 0 means something, as a stamp id).
    consteval SNativeEntry RefusedWith(double value) const;
    // The native may run on any Java thread: it touches nothing of the engine but the log.
    consteval SNativeEntry OnAnyThread() const;
    // Argument n (from 1), a float, double, Vector or Rect, reaches the native whatever numbers it
    // holds, NaN and the infinities too: they only go back to Java, are not used, or mean
    // something to the native.
    consteval SNativeEntry AnyNumber(int argument) const;
    // Argument n (from 1) is a Vector or Rect the native only writes: what it holds is not read.
    consteval SNativeEntry Written(int argument) const;
    // Argument n (from 1), a float or double, reaches the native when it is one of these kinds of
    // number that are not finite (ENonFinite bits): the native's rule gives them a meaning. The
    // other kinds are refused as usual.
    consteval SNativeEntry Admits(int argument, uint8_t kinds) const;
};

// The manager's record of one registration. The description and rules come from the entry.
struct SNativeRecord
{
    std::string m_sClass;
    std::string m_sMethod;
    std::string m_sSignature;
    std::string m_sDescription;
    int32_t m_iObject = NativeObjectUnused;  // NativeObjectUnused or an engine type id
    uint32_t m_uReferences = 0;
    uint32_t m_uNullable = 0;
    uint32_t m_uRefusedInside = 0;
    uint32_t m_uRequired = 0;       // bit n-1: reference argument n must not be null
    uint32_t m_uFinite = 0;         // bit n-1: argument n must be finite (a number, Vector or Rect)
    uint32_t m_uFiniteObjects = 0;  // ...the bits of those that are a Vector or a Rect
    uint32_t m_uVectors = 0;        // bit n-1: argument n is a Vector
    uint32_t m_uRects = 0;          // bit n-1: argument n is a Rect
    uint32_t m_uNaN = 0;            // bit n-1: a number argument n that must be finite may still be NaN
    uint32_t m_uPlusInfinity = 0;   // ...+infinity
    uint32_t m_uMinusInfinity = 0;  // ...-infinity
    // The arguments (from 0) of m_uFiniteObjects in order, the guard reads: their count, and the
    // first MaxGuardReads of them.
    static constexpr int MaxGuardReads = CNativeReads::MaxReads;
    uint8_t m_uFiniteObjectCount = 0;
    uint8_t m_auFiniteObjects[MaxGuardReads] = {};
    uint8_t m_uArgumentCount = 0;
    bool m_bStatic = false;
    bool m_bBound = false;
    bool m_bAnyThread = false;
    double m_dRefused = 0.0;
    SNativeSlot* m_pSlot = nullptr;  // the guard's slot, emptied when the manager goes
    // The manager's converters, through which the guard reads a Vector or Rect; null before the VM.
    const CJavaTypeCache* m_pTypes = nullptr;
    // ThisID, when the native's self is always a GameObject (an instance native of GameObject or
    // a class below it): the VM passes only instances of the class the native is registered on.
    jfieldID m_pSelfHandle = nullptr;
    // The engine thread's environment: each Java thread has its own, so a call that brings
    // another comes from another thread.
    JNIEnv* m_pEngineEnv = nullptr;
};

// Registers each entry on the Java class, in table order; entries without their own object rule
// take objectRule (NativeObjectUnused or an engine type id).
void RegisterNativeTable(const char* className, int32_t objectRule, std::span<const SNativeEntry> natives);

// --- Inside a native ---------------------------------------------------------------------------
// Reports the running native's refusal, or a call that goes on but not as asked (a stand-in used,
// a step without effect): "WARNING: Class.Method: <reason>; called from <caller>". At most one
// per call; the reason is kept whole, up to the log's LogBufferSize, and its format takes Java
// text only as arguments.
void RefuseNativeCall(const char* reasonFormat, ...) __attribute__((format(printf, 1, 2)));
// Inside a native that works through a list: the next item's refusal is told as well (a call
// tells only its first otherwise). Nothing outside a native.
void BeginNativeItem();
// The refusal of a null argument n (from 1), named with its Java type.
void RefuseNullArgument(int argument);
// Double argument n (from 1) as a float: one past the float's range becomes the float's infinity
// of its sign. False, refused, for a number that is not finite unless the native's registration
// admits that kind for the argument (Admits, AnyNumber): the same rule as the guard's for a Java
// NaN or infinity.
bool FloatArgument(double value, int argument, float& out);
// The engine object of GameObject argument n (from 1) when it is of the engine type; otherwise
// null and the refusal names the argument and what is wrong with it.
CGSObject* FindNativeArgument(JNIEnv* env, jobject object, int32_t engineType, int argument);
template <class T> T* NativeArgument(JNIEnv* env, jobject object, int32_t engineType, int argument)
{
    return static_cast<T*>(FindNativeArgument(env, object, engineType, argument));
}

// Calls of natives on Java threads past the ones named (8) are counted: says the count when it
// is due (a second after the last line about them) or, with all, at once. Cheap when nothing is
// counted; the frame calls it through CScriptManager::FlushRepeatedReports.
void SayOffThreadCounts(bool all);
// Says what is counted and forgets the threads and natives said: the records belong to the host
// that goes.
void ForgetOffThreadCalls();

// The Java type of argument n (from 1) of a JNI signature ("Vector", "String", "int[]"), or the
// return type for n = 0; "" when there is none.
std::string JavaTypeOfSignature(std::string_view signature, int argument);

// --- The guard ---------------------------------------------------------------------------------
// The native being run on this thread, for the refusals made inside it. Natives that call Java
// nest: each guard keeps the one it interrupted.
class CNativeCall : public CNativeReads
{
public:
    explicit CNativeCall(const SNativeSlot& slot) : m_pRecord(slot.m_pRecord), m_pManager(slot.m_pOwner) {}

    // Whether this is the usual call (on the engine thread, on a GameObject of the right type, no
    // null and no number to refuse), which the guard lets through at once: a game calls natives
    // thousands of times a frame. Inline in each guard, over the native's own arguments, so that
    // only the arguments that can be a Vector or Rect (those of type jobject) are looked at; says
    // nothing. suspect has bit n-1 set for a float or double argument n that is not finite and
    // for a reference argument n that is null.
    template <class... A>
    [[gnu::always_inline]] bool IsUsualCall(const SNativeSlot& slot, JNIEnv* env, jobject self, uint32_t suspect,
                                            A... arguments)
    {
        // An empty slot's env is null: no call is usual before registration or after the manager.
        if (env != slot.m_pEngineEnv || (suspect & slot.m_uRefusable)) [[unlikely]]
            return false;
        if (const int32_t type = slot.m_iObject; type != NativeObjectUnused)
        {
            // A slot with an env knows ThisID when its native needs its object (RegisterNative).
            m_pSelf = self;
            const CGSObject* found = FindSelfObject(env, self, slot.m_pSelfHandle);
            if (!found || (type > EngineTypeGameObject && found->GetTypeId() != type && !found->IsKindOf(type)))
                [[unlikely]]
                return false;
        }
        else if (slot.m_pSelfHandle)
            m_pSelf = self;
        constexpr int Objects = (int(std::is_same_v<A, jobject>) + ... + 0);
        if constexpr (Objects == 0)
            return true;
        else
            return !slot.m_uFiniteObjects || ReadObjects<Objects>(slot, env, arguments...);
    }
    // Any other call: every check in order, each refusal with its warning; false when the call
    // must not reach the native. numbers holds argument n at n-1 (0 for the other kinds).
    bool Admit(JNIEnv* env, jobject self, const jobject* references, const double* numbers);
    // The warning, unless this call has given one.
    void Refuse(const char* reason);
    // A native that works through a list (the sounds of a file, say) begins an item: its
    // refusal is told too, whatever an earlier item's was.
    void BeginItem() { m_bWarned = false; }
    // "Class.method::line" of the Java code that called the native; "" outside Java, and while an
    // exception is pending (naming the caller calls Java, which that forbids).
    const char* CallerLocation() const;

    const SNativeRecord* GetRecord() const { return m_pRecord; }
    CScriptManager* GetManager() const { return m_pManager; }
    // Every CNativeReads is a CNativeCall.
    static CNativeCall* Running() { return static_cast<CNativeCall*>(s_pRunning); }

    // Whether object is the self of this call, known to be a GameObject.
    bool IsSelf(jobject object) const { return object && object == m_pSelf; }
    // The engine object of self; null when it has none, or none any more. Found once a call, by
    // the guard of a native that needs its object.
    CGSObject* GetSelfObject(JNIEnv* env) { return m_bSelfFound ? m_pSelfObject : FindSelfObjectLater(env); }
    // The object is being deleted: the natives running on this thread that found it as their
    // self (a native whose Java call deleted its own object) find nothing from now on.
    static void ForgetObject(const CGSObject* object);

private:
    [[gnu::always_inline]] CGSObject* FindSelfObject(JNIEnv* env, jobject self, jfieldID thisId)
    {
        CGSObject* found = EngineHandles().GetAs<CGSObject>(env->GetIntField(self, thisId), HandleKindGameObject);
        m_bSelfFound = true;
        m_pSelfObject = found;
        return found;
    }
    CGSObject* FindSelfObjectLater(JNIEnv* env);
    // Reads the Vector and Rect arguments that must be finite, the first time in the call; whether
    // each is finite (or null). No warning. Unrolled over the native's jobject arguments (Objects
    // of them): a native with more to read than the guard keeps goes the slow road, which reads
    // the rest.
    template <int Objects, class... A>
    [[gnu::always_inline]] bool ReadObjects(const SNativeSlot& slot, JNIEnv* env, A... arguments)
    {
        // A slot with an env and objects to read has the converters and their classes
        // (RegisterNative).
        const CJavaTypeCache* types = slot.m_pTypes;
        if (Objects > MaxReads && slot.m_uFiniteObjectCount > SNativeRecord::MaxGuardReads) [[unlikely]]
            return false;
        // x - x is +0 for a finite x and NaN for the others: the bits of all the fields read, or'd,
        // are clear when all are finite. The test takes the fields as the VM returned them: a
        // wide load of floats just stored one by one waits for the stores to reach the cache,
        // longer than the reads take.
        const uint32_t objects = slot.m_uFiniteObjects;
        const uint32_t vectors = slot.m_uVectors;
        TBits odd = {};
        int read = 0;
        uint32_t bit = 1;
        ((ReadArgument(env, types, objects, vectors, bit, arguments, odd, read), bit <<= 1), ...);
        m_iRead = read;
        return (odd[0] | odd[1]) == 0;
    }
    using TBits = uint64_t __attribute__((vector_size(16)));  // a TFloats' bits
    template <class T>
    [[gnu::always_inline]] void ReadArgument(JNIEnv* env, const CJavaTypeCache* types, uint32_t objects,
                                             uint32_t vectors, uint32_t bit, T argument, TBits& odd, int& read)
    {
        if constexpr (std::is_same_v<T, jobject>)
        {
            if (!(objects & bit) || !argument)
                return;
            const TFloats values = ReadFields<true>(env, types, argument, vectors & bit);
            odd |= std::bit_cast<TBits>(values - values);
            SReadObject& slot = m_aRead[read++];
            slot.m_pObject = argument;
            slot.m_vValues = values;
        }
    }
    // The same for the slow road (Admit), when the usual call has not read them: without the
    // converters, with more objects than the guard keeps, or refused before its read.
    bool ReadObjectsAgain(const jobject* references);
    // The fields of a Vector (its fourth 0) or a Rect, as the VM returns them; ClassKnown where
    // the registration made sure the converters have the class (the usual call).
    template <bool ClassKnown = false>
    [[gnu::always_inline]] static TFloats ReadFields(JNIEnv* env, const CJavaTypeCache* types, jobject object,
                                                     bool vector)
    {
        if (vector) [[likely]]
        {
            float v[3];
            if constexpr (ClassKnown)
                types->ReadVectorFields(env, object, v);
            else
                types->ReadVector(env, object, v);
            return TFloats {v[0], v[1], v[2], 0.0f};
        }
        float rect[4];
        if constexpr (ClassKnown)
            types->ReadRectFields(env, object, rect);
        else
            types->ReadRect(env, object, rect);
        return TFloats {rect[0], rect[1], rect[2], rect[3]};
    }
    // Refuses the first argument that must be finite and is not, saying which and what it holds.
    bool AdmitNumbers(const jobject* references, const double* numbers);
    // Admits self after the full examination, or refuses it saying what is wrong.
    bool ExamineSelf(JNIEnv* env, jobject self);
    void RefuseOffThread(JNIEnv* env);

    const SNativeRecord* m_pRecord;
    CScriptManager* m_pManager;
    jobject m_pSelf = nullptr;  // only when it is a GameObject
    CGSObject* m_pSelfObject = nullptr;
    bool m_bSelfFound = false;
    bool m_bWarned = false;
};

namespace NativeSignature
{
// Where the compiler stops when an entry is wrong; the names are the error messages.
void TheJniSignatureDisagreesWithTheCppFunction();
void TheNativeNeedsAOneLineDescription();
void OnlyAReferenceArgumentCanBeNullable();
void OnlyANativeReturningANumberCanBeRefusedWithOne();
void AStaticNativeHasNoObject();
void OnlyANumberVectorOrRectArgumentCanTakeAnyNumber();
void OnlyAVectorOrRectArgumentCanBeWritten();
void OnlyAFloatOrDoubleArgumentAdmitsSomeNumbersThatAreNotFinite();

consteval bool SameText(const char* text, size_t length, const char* other)
{
    for (size_t i = 0; i < length; ++i)
        if (other[i] != text[i])
            return false;
    return other[length] == '\0';
}

// Moves at past one field descriptor; false when there is none.
consteval bool SkipField(const char* text, size_t& at)
{
    while (text[at] == '[')
        ++at;
    switch (text[at])
    {
    case 'Z': case 'B': case 'C': case 'S': case 'I': case 'J': case 'F': case 'D':
        ++at;
        return true;
    case 'L':
        while (text[at] && text[at] != ';')
            ++at;
        if (!text[at])
            return false;
        ++at;
        return true;
    default:
        return false;
    }
}

// Whether T is the JNI type of the field descriptor at text[at]; at moves past it.
template <class T> consteval bool TakeField(const char* text, size_t& at)
{
    const size_t start = at;
    if (!SkipField(text, at))
        return false;
    switch (text[start])
    {
    case 'Z': return std::is_same_v<T, jboolean>;
    case 'B': return std::is_same_v<T, jbyte>;
    case 'C': return std::is_same_v<T, jchar>;
    case 'S': return std::is_same_v<T, jshort>;
    case 'I': return std::is_same_v<T, jint>;
    case 'J': return std::is_same_v<T, jlong>;
    case 'F': return std::is_same_v<T, jfloat>;
    case 'D': return std::is_same_v<T, jdouble>;
    case 'L':
        if (SameText(text + start, at - start, "Ljava/lang/String;"))
            return std::is_same_v<T, jstring>;
        if (SameText(text + start, at - start, "Ljava/lang/Class;"))
            return std::is_same_v<T, jclass>;
        if (SameText(text + start, at - start, "Ljava/lang/Throwable;"))
            return std::is_same_v<T, jthrowable>;
        return std::is_same_v<T, jobject>;
    default:  // '[': an array, typed by its element
        if (at - start > 2 || text[start + 1] == 'L')
            return std::is_same_v<T, jobjectArray>;
        switch (text[start + 1])
        {
        case 'Z': return std::is_same_v<T, jbooleanArray>;
        case 'B': return std::is_same_v<T, jbyteArray>;
        case 'C': return std::is_same_v<T, jcharArray>;
        case 'S': return std::is_same_v<T, jshortArray>;
        case 'I': return std::is_same_v<T, jintArray>;
        case 'J': return std::is_same_v<T, jlongArray>;
        case 'F': return std::is_same_v<T, jfloatArray>;
        default: return std::is_same_v<T, jdoubleArray>;
        }
    }
}

// Whether "(arguments)return" is the signature of a native returning R and taking A...
template <class R, class... A> consteval bool Matches(const char* text)
{
    if (!text || text[0] != '(')
        return false;
    size_t at = 1;
    bool agrees = true;
    ((agrees = agrees && text[at] != ')' && TakeField<A>(text, at)), ...);
    if (!agrees || text[at] != ')')
        return false;
    ++at;
    if (text[at] == 'V')
    {
        ++at;
        agrees = std::is_void_v<R>;
    }
    else
        agrees = TakeField<R>(text, at);
    return agrees && text[at] == '\0';
}

// Bit n-1 set for each argument n of "(arguments)return" whose descriptor is one of the two given
// (a second of nullptr: only the first).
consteval uint32_t ArgumentsOfType(const char* text, const char* type, const char* other = nullptr)
{
    uint32_t mask = 0;
    size_t at = 1;
    for (uint32_t bit = 1; text[at] && text[at] != ')'; bit <<= 1)
    {
        const size_t start = at;
        if (!SkipField(text, at))
            return mask;
        if (SameText(text + start, at - start, type) || (other && SameText(text + start, at - start, other)))
            mask |= bit;
    }
    return mask;
}

template <class T> jobject ReferenceOf(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return value;
    else
        return nullptr;
}

template <class T> double NumberOf(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return double(value);
    else
        return 0.0;
}

template <class T> bool IsNonFinite(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return !std::isfinite(value);
    else
        return false;
}

template <class T> bool IsNull(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return !value;
    else
        return false;
}
}  // namespace NativeSignature

// The guard of one native function; only functions of the JNI form have one.
template <auto Function> struct CNativeThunk;

template <class R, class TSelf, class... A, R (*Function)(JNIEnv*, TSelf, A...)>
struct CNativeThunk<Function>
{
    static_assert(std::is_same_v<TSelf, jobject> || std::is_same_v<TSelf, jclass>,
                  "a native takes (JNIEnv*, jobject self) or, when static, (JNIEnv*, jclass)");
    static_assert(sizeof...(A) <= 32, "a native takes at most 32 arguments");

    static constexpr bool IsStatic = std::is_same_v<TSelf, jclass>;
    static constexpr bool NumericResult = std::is_arithmetic_v<R>;
    static constexpr uint8_t ArgumentCount = uint8_t(sizeof...(A));
    static constexpr uint32_t References = [] {
        uint32_t mask = 0;
        uint32_t bit = 1;
        ((mask |= std::is_pointer_v<A> ? bit : 0u, bit <<= 1), ...);
        return mask;
    }();

    static inline SNativeSlot s_Slot;

    static R JNICALL Call(JNIEnv* env, TSelf self, A... arguments)
    {
        CNativeCall call(s_Slot);
        const jobject selfObject = IsStatic ? nullptr : jobject(self);
        uint32_t suspect = 0;
        uint32_t bit = 1;
        ((suspect |= NativeSignature::IsNonFinite(arguments) || NativeSignature::IsNull(arguments) ? bit : 0u,
          bit <<= 1),
         ...);
        if (!call.IsUsualCall(s_Slot, env, selfObject, suspect, arguments...)) [[unlikely]]
        {
            const jobject references[] = {NativeSignature::ReferenceOf(arguments)..., nullptr};
            const double numbers[] = {NativeSignature::NumberOf(arguments)..., 0.0};
            if (!call.Admit(env, selfObject, references, numbers))
            {
                if constexpr (std::is_arithmetic_v<R>)
                    return s_Slot.m_pRecord ? R(s_Slot.m_pRecord->m_dRefused) : R();
                else
                    return R();
            }
        }
        return Function(env, self, arguments...);
    }

    static void* Address() { return reinterpret_cast<void*>(&Call); }
    static consteval bool Agrees(const char* signature) { return NativeSignature::Matches<R, A...>(signature); }
};

// The table entry of a native: its C++ function, Java name, JNI signature and a one-line
// description for the Java API reference.
template <auto Function>
consteval SNativeEntry Native(const char* method, const char* signature, const char* description)
{
    using TThunk = CNativeThunk<Function>;
    if (!TThunk::Agrees(signature))
        NativeSignature::TheJniSignatureDisagreesWithTheCppFunction();
    if (!description || !description[0])
        NativeSignature::TheNativeNeedsAOneLineDescription();
    SNativeEntry entry;
    entry.m_sMethod = method;
    entry.m_sSignature = signature;
    entry.m_sDescription = description;
    entry.m_pGetFunction = &TThunk::Address;
    entry.m_pSlot = &TThunk::s_Slot;
    entry.m_bStatic = TThunk::IsStatic;
    entry.m_uArgumentCount = TThunk::ArgumentCount;
    entry.m_uReferences = TThunk::References;
    entry.m_iObject = TThunk::IsStatic ? NativeObjectUnused : NativeObjectOfTable;
    entry.m_bNumericResult = TThunk::NumericResult;
    entry.m_uNumbers = NativeSignature::ArgumentsOfType(signature, "F", "D");
    entry.m_uVectors = NativeSignature::ArgumentsOfType(signature, "LVector;");
    entry.m_uRects = NativeSignature::ArgumentsOfType(signature, "LRect;");
    return entry;
}

consteval SNativeEntry SNativeEntry::Nullable(int argument) const
{
    if (argument < 1 || argument > m_uArgumentCount || !(m_uReferences & (1u << (argument - 1))))
        NativeSignature::OnlyAReferenceArgumentCanBeNullable();
    SNativeEntry entry = *this;
    entry.m_uNullable |= 1u << (argument - 1);
    return entry;
}

consteval SNativeEntry SNativeEntry::RefusedByNative(int argument) const
{
    SNativeEntry entry = Nullable(argument);
    entry.m_uRefusedInside |= 1u << (argument - 1);
    return entry;
}

consteval SNativeEntry SNativeEntry::WithoutObject() const
{
    SNativeEntry entry = *this;
    entry.m_iObject = NativeObjectUnused;
    return entry;
}

consteval SNativeEntry SNativeEntry::OnObject(int32_t engineType) const
{
    if (m_bStatic)
        NativeSignature::AStaticNativeHasNoObject();
    SNativeEntry entry = *this;
    entry.m_iObject = engineType;
    return entry;
}

consteval SNativeEntry SNativeEntry::RefusedWith(double value) const
{
    if (!m_bNumericResult)
        NativeSignature::OnlyANativeReturningANumberCanBeRefusedWithOne();
    SNativeEntry entry = *this;
    entry.m_dRefused = value;
    return entry;
}

consteval SNativeEntry SNativeEntry::OnAnyThread() const
{
    SNativeEntry entry = *this;
    entry.m_bAnyThread = true;
    return entry;
}

consteval SNativeEntry SNativeEntry::AnyNumber(int argument) const
{
    if (argument < 1 || argument > m_uArgumentCount ||
        !((m_uNumbers | m_uVectors | m_uRects) & (1u << (argument - 1))))
        NativeSignature::OnlyANumberVectorOrRectArgumentCanTakeAnyNumber();
    SNativeEntry entry = *this;
    entry.m_uAnyNumber |= 1u << (argument - 1);
    return entry;
}

consteval SNativeEntry SNativeEntry::Admits(int argument, uint8_t kinds) const
{
    if (argument < 1 || argument > m_uArgumentCount || !(m_uNumbers & (1u << (argument - 1))) || !kinds ||
        (kinds & ~NonFiniteAny))
        NativeSignature::OnlyAFloatOrDoubleArgumentAdmitsSomeNumbersThatAreNotFinite();
    if (kinds == NonFiniteAny)
        return AnyNumber(argument);
    SNativeEntry entry = *this;
    const uint32_t bit = 1u << (argument - 1);
    entry.m_uNaN |= (kinds & NonFiniteNaN) ? bit : 0u;
    entry.m_uPlusInfinity |= (kinds & NonFinitePlusInfinity) ? bit : 0u;
    entry.m_uMinusInfinity |= (kinds & NonFiniteMinusInfinity) ? bit : 0u;
    return entry;
}

consteval SNativeEntry SNativeEntry::Written(int argument) const
{
    if (argument < 1 || argument > m_uArgumentCount || !((m_uVectors | m_uRects) & (1u << (argument - 1))))
        NativeSignature::OnlyAVectorOrRectArgumentCanBeWritten();
    SNativeEntry entry = *this;
    entry.m_uAnyNumber |= 1u << (argument - 1);
    return entry;
}
