#include "SetupTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

CSetupTestFolder::CSetupTestFolder()
{
    const std::pair<const char*, std::string> folders[] = {
        {"HOME", Path() + "/home"},
        {"XDG_CONFIG_HOME", ConfigHome()},
        {"XDG_DATA_HOME", DataHome()},
        {"XDG_STATE_HOME", Path() + "/home/state"},
        {"XDG_DESKTOP_DIR", Desktop()},
        {"TMPDIR", TempBase()},
        {"PINWHEEL_LOCK_DIR", Path() + "/locks"},
    };
    for (const auto& [name, folder] : folders)
    {
        fs::create_directories(folder);
        setenv(name, folder.c_str(), 1);
    }
    unsetenv("PINWHEEL_SETUP_ANSWERS");
    CDialogSeam::Reset();
    CDialogSeam::SetUseWindows(0);
}

CSetupTestFolder::~CSetupTestFolder()
{
    CDialogSeam::Reset();
}

std::vector<std::string> CSetupTestFolder::ListTree(const std::string& folder) const
{
    std::vector<std::string> names;
    fs::path base = folder.empty() ? fs::path(Path()) : fs::path(Path()) / folder;
    std::error_code error;
    if (!fs::exists(base, error))
        return names;
    for (auto it = fs::recursive_directory_iterator(base, error); it != fs::recursive_directory_iterator(); ++it)
    {
        std::string name = fs::relative(it->path(), base).string();
        if (it->is_directory() && !it->is_symlink())
            name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakeBitmap(int width, int height, const std::function<uint32_t(int, int)>& colour)
{
    int stride = (width * 3 + 3) & ~3;
    uint32_t dataSize = uint32_t(stride * height);
    std::string bytes;
    auto put16 = [&](uint32_t v) {
        bytes += char(v & 255);
        bytes += char((v >> 8) & 255);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    bytes += "BM";
    put32(54 + dataSize);
    put32(0);
    put32(54);
    put32(40);
    put32(uint32_t(width));
    put32(uint32_t(height));
    put16(1);
    put16(24);
    put32(0);
    put32(dataSize);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (int row = height - 1; row >= 0; --row)
    {
        std::string line;
        for (int x = 0; x < width; ++x)
        {
            uint32_t c = colour(x, row);
            line += char(c & 255);
            line += char((c >> 8) & 255);
            line += char((c >> 16) & 255);
        }
        line.resize(size_t(stride), 0);
        bytes += line;
    }
    return bytes;
}

std::vector<std::string> DialogTexts()
{
    std::vector<std::string> texts;
    for (const CDialogSeam::SRecord& record : CDialogSeam::Transcript())
        texts.push_back(record.m_sKind + ":" + record.m_sTitle + ":" + record.m_sText);
    return texts;
}
