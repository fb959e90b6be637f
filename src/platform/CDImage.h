#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Disc images that libcdio opens as drives: a cue sheet with its ".bin", cdrdao's ".toc" and
// Nero's ".nrg". Each is checked before libcdio reads it, so that a cut or hostile image is
// refused with the line or the part that is wrong rather than trusted to the library: every
// statement and number is checked, every file it names must be a plain file beside it (no path
// out of its folder, no device, no pipe) and every position must lie inside that file.

enum class ECDImageKind
{
    None,
    Cue,  // ".cue", or a ".bin" whose sheet is beside it
    Toc,
    Nrg,
};

// The kind of image a path names, by its extension (any case); None for anything else.
ECDImageKind CDImageKindOf(std::string_view path);

// The size of a file an image names (a name relative to the image's folder); false when that is
// no plain file there.
using FCDImageFileSize = std::function<bool(const std::string& name, uint64_t& bytes)>;
// Reads bytes of the image itself at an offset; false past its end.
using FCDImageRead = std::function<bool(uint64_t offset, void* out, size_t bytes)>;

// Images larger than this are not sheets: refused before they are read.
constexpr size_t CDSheetMaxBytes = 64 * 1024;

// A cue sheet's text. libcdio reads the disc's samples from the file named as the sheet with
// ".bin" (dataFile): the sheet must name that one file. true for a sheet libcdio may open; false
// with the reason ("line 4: ...").
bool CheckCueSheet(std::string_view text, const std::string& dataFile, const FCDImageFileSize& fileSize,
                   std::string& error);
// A cdrdao table of contents.
bool CheckTocFile(std::string_view text, const FCDImageFileSize& fileSize, std::string& error);
// A Nero image of size bytes: its footer and the chunks it points at, its CD-TEXT walked pack by
// pack as libcdio reads it.
bool CheckNrgImage(uint64_t size, const FCDImageRead& read, std::string& error);

// An image on the disc, checked: source receives what libcdio is to open (a ".bin" becomes its
// sheet). false with the reason, which names the image.
bool CheckCDImage(const std::string& path, ECDImageKind kind, std::string& source, std::string& error);
