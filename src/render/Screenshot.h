#pragma once

#include <memory>
#include <string>
#include <string_view>

struct CImage;

// Uncompressed 24-bit TGA files: an 18-byte header, then B G R texels from the bottom row up.

// Reads width x height texels of the back buffer from the lower left corner and writes them to
// path; false when the file cannot be created.
bool WriteScreenTGA(int width, int height, std::string_view path);

// Writes a 24-bit image (top row first, R G B) as a TGA file; 0 when the file cannot be
// created or the image is not 24-bit.
int WriteImageTGA(const CImage& image, std::string_view path);

// The back buffer as a 24-bit image (top row first, R G B).
std::unique_ptr<CImage> GrabScreenImage(int width, int height);

// The name the next screenshot takes in the working folder: one past the highest
// "ScreenShotNNN.tga" there, or after 999 the lowest free number; "" when all 1000 are taken.
std::string NextScreenshotName();

// Saves the current viewport of the back buffer as the next "ScreenShotNNN.tga".
bool TakeScreenshot();
