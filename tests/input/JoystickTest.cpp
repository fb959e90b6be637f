// Joysticks through the window system's virtual joysticks, force feedback on a fake motor and the
// force file.
#include "InputTestSupport.h"

#include "input/ForceEffects.h"
#include "input/Joystick.h"

#include <cmath>

namespace
{
// What the fake motor was told, in the engine's units.
struct SForceCall
{
    int32_t m_iX;
    int32_t m_iY;
    int32_t m_iMagnitude;
};
std::vector<SForceCall> g_aForceCalls;
int g_iMotorsOpened = 0;

class CFakeMotor : public CForceFeedbackDevice
{
public:
    std::vector<std::string> EffectNames() const override { return {"Constant Force", "Sine"}; }
    bool CreateConstantForce() override { return true; }
    bool SetConstantForce(int32_t x, int32_t y, int32_t magnitude) override
    {
        g_aForceCalls.push_back({x, y, magnitude});
        return true;
    }
    bool DisableAutocenter() override { return true; }
};

std::unique_ptr<CForceFeedbackDevice> OpenFakeMotor(int)
{
    ++g_iMotorsOpened;
    return std::make_unique<CFakeMotor>();
}

std::unique_ptr<CForceFeedbackDevice> OpenNoMotor(int)
{
    return nullptr;
}

// Two springs and an effect that kicks both, with the ".scr" declarations, CR LF line ends.
constexpr const char* ForceFile = "!Spring(f,f,f,f)\r\n"
                                  "!Effect(s)\r\n"
                                  "!Velocity(i,f,f)\r\n"
                                  "!Unknown(i)\r\n"
                                  "Spring(30.0, 30.0, 0.9, 0.9)\r\n"
                                  "Spring(10.0, 20.0, 0.5, 0.25)\r\n"
                                  "Effect(\"Hit\") {\r\n"
                                  "  Velocity(0, 0.0, 1.0)\r\n"
                                  "  Velocity(1, 2.0, 0.5)\r\n"
                                  "  Velocity(7, 1.0, 1.0)\r\n"
                                  "}\r\n"
                                  "Unknown(1)\r\n";

// One virtual joystick of six axes and 33 buttons, attached before the input manager opens it.
class CJoystickTest : public CInputTest
{
protected:
    void SetUp() override
    {
        CClock::UseManualTime(int64_t(1000) * 1000000);
        CConsole::Instance().Clear();
        CConsole::Instance().SetHidden(true);
        CParamEditor::Instance().Reset();
        m_Folder.WriteFile(CForceEffectSet::DefaultPath, ForceFile);
        ASSERT_TRUE(OpenInputDevices());
        m_iVirtual = AttachVirtualJoystick(6, 33);
        ASSERT_GE(m_iVirtual, 0);
    }
    void TearDown() override
    {
        m_pInput.reset();
        CloseInputDevices();
        SetForceFeedbackOpener(nullptr);
        CClock::UseRealTime();
    }

    // Moves an axis of the virtual joystick and hands the window system's event to the queue.
    static void Axis(int axis, int16_t value)
    {
        ASSERT_TRUE(SetVirtualJoystickAxis(0, axis, value));
        PumpInputEvents();
    }
    static void Button(int button, bool bPressed)
    {
        ASSERT_TRUE(SetVirtualJoystickButton(0, button, bPressed));
        PumpInputEvents();
    }

