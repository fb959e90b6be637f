/*
 * Runs the installer's checks before an install directly on a CSetup, with no installer process
 * and no windows. Load writes a small setup.inf and takes the setup through the command line, the
 * script and the settings, in that order. Each test then puts in place what a check looks at (a
 * recorded version, an amount of free space, a program, a held lock) and calls the check. Answers
 * to dialogs are scripted through CDialogSeam, and what was asked is read back from its
 * transcript.
 */
#include "SetupTestSupport.h"
#include "platform/LockFile.h"
#include "setup/Setup.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{

class PrerequisitesTest : public testing::Test
{
protected:
    // A setup that has read its settings from the script, with no windows.
    void Load(const std::string& settings)
    {
        // The settings are appended to the open [InstallerSetup] section, so a test passes plain
        // "Key = value" lines. The title "Checks" comes back in the dialog texts the tests
        // compare.
        m_Folder.WriteFile("source/setup.inf", "[InstallerSetup]\nWindowTitle = Checks\n" + settings);
        m_Setup.m_bOnScreen = false;
        // The -path argument must be parsed before LoadScript, which finds setup.inf through it.
        m_Setup.ParseCommandLine({"-path", m_Folder.Path() + "/source"});
        ASSERT_TRUE(m_Setup.LoadScript());
        ASSERT_EQ(m_Setup.ReadInstallerSettings(), 0);
    }

    // Declared before the setup, so the folder exists when the setup is built and is destroyed
    // after it.
    CSetupTestFolder m_Folder;
    CSetup m_Setup;
};

TEST_F(PrerequisitesTest, BrowserVersionTakesTheMajorNumber)
{
    // The fourth field, 5, is the version needed. The texts after it are the question, its two
    // buttons and the message for a program that cannot be started.
    Load("IESetup = ie, ie5setup.exe, /q, 5, \"Install the browser?\", Install, Skip, , \"Cannot start it\"\n");
    // The major number of 5.50.4134.0 is 5, which meets the 5 asked for, so the check gives 0 and
    // shows no dialog.
    m_Setup.m_Store.SetText(ERegistryRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer", "Version", "5.50.4134.0");
    EXPECT_EQ(m_Setup.CheckInternetExplorer(), 0);
    EXPECT_TRUE(CDialogSeam::Transcript().empty());

    // With 6 needed, the recorded 5 is too old and the question is put; declining it gives -1.
    m_Setup.m_Options.m_BrowserSetup.m_iVersion = 6;
    CDialogSeam::Script({"Skip"});
    EXPECT_EQ(m_Setup.CheckInternetExplorer(), -1);
    // Accepted, but the setup program is not there: asked to retry, then cancelled.
    CDialogSeam::Script({"Install", "Retry", "Cancel"});
    EXPECT_EQ(m_Setup.CheckInternetExplorer(), -1);
    // One question comes from the skipped run; the second run adds the question and the start
    // failure twice, before and after Retry.
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"choice:Checks:Install the browser?", "choice:Checks:Install the browser?",
                                                       "choice:Checks:Cannot start it", "choice:Checks:Cannot start it"}));
    EXPECT_FALSE(m_Setup.QuitPosted());
}

TEST_F(PrerequisitesTest, ExactlyTheNeededSpaceIsNotEnough)
{
    Load("Sizes = 10\n");
    m_Setup.m_Context.m_iSelectedSize = 10;
    uint64_t free = 0;
    std::string asked;
    // Captures by reference, so the test can change the free space between calls and see which
    // path was asked about.
    m_Setup.m_fnFreeBytes = [&](const std::string& path, uint64_t& bytes) {
        asked = path;
        bytes = free;
        return true;
    };
    // Ten megabytes are 10 * 1048576 = 10485760 bytes; exactly that many is refused, and 10485761
    // is accepted.
    free = 10u * 1048576u;
    EXPECT_FALSE(m_Setup.HasEnoughDiskSpace());
    free += 1;
    EXPECT_TRUE(m_Setup.HasEnoughDiskSpace());
    EXPECT_EQ(asked, m_Setup.m_Context.m_sDestination);
}

