#pragma once

#include "render/GLFunctionTable.h"
#include "render/Render.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CRenderStateCache;
class CRunLogFile;
class CTextureEntry;
struct CImage;
struct CImageSet;

// One texture, shared by everyone who loaded the same file for the same usage. The pointer is
// the handle: it stays valid until the last Release.
class CTextureEntry
{
public:
    CTextureEntry() = default;
    // Its engine handle, if Java was given one, names nothing from now on.
    ~CTextureEntry();
    CTextureEntry(const CTextureEntry&) = delete;
    CTextureEntry& operator=(const CTextureEntry&) = delete;

    std::string m_sName;        // the file found, or "__GeneratedName__" and a number
    int m_iUsage = eTextureWorld;
    int m_iFilter = 0;
    int m_iGLName = -1;         // -1 while there is no OpenGL texture
    bool m_bAlpha = false;      // the image had 32 bits per pixel
    bool m_bMipmaps = false;
    int m_iRefCount = 1;
    int m_iWidth = 0;           // as given, before any level drop
    int m_iHeight = 0;
    void* m_pUserData = nullptr;
    TextureFillCallback m_pFill = nullptr;  // procedural textures only
    int32_t m_iHandle = 0;      // the engine handle Java holds for it (GetTextureHandle); 0: none yet
};

// Owns every OpenGL texture of the game: finds files on the search paths, decodes them,
// shrinks them by the quality setting and the hardware limit, picks a compressed or reduced
// format, builds the mip chain and uploads; shares by (file, usage) with reference counts and
// uploads everything again after a context change. A file that cannot be found or read gives
// the red fallback "QV_T_Red.png" (built in when that file itself is missing), never null.
// Every operation needs the context current; binding goes through the render-state cache on
// its active unit.
class CTextureManager
{
public:
    static constexpr int MaxSearchPaths = 32;
    static constexpr const char* FallbackName = "QV_T_Red.png";

    // Reads the driver's limits and compression extensions, adds the search paths "data/",
    // "data/textures/", "data/fx/", "data/interface/" and loads the fallback. Becomes the
    // target of the console's "DumpTextures".
    explicit CTextureManager(CRenderStateCache& stateCache);
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // The entry of a file for a usage, with one more reference, bound on the active unit.
    CTextureEntry* Load(std::string_view path, bool mipmaps, int usage, int filter);
    // The same for a texture something names (a material of a mesh, say, in the words of
    // requester): a texture that cannot be found is also said with who asked for it and where
    // it was looked for.
    CTextureEntry* Load(std::string_view path, bool mipmaps, int usage, int filter, std::string_view requester);
    // A procedural texture: the callback is called at once and after every context change.
    CTextureEntry* LoadTexture(TextureFillCallback fill, void* userData, bool mipmaps, int usage, int filter);
    // Gives the entry a new OpenGL texture made from the image (its mip chain when the entry
    // has mipmaps) and leaves it bound; the caller keeps the image. False, with the entry left
    // without a texture, for sides that are not powers of two or an unknown depth.
    bool UploadImage(CTextureEntry* entry, const CImage& image);
    // An empty texture of that size to be filled by the caller later: no mipmaps, usage 5.
    bool UploadRaw(CTextureEntry* entry, int width, int height, int bitsPerPixel);
    // One reference less; the last one deletes the texture. Null, and an entry that is no
    // longer there, are ignored. The manager's own reference to the fallback stays.
    void Release(CTextureEntry* entry);
    // Deletes every entry and texture whatever their counts (shutdown).
    void ReleaseAll();

    // A path that could not be found or read is said once and remembered with the kind of its
    // failure: asked for again, it gives the fallback at once, counted, and is looked for again
    // at most once a FailureRecheckInterval (a file that appears later loads then; one that
    // turns up damaged is said as such). Its count is said when it loads at last, when it fails
    // otherwise, when it is let go and when the manager goes: "<its line> (repeated N times)".
    // The MaxFailuresRemembered paths asked for last are remembered, as long as their names take
    // no more than MaxFailureBytesRemembered: a path is let go only after that many others have
    // failed since it was last asked for (or after fewer, when their names are long).
    static constexpr size_t MaxFailuresRemembered = 65536;
    static constexpr size_t MaxFailureBytesRemembered = size_t(16) << 20;
    static constexpr int64_t FailureRecheckInterval = 1000000000;  // clock counts (CClock): 1 s
    // Lines about failed paths (a failure or a count) the console shows in a second, at most:
    // TexError.log has every one of them, and the console is told once a second how many it
    // was spared.
    static constexpr int FailureLinesPerSecond = 32;
    // Says the counts of remembered failures repeated since they were last said, the path asked
    // for longest ago first.
    void SayFailureRepeats();
    // Tells the console how many lines about failed paths it was spared, once their second is
    // over. Cheap when there are none: the frame calls it, so that the count comes when the
    // requests stop too.
    void SayHeldFailureLines();
    // Test seam: a smaller memory (names, bytes of names), so that a test fills it quickly.
    void SetFailureMemory(size_t names, size_t bytes)
    {
        m_uMaxFailures = names;
        m_uMaxFailureBytes = bytes;
    }

    // The path as given when it opens, else its base name on the first search path where it
    // opens; "" when none. refused, when given, gets the first of those that is there but does
    // not open (a FIFO, a folder, a device), for the line that says why.
    std::string FindFile(std::string_view path, std::string* refused = nullptr) const;
    bool AddSearchPath(std::string_view path);
    const std::vector<std::string>& GetSearchPaths() const { return m_asSearchPaths; }
    CTextureEntry* FindByGLName(int glName) const;
    CTextureEntry* GetFallback() const { return m_pFallback; }
    // Entries, newest first.
    std::vector<CTextureEntry*> Entries() const;

