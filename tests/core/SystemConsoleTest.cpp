#include "TestSupport.h"

#include "core/SystemConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// The system text console on a pseudo-terminal: what it shows, the lines it reads on its own
// thread and the commands they run on the main thread.
namespace
{
constexpr int Patience = 5000;  // ms a read waits for the console's answer before it fails

std::vector<std::string> g_asRan;
std::thread::id g_RanOn;

void Record(const char* line)
{
    g_asRan.push_back(std::string("first:") + line);
    g_RanOn = std::this_thread::get_id();
}

void RecordAgain(const char* line)
{
    g_asRan.push_back(std::string("second:") + line);
}

class CSystemConsoleTest : public testing::Test
{
protected:
    CSystemConsoleTest()
    {
        g_asRan.clear();
        EXPECT_TRUE(m_Pty.Open());
        m_Console.SetDevice(m_Pty.GetDevicePath().c_str());
    }

    // Types a line and waits until the console has read it (its prompt comes back).
    std::string TypeLine(const std::string& line)
    {
        m_Pty.Type(line + "\r");
        return m_Pty.ReadUntil("\n>", Patience);
    }

    CTestFolder m_Folder;
    CPseudoTerminal m_Pty;
    CSystemConsole m_Console;
};

TEST_F(CSystemConsoleTest, TypedLinesRunTheirCommandsOnTheMainThreadOnly)
{
    EXPECT_EQ(m_Console.RegisterCommand("status", &Record), 0);
    EXPECT_EQ(m_Console.RegisterCommand("status", &RecordAgain), -1);
    EXPECT_EQ(m_Console.RegisterCommand("Status", &RecordAgain), 0);  // names are case-sensitive
    m_Console.Start();
    ASSERT_TRUE(m_Console.IsShown());
    EXPECT_EQ(m_Pty.ReadUntil(">", Patience), ">");

    // Characters come one by one, echoed, with no line feed needed: the carriage return ends the
    // line, a line feed is ignored.
    // The terminal echoes the return, the console starts a new line with its prompt.
    EXPECT_EQ(TypeLine("status"), "status\r\r\n>");
    EXPECT_EQ(TypeLine("unknown command"), "unknown command\r\r\n>");
    m_Pty.Type("\nStatus");
    EXPECT_EQ(TypeLine(""), "\r\nStatus\r\r\n>");
    EXPECT_TRUE(g_asRan.empty());  // read, but nothing runs on the reading thread

    EXPECT_EQ(m_Console.DispatchLines(), 3);
    EXPECT_EQ(g_asRan, (std::vector<std::string> {"first:status", "second:Status"}));
    EXPECT_EQ(g_RanOn, std::this_thread::get_id());
    EXPECT_EQ(m_Console.DispatchLines(), 0);

    m_Console.Write("text of the game\n");
    EXPECT_EQ(m_Pty.ReadUntil("game\r\n", Patience), "text of the game\r\n");
    m_Console.Stop();
    EXPECT_FALSE(m_Console.IsShown());
}

TEST_F(CSystemConsoleTest, TogglingTwiceStartsAFreshThread)
{
    m_Console.RegisterCommand("ping", &Record);
    m_Console.Toggle();
    ASSERT_TRUE(m_Console.IsShown());
    EXPECT_EQ(m_Console.GetThreadCount(), 1);
    m_Pty.ReadUntil(">", Patience);
    TypeLine("ping");
    m_Console.Toggle();
    EXPECT_FALSE(m_Console.IsShown());
    m_Console.Toggle();
    EXPECT_TRUE(m_Console.IsShown());
    EXPECT_EQ(m_Console.GetThreadCount(), 2);
    EXPECT_EQ(m_Pty.ReadUntil(">", Patience), ">");
    TypeLine("ping");
    EXPECT_EQ(m_Console.DispatchLines(), 2);
    EXPECT_EQ(g_asRan, (std::vector<std::string> {"first:ping", "first:ping"}));
}

// The line held 256 bytes and took whatever was typed.
TEST_F(CSystemConsoleTest, ALongLineKeepsItsFirst255Characters)
{
    const std::string name(CSystemConsole::MaxLineLength, 'x');
    EXPECT_EQ(m_Console.RegisterCommand((name + "yyyy").c_str(), &Record), 0);
    EXPECT_EQ(m_Console.RegisterCommand(name.c_str(), &RecordAgain), -1);  // the name was cut to the same
    for (char c : name + std::string(2000, 'z'))
        m_Console.OnCharacter(c);
    m_Console.OnCharacter('\r');
    EXPECT_EQ(m_Console.DispatchLines(), 1);
    EXPECT_EQ(g_asRan, (std::vector<std::string> {"first:" + name}));
}

TEST_F(CSystemConsoleTest, WithoutATerminalThereIsNoConsoleAndItIsSaidOnce)
{
    CSystemConsole console;
    console.SetDevice("/no/such/terminal");
    EXPECT_FALSE(console.Open());
    console.Start();
    EXPECT_FALSE(console.IsShown());
    console.Toggle();
    EXPECT_FALSE(console.IsShown());
    console.SetDevice("/dev/null");  // a device, but no terminal
    EXPECT_FALSE(console.Open());
    const std::string log = m_Folder.ReadFile("crash.log");
    EXPECT_EQ(log, "[CSystemConsole] The process has no terminal: there is no system console\n");
    console.Stop();
    console.Close();
}
}  // namespace
