// The parameter editor's overlay read back from the frame.
#include "app/ParamEditorDisplay.h"
#include "core/EngineGlobals.h"
#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "render/Render.h"
#include "script/Script.h"
#include "ui/UI.h"

#include "GLTestContext.h"
#include "OverlayTestSupport.h"
#include "RenderProbe.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
constexpr int Text[3] = {178, 178, 153};   // the text colour over the panel
constexpr int Panel[3] = {19, 19, 19};     // the panel over black
constexpr int InputLine[3] = {43, 43, 43}; // the input line over black

struct CParamEditorOverlayTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        WriteOverlayTestFont("debug.fnt", Cell, {'A', '[', '|'});
        g_pEngine = &m_Engine;
        CreateRenderManagers(m_Engine);
        CClock::UseManualTime(int64_t(5000) * 1000000);
        m_Editor.Reset();
        m_Editor.SetHidden(false);
        m_Display.SetScreenSize(Width, Height);
        m_Display.Init();
        CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 0.0f, true);
    }
    void TearDown() override
    {
        m_Display.Unload();
        // The texture manager tells the state cache of the textures it deletes: it goes first.
        m_Engine.m_TextureManager.Release();
        m_Editor.Reset();
        CClock::UseRealTime();
        g_pEngine = nullptr;
    }
    void Draw()
    {
        CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 0.0f, false);
        m_Display.Draw();
        CRenderProbe::Finish();
    }
    void Type(const std::string& text)
    {
        for (char c : text)
            m_Editor.OnKey(KeyA, c);
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {Width, Height};
    CEngineGlobals m_Engine;
    CParamEditor& m_Editor = CParamEditor::Instance();
    CParamEditorDisplay m_Display {CParamEditor::Instance()};
};

TEST_F(CParamEditorOverlayTest, PanelHeaderOutputAndInputLineAreDrawnAtTheTop)
{
    m_Editor.Print("AAAA");
    m_Editor.Print("A");
    Type("AA");
    Draw();
    // The header "[1/1] Java parameters": of its characters only "[" has a glyph here.
    ExpectPixel(2, 4, Text[0], Text[1], Text[2]);
    ExpectPixel(6, 4, Panel[0], Panel[1], Panel[2]);
    // The newest output line right above the input line, the one before above it.
    ExpectPixel(2, 9 * Cell + 4, Text[0], Text[1], Text[2]);
    ExpectPixel(Cell + 2, 9 * Cell + 4, Panel[0], Panel[1], Panel[2]);
    ExpectPixel(3 * Cell + 2, 8 * Cell + 4, Text[0], Text[1], Text[2]);
    // The typed line on the input line; below it nothing.
    ExpectPixel(Cell + 2, 10 * Cell + 4, Text[0], Text[1], Text[2]);
    ExpectPixel(200, 10 * Cell + 4, InputLine[0], InputLine[1], InputLine[2]);
    ExpectPixel(200, 11 * Cell + 4, 0, 0, 0);

    // Scrolled back the text is brighter and the newest line leaves; hidden, nothing is drawn.
    m_Editor.OnKey(KeyPageUp, 0);
    Draw();
    ExpectPixel(2, 9 * Cell + 4, 255, 255, 230);
    ExpectPixel(3 * Cell + 2, 9 * Cell + 4, 255, 255, 230);
    m_Editor.SetHidden(true);
    Draw();
    ExpectPixel(200, 20, 0, 0, 0);
}

TEST_F(CParamEditorOverlayTest, TheCursorBlinksAfterTheLineWithoutBeingWrittenIntoIt)
{
    // The first 200 ms without a cursor, then "|" and nothing in turn every 250 ms.
    Type("AA");
    const int cursorX = 2 * Cell + 2;
    const int inputY = 10 * Cell + 4;
    Draw();
    ExpectPixel(cursorX, inputY, InputLine[0], InputLine[1], InputLine[2]);
    CClock::AdvanceManual(int64_t(201) * 1000000);
    Draw();  // the cursor turns on after this frame
    Draw();
    ExpectPixel(cursorX, inputY, Text[0], Text[1], Text[2]);
    CClock::AdvanceManual(int64_t(251) * 1000000);
    Draw();
    Draw();
    ExpectPixel(cursorX, inputY, InputLine[0], InputLine[1], InputLine[2]);

    // A full line of 255 characters with the cursor on: the line keeps its 255 characters, and
    // entering it enters exactly them.
    CClock::AdvanceManual(int64_t(251) * 1000000);
    Draw();
    Type(std::string(300, 'A'));
    Draw();
    EXPECT_EQ(strlen(m_Editor.GetLine()), 255u);
    m_Editor.OnKey(KeyEnter, 13);
    ASSERT_FALSE(m_Editor.GetOutputLines().empty());
    EXPECT_EQ(m_Editor.GetOutputLines().front(), std::string(255, 'A'));
}
} // namespace