    // The global filter (0 means 2); entries that follow it are given it at once.
    void SetFilter(int code);
    int GetFilter() const { return m_iGlobalFilter; }
    // 2 very low, 3 low, 4 normal, 5 high; takes effect at the next ReloadAll when marked.
    void SetQuality(int quality) { m_iQuality = quality; }
    int GetQuality() const { return m_iQuality; }
    void Set16BitTextures(bool enable) { m_b16BitTextures = enable; }
    bool Get16BitTextures() const { return m_b16BitTextures; }
    void MarkForReload() { m_bReloadPending = true; }
    bool IsReloadPending() const { return m_bReloadPending; }
    int GetMaxTextureSize() const { return m_iMaxTextureSize; }
    // 0 none, 1 GL_S3_s3tc, 2 GL_ARB_texture_compression, 3 GL_EXT_texture_compression_s3tc.
    int GetCompressionMethod() const { return m_iCompressionMethod; }

    // Before the context goes: every texture deleted, names forgotten, reload marked.
    void ForgetGLNames();
    // When marked: every texture made again from its file or its callback.
    void ReloadAll();

    // Writes "texture_list.dmp": each texture's levels and memory.
    void Dump();

private:
    struct SFormat
    {
        bool m_bCompress = false;
        int m_iDrop = 0;
        GLint m_iInternalFormat = 0;
        GLenum m_ePixelFormat = 0;
    };

    CTextureEntry* CreateEntry(bool mipmaps, int usage, int filter);
    CTextureEntry* LoadFallback();
    bool CheckSize(const CTextureEntry& entry, int width, int height, int bitsPerPixel) const;
    void UploadImageSet(CTextureEntry* entry, const CImageSet& set);
    void UploadMipChain(int glName, const CImage& image, bool mipmaps, int usage);
    bool UploadLevels(int glName, const CImageSet& set, int usage);
    SFormat ChooseFormat(int usage, int bytesPerPixel, int width, int height) const;
    void ApplyFilter(int code) const;
    int EffectiveFilter(const CTextureEntry& entry) const;
    void SetParameters(const CTextureEntry& entry) const;
    void DeleteTexture(CTextureEntry& entry);
    void UnbindActiveUnit();
    bool IsEntry(const CTextureEntry* entry) const;
    enum class EFailure : uint8_t
    {
        NotFound,
        Unreadable,
    };
    struct SFailure
    {
        std::string m_sPath;   // as asked for; the index's key views it
        std::string m_sFound;  // the damaged file found for it (cannot read only)
        std::string m_sWhy;    // ... and why it could not be read
        EFailure m_eKind = EFailure::NotFound;
        int64_t m_iRepeats = 0;  // since the line or its count was said
        int64_t m_iLastLooked = 0;
    };
    using FailureList = std::list<SFailure>;

    // A failed load: counted when the remembered failure says the same, else said (after the
    // count owed for what the path did before) and remembered. found: the file that could not be
    // read, why: what its line says of it.
    void Fail(std::string_view path, SFailure* known, EFailure kind, std::string_view found, std::string_view why);
    // A new failure at the front of the memory, after the paths asked for longest ago are let go
    // to make room; null when its names alone are more than the memory holds.
    SFailure* Remember(std::string_view path, std::string_view found, std::string_view why);
    void SayRepeats(SFailure& failure);
    // Says the count of a remembered failure and forgets it (the path loads now, or is let go).
    void ForgetFailure(SFailure* failure);
    // A line about a failed path: to TexError.log, and to the console while the second's
    // FailureLinesPerSecond last (else counted, a failure or a count). True when the console
    // has it.
    bool SayFailureLine(const char* line, bool count);
    // The count of lines the console was spared, when their second is over (or now, with all).
    void SayHeldFailureLines(int64_t now, bool all);

    CRenderStateCache& m_StateCache;
    int m_iMaxTextureSize = 1024;
    bool m_bCompressionAvailable = false;
    int m_iCompressionMethod = 0;
    int m_iTextureUnits = 0;
    bool m_bReloadPending = false;
    int m_iQuality = 4;
    int m_iGlobalFilter = eFilterBilinearNoMipmaps;
    bool m_b16BitTextures = false;
    int m_iQualityThreshold = 256;
    int m_iCompressionThreshold = 128;
    std::vector<std::unique_ptr<CTextureEntry>> m_apEntries;  // oldest first
    std::vector<std::string> m_asSearchPaths;
    std::string m_sNameBuffer;  // the next entry's name
    int m_iGeneratedNameCounter = 1;
    CTextureEntry* m_pFallback = nullptr;
    // Failed paths, the one asked for last first, found by path as asked for: a request moves
    // its path to the front without allocating, and a full list lets go of its back.
    FailureList m_aFailures;
    std::unordered_map<std::string_view, FailureList::iterator> m_FailureIndex;
    size_t m_uFailureBytes = 0;  // of the remembered paths' names
    size_t m_uMaxFailures = MaxFailuresRemembered;
    size_t m_uMaxFailureBytes = MaxFailureBytesRemembered;
    bool m_bSaidMissing = false;  // the last Load said a path could not be found
    bool m_bSaidMissingOnConsole = false;  // and the console had the line
    // The second of lines about failed paths under way: when it began, the lines the console
    // had, and those it was spared.
    bool m_bLineSecondOpen = false;
    int64_t m_iLineSecondStart = 0;
    int m_iLinesShown = 0;
    int64_t m_iHeldFailures = 0;
    int64_t m_iHeldCounts = 0;
};

// One line (at most 1023 characters) to the console and appended to "TexError.log" (within its
// bound for a run: TextureErrorLog).
void LogTextureError(const char* format, ...) __attribute__((format(printf, 1, 2)));
CRunLogFile& TextureErrorLog();
