#include "core/SystemConsole.h"

#include "core/Log.h"


namespace
{
std::atomic<bool> g_bNoTerminalSaid {false};
}  // namespace

CSystemConsole::CSystemConsole() = default;

CSystemConsole::~CSystemConsole()
{
    Stop();
    Close();
}

bool CSystemConsole::Open()
{
    m_bStop = false;
    m_sLine.clear();
    if (!m_Terminal.Open(m_sDevice.empty() ? nullptr : m_sDevice.c_str()))
    {
        // Without a terminal there is no console; a game started from a desktop has none.
        if (!g_bNoTerminalSaid.exchange(true))
            CrashLogPrintf("[CSystemConsole] The process has no terminal: there is no system console\n");
        return false;
    }
    m_Terminal.Write(Prompt);
    return true;
}

void CSystemConsole::Start()
{
    if (m_bShown || !Open())
        return;
    m_bShown = true;
    ++m_iThreadCount;
    m_Thread = std::thread([this] { ReadLoop(); });
}

void CSystemConsole::Stop()
{
    m_bStop = true;
    m_Terminal.Cancel();
    if (m_Thread.joinable())
        m_Thread.join();
    m_Terminal.Rearm();
    if (m_bShown)
        m_Terminal.Close();
    m_bShown = false;
    m_bStop = false;
}

void CSystemConsole::Toggle()
{
    if (m_bShown)
        Stop();
    else
        Start();
}

void CSystemConsole::Close()
{
    // A reading thread still waiting would read a closed terminal: it ends first.
    if (m_Thread.joinable())
    {
        Stop();
        return;
    }
    m_Terminal.Close();
    m_bShown = false;
}

void CSystemConsole::Write(std::string_view text)
{
    m_Terminal.Write(text);
}

int CSystemConsole::RegisterCommand(const char* name, FCommand callback)
{
    std::string cut(name ? name : "");
    if (cut.size() > MaxNameLength)
        cut.resize(MaxNameLength);
    for (const SCommand& command : m_aCommands)
        if (command.m_sName == cut)
            return -1;
    m_aCommands.push_back({std::move(cut), callback});
    return 0;
}

int CSystemConsole::DispatchLines()
{
    {
        // Most frames find nothing: they take the lock and allocate nothing.
        std::lock_guard<std::mutex> lock(m_LinesLock);
        if (m_asLines.empty())
            return 0;
        m_asTaken.swap(m_asLines);
    }
    for (const std::string& line : m_asTaken)
        for (const SCommand& command : m_aCommands)
            if (command.m_sName == line && command.m_pCallback)
                command.m_pCallback(line.c_str());
    const int count = int(m_asTaken.size());
    m_asTaken.clear();
    return count;
}

void CSystemConsole::OnCharacter(char character)
{
    if (character == '\r')
    {
        {
            std::lock_guard<std::mutex> lock(m_LinesLock);
            m_asLines.push_back(std::move(m_sLine));
        }
        m_sLine.clear();
        // The terminal echoed the carriage return only: the prompt goes on a line of its own.
        m_Terminal.Write("\n");
        m_Terminal.Write(Prompt);
        return;
    }
    if (character == '\n')
        return;
    // The line holds MaxLineLength characters; what is typed past them is not kept.
    if (m_sLine.size() < MaxLineLength)
        m_sLine.push_back(character);
}

void CSystemConsole::ReadLoop()
{
    while (!m_bStop)
    {
        char character;
        if (m_Terminal.ReadChar(character) <= 0)
            break;
        OnCharacter(character);
    }
}
