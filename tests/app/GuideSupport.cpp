/*
 * Takes marked code blocks out of the guide and runs them in a shell, runs small generated games
 * in this process, and measures the pictures and sound they leave behind. The guide's text is
 * split into fenced blocks, one is picked by its marker, and its commands run in a test folder,
 * with an empty string as the sign of success. For a scene, the Java sources are written and
 * compiled first, then the game runs on a private X server with a screenshot key queued. Such a
 * run changes process-wide state (DISPLAY, the working directory, the startup observer), so runs
 * must not overlap.
 */
#include "GuideSupport.h"

#include "app/EngineRegistrars.h"
#include "app/Game.h"
#include "app/GameEntry.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"
#include "platform/Process.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

// Bytes come back unchanged, line ends included. A file that can't be opened gives an empty
// string, just as an empty file does.
std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string GuideText()
{
    return ReadText(fs::path(SourceDir()) / "docs" / "writing-a-game.md");
}

// A line starting with three backquotes opens a block or closes the open one; an indented fence is
// taken as ordinary text. A block that is never closed runs to the end of the guide.
std::vector<SGuideBlock> GuideBlocks(const std::string& guide)
{
    std::vector<SGuideBlock> blocks;
    std::istringstream lines(guide);
    std::string line;
    std::string previous;
    // Points into the vector, which is only appended to while this is null, so growth can't leave
    // it dangling.
    SGuideBlock* open = nullptr;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        if (line.rfind("```", 0) == 0)
        {
            if (open)
                open = nullptr;
            else
            {
                SGuideBlock& block = blocks.emplace_back();
                block.m_sLanguage = line.substr(3);
                // The number of the block's first line of text, one below the fence, counted from
                // 1.
                block.m_iLine = number + 1;
                // The 9 characters taken off are the 5 of the comment's opening and the 4 of its
                // end: a 23-character line around "shipping build" leaves its 14. The size check
                // comes first so that the subtraction can't wrap.
                if (previous.rfind("<!-- ", 0) == 0 && previous.size() > 9 && previous.ends_with(" -->"))
                    block.m_sMarker = previous.substr(5, previous.size() - 9);
                open = &block;
            }
        }
        else if (open)
            open->m_sText += line + "\n";
        // Only the line directly above a fence can be its marker; a blank line between them leaves
        // the block unmarked.
        previous = line;
    }
    return blocks;
}

// The first block with the marker wins. An empty result means either no such block or one without
// text.
std::string GuideBlock(const std::string& guide, const std::string& marker)
{
    for (const SGuideBlock& block : GuideBlocks(guide))
        if (block.m_sMarker == marker)
            return block.m_sText;
    return "";
}

std::string RunGuideCommands(const std::string& folder, const std::string& marker)
{
    return RunGuideCommands(folder, marker, {});
}

std::string RunGuideCommands(const std::string& folder, const std::string& marker,
                             const std::vector<std::pair<std::string, std::string>>& replaced)
{
    // The commands use paths relative to the folder, so the build and source trees are linked into
    // it. Links already there are kept, which lets several blocks run one after another in the
    // same folder.
    for (const char* name : {"build", "demo", "docs"})
        if (!fs::exists(folder + "/" + name))
            fs::create_directory_symlink(name == std::string("build") ? BinaryDir() : SourceDir() + "/" + name,
                                         folder + "/" + name);
    std::string commands = GuideBlock(GuideText(), marker);
    if (commands.empty())
        return "the guide has no commands under \"" + marker + "\"";
    // Pairs apply in order, each to the result of the one before. The search goes on behind the
    // inserted text, so turning "|OK" into "|Cancel|OK" doesn't match its own result again. The
    // text to replace must not be empty.
    for (const auto& [from, to] : replaced)
        for (size_t at = commands.find(from); at != std::string::npos; at = commands.find(from, at + to.size()))
            commands.replace(at, from.size(), to);
    const char* path = std::getenv("PATH");
    // With -e the shell stops at the first failing command, whose exit code is then reported. The
    // folder stands in single quotes, so its path must not contain one. The JDK's bin folder goes
    // first in PATH, ahead of another Java on the machine.
    const SProgramRun run = RunProgramCollecting("/bin/sh", {"-e", "-c", "cd '" + folder + "'\n" + commands},
                                                 {"PATH=" + std::string(PINWHEEL_JDK_HOME) + "/bin:" + (path ? path : "")},
                                                 120000);
    if (run.m_iExitCode != 0)
        return "the commands failed (" + std::to_string(run.m_iExitCode) + "): " + run.m_sOutput + run.m_sErrors;
    return "";
}

