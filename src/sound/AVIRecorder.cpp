// The AVI screen recorder: frames read back from the rendered frame, compressed by one of
// FFmpeg's encoders (or left uncompressed) as the settings say, written as frames of one video
// stream at the rate asked.
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"
#include "platform/VideoEncoder.h"
#include "platform/Window.h"
#include "render/Render.h"
#include "sound/AVIWriter.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* StreamName = "Crane by Teakettle...";
constexpr float MaxFramesPerSecond = 1000.0f;
constexpr int DefaultQuality = 90;

// The compressors the settings file names by their codes, and the encoder each is; "" leaves
// the frames uncompressed. Any other name is that of one of FFmpeg's encoders.
struct SCompressorName
{
    const char* m_sName;
    const char* m_sEncoder;
    uint32_t m_uCode;
};
constexpr SCompressorName CompressorNames[] = {
    {"MSVC", "msvideo1", MakeFourCC('M', 'S', 'V', 'C')},
    {"MJPG", "mjpeg", AVI::MJPG},
    {"MJPEG", "mjpeg", AVI::MJPG},
    {"None", "", 0},
    {"DIB", "", 0},
};

// The compressor a recording uses: its name as the settings give it, FFmpeg's encoder ("" for
// none) and the code the headers name it by.
struct SCompressor
{
    std::string m_sName;
    std::string m_sEncoder;
    uint32_t m_uCode = 0;
};

// The compressor of that name; false when there is none.
bool FindCompressor(const std::string& name, SCompressor& compressor)
{
    for (const SCompressorName& known : CompressorNames)
        if (EqualsNoCase(name, known.m_sName))
        {
            compressor = {known.m_sName, known.m_sEncoder, known.m_uCode};
            return true;
        }
    if (const uint32_t code = CVideoEncoder::FindAVICode(name))
    {
        compressor = {name, name, code};
        return true;
    }
    return false;
}

struct SRecorder
{
    bool m_bOpen = false;
    bool m_bUsable = false;  // the file exists and takes frames
    bool m_bSized = false;   // the frame size is fixed (at the first frame)
    int32_t m_iFrameInterval = 0;
    std::string m_sPath;     // the name asked for; parts after the first add a number
    int32_t m_iPart = 0;
    CAVIWriter m_Writer;
    CAVIWriter::SVideo m_Video;  // as the files say it
    int m_iWidth = 0;            // of the frames captured
    int m_iHeight = 0;
    std::string m_sDefaultCompressor = CAVIRecorder::DefaultCompressor;
    int m_iDefaultQuality = DefaultQuality;
    SCompressor m_Compressor;
    int m_iQuality = DefaultQuality;
    CWindow* m_pWindow = nullptr;
    uint64_t m_uPartLimit = CAVIRecorder::PartLimit;
    // Kept from frame to frame: the frame read back, its compressed form, the encoder's state.
    std::vector<uint8_t> m_aPixels;
    std::vector<uint8_t> m_aCompressed;
    CVideoEncoder m_Encoder;
};

SRecorder& Recorder()
{
    static SRecorder recorder;
    return recorder;
}

// The compressor of the default's name: MSVC unless a tool set another.
SCompressor DefaultCompressor(const SRecorder& recorder)
{
    SCompressor compressor;
    if (!FindCompressor(recorder.m_sDefaultCompressor, compressor))
        FindCompressor(CAVIRecorder::DefaultCompressor, compressor);
    return compressor;
}

// The compressor and quality of "data/AVISettings.scr", over the defaults. A name nobody knows is
// said, with the names there are, and the default is used.
void ReadSettings(SRecorder& recorder)
{
    recorder.m_Compressor = DefaultCompressor(recorder);
    recorder.m_iQuality = recorder.m_iDefaultQuality;
    if (!CFileSystem::Exists(CAVIRecorder::SettingsPath))
        return;
    std::unique_ptr<CScriptKeyword> list = ParseScriptFile(CAVIRecorder::SettingsPath);
    for (CScriptKeyword* statement = list.get(); statement; statement = statement->m_pNext)
    {
        const CScriptParam* param = statement->GetParam(0);
        if (statement->IsNamed("Compressor") && param && param->IsString())
        {
            const std::string& name = *param->GetText();
            if (!FindCompressor(name, recorder.m_Compressor))
            {
                recorder.m_Compressor = DefaultCompressor(recorder);
                CrashLogPrintf("[CAVIRecorder] %s names the compressor \"%s\", which is unknown; the frames are "
                               "compressed with %s\n",
                               CAVIRecorder::SettingsPath, name.c_str(), recorder.m_Compressor.m_sName.c_str());
                CrashLogPrintf("[CAVIRecorder] the compressors are MSVC, MJPG, None and FFmpeg's encoders %s\n",
                               CVideoEncoder::ListEncoders().c_str());
            }
        }
        else if (statement->IsNamed("Quality") && param && param->IsInt())
            recorder.m_iQuality = std::clamp(param->GetInt(), 1, 100);
    }
}

