/*
 * Opens an AVI file and builds for each stream a table of where its samples lie, without keeping
 * the frames. Open walks the top-level chunks, turns the header list into streams, and only then
 * fills the tables, from the index when there is one and else by walking the movie data.
 * ReadSample later fetches one sample from the file, which stays open for it. A failure while
 * opening goes through Fail, which keeps the reason and drops file and streams.
 */
#include "sound/AVIReader.h"

#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"

#include <algorithm>

namespace
{
bool g_bMovieNamesInstalled = false;
// The longest name the movie reader copies: a longer one would be cut into another name.
constexpr size_t MaxMovieNameLength = 259;
// How deep "rec " lists may nest in "movi" when it is walked without an index.
constexpr int MaxListDepth = 2;

// The stream number of a chunk id ("01wb": 1), or -1 when its first two bytes are no digits.
int32_t StreamOfChunk(uint32_t id)
{
    // The id's first character is its low byte: "01wb" gives high '0' and low '1', hence 0 * 10 +
    // 1 = 1.
    const char high = char(id & 0xFF);
    const char low = char((id >> 8) & 0xFF);
    if (high < '0' || high > '9' || low < '0' || low > '9')
        return -1;
    return (high - '0') * 10 + (low - '0');
}
} // namespace

void InstallMovieIOProc()
{
    g_bMovieNamesInstalled = true;
}

// Strips the closing "+" from a name such as "intro.hgw+", in either case, once InstallMovieIOProc
// has run; other names come back unchanged.
std::string CAVIFile::MovieFilePath(const std::string& name)
{
    if (!g_bMovieNamesInstalled || name.size() < 5 || name.back() != '+' || name.size() > MaxMovieNameLength)
        return name;
    const std::string_view stem(name.data(), name.size() - 1);
    // Separators are searched for too, so that a folder's dot is not taken for the extension's:
    // "a.hgw/b+" stops at the slash.
    const size_t dot = stem.find_last_of("./\\");
    if (dot == std::string_view::npos || stem[dot] != '.' || !EqualsNoCase(stem.substr(dot + 1), "HGW"))
        return name;
    return std::string(stem);
}

CAVIFile::~CAVIFile()
{
    Close();
}

// Can be called again on a closed file. The error text stays, so Fail can set its reason before it
// closes.
void CAVIFile::Close()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_aStreams.clear();
    m_uFileSize = m_uMoviWord = m_uMoviEnd = 0;
}

bool CAVIFile::Fail(const std::string& reason)
{
    m_sError = reason;
    Close();
    return false;
}

// Reads exactly the bytes asked for or fails. The range is tested by subtraction, since offset +
// bytes could wrap; m_uFileSize must be set before the first read.
bool CAVIFile::ReadAt(uint64_t offset, void* out, size_t bytes)
{
    if (!m_pFile || offset > m_uFileSize || bytes > m_uFileSize - offset)
        return false;
    return std::fseek(m_pFile, long(offset), SEEK_SET) == 0 && std::fread(out, 1, bytes, m_pFile) == bytes;
}

int32_t CAVIFile::FindStream(uint32_t type) const
{
    for (size_t i = 0; i < m_aStreams.size(); ++i)
        if (m_aStreams[i].m_uType == type)
            return int32_t(i);
    return -1;
}

// An empty sample succeeds without touching the file. A failed read leaves the file open and
// m_sError unchanged.
bool CAVIFile::ReadSample(const SAVISample& sample, std::vector<uint8_t>& out)
{
    out.resize(sample.m_uSize);
    return sample.m_uSize == 0 || ReadAt(sample.m_uOffset, out.data(), sample.m_uSize);
}

