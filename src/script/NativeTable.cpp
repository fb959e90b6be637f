// Native registration from tables, the guard's checks and the refusals of running natives.
#include "script/NativeTable.h"

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/HandleTable.h"
#include "script/GSObject.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaTypeCache.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The first Java threads that called natives (by the thread's id, which the VM never gives
// twice), and the natives each called: a thread looping over natives is named once for each.
// Past them a thread is not named or remembered (a game that starts a thread for each task would
// grow the set for ever): the first such call of each native is said with its caller, the rest
// are counted, and their count is said in one line a second at most.
constexpr size_t OffThreadsNamed = 8;
std::mutex g_OffThreadLock;
std::vector<int64_t> g_aOffThreadsNamed;
std::set<std::pair<const SNativeRecord*, int64_t>> g_aOffThreadWarned;

// The calls past the named threads: the natives said in full, and the calls counted since the
// last line about them (in the order first counted). The lock above guards them.
struct SOffThreadCount
{
    const SNativeRecord* m_pRecord;
    int64_t m_iCalls;
};
std::set<const SNativeRecord*> g_aUnnamedSaid;
std::vector<SOffThreadCount> g_aUnnamedCounted;
int64_t g_iUnnamedLastSaid = 0;  // when a line about them was said last (CClock counts)
// Calls counted and not said, read without the lock by the frame's flush.
std::atomic<int64_t> g_iUnnamedPending {0};
constexpr int64_t UnnamedCountInterval = CClock::CounterFrequency;
// A count line names the natives called most; the rest are summed up.
constexpr size_t UnnamedNativesNamed = 4;

enum class EOffThreadCall
{
    First,           // of this native on a thread named: said with the thread's name
    Again,           // said before
    FirstUnnamed,    // of this native on the threads past the ones named: said with its caller
    Counted,         // counted
};

// The count line of the calls counted (empty when there are none, or none is due yet: a second
// after the last line, or at once with all); the lock is held.
std::string TakeUnnamedCountLocked(int64_t now, bool all)
{
    if (g_aUnnamedCounted.empty() || (!all && now - g_iUnnamedLastSaid < UnnamedCountInterval))
        return {};
    std::vector<SOffThreadCount> counted;
    counted.swap(g_aUnnamedCounted);
    g_iUnnamedLastSaid = now;
    int64_t calls = 0;
    for (const SOffThreadCount& count : counted)
        calls += count.m_iCalls;
    g_iUnnamedPending.fetch_sub(calls, std::memory_order_relaxed);
    std::stable_sort(counted.begin(), counted.end(),
                     [](const SOffThreadCount& a, const SOffThreadCount& b) { return a.m_iCalls > b.m_iCalls; });
    std::string line = "WARNING: " + std::to_string(calls) + " more call" + (calls == 1 ? "" : "s") +
                       " of natives on Java threads not named here, not on the engine's, were refused (natives "
                       "belong to the engine's thread): ";
    int64_t others = 0;
    for (size_t i = 0; i < counted.size(); ++i)
    {
        if (i >= UnnamedNativesNamed)
        {
            others += counted[i].m_iCalls;
            continue;
        }
        const SNativeRecord* record = counted[i].m_pRecord;
        line += (i > 0 ? ", " : "") + record->m_sClass + "." + record->m_sMethod + " " +
                std::to_string(counted[i].m_iCalls);
    }
    if (others > 0)
    {
        const size_t natives = counted.size() - UnnamedNativesNamed;
        line += ", and " + std::to_string(natives) + " other native" + (natives == 1 ? "" : "s") + " " +
                std::to_string(others);
    }
    return line + "\n";
}

