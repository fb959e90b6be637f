#pragma once

// An effect texture: a named image with a list of frame rectangles, so that one image holds an
// animation strip or an atlas of particle pictures. Built at start-up by the Java classes
// derived from FXTexture.
#include "script/ScriptTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CTextureEntry;

class CFXTexture
{
public:
    // A texture made of many tiny frames stops at this many (each frame costs memory).
    static constexpr size_t MaxFrames = 65536;

    struct SFrame
    {
        float m_fLeft, m_fTop, m_fRight, m_fBottom;  // texture coordinates
    };

    explicit CFXTexture(const std::string& name);
    virtual ~CFXTexture();
    CFXTexture(const CFXTexture&) = delete;
    CFXTexture& operator=(const CFXTexture&) = delete;

    // Replaces the file and loads it through the texture manager (the previous texture is
    // released); the size is taken from the texture. Without a texture manager nothing loads
    // and the size stays as it was. Returns the texture.
    CTextureEntry* SetFile(const std::string& file);
    // The frame of a pixel rectangle, divided by the size (-1 x -1 before a file is set).
    bool AddFrame(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
    // The frames of a grid, row by row: cells of the first frame's size from (x0, y0) while a
    // cell ends within (xEnd, yEnd) and within the texture. Returns how many were added.
    size_t AddFrameGrid(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xEnd, int32_t yEnd);
    // The frame of an index, or null with "CFXTexture::operator[] - nIndex =%d.Tekstura %s." in
    // crash.log for an index past the frames (negative indices too).
    const SFrame* operator[](uint32_t index) const;

    int32_t m_iHeight = -1;
    int32_t m_iWidth = -1;
    std::string m_sName;
    std::string m_sFile;  // empty until FXTexture.File
    CTextureEntry* m_pTexture = nullptr;
    std::vector<SFrame> m_aFrames;

    // Java natives of FXTexture (FXNatives.cpp); all but Texture act on the current texture.
    static void JAVA_Texture(JNIEnv* env, jobject self, jstring name);
    static void JAVA_File(JNIEnv* env, jobject self, jstring file);
    static void JAVA_Rect(JNIEnv* env, jobject self, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    static void JAVA_MultiRect(JNIEnv* env, jobject self, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t xEnd, int32_t yEnd);
};