    int m_iVirtual = -1;
};

TEST_F(CJoystickTest, AxesArriveScaledAndButtonsUpTo31)
{
    MakeInput();
    ASSERT_EQ(m_pInput->GetJoystickCount(), 1u);
    // The window system first reports where each axis started when it first moves.
    for (int axis = 0; axis < 6; ++axis)
        Axis(axis, 1);
    m_pInput->Update();
    m_Receiver.Take();
    for (int axis = 0; axis < 6; ++axis)
        Axis(axis, 32767);
    Button(31, true);
    Button(32, true);
    Button(0, true);
    m_pInput->Update();
    // Axes 0, 1, 2 and 5 report -1000..1000, so 1.0 at the end of their travel; 3 and 4 keep the
    // device's range 0..65535.
    EXPECT_EQ(m_Receiver.Take(), (Events {"joy 0 axis 0 1.000", "joy 0 axis 1 1.000", "joy 0 axis 2 1.000",
                                          "joy 0 axis 3 65.535", "joy 0 axis 4 65.535", "joy 0 axis 5 1.000",
                                          "joy 0 button 31 1", "joy 0 button 0 1"}));
    Axis(0, -32768);
    m_pInput->Update();
    EXPECT_EQ(m_Receiver.Take(), (Events {"joy 0 axis 0 -1.000"}));
}

TEST_F(CJoystickTest, AGroupOfPositionsGivesTheNewestNotTheirSum)
{
    // The first and the 101st event of the poll share their sequence number modulo 100: grouped,
    // the axis is where it was last (-0.5), not the sum of both positions (0.5 - 0.5 = 0).
    MakeInput();
    Axis(0, 32767);
    m_pInput->Update();
    m_Receiver.Take();
    Axis(0, 16384);
    for (int i = 0; i < 99; ++i)
        Button(1, i % 2 == 0);
    Axis(0, -16384);
    m_pInput->Update();
    const Events delivered = m_Receiver.Take();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.front(), "joy 0 axis 0 -0.500");
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), "joy 0 axis 0 -0.500"), 1);
    EXPECT_EQ(delivered.size(), 100u);
}

TEST_F(CJoystickTest, AnUnpluggedJoystickSaysSoOnceAndGivesNothing)
{
    MakeInput();
    DetachVirtualJoystick(m_iVirtual);
    PumpInputEvents();
    m_pInput->Update();
    m_pInput->Update();
    EXPECT_TRUE(m_Receiver.Take().empty());
    const std::string log = m_Folder.ReadFile("crash.log");
    const std::string warning = "WARNING: [CJoystick::Poll] joystick 0 (Virtual test joystick) was unplugged: "
                                "Access to input device has been lost";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning));
    // Setting the devices up again finds no joystick and says so.
    m_pInput->Release();
    m_pInput->Initialize(nullptr);
    EXPECT_EQ(m_pInput->GetJoystickCount(), 0u);
    EXPECT_NE(ConsoleText().find("[CInput::Initialize] no joystick is attached"), std::string::npos);
}

TEST_F(CJoystickTest, AJoystickWithoutForceFeedbackSaysSoReadsTheForceFileAndPlaysNothing)
{
    SetForceFeedbackOpener(OpenNoMotor);
    MakeInput();
    CJoystick* joystick = m_pInput->GetJoystick(0);
    ASSERT_NE(joystick, nullptr);
    EXPECT_FALSE(joystick->HasForceFeedback());
    EXPECT_EQ(joystick->GetEffects().GetSprings().size(), 2u);
    EXPECT_NE(ConsoleText().find("joystick 0 (Virtual test joystick) has no force feedback"), std::string::npos);
}

