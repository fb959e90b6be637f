/*
 * Sorts a tool's arguments into declared options and plain operands, and refuses what does not fit
 * with a message and the usage line. Options must be declared with AddOption before Parse runs,
 * since Parse looks each one up in that list and records there whether it was given and its value.
 * When Parse returns false the tool should end with the exit code it stored: 0 after --help, 2
 * after a refusal.
 */
#include "ToolCommandLine.h"

#include <cstdio>

CToolCommandLine::CToolCommandLine(const char* name, const char* usage, const char* purpose)
    : m_sName(name), m_sUsage(usage), m_sPurpose(purpose)
{
}

// Returns the object itself so that declarations can be chained.
CToolCommandLine& CToolCommandLine::AddOption(const char* option, bool takesValue)
{
    m_aOptions.push_back({option, takesValue, false, {}});
    return *this;
}

bool CToolCommandLine::Parse(int argc, const char* const* argv, size_t minimumOperands, size_t maximumOperands)
{
    bool options = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument = argv[i];
        // An empty argument counts as an operand, and so does everything after "--", which lets a
        // file name begin with a dash.
        if (!options || argument.empty() || argument[0] != '-')
        {
            m_asOperands.emplace_back(argument);
            continue;
        }
        if (argument == "--")
        {
            options = false;
            continue;
        }
        if (argument == "--help")
        {
            std::printf("usage: %s %s\n%s\n", m_sName.c_str(), m_sUsage.c_str(), m_sPurpose.c_str());
            m_iExitCode = 0;
            return false;
        }
        SOption* option = Find(argument);
        if (!option)
        {
            m_iExitCode = Refuse("unknown option " + std::string(argument));
            return false;
        }
        if (option->m_bTakesValue)
        {
            if (i + 1 >= argc)
            {
                m_iExitCode = Refuse("the option " + std::string(argument) + " needs a value");
                return false;
            }
            // The next argument is taken whatever it looks like, even "--help"; a repeated option
            // keeps its last value.
            option->m_sValue = argv[++i];
        }
        option->m_bGiven = true;
    }
    if (m_asOperands.size() < minimumOperands || m_asOperands.size() > maximumOperands)
    {
        m_iExitCode = Refuse(m_asOperands.size() < minimumOperands ? "too few arguments" : "too many arguments");
        return false;
    }
    return true;
}

bool CToolCommandLine::HasOption(std::string_view option) const
{
    const SOption* found = Find(option);
    return found && found->m_bGiven;
}

const std::string& CToolCommandLine::GetValue(std::string_view option) const
{
    // Static, so the reference returned for an undeclared option stays valid after the call.
    static const std::string None;
    const SOption* found = Find(option);
    return found ? found->m_sValue : None;
}

// Being const it only returns the code; Parse stores it.
int CToolCommandLine::Refuse(const std::string& problem) const
{
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", m_sName.c_str(), problem.c_str(), m_sName.c_str(), m_sUsage.c_str());
    return 2;
}

CToolCommandLine::SOption* CToolCommandLine::Find(std::string_view option)
{
    for (SOption& each : m_aOptions)
        if (each.m_sName == option)
            return &each;
    return nullptr;
}

const CToolCommandLine::SOption* CToolCommandLine::Find(std::string_view option) const
{
    return const_cast<CToolCommandLine*>(this)->Find(option);
}
