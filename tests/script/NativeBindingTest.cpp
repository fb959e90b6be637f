/*
 * Compares two lists of natives in both directions: those the registrars gave to the script
 * manager, and those the engine's Java classes declare. The VM has to run and the registrars must
 * be installed and run before the records are read; NativeLister then returns the declared side as
 * strings in the same class, method and signature form, so a text lookup matches them.
 */
#include "ScriptTestSupport.h"

#include "app/EngineRegistrars.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
class CNativeBindingTest : public CScriptVmTest
{
};

// Starts the VM as the program does, runs every registrar, then holds the registrations against
// the natives that the engine's Java classes declare.
TEST_F(CNativeBindingTest, EveryNativeBindsAndEveryJavaNativeIsRegistered)
{
    ASSERT_TRUE(StartVm({"NativeLister"}));
    InstallEngineRegistrars();
    Manager().RegisterJavaClasses();

    std::set<std::string> bound;
    std::vector<std::string> unbound;
    for (const CScriptManager::SNativeRecord& native : Manager().GetNativeRecords())
    {
        std::string key = native.m_sClass + "." + native.m_sMethod + native.m_sSignature;
        if (native.m_bBound)
            bound.insert(key);
        else
            unbound.push_back(key);
    }

    JNIEnv* env = Env();
    CJavaLocalFrame frame(env, 64);
    jclass lister = env->FindClass("NativeLister");
    ASSERT_NE(lister, nullptr);
    jmethodID list = env->GetStaticMethodID(lister, "List", "(Ljava/lang/String;)[Ljava/lang/String;");
    auto declared = static_cast<jobjectArray>(env->CallStaticObjectMethod(lister, list, Utf8ToJavaString(env, "Java")));
    Manager().CheckJavaException();
    ASSERT_NE(declared, nullptr);
    std::vector<std::string> unregistered;
    jsize count = env->GetArrayLength(declared);
    for (jsize i = 0; i < count; ++i)
    {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(declared, i));
        std::string native = JavaStringToUtf8(env, element);
        env->DeleteLocalRef(element);
        // Only bound natives count, so one that is registered but did not bind, and is declared,
        // shows up in both lists.
        if (!bound.count(native))
            unregistered.push_back(native);
    }

    printf("Natives registered: %zu, of which unbound: %zu. Natives declared in Java: %d, of which registered "
           "by no registrar: %zu\n",
           Manager().GetNativeRecords().size(), unbound.size(), int(count), unregistered.size());
    // Non-fatal, so one run names every mismatch.
    for (const std::string& native : unbound)
        ADD_FAILURE() << "native does not bind: " << native;
    for (const std::string& native : unregistered)
        ADD_FAILURE() << "Java native registered by no registrar: " << native;
    // Guards against a run in which both lists are empty and nothing else could fail.
    EXPECT_GT(bound.size(), 0u);
}
} // namespace
