// The AVI screen recorder: frames read back from the rendered frame, written as key frames of one
// video stream, uncompressed or in Motion JPEG as the settings say.
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"
#include "platform/Window.h"
#include "render/Render.h"
#include "sound/AVIWriter.h"
#include "sound/MJPEGCodec.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* StreamName = "Crane by Teakettle...";
constexpr float MaxFramesPerSecond = 1000.0f;
constexpr int DefaultQuality = 90;

struct SRecorder
{
    bool m_bOpen = false;
    bool m_bUsable = false;  // the file exists and takes frames
    bool m_bSized = false;   // the frame size is fixed (at the first frame)
    int32_t m_iFrameInterval = 0;
    std::string m_sPath;     // the name asked for; parts after the first add a number
    int32_t m_iPart = 0;
    CAVIWriter m_Writer;
    CAVIWriter::SVideo m_Video;
    EAVICompressor m_eDefaultCompressor = EAVICompressor::None;
    int m_iDefaultQuality = DefaultQuality;
    EAVICompressor m_eCompressor = EAVICompressor::None;
    int m_iQuality = DefaultQuality;
    CWindow* m_pWindow = nullptr;
    uint64_t m_uPartLimit = CAVIRecorder::PartLimit;
    // Kept from frame to frame: the frame read back, its compressed form, the encoder's state.
    std::vector<uint8_t> m_aPixels;
    std::vector<uint8_t> m_aCompressed;
    CMJPEGEncoder m_Encoder;
};

SRecorder& Recorder()
{
    static SRecorder recorder;
    return recorder;
}

// The compressor and quality of "data/AVISettings.scr", over the defaults.
void ReadSettings(SRecorder& recorder)
{
    recorder.m_eCompressor = recorder.m_eDefaultCompressor;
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
            if (EqualsNoCase(name, "MJPG") || EqualsNoCase(name, "MJPEG"))
                recorder.m_eCompressor = EAVICompressor::MJPEG;
            else if (EqualsNoCase(name, "None") || EqualsNoCase(name, "DIB"))
                recorder.m_eCompressor = EAVICompressor::None;
            else
                CrashLogPrintf("[CAVIRecorder] %s names the compressor \"%s\", which is unknown; the frames are "
                               "not compressed\n", CAVIRecorder::SettingsPath, name.c_str());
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
    recorder.m_bUsable = recorder.m_Writer.Open(path, recorder.m_Video);
    if (!recorder.m_bUsable)
        CrashLogPrintf("[Start] Cant create .avi file %s\n", path.c_str());
    return recorder.m_bUsable;
}

void FixFrameSize(SRecorder& recorder, int width, int height)
{
    recorder.m_Video.m_iWidth = width;
    recorder.m_Video.m_iHeight = height;
    recorder.m_Writer.SetFrameSize(width, height);
    recorder.m_bSized = true;
}

// One frame of the recording's size in bitmap rows.
void WriteFrame(SRecorder& recorder, const uint8_t* rows)
{
    const int width = recorder.m_Video.m_iWidth;
    const int height = recorder.m_Video.m_iHeight;
    const uint32_t rowBytes = BitmapRowBytes(width);
    std::span<const uint8_t> frame(rows, size_t(rowBytes) * size_t(height));
    if (recorder.m_eCompressor == EAVICompressor::MJPEG)
    {
        if (!recorder.m_Encoder.Encode(rows, width, height, rowBytes, recorder.m_iQuality, recorder.m_aCompressed))
        {
            CrashLogPrintf("[CAVIRecorder] a frame of %s could not be compressed\n", recorder.m_sPath.c_str());
            return;
        }
        frame = recorder.m_aCompressed;
    }
    // Past the limit the recording goes on in the next file.
    if (recorder.m_Writer.GetVideoFrames() > 0 &&
        recorder.m_Writer.SizeWith(uint32_t(frame.size())) > recorder.m_uPartLimit)
    {
        recorder.m_Writer.Close();
        ++recorder.m_iPart;
        if (!OpenPart(recorder))
            return;
    }
    if (!recorder.m_Writer.WriteVideo(frame))
    {
        CrashLogPrintf("[CAVIRecorder] writing %s failed; the recording takes no more frames\n",
                       PartPath(recorder.m_sPath, recorder.m_iPart).c_str());
        recorder.m_bUsable = false;
    }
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
    recorder.m_Video.m_uCompression = recorder.m_eCompressor == EAVICompressor::MJPEG ? AVI::MJPG : 0;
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
    if (ReadBackFrame(recorder.m_Video.m_iWidth, recorder.m_Video.m_iHeight, recorder.m_aPixels))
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
    else if (width != recorder.m_Video.m_iWidth || height != recorder.m_Video.m_iHeight)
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

void CAVIRecorder::SetDefaultCompressor(EAVICompressor compressor, int quality)
{
    Recorder().m_eDefaultCompressor = compressor;
    Recorder().m_iDefaultQuality = std::clamp(quality, 1, 100);
}

void CAVIRecorder::SetPartLimit(uint64_t bytes)
{
    Recorder().m_uPartLimit = bytes;
}