// What a call on another thread than the engine's is: countLine takes a count line that is due.
EOffThreadCall NoteOffThreadCall(const SNativeRecord* record, int64_t thread, std::string& countLine)
{
    std::lock_guard lock(g_OffThreadLock);
    if (std::find(g_aOffThreadsNamed.begin(), g_aOffThreadsNamed.end(), thread) == g_aOffThreadsNamed.end())
    {
        if (g_aOffThreadsNamed.size() >= OffThreadsNamed)
        {
            const int64_t now = CClock::Counter();
            if (g_aUnnamedSaid.insert(record).second)
            {
                if (g_aUnnamedCounted.empty())
                    g_iUnnamedLastSaid = now;
                return EOffThreadCall::FirstUnnamed;
            }
            auto count = std::find_if(g_aUnnamedCounted.begin(), g_aUnnamedCounted.end(),
                                      [record](const SOffThreadCount& entry) { return entry.m_pRecord == record; });
            if (count == g_aUnnamedCounted.end())
                g_aUnnamedCounted.push_back({record, 1});
            else
                ++count->m_iCalls;
            g_iUnnamedPending.fetch_add(1, std::memory_order_relaxed);
            countLine = TakeUnnamedCountLocked(now, false);
            return EOffThreadCall::Counted;
        }
        g_aOffThreadsNamed.push_back(thread);
    }
    return g_aOffThreadWarned.emplace(record, thread).second ? EOffThreadCall::First : EOffThreadCall::Again;
}

// Whether an engine object is of the engine type a native needs. A class that answers IsKindOf as
// its base does (the track camera) is named by its own id.
bool FitsEngineType(const CGSObject* object, int32_t engineType)
{
    return engineType <= EngineTypeGameObject || object->GetTypeId() == engineType || object->IsKindOf(engineType);
}

// "the object" or "argument 2 (Camera)": what a refusal speaks of.
std::string Subject(const SNativeRecord* record, int argument)
{
    if (argument == 0)
        return "the object";
    std::string subject = "argument " + std::to_string(argument);
    if (record)
        subject += " (" + JavaTypeOfSignature(record->m_sSignature, argument) + ")";
    return subject;
}

// The engine object of a Java object when it is of the wanted engine type; otherwise null, with
// the reason in reason. Text is made only for a refusal: the admitted path allocates nothing.
CGSObject* Examine(CScriptManager* manager, JNIEnv* env, jobject object, int32_t engineType,
                   const SNativeRecord* record, int argument, std::string& reason)
{
    if (!manager)
        return nullptr;
    CGSObject* found = nullptr;
    int32_t handle = 0;
    const EJavaObjectState state = manager->ExamineNativeObject(env, object, found, handle);
    if (state == EJavaObjectState::Live && FitsEngineType(found, engineType))
        return found;
    reason = Subject(record, argument);
    switch (state)
    {
    case EJavaObjectState::Null:
        reason += " is null";
        break;
    case EJavaObjectState::NotGameObject:
        reason += std::string(" is not a GameObject but a ") + manager->GetObjectClassName(object);
        break;
    case EJavaObjectState::Detached:
        reason += " has no engine object (deleted, or not made by the engine)";
        break;
    case EJavaObjectState::Deleted:
        reason += " is deleted (its ThisID " + std::to_string(handle) + " is stale)";
        break;
    case EJavaObjectState::Foreign:
        reason += " holds a foreign handle (its ThisID " + std::to_string(handle) + " names no GameObject)";
        break;
    case EJavaObjectState::Live:
    {
        CScriptClass* objectClass = found->GetClass();
        reason += std::string(" is a ") + (objectClass ? objectClass->m_sName.c_str() : "GameObject") + " without a " +
                  EngineTypeClassName(engineType) + " engine object";
        break;
    }
    }
    return nullptr;
}

// The Java spelling of the field descriptor at text[at]; at moves past it.
std::string TakeJavaType(std::string_view text, size_t& at)
{
    int dimensions = 0;
    while (at < text.size() && text[at] == '[')
    {
        ++dimensions;
        ++at;
    }
    if (at >= text.size())
        return {};
    std::string type;
    switch (text[at++])
    {
    case 'Z': type = "boolean"; break;
    case 'B': type = "byte"; break;
    case 'C': type = "char"; break;
    case 'S': type = "short"; break;
    case 'I': type = "int"; break;
    case 'J': type = "long"; break;
    case 'F': type = "float"; break;
    case 'D': type = "double"; break;
    case 'V': type = "void"; break;
    case 'L':
    {
        const size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            return {};
        type = std::string(text.substr(at, end - at));
        at = end + 1;
        if (const size_t slash = type.rfind('/'); slash != std::string::npos)
            type = type.substr(slash + 1);
        break;
    }
    default:
        return {};
    }
    for (int i = 0; i < dimensions; ++i)
        type += "[]";
    return type;
}
}  // namespace