// "capture.avi", part 2: "capture_002.avi".
std::string PartPath(const std::string& path, int32_t part)
{
    if (part == 0)
        return path;
    const size_t dot = path.find_last_of("./");
    const size_t cut = dot != std::string::npos && path[dot] == '.' ? dot : path.size();
    char number[16];
    std::snprintf(number, sizeof number, "_%03d", part);
    return path.substr(0, cut) + number + path.substr(cut);
}

bool OpenPart(SRecorder& recorder)
{
    const std::string path = PartPath(recorder.m_sPath, recorder.m_iPart);
    std::string why;
    recorder.m_bUsable = recorder.m_Writer.Open(path, recorder.m_Video, nullptr, &why);
    if (!recorder.m_bUsable)
        CrashLogPrintf("[Start] Cant create .avi file %s: %s\n", path.c_str(), why.c_str());
    return recorder.m_bUsable;
}

// The encoder of the recording's compressor for frames of the size; one that cannot take them
// gives way to MSVC, and that to uncompressed frames.
void OpenEncoder(SRecorder& recorder, int width, int height)
{
    SCompressor& compressor = recorder.m_Compressor;
    while (!compressor.m_sEncoder.empty())
    {
        std::string error;
        if (recorder.m_Encoder.Open(compressor.m_sEncoder, width, height, recorder.m_Video.m_uRate,
                                    recorder.m_Video.m_uScale, recorder.m_iQuality, error))
            return;
        SCompressor fallback;
        if (compressor.m_sName != CAVIRecorder::DefaultCompressor)
            FindCompressor(CAVIRecorder::DefaultCompressor, fallback);
        else
            FindCompressor("None", fallback);
        CrashLogPrintf("[CAVIRecorder] the compressor \"%s\" cannot record %s: %s; the frames are compressed with %s\n",
                       compressor.m_sName.c_str(), recorder.m_sPath.c_str(), error.c_str(),
                       fallback.m_sName.c_str());
        compressor = fallback;
    }
}

// At the first frame: the encoder, and the format the headers give from now on.
void FixFrameSize(SRecorder& recorder, int width, int height)
{
    recorder.m_iWidth = width;
    recorder.m_iHeight = height;
    recorder.m_bSized = true;
    CAVIWriter::SVideo& video = recorder.m_Video;
    OpenEncoder(recorder, width, height);
    video.m_iWidth = width;
    video.m_iHeight = height;
    video.m_uCompression = recorder.m_Compressor.m_uCode;
    video.m_uBitCount = 24;
    video.m_aExtraData.clear();
    if (recorder.m_Encoder.IsOpen())
    {
        video.m_iWidth = recorder.m_Encoder.GetCodedWidth();
        video.m_iHeight = recorder.m_Encoder.GetCodedHeight();
        video.m_uBitCount = recorder.m_Encoder.GetBitCount();
        video.m_aExtraData = recorder.m_Encoder.GetExtraData();
    }
    if (!recorder.m_Writer.SetVideo(video))
    {
        CrashLogPrintf("[CAVIRecorder] writing %s failed; the recording takes no more frames\n",
                       PartPath(recorder.m_sPath, recorder.m_iPart).c_str());
        recorder.m_bUsable = false;
    }
}

// One frame as the file keeps it; past the limit the recording goes on in the next file.
void WriteChunk(SRecorder& recorder, std::span<const uint8_t> frame, bool key)
{
    if (!recorder.m_bUsable)
        return;
    if (recorder.m_Writer.GetVideoFrames() > 0 &&
        recorder.m_Writer.SizeWith(uint32_t(frame.size())) > recorder.m_uPartLimit)
    {
        recorder.m_Writer.Close();
        ++recorder.m_iPart;
        if (!OpenPart(recorder))
            return;
    }
    if (!recorder.m_Writer.WriteVideo(frame, key))
    {
        CrashLogPrintf("[CAVIRecorder] writing %s failed; the recording takes no more frames\n",
                       PartPath(recorder.m_sPath, recorder.m_iPart).c_str());
        recorder.m_bUsable = false;
    }
}

// What the encoder has ready, into the file.
void WritePackets(SRecorder& recorder)
{
    bool key = true;
    while (recorder.m_Encoder.TakePacket(recorder.m_aCompressed, key))
        WriteChunk(recorder, recorder.m_aCompressed, key);
}

// One frame of the recording's size in bitmap rows.
void WriteFrame(SRecorder& recorder, const uint8_t* rows)
{
    const uint32_t rowBytes = BitmapRowBytes(recorder.m_iWidth);
    if (!recorder.m_Encoder.IsOpen())
    {
        WriteChunk(recorder, std::span<const uint8_t>(rows, size_t(rowBytes) * size_t(recorder.m_iHeight)), true);
        return;
    }
    if (!recorder.m_Encoder.Encode(rows, rowBytes))
        CrashLogPrintf("[CAVIRecorder] a frame of %s could not be compressed\n", recorder.m_sPath.c_str());
    WritePackets(recorder);
}
} // namespace

