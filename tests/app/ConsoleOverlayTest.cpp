#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "render/Render.h"
#include "ui/UI.h"

#include "GLTestContext.h"
#include "OverlayTestSupport.h"
#include "RenderProbe.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// A GL window, the renderer's managers as the game makes them, and the console on them with the
// hand-made font.
struct CConsoleOverlayTest : testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(m_Context.IsReady());
        WriteOverlayTestFont("debug.fnt", Cell, {'A'});
        g_pEngine = &m_Engine;
        CreateRenderManagers(m_Engine);
        CConsole& console = CConsole::Instance();
        console.SetScreenSize(Width, Height);
        console.LoadFont();
        console.SetHidden(false);
        console.Clear();
        CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 0.0f, true);
    }
    void TearDown() override
    {
        CConsole::Instance().UnloadFont();
        g_pEngine = nullptr;
    }

    CTestFolder m_Folder;
    CGLTestContext m_Context {Width, Height};
    CEngineGlobals m_Engine;
};

TEST_F(CConsoleOverlayTest, PanelInputLineAndGlyphsHaveTheConsolesColours)
{
    CConsole& console = CConsole::Instance();
    console.SelectGroup("Console");
    console.AddLine("AAAA");
    console.Draw();

    // Ten cells of translucent panel, then the input line; black shows through both.
    ExpectPixel(200, 20, 19, 19, 19);
    ExpectPixel(200, 10 * Cell + 4, 43, 43, 43);
    ExpectPixel(200, 11 * Cell + 4, 0, 0, 0);
    // The newest line stands just above the input line: where the glyph is opaque it has the
    // text colour, where it is clear the panel shows.
    const int lineY = 9 * Cell + 4;
    ExpectPixel(2, lineY, 178, 178, 153);
    ExpectPixel(3 * Cell + 1, lineY, 178, 178, 153);
    ExpectPixel(6, lineY, 19, 19, 19);
    ExpectPixel(4 * Cell + 2, lineY, 19, 19, 19);

    // Scrolled back, the text is brighter; hidden, nothing is drawn.
    console.AddLine("AAAA");
    console.ScrollUp(1);
    CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 0.0f, false);
    console.Draw();
    ExpectPixel(2, lineY, 255, 255, 230);
    console.SetHidden(true);
    CRenderProbe::Clear(0.0f, 0.0f, 0.0f, 0.0f, false);
    console.Draw();
    ExpectPixel(200, 20, 0, 0, 0);
}

TEST_F(CConsoleOverlayTest, APageShowsItsVariablesInTwoColumns)
{
    CConsole& console = CConsole::Instance();
    console.SelectGroup("Two columns");
    CConsoleVariable variables[5];
    for (CConsoleVariable& variable : variables)
        variable.Define("A", EConsoleType::Int, "0", true, false);
    console.Draw();
    // Rows below the header, two variables a row: left, right; left, right; left.
    for (int row = 1; row <= 3; ++row)
    {
        ExpectPixel(2, row * Cell + 4, 178, 178, 153);
        if (row < 3)
            ExpectPixel(240 + 2, row * Cell + 4, 178, 178, 153);
        else
            ExpectPixel(240 + 2, row * Cell + 4, 19, 19, 19);
    }
    ExpectPixel(2, 4 * Cell + 4, 19, 19, 19);
}
} // namespace