// Accepts uncompressed 24-bit TGA only: type 2 in byte 2, depth in byte 16, sizes as little-endian
// pairs. Pixels are taken to start right behind the 18-byte header, so an 800 by 600 picture needs
// at least 1,440,018 bytes.
bool SPicture::Read(const fs::path& path)
{
    m_sBytes = ReadText(path);
    if (m_sBytes.size() < 18 || m_sBytes[2] != 2 || m_sBytes[16] != 24)
        return false;
    m_iWidth = uint8_t(m_sBytes[12]) | uint8_t(m_sBytes[13]) << 8;
    m_iHeight = uint8_t(m_sBytes[14]) | uint8_t(m_sBytes[15]) << 8;
    return m_sBytes.size() >= 18 + size_t(m_iWidth) * size_t(m_iHeight) * 3;
}

// Row 0 is the top of the picture, while the file stores the bottom row first and each pixel as
// blue, green, red. In an 800 by 600 picture, (0, 0) is at 18 + 599 * 800 * 3 = 1,437,618.
// Coordinates aren't checked.
std::array<int, 3> SPicture::At(int x, int y) const
{
    const size_t i = 18 + (size_t(m_iHeight - 1 - y) * size_t(m_iWidth) + size_t(x)) * 3;
    return {uint8_t(m_sBytes[i + 2]), uint8_t(m_sBytes[i + 1]), uint8_t(m_sBytes[i])};
}

// Looks at row y0 and those below it. When nothing matches, left is the width and right is 0.
int SPicture::CountWalkerPixels(int y0, int& left, int& right) const
{
    int count = 0;
    left = m_iWidth;
    right = 0;
    for (int y = y0; y < m_iHeight; ++y)
        for (int x = 0; x < m_iWidth; ++x)
        {
            const std::array<int, 3> c = At(x, y);
            // Differences between channels keep greys out at any brightness. (200, 120, 60) is
            // orange, as 200 > 180 and 200 - 60 > 100; (150, 60, 180) is purple, with 120 > 70 and
            // 90 > 40.
            const bool orange = c[0] > 180 && c[0] - c[2] > 100;
            const bool purple = c[2] - c[1] > 70 && c[0] - c[1] > 40;
            if (!orange && !purple)
                continue;
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    return count;
}

// Each channel is judged alone, and a difference equal to the tolerance still passes.
bool Near(const std::array<int, 3>& colour, const std::array<int, 3>& expected, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(colour[c] - expected[c]) > tolerance)
            return false;
    return true;
}

// 16-bit stereo is the one format ReadStereoSamples accepts. At this frequency, 22050 frames are
// one second of sound.
void WriteWaveOutputConfig(const fs::path& config, const std::string& mix)
{
    std::ofstream(config) << "[general]\ndrivers=wave\nsample-type=int16\nchannels=stereo\nfrequency=22050\n"
                          << "[wave]\nfile=" << mix << "\n";
}

namespace
{
// The 16-bit stereo samples of a PCM WAV file as far as they go (a file still being written, or
// never closed, has sizes that say nothing), left and right in turn; false when it is not one.
bool ReadStereoSamples(const fs::path& path, std::vector<int16_t>& samples)
{
    const std::string bytes = ReadText(path);
    auto u16 = [&bytes](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id = bytes.substr(at, 4);
        const size_t size = u32(at + 4);
        // Counted from the chunk's start, the channel count is at 10 and the bits per sample at
        // 22, so 24 bytes must be there.
        if (id == "fmt " && at + 24 <= bytes.size())
            format = u16(at + 10) == 2 && u16(at + 22) == 16;
        if (id == "data")
        {
            if (!format)
                return false;
            // Counted from the file's length, not the chunk's size field, at 4 bytes a frame; an
            // incomplete last frame is dropped.
            const size_t frames = (bytes.size() - at - 8) / 4;
            samples.resize(frames * 2);
            for (size_t n = 0; n < frames * 2; ++n)
                samples[n] = int16_t(u16(at + 8 + n * 2));
            return true;
        }
        // RIFF chunks are padded to an even length: a size of 25 moves on by 34.
        at += 8 + size + (size & 1);
    }
    return false;
}

// The first frame with a sample louder than the mixer's dither, or the frame count when none is.
size_t FirstSoundFrame(const std::vector<int16_t>& samples)
{
    for (size_t n = 0; n < samples.size(); ++n)
        if (std::abs(samples[n]) > 64)
            return n / 2;
    return samples.size() / 2;
}
} // namespace

