#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of the run's own under the system's temporary folder ("<name>-XXXXXX"), current while it
// lives, for the benchmark programs (the tests have CTestFolder).
class CScratchFolder
{
public:
    explicit CScratchFolder(const char* name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        m_Path = mkdtemp(pattern.data()) ? pattern : "";
        m_Previous = std::filesystem::current_path();
        if (!m_Path.empty())
            std::filesystem::current_path(m_Path);
    }
    ~CScratchFolder()
    {
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, ignored);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    bool IsReady() const { return !m_Path.empty(); }

private:
    std::filesystem::path m_Path;
    std::filesystem::path m_Previous;
};
