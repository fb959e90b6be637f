/*
 * Writes an AVI file as a stream: provisional headers first, then each chunk flushed to disk as it
 * comes, with its index entry kept in memory. Close appends the index and writes the headers again
 * over the first ones, now with the final counts and sizes. This works only while the headers keep
 * their length, so the video format can change only before the first chunk. m_uEnd, the offset
 * where the next chunk goes, gives the sizes and index offsets. After a failed write m_bFailed
 * refuses further chunks and keeps Close from adding the index.
 */
#include "sound/AVIWriter.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cmath>

namespace
{
// The stream header's quality: the best.
constexpr uint32_t VideoQuality = 10000;

void WriteU16(std::vector<uint8_t>& out, uint16_t value)
{
    uint8_t bytes[2];
    WriteU16LE(bytes, value);
    out.insert(out.end(), bytes, bytes + 2);
}

void WriteU32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    WriteU32LE(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// A chunk's header, then its bytes as the caller adds them; EndChunk sets its size and pads it.
size_t BeginChunk(std::vector<uint8_t>& out, uint32_t id)
{
    WriteU32(out, id);
    WriteU32(out, 0);
    return out.size();
}

// The start returned lies before the type word, so the size EndChunk sets counts that word and the
// padding of the chunks inside.
size_t BeginList(std::vector<uint8_t>& out, uint32_t type)
{
    const size_t start = BeginChunk(out, AVI::LIST);
    WriteU32(out, type);
    return start;
}

// The start is an offset, not a pointer, because the vector may move as it grows. The size is set
// before the pad byte is added and so leaves it out: 5 bytes of data give size 5 and take 6.
void EndChunk(std::vector<uint8_t>& out, size_t start)
{
    WriteU32LE(out.data() + start - 4, uint32_t(out.size() - start));
    if (out.size() % 2)
        out.push_back(0);
}

void StreamHeader(std::vector<uint8_t>& out, uint32_t type, uint32_t handler, uint32_t scale, uint32_t rate,
                  uint32_t length, uint32_t suggestedBuffer, uint32_t quality, uint32_t sampleSize, int32_t width,
                  int32_t height)
{
    const size_t start = BeginChunk(out, AVI::Strh);
    WriteU32(out, type);
    WriteU32(out, handler);
    WriteU32(out, 0);  // flags
    WriteU16(out, 0);  // priority
    WriteU16(out, 0);  // language
    WriteU32(out, 0);  // initial frames
    WriteU32(out, scale);
    WriteU32(out, rate);
    WriteU32(out, 0);  // start
    WriteU32(out, length);
    WriteU32(out, suggestedBuffer);
    WriteU32(out, quality);
    WriteU32(out, sampleSize);
    WriteU16(out, 0);  // the frame's rectangle
    WriteU16(out, 0);
    WriteU16(out, uint16_t(width));
    WriteU16(out, uint16_t(height));
    EndChunk(out, start);
}

void WriteStreamName(std::vector<uint8_t>& out, const std::string& name)
{
    const size_t start = BeginChunk(out, AVI::Strn);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    EndChunk(out, start);
}

uint32_t Padded(uint32_t bytes)
{
    return bytes + (bytes & 1);
}
} // namespace

// A writer destroyed with its file open still finishes the file; a failure then shows only in the
// log.
CAVIWriter::~CAVIWriter()
{
    Close();
}

bool CAVIWriter::Open(const std::string& path, const SVideo& video, const SWaveFormat* audio, std::string* why)
{
    // Comes first, since closing the earlier file still needs its path, index and counts.
    Close();
    m_pFile = CFileSystem::OpenFile(path, "wb", why);
    if (!m_pFile)
        return false;
    m_sPath = path;
    TakeVideo(video);
    m_bAudio = audio != nullptr;
    // Headers adds the audio byte rate even when there is no audio stream, so the format of an
    // earlier file must not stay here.
    m_Audio = audio ? *audio : SWaveFormat();
    m_aIndex.clear();
    m_uVideoFrames = 0;
    m_uAudioBytes = 0;
    m_uLargestVideo = m_uLargestAudio = 0;
    m_bFailed = false;
    WriteFirstHeaders();
    return true;
}

bool CAVIWriter::SetVideo(const SVideo& video)
{
    // The two offsets differ by 4 only until the first chunk, which moves m_uEnd by at least 8.
    if (!m_pFile || m_bFailed || m_uEnd != m_uMoviWord + 4)
        return false;
    TakeVideo(video);
    // Nothing follows the headers yet: the file is made anew, so that headers of another length
    // leave no bytes of the old ones behind.
    std::fclose(m_pFile);
    m_pFile = CFileSystem::OpenFile(m_sPath, "wb");
    if (!m_pFile)
    {
        m_bFailed = true;
        return false;
    }
    return WriteFirstHeaders();
}

// A rate or scale of zero becomes one frame per second, because Headers divides by both the scale
// and the resulting rate.
void CAVIWriter::TakeVideo(const SVideo& video)
{
    m_Video = video;
    if (m_Video.m_uRate == 0 || m_Video.m_uScale == 0)
        m_Video.m_uRate = m_Video.m_uScale = 1;
}

bool CAVIWriter::WriteFirstHeaders()
{
    // Before the first chunk (m_uEnd 0) the sizes stand for an empty file.
    m_uEnd = 0;
    const std::vector<uint8_t> headers = Headers();
    // Headers ends with the "movi" word, so its last four bytes are that word and the first chunk
    // follows directly.
    m_uMoviWord = headers.size() - 4;
    m_uEnd = headers.size();
    m_bFailed = std::fwrite(headers.data(), 1, headers.size(), m_pFile) != headers.size() || std::fflush(m_pFile) != 0;
    return !m_bFailed;
}

// Builds everything up to and including the "movi" word from the current state. The length depends
// on the extra data, the stream name and whether there is audio, never on the counts, so Close can
// write the result in place.
std::vector<uint8_t> CAVIWriter::Headers() const
{
    const bool compressed = m_Video.m_uCompression != 0;
    const uint32_t height = uint32_t(std::max(m_Video.m_iHeight, 0));
    // The bits are multiplied in 64 bits and rounded up to bytes: 20000 x 10000 at 24 bits is
    // 4,800,000,000 bits, too many for 32 bits, yet 600,000,000 bytes fit.
    const uint32_t frameBytes =
        compressed ? uint32_t((uint64_t(std::max(m_Video.m_iWidth, 0)) * height * m_Video.m_uBitCount + 7) / 8)
                   : BitmapRowBytes(m_Video.m_iWidth) * height;
    const double framesPerSecond = double(m_Video.m_uRate) / double(m_Video.m_uScale);
    const uint32_t audioBlock = std::max<uint32_t>(m_Audio.m_uBlockAlign, 1);

    std::vector<uint8_t> out;
    WriteU32(out, AVI::RIFF);
    WriteU32(out, 0);  // set below
    WriteU32(out, AVI::FormAVI);
    const size_t hdrl = BeginList(out, AVI::Hdrl);

    const size_t avih = BeginChunk(out, AVI::Avih);
    // Microseconds per frame: 25 frames per second give 40000.
    WriteU32(out, uint32_t(std::lround(1000000.0 / framesPerSecond)));
    // The peak byte rate, taken as if every frame were the largest: 50000 bytes at 25 frames per
    // second with 176400 bytes of audio give 1426400. The cap keeps the conversion from double in
    // range.
    WriteU32(out, uint32_t(std::min(double(m_uLargestVideo) * framesPerSecond + m_Audio.m_uAvgBytesPerSec,
                                    double(UINT32_MAX))));
    WriteU32(out, 0);  // padding granularity
    WriteU32(out, AVI::FlagHasIndex);
    WriteU32(out, m_uVideoFrames);
    WriteU32(out, 0);  // initial frames
    WriteU32(out, m_bAudio ? 2 : 1);
    WriteU32(out, std::max(m_uLargestVideo, m_uLargestAudio) + 8);
    WriteU32(out, uint32_t(m_Video.m_iWidth));
    WriteU32(out, uint32_t(m_Video.m_iHeight));
    for (int i = 0; i < 4; ++i)
        WriteU32(out, 0);
    EndChunk(out, avih);

    const size_t video = BeginList(out, AVI::Strl);
    StreamHeader(out, AVI::Vids, compressed ? m_Video.m_uCompression : AVI::DIB, m_Video.m_uScale, m_Video.m_uRate,
                 m_uVideoFrames, m_uLargestVideo, VideoQuality, 0, m_Video.m_iWidth, m_Video.m_iHeight);
    const size_t videoFormat = BeginChunk(out, AVI::Strf);
    SBitmapHeader bitmap;
    // The extra data follows the bitmap header directly and is counted in its size.
    bitmap.m_uSize = AVI::BitmapHeaderSize + uint32_t(m_Video.m_aExtraData.size());
    bitmap.m_iWidth = m_Video.m_iWidth;
    bitmap.m_iHeight = m_Video.m_iHeight;
    bitmap.m_uBitCount = compressed ? m_Video.m_uBitCount : 24;
    bitmap.m_uCompression = m_Video.m_uCompression;
    bitmap.m_uSizeImage = frameBytes;
    bitmap.Write(out);
    out.insert(out.end(), m_Video.m_aExtraData.begin(), m_Video.m_aExtraData.end());
    EndChunk(out, videoFormat);
    WriteStreamName(out, m_Video.m_sName);
    EndChunk(out, video);

    if (m_bAudio)
    {
        const size_t audio = BeginList(out, AVI::Strl);
        // Rate over scale is blocks per second and the length is in blocks: with 4-byte blocks at
        // 176400 bytes per second, 882000 bytes are 220500 blocks, or 5 seconds.
        StreamHeader(out, AVI::Auds, 0, audioBlock, m_Audio.m_uAvgBytesPerSec, uint32_t(m_uAudioBytes / audioBlock),
                     m_uLargestAudio, UINT32_MAX, audioBlock, 0, 0);
        const size_t audioFormat = BeginChunk(out, AVI::Strf);
        WriteU16(out, m_Audio.m_uFormatTag);
        WriteU16(out, m_Audio.m_uChannels);
        WriteU32(out, m_Audio.m_uSamplesPerSec);
        WriteU32(out, m_Audio.m_uAvgBytesPerSec);
        WriteU16(out, m_Audio.m_uBlockAlign);
        WriteU16(out, m_Audio.m_uBitsPerSample);
        WriteU16(out, 0);
        EndChunk(out, audioFormat);
        WriteStreamName(out, "Sound");
        EndChunk(out, audio);
    }
    EndChunk(out, hdrl);

    // The "movi" list's header: its size counts from the "movi" word to the last frame.
    BeginList(out, AVI::Movi);
    // Before the first chunk (m_uEnd still 0) the sizes stand for an empty file.
    const uint64_t end = std::max<uint64_t>(m_uEnd, out.size());
    // With 300 bytes of headers and one 1001-byte frame, m_uEnd is 300 + 8 + 1002 = 1310 and the
    // "movi" size 1310 - 296 = 1014.
    WriteU32LE(out.data() + out.size() - 8, uint32_t(end - (out.size() - 4)));
    // Once there are chunks, the index Close will append is counted too, with its 8-byte header.
    const uint64_t riffEnd = m_uEnd ? end + 8 + m_aIndex.size() : out.size();
    WriteU32LE(out.data() + 4, uint32_t(riffEnd - 8));
    return out;
}

bool CAVIWriter::WriteChunk(uint32_t id, std::span<const uint8_t> data, bool key)
{
    if (!m_pFile || m_bFailed || data.size() > UINT32_MAX - 1)
        return false;
    const uint32_t size = uint32_t(data.size());
    uint8_t header[8];
    WriteU32LE(header, id);
    WriteU32LE(header + 4, size);
    const uint8_t pad = 0;
    bool written = std::fwrite(header, 1, 8, m_pFile) == 8 && std::fwrite(data.data(), 1, size, m_pFile) == size;
    if (size & 1)
        written = written && std::fwrite(&pad, 1, 1, m_pFile) == 1;
    // On the disk at once: a recording cut off keeps every frame written before.
    written = written && std::fflush(m_pFile) == 0;
    if (!written)
    {
        // Part of the chunk may be in the file, so m_uEnd no longer tells where the next one would
        // go; the failure is final until the next Open.
        m_bFailed = true;
        return false;
    }
    uint8_t entry[AVI::IndexEntrySize];
    WriteU32LE(entry, id);
    WriteU32LE(entry + 4, key ? AVI::FlagKeyFrame : 0);
    // Counted from the "movi" word to the chunk's header, so the first chunk's offset is 4.
    WriteU32LE(entry + 8, uint32_t(m_uEnd - m_uMoviWord));
    WriteU32LE(entry + 12, size);
    m_aIndex.insert(m_aIndex.end(), entry, entry + AVI::IndexEntrySize);
    m_uEnd += 8 + Padded(size);
    return true;
}

// The chunk id follows the same compression test as the headers. An empty frame is written as a
// bare chunk header and still counts as a frame.
bool CAVIWriter::WriteVideo(std::span<const uint8_t> frame, bool key)
{
    if (!WriteChunk(m_Video.m_uCompression ? AVI::CompressedFrame : AVI::UncompressedFrame, frame, key))
        return false;
    ++m_uVideoFrames;
    m_uLargestVideo = std::max(m_uLargestVideo, uint32_t(frame.size()));
    return true;
}

// Refused when Open got no audio format, since the headers then describe the video stream alone.
bool CAVIWriter::WriteAudio(std::span<const uint8_t> samples)
{
    if (!m_bAudio || !WriteChunk(AVI::AudioChunk, samples, true))
        return false;
    m_uAudioBytes += samples.size();
    m_uLargestAudio = std::max(m_uLargestAudio, uint32_t(samples.size()));
    return true;
}

// The size of the finished file if one more chunk of that many bytes went in, index included. The
// recorder asks this before a frame to decide whether to start the next part.
uint64_t CAVIWriter::SizeWith(uint32_t chunkBytes) const
{
    return m_uEnd + 8 + Padded(chunkBytes) + 8 + m_aIndex.size() + AVI::IndexEntrySize;
}

bool CAVIWriter::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    return std::fseek(m_pFile, long(offset), SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), m_pFile) == bytes.size();
}

bool CAVIWriter::Close()
{
    if (!m_pFile)
        return false;
    bool written = !m_bFailed;
    if (written)
    {
        uint8_t header[8];
        WriteU32LE(header, AVI::Idx1);
        WriteU32LE(header + 4, uint32_t(m_aIndex.size()));
        // Headers runs while m_uEnd and m_aIndex hold their final values. After an earlier failure
        // this is skipped and the first headers stay, with sizes for an empty file.
        written = WriteAt(m_uEnd, header) && WriteAt(m_uEnd + 8, m_aIndex) && WriteAt(0, Headers());
    }
    // fclose stands first in the condition so that the file is closed even when writing failed.
    written = std::fclose(m_pFile) == 0 && written;
    m_pFile = nullptr;
    if (!written)
        CrashLogPrintf("[CAVIWriter] the AVI file %s could not be written whole\n", m_sPath.c_str());
    return written;
}