// Loudness is the mean absolute sample value of each channel. On false, left and right are left as
// they were.
bool ReadStereoLoudness(const fs::path& path, double& left, double& right, bool bFromFirstSound)
{
    std::vector<int16_t> samples;
    if (!ReadStereoSamples(path, samples))
        return false;
    const size_t frames = samples.size() / 2;
    size_t first = bFromFirstSound ? FirstSoundFrame(samples) : 0;
    // No frame was loud enough, so the whole file is measured instead of an empty range.
    if (first == frames)
        first = 0;
    double sums[2] = {0.0, 0.0};
    for (size_t frame = first; frame < frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            sums[channel] += std::abs(samples[frame * 2 + size_t(channel)]);
    left = frames > first ? sums[0] / double(frames - first) : 0.0;
    right = frames > first ? sums[1] / double(frames - first) : 0.0;
    return true;
}

// Counts frames, not single samples. Zero stands for an unreadable file as well as for one with no
// sound above the threshold.
size_t MixedSinceFirstSound(const fs::path& path)
{
    std::vector<int16_t> samples;
    if (!ReadStereoSamples(path, samples))
        return 0;
    return samples.size() / 2 - FirstSoundFrame(samples);
}

CPrivateDisplay::CPrivateDisplay()
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    const std::string fd = std::to_string(ends[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_iServer, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
        m_iServer = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Xvfb holds its own copy of the write end. With this one closed, the read below sees the end
    // of the pipe if the server dies before writing a number, instead of waiting forever.
    close(ends[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    char c;
    while (m_iServer > 0 && read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ends[0]);
    if (number.empty())
        return;
    if (const char* previous = std::getenv("DISPLAY"))
        m_sPrevious = previous;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    m_bReady = true;
}

CPrivateDisplay::~CPrivateDisplay()
{
    if (m_bReady)
        setenv("DISPLAY", m_sPrevious.c_str(), 1);
    // Also covers a server that was started but never gave a number. Waiting for it leaves no
    // zombie behind.
    if (m_iServer > 0)
    {
        kill(m_iServer, SIGTERM);
        waitpid(m_iServer, nullptr, 0);
    }
}

bool PressKeys(const std::vector<int>& keys)
{
    bool queued = true;
    for (int key : keys)
    {
        // The call stands left of && so that later events are still sent after one has failed.
        // Each key is released before the next is pressed.
        queued = InjectKeyEvent(ScanCodeFromKeyCode(key), true) && queued;
        queued = InjectKeyEvent(ScanCodeFromKeyCode(key), false) && queued;
    }
    return queued;
}

// The build text becomes the body of the level's Build(). The game ends itself once
// ScreenShot000.tga exists in its working directory, or after 30 seconds, so a picture left from
// an earlier run would end it early. Returns an empty string, or the output of javac when
// compiling fails.
std::string WriteSceneGame(const std::string& game, const std::string& name, const std::string& build)
{
    std::ofstream(game + "/" + name + "Level.java")
        << "public class " << name << "Level extends Module\n{\npublic void Build()\n{\n" << build << "}\n}\n";
    std::ofstream(game + "/" + name + "Game.java")
        << "public class " << name << "Game extends Game\n{\n"
        << "    public void OnInitialize()\n    {\n"
        << "        " << name << "Level level = (" << name << "Level) CreateObject(\"" << name << "Level\");\n"
        << "        level.Build();\n        level.Activate();\n    }\n"
           "    public void OnFrame()\n    {\n"
           "        if (new java.io.File(\"ScreenShot000.tga\").exists() || GetTime() > 30.0f)\n"
           "            ExitGame();\n    }\n}\n";
    const SProgramRun compiled = RunProgramCollecting(
        std::string(PINWHEEL_JDK_HOME) + "/bin/javac",
        {"--release", "17", "-cp", game + "/Java", "-d", game + "/Java", game + "/" + name + "Level.java",
         game + "/" + name + "Game.java"},
        {}, 120'000);
    return compiled.m_iExitCode == 0 ? std::string()
                                     : "javac ended with " + std::to_string(compiled.m_iExitCode) + ":\n" +
                                           compiled.m_sOutput + compiled.m_sErrors;
}

namespace
{
// Carries the result out of the observer, which is given nothing but the step's name.
bool g_bScreenshotKeysQueued = false;

void ShootAtStart(const char* step)
{
    if (std::string(step) == "Game.OnInitialize")
        g_bScreenshotKeysQueued = PressKeys({KeySysRq});
}
} // namespace

// The working directory and the observer must be set before RunGame: the game looks for its
// screenshot by relative path, and the key is queued during startup. Both are put back afterwards.
int RunGameForScreenshot(const std::string& game, bool& keysQueued)
{
    const fs::path previous = fs::current_path();
    fs::current_path(game);
    g_bScreenshotKeysQueued = false;
    CGame::SetStartupObserver(ShootAtStart);
    InstallEngineRegistrars();
    const int exitCode = RunGame((game + "/Pinwheel").c_str(), "", 1);
    CGame::SetStartupObserver(nullptr);
    fs::current_path(previous);
    keysQueued = g_bScreenshotKeysQueued;
    return exitCode;
}

// The display is declared first so that it outlives the game. A failed ASSERT only leaves this
// function, with log untouched, so the caller goes on unless it checks for the failure.
void RunSceneForScreenshot(const std::string& game, std::string& log)
{
    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    bool keysQueued = false;
    EXPECT_EQ(RunGameForScreenshot(game, keysQueued), 0);
    EXPECT_TRUE(keysQueued);
    log = ReadText(game + "/crash.log");
    EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
}