bool CAVIFile::Open(const std::string& path)
{
    Close();
    m_sPath = path;
    m_sError.clear();
    m_pFile = CFileSystem::OpenFile(path, "rb");
    if (!m_pFile)
        return Fail("the file cannot be opened");
    if (std::fseek(m_pFile, 0, SEEK_END) != 0)
        return Fail("the file cannot be read");
    const long size = std::ftell(m_pFile);
    m_uFileSize = size > 0 ? uint64_t(size) : 0;

    uint8_t header[12];
    if (!ReadAt(0, header, sizeof header) || ReadU32LE(header) != AVI::RIFF || ReadU32LE(header + 8) != AVI::FormAVI)
        return Fail("it is no AVI file");
    // The RIFF size counts from byte 8: a size of 1000 ends at 1008. Bytes after that are ignored.
    const uint64_t riffEnd = 8 + uint64_t(ReadU32LE(header + 4));
    if (riffEnd > m_uFileSize)
        return Fail("the file is cut short: it says " + std::to_string(riffEnd) + " bytes and holds " +
                    std::to_string(m_uFileSize));

    bool haveHeaders = false;
    uint64_t indexOffset = 0;
    uint32_t indexSize = 0;
    bool haveIndex = false;
    for (uint64_t offset = 12; offset + 8 <= riffEnd;)
    {
        uint8_t chunk[12];
        if (!ReadAt(offset, chunk, 8))
            return Fail("the file cannot be read");
        const uint32_t id = ReadU32LE(chunk);
        const uint32_t chunkSize = ReadU32LE(chunk + 4);
        const uint64_t end = offset + 8 + chunkSize;
        if (end > riffEnd)
            return Fail("a chunk runs past the end of the file");
        if (id == AVI::LIST)
        {
            if (chunkSize < 4 || !ReadAt(offset + 8, chunk + 8, 4))
                return Fail("a list has no type");
            const uint32_t type = ReadU32LE(chunk + 8);
            if (type == AVI::Hdrl && !haveHeaders)
            {
                if (!ReadHeaderList(offset + 12, chunkSize - 4))
                    return false;
                haveHeaders = true;
            }
            else if (type == AVI::Movi && m_uMoviEnd == 0)
            {
                // The place of the type word is kept because index offsets may count from it. A
                // nonzero m_uMoviEnd marks the list as found, so a second one is passed over.
                m_uMoviWord = offset + 8;
                m_uMoviEnd = end;
            }
        }
        else if (id == AVI::Idx1 && !haveIndex)
        {
            haveIndex = true;
            indexOffset = offset + 8;
            indexSize = chunkSize;
        }
        // An odd chunk is followed by a pad byte outside its size: 5 bytes of data take 8 + 5 + 1
        // = 14.
        offset = end + (chunkSize & 1);
    }
    if (!haveHeaders || m_aStreams.empty())
        return Fail("it has no stream headers");
    if (m_uMoviEnd == 0)
        return Fail("it has no movie data");
    // Samples wait until all chunks are walked, because AddSample checks them against the streams
    // and m_uMoviEnd. An index that fails also fails the open.
    return haveIndex ? ReadIndex(indexOffset, indexSize) : WalkMovi(m_uMoviWord + 4, m_uMoviEnd, 0);
}

bool CAVIFile::ReadHeaderList(uint64_t offset, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    if (!ReadAt(offset, bytes.data(), size))
        return Fail("the stream headers cannot be read");
    // Chunks of one list: id, then a view of its bytes.
    auto walk = [this](std::span<const uint8_t> list, auto&& visit) {
        // Serves both the header list and each stream list in it. A visitor that returns false
        // ends the walk, with the reason already stored by Fail.
        CByteReader reader(list);
        while (list.size() - reader.Position() >= 8)
        {
            const uint32_t id = reader.ReadU32();
            const uint32_t chunkSize = reader.ReadU32();
            std::span<const uint8_t> body = reader.ReadSpan(chunkSize);
            if (body.size() != chunkSize)
                return Fail("a header chunk runs past its list");
            if (!visit(id, body))
                return false;
            if (chunkSize & 1)
                reader.Skip(1);
        }
        return true;
    };
    return walk(bytes, [&](uint32_t id, std::span<const uint8_t> body) {
        if (id != AVI::LIST || body.size() < 4 || ReadU32LE(body.data()) != AVI::Strl)
            return true;
        if (m_aStreams.size() == MaxStreams)
            return Fail("it has more than " + std::to_string(MaxStreams) + " streams");
        SAVIStream stream;
        bool haveHeader = false;
        const bool walked = walk(body.subspan(4), [&](uint32_t inner, std::span<const uint8_t> data) {
            // The fields read below end at byte 36 (4 + 4 + 12 + 4 + 4 + 4 + 4), so 40 bytes are
            // enough.
            if (inner == AVI::Strh && data.size() >= 40)
            {
                CByteReader reader(data);
                stream.m_uType = reader.ReadU32();
                stream.m_uHandler = reader.ReadU32();
                reader.Skip(12);  // flags, priority, language, initial frames
                stream.m_uScale = reader.ReadU32();
                stream.m_uRate = reader.ReadU32();
                reader.Skip(4);   // start
                stream.m_uLength = reader.ReadU32();
                haveHeader = true;
            }
            else if (inner == AVI::Strf)
            {
                if (data.size() > MaxFormatBytes)
                    return Fail("a stream format of " + std::to_string(data.size()) + " bytes is larger than " +
                                std::to_string(MaxFormatBytes));
                stream.m_aFormat.assign(data.begin(), data.end());
            }
            else if (inner == AVI::Strn)
                stream.m_sName.assign(data.begin(), std::find(data.begin(), data.end(), uint8_t(0)));
            return true;
        });
        if (!walked)
            return false;
        if (!haveHeader)
            return Fail("a stream has no header");
        // File order matters here, since chunk ids name streams by position: the second list
        // becomes stream 1, the one "01wb" belongs to.
        m_aStreams.push_back(std::move(stream));
        return true;
    });
}

