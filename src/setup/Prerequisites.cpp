// The installer's checks before and after the copy, and the way it starts programs.
#include "setup/Setup.h"

#include "core/Log.h"
#include "platform/FileOperations.h"
#include "platform/ShapedWindow.h"
#include "setup/RegistryEntries.h"
#include "setup/SetupFiles.h"
#include "setup/SkinCanvas.h"

namespace
{

// The leading decimal number of a version text ("5.50.4134.0" gives 5), 0 without one.
int LeadingNumber(std::string_view text, size_t& pos)
{
    // Digits are read from pos, which is left on the first character that is not one, so a caller
    // can go on from there to the next part of a version.
    int64_t value = 0;
    bool any = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
    {
        // The cap is applied after each digit, so a long run of digits stays at INT32_MAX and the
        // 64-bit product cannot overflow.
        value = std::min<int64_t>(value * 10 + (text[pos++] - '0'), INT32_MAX);
        any = true;
    }
    return any ? int(value) : 0;
}

// Where the DirectX setup library's version lives on a system that has one, and where a video
// codec is listed: the store keeps them under the same names.
constexpr const char* DirectXKey = "SOFTWARE\\Microsoft\\DirectX";
constexpr const char* CodecKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr const char* IndeoCodecName = "vidc.iv50";

} // namespace

// True means that the install must not go on: the result is set and the user has been told why.
bool CSetup::CheckAvoidedPrograms()
{
    const std::vector<std::string> ok = {m_Context.m_Answers[SAnswerTexts::Ok]};
    if (!m_Context.m_sAvoidMutexBlocking.empty() && CLockFile::IsHeldElsewhere(m_Context.m_sAvoidMutexBlocking))
    {
        SetResult(ESetupResult::NotStarted, "the program that holds the lock \"" + m_Context.m_sAvoidMutexBlocking +
                                                "\" (AvoidMutex) runs: " + ToUtf8Text(m_Context.m_sAvoidMessage));
        ShowChoiceDialog(m_Context.m_sAvoidMessage, m_Context.m_sTitle, ok);
        if (Window() && Window()->IsOnScreen())
            Window()->Restore();
        return true;
    }
    // The window search needs a display, so it is left out when the installer is not on screen;
    // the lock check above is made either way.
    if ((!m_Context.m_sAvoidWindow.empty() || !m_Context.m_sAvoidClass.empty()) && m_bOnScreen &&
        FindTopLevelWindow(m_Context.m_sAvoidWindow, m_Context.m_sAvoidClass, false))
    {
        SetResult(ESetupResult::NotStarted, "a window that AvoidWindow or AvoidClass names is open: " +
                                                ToUtf8Text(m_Context.m_sAvoidMessage));
        ShowChoiceDialog(m_Context.m_sAvoidMessage, m_Context.m_sTitle, ok);
        FindTopLevelWindow(m_Context.m_sAvoidWindow, m_Context.m_sAvoidClass, true);
        return true;
    }
    return false;
}

// Returns 0 when the install can go on, 1 when the browser setup was started and the installer is
// to end, and -1 when the user declined or gave up after a failed start.
int CSetup::CheckInternetExplorer()
{
    const CSetupOptions::SBrowserSetup& browser = m_Options.m_BrowserSetup;
    if (browser.m_sProgram.empty())
        return 0;
    std::string version;
    ReadMachineValue(m_Store, "Software\\Microsoft\\Internet Explorer", "Version", version, 64);
    size_t pos = 0;
    // ReadMachineValue clears the text when nothing is recorded, which reads as version 0 here and
    // so leads to the question for a wanted version of 1 or more.
    if (LeadingNumber(version, pos) >= browser.m_iVersion)
        return 0;
    std::string accept = browser.m_sAccept.empty() ? m_Context.m_Answers[SAnswerTexts::Yes] : browser.m_sAccept;
    std::string decline = browser.m_sDecline.empty() ? m_Context.m_Answers[SAnswerTexts::No] : browser.m_sDecline;
    if (ShowChoiceDialog(browser.m_sQuestion, m_Context.m_sTitle, {accept, decline}) != 0)
        return -1;
    CChildProcess child;
    while (!StartProgram(&browser.m_sFolder, browser.m_sProgram, &browser.m_sArguments, child))
        if (ShowChoiceDialog(browser.m_sCannotStart, m_Context.m_sTitle,
                             {m_Context.m_Answers[SAnswerTexts::Retry], m_Context.m_Answers[SAnswerTexts::Cancel]}) != 0)
            return -1;
    child.Detach();
    // The browser setup runs on; the installer ends.
    PostQuit();
    return 1;
}

