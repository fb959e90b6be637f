/*
 * Decides whether a run may start and, if not, words the reason and returns the cause that sets
 * the exit code. A check answers None to go on; otherwise it passes its cause and sentence through
 * ReportStartupError, except for a busy lock, which is told on standard error alone. The checks of
 * the Java folder and of the engine's class files look only at the disk, so they can run before
 * the VM. CheckJavaClasses and CheckGameClass read the script manager's class records, which the
 * class scan must have filled, and answer None when there is no manager.
 */
#include "app/StartupChecks.h"

#include "app/EngineClassFiles.h"
#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/Sha256.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/JavaRuntime.h"
#include "script/ScriptNatives.h"

#include <cstdio>
#include <set>
#include <string_view>

namespace
{
// The exit code of each cause, in the order of EStartupError; the guide lists the same table.
constexpr int StartupExitCodes[] = {0, 2, 3, 4, 5, 6, 7, 8, 1};

// A relative path, so it depends on the current folder; the messages print that folder for this
// reason.
constexpr const char* JavaFolder = "Java";
// What the VM calls a class file made for a newer Java.
constexpr std::string_view TooNewFailure = "java.lang.UnsupportedClassVersionError";
// Callers append the files to compile, giving for example "javac --release 17 -cp Java -d Java
// *.java".
constexpr const char* CompileAdvice = "javac --release 17 -cp Java -d Java";

// The separator goes in only once something has been joined: "a" and "b" give "a, b", and an empty
// list gives "".
std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

// Null when there is no engine or it has no script manager, so callers must test it.
CScriptManager* Manager()
{
    return g_pEngine ? g_pEngine->m_ScriptManager.Get() : nullptr;
}

// The name "MyGame" gives "Java/MyGame.class".
std::string ClassFile(const std::string& name)
{
    return std::string(JavaFolder) + "/" + name + ".class";
}

// The class file of that exact name: the VM looks for classes by their exact spelling.
bool HasClassFile(const std::string& name)
{
    // The listing can also return names that differ only in case, which CheckGameClass uses for
    // its hint, so each result is compared exactly here.
    for (const std::string& file : CFileSystem::ListDirectory(JavaFolder, name + ".class"))
        if (file == name + ".class")
            return true;
    return false;
}
} // namespace

int StartupExitCode(EStartupError error)
{
    // The cause is used as an index, so the table needs one entry for each: NoJavaRuntime is 4 and
    // gives exit code 5. A cause added before NoWindow without a code stops the build here;
    // NoWindow must stay last for the size to be right.
    static_assert(std::size(StartupExitCodes) == size_t(EStartupError::NoWindow) + 1);
    return StartupExitCodes[size_t(error)];
}

EStartupError ReportStartupError(EStartupError error, const std::string& sentence)
{
    // The sentence is passed as an argument and not as the format, so a percent sign in a path or
    // class name is printed as it stands.
    CrashLogEndPrintf("%s Pinwheel stops (exit code %d).\n", sentence.c_str(), StartupExitCode(error));
    return error;
}

EStartupError LockGameFolder(CFileLock& lock)
{
    switch (lock.Acquire(GameFolderLockName))
    {
    case CFileLock::EResult::Acquired:
        return EStartupError::None;
    case CFileLock::EResult::Failed:
        // Said once the log is open; the run goes on unguarded.
        CrashLogPrintf("WARNING: the lock file %s/%s cannot be made (%s): nothing keeps a second engine out of "
                       "this game folder.\n",
                       GetCurrentFolder().c_str(), GameFolderLockName, lock.LastError().c_str());
        return EStartupError::None;
    // The one result that ends the run; it goes on to the message below the switch.
    case CFileLock::EResult::Busy:
        break;
    }
    // Standard error only: "crash.log" and the settings files belong to the run that holds the lock.
    const std::string holder = lock.HolderId() ? "process " + std::to_string(lock.HolderId()) : "another process";
    DebugPrintf("Pinwheel is already running in %s (%s holds %s): a second engine in one game folder would "
                "overwrite its crash.log and settings. End that one first, or start this one in a copy of the "
                "folder. Pinwheel stops (exit code %d).\n",
                GetCurrentFolder().c_str(), holder.c_str(), GameFolderLockName,
                StartupExitCode(EStartupError::GameFolderBusy));
    return EStartupError::GameFolderBusy;
}