// The offset is that of the chunk's data, past its 8-byte header. With two streams, an id of
// "02dc" fails the open.
bool CAVIFile::AddSample(uint32_t id, uint64_t offset, uint32_t size, uint32_t flags)
{
    const int32_t stream = StreamOfChunk(id);
    if (stream < 0)
        return true;  // "rec " lists and other records of no stream
    if (size_t(stream) >= m_aStreams.size())
        return Fail("a chunk names stream " + std::to_string(stream) + ", which the file does not have");
    if (offset > m_uMoviEnd || size > m_uMoviEnd - offset)
        return Fail("a chunk lies outside the movie data");
    m_aStreams[size_t(stream)].m_aSamples.push_back({offset, size, flags});
    return true;
}

bool CAVIFile::ReadIndex(uint64_t offset, uint32_t size)
{
    // The division drops an incomplete last entry: 40 bytes give 2 entries.
    const uint32_t count = size / AVI::IndexEntrySize;
    std::vector<uint8_t> entries(size_t(count) * AVI::IndexEntrySize);
    if (!ReadAt(offset, entries.data(), entries.size()))
        return Fail("the index cannot be read");
    // Offsets count from the "movi" word, or, as some writers have it, from the file's start: the
    // first entry of a stream tells which by the chunk it points at.
    uint64_t base = m_uMoviWord;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = entries.data() + size_t(i) * AVI::IndexEntrySize;
        if (StreamOfChunk(ReadU32LE(entry)) < 0)
            continue;
        uint8_t chunk[4];
        // With the "movi" word at 2000, a first chunk at 2004 is listed as 4 or as 2004. The id
        // found at each place is compared with the entry's, and the first match sets the base for
        // all entries.
        const uint32_t at = ReadU32LE(entry + 8);
        if (ReadAt(m_uMoviWord + at, chunk, 4) && ReadU32LE(chunk) == ReadU32LE(entry))
            base = m_uMoviWord;
        else if (ReadAt(at, chunk, 4) && ReadU32LE(chunk) == ReadU32LE(entry))
            base = 0;
        else
            return Fail("the index does not point at its chunks");
        break;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* entry = entries.data() + size_t(i) * AVI::IndexEntrySize;
        if (!AddSample(ReadU32LE(entry), base + ReadU32LE(entry + 8) + 8, ReadU32LE(entry + 12), ReadU32LE(entry + 4)))
            return false;
    }
    return true;
}

// Lists the samples in file order when there is no index. No flags are known then, so each sample
// is marked a key frame.
bool CAVIFile::WalkMovi(uint64_t offset, uint64_t end, int depth)
{
    while (offset + 8 <= end)
    {
        uint8_t chunk[12];
        if (!ReadAt(offset, chunk, 8))
            return Fail("the movie data cannot be read");
        const uint32_t id = ReadU32LE(chunk);
        const uint32_t size = ReadU32LE(chunk + 4);
        const uint64_t chunkEnd = offset + 8 + size;
        if (chunkEnd > end)
            return Fail("a chunk runs past the movie data");
        if (id == AVI::LIST)
        {
            // Only depths 0 and 1 enter a "rec " list, so a third nested level is passed over, as
            // are lists of other types.
            if (depth < MaxListDepth && size >= 4 && ReadAt(offset + 8, chunk + 8, 4) &&
                ReadU32LE(chunk + 8) == AVI::Rec && !WalkMovi(offset + 12, chunkEnd, depth + 1))
                return false;
        }
        else if (!AddSample(id, offset + 8, size, AVI::FlagKeyFrame))
            return false;
        offset = chunkEnd + (size & 1);
    }
    return true;
}
