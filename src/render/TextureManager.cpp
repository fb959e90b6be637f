/*
 * Loads textures from image files or fill callbacks, uploads them with their mip levels and shares
 * them by file and usage through reference counts. A request goes from the memory of failed paths
 * to the file search, then to the existing entries, and only then to the image reader and the
 * upload. A path that fails yields the fallback texture, and its error line is limited in rate on
 * the console but kept in the log. Entries outlive their OpenGL names: after ForgetGLNames,
 * ReloadAll fills the same entries again, so callers' pointers stay good. Binding goes through the
 * state cache, which must learn of each deletion.
 */
#include "render/TextureManager.h"

#include "core/Console.h"
#include "core/Log.h"
#include "core/RunLogFile.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HandleTable.h"
#include "platform/TextCase.h"
#include "render/GLCalls.h"
#include "render/ImageLib.h"
#include "render/RenderStateCache.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

// Followed by a counter in base 4, so counter 6 gives "__GeneratedName__12".
constexpr const char* GeneratedNamePrefix = "__GeneratedName__";
constexpr size_t MaxBaseNameLength = 254;
// Filter codes with this bit sample between or from mip levels, so they need a texture that has a
// chain.
constexpr int FilterMipmapBit = 0x80;

// The console's callback takes no argument, so it reaches the manager through this pointer; null
// while no manager is alive.
CTextureManager* g_pDumpTarget = nullptr;