TEST_F(PrerequisitesTest, DirectXAndCodecAreLookedUpInTheStore)
{
    Load("DirectXVersion = 7\nAviDecoder =\n");
    const CInfScript& script = *m_Setup.m_Context.m_pScript;
    EXPECT_FALSE(m_Setup.CheckDirectXVersion(script)) << "nothing recorded: the check fails";
    // The second part of the version decides against the 7 asked for: 4.06 is refused, 4.07 and
    // 4.09 pass.
    m_Setup.m_Store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\DirectX", "Version", "4.06.03.0518");
    EXPECT_FALSE(m_Setup.CheckDirectXVersion(script));
    m_Setup.m_Store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\DirectX", "Version", "4.07.00.0700");
    EXPECT_TRUE(m_Setup.CheckDirectXVersion(script));
    m_Setup.m_Store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
    EXPECT_TRUE(m_Setup.CheckDirectXVersion(script));

    // AviDecoder has no value in the script, yet its presence alone turns the codec check on.
    EXPECT_FALSE(m_Setup.HasIndeoCodec(script));
    m_Setup.m_Store.SetText(ERegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32",
                            "vidc.iv50", "ir50_32.dll");
    EXPECT_TRUE(m_Setup.HasIndeoCodec(script));

    // A script with neither key asks for nothing, so both checks pass whatever the store holds.
    std::unique_ptr<CInfScript> without = ParseInfText("[InstallerSetup]\nWindowTitle = x\n", "");
    EXPECT_TRUE(m_Setup.CheckDirectXVersion(*without));
    EXPECT_TRUE(m_Setup.HasIndeoCodec(*without));
}

TEST_F(PrerequisitesTest, ProgramsGetTheirCommandLines)
{
    Load("");
    // A program that writes its argument count and arguments beside itself.
    const char* recorder = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> \"$(dirname \"$0\")/args.txt\"\necho >> \"$(dirname \"$0\")/args.txt\"\n";
    for (const char* name : {"QUILL.EXE", "other.exe"})
    {
        m_Folder.WriteFile(std::string("bin/") + name, recorder);
        fs::permissions(m_Folder.Path() + "/bin/" + name, fs::perms::owner_all);
    }
    std::string folder = m_Folder.Path() + "/bin", arguments = "one \"two words\"";
    for (const char* name : {"QUILL.EXE", "other.exe"})
    {
        // Waiting for each child keeps the two appended lines in the order of the loop.
        CChildProcess child;
        ASSERT_TRUE(m_Setup.StartProgram(&folder, name, &arguments, child)) << name;
        EXPECT_EQ(child.Wait(), 0);
    }
    // The first line is QUILL.EXE with no arguments; the second shows the quoted words reaching
    // other.exe as one argument, hence a count of 2.
    EXPECT_EQ(m_Folder.ReadFile("bin/args.txt"), "0|\n2|one|two words|\n") << "quill.exe in any case gets no command line";

    std::string missing = m_Folder.Path() + "/nowhere";
    CChildProcess child;
    EXPECT_FALSE(m_Setup.StartProgram(&missing, "other.exe", &arguments, child));
}

TEST_F(PrerequisitesTest, AnotherProgramsLockStopsTheInstaller)
{
    // The first name is the lock the installer holds itself once its settings are read; the second
    // is the one it must not find held.
    Load("AvoidMutex = PinwheelSetupRuns, PinwheelGameRuns\nAvoidMsg = \"Close the game first\"\n");
    EXPECT_TRUE(CLockFile::IsHeldElsewhere("PinwheelSetupRuns")) << "the installer shows it runs";
    EXPECT_FALSE(m_Setup.CheckAvoidedPrograms());
    // The check turns true only once this lock is taken, and the single dialog text shows that the
    // earlier call asked nothing.
    CLockFile game("PinwheelGameRuns");
    ASSERT_TRUE(game.TryAcquire());
    EXPECT_TRUE(m_Setup.CheckAvoidedPrograms());
    EXPECT_EQ(DialogTexts(), std::vector<std::string>({"choice:Checks:Close the game first"}));
}

} // namespace
