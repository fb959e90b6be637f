#pragma once

#include "script/ScriptTypes.h"
#include "ui/FontMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTextureEntry;

// One bitmap font of a display: the name Java gave it, its map and the map's texture.
class CSpriteFont
{
public:
    // The name kept for finding is cut to this many characters.
    static constexpr size_t NameLength = 15;

    CSpriteFont() = default;
    ~CSpriteFont();
    CSpriteFont(const CSpriteFont&) = delete;
    CSpriteFont& operator=(const CSpriteFont&) = delete;

    const std::string& GetName() const { return m_sName; }
    const CFontMap& GetMap() const { return m_Map; }
    const CTextureEntry* GetTexture() const { return m_pTexture; }

private:
    friend class CSpriteFontMgr;

    // Builds the texture from the map: now, and again after every context change.
    static void ReloadTexture(CTextureEntry* entry, void* map);

    std::string m_sName;      // the first 15 characters: what FindFont compares
    std::string m_sFullName;  // the whole name: what LoadFont compares, so that it never loads twice
    CFontMap m_Map;
    CTextureEntry* m_pTexture = nullptr;
};

// The bitmap fonts of one display (so of one level), in load order. A font is made from a TrueType
// face once: its map is kept as "Data/Panel/" + face + size + ".dat", which every later load of
// that face and size reads instead (in any level and any run). The character list of new maps
// comes from "Data/Panel/format.dat". Main thread only.
class CSpriteFontMgr
{
public:
    static constexpr const char* PanelFolder = "Data/Panel/";
    static constexpr const char* CharacterListPath = "Data/Panel/format.dat";
    // Bytes of the character list used.
    static constexpr size_t MaxCharacterList = 1023;
    // Sizes in pixels a face may be asked for; others are refused as a size no face takes.
    static constexpr int MaxSize = 512;

    CSpriteFontMgr() = default;
    ~CSpriteFontMgr() { Clear(); }
    CSpriteFontMgr(const CSpriteFontMgr&) = delete;
    CSpriteFontMgr& operator=(const CSpriteFontMgr&) = delete;

    // true when the name is loaded already (face and size then go unread) or the font loads: from
    // the cache file when it opens, else from the face (writing the cache file when the map came
    // out whole). false for a null face, a face that is no name (holds "/", "\\" or ".."), a size
    // outside 1..512, a face that cannot be had, an unreadable cache file or a map without pixels.
    // No installed face of the name: the desktop's closest face is drawn, its family is given in
    // substitute (else it is emptied), and its map is not kept in the cache, which would
    // otherwise stand for the named face in every later run, also once it is installed.
    bool LoadFont(const char* name, const char* face, int size, std::string* substitute = nullptr);
    // The first font whose kept name equals the name exactly; null when none does. A text that
    // shows the font holds it too, so that the font outlives the manager's list while it shows.
    std::shared_ptr<const CSpriteFont> FindFont(const char* name) const;
    // Removes the first font FindFont finds and releases its texture.
    void UnloadFont(const char* name);
    // Every font goes, textures released.
    void Clear();
    size_t GetFontCount() const { return m_apFonts.size(); }

    // GameObject.LoadFont.
    static void RegisterNatives();
    static uint8_t JAVA_LoadFont(JNIEnv* env, jobject self, jstring name, jstring face, int32_t size);

private:
    std::vector<std::shared_ptr<CSpriteFont>> m_apFonts;
};