std::string JavaTypeOfSignature(std::string_view signature, int argument)
{
    if (signature.empty() || signature[0] != '(')
        return {};
    size_t at = 1;
    for (int n = 1; at < signature.size() && signature[at] != ')'; ++n)
    {
        std::string type = TakeJavaType(signature, at);
        if (type.empty())
            return {};
        if (n == argument)
            return type;
    }
    if (argument != 0 || at >= signature.size())
        return {};
    ++at;
    return TakeJavaType(signature, at);
}

// --- The guard ---------------------------------------------------------------------------------

bool CNativeCall::Admit(JNIEnv* env, jobject self, const jobject* references, const double* numbers)
{
    const SNativeRecord* record = m_pRecord;
    if (!record)
        return true;
    // Engine structures are the frame's alone and take no locks: another thread's native would
    // race it (and a Java thread of the game is the engine's own only in name).
    if (env != record->m_pEngineEnv && !record->m_bAnyThread) [[unlikely]]
    {
        RefuseOffThread(env);
        return false;
    }
    if (record->m_pSelfHandle)
        m_pSelf = self;
    if (record->m_iObject != NativeObjectUnused)
    {
        const CGSObject* found = m_pSelf ? GetSelfObject(env) : nullptr;
        const bool fits = found && (record->m_iObject <= EngineTypeGameObject || FitsEngineType(found, record->m_iObject));
        if (!fits && !ExamineSelf(env, self)) [[unlikely]]
            return false;
    }
    // Before the nulls: a Vector that is null holds no number to refuse, and is refused below.
    if (!AdmitNumbers(references, numbers))
        return false;
    for (int n = 1; n <= record->m_uArgumentCount; ++n)
        if ((record->m_uRequired & (1u << (n - 1))) && !references[n - 1]) [[unlikely]]
        {
            Refuse((Subject(record, n) + " is null").c_str());
            return false;
        }
    return true;
}

bool CNativeCall::ReadObjectsAgain(const jobject* references)
{
    const SNativeRecord* record = m_pRecord;
    if (m_iRead < 0)
    {
        m_iRead = 0;
        const CJavaTypeCache* types = m_pManager ? m_pManager->GetTypeCache() : nullptr;
        JNIEnv* env = m_pManager ? m_pManager->GetEnv() : nullptr;
        if (!types || !env)
            return true;
        const int count = std::min<int>(record->m_uFiniteObjectCount, SNativeRecord::MaxGuardReads);
        for (int i = 0; i < count; ++i)
        {
            const int n = record->m_auFiniteObjects[i];
            const jobject object = references[n];
            if (!object)
                continue;
            SReadObject& read = m_aRead[m_iRead++];
            read.m_pObject = object;
            read.m_vValues = ReadFields(env, types, object, record->m_uVectors & (1u << n));
        }
    }
    for (int i = 0; i < m_iRead; ++i)
    {
        const TFloats& v = m_aRead[i].m_vValues;
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3])) [[unlikely]]
            return false;
    }
    return record->m_uFiniteObjectCount <= SNativeRecord::MaxGuardReads;
}

bool CNativeCall::AdmitNumbers(const jobject* references, const double* numbers)
{
    const SNativeRecord* record = m_pRecord;
    ReadObjectsAgain(references);
    const CJavaTypeCache* types = m_pManager ? m_pManager->GetTypeCache() : nullptr;
    JNIEnv* env = m_pManager ? m_pManager->GetEnv() : nullptr;
    char reason[160];
    for (int n = 1; n <= record->m_uArgumentCount; ++n)
    {
        const uint32_t bit = 1u << (n - 1);
        if (!(record->m_uFinite & bit))
            continue;
        const jobject object = references[n - 1];
        if (record->m_uVectors & bit)
        {
            float v[3] = {};
            if (!object || !types || !env)
                continue;
            if (!FindRead(object, v, 3))
                types->ReadVector(env, object, v);
            if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))
                continue;
            snprintf(reason, sizeof reason, "argument %d (Vector) has a component that is not a finite number "
                     "(%g, %g, %g)", n, double(v[0]), double(v[1]), double(v[2]));
        }
        else if (record->m_uRects & bit)
        {
            float rect[4] = {};  // top, bottom, left, right
            if (!object || !types || !env)
                continue;
            if (!FindRead(object, rect, 4))
                types->ReadRect(env, object, rect);
            if (std::isfinite(rect[0]) && std::isfinite(rect[1]) && std::isfinite(rect[2]) && std::isfinite(rect[3]))
                continue;
            snprintf(reason, sizeof reason, "argument %d (Rect) has a side that is not a finite number (left %g, "
                     "right %g, top %g, bottom %g)", n, double(rect[2]), double(rect[3]), double(rect[0]),
                     double(rect[1]));
        }
        else
        {
            // The kinds the native's own rule takes reach it.
            const double value = numbers[n - 1];
            const uint32_t admitted = std::isnan(value) ? record->m_uNaN
                                      : value > 0.0     ? record->m_uPlusInfinity
                                                        : record->m_uMinusInfinity;
            if (std::isfinite(value) || (admitted & bit))
                continue;
            snprintf(reason, sizeof reason, "argument %d (%g) is not a finite number", n, value);
        }
        Refuse(reason);
        return false;
    }
    return true;
}