TEST_F(CJoystickTest, ForceUpdatesComeMoreThan10MsApartAndPushWithTheSprings)
{
    SetForceFeedbackOpener(OpenFakeMotor);
    g_aForceCalls.clear();
    MakeInput();
    CJoystick* joystick = m_pInput->GetJoystick(0);
    ASSERT_TRUE(joystick && joystick->HasForceFeedback() && joystick->HasEffect());
    EXPECT_NE(ConsoleText().find("FFB joystick found !"), std::string::npos);
    EXPECT_NE(ConsoleText().find("[DIEnumEffectsProc] Efect enumerated name Sine"), std::string::npos);

    // The first poll only notes the time; 10 ms later nothing; 11 ms after the first, one update
    // with dt 0.011: one 0.01 s step, 0.001 s left over. At rest the push is nothing.
    m_pInput->Update();
    AdvanceMs(10);
    m_pInput->Update();
    EXPECT_TRUE(g_aForceCalls.empty());
    AdvanceMs(1);
    m_pInput->Update();
    ASSERT_EQ(g_aForceCalls.size(), 1u);
    EXPECT_EQ(g_aForceCalls[0].m_iX, 0);
    EXPECT_EQ(g_aForceCalls[0].m_iMagnitude, 0);
    const CForceSpring& spring = *joystick->GetEffects().GetSprings()[0];
    EXPECT_FLOAT_EQ(spring.m_fAccumulator, 0.011f - 0.01f);

    // Spring 0 displaced to (1, 0): after one step its velocity is -0.27 and its position 0.997.
    joystick->GetEffects().GetSprings()[0]->m_fPositionX = 1.0f;
    AdvanceMs(10);
    m_pInput->Update();
    EXPECT_EQ(g_aForceCalls.size(), 1u);
    AdvanceMs(1);
    m_pInput->Update();
    ASSERT_EQ(g_aForceCalls.size(), 2u);
    EXPECT_NEAR(spring.m_fVelocityX, -0.27f, 1e-6f);
    EXPECT_NEAR(spring.m_fPositionX, 0.997f, 1e-6f);
    EXPECT_EQ(g_aForceCalls[1].m_iX, int32_t(spring.m_fPositionX * 10000.0f));
    EXPECT_EQ(g_aForceCalls[1].m_iY, 0);
    EXPECT_EQ(g_aForceCalls[1].m_iMagnitude, int32_t(std::sqrt(spring.m_fPositionX * spring.m_fPositionX) * 10000.0f));

    // An effect played on the first joystick kicks its springs; the force file read again puts
    // them back at rest.
    EXPECT_TRUE(m_pInput->PlayForceEffect("Hit", 1.0f, 0.0f));
    EXPECT_FALSE(m_pInput->PlayForceEffect("Miss", 1.0f, 0.0f));
    EXPECT_EQ(joystick->GetEffects().GetSprings()[1]->m_fVelocityY, 2.0f);
    m_pInput->ReloadForceEffects();
    EXPECT_EQ(joystick->GetEffects().GetSprings()[1]->m_fVelocityY, 0.0f);

    // The constant force adds to the springs'.
    joystick->GetEffects().GetSprings()[0]->m_fPositionX = 0.0f;
    joystick->GetEffects().GetSprings()[0]->m_fVelocityX = 0.0f;
    joystick->SetConstantForce(0.3f, 0.4f);
    AdvanceMs(11);
    m_pInput->Update();
    ASSERT_EQ(g_aForceCalls.size(), 3u);
    EXPECT_EQ(g_aForceCalls[2].m_iY, 4000);
    EXPECT_NEAR(g_aForceCalls[2].m_iMagnitude, 5000, 1);
}

TEST(ForceEffectsTest, ASpringSwingsBackInFixedStepsAndKeepsTheRestOfTheTime)
{
    CForceSpring spring;
    spring.m_fPositionX = 1.0f;
    spring.Advance(0.005f);
    EXPECT_EQ(spring.m_fPositionX, 1.0f);
    spring.Advance(0.005f);
    EXPECT_NEAR(spring.m_fVelocityX, -0.27f, 1e-6f);
    EXPECT_NEAR(spring.m_fPositionX, 0.997f, 1e-6f);
    EXPECT_EQ(spring.m_fForceX, -30.0f);
    spring.Advance(0.025f);
    EXPECT_NEAR(spring.m_fAccumulator, 0.005f, 1e-6f);
}

