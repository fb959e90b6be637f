#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A TrueType face at one pixel size, found by its name among the installed fonts and drawn by
// FreeType: what the font-map converter asks of the desktop's text drawing. Characters are
// bytes of the ANSI code page (cp1250). One face per object; the main thread only.
class CTrueTypeFont
{
public:
    CTrueTypeFont() = default;
    ~CTrueTypeFont();
    CTrueTypeFont(const CTrueTypeFont&) = delete;
    CTrueTypeFont& operator=(const CTrueTypeFont&) = delete;

    // The installed face that best matches the name (the desktop substitutes a close face for a
    // missing one, as it does for any program). height is the cell height in pixels (ascent plus
    // descent); width 0 keeps the face's own proportions. false, with the reason in LastError,
    // when no face file can be found or opened or the size cannot be set, and for a name that
    // holds "/", "\\" or ".." (a face is a name, never a path).
    bool Open(const char* faceName, int height, int width);
    // Whether a text can name a face: not empty, and no "/", "\\" or "..".
    static bool IsFaceName(std::string_view name);
    // The same for a face file given by path (a font shipped with a program rather than installed).
    bool OpenFile(const std::string& path, int height, int width);
    void Close();
    bool IsOpen() const { return m_pFace != nullptr; }

    // The extent of one character drawn alone: its advance and the cell height. Control
    // characters (below 32) are 0 wide. false when the character cannot be measured.
    bool MeasureChar(uint8_t character, int& width, int& height);

    // Draws one character white on an opaque black cell at the top-left corner of a 32-bit
    // bitmap (blue, green, red, unused bytes; rows from the top, stride bytes apart): the cell's
    // pixels are set to the coverage in each colour byte; the fourth byte is left 0.
    void DrawChar(uint8_t character, uint8_t* pPixels, int width, int height, int stride);

    // The file the face came from, for messages.
    const std::string& FilePath() const { return m_sFilePath; }
    // After Open: the family of the face the desktop gave in place of the one named, when no
    // installed face has that name; "" when the face is the one named (or a kind of face was
    // named: "sans-serif", "monospace" ...).
    const std::string& Substitute() const { return m_sSubstitute; }
    const std::string& LastError() const { return m_sLastError; }

private:
    unsigned GlyphIndex(uint8_t character) const;

    void* m_pLibrary = nullptr;  // FT_Library
    void* m_pFace = nullptr;     // FT_Face
    void* m_pStream = nullptr;   // FT_StreamRec: the face file as FreeType reads it
    int m_iAscent = 0;           // pixels above the baseline
    int m_iCellHeight = 0;
    std::string m_sFilePath;
    std::string m_sSubstitute;
    std::string m_sLastError;
};