// Formats by bytes per pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA). Grey stays
// uncompressed under S3TC, which has no grey formats.
constexpr GLenum PixelFormats[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
// These tables share the index of PixelFormats: bytes per pixel, with slot 0 as filler.
constexpr GLint SmallFormats[5] = {0, GL_LUMINANCE4, GL_LUMINANCE4_ALPHA4, GL_RGB4, GL_RGBA4};
// The plain 1 and 2 are OpenGL's component counts used as internal formats, which ask for an
// uncompressed texture.
constexpr GLint EXTCompressedFormats[5] = {0, 1, 2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
constexpr GLint ARBCompressedFormats[5] = {0, GL_COMPRESSED_LUMINANCE_ARB, GL_COMPRESSED_LUMINANCE_ALPHA_ARB,
                                           GL_COMPRESSED_RGB_ARB, GL_COMPRESSED_RGBA_ARB};
constexpr GLint S3CompressedFormats[5] = {0, 1, 2, GL_RGB_S3TC, GL_RGBA_S3TC};
constexpr GLint S3SmallCompressedFormats[5] = {0, 1, 2, GL_RGB4_S3TC, GL_RGBA4_S3TC};

void DumpTextureList()
{
    if (g_pDumpTarget)
        g_pDumpTarget->Dump();
}

// Digits are put in front from the lowest up: 6 gives 2, then 1, hence "12". The loop body runs
// once even for 0, which gives "0".
std::string Base4(int value)
{
    std::string digits;
    do
    {
        digits.insert(digits.begin(), char('0' + value % 4));
        value /= 4;
    } while (value > 0);
    return digits;
}

bool IsPowerOfTwo(int value)
{
    // A power of two has a single bit set, so taking 1 away clears it: 64 & 63 is 0, but 48 & 47
    // is 32.
    return value > 0 && (value & (value - 1)) == 0;
}

// OpenFile refuses a folder itself: a probe is one look at the disk, not two.
bool OpensForReading(std::string_view path)
{
    FILE* file = CFileSystem::OpenFile(path, "rb");
    if (!file)
        return false;
    fclose(file);
    return true;
}

// Each texel channel of the next level is the truncated mean of the 2 x 2 block above it; a
// side already 1 texel long is averaged along the other side only.
void DownsampleBox2x2(const uint8_t* source, uint8_t* destination, int width, int height, int bytesPerPixel)
{
    // Not to be called for a 1 x 1 level, which has no neighbour to average; the mip loop stops
    // before that.
    const int outWidth = std::max(1, width / 2);
    const int outHeight = std::max(1, height / 2);
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
            {
                uint8_t* out = destination + (size_t(y) * outWidth + x) * bytesPerPixel + c;
                if (width > 1 && height > 1)
                {
                    // For a 4 x 4 source, output texel (1, 0) averages source texels (2, 0), (3,
                    // 0), (2, 1) and (3, 1). The sum of four bytes is at most 1020 and is formed
                    // as int, so it does not overflow.
                    const uint8_t* top = source + size_t(2 * y) * rowBytes + size_t(2 * x) * bytesPerPixel + c;
                    const uint8_t* bottom = top + rowBytes;
                    *out = uint8_t((top[0] + top[bytesPerPixel] + bottom[0] + bottom[bytesPerPixel]) >> 2);
                }
                else if (width == 1)
                {
                    // In a single column the partner texel is one whole row further on.
                    const uint8_t* top = source + size_t(2 * y) * rowBytes + c;
                    *out = uint8_t((top[0] + top[rowBytes]) >> 1);
                }
                else
                {
                    const uint8_t* left = source + size_t(2 * x) * bytesPerPixel + c;
                    *out = uint8_t((left[0] + left[bytesPerPixel]) >> 1);
                }
            }
}

// A line cut to its buffer still ends its line, so that the next one starts on its own.
void EndCutLine(char (&line)[1024])
{
    // A full buffer holds 1023 characters and the terminator. A line of exactly that length
    // without a line end is taken as cut, and its last character gives way to the line end.
    const size_t length = strlen(line);
    if (length == sizeof line - 1 && line[length - 1] != '\n')
        line[length - 1] = '\n';
}

// The fallback when "QV_T_Red.png" is not there: red, and made again after a context change.
void FillBuiltInRed(CTextureEntry* entry, void* manager)
{
    // Has the signature of a fill callback, so that ReloadAll can run it like any other; the user
    // data is the manager itself.
    CImage image;
    image.m_uWidth = 2;
    image.m_uHeight = 2;
    image.m_uBitsPerPixel = 24;
    image.m_aPixels = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    static_cast<CTextureManager*>(manager)->UploadImage(entry, image);
}

} // namespace

CRunLogFile& TextureErrorLog()
{
    // Allocated once and never destroyed, so it can still be written to while other static objects
    // are being torn down.
    static CRunLogFile& log = *new CRunLogFile("TexError.log", size_t(1) << 20);
    return log;
}

void LogTextureError(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    EndCutLine(line);
    // The finished text goes through "%s", so a percent sign in a file name is not read as a
    // format.
    ConsolePrintf("%s", line);
    TextureErrorLog().Write(line);
}

namespace
{

// The line of a failure, with its line end: name is the path as asked for (cannot find) or the
// file found (cannot read), why what follows it (UnreadableWhy).
void FormatFailure(char (&line)[1024], bool missing, std::string_view name, std::string_view why)
{
    if (missing)
        snprintf(line, sizeof line, "ERROR: texture manager cannot find: %.*s\n", int(name.size()), name.data());
    else
        snprintf(line, sizeof line, "ERROR: texture manager cannot read: %.*s, %.*s\n", int(name.size()), name.data(),
                 int(why.size()), why.data());
    EndCutLine(line);
}

// Why a file found gave no texture, as its line says it: a damaged file is the one "corrupted";
// any other is not read for the reason the reader gives (its kind, a variant, a size).
std::string UnreadableWhy(const CImageSet* set)
{
    // No set at all means the file could not be opened; a set without images carries its reason in
    // the refusal.
    if (!set)
        return "it cannot be opened";
    const SImageRefusal& refusal = set->m_Refusal;
    if (!refusal.m_bDamaged && !refusal.m_sReason.empty())
        return refusal.m_sReason;
    return refusal.m_sReason.empty() ? "(file corrupted?!)" : "(file corrupted?!) " + refusal.m_sReason;
}

} // namespace

// Writes one failure line to the log and, while the current second has room, to the console. A
// line held back is counted, as a repeat count when count is true and as a failure otherwise, for
// the summary that SayHeldFailureLines prints. Returns whether the console showed it, so that a
// following line can share its fate.
bool CTextureManager::SayFailureLine(const char* line, bool count)
{
    const int64_t now = CClock::Counter();
    // Closes a second that has run out first, so its summary stands before the new line and the
    // new line opens a fresh second.
    SayHeldFailureLines(now, false);
    if (!m_bLineSecondOpen)
    {
        m_bLineSecondOpen = true;
        m_iLineSecondStart = now;
        m_iLinesShown = 0;
    }
    // TexError.log keeps every line (within its own bound); the console, a game's standard
    // output, only as many a second as a person reads.
    const bool shown = m_iLinesShown < FailureLinesPerSecond;
    if (shown)
    {
        ++m_iLinesShown;
        ConsolePrintf("%s", line);
    }
    else
        ++(count ? m_iHeldCounts : m_iHeldFailures);
    TextureErrorLog().Write(line);
    return shown;
}

// Ends the current second once its time is over, or at once when all is true, and prints one
// summary if lines were held. The next failure opens the following second.
void CTextureManager::SayHeldFailureLines(int64_t now, bool all)
{
    if (!m_bLineSecondOpen || (!all && now - m_iLineSecondStart < CClock::CounterFrequency))
        return;
    m_bLineSecondOpen = false;
    if (m_iHeldFailures == 0 && m_iHeldCounts == 0)
        return;
    const long long failures = m_iHeldFailures, counts = m_iHeldCounts;
    // Twelve failures and one count give "12 further textures could not be loaded, and 1 further
    // count of textures asked for again was said"; a part whose number is 0 stays empty.
    char failed[128] = "", counted[128] = "";
    if (failures)
        snprintf(failed, sizeof failed, "%lld further %s could not be loaded", failures,
                 failures == 1 ? "texture" : "textures");
    if (counts)
        snprintf(counted, sizeof counted, "%lld further %s of textures asked for again %s said", counts,
                 counts == 1 ? "count" : "counts", counts == 1 ? "was" : "were");
    ConsolePrintf("[CTextureManager::Load] %s%s%s in the last second: their lines go to TexError.log only\n", failed,
                  failures && counts ? ", and " : "", counted);
    m_iHeldFailures = 0;
    m_iHeldCounts = 0;
}

void CTextureManager::SayHeldFailureLines()
{
    // The clock is read only when something is held, which keeps a regular call cheap.
    if (m_iHeldFailures != 0 || m_iHeldCounts != 0)
        SayHeldFailureLines(CClock::Counter(), false);
}

// Says how often a remembered failure was answered without a new line, then starts the count
// again. The original line is rebuilt from the record and its line end replaced by the count, as
// in "... cannot find: a.tga (repeated 5 times)".
void CTextureManager::SayRepeats(SFailure& failure)
{
    if (failure.m_iRepeats == 0)
        return;
    char said[1024], count[64], line[1024];
    FormatFailure(said, failure.m_eKind == EFailure::NotFound,
                  failure.m_eKind == EFailure::NotFound ? failure.m_sPath : failure.m_sFound, failure.m_sWhy);
    const int countLength =
        snprintf(count, sizeof count, " (repeated %lld times)\n", static_cast<long long>(failure.m_iRepeats));
    // A line cut for its length keeps its count.
    const size_t saidLength = std::min(strcspn(said, "\n"), sizeof line - 1 - size_t(countLength));
    snprintf(line, sizeof line, "%.*s%s", int(saidLength), said, count);
    // Passed as a count, so that if the console is full it is summed up apart from new failures.
    SayFailureLine(line, true);
    failure.m_iRepeats = 0;
}

// Puts a new record at the front of the list, which runs from the latest asked for to the
// earliest, and enters it in the index. The number of records and the bytes of their strings are
// both bounded.
CTextureManager::SFailure* CTextureManager::Remember(std::string_view path, std::string_view found,
                                                     std::string_view why)
{
    const size_t bytes = path.size() + found.size() + why.size();
    // A record larger than the whole allowance would empty the list and still not fit; null tells
    // the caller to report the failure without remembering it.
    if (bytes > m_uMaxFailureBytes)
        return nullptr;
    // The paths asked for longest ago are let go, their counts said.
    while (!m_aFailures.empty() &&
           (m_aFailures.size() >= m_uMaxFailures || m_uFailureBytes + bytes > m_uMaxFailureBytes))
        ForgetFailure(&m_aFailures.back());
    SFailure& failure = m_aFailures.emplace_front();
    failure.m_sPath.assign(path);
    failure.m_sFound.assign(found);
    failure.m_sWhy.assign(why);
    m_uFailureBytes += bytes;
    // The key is a view into the record's own string. List nodes do not move, so key and iterator
    // hold until the node is erased, even when it is spliced to the front.
    m_FailureIndex.emplace(failure.m_sPath, m_aFailures.begin());
    return &failure;
}

// Reports a failed path. The same failure as before only raises its count; a different one, such
// as a missing file that now exists but is unreadable, first says the old count and then its own
// line; an unknown path gets a new record.
void CTextureManager::Fail(std::string_view path, SFailure* known, EFailure kind, std::string_view found,
                           std::string_view why)
{
    if (known && known->m_eKind == kind && known->m_sFound == found && known->m_sWhy == why)
    {
        ++known->m_iRepeats;
        return;
    }
    SFailure* failure = known;
    if (failure)
    {
        SayRepeats(*failure);  // what the path did before, with its count, before what it does now
        // The path itself stays in the record, so only the two replaced strings change the byte
        // total.
        m_uFailureBytes += found.size() + why.size();
        m_uFailureBytes -= failure->m_sFound.size() + failure->m_sWhy.size();
        failure->m_sFound.assign(found);
        failure->m_sWhy.assign(why);
    }
    else
        failure = Remember(path, found, why);
    char line[1024];
    FormatFailure(line, kind == EFailure::NotFound, kind == EFailure::NotFound ? path : found, why);
    const bool shown = SayFailureLine(line, false);
    // Tells the Load that knows its requester whether this call printed a missing-file line, and
    // whether the console showed it.
    m_bSaidMissing = kind == EFailure::NotFound;
    m_bSaidMissingOnConsole = m_bSaidMissing && shown;
    if (!failure)
        return;
    failure->m_eKind = kind;
    failure->m_iRepeats = 0;
    // Starts the interval in which Load answers from memory without looking at the disk.
    failure->m_iLastLooked = CClock::Counter();
}

// Says the outstanding count and then removes the record from index, byte total and list. The
// pointer is dead afterwards.
void CTextureManager::ForgetFailure(SFailure* failure)
{
    SayRepeats(*failure);
    const auto known = m_FailureIndex.find(failure->m_sPath);
    const FailureList::iterator node = known->second;
    m_FailureIndex.erase(known);  // before the path its key views
    m_uFailureBytes -= node->m_sPath.size() + node->m_sFound.size() + node->m_sWhy.size();
    m_aFailures.erase(node);
}

void CTextureManager::SayFailureRepeats()
{
    // Goes from the back, so the counts come out with the path asked for longest ago first.
    for (auto failure = m_aFailures.rbegin(); failure != m_aFailures.rend(); ++failure)
        SayRepeats(*failure);
}

CTextureEntry::~CTextureEntry()
{
    if (m_iHandle)
        EngineHandles().Remove(m_iHandle);
}

// Needs a current OpenGL context: it queries the limits and uploads the fallback. The search
// folders and limits must be in place before LoadFallback, which searches the former and sizes its
// upload by the latter.
CTextureManager::CTextureManager(CRenderStateCache& stateCache) : m_StateCache(stateCache)
{
    for (const char* path : {"data/", "data/textures/", "data/fx/", "data/interface/"})
        AddSearchPath(path);

    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    // A failed query leaves 0, and the default limit then stands.
    if (value > 0)
        m_iMaxTextureSize = value;
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &value);
    m_iTextureUnits = value;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const std::string_view list = extensions ? extensions : "";
    // The order is the preference when a driver offers several; ChooseFormat uses the number to
    // pick the table of formats.
    if (list.find("GL_EXT_texture_compression_s3tc") != std::string_view::npos)
        m_iCompressionMethod = 3;
    else if (list.find("GL_ARB_texture_compression") != std::string_view::npos)
        m_iCompressionMethod = 2;
    else if (list.find("GL_S3_s3tc") != std::string_view::npos)
        m_iCompressionMethod = 1;
    m_bCompressionAvailable = m_iCompressionMethod != 0;

    LoadFallback();
    g_pDumpTarget = this;
    CConsole::SetTextureListDumper(&DumpTextureList);
}