void CNativeCall::ForgetObject(const CGSObject* object)
{
    for (CNativeCall* call = Running(); call; call = static_cast<CNativeCall*>(call->m_pOuter))
        if (call->m_pSelfObject == object)
            call->m_pSelfObject = nullptr;
}

CGSObject* CNativeCall::FindSelfObjectLater(JNIEnv* env)
{
    return FindSelfObject(env, m_pSelf, m_pRecord->m_pSelfHandle);
}

bool CNativeCall::ExamineSelf(JNIEnv* env, jobject self)
{
    // The full examination, with its type test of self: only a refusal, or a native of a class
    // that is not a GameObject, pays for it.
    std::string reason;
    if (Examine(m_pManager, env, self, m_pRecord->m_iObject, m_pRecord, 0, reason))
        return true;
    Refuse(reason.c_str());
    return false;
}

void CNativeCall::RefuseOffThread(JNIEnv* env)
{
    m_bWarned = true;
    CScriptManager* manager = m_pManager;
    int64_t threadId = 0;
    const std::string thread = manager ? manager->GetJavaThreadName(env, threadId) : std::string();
    std::string countLine;
    const EOffThreadCall call = NoteOffThreadCall(m_pRecord, threadId, countLine);
    if (call == EOffThreadCall::Again)
        return;
    if (call == EOffThreadCall::Counted)
    {
        if (!countLine.empty())
            CrashLogPrintf("%s", countLine.c_str());
        return;
    }
    const std::string caller = manager ? manager->GetThreadCallerLocation(env, true) : std::string();
    const char* from = caller.empty() ? "outside Java" : caller.c_str();
    if (call == EOffThreadCall::First)
        CrashLogPrintf("WARNING: %s.%s: called on the Java thread \"%s\", not on the engine's (natives belong to the "
                       "engine's thread); called from %s\n",
                       m_pRecord->m_sClass.c_str(), m_pRecord->m_sMethod.c_str(), thread.c_str(), from);
    else
        CrashLogPrintf("WARNING: %s.%s: called on a Java thread not named here, not on the engine's (natives belong "
                       "to the engine's thread; past the first %zu threads a native's first call is said, and its "
                       "later ones are counted and said once a second); called from %s\n",
                       m_pRecord->m_sClass.c_str(), m_pRecord->m_sMethod.c_str(), OffThreadsNamed, from);
}

void SayOffThreadCounts(bool all)
{
    if (g_iUnnamedPending.load(std::memory_order_relaxed) == 0)
        return;
    std::string countLine;
    {
        std::lock_guard lock(g_OffThreadLock);
        countLine = TakeUnnamedCountLocked(CClock::Counter(), all);
    }
    if (!countLine.empty())
        CrashLogPrintf("%s", countLine.c_str());
}

void ForgetOffThreadCalls()
{
    SayOffThreadCounts(true);
    std::lock_guard lock(g_OffThreadLock);
    g_aOffThreadsNamed.clear();
    g_aOffThreadWarned.clear();
    g_aUnnamedSaid.clear();
    g_aUnnamedCounted.clear();
    g_iUnnamedPending.store(0, std::memory_order_relaxed);
}

