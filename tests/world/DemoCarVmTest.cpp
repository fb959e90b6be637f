// The demo's car (demo/java/DemoCar.java) as the engine calls it: stuck, it stops and says so once,
// however many steps it stays stuck; the line that says where it is counts them.
#include "ModelTestSupport.h"
#include "WorldVmTestSupport.h"

#include "core/Console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
class CDemoCarVmTest : public CWorldVmTest
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories(m_Folder.Path() + "/Java");
        fs::copy_file(BinaryDir() + "/demo/Java/DemoCar.class", m_Folder.Path() + "/Java/DemoCar.class");
        CWorldVmTest::SetUp();
    }
};

// The engine calls OnVehicleCrash at every step a car stays stuck (760 times a minute in the demo).
TEST_F(CDemoCarVmTest, AStuckCarSaysSoOnceAndCountsTheRepeats)
{
    CLevel* level = NewLevel();
    CGSObject* car = Create<CGSObject>("DemoCar", level, "car");
    ASSERT_NE(car, nullptr);
    CConsole::Instance().Clear();
    for (int step = 0; step < 760; ++step)
    {
        CallJava(car->GetPeer(), "OnVehicleCrash", "()V");
        if (step % 13 == 0)
            CallJava(car->GetPeer(), "OnFrame", "()V");
    }
    Manager().CheckJavaException();
    const std::string console = ConsoleText();
    EXPECT_EQ(CountOf(console, "DemoCar: stuck; it stops"), 1u) << console;
    // 59 frames, none of them the 60th that says where it is; the next one does, with the count.
    EXPECT_EQ(CountOf(console, "DemoCar: at "), 0u) << console;
    CallJava(car->GetPeer(), "OnFrame", "()V");
    EXPECT_NE(ConsoleText().find(" after 60 frames, stuck (760 times)"), std::string::npos) << ConsoleText();
    delete level;
}
} // namespace