CTextureManager::~CTextureManager()
{
    // Before the held lines are flushed, because saying the repeats may itself add to the held
    // counts.
    SayFailureRepeats();
    SayHeldFailureLines(CClock::Counter(), true);
    ReleaseAll();
    // A manager made later may have registered itself; its registration must survive this one's
    // end.
    if (g_pDumpTarget == this)
    {
        g_pDumpTarget = nullptr;
        CConsole::SetTextureListDumper(nullptr);
    }
}

bool CTextureManager::AddSearchPath(std::string_view path)
{
    if (m_asSearchPaths.size() >= MaxSearchPaths)
        return false;
    std::string folder(path);
    // Folder and file name are simply joined later, so "data" is stored as "data/".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    m_asSearchPaths.push_back(std::move(folder));
    return true;
}

// Tries the path as given, then only its file name in each search folder in the order they were
// added. Returns "" when none opens; refused, if given, then holds the first candidate that exists
// but did not open, which separates an unreadable file from a missing one.
std::string CTextureManager::FindFile(std::string_view path, std::string* refused) const
{
    auto opens = [refused](std::string_view candidate) {
        if (OpensForReading(candidate))
            return true;
        if (refused && refused->empty() && CFileSystem::Exists(candidate))
            refused->assign(candidate);
        return false;
    };
    if (opens(path))
        return std::string(path);
    // A forward slash counts only when the path has no backslash: both "art\wall.tga" and
    // "art/wall.tga" give "wall.tga".
    size_t slash = path.find_last_of('\\');
    if (slash == std::string_view::npos)
        slash = path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path that ends in a separator has no file name to look for.
    if (base.empty() || base.size() > MaxBaseNameLength)
        return "";
    for (const std::string& folder : m_asSearchPaths)
    {
        std::string candidate = folder + std::string(base);
        if (opens(candidate))
            return candidate;
    }
    return "";
}