void CNativeCall::Refuse(const char* reason)
{
    if (m_bWarned)
        return;
    m_bWarned = true;
    const char* caller = CallerLocation();
    CrashLogPrintf("WARNING: %s.%s: %s; called from %s\n", m_pRecord ? m_pRecord->m_sClass.c_str() : "?",
                   m_pRecord ? m_pRecord->m_sMethod.c_str() : "?", reason, *caller ? caller : "outside Java");
}

const char* CNativeCall::CallerLocation() const
{
    CScriptManager* manager = m_pManager ? m_pManager : CScriptManager::Instance();
    // Naming the caller calls Java, which a pending exception forbids.
    if (manager && manager->GetEnv() && !manager->GetEnv()->ExceptionCheck())
        return manager->GetJavaCallerLocation(true);
    return "";
}

// --- Inside a native ---------------------------------------------------------------------------

void RefuseNativeCall(const char* reasonFormat, ...)
{
    CNativeCall* call = CNativeCall::Running();
    // Whole, as far as the log takes a line: a reason names files, folders and objects of any
    // length, and its end (the caller) must not be cut off. Only a refusal pays for the room.
    va_list arguments;
    va_start(arguments, reasonFormat);
    va_list again;
    va_copy(again, arguments);
    const int length = vsnprintf(nullptr, 0, reasonFormat, arguments);
    va_end(arguments);
    std::string reason(size_t(std::clamp(length, 0, int(LogBufferSize) - 1)), '\0');
    vsnprintf(reason.data(), reason.size() + 1, reasonFormat, again);
    va_end(again);
    if (call)
        call->Refuse(reason.c_str());
    else
        CrashLogPrintf("WARNING: %s\n", reason.c_str());
}

void BeginNativeItem()
{
    if (CNativeCall* call = CNativeCall::Running())
        call->BeginItem();
}

void RefuseNullArgument(int argument)
{
    CNativeCall* call = CNativeCall::Running();
    RefuseNativeCall("%s is null", Subject(call ? call->GetRecord() : nullptr, argument).c_str());
}

bool FloatArgument(double value, int argument, float& out)
{
    // Stored as a float, a double past its range is its infinity of that sign: the native's rule
    // judges it as it judges that infinity from Java, through the kinds its registration admits.
    const float number = float(value);
    bool admitted = std::isfinite(number);
    const CNativeCall* call = CNativeCall::Running();
    if (const SNativeRecord* record = call ? call->GetRecord() : nullptr; !admitted && record && argument >= 1 &&
                                                                         argument <= record->m_uArgumentCount)
    {
        const uint32_t bit = 1u << (argument - 1);
        const uint32_t kinds = std::isnan(number) ? record->m_uNaN
                               : number > 0.0f    ? record->m_uPlusInfinity
                                                  : record->m_uMinusInfinity;
        admitted = !(record->m_uFinite & bit) || (kinds & bit);
    }
    if (!admitted)
    {
        RefuseNativeCall("argument %d (%g) is not a number a float can hold", argument, value);
        return false;
    }
    out = number;
    return true;
}

CGSObject* FindNativeArgument(JNIEnv* env, jobject object, int32_t engineType, int argument)
{
    CNativeCall* call = CNativeCall::Running();
    std::string reason;
    CScriptManager* manager = call && call->GetManager() ? call->GetManager() : CScriptManager::Instance();
    CGSObject* found = Examine(manager, env, object, engineType, call ? call->GetRecord() : nullptr, argument, reason);
    if (!found)
        RefuseNativeCall("%s", reason.empty() ? "there is no script host" : reason.c_str());
    return found;
}

// --- Registration --------------------------------------------------------------------------------

void RegisterNativeTable(const char* className, int32_t objectRule, std::span<const SNativeEntry> natives)
{
    if (CScriptManager* manager = CScriptManager::Instance())
        manager->RegisterNativeTable(className, objectRule, natives);
}

void CScriptManager::RegisterNativeTable(const char* className, int32_t objectRule,
                                         std::span<const SNativeEntry> natives)
{
    for (const SNativeEntry& native : natives)
    {
        // The checking VM keeps a reference per registration: a frame each keeps long tables
        // inside the registrar's frame.
        CJavaLocalFrame frame(m_pEnv, 4);
        RegisterNative(native, className, objectRule);
    }
}
