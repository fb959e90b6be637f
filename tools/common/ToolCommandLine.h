#pragma once

#include <string>
#include <string_view>
#include <vector>

// The command line of one of the project's tools. "--help" prints the usage and what the tool
// does on standard output and ends the run with 0; an argument that begins with '-' and is none
// of the tool's options, an option without its value, or a count of operands the tool does not
// take ends it with 2 after a line saying so and the usage on standard error. Either way the
// tool has written nothing.
// "--" ends the options: every argument after it is an operand.
//
//     CToolCommandLine line("chunkdump", "<file>", "Prints the chunk tree of a level file.");
//     if (!line.Parse(argc, argv, 1, 1))
//         return line.GetExitCode();
class CToolCommandLine
{
public:
    // usage: what follows the tool's name in "usage: <name> ..."; purpose: one line on what the
    // tool does.
    CToolCommandLine(const char* name, const char* usage, const char* purpose);

    // An option the tool knows ("--config"), followed by a value when takesValue.
    CToolCommandLine& AddOption(const char* option, bool takesValue);

    // false when the run ends here, with GetExitCode: after --help, or after a mistake.
    bool Parse(int argc, const char* const* argv, size_t minimumOperands, size_t maximumOperands);
    int GetExitCode() const { return m_iExitCode; }

    const std::vector<std::string>& GetOperands() const { return m_asOperands; }
    // Whether the option was given, and its value ("" for one without a value, or not given).
    bool HasOption(std::string_view option) const;
    const std::string& GetValue(std::string_view option) const;

    // Says "<name>: <problem>" and the usage on standard error; returns 2, the exit code.
    int Refuse(const std::string& problem) const;

private:
    struct SOption
    {
        std::string m_sName;
        bool m_bTakesValue = false;
        bool m_bGiven = false;
        std::string m_sValue;
    };
    SOption* Find(std::string_view option);
    const SOption* Find(std::string_view option) const;

    std::string m_sName;
    std::string m_sUsage;
    std::string m_sPurpose;
    std::vector<SOption> m_aOptions;
    std::vector<std::string> m_asOperands;
    int m_iExitCode = 0;
};