// Takes the entry's name from m_sNameBuffer and then refills the buffer with the next generated
// name. A caller with a file name must therefore set the buffer just before the call; one that
// does not gets a generated name.
CTextureEntry* CTextureManager::CreateEntry(bool mipmaps, int usage, int filter)
{
    auto entry = std::make_unique<CTextureEntry>();
    entry->m_sName = m_sNameBuffer;
    entry->m_iUsage = usage;
    // A texture without a mip chain cannot use a mipmap filter.
    entry->m_iFilter = (!mipmaps && (filter & FilterMipmapBit)) ? eFilterBilinearNoMipmaps : filter;
    entry->m_bMipmaps = mipmaps;
    m_apEntries.push_back(std::move(entry));
    m_sNameBuffer = GeneratedNamePrefix + Base4(m_iGeneratedNameCounter++);
    return m_apEntries.back().get();
}

CTextureEntry* CTextureManager::Load(std::string_view path, bool mipmaps, int usage, int filter,
                                     std::string_view requester)
{
    // The warning follows only a missing-file line printed by this very call, so requests answered
    // from the failure memory do not repeat it.
    CTextureEntry* entry = Load(path, mipmaps, usage, filter);
    if (m_bSaidMissing && !requester.empty())
    {
        std::string folders;
        for (const std::string& folder : m_asSearchPaths)
            folders += (folders.empty() ? "" : ", ") + folder;
        // Part of the failure's line: on the console when that is.
        char line[1024];
        snprintf(line, sizeof line,
                 "WARNING: the texture %.*s of %.*s was not found: looked for it as named, then for its file "
                 "name in %s of the game folder; the stand-in texture is used\n",
                 int(path.size()), path.data(), int(requester.size()), requester.data(), folders.c_str());
        EndCutLine(line);
        if (m_bSaidMissingOnConsole)
            ConsolePrintf("%s", line);
        TextureErrorLog().Write(line);
    }
    return entry;
}

// Returns an entry with one more reference and leaves its texture bound. A failure of any kind
// returns the fallback, which also counts the reference, so the caller releases it in the same
// way.
CTextureEntry* CTextureManager::Load(std::string_view path, bool mipmaps, int usage, int filter)
{
    m_bSaidMissing = false;
    m_bSaidMissingOnConsole = false;
    // A path that failed is not looked for again at every request (a game may ask for it many
    // times a frame): within the interval the answer is the fallback, counted.
    SFailure* failed = nullptr;
    if (auto known = m_FailureIndex.find(path); known != m_FailureIndex.end())
    {
        // Moves the record to the front without copying, since eviction takes from the back; the
        // iterator in the index stays valid.
        m_aFailures.splice(m_aFailures.begin(), m_aFailures, known->second);
        failed = &*known->second;
        const int64_t now = CClock::Counter();
        // A request answered here does not move m_iLastLooked, so even a path asked for constantly
        // is looked for again once the interval has passed.
        if (now - failed->m_iLastLooked < FailureRecheckInterval)
        {
            ++failed->m_iRepeats;
            return LoadFallback();
        }
        failed->m_iLastLooked = now;
    }
    std::string refused;
    const std::string found = FindFile(path, &refused);
    if (found.empty())
    {
        // One that is there but is no file is no missing one.
        if (refused.empty())
            Fail(path, failed, EFailure::NotFound, {}, {});
        else
            Fail(path, failed, EFailure::Unreadable, refused, CFileSystem::ExplainUnopened(refused));
        return LoadFallback();
    }
    // The usage must match as well, because it decides compression and dropped levels. On a hit
    // the texture keeps the mipmaps and filter it was first loaded with, whatever this request
    // asks for.
    for (auto it = m_apEntries.rbegin(); it != m_apEntries.rend(); ++it)
    {
        CTextureEntry* entry = it->get();
        if (entry->m_iUsage == usage && EqualsNoCase(entry->m_sName, found))
        {
            // The path works again: its outstanding count is said and the record goes. The pointer
            // must not be used after this.
            if (failed)
                ForgetFailure(failed);
            ++entry->m_iRefCount;
            m_StateCache.BindTexture2D(entry->m_iGLName);
            return entry;
        }
    }
    std::unique_ptr<CImageSet> set = ImageLib::LoadTextureImages(found);
    if (!set || set->m_apImages.empty() || !set->m_apImages[0])
    {
        Fail(path, failed, EFailure::Unreadable, found, UnreadableWhy(set.get()));
        return LoadFallback();
    }
    if (failed)
        ForgetFailure(failed);
    // CreateEntry takes the name from here; it is the path found, not the one asked for, so later
    // requests and reloads match the real file.
    m_sNameBuffer = found;
    CTextureEntry* entry = CreateEntry(mipmaps, usage, filter);
    UploadImageSet(entry, *set);
    m_StateCache.BindTexture2D(entry->m_iGLName);
    return entry;
}

