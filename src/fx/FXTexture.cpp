/*
 * Keeps one image loaded through the texture manager and cuts it into frames in texture
 * coordinates. SetFile comes first, because AddFrame divides pixel positions by the width and
 * height taken from the loaded texture. AddFrameGrid walks a sheet of equal cells and hands the
 * fitting ones to AddFrame, and operator[] looks the stored frames up. Frames stay as they were
 * divided: a later SetFile does not rescale them.
 */
#include "fx/FXTexture.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "render/Render.h"

CFXTexture::CFXTexture(const std::string& name) : m_sName(name)
{
}

CFXTexture::~CFXTexture()
{
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (m_pTexture && textures)
        ReleaseTexture(*textures, m_pTexture);
}

CTextureEntry* CFXTexture::SetFile(const std::string& file)
{
    m_sFile = file;
    CTextureManager* textures = EngineManager(&CEngineGlobals::m_TextureManager);
    if (!textures)
        return m_pTexture;
    // The old texture is still held while the new one loads. A failed load stores null and keeps
    // the earlier size.
    CTextureEntry* texture = LoadTexture(*textures, file, true, eTextureWorld, 0);
    if (m_pTexture)
        ReleaseTexture(*textures, m_pTexture);
    m_pTexture = texture;
    if (texture)
    {
        int width = 0, height = 0;
        GetTextureSize(texture, width, height);
        m_iWidth = width;
        m_iHeight = height;
    }
    return m_pTexture;
}

bool CFXTexture::AddFrame(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    if (m_aFrames.size() >= MaxFrames)
        return false;
    const float width = float(m_iWidth);
    const float height = float(m_iHeight);
    m_aFrames.push_back({float(x0) / width, float(y0) / height, float(x1) / width, float(y1) / height});
    return true;
}

size_t CFXTexture::AddFrameGrid(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xEnd, int32_t yEnd)
{
    // 64-bit steps: no corner of the walk overflows whatever the arguments.
    const int64_t frameWidth = int64_t(x1) - x0;
    const int64_t frameHeight = int64_t(y1) - y0;
    // Positive steps are also what ends the loops below: with a zero width x would never advance.
    if (frameWidth <= 0 || frameHeight <= 0)
        return 0;
    // No first column, no frame in any row: the rows are not walked for nothing.
    if (x0 > int64_t(xEnd) - frameWidth || float(x0 + frameWidth) > float(m_iWidth))
        return 0;
    size_t added = 0;
    // Cells of 32 by 32 from (0, 0) to (128, 64) on a 128 by 64 texture give rows y = 0 and 32
    // with four cells each, so 8 frames.
    for (int64_t y = y0; y <= int64_t(yEnd) - frameHeight; y += frameHeight)
    {
        // Rows further down reach further past the texture: none of them fits either.
        if (float(y + frameHeight) > float(m_iHeight))
            break;
        for (int64_t x = x0; x <= int64_t(xEnd) - frameWidth; x += frameWidth)
        {
            if (float(x + frameWidth) > float(m_iWidth))
                break;
            if (!AddFrame(x, y, x + frameWidth, y + frameHeight))
                return added;
            ++added;
        }
    }
    return added;
}

const CFXTexture::SFrame* CFXTexture::operator[](uint32_t index) const
{
    // The pointer goes stale when a later AddFrame makes the vector grow.
    if (index < m_aFrames.size())
        return &m_aFrames[index];
    CrashLogPrintf("CFXTexture::operator[] - nIndex =%d.Tekstura %s.", int(index), m_sName.c_str());
    return nullptr;
}
