#pragma once

#include <string>
#include <vector>

// The in-game console. For now it is the line store the loggers write to; commands, variables
// and pages join it later.
class CConsole
{
public:
    // Built on first use and never destroyed, so that static destructors and other threads can
    // still print at process exit.
    static CConsole& Instance();

    // Formats into a line of at most 511 characters.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Adds text as one line, as it stands (cut at 511 characters).
    void AddLine(const char* text);

    // A copy of every line printed, oldest first.
    std::vector<std::string> Lines() const;
    size_t LineCount() const;
    void Clear();

private:
    CConsole() = default;

    std::vector<std::string> m_aLines;
};