EStartupError CheckJavaFolder()
{
    if (CFileSystem::IsDirectory(JavaFolder))
        return EStartupError::None;
    return ReportStartupError(EStartupError::NoJavaClasses,
                              "There is no Java/ folder in " + GetCurrentFolder() +
                                  ": the engine's and the game's compiled classes are looked for there. Start "
                                  "Pinwheel in the game folder, or copy the engine's classes into Java/ and "
                                  "compile the game there (" + CompileAdvice + " *.java).");
}

EStartupError CheckEngineClassFiles()
{
    // One listing kept as a set answers by exact spelling which class files are there, without
    // searching the folder again for each engine class.
    std::set<std::string> files;
    for (std::string& file : CFileSystem::ListDirectory(JavaFolder, "*.class"))
        files.insert(std::move(file));
    for (size_t i = 0; i < g_uEngineClassFileCount; ++i)
    {
        const SEngineClassFile& engine = g_aEngineClassFiles[i];
        // One that is missing is left to the checks after the class scan.
        std::vector<uint8_t> bytes;
        // Passes over a file that is absent, cannot be read or has the expected digest. The order
        // matters: the digest is taken only of bytes that were read in full, so a read error is
        // not reported as a foreign class.
        if (!files.count(std::string(engine.m_sName) + ".class") ||
            !CFileSystem::ReadWholeFile(ClassFile(engine.m_sName), bytes) ||
            Sha256Hex(bytes.data(), bytes.size()) == engine.m_sSha256)
            continue;
        const std::string name = engine.m_sName;
        // The first mismatch ends the check, so with several foreign classes each start names one.
        return ReportStartupError(
            EStartupError::NoJavaClasses,
            ClassFile(name) + " in " + GetCurrentFolder() + " is not the engine's class " + name +
                " but another class of that name (a game's own, compiled into Java/, or one of another build "
                "of the engine), which the VM would take for the engine's: a game may not name a class as "
                "the engine names its own. Rename the game's class " + name + " (the class and its .java "
                "file), compile it again (" + CompileAdvice + " ...) and copy the engine's " + name +
                ".class from build/Java/ into Java/ again.");
    }
    return EStartupError::None;
}

EStartupError CheckJavaStarted(bool bStarted)
{
    if (bStarted)
        return EStartupError::None;
    // Both facts come from static functions, so the report needs no manager object.
    return ReportJavaNotStarted(CScriptManager::GetVmLibraryPath(), CScriptManager::GetVmLoadFailures());
}

EStartupError ReportJavaNotStarted(const std::string& library, const std::vector<std::string>& loadFailures)
{
    // A runtime that is there but will not map (a process short of memory or address space, a
    // damaged file) is not a missing one: saying "not found" sends the reader the wrong way.
    if (library.empty() && !loadFailures.empty())
        return ReportStartupError(EStartupError::NoJavaRuntime,
                                  "No Java runtime could be loaded: " + Joined(loadFailures) +
                                      ". A library that cannot be mapped most often means the machine or the "
                                      "process (ulimit -v) is short of memory; otherwise install the Debian "
                                      "package openjdk-17-jre-headless, or set JAVA_HOME to a working Java 17 "
                                      "runtime.");
    // Nothing was loaded and nothing failed to load, so no library turned up at all. The search is
    // asked again here just for the list of places it tried.
    if (library.empty())
        return ReportStartupError(EStartupError::NoJavaRuntime,
                                  "No Java runtime was found: libjvm.so was looked for at " +
                                      Joined(FindJavaPart(EJavaPart::VmLibrary).m_asTried) +
                                      ". Install the Debian package openjdk-17-jre-headless, or set JAVA_HOME "
                                      "to a Java 17 runtime.");
    // A library path means the library itself was loaded, so the fault lies in starting the VM;
    // loadFailures is not looked at in this case.
    return ReportStartupError(EStartupError::NoJavaRuntime,
                              "The Java runtime " + library +
                                  " was found, but its VM did not start (the lines above say why). Install the "
                                  "Debian package openjdk-17-jre-headless, or set JAVA_HOME to a working Java 17 "
                                  "runtime.");
}

