// Costs of calling Java: a handler through the object's dispatch against a bare JNI call of the
// same method on the same object, and a native's round trip through GetNativeObject.
#include "ScriptTestSupport.h"

#include "platform/Thread.h"

#include <benchmark/benchmark.h>

namespace
{
CScriptManager* g_pManager = nullptr;
CGSObject* g_pObject = nullptr;

void JAVA_Touch(JNIEnv* env, jobject self)
{
    benchmark::DoNotOptimize(GetNativeObject<CGSObject>(env, self));
}

void JAVA_TouchBare(JNIEnv*, jobject self)
{
    benchmark::DoNotOptimize(self);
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

// 1000 natives per iteration, called from a Java loop.
void RunNatives(benchmark::State& state, const char* loop)
{
    JNIEnv* env = g_pManager->GetEnv();
    jobject peer = g_pObject->GetPeer();
    jmethodID method = PeerMethod(loop, "(I)V");
    for (auto _ : state)
        env->CallVoidMethod(peer, method, jint(1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_NativeWithGetNativeObject(benchmark::State& state)
{
    RunNatives(state, "TouchMany");
}
BENCHMARK(BM_NativeWithGetNativeObject);

void BM_NativeBare(benchmark::State& state)
{
    RunNatives(state, "TouchBareMany");
}
BENCHMARK(BM_NativeBare);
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
            // Touch is guarded as engine natives are (its object looked up and checked); TouchBare
            // uses no object, so its guard checks nothing.
            manager.RegisterNative(Native<&JAVA_Touch>("Touch", "()V", "Finds its engine object"), "BenchObject",
                                   EngineTypeGameObject);
            manager.RegisterNative(Native<&JAVA_TouchBare>("TouchBare", "()V", "Does nothing"), "BenchObject");
            {
                CGSObject object(record);
                object.InitObject();
                g_pObject = &object;
                benchmark::RunSpecifiedBenchmarks();
            }
            benchmark::Shutdown();
            return 0;
        },
        size_t(64) << 20);
}