bool CAVIRecorder::Start(const char* fileName, float framesPerSecond)
{
    SRecorder& recorder = Recorder();
    Stop();
    const std::string path = fileName ? fileName : "";
    if (!(framesPerSecond > 0.0f && framesPerSecond <= MaxFramesPerSecond) || path.empty())
    {
        CrashLogPrintf("[CAVIRecorder::Start] %s cannot be recorded at %g frames per second\n", path.c_str(),
                       double(framesPerSecond));
        return false;
    }
    recorder.m_bOpen = true;
    recorder.m_iFrameInterval = int32_t(1000.0f / framesPerSecond);
    ReadSettings(recorder);

    // The rate asked for: a whole rate as it is, any other in thousandths.
    recorder.m_Video = CAVIWriter::SVideo();
    if (std::floor(framesPerSecond) == framesPerSecond)
    {
        recorder.m_Video.m_uRate = uint32_t(framesPerSecond);
        recorder.m_Video.m_uScale = 1;
    }
    else
    {
        recorder.m_Video.m_uRate = uint32_t(std::lround(double(framesPerSecond) * 1000.0));
        recorder.m_Video.m_uScale = 1000;
    }
    recorder.m_Video.m_uCompression = recorder.m_Compressor.m_uCode;
    recorder.m_Video.m_sName = StreamName;
    recorder.m_sPath = path;
    recorder.m_iPart = 0;
    recorder.m_bSized = false;
    return OpenPart(recorder);
}

void CAVIRecorder::Stop()
{
    SRecorder& recorder = Recorder();
    if (!recorder.m_bOpen)
        return;
    // What the encoder holds back goes in before the index.
    if (recorder.m_Encoder.IsOpen())
    {
        recorder.m_Encoder.Finish();
        WritePackets(recorder);
        recorder.m_Encoder.Close();
    }
    recorder.m_Writer.Close();
    recorder.m_bOpen = false;
    recorder.m_bUsable = false;
    recorder.m_bSized = false;
}

void CAVIRecorder::CreateDIB(CWindow* pWindow)
{
    Recorder().m_pWindow = pWindow;
}

void CAVIRecorder::CaptureFrame()
{
    SRecorder& recorder = Recorder();
    if (!recorder.m_bOpen || !recorder.m_bUsable || !recorder.m_pWindow)
        return;
    if (!recorder.m_bSized)
    {
        int width = 0;
        int height = 0;
        recorder.m_pWindow->GetSize(width, height);
        if (width <= 0 || height <= 0)
            return;
        FixFrameSize(recorder, width, height);
    }
    if (ReadBackFrame(recorder.m_iWidth, recorder.m_iHeight, recorder.m_aPixels))
        WriteFrame(recorder, recorder.m_aPixels.data());
}

bool CAVIRecorder::AddFrame(int width, int height, const uint8_t* pixels, size_t stride)
{
    SRecorder& recorder = Recorder();
    if (!recorder.m_bOpen || !recorder.m_bUsable || !pixels || width <= 0 || height <= 0 ||
        stride < size_t(width) * 3)
        return false;
    if (!recorder.m_bSized)
        FixFrameSize(recorder, width, height);
    else if (width != recorder.m_iWidth || height != recorder.m_iHeight)
        return false;
    const uint32_t rowBytes = BitmapRowBytes(width);
    const uint8_t* rows = pixels;
    if (stride != rowBytes)
    {
        recorder.m_aPixels.assign(size_t(rowBytes) * size_t(height), 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(recorder.m_aPixels.data() + size_t(y) * rowBytes, pixels + size_t(y) * stride,
                        size_t(width) * 3);
        rows = recorder.m_aPixels.data();
    }
    WriteFrame(recorder, rows);
    return recorder.m_bUsable;
}

int32_t CAVIRecorder::GetFrameInterval()
{
    return Recorder().m_iFrameInterval;
}

bool CAVIRecorder::IsRecording()
{
    return Recorder().m_bOpen;
}

std::string CAVIRecorder::GetCurrentFile()
{
    const SRecorder& recorder = Recorder();
    return recorder.m_bOpen && recorder.m_bUsable ? PartPath(recorder.m_sPath, recorder.m_iPart) : std::string();
}

void CAVIRecorder::SetDefaultCompressor(const std::string& name, int quality)
{
    Recorder().m_sDefaultCompressor = name;
    Recorder().m_iDefaultQuality = std::clamp(quality, 1, 100);
}

void CAVIRecorder::SetPartLimit(uint64_t bytes)
{
    Recorder().m_uPartLimit = bytes;
}
