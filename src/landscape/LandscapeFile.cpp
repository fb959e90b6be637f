/*
 * Turns level-file bytes and script names into values the landscape's loaders can use. Payloads
 * are read whole into memory first, and the text helpers then decode them from a bounded reader or
 * a fixed field, so a damaged size shows up as a short buffer or a failed reader. The texture and
 * macro helpers reach their managers through the engine's globals on each call and do without a
 * missing one.
 */
#include "landscape/LandscapeFile.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/MathDispatch.h"
#include "core/TextMacroTable.h"
#include "platform/Clock.h"
#include "render/Render.h"

#include <algorithm>
#include <cstring>

namespace LandscapeFile
{
std::vector<uint8_t> ReadPayload(FILE* file, int size)
{
    std::vector<uint8_t> bytes;
    if (!file || size <= 0)
        return bytes;
    constexpr size_t Piece = 64 * 1024;
    size_t remaining = size_t(size);
    while (remaining > 0)
    {
        const size_t want = std::min(remaining, Piece);
        const size_t at = bytes.size();
        bytes.resize(at + want);
        const size_t got = fread(bytes.data() + at, 1, want, file);
        // Trims the piece to what fread delivered, so a short file leaves no padding and callers
        // can detect it by comparing sizes.
        bytes.resize(at + got);
        if (got < want)
            break;
        remaining -= got;
    }
    return bytes;
}

bool ReadRecords(FILE* file, int size, int count, size_t recordSize, const char* who, const char* what,
                 const char* perWhat, std::vector<uint8_t>& payload)
{
    payload = ReadPayload(file, size);
    // The sign is tested before the cast, because a negative count would become a huge size_t. A
    // count of 0 passes with an empty payload.
    if (count >= 0 && payload.size() == size_t(count) * recordSize)
        return true;
    CrashLogPrintf("[%s] ERROR: the %s hold %d bytes for %d %s - ignored\n", who, what, size, count, perWhat);
    return false;
}

std::string ReadZText(CByteReader& reader, size_t limit)
{
    std::string text;
    for (size_t i = 0; i < limit && !reader.AtEnd() && !reader.Failed(); ++i)
    {
        const uint8_t byte = reader.ReadU8();
        if (byte == 0)
            break;
        text.push_back(char(byte));
    }
    return text;
}

std::string FixedText(const uint8_t* field, size_t size)
{
    const void* zero = std::memchr(field, 0, size);
    const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - field) : size;
    return std::string(reinterpret_cast<const char*>(field), length);
}

void WriteFixedText(uint8_t* field, size_t size, std::string_view text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

bool ReadLengthText(CByteReader& reader, std::string& text)
{
    const uint16_t length = reader.ReadU16();
    std::span<const uint8_t> bytes = reader.ReadSpan(length);
    if (reader.Failed())
        return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

void WriteLengthText(FILE* file, std::string_view text)
{
    // The prefix has 16 bits, so a longer text is cut to 65535 bytes and the prefix always matches
    // the bytes that follow.
    const size_t length = std::min<size_t>(text.size(), 0xFFFF);
    uint8_t header[2];
    WriteU16LE(header, uint16_t(length));
    WriteBytes(file, header, 2);
    WriteBytes(file, text.data(), length);
}

bool WriteBytes(FILE* file, const void* data, size_t size)
{
    return size == 0 || fwrite(data, 1, size, file) == size;
}

CTextureManager* Textures()
{
    return EngineManager(&CEngineGlobals::m_TextureManager);
}

CTextureEntry* LoadWorldTexture(std::string_view path)
{
    CTextureManager* manager = Textures();
    return manager ? LoadTexture(*manager, path, true, eTextureWorld, 0) : nullptr;
}

void ReleaseTexture(CTextureEntry*& texture)
{
    if (CTextureManager* manager = Textures(); manager && texture)
        ::ReleaseTexture(*manager, texture);
    // Emptied even without a manager, so a second release of the same pointer does nothing.
    texture = nullptr;
}

void ExpandMacros(std::string& text)
{
    if (const CTextMacroTable* macros = EngineManager(&CEngineGlobals::m_TextMacros))
        macros->Expand(text);
}

void FacingOffsets(const CMatrix4& camera, const float corners[4][2], CVector3 offsets[4])
{
    const CVector3 direction = camera.GetRow(2);
    // Dropping the vertical part keeps the quads upright when the camera pitches. With direction
    // (0, 0, 1) and up (0, 1, 0), w is (-1, 0, 0), and the corner (1, 2) becomes the offset (-1,
    // 2, 0).
    CVector3 v = {direction.x, 0.0f, direction.z};
    CMathDispatch::Normalize(&v, &v);
    CVector3 w;
    v.Cross(w, camera.GetRow(1));
    CMathDispatch::Normalize(&w, &w);
    for (int k = 0; k < 4; ++k)
        offsets[k] = w.Scale(corners[k][0]).Add({0.0f, corners[k][1], 0.0f});
}

int64_t Counter()
{
    return CClock::Counter();
}

float MillisecondsSince(int64_t counter)
{
    // The readings are subtracted as integers, so a large counter loses no precision in the
    // conversion.
    return float(double(CClock::Counter() - counter) * 1000.0 / double(CClock::CounterFrequency));
}
} // namespace LandscapeFile
