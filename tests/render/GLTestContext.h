#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

// A small window with a current legacy GL context for a rendering test: the driver library
// loaded through the engine's function table, the extensions set up. Fails the test (with the
// reason) when the display or the context cannot be had.
class CGLTestContext
{
public:
    explicit CGLTestContext(int width = 64, int height = 64);
    ~CGLTestContext();
    CGLTestContext(const CGLTestContext&) = delete;
    CGLTestContext& operator=(const CGLTestContext&) = delete;

    bool IsReady() const { return m_bReady; }
    CWindow& Window() { return m_Window; }

private:
    CWindow m_Window;
    bool m_bReady = false;
};

// Reads one pixel of the back buffer as R, G, B bytes.
void ReadPixelRGB(int x, int y, unsigned char rgb[3]);
// Reads the back buffer's lower left width x height pixels, rows bottom up, R, G, B bytes each.
std::vector<uint8_t> ReadFrameRGB(int width, int height);
