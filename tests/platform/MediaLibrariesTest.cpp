#include "platform/FFmpegLibraries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using ::testing::HasSubstr;

// FFmpeg's libraries opened at run time: the build's own, and a refusal that names what is
// missing when a library or one of its functions is not there.
TEST(FFmpegLibrariesTest, LoadsTheBuildsLibrariesAndNamesWhatIsMissing)
{
    // The process's own table first: it keeps the libraries loaded, so the tables below that
    // fail do not unload them again (FFmpeg's dependencies leak what they set up when unloaded).
    std::string error;
    const Media::SFFmpeg* table = Media::LoadFFmpeg(error);
    ASSERT_NE(table, nullptr) << error;
    EXPECT_TRUE(Media::FFmpegLoaded());
    EXPECT_EQ(Media::LoadFFmpeg(error), table);
    // Calls go through to the libraries the headers were made for.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ASSERT_EQ(table->av_strerror(AVERROR_EOF, text, sizeof text), 0);
    EXPECT_STREQ(text, "End of file");
    EXPECT_STREQ(table->avcodec_get_name(AV_CODEC_ID_MSVIDEO1), "msvideo1");

    struct SCase
    {
        const char* m_pName;
        std::function<void(Media::SFFmpegFiles&)> m_Change;
        std::string m_sWhat;
        std::string m_sLoaderReason;
    };
    const SCase cases[] = {
        {"a library that is not there", [](Media::SFFmpegFiles& files) { files.m_sAVCodec = "libavcodec.so.999"; },
         "FFmpeg's library libavcodec.so.999 cannot be loaded: ", "cannot open shared object file"},
        {"a library without the functions", [](Media::SFFmpegFiles& files) { files.m_sSWScale = "libz.so.1"; },
         "FFmpeg's library libz.so.1 has no function sws_freeContext: ", "undefined symbol: sws_freeContext"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_pName);
        Media::SFFmpegFiles files;
        test.m_Change(files);
        Media::SFFmpeg missing;
        std::string reason;
        EXPECT_FALSE(missing.Load(files, reason));
        EXPECT_THAT(reason, ::testing::StartsWith(test.m_sWhat));
        EXPECT_THAT(reason, HasSubstr(test.m_sLoaderReason));
    }
}
