#pragma once

// Reads AVI files (AVIFormat.h): the stream headers and formats, and each stream's samples
// through the "idx1" index (or, without one, through a walk of "movi"). Every size, count and
// offset is checked against the bytes the file holds; a file that fails is refused whole, with
// the reason. Main thread only.
#include "sound/AVIFormat.h"
#include "sound/Sound.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One chunk of a stream: where its bytes lie and its index flags.
struct SAVISample
{
    uint64_t m_uOffset = 0;  // of the data, past the chunk header
    uint32_t m_uSize = 0;
    uint32_t m_uFlags = 0;
};

struct SAVIStream
{
    uint32_t m_uType = 0;  // AVI::Vids, AVI::Auds, ...
    uint32_t m_uHandler = 0;
    uint32_t m_uScale = 0;
    uint32_t m_uRate = 0;
    uint32_t m_uLength = 0;
    std::vector<uint8_t> m_aFormat;  // the "strf" bytes
    std::string m_sName;
    std::vector<SAVISample> m_aSamples;
};

class CAVIFile
{
public:
    // Stream formats larger than this are refused (a bitmap header with 1024 palette entries).
    static constexpr uint32_t MaxFormatBytes = 4136;
    static constexpr size_t MaxStreams = 100;  // two digits name a stream's chunks

    CAVIFile() = default;
    ~CAVIFile();
    CAVIFile(const CAVIFile&) = delete;
    CAVIFile& operator=(const CAVIFile&) = delete;

    // false, with the reason in GetError, for a file that does not open or is no AVI file the
    // reader can trust: cut short, sizes past its end, a format over MaxFormatBytes, an index
    // entry outside "movi" or naming no stream.
    bool Open(const std::string& path);
    void Close();

    const std::string& GetError() const { return m_sError; }
    const std::string& GetPath() const { return m_sPath; }
    uint64_t GetFileSize() const { return m_uFileSize; }
    size_t GetStreamCount() const { return m_aStreams.size(); }
    const SAVIStream& GetStream(size_t index) const { return m_aStreams[index]; }
    // The first stream of the type, or -1.
    int32_t FindStream(uint32_t type) const;

    // A sample's bytes into out (resized); false when they cannot be read.
    bool ReadSample(const SAVISample& sample, std::vector<uint8_t>& out);

    // The name a movie file is opened by: a name whose extension is "HGW+" (any case) names the
    // file without its "+" once InstallMovieIOProc has run; every other name stands as it is.
    static std::string MovieFilePath(const std::string& name);

private:
    bool Fail(const std::string& reason);
    bool ReadAt(uint64_t offset, void* out, size_t bytes);
    bool ReadHeaderList(uint64_t offset, uint32_t size);
    bool ReadIndex(uint64_t offset, uint32_t size);
    bool WalkMovi(uint64_t offset, uint64_t end, int depth);
    bool AddSample(uint32_t id, uint64_t offset, uint32_t size, uint32_t flags);

    FILE* m_pFile = nullptr;
    std::string m_sPath;
    std::string m_sError;
    uint64_t m_uFileSize = 0;
    uint64_t m_uMoviWord = 0;  // offset of the "movi" word
    uint64_t m_uMoviEnd = 0;
    std::vector<SAVIStream> m_aStreams;
};
