/*
 * Draws the install's progress bar from pictures and numbers that the script's ProgressInfo entry
 * gives. A job sets the total with Start and counts units with Step, while Update asks for a
 * redraw through the callback; the window's drawing code then calls Draw, which turns position and
 * total into pixels. LoadSkin has to come first, as Draw shows nothing without a bar picture, and
 * the bar must also have been made visible.
 */
#include "setup/ProgressBar.h"

#include "setup/SetupFiles.h"

#include <algorithm>

namespace
{
// An empty field leaves the picture as it was, which the drawing code treats as a part that is not
// there.
void LoadPictureField(const CInfCursor& cursor, int field, CSkinImage& picture)
{
    std::string name;
    ReadInfField(cursor, field, name, InfTextSize);
    if (!name.empty())
        picture.Load(NativePath(name));
}

} // namespace

void CSkinProgressBar::LoadSkin(const CInfScript& script)
{
    if (IsLoaded())
        return;
    CInfCursor cursor;
    if (!FindInfSection(script, "InstallerSetup", "ProgressInfo", cursor))
        return;
    LoadPictureField(cursor, 1, m_Mask);
    LoadPictureField(cursor, 2, m_Background);
    LoadPictureField(cursor, 3, m_Bar);
    m_iX = InfFieldNumber(cursor, 4);
    m_iY = InfFieldNumber(cursor, 5);
    m_iTravel = InfFieldNumber(cursor, 6);
    m_iSplitRow = InfFieldNumber(cursor, 7);
    m_iStep = InfFieldNumber(cursor, 8);
    // Draw takes a remainder by the step and advances its tile loop by it, so a step of 0 would
    // divide by zero and a negative one would never end the loop.
    if (m_iStep <= 0)
        m_iStep = 1;
    m_iMode = InfFieldNumber(cursor, 9);
    m_iLength = InfFieldNumber(cursor, 10);
    m_iOffset = InfFieldNumber(cursor, 11);
    if (!m_Mask.IsEmpty())
        m_MaskRegion = CSkinRegion::FromImage(m_Mask);
}

void CSkinProgressBar::Start(int total)
{
    m_iTotal = total;
    m_iPosition = 0;
    Update();
}

// Counting alone redraws nothing; the new position shows at the next Update.
void CSkinProgressBar::Step()
{
    ++m_iPosition;
}

void CSkinProgressBar::Update()
{
    if (m_fnRedraw)
        m_fnRedraw();
}

void CSkinProgressBar::Draw(CSkinImage& canvas) const
{
    if (!m_bVisible || m_Bar.IsEmpty())
        return;
    SRect all = canvas.Bounds();
    if (!m_Background.IsEmpty())
        BlitImage(canvas, m_iX, m_iY, m_Background, 0, 0, m_Background.m_iWidth, m_Background.m_iHeight, all);
    // A total of 0 would divide by nothing: it shows an empty bar.
    int total = std::max(m_iTotal, 1);
    // More steps than announced leave the bar full instead of running past its end.
    int position = std::clamp(m_iPosition, 0, total);
    double done = m_iTotal > 0 ? double(position) / double(total) : 0.0;

    if (m_iTravel == 0)
    {
        int length = m_iLength >= 1 ? m_iLength : m_Bar.m_iWidth;
        int tile = m_iLength >= 1 ? m_Bar.m_iWidth : m_iStep;
        int filled = int(done * double(length));
        // The filled length is rounded down to whole steps: a quarter of a length of 200 is 50,
        // which a step of 8 makes 48.
        filled -= filled % m_iStep;
        if (filled <= 0)
            return;
        if (m_iMode == 1)
        {
            for (int x = m_iX; x < m_iX + filled; x += m_iStep)
            {
                // Tiles are merged into the canvas with OR, so they can overlap where the step is
                // narrower than the bar picture. Where a tile is wider than the picture, the
                // column test below keeps the read inside it.
                SRect area = SRect {x, m_iY, x + tile, m_iY + m_Bar.m_iHeight}.Intersection(all);
                for (int y = area.m_iTop; y < area.m_iBottom; ++y)
                    for (int column = area.m_iLeft; column < area.m_iRight; ++column)
                        if (column - x < m_Bar.m_iWidth)
                            canvas.At(column, y) |= m_Bar.At(column - x, y - m_iY);
            }
        }
        else
            BlitImage(canvas, m_iX, m_iY, m_Bar, 0, 0, filled, m_Bar.m_iHeight, all);
        return;
    }

    int moved = int(done * double(m_iTravel));
    int maskX = m_iX + m_iOffset, maskY = m_iY;
    // Each half is clipped to the mask where it also covers the mask moved down by its shift.
    auto copyRows = [&](int firstRow, int destY, int height, int shift) {
        for (int row = 0; row < height; ++row)
        {
            int y = destY + row, sourceRow = firstRow + row;
            if (y < 0 || y >= canvas.m_iHeight || sourceRow < 0 || sourceRow >= m_Bar.m_iHeight)
                continue;
            for (int column = 0; column < m_Bar.m_iWidth; ++column)
            {
                int x = m_iX + column;
                if (x < 0 || x >= canvas.m_iWidth)
                    continue;
                // Without a mask the region is empty and nothing is clipped.
                if (!m_MaskRegion.IsEmpty() && !(m_MaskRegion.Contains(x - maskX, y - maskY) &&
                                                 m_MaskRegion.Contains(x - maskX, y - maskY - shift)))
                    continue;
                canvas.At(x, y) = m_Bar.At(column, sourceRow);
            }
        }
    };
    // The upper rows sink by the distance moved and lose as many rows at their end, so their lower
    // edge stays in place. With a travel of 40, a split row of 60 and no offset, half done draws
    // 40 rows from source row 0, 20 pixels down.
    copyRows(m_iOffset, m_iY + m_iOffset + moved, m_iSplitRow - moved, moved);
    int rest = m_iTravel - moved;
    // The lower rows start a full travel down and rise as the rest shrinks: in the same example,
    // source row 60 lands at row 80, and at row 60 when all is done.
    copyRows(m_iSplitRow, m_iY + m_iSplitRow + rest, m_Bar.m_iHeight - m_iSplitRow - rest, rest);
}
