#pragma once

#include "core/Box.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A coarse screen-space occlusion test: the screen in N columns of M rows, each column with a
// short list of depth spans, appended in rising row order. A box projected with the current
// camera is hidden when it lies outside the view, or when in every column it covers some span
// lies above it on screen and in front of it in depth; a visible box may be inserted as a
// span into the columns it covers. The terrain clears it before it draws, inserting its
// blocks; trees and grass test against it. Main thread only.
class COcclusionBuffer
{
public:
    static constexpr int SpansPerColumn = 100;

    // Test results, as the frustum tests give them.
    enum EResult : int
    {
        Inside = 1,
        Hidden = 2,
        Crossing = 3,
    };

    struct SSpan
    {
        int32_t m_iRow;
        float m_fDepth;
    };

    // Unusable until Resize.
    COcclusionBuffer() = default;
    virtual ~COcclusionBuffer() = default;
    COcclusionBuffer(const COcclusionBuffer&) = delete;
    COcclusionBuffer& operator=(const COcclusionBuffer&) = delete;

    // The engine's occlusion buffer, or null while there is none.
    static COcclusionBuffer* Instance();

    // N columns of M rows, all empty.
    void Resize(int iColumns, int iRows);
    void Clear();

    // A world box against the current camera of the render-state cache: Inside, Hidden (also
    // outside the view) or Crossing (visible and crossing a side of the view). A visible box
    // that does not cross the near plane is entered as a span when bInsert is set.
    int TestBox(const CBox& box, bool bInsert);

    // The spans as grey lines over the screen, nearer ones lighter.
    void DebugDraw();

    int GetColumns() const { return m_iColumns; }
    int GetRows() const { return m_iRows; }
    int GetSpanCount(int iColumn) const { return m_aiSpanCounts[size_t(iColumn)]; }
    const SSpan& GetSpan(int iColumn, int k) const { return m_aSpans[size_t(iColumn) * SpansPerColumn + size_t(k)]; }

private:
    // Clip-space corners (x, y, z, w) against the view volume: Hidden, Inside, Crossing, or
    // NearCrossing when some corners are behind the near plane and some are not.
    static constexpr int NearCrossing = 4;
    static int ClipTest(const float (*corners)[4]);
    int TestSpans(const float (*corners)[4], int iClipResult, bool bInsert);

    std::vector<SSpan> m_aSpans;
    std::vector<int32_t> m_aiSpanCounts;
    int32_t m_iColumns = 0;
    int32_t m_iRows = 0;
    float m_fHalfColumns = 0.0f;
    float m_fHalfRows = 0.0f;
};
