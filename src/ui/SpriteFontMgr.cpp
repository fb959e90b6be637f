#include "ui/SpriteFontMgr.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "platform/FileSystem.h"
#include "platform/TrueTypeFont.h"
#include "render/Render.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
CTextureManager* Textures()
{
    return EngineManager(&CEngineGlobals::m_TextureManager);
}

// "Data/Panel/format.dat" as a zero-terminated list of at most 1023 bytes; false without the
// file.
bool ReadCharacterList(std::string& list)
{
    FILE* file = CFileSystem::OpenFile(CSpriteFontMgr::CharacterListPath, "rb");
    if (!file)
        return false;
    char bytes[CSpriteFontMgr::MaxCharacterList];
    const size_t count = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    list.assign(bytes, count);
    // The list ends at its first zero byte, as a C text would.
    list.resize(strnlen(list.c_str(), list.size()));
    return true;
}

// Keeps the map as the face's cache file, making the panel folder first when the game has none.
// A cache that cannot be written is only not kept, and said.
void WriteCache(const CFontMap& map, const std::string& path)
{
    const std::string_view folder = CSpriteFontMgr::PanelFolder;
    for (size_t slash = folder.find('/'); slash != std::string_view::npos; slash = folder.find('/', slash + 1))
        CFileSystem::CreateDirectory(folder.substr(0, slash));
    std::string error;
    if (!map.Write(path, &error))
        CrashLogPrintf("WARNING: [CSpriteFontMgr::LoadFont] the font's cache is not kept (%s): the font is made from "
                       "its face again in the next run\n",
                       error.c_str());
}
}  // namespace

CSpriteFont::~CSpriteFont()
{
    if (m_pTexture)
        if (CTextureManager* textures = Textures())
            ReleaseTexture(*textures, m_pTexture);
}

void CSpriteFont::ReloadTexture(CTextureEntry* entry, void* userData)
{
    ConsoleProgressPrintf("[ReloadTexture] 1\n");
    const auto* map = static_cast<const CFontMap*>(userData);
    CTextureManager* textures = Textures();
    if (!map || !textures)
        return;
    ConsoleProgressPrintf("[ReloadTexture] 2\n");
    ConsoleProgressPrintf("[ReloadTexture] 3\n");
    ConsoleProgressPrintf("[ReloadTexture] 4\n");
    if (!UploadFontMapTexture(*textures, entry, *map))
        return;
    ConsoleProgressPrintf("[ReloadTexture] 5\n");
    ConsoleProgressPrintf("[ReloadTexture] 6\n");
}

bool CSpriteFontMgr::LoadFont(const char* name, const char* face, int size, std::string* substitute)
{
    if (substitute)
        substitute->clear();
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 0\n");
    const std::string fullName = name ? name : "";
    for (const auto& font : m_apFonts)
        if (font->m_sFullName == fullName)
        {
            ConsolePrintf("[CSpriteFontMgr::LoadFont] Font already loaded <%s>\n", face ? face : "");
            return true;
        }

    auto font = std::make_shared<CSpriteFont>();
    CFontMap& map = font->m_Map;
    map.Reset();
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 1\n");
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 2\n");
    std::string list;
    const bool hasList = ReadCharacterList(list);
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 2\n");

    if (face)
    {
        // The face names a cache file too: nothing may lead out of the panel folder.
        if (!CTrueTypeFont::IsFaceName(face) || size < 1 || size > MaxSize)
        {
            CrashLogPrintf("[CSpriteFontMgr::LoadFont] Bad font face or size <%s> %d\n", face, size);
            return false;
        }
        const std::string cachePath = std::string(PanelFolder) + face + std::to_string(size) + ".dat";
        bool cached = false;
        if (FILE* cache = CFileSystem::OpenFile(cachePath, "rb"))
        {
            fclose(cache);
            // The cache is a copy: one cut short or damaged is made again from the face and kept
            // anew, rather than refusing the font in every run to come.
            std::string damage;
            cached = map.Read(cachePath, &damage);
            if (!cached)
                CrashLogPrintf("WARNING: [CSpriteFontMgr::LoadFont] %s is not a font map (%s): made again from the "
                               "face <%s>\n",
                               cachePath.c_str(), damage.empty() ? "it cannot be read" : damage.c_str(), face);
        }
        if (!cached)
        {
            CTTF2MapConverter converter;
            if (!converter.Convert(map, face, size, 0, hasList ? list.c_str() : nullptr))
                return false;
            // A map that came out incomplete, or of another face than the one named, is used
            // this once but never kept: the next run tries again.
            if (!converter.HasError() && converter.Substitute().empty())
                WriteCache(map, cachePath);
            if (substitute)
                *substitute = converter.Substitute();
        }
    }
    if (!map.HasPixels())
    {
        CrashLogPrintf("[CSpriteFontMgr::LoadFont] Bad font data <%s>\n", face ? face : "(null)");
        return false;
    }
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 3\n");
    font->m_sFullName = fullName;
    font->m_sName = fullName.substr(0, CSpriteFont::NameLength);
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 4 load text: \n");
    if (CTextureManager* textures = Textures())
        font->m_pTexture =
            LoadProceduralTexture(*textures, &CSpriteFont::ReloadTexture, &font->m_Map, false, eTextureInterface, 0);
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 5\n");
    m_apFonts.push_back(std::move(font));
    ConsoleProgressPrintf("[CSpriteFontMgr::LoadFont] 6 end\n");
    return true;
}

std::shared_ptr<const CSpriteFont> CSpriteFontMgr::FindFont(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& font : m_apFonts)
        if (font->m_sName == name)
            return font;
    return nullptr;
}

void CSpriteFontMgr::UnloadFont(const char* name)
{
    if (!name)
        return;
    for (auto it = m_apFonts.begin(); it != m_apFonts.end(); ++it)
        if ((*it)->m_sName == name)
        {
            m_apFonts.erase(it);
            return;
        }
}

void CSpriteFontMgr::Clear()
{
    m_apFonts.clear();
}
