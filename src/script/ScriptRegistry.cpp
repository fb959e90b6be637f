// The class registry, the class scan, and the binding of natives, methods, handlers and fields.
#include "script/ScriptManager.h"

#include "core/Log.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"
#include "script/EngineObject.h"
#include "script/HandlerBindings.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/JavaTypeCache.h"
#include "script/RegistrarSlots.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace
{
// The engine's own Java classes: parent and engine type id (NoType inherits the parent's).
struct SEngineClass
{
    // Compared with case by RegisterEngineClass and handed out by EngineTypeClassName.
    const char* m_sName;
    const char* m_sParent;
    // With NoType the record takes its parent's id when it is registered, so Game and Text carry
    // whatever GameObject's record has.
    int32_t m_iTypeId;
};

// A row's parent has to be in the registry before the row itself is registered:
// RegisterEngineClass("Actor") looks MeshObject up and gives null when it is not there yet, since
// missing ancestors are not added on the way.
constexpr SEngineClass EngineClasses[] = {
    {"Game", "GameObject", CScriptClass::NoType},
    {"ControlObject", "GameObject", EngineTypeControlObject},
    {"MeshObject", "ControlObject", EngineTypeMeshObject},
    {"Camera", "GameObject", EngineTypeCamera},
    {"Module", "GameObject", EngineTypeModule},
    {"Sprite", "GameObject", EngineTypeSprite},
    {"TrackCamera", "Camera", EngineTypeTrackCamera},
    {"Actor", "MeshObject", EngineTypeMeshObject},
    {"Window", "Sprite", EngineTypeSprite},
    {"UIWindow", "Sprite", EngineTypeSprite},
    {"Text", "GameObject", CScriptClass::NoType},
};

// A text shorter than the prefix is compared as a whole and so never matches: "java" does not
// start with "java.".
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

const char* EngineTypeClassName(int32_t typeId)
{
    // The first class of an id is its own (MeshObject before Actor, Sprite before Window).
    for (const SEngineClass& engineClass : EngineClasses)
        if (engineClass.m_iTypeId == typeId)
            return engineClass.m_sName;
    return "GameObject";
}

// The scan has to come last. RegisterClassByName returns a record that already exists, so classes
// the registrars made keep their parent and type id, and game classes find them as ancestors.
void CScriptManager::RegisterJavaClasses()
{
    for (int slot = 0; slot < int(ERegistrar::Count); ++slot)
        if (FRegistrar registrar = GetRegistrar(ERegistrar(slot)))
        {
            // One frame for each registrar, so that the local references it leaves behind end with
            // it instead of piling up over the whole start-up.
            CJavaLocalFrame frame(m_pEnv, 32);
            registrar();
        }
    if (!m_bRecording)
        RegisterClassDirectory("Java");
}

// Returns a local reference, so the caller needs a local frame around the call and a global
// reference if the class is to be kept. The name uses slashes, as JNI's FindClass wants. While
// recording, null comes back without a report.
jclass CScriptManager::LoadJavaClass(const char* name)
{
    JNIEnv* env = m_pEnv;
    jclass classRef = env ? env->FindClass(name) : nullptr;
    if (classRef || m_bRecording)
        return classRef;
    // The Throwable has to be fetched before the exception is cleared, and the exception cleared
    // before it is examined: JNI allows hardly any call while one is pending.
    jthrowable failure = env ? env->ExceptionOccurred() : nullptr;
    if (env)
        env->ExceptionClear();
    CrashLogPrintf("[CScriptManager::RegisterGSClassInternal] Class %s not found!\n", name);
    // A class that is there but will not load (its static initialiser threw, its file is damaged,
    // its parent is missing) says why; the VM's second attempt would only say that it failed.
    if (failure)
    {
        const std::string why = DescribeClassLoadFailure(failure, name);
        if (!why.empty())
            CrashLogPrintf("[CScriptManager::RegisterGSClassInternal] Class %s cannot be loaded: %s\n", name,
                           why.c_str());
        env->DeleteLocalRef(failure);
    }
    return nullptr;
}

// Follows getCause from the failure and joins the descriptions, giving "A; caused by B". The
// exception must already be cleared when this is called. It returns "" when Throwable's methods
// cannot be looked up or when the class itself is what is missing.
std::string CScriptManager::DescribeClassLoadFailure(jthrowable failure, const char* name)
{
    JNIEnv* env = m_pEnv;
    CJavaLocalFrame frame(env, 16);
    jclass throwable = env->FindClass("java/lang/Throwable");
    jclass missing = env->FindClass("java/lang/NoClassDefFoundError");
    jmethodID getMessage = throwable ? env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;") : nullptr;
    jmethodID getCause = throwable ? env->GetMethodID(throwable, "getCause", "()Ljava/lang/Throwable;") : nullptr;
    // A lookup that failed leaves its error pending; the null checks below tell the result, so the
    // error itself is dropped.
    env->ExceptionClear();
    if (!getMessage || !getCause)
        return {};
    // No class of that name: the line before says all.
    if (missing && env->IsInstanceOf(failure, missing))
    {
        auto message = static_cast<jstring>(env->CallObjectMethod(failure, getMessage));
        env->ExceptionClear();
        std::string text = message ? JavaStringToUtf8(env, message) : std::string();
        // Brings a dotted name into the slash form of the argument. For "game/Orc" the message
        // "game/Orc" means there is no such class and nothing is added, while "game/Monster" means
        // that another class it needs is missing, and that is described.
        std::replace(text.begin(), text.end(), '.', '/');
        if (text == name)
            return {};
    }
    // What was thrown, then what caused it: an initialiser's exception is the cause of the
    // ExceptionInInitializerError, with the Java line it was thrown at.
    std::string text;
    jthrowable cause = failure;
    // The limit also ends a ring of causes longer than one; a Throwable that names itself as its
    // cause is caught by IsSameObject below.
    for (int depth = 0; cause && depth < MaxDescribedCauses; ++depth)
    {
        // DescribeJavaException needs somewhere to put this; the text is used whether or not Java
        // could run.
        bool javaRan = true;
        text += (depth ? "; caused by " : "") + DescribeJavaException(cause, javaRan);
        auto next = static_cast<jthrowable>(env->CallObjectMethod(cause, getCause));
        env->ExceptionClear();
        if (next && env->IsSameObject(next, cause))
            next = nullptr;
        cause = next;
    }
    return text;
}

// The frame may close on return because AppendRecordOf has by then taken a global reference to the
// class. A record of the same name is not looked for; callers that want just one use FindClass
// first.
CScriptClass& CScriptManager::AppendRecord(const char* name)
{
    CJavaLocalFrame frame(m_pEnv, 4);
    return AppendRecordOf(name, LoadJavaClass(name));
}

// The registry is a list, so the address given out here stays good until RemoveClass. The index
// key is a view of the record's own m_sName, which therefore must not change while the record is
// registered.
CScriptClass& CScriptManager::AppendRecordOf(const char* name, jclass classRef)
{
    CScriptClass& record = m_aClasses.emplace_back();
    record.m_sName = name;
    // Keeps an entry that is already there: a second record of a name joins the list, but
    // FindClass goes on answering the first.
    m_ClassesByName.try_emplace(record.m_sName, &record);
    // Without a class the environment is not touched, so this also works when there is no VM.
    // RemoveClass releases the reference.
    record.m_pClass = classRef ? m_pEnv->NewGlobalRef(classRef) : nullptr;
    return record;
}

// Makes a record even when the name is taken; RegisterGSClassUnder is the form that checks. The
// parent's methods and fields are copied first, then the lifecycle methods are looked up on the
// class itself.
CScriptClass* CScriptManager::RegisterGSClassInternal(const char* name, CScriptClass* parent, int32_t typeId)
{
    CScriptClass& record = AppendRecord(name);
    record.m_pParent = parent;
    // NoType with a parent takes the parent's id; NoType without a parent stays NoType, and an
    // explicit id is kept as given.
    record.m_iTypeId = typeId == CScriptClass::NoType && parent ? parent->m_iTypeId : typeId;
    if (parent)
    {
        // These are copies taken once, at this moment, so a parent's methods and fields should be
        // registered before its subclasses are.
        for (const CScriptMethod& method : parent->m_aMethods)
            record.m_aMethods.push_back(method);
        for (const CScriptField& field : parent->m_aFields)
            record.m_aFields.push_back(field);
    }
    JNIEnv* env = m_pEnv;
    auto classRef = static_cast<jclass>(record.m_pClass);
    // No class to ask, because the VM could not load it or there is none: the record keeps what it
    // inherited, and its lifecycle slots are not filled.
    if (!classRef)
        return &record;

    struct SStandardMethod
    {
        const char* m_sName;
        const char* m_sSignature;
        // The member of the record that receives the method, so one loop can fill five different
        // slots.
        CScriptMethod* CScriptClass::*m_pSlot;
    };
    // The lifecycle methods by their table's names and signatures (the reference lists them).
    static const SStandardMethod StandardMethods[] = {
        {LifecycleMethod(LifecycleOnCreate).m_sMethod, LifecycleMethod(LifecycleOnCreate).m_sSignature,
         &CScriptClass::m_pOnCreate},
        {LifecycleMethod(LifecycleOnDestroy).m_sMethod, LifecycleMethod(LifecycleOnDestroy).m_sSignature,
         &CScriptClass::m_pOnDestroy},
        {LifecycleMethod(LifecycleSetDefaultAttributes).m_sMethod,
         LifecycleMethod(LifecycleSetDefaultAttributes).m_sSignature, &CScriptClass::m_pSetDefaultAttributes},
        {"SetStateNoEnter", "(Ljava/lang/String;)V", &CScriptClass::m_pSetStateNoEnter},
        {LifecycleMethod(LifecycleOnLoadChunk).m_sMethod, LifecycleMethod(LifecycleOnLoadChunk).m_sSignature,
         &CScriptClass::m_pOnLoadChunk},
    };
    for (const SStandardMethod& standard : StandardMethods)
    {
        // GetMethodID also searches the superclasses, so a class that does not override OnCreate
        // still gets a slot, through the method it inherits.
        jmethodID method = env->GetMethodID(classRef, standard.m_sName, standard.m_sSignature);
        if (method)
            record.*standard.m_pSlot = record.AddMethod(method, standard.m_sName, standard.m_sSignature);
        else
            env->ExceptionClear();
    }
    return &record;
}

CScriptClass* CScriptManager::RegisterGSClassUnder(const char* name, CScriptClass* parent, int32_t typeId)
{
    if (CScriptClass* existing = FindClass(name))
        return existing;
    return RegisterGSClassInternal(name, parent, typeId);
}

// The parent is checked before anything is made, so a failed call leaves the registry as it was.
// The name itself is not checked: registering it twice appends a second record, which FindClass
// does not return.
CScriptClass* CScriptManager::RegisterGSClass(const char* name, int32_t typeId, const char* parentName)
{
    CScriptClass* parent = FindClass(parentName);
    if (!parent)
    {
        CrashLogPrintf("[CScriptManager::RegisterGSClass] Class %s not found!\n", parentName);
        return nullptr;
    }
    return RegisterGSClassInternal(name, parent, typeId);
}

// An existing record is returned before the parent is looked at, so parentName matters only for a
// new one.
CScriptClass* CScriptManager::RegisterGSClass(const char* name, const char* parentName)
{
    if (CScriptClass* existing = FindClass(name))
        return existing;
    return RegisterGSClass(name, CScriptClass::NoType, parentName);
}

CScriptClass* CScriptManager::RegisterEngineClass(const char* name)
{
    for (const SEngineClass& engineClass : EngineClasses)
        if (std::strcmp(engineClass.m_sName, name) == 0)
            return RegisterGSClass(engineClass.m_sName, engineClass.m_iTypeId, engineClass.m_sParent);
    CrashLogPrintf("[CScriptManager::RegisterEngineClass] %s is not an engine class\n", name);
    return nullptr;
}

// The record is made even when the VM lacks the class, with m_pClass null. The "not found" line is
// therefore written once, since later calls find the record.
CScriptClass* CScriptManager::FindOrCreateClass(const char* name)
{
    if (CScriptClass* existing = FindClass(name))
        return existing;
    // A bare record: no parent, no type, no standard methods.
    return &AppendRecord(name);
}

// The pointer is only compared by address until it is found in the list, so one that is no longer
// registered gives false without being read. On success the caller's pointer is dead.
bool CScriptManager::RemoveClass(CScriptClass* record)
{
    auto entry = m_aClasses.begin();
    while (entry != m_aClasses.end() && &*entry != record)
        ++entry;
    if (entry == m_aClasses.end())
        return false;
    // Subclass records hold a plain pointer to their parent, which would dangle if the parent went
    // first.
    for (const CScriptClass& other : m_aClasses)
        if (other.m_pParent == record)
            return false;
    // Nothing may go on pointing at the record: the field and replication set-up remember the
    // last class they served.
    if (m_pFieldRegistrationClass == record)
        m_pFieldRegistrationClass = nullptr;
    if (m_pReplicationInitClass == record)
        m_pReplicationInitClass = nullptr;
    if (record->m_pClass && m_pEnv)
        m_pEnv->DeleteGlobalRef(record->m_pClass);
    // The index entry has to go before the record does, because its key points into the record's
    // name. When the entry belongs to another record of the same name, it stays untouched.
    if (auto indexed = m_ClassesByName.find(record->m_sName); indexed != m_ClassesByName.end() && indexed->second == record)
    {
        m_ClassesByName.erase(indexed);
        // Another record of the name is found from now on.
        for (CScriptClass& other : m_aClasses)
            if (&other != record && other.m_sName == record->m_sName)
            {
                // The key is taken from the surviving record's own name, and the earliest one left
                // in registration order wins, as it would have at registration.
                m_ClassesByName.emplace(other.m_sName, &other);
                break;
            }
    }
    // Last, because this destroys the record and the name that the steps above still read.
    m_aClasses.erase(entry);
    return true;
}

// Matches byte for byte, case included, and packages are written with slashes as they were
// registered: "a/B", not "a.B".
CScriptClass* CScriptManager::FindClass(const char* name) const
{
    if (!name)
        return nullptr;
    const auto found = m_ClassesByName.find(std::string_view(name));
    return found != m_ClassesByName.end() ? found->second : nullptr;
}

// For callers that do not hold the host; null also while there is none.
CScriptClass* FindScriptClass(const char* name)
{
    CScriptManager* manager = CScriptManager::Instance();
    return manager && name ? manager->FindClass(name) : nullptr;
}

// Asks the VM about one record after another in registration order, so it costs far more than
// FindClass. Where two records share a class, the earlier is returned.
CScriptClass* CScriptManager::FindClassByJClass(jclass classRef) const
{
    if (!classRef || !m_pEnv)
        return nullptr;
    // References of one class differ in value; only the VM can tell they are the same.
    for (const CScriptClass& record : m_aClasses)
        if (record.m_pClass && m_pEnv->IsSameObject(record.m_pClass, classRef))
            return const_cast<CScriptClass*>(&record);
    return nullptr;
}

// The number should be one that was really assigned: after ResetReplicationNumbers every record
// holds -1, and a search for -1 would simply give the first of them.
CScriptClass* CScriptManager::FindClassByReplicationId(int32_t number) const
{
    for (const CScriptClass& record : m_aClasses)
        if (record.m_iReplicationClassNumber == number)
            return const_cast<CScriptClass*>(&record);
    return nullptr;
}

void CScriptManager::ResetReplicationNumbers()
{
    for (CScriptClass& record : m_aClasses)
        record.m_iReplicationClassNumber = -1;
}

void CScriptManager::AddClientSlot()
{
    for (CScriptClass& record : m_aClasses)
        if (record.IsReplicated())
            record.AddClientSlot();
}

// The same index is removed from every replicated record, so their slots have to stand in the same
// client order.
void CScriptManager::RemoveClientSlot(size_t index)
{
    for (CScriptClass& record : m_aClasses)
        if (record.IsReplicated())
            record.RemoveClientSlot(index);
}

// The file names become class names without the folder, to be found through the VM's class path. A
// missing or empty folder is passed over silently. A name may already be registered when its turn
// comes, as the ancestor of an earlier one.
void CScriptManager::RegisterClassDirectory(const char* folder)
{
    std::vector<std::string> files = CFileSystem::ListDirectory(folder, "*.class");
    if (files.empty())
        return;
    ConsolePrintf("Registering Java classes...\n");
    std::vector<std::string> names = ClassScanOrder(files);
    for (const std::string& name : names)
        RegisterClassByName(name.c_str());
}

// Sorts pairs of the upper-cased and the real name. "ab" comes before "a_x", since "AB" and "A_X"
// differ at 'B' (0x42) and '_' (0x5F). "Foo" and "foo" share a key, and then the real name
// decides, "Foo" first.
std::vector<std::string> ClassScanOrder(const std::vector<std::string>& files)
{
    // (upper-cased name, name): classes are registered, and effect classes built, in the order
    // of the upper-cased names' bytes whatever the file system lists, so that every machine
    // builds the same definitions.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const std::string& file : files)
    {
        // Inner and anonymous classes belong to their outer class.
        if (file.find('$') != std::string::npos)
            continue;
        std::string upper = file;
        for (char& c : upper)
            c = UpperAscii(c);
        // Upper-casing replaces single bytes, so a position found in the upper-cased text also
        // fits the real name: "Foo.class" gives 3, the key "FOO" and the name "Foo". At 0 there
        // would be no name left.
        const size_t extension = upper.rfind(".CLASS");
        if (extension == std::string::npos || extension == 0)
            continue;
        upper.resize(extension);
        keyed.emplace_back(std::move(upper), file.substr(0, extension));
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& entry : keyed)
        names.push_back(std::move(entry.second));
    return names;
}

// Climbs the superclasses by recursion until it meets a registered class or one of Java's own. If
// Orc extends Monster and Monster extends the registered Actor, Orc's turn registers Monster below
// Actor and then Orc below Monster; Monster's own turn in the scan finds it done. Null comes back
// only without a JNI environment.
CScriptClass* CScriptManager::RegisterClassByName(const char* name)
{
    if (CScriptClass* existing = FindClass(name))
        return existing;
    JNIEnv* env = m_pEnv;
    if (!env)
        return nullptr;

    std::string superName;
    bool loaded = false;
    {
        // The frame closes before the recursion below, so a deep chain of superclasses does not
        // hold local references at every level. Only the superclass name, copied as text, leaves
        // the block.
        CJavaLocalFrame frame(env, 16);
        jclass classRef = LoadJavaClass(name);
        loaded = classRef != nullptr;
        jclass superClass = classRef ? env->GetSuperclass(classRef) : nullptr;
        if (superClass)
        {
            char buffer[512];
            GetClassName(superClass, buffer, sizeof buffer);
            superName = buffer;
        }
    }

    CScriptClass* record;
    // The bare record keeps the name known, so a later lookup does not load and report it again.
    // FindOrCreateClass would try the load a second time.
    if (!loaded)
        record = &AppendRecordOf(name, nullptr);  // reported once, above
    else if (!superName.empty() && !StartsWith(superName, "java.") && !StartsWith(superName, "javax."))
    {
        // Class.getName separates packages with dots, while the registry and JNI's FindClass use
        // slashes: "a.b.C" becomes "a/b/C".
        for (char& c : superName)
            if (c == '.')
                c = '/';
        CScriptClass* parent = RegisterClassByName(superName.c_str());
        // NoType lets the engine type come down the chain from the nearest engine class, so a game
        // class below Actor gets the type id of a MeshObject.
        record = RegisterGSClassInternal(name, parent, CScriptClass::NoType);
    }
    else
        record = FindOrCreateClass(name);
    // Set on the records made here, ancestors reached by recursion included. Classes from the
    // registrars returned at the top and are not marked by this call.
    record->m_bGameClass = true;

    // Game classes get their fields and replication sets before the first level loads.
    if (record->IsKindOfClass("GameObject"))
    {
        // The peer's constructor and set-up run game code. Whatever that throws is reported and
        // cleared before the next JNI calls, so one broken class does not disturb those after it.
        CreateJavaPeer(nullptr, record);
        CheckJavaException();
        CheckGameClass(*record);
    }
    CheckJavaException();
    return record;
}

// Works in two stages: the native's record and its function's slot are filled in any case, then
// the function is bound in the VM if there is one. A false result therefore still leaves a record,
// with m_bBound false. In the argument masks, bit n stands for argument n, counted from 0.
bool CScriptManager::RegisterNative(const SNativeEntry& entry, const char* className, int32_t objectRule)
{
    CScriptClass* record = FindOrCreateClass(className);
    // The slot keeps a pointer to this record, which holds because a deque does not move its
    // elements when it grows at the end.
    SNativeRecord& native = m_aNatives.emplace_back();
    native.m_sClass = className;
    native.m_sMethod = entry.m_sMethod;
    native.m_sSignature = entry.m_sSignature;
    native.m_sDescription = entry.m_sDescription;
    // A static native has no self to check, whatever the table says. Otherwise the entry's own
    // rule goes before the table's.
    native.m_iObject = entry.m_bStatic                            ? NativeObjectUnused
                       : entry.m_iObject == NativeObjectOfTable ? objectRule
                                                                : entry.m_iObject;
    native.m_uReferences = entry.m_uReferences;
    native.m_uNullable = entry.m_uNullable;
    native.m_uRefusedInside = entry.m_uRefusedInside;
    // References 0b011 with nullable 0b010 leave 0b001: only argument 0 must not be null.
    native.m_uRequired = entry.m_uReferences & ~entry.m_uNullable;
    // For "(LVector;F)Z" with no exemption, the vector is bit 0 and the float bit 1, so m_uFinite
    // is 0b11 and m_uFiniteObjects 0b01, the part whose numbers sit inside a Java object.
    native.m_uFinite = (entry.m_uNumbers | entry.m_uVectors | entry.m_uRects) & ~entry.m_uAnyNumber;
    native.m_uFiniteObjects = native.m_uFinite & (entry.m_uVectors | entry.m_uRects);
    native.m_uVectors = entry.m_uVectors;
    native.m_uRects = entry.m_uRects;
    for (int n = 0; n < entry.m_uArgumentCount; ++n)
        if (native.m_uFiniteObjects & (1u << n))
        {
            // The array takes the first MaxGuardReads positions while the count goes on, so the
            // count can be larger than the number of positions stored.
            if (native.m_uFiniteObjectCount < SNativeRecord::MaxGuardReads)
                native.m_auFiniteObjects[native.m_uFiniteObjectCount] = uint8_t(n);
            ++native.m_uFiniteObjectCount;
        }
    // The three masks are cut down to arguments that are checked at all; a bit for an exempted
    // argument has no effect.
    native.m_uNaN = entry.m_uNaN & native.m_uFinite;
    native.m_uPlusInfinity = entry.m_uPlusInfinity & native.m_uFinite;
    native.m_uMinusInfinity = entry.m_uMinusInfinity & native.m_uFinite;
    native.m_uArgumentCount = entry.m_uArgumentCount;
    native.m_bStatic = entry.m_bStatic;
    native.m_bBound = false;
    native.m_bAnyThread = entry.m_bAnyThread;
    native.m_dRefused = entry.m_dRefused;
    native.m_pEngineEnv = m_pEnv;
    // The environment and type cache are copied as they are now, so both have to exist before the
    // tables are registered.
    native.m_pTypes = m_pTypeCache;

    // One guard per function names one native: a function registered twice would be refused
    // under the first one's name.
    SNativeSlot& slot = *entry.m_pSlot;
    // The record pointer is followed only when this host filled the slot; one left by another host
    // would point into that host's records.
    if (slot.m_pOwner == this && slot.m_pRecord)
        CrashLogPrintf("[CScriptManager::RegisterNative] %s.%s shares its function with %s.%s\n", className,
                       entry.m_sMethod, slot.m_pRecord->m_sClass.c_str(), slot.m_pRecord->m_sMethod.c_str());
    // Starts from an empty slot, so the self handle and the engine environment, which are set
    // further down only in some cases, do not survive from an earlier registration.
    slot = SNativeSlot {};
    slot.m_pRecord = &native;
    slot.m_pOwner = this;
    slot.m_pTypes = native.m_pTypes;
    // Plain numbers and required references go together here; numbers inside vectors and rects
    // have a mask of their own. In the example above this gives 0b10 | 0b01.
    slot.m_uRefusable = (native.m_uFinite & ~native.m_uFiniteObjects) | native.m_uRequired;
    slot.m_uFiniteObjects = native.m_uFiniteObjects;
    slot.m_uVectors = native.m_uVectors;
    slot.m_iObject = native.m_iObject;
    slot.m_uFiniteObjectCount = native.m_uFiniteObjectCount;
    native.m_pSlot = &slot;

    if (m_bRecording || !record || !record->m_pClass || !m_pEnv)
        return false;
    jclass gameObject = GetGameObjectJClass();
    // A field id is valid only for objects of the class that declares it or its subclasses, so
    // ThisID is offered only where self is sure to be a GameObject.
    if (!entry.m_bStatic && m_pThisIDField && gameObject &&
        m_pEnv->IsAssignableFrom(static_cast<jclass>(record->m_pClass), gameObject))
        slot.m_pSelfHandle = native.m_pSelfHandle = m_pThisIDField->m_pFieldId;
    const CJavaTypeCache* types = native.m_pTypes;
    // True when whatever the checks need is at hand: the ThisID field if self is examined, and the
    // Vector and Rect classes if such arguments are. Otherwise the slot gets no environment, while
    // the record keeps its own.
    const bool usual = (native.m_iObject == NativeObjectUnused || native.m_pSelfHandle) &&
                       (!native.m_uFiniteObjects ||
                        (types && (!(native.m_uFiniteObjects & native.m_uVectors) || types->HasVectorClass()) &&
                         (!(native.m_uFiniteObjects & native.m_uRects) || types->HasRectClass())));
    slot.m_pEngineEnv = usual ? native.m_pEngineEnv : nullptr;
    JNINativeMethod method = {const_cast<char*>(entry.m_sMethod), const_cast<char*>(entry.m_sSignature),
                              entry.m_pGetFunction()};
    // A class that does not declare the native leaves a NoSuchMethodError pending, which is
    // reported and cleared here, so the rest of a table can still be bound.
    if (m_pEnv->RegisterNatives(static_cast<jclass>(record->m_pClass), &method, 1) < 0)
    {
        CheckJavaException();
        return false;
    }
    native.m_bBound = true;
    return true;
}

// Finds instance methods, inherited ones included; a static method is not found this way. A
// missing method is not reported, and the caller sees it from the null.
CScriptMethod* CScriptManager::GetMethod(CScriptClass* record, const char* methodName, const char* signature)
{
    if (!record || !record->m_pClass || !m_pEnv)
        return nullptr;
    jmethodID method = m_pEnv->GetMethodID(static_cast<jclass>(record->m_pClass), methodName, signature);
    if (!method)
    {
        m_pEnv->ExceptionClear();
        return nullptr;
    }
    return record->AddMethod(method, methodName, signature);
}

CScriptMethod* CScriptManager::GetMethod(const char* className, const char* methodName, const char* signature)
{
    return GetMethod(FindOrCreateClass(className), methodName, signature);
}

// Unlike GetMethod, this adds the record even with a null method id, so the handler id, name and
// signature are known for the class and for subclasses registered later, which copy them.
CScriptMethod* CScriptManager::RegisterClassHandler(CScriptClass* record, uint8_t handlerId, const char* methodName,
                                                    const char* signature)
{
    if (!record)
        return nullptr;
    jmethodID method = nullptr;
    if (record->m_pClass && m_pEnv)
    {
        method = m_pEnv->GetMethodID(static_cast<jclass>(record->m_pClass), methodName, signature);
        if (!method)
            m_pEnv->ExceptionClear();
    }
    CScriptMethod* handler = record->AddMethod(method, methodName, signature);
    handler->m_uHandlerId = handlerId;
    return handler;
}

CScriptMethod* CScriptManager::RegisterHandler(const char* className, uint8_t handlerId, const char* methodName,
                                               const char* signature)
{
    return RegisterClassHandler(FindOrCreateClass(className), handlerId, methodName, signature);
}

// The fixed table supplies the class, method and signature, so a pair it does not list is reported
// and nothing is recorded. A binding is listed even when the Java class turns out to lack the
// method.
CScriptMethod* CScriptManager::BindHandler(uint8_t handlerId, const char* className)
{
    const SHandlerBinding* binding = FindHandlerBinding(handlerId, className);
    if (!binding)
    {
        CrashLogPrintf("[CScriptManager::BindHandler] No handler %d on %s\n", int(handlerId), className);
        return nullptr;
    }
    m_aBoundHandlers.push_back(binding);
    return RegisterHandler(binding->m_sClass, binding->m_uId, binding->m_sMethod, binding->m_sSignature);
}

// Both the name and the type must fit: a float field asked for as an int is not found. A type
// index without a signature gives null before the VM is asked.
CScriptField* CScriptManager::GetFieldId(CScriptClass* record, const char* fieldName, int32_t typeIndex)
{
    const char* signature = JavaFieldSignature(typeIndex);
    if (!record || !record->m_pClass || !signature || !m_pEnv)
        return nullptr;
    jfieldID field = m_pEnv->GetFieldID(static_cast<jclass>(record->m_pClass), fieldName, signature);
    if (!field)
    {
        m_pEnv->ExceptionClear();
        return nullptr;
    }
    return record->AddField(field, fieldName, typeIndex);
}

CScriptField* CScriptManager::GetFieldId(const char* className, const char* fieldName, int32_t typeIndex)
{
    return GetFieldId(FindOrCreateClass(className), fieldName, typeIndex);
}

// Goes by the name alone, so a field already recorded with another type is returned as it is and
// typeIndex is not looked at.
CScriptField* CScriptManager::FindOrGetFieldId(CScriptClass* record, const char* fieldName, int32_t typeIndex)
{
    if (!record)
        return nullptr;
    if (CScriptField* existing = record->FindField(fieldName))
        return existing;
    return GetFieldId(record, fieldName, typeIndex);
}

// Ignores silently whatever it cannot use: a type not in the table, a call while no class is
// registering its fields, or a name the class already has, which includes those copied from its
// parent.
void CScriptManager::RegisterField(const char* fieldName, const char* typeName)
{
    // The texts Class.toString gives for the types a game may declare.
    static constexpr struct
    {
        const char* m_sTypeName;
        int32_t m_iTypeIndex;
    } TypeNames[] = {
        {"char", JavaFieldChar},
        {"int", JavaFieldInt},
        {"boolean", JavaFieldBoolean},
        {"float", JavaFieldFloat},
        {"class java.lang.String", JavaFieldString},
    };
    if (!fieldName || !typeName)
        return;
    int32_t typeIndex = -1;
    // Case does not matter, so "Float" is taken as "float", but the String entry needs its "class
    // " in front.
    for (const auto& type : TypeNames)
        if (CompareNoCase(type.m_sTypeName, typeName) == 0)
            typeIndex = type.m_iTypeIndex;
    CScriptClass* target = m_pFieldRegistrationClass;
    if (typeIndex < 0 || !target || target->FindField(fieldName))
        return;
    GetFieldId(target, fieldName, typeIndex);
}
