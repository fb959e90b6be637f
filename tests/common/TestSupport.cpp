#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
std::string EnvironmentOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}
} // namespace

std::string SourceDir()
{
    return EnvironmentOr("PINWHEEL_SOURCE_DIR", PINWHEEL_DEFAULT_SOURCE_DIR);
}

std::string BinaryDir()
{
    return EnvironmentOr("PINWHEEL_BINARY_DIR", PINWHEEL_DEFAULT_BINARY_DIR);
}

std::string FixturePath(std::string_view name)
{
    return SourceDir() + "/tests/fixtures/" + std::string(name);
}

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return 0;
}

bool HaveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

CTestFolder::CTestFolder()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : name)
        if (c == '/')
            c = '_';
    fs::path folder = fs::path(BinaryDir()) / "testdata" / name;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    m_sPath = folder.string();
    m_sPreviousFolder = fs::current_path().string();
    fs::current_path(folder);
}

CTestFolder::~CTestFolder()
{
    std::error_code error;
    fs::current_path(m_sPreviousFolder, error);
}

void CTestFolder::WriteFile(std::string_view name, std::string_view bytes) const
{
    fs::path path = fs::path(m_sPath) / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void CTestFolder::WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const
{
    WriteFile(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string CTestFolder::ReadFile(std::string_view name) const
{
    std::ifstream in(fs::path(m_sPath) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CTestFolder::Exists(std::string_view name) const
{
    return fs::exists(fs::path(m_sPath) / name);
}