bool CSetup::HasEnoughDiskSpace()
{
    // The size is in units of 1048576 bytes and is widened to 64 bits before the multiplication:
    // 4096 units are already 4294967296 bytes, one more than 32 bits hold. A negative size counts
    // as 0.
    uint64_t needed = uint64_t(std::max(m_Context.m_iSelectedSize, 0)) * 1048576u;
    uint64_t free = 0;
    if (!m_fnFreeBytes(NativePath(m_Context.m_sDestination), free))
        return false;
    // Free space exactly equal to the need is not enough.
    return free > needed;
}

bool CSetup::CheckDirectXVersion(const CInfScript& script)
{
    CInfCursor cursor;
    int wanted = 0;
    if (!FindInfSection(script, "InstallerSetup", "DirectXVersion", cursor))
        return true;
    ReadInfNumber(cursor, 1, wanted);
    // The major number 4 goes in the upper 16 bits and the wanted version in the lower ones, so a
    // wanted 7 becomes 0x40007.
    uint32_t required = uint32_t(wanted) + 0x40000u;
    // The setup library reports major 4 and the DirectX version as "4.07.00.0700"; the store
    // keeps that text where the system records it.
    std::string text;
    if (ReadMachineValue(m_Store, DirectXKey, "Version", text, 64) == 0)
    {
        size_t pos = 0;
        int major = LeadingNumber(text, pos);
        // The dot is stepped over before the second number is read: "4.07.00.0700" gives major 4
        // and minor 7, packed below as 0x40007, which meets a wanted 7 but not a wanted 8. Without
        // a dot the minor is 0.
        int minor = pos < text.size() && text[pos] == '.' ? LeadingNumber(text, ++pos) : 0;
        if ((uint32_t(major) << 16 | uint32_t(minor & 0xFFFF)) >= required)
            return true;
    }
    CrashLogPrintf("Setup: DirectX %d or newer is needed and none is recorded (HKLM\\%s, Version)\n", wanted, DirectXKey);
    return false;
}

// A script without an AviDecoder entry needs no codec, so that counts as having it; otherwise a
// driver must be recorded under the codec's name.
bool CSetup::HasIndeoCodec(const CInfScript& script)
{
    CInfCursor cursor;
    if (!FindInfSection(script, "InstallerSetup", "AviDecoder", cursor))
        return true;
    std::string driver;
    return ReadMachineValue(m_Store, CodecKey, IndeoCodecName, driver, 260) == 0 && !driver.empty();
}

bool CSetup::StartProgram(const std::string* folder, const std::string& program, const std::string* arguments,
                          CChildProcess& child)
{
    // The program starts in the folder (the installer's current folder when none is given);
    // a relative program name is taken from that folder.
    std::string place = CFileOperations::FullPath(folder ? NativePath(*folder) : std::string("."));
    if (place.empty() || !CFileOperations::IsFolder(place))
        return false;
    // Without arguments the line is the program alone. With a folder the arguments follow the
    // program name; without one they are taken as the whole command line, program name included.
    std::string line = !arguments ? program : folder ? program + " " + *arguments : *arguments;
    std::string name = FileNamePart(program);
    // This program is started without arguments: the emptied line makes the word list below just
    // its file name.
    if (EqualsNoCase(name, "quill.exe"))
        line.clear();
    std::vector<std::string> words = SplitCommandLine(line);
    if (words.empty())
        words.push_back(name);
    // A name that begins with a separator is used as it is; any other is joined to the absolute
    // starting folder.
    std::string file = !program.empty() && IsSeparator(program[0]) ? program : place + "/" + program;
    return !program.empty() && child.Start(NativePath(file), words, place);
}

void CSetup::StartAndWait(const std::string& program, bool minimise)
{
    if (minimise && Window())
        Window()->Minimise();
    std::string here = ".";
    CChildProcess child;
    if (StartProgram(&here, program, &program, child))
    {
        // The windows keep painting while the program runs.
        int exitCode = 0;
        while (!child.HasEnded(exitCode))
        {
            SWindowEvent event;
            if (m_bOnScreen && WaitWindowEvent(event, 50))
                HandleEvent(event);
            else if (!m_bOnScreen)
            {
                // With no window on screen there are no events to handle, so a blocking wait
                // replaces the loop.
                child.Wait();
                break;
            }
        }
    }
    // The window is restored even if it was not minimised here or the program could not be
    // started.
    if (Window())
        Window()->Restore();
}
