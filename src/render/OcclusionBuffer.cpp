/*
 * Tests world boxes for visibility on the CPU, against what earlier boxes already cover in each
 * screen column. TestBox brings a box's corners into clip space, ClipTest drops what lies wholly
 * outside the view, and TestSpans compares the rest with the columns' spans and may add new ones.
 * Spans stay until Clear or Resize, so order matters: a box can hide only those tested after it.
 * Until Resize gives it columns, the buffer hides nothing.
 */
#include "render/OcclusionBuffer.h"

#include "core/EngineGlobals.h"
#include "core/MathDispatch.h"
#include "render/GLCalls.h"
#include "render/MaterialRender.h"
#include "render/RenderStateCache.h"
#include "render/ViewFrustum.h"

#include <algorithm>

namespace
{


// Screen cells of a projected corner; corners very close to the eye plane project far out.
int32_t ToCell(float value)
{
    // Clamped before the cast, because converting a float outside the integer's range is
    // undefined.
    return int32_t(std::clamp(value, -1.0e9f, 1.0e9f));
}

}  // namespace


COcclusionBuffer* COcclusionBuffer::Instance()
{
    return EngineManager(&CEngineGlobals::m_OcclusionBuffer);
}

void COcclusionBuffer::Resize(int iColumns, int iRows)
{
    m_iColumns = std::max(iColumns, 0);
    m_iRows = std::max(iRows, 0);
    m_aSpans.assign(size_t(m_iColumns) * SpansPerColumn, SSpan {0, 0.0f});
    m_aiSpanCounts.assign(size_t(m_iColumns), 0);
    m_fHalfColumns = float(m_iColumns) / 2.0f;
    m_fHalfRows = float(m_iRows) / 2.0f;
}

void COcclusionBuffer::Clear()
{
    // Only the counts go to zero; the old spans stay in memory, and the loops here stop at the
    // count.
    std::fill(m_aiSpanCounts.begin(), m_aiSpanCounts.end(), 0);
}

int COcclusionBuffer::ClipTest(const float (*corners)[4])
{
    // Right, left, top, bottom, far: a corner is beyond when this is true.
    auto beyond = [](int plane, const float* c) {
        switch (plane)
        {
        case 0:
            return c[0] >= c[3];
        case 1:
            return -c[3] >= c[0];
        case 2:
            return c[1] >= c[3];
        case 3:
            return -c[3] >= c[1];
        default:
            return c[2] >= c[3];
        }
    };
    bool bCrossing = false;
    for (int plane = 0; plane < 5; ++plane)
    {
        int iBeyond = 0;
        for (int i = 0; i < 8; ++i)
            iBeyond += beyond(plane, corners[i]) ? 1 : 0;
        // All eight corners must be beyond the same side. A box off a corner of the view, with
        // some corners beyond one side and the rest beyond another, is not dropped here.
        if (iBeyond == 8)
            return Hidden;
        bCrossing |= iBeyond > 0;
    }
    // The near plane is counted apart, because a corner behind it can have a w of zero or less,
    // and TestSpans divides by w.
    int iBehind = 0;
    for (int i = 0; i < 8; ++i)
        iBehind += -corners[i][3] >= corners[i][2] ? 1 : 0;
    if (iBehind == 8)
        return Hidden;
    if (iBehind > 0)
        return NearCrossing;
    return bCrossing ? Crossing : Inside;
}

