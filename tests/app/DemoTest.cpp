// The demo (demo/, laid out as tools/demo.sh lays it out) run as the README's "tools/demo.sh"
// runs it without a display: "-shot", playing the keys of data/DemoInput.rec back. What the
// README says of it holds: the arrow keys move the camera, Up along its view, Left turning it left.
#include "app/GameEntry.h"
#include "platform/Process.h"

#include "AppTestSupport.h"
#include "GuideSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr int DemoRunTimeLimitMilliseconds = 240'000;

struct SCameraPlace
{
    double m_aPosition[3];
    double m_aForward[3];  // the camera's forward row: it looks along the opposite
};

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The places the demo says its camera took, in order: where it starts, then where each arrow
// key's release left it.
std::vector<SCameraPlace> CameraPlaces(const std::string& console)
{
    static const std::regex Line("TestGame: the camera (?:starts|stopped) at \\(([-0-9.E]+), ([-0-9.E]+), "
                                 "([-0-9.E]+)\\), facing \\(([-0-9.E]+), ([-0-9.E]+), ([-0-9.E]+)\\)");
    std::vector<SCameraPlace> places;
    for (std::sregex_iterator at(console.begin(), console.end(), Line), end; at != end; ++at)
    {
        SCameraPlace& place = places.emplace_back();
        for (int n = 0; n < 3; ++n)
        {
            place.m_aPosition[n] = std::stod((*at)[1 + n].str());
            place.m_aForward[n] = std::stod((*at)[4 + n].str());
        }
    }
    return places;
}

// The demo's recorded player holds Up from update 90 to 210 and Left from 220 to 260: the camera
// goes forward, where it looks (against its forward row), then turns to its left (the right row
// is up x forward, and points to the right of the screen), as the README promises.
TEST(DemoTest, TheArrowKeysMoveTheCameraForwardAndTurnItLeft)
{
    ASSERT_TRUE(HaveDisplay()) << "needs a display; the test command runs under Xvfb";
    CTestFolder folder;
    const std::string run = folder.Path() + "/run";
    fs::create_directories(run + "/Java");
    fs::copy_file(BinaryDir() + "/src/app/Pinwheel", run + "/Pinwheel");
    fs::copy_file(BinaryDir() + "/src/app/discreader", run + "/discreader");
    for (const std::string& classes : {BinaryDir() + "/Java", BinaryDir() + "/demo/Java"})
        for (const fs::directory_entry& entry : fs::directory_iterator(classes))
            fs::copy_file(entry.path(), run + "/Java/" + entry.path().filename().string());
    fs::copy_file(SourceDir() + "/demo/game.ini", run + "/game.ini");
    fs::copy_file(BinaryDir() + "/demo/debug.fnt", run + "/debug.fnt");
    fs::copy(SourceDir() + "/demo/data", run + "/data", fs::copy_options::recursive);
    fs::copy(BinaryDir() + "/demo/data", run + "/data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The picture the demo asks for at its end is taken already: it ends at its last frame.
    std::ofstream(run + "/shot.done").close();

    // A display of its own: on the one the test command shares, another test's window takes the
    // focus, and the pointer's motion with it, and the recorded click misses "Start".
    CPrivateDisplay display;
    ASSERT_TRUE(display.IsReady()) << "no Xvfb of the test's own";
    const fs::path previous = fs::current_path();
    fs::current_path(run);
    const SProgramRun demo = RunProgramCollecting(run + "/Pinwheel", {"-shot"},
                                                  {std::string(ConsoleEchoVariable) + "=1", "ALSOFT_DRIVERS=null"},
                                                  DemoRunTimeLimitMilliseconds);
    fs::current_path(previous);
    ASSERT_FALSE(demo.m_bTimedOut);
    ASSERT_EQ(demo.m_iExitCode, 0) << demo.m_sErrors;
    // Standard error is for errors and warnings: the sound device's capabilities, the trees' load
    // time and a trace of each picture read (15 lines and more at every start) are notes and
    // information, for crash.log and the console.
    for (const char* information : {"[CSoundMixerDS3D] caps ", "[CSoundMixerDS3D] format ", "Czas ladowania drzew",
                                    "[ImageLib] opening file "})
        EXPECT_EQ(demo.m_sErrors.find(information), std::string::npos) << information << "\n" << demo.m_sErrors;
    std::ifstream crashLog(run + "/crash.log");
    const std::string logged((std::istreambuf_iterator<char>(crashLog)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("[CSoundMixerDS3D] caps "), std::string::npos) << logged;

    const std::vector<SCameraPlace> places = CameraPlaces(demo.m_sOutput);
    ASSERT_EQ(places.size(), 3u) << demo.m_sOutput;
    const SCameraPlace& start = places[0];
    const SCameraPlace& moved = places[1];  // Up released
    const SCameraPlace& turned = places[2];  // Left released

    // Up: along the view, against the forward row, and without turning.
    double travel[3], length = 0.0;
    for (int n = 0; n < 3; ++n)
    {
        travel[n] = moved.m_aPosition[n] - start.m_aPosition[n];
        length += travel[n] * travel[n];
    }
    length = std::sqrt(length);
    EXPECT_GT(length, 100.0) << "Up moved the camera";
    EXPECT_LT(Dot(travel, start.m_aForward) / length, -0.99) << "Up moves the camera where it looks";
    EXPECT_GT(Dot(moved.m_aForward, start.m_aForward), 0.999) << "Up does not turn the camera";

    // Left: in place, the view turned towards the camera's left.
    for (int n = 0; n < 3; ++n)
        EXPECT_NEAR(turned.m_aPosition[n], moved.m_aPosition[n], 0.01);
    const double right[3] = {moved.m_aForward[2], 0.0, -moved.m_aForward[0]};  // (0, 1, 0) x forward
    const double look[3] = {-turned.m_aForward[0], -turned.m_aForward[1], -turned.m_aForward[2]};
    EXPECT_LT(Dot(look, right), -0.5) << "Left turns the view to the left";
}
} // namespace