TEST(ForceEffectsTest, TheForceFileGivesSpringsAndEffectsThatKickThem)
{
    CTestFolder folder;
    folder.WriteFile("force.scr", ForceFile);
    CForceEffectSet set;
    set.Load("force.scr");
    ASSERT_EQ(set.GetSprings().size(), 2u);
    EXPECT_EQ(set.GetSprings()[1]->m_fStiffnessX, 10.0f);
    EXPECT_EQ(set.GetSprings()[1]->m_fStiffnessY, 20.0f);
    EXPECT_EQ(set.GetSprings()[1]->m_fDampingX, 0.5f);
    EXPECT_EQ(set.GetSprings()[1]->m_fDampingY, 0.25f);
    ASSERT_EQ(set.GetEffects().size(), 1u);
    // The entry naming spring 7 is left out, and said so.
    EXPECT_EQ(set.GetEffects()[0]->m_aEntries.size(), 2u);
    EXPECT_NE(folder.ReadFile("crash.log").find("force.scr: effect \"Hit\" names spring 7, which does not exist"),
              std::string::npos);

    // Played with direction (1, 2): spring 0 gets (1*1 - 2*0, 1*0 + 2*1), spring 1 gets
    // (1*0.5 - 2*2, 1*2 + 2*0.5).
    EXPECT_TRUE(set.Play("Hit", 1.0f, 2.0f));
    EXPECT_FALSE(set.Play("Miss", 1.0f, 2.0f));
    EXPECT_EQ(set.GetSprings()[0]->m_fVelocityX, 1.0f);
    EXPECT_EQ(set.GetSprings()[0]->m_fVelocityY, 2.0f);
    EXPECT_EQ(set.GetSprings()[1]->m_fVelocityX, -3.5f);
    EXPECT_EQ(set.GetSprings()[1]->m_fVelocityY, 3.0f);
    float x, y;
    set.GetForce(x, y);
    EXPECT_EQ(x, 0.0f);

    // Int literals where the declarations make them ints count as 0; a missing file leaves the
    // set empty.
    folder.WriteFile("ints.scr", "!Spring(i,i,i,i)\r\nSpring(30, 30, 1, 1)\r\n");
    set.Load("ints.scr");
    ASSERT_EQ(set.GetSprings().size(), 1u);
    EXPECT_EQ(set.GetSprings()[0]->m_fStiffnessX, 0.0f);
    EXPECT_EQ(set.GetSprings()[0]->m_fDampingY, 0.0f);
    set.Load("missing.scr");
    EXPECT_TRUE(set.GetSprings().empty());
}

TEST(ForceEffectsTest, SpringsEffectsAndEntriesBeyondTheirLimitsAreLeftOut)
{
    CTestFolder folder;
    std::string text = "!Spring(f,f,f,f)\r\n!Effect(s)\r\n!Velocity(i,f,f)\r\n";
    for (int i = 0; i < 20; ++i)
        text += "Spring(1.0, 1.0, 0.5, 0.5)\r\n";
    text += "Effect(\"Many\") {\r\n";
    for (int i = 0; i < 20; ++i)
        text += "Velocity(0, 1.0, 1.0)\r\n";
    text += "}\r\n";
    for (int i = 0; i < 130; ++i)
        text += "Effect(\"E\") {\r\n}\r\n";
    folder.WriteFile("big.scr", text);
    CForceEffectSet set;
    set.Load("big.scr");
    EXPECT_EQ(set.GetSprings().size(), CForceEffectSet::MaxSprings);
    EXPECT_EQ(set.GetEffects().size(), CForceEffectSet::MaxEffects);
    EXPECT_EQ(set.GetEffects()[0]->m_aEntries.size(), CForceEffectSet::MaxEntries);
    const std::string log = folder.ReadFile("crash.log");
    EXPECT_NE(log.find("big.scr has more than 16 springs"), std::string::npos);
    EXPECT_NE(log.find("big.scr has more than 128 effects"), std::string::npos);
}

TEST(ForceEffectsTest, MagnitudesBecomeTheWindowSystemsLevels)
{
    EXPECT_EQ(HapticLevel(0), 0);
    EXPECT_EQ(HapticLevel(10000), 32767);
    EXPECT_EQ(HapticLevel(5000), 16383);
    EXPECT_EQ(HapticLevel(25000), 32767);
    EXPECT_EQ(HapticLevel(-5), 0);
}
} // namespace
