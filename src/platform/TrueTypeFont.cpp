#include "platform/TrueTypeFont.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
FT_Library Library(void* library)
{
    return static_cast<FT_Library>(library);
}

FT_Face Face(void* face)
{
    return static_cast<FT_Face>(face);
}

// Names that ask for a kind of face rather than one face: whichever face the desktop gives
// for them is what was asked for.
bool IsGenericFamily(std::string_view name)
{
    for (std::string_view generic : {"sans-serif", "sans", "serif", "monospace", "mono", "system-ui", "cursive",
                                     "fantasy"})
        if (EqualsNoCase(name, generic))
            return true;
    return false;
}

// The file of the installed face that fontconfig judges closest to the name, with that face's
// family in substitute when it is not the one the name asks for ("" when it is).
std::string FindFaceFile(const char* faceName, std::string& substitute)
{
    std::string path;
    substitute.clear();
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return path;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
    {
        path = reinterpret_cast<const char*>(file);
        // A face may carry several family names (its own and localised ones): any of them will do.
        FcChar8* family = nullptr;
        bool named = IsGenericFamily(faceName);
        for (int n = 0; !named && FcPatternGetString(match, FC_FAMILY, n, &family) == FcResultMatch; ++n)
            named = EqualsNoCase(reinterpret_cast<const char*>(family), faceName);
        if (!named && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            substitute = reinterpret_cast<const char*>(family);
        else if (!named)
            substitute = path;
    }
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return path;
}

// FreeType reads a face file through the engine's own open of it (a descriptor), never opening
// the path itself. A read of no bytes is a seek, which answers 0 when it lands inside the file.
unsigned long ReadFaceFile(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    if (count == 0)
        return offset > stream->size ? 1 : 0;
    const ssize_t read = pread(int(stream->descriptor.value), buffer, count, off_t(offset));
    return read < 0 ? 0 : (unsigned long)read;
}

void CloseFaceFile(FT_Stream stream)
{
    if (stream->descriptor.value >= 0)
        close(int(stream->descriptor.value));
    stream->descriptor.value = -1;
}

} // namespace

bool CTrueTypeFont::IsFaceName(std::string_view name)
{
    // A face is named, never located: a name that could reach outside the installed fonts (or
    // into another folder through a file name made from it) is no face.
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

CTrueTypeFont::~CTrueTypeFont()
{
    Close();
}

void CTrueTypeFont::Close()
{
    if (m_pFace)
        FT_Done_Face(Face(m_pFace));
    if (m_pLibrary)
        FT_Done_FreeType(Library(m_pLibrary));
    delete static_cast<FT_StreamRec*>(m_pStream);
    m_pFace = nullptr;
    m_pLibrary = nullptr;
    m_pStream = nullptr;
    m_sFilePath.clear();
    m_sSubstitute.clear();
}

bool CTrueTypeFont::Open(const char* faceName, int height, int width)
{
    Close();
    if (!faceName || height <= 0 || width < 0)
    {
        m_sLastError = "no face name or no size";
        return false;
    }
    if (!IsFaceName(faceName))
    {
        m_sLastError = "a face name is no path";
        return false;
    }
    std::string substitute;
    std::string path = FindFaceFile(faceName, substitute);
    if (path.empty())
    {
        m_sLastError = "no installed face matches";
        return false;
    }
    if (!OpenFile(path, height, width))
        return false;
    m_sSubstitute = substitute;
    return true;
}

bool CTrueTypeFont::OpenFile(const std::string& path, int height, int width)
{
    Close();
    if (path.empty() || height <= 0 || width < 0)
    {
        m_sLastError = "no face file or no size";
        return false;
    }
    m_sFilePath = path;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
    {
        m_sLastError = "FreeType did not start";
        return false;
    }
    m_pLibrary = library;
    // Only a regular file is read, and nothing else is waited on: a FIFO in a face file's place
    // would hold FreeType's own open for ever.
    std::string kind;
    const int file = OpenRegularFileDescriptor(m_sFilePath, O_CLOEXEC, &kind);
    struct stat info;
    if (file < 0 || fstat(file, &info) != 0)
    {
        m_sLastError = "cannot open " + m_sFilePath + (kind.empty() ? "" : ": it is " + kind + ", not a file");
        if (file >= 0)
            close(file);
        Close();
        return false;
    }
    auto* stream = new FT_StreamRec {};
    m_pStream = stream;
    stream->size = (unsigned long)info.st_size;
    stream->descriptor.value = file;
    stream->read = &ReadFaceFile;
    stream->close = &CloseFaceFile;
    FT_Open_Args arguments {};
    arguments.flags = FT_OPEN_STREAM;
    arguments.stream = stream;
    FT_Face face = nullptr;
    // FreeType closes the stream when the face goes, or at once when the face cannot be read.
    if (FT_Open_Face(library, &arguments, 0, &face) != 0)
    {
        m_sLastError = "cannot open " + m_sFilePath;
        Close();
        return false;
    }
    m_pFace = face;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    // A cell height (ascent plus descent) as the size, the way the desktop's text drawing takes
    // a positive font height.
    FT_Size_RequestRec request {};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.height = FT_Long(height) << 6;
    request.width = FT_Long(width) << 6;
    if (FT_Request_Size(face, &request) != 0)
    {
        m_sLastError = "the face cannot take that size";
        Close();
        return false;
    }
    // The cell is the height asked for, as the desktop's text drawing keeps it.
    m_iAscent = int(std::lround(double(face->size->metrics.ascender) / 64.0));
    m_iCellHeight = height;
    m_sLastError.clear();
    return true;
}

unsigned CTrueTypeFont::GlyphIndex(uint8_t character) const
{
    char byte = char(character);
    std::u16string text = CodePageToUtf16(std::string_view(&byte, 1), ECodePage::Windows1250);
    return text.empty() ? 0u : FT_Get_Char_Index(Face(m_pFace), FT_ULong(text[0]));
}

bool CTrueTypeFont::MeasureChar(uint8_t character, int& width, int& height)
{
    if (!m_pFace)
        return false;
    height = m_iCellHeight;
    if (character < 32)
    {
        width = 0;
        return true;
    }
    FT_Face face = Face(m_pFace);
    if (FT_Load_Glyph(face, GlyphIndex(character), FT_LOAD_DEFAULT) != 0)
        return false;
    width = int(std::lround(double(face->glyph->advance.x) / 64.0));
    return true;
}

void CTrueTypeFont::DrawChar(uint8_t character, uint8_t* pPixels, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y)
        memset(pPixels + size_t(y) * size_t(stride), 0, size_t(width) * 4);
    if (!m_pFace || character < 32)
        return;
    FT_Face face = Face(m_pFace);
    if (FT_Load_Glyph(face, GlyphIndex(character), FT_LOAD_RENDER) != 0)
        return;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return;
    int left = face->glyph->bitmap_left;
    int top = m_iAscent - face->glyph->bitmap_top;
    for (int row = 0; row < int(bitmap.rows); ++row)
    {
        int y = top + row;
        if (y < 0 || y >= height)
            continue;
        const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
        for (int column = 0; column < int(bitmap.width); ++column)
        {
            int x = left + column;
            if (x < 0 || x >= width)
                continue;
            uint8_t coverage = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY
                                   ? source[column]
                                   : ((source[column >> 3] >> (7 - (column & 7))) & 1) ? 255 : 0;
            uint8_t* pixel = pPixels + size_t(y) * size_t(stride) + size_t(x) * 4;
            pixel[0] = pixel[1] = pixel[2] = coverage;
        }
    }
}
