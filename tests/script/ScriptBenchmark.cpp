// Costs of calling Java: a handler through the object's dispatch against a bare JNI call of the
// same method on the same object; and of natives called from Java: guarded as the engine's are,
// against two baselines handed to the VM without a guard, one doing nothing and one doing the
// least any binding must (read ThisID, look the handle up).
#include "ScriptTestSupport.h"

#include "platform/HandleTable.h"
#include "platform/Thread.h"

#include <benchmark/benchmark.h>

namespace
{
CScriptManager* g_pManager = nullptr;
CGSObject* g_pObject = nullptr;
CGSObject* g_pTypedObject = nullptr;
jfieldID g_pThisID = nullptr;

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

// Reads its vector as a placing native does.
void Place(JNIEnv* env, jobject self, jobject position, float degrees)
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
            JNINativeMethod bare[] = {
                {const_cast<char*>("TouchBare"), const_cast<char*>("()V"), reinterpret_cast<void*>(&JAVA_TouchBare)},
                {const_cast<char*>("TouchLookup"), const_cast<char*>("()V"),
                 reinterpret_cast<void*>(&JAVA_TouchLookup)},
            };
            if (env->RegisterNatives(static_cast<jclass>(record->m_pClass), bare, 2) < 0)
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