EStartupError CheckJavaClasses()
{
    CScriptManager* manager = Manager();
    if (!manager)
        return EStartupError::None;
    // A class the VM would not load is a record without a class: those with a file in Java/.
    for (const CScriptClass& record : manager->GetClasses())
    {
        // Skips classes that did load, and records with no file of that exact name in Java/, which
        // cannot be a file made for the wrong Java version.
        if (record.m_pClass || !HasClassFile(record.m_sName))
            continue;
        const std::string failure = manager->ExplainClassLoadFailure(record.m_sName.c_str());
        // Tests whether the failure text begins with the error's name; a shorter text compares
        // unequal. Other load failures are passed over here, and CheckGameClass reports them if
        // they concern the game class.
        if (failure.compare(0, TooNewFailure.size(), TooNewFailure) != 0)
            continue;
        return ReportStartupError(EStartupError::ClassTooNew,
                                  ClassFile(record.m_sName) + " was compiled for a newer Java than this runtime (" +
                                      manager->GetVmVersion() + "): " + failure +
                                      ". Compile with --release 17 (" + CompileAdvice + " " + record.m_sName +
                                      ".java).");
    }
    // Looked at after the loop, so that a GameObject.class made for a newer Java is reported as
    // too new and not as missing.
    const CScriptClass* root = manager->GetGameObjectClass();
    if (!root || !root->m_pClass)
        return ReportStartupError(EStartupError::NoJavaClasses,
                                  "Java/ in " + GetCurrentFolder() +
                                      " holds no GameObject.class: the engine's own classes are missing. Copy "
                                      "them into Java/ (the build makes them in build/Java/).");
    return EStartupError::None;
}

EStartupError CheckGameClass(const SGameIni& ini)
{
    CScriptManager* manager = Manager();
    if (!manager)
        return EStartupError::None;
    const std::string& name = ini.m_sClassName;
    // A record alone is not enough: a class the VM refused has a record with a null m_pClass, and
    // falls through to the file checks below.
    const CScriptClass* record = manager->FindClass(name.c_str());
    if (record && record->m_pClass)
    {
        // A class that loaded is accepted only if it descends from Game, as the game object is
        // made from it.
        if (record->IsKindOfClass("Game"))
            return EStartupError::None;
        return ReportStartupError(EStartupError::NoGameClass,
                                  "The game class " + name + " does not extend Game: the engine makes the game "
                                      "object from it. Declare it as public class " + name +
                                      " extends Game, or name the game's class in game.ini.");
    }
    // The class is not loaded but its file is there, so the VM's own explanation is the useful
    // part of the message.
    if (HasClassFile(name))
        return ReportStartupError(EStartupError::NoGameClass,
                                  "The game class " + name + " cannot be loaded from " + ClassFile(name) + ": " +
                                      manager->ExplainClassLoadFailure(name.c_str()) +
                                      ". The file must hold the class " + name + " in no package: compile " + name +
                                      ".java with " + CompileAdvice + ".");

    // Tells the reader where the name came from, since a default they never wrote would puzzle
    // them. The swallowed-comment case has to be tested before the plain unnamed one: both have
    // m_bNamed false, and the second would hide the first.
    std::string origin;
    if (!ini.m_bFound)
        origin = "there is no game.ini, so the default " + name + " is used";
    else if (!ini.m_bNamed && !ini.m_sSwallowed.empty())
        origin = "game.ini names no class the engine can see (" + ini.m_sSwallowed + "), so the default " + name +
                 " is used";
    else if (!ini.m_bNamed)
        origin = "game.ini names no class (JavaGameClassName(\"MyGame\")), so the default " + name + " is used";
    else
        origin = "game.ini names it";
    std::string hint;
    // HasClassFile has already ruled out the exact name, so what is listed now differs in
    // spelling: looking for MyGame.class may turn up mygame.class.
    for (const std::string& file : CFileSystem::ListDirectory(JavaFolder, name + ".class"))
        hint += " " + std::string(JavaFolder) + "/" + file + " differs only in case: class names are spelt exactly.";
    return ReportStartupError(EStartupError::NoGameClass,
                              "The game class " + name + " was not found: " + origin + ", and there is no " +
                                  ClassFile(name) + " in " + GetCurrentFolder() + "." + hint +
                                  " Compile the game into Java/ (" + CompileAdvice + " " + name +
                                  ".java), or name its class in game.ini.");
}