// Hands out the shared fallback and, on the first call, creates it. Errors here go straight to
// LogTextureError and not through Fail, whose memory and rate limit serve ordinary requests.
CTextureEntry* CTextureManager::LoadFallback()
{
    if (m_pFallback)
    {
        ++m_pFallback->m_iRefCount;
        m_StateCache.BindTexture2D(m_pFallback->m_iGLName);
        return m_pFallback;
    }
    // Made once, by the constructor. When the file cannot serve, a built-in red texture
    // does: the fallback must never need a fallback.
    std::string refused;
    const std::string found = FindFile(FallbackName, &refused);
    std::unique_ptr<CImageSet> set;
    if (found.empty() && !refused.empty())
        LogTextureError("ERROR: texture manager cannot read: %s, %s\n", refused.c_str(),
                        CFileSystem::ExplainUnopened(refused).c_str());
    else if (found.empty())
        LogTextureError("ERROR: texture manager cannot find: %s\n", FallbackName);
    else
    {
        set = ImageLib::LoadTextureImages(found);
        if (!set || set->m_apImages.empty() || !set->m_apImages[0])
        {
            LogTextureError("ERROR: texture manager cannot read: %s, %s\n", found.c_str(),
                            UnreadableWhy(set.get()).c_str());
            // From here on an unreadable set is treated like a missing file.
            set.reset();
        }
    }
    m_sNameBuffer = set ? found : std::string(FallbackName);
    m_pFallback = CreateEntry(true, eTextureWorld, 0);
    if (set)
        UploadImageSet(m_pFallback, *set);
    // -1 means nothing was uploaded: either there was no usable image, or CheckSize refused its
    // size or depth.
    if (m_pFallback->m_iGLName == -1)
    {
        // The entry may carry the path of a refused file; with the fill callback set, ReloadAll
        // makes the red texture and does not try that file again.
        m_pFallback->m_sName = FallbackName;
        m_pFallback->m_pFill = &FillBuiltInRed;
        m_pFallback->m_pUserData = this;
        FillBuiltInRed(m_pFallback, this);
    }
    m_StateCache.BindTexture2D(m_pFallback->m_iGLName);
    return m_pFallback;
}

// Makes an entry with a generated name and lets the callback supply its pixels, for example
// through UploadImage. Callback and user data are kept for ReloadAll, so the user data must stay
// valid as long as the entry does.
CTextureEntry* CTextureManager::LoadTexture(TextureFillCallback fill, void* userData, bool mipmaps, int usage, int filter)
{
    ConsoleProgressPrintf("[LoadTexture] 1\n");
    CTextureEntry* entry = CreateEntry(mipmaps, usage, filter);
    ConsoleProgressPrintf("[LoadTexture] 2\n");
    entry->m_pFill = fill;
    entry->m_pUserData = userData;
    ConsoleProgressPrintf("[LoadTexture] 3\n");
    if (fill)
        fill(entry, userData);
    ConsoleProgressPrintf("[LoadTexture] 4\n");
    return entry;
}

// Refuses sides that are not powers of two and depths other than 8, 16, 24 or 32 bits. A texture
// that is merely too large gets a warning and passes, since ChooseFormat drops levels until it
// fits.
bool CTextureManager::CheckSize(const CTextureEntry& entry, int width, int height, int bitsPerPixel) const
{
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height))
    {
        LogTextureError("ERROR: texture manager cant upload image due to wrong size (not power of 2) [%s:%d:%d]!\n",
                        entry.m_sName.c_str(), width, height);
        LogTextureError("Cannot reload texture: %s\n", entry.m_sName.c_str());
        return false;
    }
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
    {
        LogTextureError("ERROR: texture manger: unknown image bitdepth [%s:%d]\n", entry.m_sName.c_str(), bitsPerPixel);
        LogTextureError("Cannot reload texture: %s\n", entry.m_sName.c_str());
        return false;
    }
    if (width > m_iMaxTextureSize || height > m_iMaxTextureSize)
        LogTextureError("WARNING: texture size bigger then max texture size allowed by the hardware (scalling down) "
                        "[%s:%d:%d].\n",
                        entry.m_sName.c_str(), width, height);
    return true;
}

