// Writes the pictures of the demo's menu as uncompressed 32-bit TGA files into a folder:
//   menu.tga    640 x 480, the menu's background (three by two tiles of 256 on the screen)
//   button.tga  128 x 64, a button: its top half as it stands, its bottom half lit
//   cursor.tga  16 x 16, an arrow, clear around it
// and the pictures of the demo's effects:
//   fxfire.tga   64 x 64, a fireball fading out to its edge
//   fxspark.tga  16 x 16, a hot yellow spark
//   fxscorch.tga 64 x 64, a scorch mark, darkest in the middle
//   fxdrop.tga   8 x 32, a pale streak of rain
#include "OutputFile.h"
#include "ToolCommandLine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct SPicture
{
    int m_iWidth;
    int m_iHeight;
    std::vector<uint8_t> m_aPixels;  // red, green, blue, alpha; top row first

    SPicture(int width, int height) : m_iWidth(width), m_iHeight(height), m_aPixels(size_t(width) * height * 4, 0) {}
    void Set(int x, int y, int r, int g, int b, int a = 255)
    {
        uint8_t* pixel = &m_aPixels[(size_t(y) * size_t(m_iWidth) + size_t(x)) * 4];
        pixel[0] = uint8_t(r);
        pixel[1] = uint8_t(g);
        pixel[2] = uint8_t(b);
        pixel[3] = uint8_t(a);
    }
};

// The TGA header, then the rows bottom-up in blue, green, red, alpha order.
bool WriteTGA(const std::string& path, const SPicture& picture)
{
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  uint8_t(picture.m_iWidth), uint8_t(picture.m_iWidth >> 8),
                                  uint8_t(picture.m_iHeight), uint8_t(picture.m_iHeight >> 8), 32, 8};
    for (int y = picture.m_iHeight - 1; y >= 0; --y)
        for (int x = 0; x < picture.m_iWidth; ++x)
        {
            const uint8_t* pixel = &picture.m_aPixels[(size_t(y) * size_t(picture.m_iWidth) + size_t(x)) * 4];
            bytes.insert(bytes.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
        }
    return WriteOutputFile(path, bytes.data(), bytes.size());
}

// Night blue at the top to plum at the bottom, with faint rings about the title.
SPicture Menu()
{
    SPicture picture(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const double t = y / 479.0;
            const double ring = 0.5 + 0.5 * std::cos(std::hypot(x - 320.0, y - 110.0) / 9.0);
            picture.Set(x, y, int(20 + 70 * t + 12 * ring), int(24 + 10 * t + 6 * ring), int(60 + 30 * t + 16 * ring));
        }
    return picture;
}

// A rounded slab with a rim: teal as it stands (top half), amber when lit (bottom half).
SPicture Button()
{
    SPicture picture(128, 64);
    for (int half = 0; half < 2; ++half)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x)
            {
                const int dx = x < 6 ? 6 - x : x > 121 ? x - 121 : 0;
                const int dy = y < 6 ? 6 - y : y > 25 ? y - 25 : 0;
                const double corner = std::hypot(dx, dy);
                if (corner > 6.0)
                    continue;
                const bool rim = corner > 4.0 || (dx == 0 && dy == 0 && (y < 2 || y > 29 || x < 2 || x > 125));
                const double shade = 1.0 - 0.35 * y / 31.0;
                if (half == 0)
                    picture.Set(x, 32 * half + y, rim ? 140 : int(30 * shade), rim ? 200 : int(110 * shade),
                                rim ? 210 : int(120 * shade), 235);
                else
                    picture.Set(x, 32 * half + y, rim ? 255 : int(250 * shade), rim ? 250 : int(170 * shade),
                                rim ? 220 : int(40 * shade), 250);
            }
    return picture;
}

// A white arrow with a black edge, its tip at the top left.
SPicture Cursor()
{
    SPicture picture(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y && x < 12; ++x)
        {
            const bool edge = x == 0 || x == y || y == 15 || x == 11;
            picture.Set(x, y, edge ? 0 : 255, edge ? 0 : 255, edge ? 0 : 255);
        }
    return picture;
}
// A disc of the colour with alpha falling from full in the middle to none at the edge (power
// sharpens the fall).
SPicture Glow(int size, int r, int g, int b, double power)
{
    SPicture picture(size, size);
    const double half = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const double d = std::hypot(x + 0.5 - half, y + 0.5 - half) / half;
            const double a = d >= 1.0 ? 0.0 : std::pow(1.0 - d, power);
            picture.Set(x, y, r, int(g * (0.6 + 0.4 * (1.0 - d))), b, int(255 * a));
        }
    return picture;
}

SPicture Drop()
{
    SPicture picture(8, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const double across = 1.0 - std::fabs(x + 0.5 - 4.0) / 4.0;
            picture.Set(x, y, 200, 215, 255, int(200 * across * (y / 31.0)));
        }
    return picture;
}
} // namespace

int main(int argc, char** argv)
{
    CToolCommandLine line("write_demo_sprites", "<folder>",
                          "Writes the pictures of the demo game's menu and effects into the folder.");
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const std::string folder = line.GetOperands()[0] + "/";
    if (!WriteTGA(folder + "menu.tga", Menu()) || !WriteTGA(folder + "button.tga", Button()) ||
        !WriteTGA(folder + "cursor.tga", Cursor()) || !WriteTGA(folder + "fxfire.tga", Glow(64, 255, 150, 40, 0.8)) ||
        !WriteTGA(folder + "fxspark.tga", Glow(16, 255, 240, 120, 1.5)) ||
        !WriteTGA(folder + "fxscorch.tga", Glow(64, 20, 12, 8, 0.6)) || !WriteTGA(folder + "fxdrop.tga", Drop()))
    {
        std::fprintf(stderr, "write_demo_sprites: cannot write into %s\n", line.GetOperands()[0].c_str());
        return 1;
    }
    return 0;
}
