/*
 * Checks how environment variables and the current folder are read and changed, and in what order
 * the parts of a Java runtime are looked for. These are settings of the whole process, so what one
 * test leaves behind the next one sees. The Java tests therefore hold JAVA_HOME in a scoped object
 * and build their files in a test folder that is also the current folder, against which the
 * relative JDK path is resolved.
 */
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/JavaRuntime.h"
#include "platform/SharedLibrary.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Sets or clears JAVA_HOME for one test and puts the old value back.
class CJavaHome
{
public:
    // The old value is read in the initialiser, before the body changes the variable. A null value
    // clears JAVA_HOME, while "" sets it to an empty string.
    explicit CJavaHome(const char* value) : m_Previous(GetEnvironment("JAVA_HOME"))
    {
        if (value)
            SetEnvironment("JAVA_HOME", value);
        else
            unsetenv("JAVA_HOME");
    }
    ~CJavaHome()
    {
        if (m_Previous)
            SetEnvironment("JAVA_HOME", m_Previous->c_str());
        else
            unsetenv("JAVA_HOME");
    }

private:
    // Empty when JAVA_HOME was not set at all, so the destructor clears it again instead of
    // leaving it set to "".
    std::optional<std::string> m_Previous;
};

TEST(EnvironmentTest, TellsUnsetFromEmpty)
{
    unsetenv("PINWHEEL_TEST_VARIABLE");
    EXPECT_EQ(GetEnvironment("PINWHEEL_TEST_VARIABLE"), std::nullopt);
    ASSERT_TRUE(SetEnvironment("PINWHEEL_TEST_VARIABLE", ""));
    EXPECT_EQ(GetEnvironment("PINWHEEL_TEST_VARIABLE"), std::string());
    ASSERT_TRUE(SetEnvironment("PINWHEEL_TEST_VARIABLE", "a=b c"));
    EXPECT_EQ(GetEnvironment("PINWHEEL_TEST_VARIABLE"), std::string("a=b c"));
    unsetenv("PINWHEEL_TEST_VARIABLE");
}

TEST(EnvironmentTest, CurrentFolderDecidesWhereRelativePathsOpen)
{
    CTestFolder folder;
    folder.WriteFile("Game/marker.txt", "here");
    EXPECT_TRUE(std::filesystem::equivalent(GetCurrentFolder(), folder.Path()));

    ASSERT_TRUE(SetCurrentFolder("Game"));
    EXPECT_TRUE(std::filesystem::equivalent(GetCurrentFolder(), folder.Path() + "/Game"));
    // Opening by bare name through the C library shows that the process itself moved, not just the
    // path that GetCurrentFolder reports.
    FILE* file = std::fopen("marker.txt", "rb");
    EXPECT_NE(file, nullptr);
    if (file)
        std::fclose(file);

    // A folder that cannot be entered leaves the current one as it was.
    EXPECT_FALSE(SetCurrentFolder(folder.Path() + "/Missing"));
    // This one exists in the current folder but is a file, so it cannot be entered either.
    EXPECT_FALSE(SetCurrentFolder("marker.txt"));
    EXPECT_TRUE(std::filesystem::equivalent(GetCurrentFolder(), folder.Path() + "/Game"));
}

TEST(JavaRuntimeTest, VmIsLookedForBesideTheGameThenJavaHomeThenTheSystem)
{
    const std::string beside = ProgramFolder() + "/jre/lib/server/libjvm.so";
    const std::string system1 = "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so";
    const std::string system2 = "/usr/lib/jvm/java-17-openjdk/lib/server/libjvm.so";
    {
        CJavaHome home("/opt/jdk");
        EXPECT_EQ(JavaRuntimeCandidates(EJavaPart::VmLibrary),
                  (std::vector<std::string>{beside, "/opt/jdk/lib/server/libjvm.so", system1, system2}));
    }
    // An empty JAVA_HOME counts as unset: it adds no "/lib/server/libjvm.so" candidate. The cast
    // gives both list elements one type, without which the loop's list would not compile.
    for (const char* unset : {static_cast<const char*>(nullptr), ""})
    {
        CJavaHome home(unset);
        EXPECT_EQ(JavaRuntimeCandidates(EJavaPart::VmLibrary), (std::vector<std::string>{beside, system1, system2}));
    }
}

TEST(JavaRuntimeTest, FindsTheFirstVmThereIsAndListsWhatItTried)
{
    CTestFolder folder;
    // An empty file is enough, since the search asks only whether the library is there and does
    // not load it.
    folder.WriteFile("home/lib/server/libjvm.so", "");
    CJavaHome home((folder.Path() + "/home").c_str());
    SJavaSearch search = FindJavaPart(EJavaPart::VmLibrary);
    EXPECT_EQ(search.m_sFound, folder.Path() + "/home/lib/server/libjvm.so");
    // The list ends with the path that was found; the system folders after it are not tried.
    EXPECT_EQ(search.m_asTried, (std::vector<std::string>{ProgramFolder() + "/jre/lib/server/libjvm.so",
                                                          folder.Path() + "/home/lib/server/libjvm.so"}));
}

TEST(JavaRuntimeTest, CompilerComesFromTheGameJdkThenJavaHomeThenPath)
{
    CTestFolder folder;
    folder.WriteFile("home/bin/javac", "");
    const std::string javaHome = folder.Path() + "/home";
    CJavaHome home(javaHome.c_str());

    // Nothing in the game folder: $JAVA_HOME's compiler.
    SJavaSearch search = FindJavaPart(EJavaPart::Compiler);
    EXPECT_EQ(search.m_sFound, javaHome + "/bin/javac");
    EXPECT_EQ(search.m_asTried, (std::vector<std::string>{"JDK/bin/javac", javaHome + "/bin/javac"}));

    // The game's own JDK wins, found whatever case its folders are spelt in.
    folder.WriteFile("jdk/BIN/javac", "");
    // Folder listings are cached, and the search above has already looked for JDK here. Without
    // this the new folder could be missed.
    CFileSystem::ForgetListings();
    search = FindJavaPart(EJavaPart::Compiler);
    EXPECT_EQ(search.m_sFound, "jdk/BIN/javac");
    EXPECT_EQ(search.m_asTried, (std::vector<std::string>{"JDK/bin/javac"}));

    // Neither: the one on PATH, after every other candidate.
    std::filesystem::remove_all(folder.Path() + "/jdk");
    std::filesystem::remove_all(folder.Path() + "/home");
    CFileSystem::ForgetListings();
    search = FindJavaPart(EJavaPart::Compiler);
    // A bare name with no folder, which leaves the lookup to PATH.
    EXPECT_EQ(search.m_sFound, "javac");
    EXPECT_EQ(search.m_asTried, (std::vector<std::string>{"JDK/bin/javac", javaHome + "/bin/javac", "javac"}));
}

} // namespace
