#include "render/OcclusionBuffer.h"

#include "SceneTestSupport.h"

namespace
{

CBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    CBox box;
    box.SetFromCorners({x0, y0, z0}, {x1, y1, z1});
    return box;
}

// The camera at the origin looking down -z (a view of +-0.12 by +-0.09 at distance 1) over a
// 256 x 256 buffer.
class OcclusionBufferTest : public CSceneTest
{
protected:
    void SetUp() override
    {
        CSceneTest::SetUp();
        m_Buffer.Resize(256, 256);
        m_Engine->m_OcclusionBuffer.Lend(&m_Buffer);
    }

    int SpanTotal() const
    {
        int iTotal = 0;
        for (int x = 0; x < m_Buffer.GetColumns(); ++x)
            iTotal += m_Buffer.GetSpanCount(x);
        return iTotal;
    }

    COcclusionBuffer m_Buffer;
};

TEST_F(OcclusionBufferTest, AnEmptyBufferOnlyHidesWhatIsOutsideTheView)
{
    EXPECT_EQ(m_Buffer.TestBox(Box(-0.1f, -0.1f, -10.1f, 0.1f, 0.1f, -9.9f), false), COcclusionBuffer::Inside);
    EXPECT_EQ(m_Buffer.TestBox(Box(1.0f, -0.1f, -10.1f, 2.0f, 0.1f, -9.9f), false), COcclusionBuffer::Crossing);
    EXPECT_EQ(m_Buffer.TestBox(Box(-100.0f, -0.1f, -10.1f, -90.0f, 0.1f, -9.9f), false), COcclusionBuffer::Hidden);
    EXPECT_EQ(m_Buffer.TestBox(Box(-0.1f, -0.1f, 1.0f, 0.1f, 0.1f, 2.0f), false), COcclusionBuffer::Hidden);
    EXPECT_EQ(SpanTotal(), 0);
}

TEST_F(OcclusionBufferTest, ABoxBehindAndBelowAnInsertedOneIsHidden)
{
    // A wall above the horizon, 10 units away, over the middle columns.
    const CBox wall = Box(-0.5f, 0.0f, -10.5f, 0.5f, 1.0f, -10.0f);
    EXPECT_EQ(m_Buffer.TestBox(wall, true), COcclusionBuffer::Crossing);  // reaches above the view
    EXPECT_GT(SpanTotal(), 0);
    EXPECT_EQ(m_Buffer.GetSpanCount(0), 0);

    // Farther away and lower on the screen, within the wall's columns: hidden.
    const CBox behind = Box(-1.0f, -1.0f, -50.0f, 1.0f, -0.5f, -49.0f);
    EXPECT_EQ(m_Buffer.TestBox(behind, false), COcclusionBuffer::Hidden);
    // Wider than the wall: visible through the columns the wall leaves free.
    EXPECT_EQ(m_Buffer.TestBox(Box(-10.0f, -1.0f, -50.0f, 10.0f, -0.5f, -49.0f), false), COcclusionBuffer::Crossing);
    // In front of the wall: visible.
    EXPECT_EQ(m_Buffer.TestBox(Box(-0.1f, -0.2f, -5.0f, 0.1f, -0.1f, -4.9f), false), COcclusionBuffer::Inside);

    // Reaching behind the eye: always visible, never entered.
    const int iSpans = SpanTotal();
    EXPECT_EQ(m_Buffer.TestBox(Box(-1.0f, -1.0f, -50.0f, 1.0f, -0.5f, 5.0f), true), COcclusionBuffer::Crossing);
    EXPECT_EQ(SpanTotal(), iSpans);

    m_Buffer.Clear();
    EXPECT_EQ(SpanTotal(), 0);
    EXPECT_EQ(m_Buffer.TestBox(behind, false), COcclusionBuffer::Inside);
}

TEST_F(OcclusionBufferTest, AColumnHoldsAHundredSpans)
{
    // Thin boxes one above the other in the middle column, each a row higher than the last.
    for (int k = 0; k < 110; ++k)
    {
        const float y = ((20.0f + 2.0f * float(k) + 0.5f) / 128.0f - 1.0f) * 0.9f;
        m_Buffer.TestBox(Box(-0.001f, y, -10.0f, 0.001f, y + 0.0001f, -10.0f), true);
    }
    EXPECT_EQ(m_Buffer.GetSpanCount(128), COcclusionBuffer::SpansPerColumn);
    EXPECT_EQ(m_Buffer.GetSpan(128, 99).m_iRow, 20 + 2 * 99);

    m_Buffer.Resize(256, 256);
    m_Buffer.Clear();
    EXPECT_EQ(m_Buffer.GetColumns(), 256);
    EXPECT_EQ(SpanTotal(), 0);
}

TEST_F(OcclusionBufferTest, DebugLinesOfOneDepthShowWhite)
{
    m_Buffer.Resize(64, 64);
    m_Buffer.TestBox(Box(-0.5f, 0.0f, -10.5f, 0.5f, 1.0f, -10.5f), true);
    ASSERT_GT(SpanTotal(), 0);
    Frame();
    m_Buffer.DebugDraw();
    // Column 32 is lit from row 0 up to the box's lowest row (32), at 0.75 over black.
    unsigned char left[3], right[3];
    ReadPixelRGB(31, 16, left);
    ReadPixelRGB(32, 16, right);
    EXPECT_NEAR(std::max(left[0], right[0]), 191, 2);
    EXPECT_EQ(m_pCache->GetState(), 0x6303);
}

}  // namespace
