#pragma once

// The game programmer's guide, docs/writing-a-game.md, as its tests read it, and what they need
// to run its examples as a reader would: the guide's own commands, a display of the test's own
// for keys, and readers of the screenshots and the mixed sound the runs leave.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

std::string ReadText(const std::filesystem::path& path);
std::string GuideText();

// A fenced block of the guide: its language word ("java", "sh", or ""), the text of the HTML
// comment on the line just before its fence ("" when there is none), the number of its first
// line in the guide and its text.
struct SGuideBlock
{
    std::string m_sLanguage;
    std::string m_sMarker;
    int m_iLine = 0;
    std::string m_sText;
};
std::vector<SGuideBlock> GuideBlocks(const std::string& guide);

// The text of the block under "<!-- marker -->"; "" when there is no such block.
std::string GuideBlock(const std::string& guide, const std::string& marker);

// Runs the guide's commands under "<!-- marker -->" with /bin/sh in folder, where build/, demo/
// and docs/ lead to this build and these sources, and the JDK the build uses comes first on the
// search path, as a game programmer's would. "" or what went wrong.
std::string RunGuideCommands(const std::string& folder, const std::string& marker);
// The same with each {from, to} of replaced put in the commands' text first, as a reader who
// follows them for a game of another name would.
std::string RunGuideCommands(const std::string& folder, const std::string& marker,
                             const std::vector<std::pair<std::string, std::string>>& replaced);

// A screenshot: 24-bit uncompressed TGA, bottom-up rows of B, G, R.
struct SPicture
{
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::string m_sBytes;

    bool Read(const std::filesystem::path& path);
    // R, G, B at x, y from the top left.
    std::array<int, 3> At(int x, int y) const;
    // How many pixels in the rows from y0 on are of the walker's stripes (orange or purple), and
    // the leftmost and rightmost column they reach.
    int CountWalkerPixels(int y0, int& left, int& right) const;
};

bool Near(const std::array<int, 3>& colour, const std::array<int, 3>& expected, int tolerance);

// Writes a configuration of the sound library (the file ALSOFT_CONF names, with ALSOFT_DRIVERS=wave)
// that writes the mix, 16-bit stereo at 22050 frames a second, to the WAV file mix as it plays.
void WriteWaveOutputConfig(const std::filesystem::path& config, const std::string& mix);
constexpr size_t MixFramesPerSecond = 22050;

// The mean loudness of each channel of a 16-bit stereo PCM WAV file, as far as its samples go (a
// file still being written, or never closed, has sizes that say nothing); false when it is not one.
// bFromFirstSound: from the first sample louder than the mixer's dither on (the whole file when
// there is none), so that the silence mixed before a sound starts, which is as long as the
// machine is slow, does not count.
bool ReadStereoLoudness(const std::filesystem::path& path, double& left, double& right, bool bFromFirstSound = false);

// How many frames of a mix being written (as ReadStereoLoudness reads it) follow its first sound;
// 0 while it has none.
size_t MixedSinceFirstSound(const std::filesystem::path& path);

// A virtual display of the test's own for a run of the engine in the test's process: on the
// display the test command shares, a window another test opens takes the keyboard's focus, and
// injected keys never arrive. DISPLAY names it while the object lives.
class CPrivateDisplay
{
public:
    CPrivateDisplay();
    ~CPrivateDisplay();
    CPrivateDisplay(const CPrivateDisplay&) = delete;
    CPrivateDisplay& operator=(const CPrivateDisplay&) = delete;
    bool IsReady() const { return m_bReady; }

private:
    pid_t m_iServer = -1;
    std::string m_sPrevious;
    bool m_bReady = false;
};

// Presses and releases the keys (engine key codes) as the player would; from any thread. False
// when a key could not be queued (no input devices open).
bool PressKeys(const std::vector<int>& keys);

// A scene of the guide as a game of its own in the game folder game: <name>Level, a Module whose
// Build() holds the statements build, and <name>Game, a Game that builds and activates that level
// as it starts and ends once its screenshot is there (or after half a minute of game time), both
// compiled into its Java/ folder. "" or what the compiler said.
std::string WriteSceneGame(const std::string& game, const std::string& name, const std::string& build);

// Runs the game in the game folder game in this process (one VM), from that folder, the current
// folder as it was again afterwards; a screenshot is taken as it starts (SysRq pressed once
// Game.OnInitialize has run; keysQueued says whether it could be). Its exit code.
int RunGameForScreenshot(const std::string& game, bool& keysQueued);
// The same on a display of the test's own, as a scene of the guide is run: the game ends with 0,
// its keys were queued, and its crash.log, put in log, holds no warning. Without a display the
// test fails there (ASSERT_NO_FATAL_FAILURE stops it).
void RunSceneForScreenshot(const std::string& game, std::string& log);
