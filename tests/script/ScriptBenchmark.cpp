// Costs of calling Java: a handler through the object's dispatch against a bare JNI call of the
// same method on the same object; and of natives called from Java: guarded as the engine's are,
// against baselines handed to the VM without a guard, one doing nothing, one doing the least any
// binding must (read ThisID, look the handle up) and one reading what a placing native reads.
// PlaceAgainstBare times a guarded placing native and its bare peer in turns, and prints their
// CPU time a call and the ratio:
//     taskset -c 2,3 script_benchmark --benchmark_filter=AgainstBare --benchmark_repetitions=5
#include "ScriptTestSupport.h"

#include "platform/HandleTable.h"
#include "platform/Thread.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
CScriptManager* g_pManager = nullptr;
CGSObject* g_pObject = nullptr;
CGSObject* g_pTypedObject = nullptr;
jfieldID g_pThisID = nullptr;
jfieldID g_pVectorX = nullptr;
jfieldID g_pVectorY = nullptr;
jfieldID g_pVectorZ = nullptr;

// An engine object of a type below GameObject, for natives that check their object's type.
constexpr int32_t BenchEngineType = EngineTypeControlObject;
class CBenchTypedObject : public CGSObject
{
public:
    explicit CBenchTypedObject(CScriptClass* record) : CGSObject(record) { m_iTypeId = BenchEngineType; }
    bool IsKindOf(int type) const override { return type == BenchEngineType || CGSObject::IsKindOf(type); }
};

void JAVA_Touch(JNIEnv* env, jobject self)
{
    benchmark::DoNotOptimize(GetNativeObject<CGSObject>(env, self));
}

void JAVA_TouchTyped(JNIEnv* env, jobject self)
{
    benchmark::DoNotOptimize(GetNativeObject<CBenchTypedObject>(env, self));
}

void JAVA_TouchNoObject(JNIEnv*, jobject self)
{
    benchmark::DoNotOptimize(self);
}

// Reads its vector as a placing native does; inline, each native's own body as the bare peer's is.
[[gnu::always_inline]] inline void Place(JNIEnv* env, jobject self, jobject position, float degrees)
{
    CVector3 p;
    g_pManager->GetTypeCache()->GetVector(position, p);
    benchmark::DoNotOptimize(GetNativeObject<CGSObject>(env, self));
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(degrees);
}

void JAVA_Place(JNIEnv* env, jobject self, jobject position, float degrees)
{
    Place(env, self, position, degrees);
}

void JAVA_PlaceAnyNumber(JNIEnv* env, jobject self, jobject position, float degrees)
{
    Place(env, self, position, degrees);
}

void JNICALL JAVA_TouchBare(JNIEnv*, jobject self)
{
    benchmark::DoNotOptimize(self);
}

void JNICALL JAVA_TouchLookup(JNIEnv* env, jobject self)
{
    benchmark::DoNotOptimize(EngineHandles().GetAs<CGSObject>(env->GetIntField(self, g_pThisID), HandleKindGameObject));
}

// Place as a binding without a guard would write it: the object found, the Vector read, nothing
// checked.
void JNICALL JAVA_PlaceBare(JNIEnv* env, jobject self, jobject position, float degrees)
{
    benchmark::DoNotOptimize(EngineHandles().GetAs<CGSObject>(env->GetIntField(self, g_pThisID), HandleKindGameObject));
    CVector3 p;
    p.x = env->GetFloatField(position, g_pVectorX);
    p.y = env->GetFloatField(position, g_pVectorY);
    p.z = env->GetFloatField(position, g_pVectorZ);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(degrees);
}

jmethodID PeerMethod(const char* name, const char* signature)
{
    JNIEnv* env = g_pManager->GetEnv();
    jclass classRef = env->GetObjectClass(g_pObject->GetPeer());
    jmethodID method = env->GetMethodID(classRef, name, signature);
    env->DeleteLocalRef(classRef);
    return method;
}