int COcclusionBuffer::TestSpans(const float (*corners)[4], int iClipResult, bool bInsert)
{
    // Boxes reaching behind the eye cannot be projected: always drawn, never entered.
    if (iClipResult == NearCrossing)
        return Crossing;

    int32_t iMinColumn = m_iColumns, iMaxColumn = 0, iMinRow = m_iRows, iMaxRow = 0;
    float fMinDepth = 1e30f, fMaxDepth = -1e30f;
    for (int i = 0; i < 8; ++i)
    {
        const float* c = corners[i];
        // Maps -1..1 onto the cells: with 64 columns, x/w = 0.5 gives (0.5 + 1) * 32 = column 48.
        const int32_t iColumn = ToCell((c[0] / c[3] + 1.0f) * m_fHalfColumns);
        const int32_t iRow = ToCell((c[1] / c[3] + 1.0f) * m_fHalfRows);
        iMinColumn = std::min(iMinColumn, iColumn);
        iMaxColumn = std::max(iMaxColumn, iColumn);
        iMinRow = std::min(iMinRow, iRow);
        iMaxRow = std::max(iMaxRow, iRow);
        // Depth is clip-space z before the divide, so spans compare properly only with boxes seen
        // by the same camera.
        fMinDepth = std::min(fMinDepth, c[2]);
        fMaxDepth = std::max(fMaxDepth, c[2]);
    }
    // Columns index the arrays and must be clamped; rows are only compared.
    iMinColumn = std::max(iMinColumn, 0);
    iMaxColumn = std::min(iMaxColumn, m_iColumns - 1);
    if (iMaxColumn < iMinColumn)
        return Hidden;

    for (int32_t x = iMinColumn; x <= iMaxColumn; ++x)
    {
        const SSpan* pSpans = &m_aSpans[size_t(x) * SpansPerColumn];
        const int32_t iCount = m_aiSpanCounts[size_t(x)];
        bool bHides = false;
        // A span at row 40 and depth 12 hides a box whose top row is 35 and nearest depth 20.
        for (int32_t k = 0; k < iCount && !bHides; ++k)
            bHides = pSpans[k].m_iRow > iMaxRow && pSpans[k].m_fDepth < fMinDepth;
        if (bHides)
            continue;
        // The first column that does not hide the box settles the result. The inner loop carries
        // on with the same x to the last column, so columns already passed, which hide the box,
        // gain no span.
        if (bInsert)
            for (; x <= iMaxColumn; ++x)
            {
                SSpan* pColumn = &m_aSpans[size_t(x) * SpansPerColumn];
                int32_t& count = m_aiSpanCounts[size_t(x)];
                // The lowest row and farthest depth are the cautious choice: only what is wholly
                // below and behind the box is hidden by it. Appending only higher rows keeps each
                // column rising, and a full column drops the span.
                if (count < SpansPerColumn && (count == 0 || pColumn[count - 1].m_iRow < iMinRow))
                    pColumn[count++] = {iMinRow, fMaxDepth};
            }
        return iClipResult;
    }
    return Hidden;
}

int COcclusionBuffer::TestBox(const CBox& box, bool bInsert)
{
    const CViewFrustum* pCamera = CRenderStateCache::Instance()->m_pCurrentCamera;
    if (!pCamera || m_iColumns == 0)
        return Inside;
    CVector3 aCorners[8];
    // The low three bits of i choose the maximum or minimum: i = 5 gives maximum x, minimum y and
    // maximum z.
    for (int i = 0; i < 8; ++i)
        aCorners[i] = {(i & 1) ? box.m_vMax.x : box.m_vMin.x, (i & 2) ? box.m_vMax.y : box.m_vMin.y,
                       (i & 4) ? box.m_vMax.z : box.m_vMin.z};
    float aaClip[8][4];
    CMathDispatch::TransformPoints4(&aaClip[0][0], &pCamera->GetViewProjectionMatrix(), aCorners, 8);

    const int iClip = ClipTest(aaClip);
    if (iClip == Hidden)
        return Hidden;
    return TestSpans(aaClip, iClip, bInsert);
}

void COcclusionBuffer::DebugDraw()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(m_iColumns), 0.0, double(m_iRows), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    CRenderStateCache& cache = *CRenderStateCache::Instance();
    UnbindTextureUnits(1, false);
    cache.SetState(0x6303, 0);
    cache.SetCullMode(3);
    cache.SetShadeModel(1);

    float fNearest = 1e30f, fFarthest = -1e30f;
    for (int32_t x = 0; x < m_iColumns; ++x)
        for (int32_t k = 0; k < m_aiSpanCounts[size_t(x)]; ++k)
        {
            fNearest = std::min(fNearest, GetSpan(x, k).m_fDepth);
            fFarthest = std::max(fFarthest, GetSpan(x, k).m_fDepth);
        }
    // Spans all of one depth have no range to shade by: they show white.
    const float fRange = fFarthest - fNearest;

    glBegin(GL_LINES);
    for (int32_t x = 0; x < m_iColumns; ++x)
    {
        int32_t iPrevious = 0;
        for (int32_t k = 0; k < m_aiSpanCounts[size_t(x)]; ++k)
        {
            const SSpan& span = GetSpan(x, k);
            // With depths from 10 to 30, a span at 15 gets 1 - 5/20 = 0.75.
            const float g = fRange > 0.0f ? 1.0f - (span.m_fDepth - fNearest) / fRange : 1.0f;
            glColor4f(g, g, g, 0.75f);
            glVertex2f(float(x), float(iPrevious));
            glVertex2f(float(x), float(span.m_iRow));
            iPrevious = span.m_iRow;
        }
    }
    glEnd();

    cache.SetShadeModel(2);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