// Decides how many top mip levels to leave out (m_iDrop), whether to compress, and the OpenGL
// formats. bytesPerPixel must be 1 to 4, as it indexes the format tables; CheckSize ensures that.
CTextureManager::SFormat CTextureManager::ChooseFormat(int usage, int bytesPerPixel, int width, int height) const
{
    SFormat format;
    const int larger = std::max(width, height);
    // Interface textures, quality 5 and textures below the threshold stay uncompressed.
    format.m_bCompress = m_bCompressionAvailable && usage != eTextureInterface && m_iQuality != 5 &&
                         larger >= m_iCompressionThreshold;
    switch (usage)
    {
    case eTextureWorld:
        // Large world textures lose two levels at quality 2 and one at quality 3, so 512 x 512
        // becomes 128 x 128 or 256 x 256.
        if (larger >= m_iQualityThreshold)
            format.m_iDrop = m_iQuality == 2 ? 2 : (m_iQuality == 3 ? 1 : 0);
        break;
    case eTextureDropTwo:
        format.m_iDrop = 2;
        break;
    case eTextureDropOne:
        format.m_iDrop = 1;
        break;
    default:
        break;
    }
    int w = std::max(1, width >> format.m_iDrop);
    int h = std::max(1, height >> format.m_iDrop);
    // With a limit of 1024, a side of 4096 is halved twice, which adds 2 to the drop.
    while (w > m_iMaxTextureSize || h > m_iMaxTextureSize)
    {
        ++format.m_iDrop;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    // Never drop past the 1 x 1 level: something must be uploaded.
    int levels = 0;
    // Counts the halvings down to 1: a larger side of 8 gives 3. A 2 x 1 texture with a drop of
    // two has 1 level to lose, so its drop becomes 1.
    while ((larger >> (levels + 1)) > 0)
        ++levels;
    format.m_iDrop = std::min(format.m_iDrop, levels);

    format.m_ePixelFormat = PixelFormats[bytesPerPixel];
    const bool small = m_b16BitTextures;
    // The ARB method is tested before the 16-bit grey case because it has compressed grey formats;
    // the S3TC methods do not.
    if (!format.m_bCompress)
        format.m_iInternalFormat = small ? SmallFormats[bytesPerPixel] : bytesPerPixel;
    else if (m_iCompressionMethod == 2)
        format.m_iInternalFormat = ARBCompressedFormats[bytesPerPixel];
    else if (small && bytesPerPixel <= 2)
        format.m_iInternalFormat = SmallFormats[bytesPerPixel];  // S3TC has no grey formats
    else if (m_iCompressionMethod == 3)
        format.m_iInternalFormat = EXTCompressedFormats[bytesPerPixel];
    else
        format.m_iInternalFormat = (small ? S3SmallCompressedFormats : S3CompressedFormats)[bytesPerPixel];
    return format;
}

// Expects a set whose first image exists and an entry without a texture, as it does not delete an
// old name: Load passes a new entry, and ReloadAll deletes first. When the size is refused the
// entry keeps no texture.
void CTextureManager::UploadImageSet(CTextureEntry* entry, const CImageSet& set)
{
    const CImage& first = *set.m_apImages[0];
    if (!CheckSize(*entry, int(first.m_uWidth), int(first.m_uHeight), int(first.m_uBitsPerPixel)))
        return;
    entry->m_iWidth = int(first.m_uWidth);
    entry->m_iHeight = int(first.m_uHeight);
    entry->m_bAlpha = first.m_uBitsPerPixel == 32;
    GLuint name = 0;
    glGenTextures(1, &name);
    entry->m_iGLName = int(name);
    // UploadLevels makes its checks before it touches OpenGL, so after a false the chain can be
    // built into the same name.
    if (set.m_apImages.size() < 2 || !entry->m_bMipmaps || !UploadLevels(entry->m_iGLName, set, entry->m_iUsage))
        UploadMipChain(entry->m_iGLName, first, entry->m_bMipmaps, entry->m_iUsage);
    SetParameters(*entry);
}

bool CTextureManager::UploadImage(CTextureEntry* entry, const CImage& image)
{
    if (!entry)
        return false;
    if (!CheckSize(*entry, int(image.m_uWidth), int(image.m_uHeight), int(image.m_uBitsPerPixel)))
        return false;
    // The upload reads width x height x bytes per pixel, so a shorter buffer would be read past
    // its end.
    if (image.m_aPixels.size() < size_t(image.m_uWidth) * image.m_uHeight * image.BytesPerPixel())
    {
        LogTextureError("Cannot reload texture: %s\n", entry->m_sName.c_str());
        return false;
    }
    // A callback that uploads again replaces its texture instead of leaking it.
    DeleteTexture(*entry);
    entry->m_iWidth = int(image.m_uWidth);
    entry->m_iHeight = int(image.m_uHeight);
    entry->m_bAlpha = image.m_uBitsPerPixel == 32;
    GLuint name = 0;
    glGenTextures(1, &name);
    entry->m_iGLName = int(name);
    UploadMipChain(entry->m_iGLName, image, entry->m_bMipmaps, entry->m_iUsage);
    SetParameters(*entry);
    return true;
}

// Reserves storage without pixels, for a caller that fills the texture itself. The entry becomes
// an interface texture without mipmaps, and this must happen before ChooseFormat, which then
// neither compresses it nor drops levels for quality.
bool CTextureManager::UploadRaw(CTextureEntry* entry, int width, int height, int bitsPerPixel)
{
    if (!entry || !CheckSize(*entry, width, height, bitsPerPixel))
        return false;
    DeleteTexture(*entry);
    entry->m_iWidth = width;
    entry->m_iHeight = height;
    entry->m_bMipmaps = false;
    entry->m_iUsage = eTextureInterface;
    // A mipmap filter on a texture with only level 0 would make it incomplete, and it would not be
    // sampled.
    if (entry->m_iFilter & FilterMipmapBit)
        entry->m_iFilter = eFilterBilinearNoMipmaps;
    entry->m_bAlpha = bitsPerPixel == 32;
    GLuint name = 0;
    glGenTextures(1, &name);
    entry->m_iGLName = int(name);
    m_StateCache.BindTexture2D(entry->m_iGLName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const SFormat format = ChooseFormat(entry->m_iUsage, bitsPerPixel / 8, width, height);
    glTexImage2D(GL_TEXTURE_2D, 0, format.m_iInternalFormat, std::max(1, width >> format.m_iDrop),
                 std::max(1, height >> format.m_iDrop), 0, format.m_ePixelFormat, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    ApplyFilter(entry->m_iFilter ? entry->m_iFilter
                                 : ((m_iGlobalFilter & FilterMipmapBit) ? eFilterBilinearNoMipmaps : eFilterNone));
    return true;
}

void CTextureManager::UploadMipChain(int glName, const CImage& image, bool mipmaps, int usage)
{
    m_StateCache.BindTexture2D(glName);
    // The pixel rows are packed; with the default alignment of 4, a 2-texel RGB row of 6 bytes
    // would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int bytesPerPixel = int(image.BytesPerPixel());
    int width = int(image.m_uWidth);
    int height = int(image.m_uHeight);
    const SFormat format = ChooseFormat(usage, bytesPerPixel, width, height);

    // Two buffers, allocated once: each level is made from the one before.
    const size_t bytes = size_t(width) * height * bytesPerPixel;
    // The image is const and the loop overwrites its source, hence a copy.
    std::vector<uint8_t> current(image.m_aPixels.begin(), image.m_aPixels.begin() + std::ptrdiff_t(bytes));
    std::vector<uint8_t> next(bytes);
    // Walks the levels from the full size down and uploads those from m_iDrop on, renumbered from
    // 0. An 8 x 4 image with a drop of 1 uploads 4 x 2 as level 0, 2 x 1 as level 1 and 1 x 1 as
    // level 2. Without mipmaps it stops after the first upload.
    for (int level = 0;; ++level)
    {
        if (level >= format.m_iDrop)
        {
            glTexImage2D(GL_TEXTURE_2D, level - format.m_iDrop, format.m_iInternalFormat, width, height, 0,
                         format.m_ePixelFormat, GL_UNSIGNED_BYTE, current.data());
            if (!mipmaps)
                break;
        }
        if (width == 1 && height == 1)
            break;
        DownsampleBox2x2(current.data(), next.data(), width, height, bytesPerPixel);
        current.swap(next);
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
}

bool CTextureManager::UploadLevels(int glName, const CImageSet& set, int usage)
{
    // The file's levels are used only when they are the whole chain, each of the size and
    // depth the first one implies; otherwise the chain is built from the first level.
    const CImage& first = *set.m_apImages[0];
    int width = int(first.m_uWidth);
    int height = int(first.m_uHeight);
    size_t levels = 0;
    // Ends with levels as the index of the 1 x 1 image: 8 x 4, 4 x 2, 2 x 1 and 1 x 1 give 3.
    // Images after that one are ignored.
    for (;; ++levels)
    {
        if (levels >= set.m_apImages.size() || !set.m_apImages[levels])
            return false;
        const CImage& image = *set.m_apImages[levels];
        if (int(image.m_uWidth) != width || int(image.m_uHeight) != height ||
            image.m_uBitsPerPixel != first.m_uBitsPerPixel ||
            image.m_aPixels.size() < size_t(width) * height * image.BytesPerPixel())
            return false;
        if (width == 1 && height == 1)
            break;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }

    m_StateCache.BindTexture2D(glName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const SFormat format =
        ChooseFormat(usage, int(first.BytesPerPixel()), int(first.m_uWidth), int(first.m_uHeight));
    // The dropped levels are skipped and the rest renumbered, so OpenGL's level 0 is the largest
    // one kept; the last index is included.
    for (size_t level = size_t(format.m_iDrop); level <= levels; ++level)
    {
        const CImage& image = *set.m_apImages[level];
        glTexImage2D(GL_TEXTURE_2D, GLint(level) - format.m_iDrop, format.m_iInternalFormat, GLsizei(image.m_uWidth),
                     GLsizei(image.m_uHeight), 0, format.m_ePixelFormat, GL_UNSIGNED_BYTE, image.m_aPixels.data());
    }
    return true;
}

// An entry's own filter wins. 0 means that it follows the global filter, or plain bilinear when it
// has no mip chain.
int CTextureManager::EffectiveFilter(const CTextureEntry& entry) const
{
    if (entry.m_iFilter)
        return entry.m_iFilter;
    return entry.m_bMipmaps ? m_iGlobalFilter : eFilterBilinearNoMipmaps;
}

// Acts on the texture bound at the moment, so the caller binds first. An unknown code leaves the
// texture's filters as they are.
void CTextureManager::ApplyFilter(int code) const
{
    GLint magnification, minification;
    switch (code)
    {
    case eFilterNone:
        magnification = GL_NEAREST;
        minification = GL_NEAREST;
        break;
    case eFilterBilinearNoMipmaps:
        magnification = GL_LINEAR;
        minification = GL_LINEAR;
        break;
    case eFilterBilinear:
        magnification = GL_LINEAR;
        minification = GL_LINEAR_MIPMAP_NEAREST;
        break;
    case eFilterTrilinear:
        magnification = GL_LINEAR;
        minification = GL_LINEAR_MIPMAP_LINEAR;
        break;
    default:
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minification);
}

void CTextureManager::SetParameters(const CTextureEntry& entry) const
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    ApplyFilter(EffectiveFilter(entry));
}

void CTextureManager::DeleteTexture(CTextureEntry& entry)
{
    if (entry.m_iGLName == -1)
        return;
    const GLuint name = GLuint(entry.m_iGLName);
    glDeleteTextures(1, &name);
    // OpenGL may give the same number to a new texture; a cache that still believed it bound could
    // skip a bind that is needed.
    m_StateCache.ForgetTexture(entry.m_iGLName);
    entry.m_iGLName = -1;
}

void CTextureManager::UnbindActiveUnit()
{
    if (m_StateCache.GetBoundTexture(m_StateCache.GetActiveTextureUnit()) != -1)
        m_StateCache.BindTexture2D(-1);
}

bool CTextureManager::IsEntry(const CTextureEntry* entry) const
{
    // Compares addresses only and does not follow the pointer, which may be stale.
    return std::any_of(m_apEntries.begin(), m_apEntries.end(),
                       [entry](const std::unique_ptr<CTextureEntry>& e) { return e.get() == entry; });
}

void CTextureManager::Release(CTextureEntry* entry)
{
    // A stale pointer (released once too often) must not reach freed memory.
    if (!entry || !IsEntry(entry))
        return;
    // The last reference to the fallback belongs to the manager: LoadFallback keeps handing out
    // this pointer, so extra releases must not destroy it.
    if (entry == m_pFallback && entry->m_iRefCount <= 1)
        return;
    if (--entry->m_iRefCount > 0)
        return;
    DeleteTexture(*entry);
    UnbindActiveUnit();
    // Destroys the entry, and its destructor takes the handle out of the handle table; the pointer
    // is dead from here on.
    m_apEntries.erase(std::find_if(m_apEntries.begin(), m_apEntries.end(),
                                   [entry](const std::unique_ptr<CTextureEntry>& e) { return e.get() == entry; }));
}

void CTextureManager::ReleaseAll()
{
    for (auto& entry : m_apEntries)
        DeleteTexture(*entry);
    m_apEntries.clear();
    // It pointed into the list just cleared; null makes a later LoadFallback create a new one.
    m_pFallback = nullptr;
    UnbindActiveUnit();
}

CTextureEntry* CTextureManager::FindByGLName(int glName) const
{
    for (auto it = m_apEntries.rbegin(); it != m_apEntries.rend(); ++it)
        if ((*it)->m_iGLName == glName)
            return it->get();
    return nullptr;
}

std::vector<CTextureEntry*> CTextureManager::Entries() const
{
    std::vector<CTextureEntry*> entries;
    // From the back, so the entry created last comes first.
    for (auto it = m_apEntries.rbegin(); it != m_apEntries.rend(); ++it)
        entries.push_back(it->get());
    return entries;
}

void CTextureManager::SetFilter(int code)
{
    // 0 in an entry means "follow the global filter", so the global filter itself needs a real
    // code.
    if (code == 0)
        code = eFilterBilinearNoMipmaps;
    if (code == m_iGlobalFilter)
        return;
    m_iGlobalFilter = code;
    for (auto& entry : m_apEntries)
    {
        // Entries with their own filter keep it, and one without a texture gets the new filter
        // when it is uploaded.
        if (entry->m_iFilter != 0 || entry->m_iGLName == -1)
            continue;
        m_StateCache.BindTexture2D(entry->m_iGLName);
        ApplyFilter(entry->m_bMipmaps ? code : eFilterBilinearNoMipmaps);
    }
}

// Deletes the textures but keeps the entries with their names, counts and callbacks, and marks
// them for ReloadAll. Call it while the old context is still current, as the names are deleted
// through OpenGL.
void CTextureManager::ForgetGLNames()
{
    for (auto& entry : m_apEntries)
        DeleteTexture(*entry);
    m_bReloadPending = true;
    UnbindActiveUnit();
}

// Does nothing unless ForgetGLNames came first. Each entry is then filled again in place, by its
// callback or from its file.
void CTextureManager::ReloadAll()
{
    if (!m_bReloadPending)
        return;
    m_bReloadPending = false;
    for (auto& entry : m_apEntries)
    {
        // An entry loaded after ForgetGLNames already has a texture, which the new upload would
        // otherwise leak.
        DeleteTexture(*entry);
        if (entry->m_pFill)
        {
            // The callback runs inside the loop over the entries, so it must not load or release
            // textures through this manager.
            entry->m_pFill(entry.get(), entry->m_pUserData);
            continue;
        }
        // The name is the path at which the file was found, so no search is needed. On failure the
        // entry stays without a texture and the others go on.
        std::unique_ptr<CImageSet> set = ImageLib::LoadTextureImages(entry->m_sName);
        if (!set || set->m_apImages.empty() || !set->m_apImages[0])
        {
            LogTextureError("Cannot reload texture: %s, %s\n", entry->m_sName.c_str(), UnreadableWhy(set.get()).c_str());
            continue;
        }
        UploadImageSet(entry.get(), *set);
    }
    UnbindActiveUnit();
}

// Writes one line per texture, the newest first, with its size summed over the levels, and a total
// at the end. The bindings it makes go through the state cache.
void CTextureManager::Dump()
{
    FILE* file = OpenFileOrWarn("CTextureManager::Dump", "texture_list.dmp", "wb");
    if (!file)
        return;
    long total = 0;
    for (CTextureEntry* entry : Entries())
    {
        long size = 0;
        bool compressed = false;
        // An entry without a texture has nothing to measure (binding -1 would leave the last
        // texture bound and measure that one).
        if (entry->m_iGLName != -1)
            m_StateCache.BindTexture2D(entry->m_iGLName);
        for (GLint level = 0; entry->m_iGLName != -1; ++level)
        {
            GLint isCompressed = 0, width = 0, height = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &isCompressed);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
            if (isCompressed)
            {
                GLint bytes = 0;
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &bytes);
                size += bytes;
                compressed = true;
            }
            else
                size += long(width) * height * (entry->m_bAlpha ? 4 : 3);
            // Stops after the 1 x 1 level, or at once without mipmaps; a level that does not exist
            // reports 0 x 0 and ends the loop too. Uncompressed levels count 4 or 3 bytes a texel
            // whatever their internal format, so 256 x 256 with alpha adds 262144 for level 0.
            if (!entry->m_bMipmaps || (width <= 1 && height <= 1))
                break;
        }
        fprintf(file, "%s \t%li:%li:%li \tsize \t%li \t%s\n", entry->m_sName.c_str(), long(entry->m_iWidth),
                long(entry->m_iHeight), long(entry->m_bAlpha ? 32 : 24), size, compressed ? "compressed" : "raw");
        total += size;
    }
    fprintf(file, "\nSummary mem usage (32bit) : %li\n", total);
    fclose(file);
}