void BM_BareCallVoidMethod(benchmark::State& state)
{
    JNIEnv* env = g_pManager->GetEnv();
    jobject peer = g_pObject->GetPeer();
    jmethodID onFrame = PeerMethod("OnFrame", "()V");
    for (auto _ : state)
        env->CallVoidMethod(peer, onFrame);
}
BENCHMARK(BM_BareCallVoidMethod);

void BM_BareCallAndCheck(benchmark::State& state)
{
    JNIEnv* env = g_pManager->GetEnv();
    jobject peer = g_pObject->GetPeer();
    jmethodID onFrame = PeerMethod("OnFrame", "()V");
    for (auto _ : state)
    {
        env->CallVoidMethod(peer, onFrame);
        benchmark::DoNotOptimize(env->ExceptionCheck());
    }
}
BENCHMARK(BM_BareCallAndCheck);

void BM_CallHandlerById(benchmark::State& state)
{
    for (auto _ : state)
        g_pObject->CallHandler(HandlerOnFrame);
}
BENCHMARK(BM_CallHandlerById);

void BM_CallOnFrameRecord(benchmark::State& state)
{
    for (auto _ : state)
        g_pObject->CallOnFrame();
}
BENCHMARK(BM_CallOnFrameRecord);

// 1000 natives per iteration, called from a Java loop on the object (the typed one or not).
void BM_Native(benchmark::State& state, const char* loop, bool typed)
{
    JNIEnv* env = g_pManager->GetEnv();
    jobject peer = (typed ? g_pTypedObject : g_pObject)->GetPeer();
    jclass classRef = env->GetObjectClass(peer);
    jmethodID method = env->GetMethodID(classRef, loop, "(I)V");
    env->DeleteLocalRef(classRef);
    for (auto _ : state)
        env->CallVoidMethod(peer, method, jint(1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_Native, Bare, "TouchBareMany", false);
BENCHMARK_CAPTURE(BM_Native, BareLookup, "TouchLookupMany", false);
BENCHMARK_CAPTURE(BM_Native, GuardedNoObject, "TouchNoObjectMany", false);
BENCHMARK_CAPTURE(BM_Native, Guarded, "TouchMany", false);
BENCHMARK_CAPTURE(BM_Native, GuardedTyped, "TouchTypedMany", true);
// The guard's finite check of a Vector and a float: with it, and without (AnyNumber).
BENCHMARK_CAPTURE(BM_Native, PlaceFinite, "PlaceMany", false);
BENCHMARK_CAPTURE(BM_Native, PlaceAnyNumber, "PlaceAnyNumberMany", false);
BENCHMARK_CAPTURE(BM_Native, PlaceBare, "PlaceBareMany", false);

int64_t ThreadCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A guarded native and its bare peer, 1000 calls of each in turns, the first of a turn changing
// each time: a machine busy for a moment weighs on both alike. Counters: the CPU time a call of
// each (ns) and guarded / bare.
void BM_AgainstBare(benchmark::State& state, const char* guardedLoop, const char* bareLoop)
{
    JNIEnv* env = g_pManager->GetEnv();
    jobject peer = g_pObject->GetPeer();
    const jmethodID guarded = PeerMethod(guardedLoop, "(I)V");
    const jmethodID bare = PeerMethod(bareLoop, "(I)V");
    constexpr int Calls = 1000;
    int64_t guardedTime = 0;
    int64_t bareTime = 0;
    bool guardedFirst = true;
    for (auto _ : state)
    {
        const int64_t start = ThreadCpuNanoseconds();
        env->CallVoidMethod(peer, guardedFirst ? guarded : bare, jint(Calls));
        const int64_t middle = ThreadCpuNanoseconds();
        env->CallVoidMethod(peer, guardedFirst ? bare : guarded, jint(Calls));
        const int64_t end = ThreadCpuNanoseconds();
        guardedTime += guardedFirst ? middle - start : end - middle;
        bareTime += guardedFirst ? end - middle : middle - start;
        guardedFirst = !guardedFirst;
    }
    const double calls = double(state.iterations()) * Calls;
    state.counters["guarded_ns"] = double(guardedTime) / calls;
    state.counters["bare_ns"] = double(bareTime) / calls;
    state.counters["ratio"] = bareTime > 0 ? double(guardedTime) / double(bareTime) : 0.0;
    state.SetItemsProcessed(state.iterations() * 2 * Calls);
}
BENCHMARK_CAPTURE(BM_AgainstBare, PlaceFinite, "PlaceMany", "PlaceBareMany");
BENCHMARK_CAPTURE(BM_AgainstBare, PlaceAnyNumber, "PlaceAnyNumberMany", "PlaceBareMany");
} // namespace

int main(int argc, char** argv)
{
    return RunOnNewThread(
        [&] {
            benchmark::Initialize(&argc, argv);
            CTestFolder folder;
            CopyJavaClasses(folder.Path(), {"BenchObject"});
            // Engine objects find the host through the engine record.
            CTestEngine engine;
            CScriptManager manager;
            engine->m_ScriptManager.Lend(&manager);
            if (!manager.Initialize())
                return 1;
            g_pManager = &manager;
            // The class first, then its natives: a native of an unregistered class makes a bare record.
            CScriptClass* record = manager.RegisterGSClass("BenchObject", "GameObject");
            manager.RegisterNative(Native<&JAVA_Touch>("Touch", "()V", "Finds its engine object"), "BenchObject",
                                   EngineTypeGameObject);
            manager.RegisterNative(Native<&JAVA_TouchTyped>("TouchTyped", "()V", "Finds its typed engine object"),
                                   "BenchObject", BenchEngineType);
            manager.RegisterNative(Native<&JAVA_TouchNoObject>("TouchNoObject", "()V", "Does nothing"),
                                   "BenchObject");
            manager.RegisterNative(Native<&JAVA_Place>("Place", "(LVector;F)V", "Reads a position"), "BenchObject",
                                   EngineTypeGameObject);
            manager.RegisterNative(Native<&JAVA_PlaceAnyNumber>("PlaceAnyNumber", "(LVector;F)V", "Reads a position")
                                       .AnyNumber(1)
                                       .AnyNumber(2),
                                   "BenchObject", EngineTypeGameObject);
            // The baselines go to the VM as they are.
            JNIEnv* env = manager.GetEnv();
            g_pThisID = manager.GetThisIDField()->m_pFieldId;
            jclass vectorClass = env->FindClass("Vector");
            if (!vectorClass)
                return 1;
            g_pVectorX = env->GetFieldID(vectorClass, "fX", "F");
            g_pVectorY = env->GetFieldID(vectorClass, "fY", "F");
            g_pVectorZ = env->GetFieldID(vectorClass, "fZ", "F");
            env->DeleteLocalRef(vectorClass);
            if (!g_pVectorX || !g_pVectorY || !g_pVectorZ)
                return 1;
            JNINativeMethod bare[] = {
                {const_cast<char*>("TouchBare"), const_cast<char*>("()V"), reinterpret_cast<void*>(&JAVA_TouchBare)},
                {const_cast<char*>("TouchLookup"), const_cast<char*>("()V"),
                 reinterpret_cast<void*>(&JAVA_TouchLookup)},
                {const_cast<char*>("PlaceBare"), const_cast<char*>("(LVector;F)V"),
                 reinterpret_cast<void*>(&JAVA_PlaceBare)},
            };
            if (env->RegisterNatives(static_cast<jclass>(record->m_pClass), bare, jint(std::size(bare))) < 0)
                return 1;
            {
                CGSObject object(record);
                object.InitObject();
                CBenchTypedObject typed(record);
                g_pObject = &object;
                g_pTypedObject = &typed;
                benchmark::RunSpecifiedBenchmarks();
            }
            benchmark::Shutdown();
            return 0;
        },
        size_t(64) << 20);
}
