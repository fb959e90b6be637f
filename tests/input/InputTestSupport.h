#pragma once

#include "core/Console.h"
#include "input/Input.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"
#include "script/Script.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The game's side of the input manager, counting what it was asked.
class CFakeInputHost : public CInputHost
{
public:
    void TakeScreenshot() override { ++m_iScreenshots; }
    void ToggleAVICapture() override { m_bCapturing = !m_bCapturing; }
    int GetLevelCount() const override { return 2; }
    bool IsDedicatedServer() const override { return false; }

    int m_iScreenshots = 0;
    bool m_bCapturing = false;
};

// A key receiver (a sprite display, to the input manager) that writes down every event.
class CRecordingReceiver : public CKeyReceiver
{
public:
    void OnKey(int32_t iKeyCode, bool bPressed, char16_t wCharacter) override
    {
        Add("key " + std::to_string(iKeyCode) + (bPressed ? " down " : " up ") + std::to_string(int(wCharacter)));
    }
    void OnMouseAxis(int32_t iAxis, int32_t iMovement) override
    {
        Add("axis " + std::to_string(iAxis) + " " + std::to_string(iMovement));
    }
    void OnMouseButton(int32_t iButton, int32_t iPressed) override
    {
        Add("button " + std::to_string(iButton) + " " + std::to_string(iPressed));
    }
    void OnJoyAxis(int32_t iJoystick, int32_t iAxis, float fValue) override
    {
        char text[64];
        snprintf(text, sizeof text, "joy %d axis %d %.3f", iJoystick, iAxis, double(fValue));
        Add(text);
    }
    void OnJoyButton(int32_t iJoystick, int32_t iButton, int32_t iPressed) override
    {
        Add("joy " + std::to_string(iJoystick) + " button " + std::to_string(iButton) + " " + std::to_string(iPressed));
    }

    // What arrived since the last take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> events;
        events.swap(m_asEvents);
        return events;
    }

    // Runs during the next event, once.
    std::function<void()> m_OnNextEvent;

private:
    void Add(std::string event)
    {
        m_asEvents.push_back(std::move(event));
        if (m_OnNextEvent)
        {
            auto call = std::move(m_OnNextEvent);
            m_OnNextEvent = nullptr;
            call();
        }
    }

    std::vector<std::string> m_asEvents;
};

// An input manager without a window on the test's clock (one second after the start, moving
// only when told), with a recording receiver; the console hidden and the parameter editor
// hidden and empty.
class CInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CClock::UseManualTime(int64_t(1000) * 1000000);
        CConsole::Instance().SetHidden(true);
        CConsole::Instance().Clear();
        CParamEditor::Instance().Reset();
        MakeInput();
    }
    void TearDown() override
    {
        m_pInput.reset();
        CClock::UseRealTime();
    }

    void MakeInput()
    {
        m_pInput = std::make_unique<CInput>(nullptr, &m_Host);
        m_pInput->AddKeyReceiver(&m_Receiver);
    }

    // A key of the engine's numbering pressed or released on the window system's keyboard.
    static void Key(uint8_t keyCode, bool bPressed, bool bRepeat = false)
    {
        ASSERT_TRUE(InjectKeyEvent(ScanCodeFromKeyCode(keyCode), bPressed, bRepeat));
    }
    static void Tap(uint8_t keyCode)
    {
        Key(keyCode, true);
        Key(keyCode, false);
    }
    static void AdvanceMs(int64_t milliseconds) { CClock::AdvanceManual(milliseconds * 1000000); }

    std::string ConsoleText() const
    {
        std::string text;
        for (const std::string& line : CConsole::Instance().Lines())
            text += line;
        return text;
    }

    CTestFolder m_Folder;
    CFakeInputHost m_Host;
    CRecordingReceiver m_Receiver;
    std::unique_ptr<CInput> m_pInput;
};

using Events = std::vector<std::string>;
