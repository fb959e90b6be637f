#include "platform/FileSystem.h"
#include "platform/FileOperations.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

class FileSystemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.WriteFile("Data/Textures/Wall.PNG", "png");
        m_Folder.WriteFile("Data/Meshes/car.3da", "mesh");
        m_Folder.WriteFile("Data/readme.txt", "text");
    }

    CTestFolder m_Folder;
};

TEST_F(FileSystemTest, ResolvesEnginePathsAgainstTheDisk)
{
    struct SCase
    {
        const char* m_pszEnginePath;
        const char* m_pszExpected;
    };
    const SCase cases[] = {
        {"Data/Textures/Wall.PNG", "Data/Textures/Wall.PNG"},      // exact spelling
        {"data\\textures\\wall.png", "Data/Textures/Wall.PNG"},    // backslashes, other case
        {"DATA/MESHES/CAR.3DA", "Data/Meshes/car.3da"},
        {"C:\\Data\\Readme.TXT", "/Data/Readme.TXT"},              // drive letter dropped: absolute
        {"data//meshes///Car.3da", "Data/Meshes/car.3da"},          // repeated separators fold
        {"data/Missing/car.3da", "Data/Missing/car.3da"},           // missing middle component kept
        {"data/textures/New.png", "Data/Textures/New.png"},         // new file keeps its spelling
        {"./data/readme.txt", "./Data/readme.txt"},
        {"data/textures/", "Data/Textures/"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CFileSystem::ResolvePath(c.m_pszEnginePath), c.m_pszExpected) << c.m_pszEnginePath;
}

TEST_F(FileSystemTest, ResolvesAbsolutePaths)
{
    std::string upper = m_Folder.Path() + "/DATA/TEXTURES/WALL.png";
    EXPECT_EQ(CFileSystem::ResolvePath(upper), m_Folder.Path() + "/Data/Textures/Wall.PNG");
}

TEST_F(FileSystemTest, NewFileInExistingFolderKeepsItsSpelling)
{
    FILE* file = CFileSystem::OpenFile("DATA\\textures\\ScreenShot000.TGA", "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    EXPECT_TRUE(m_Folder.Exists("Data/Textures/ScreenShot000.TGA"));
    // A later lookup in another case finds it although the folder's listing was cached before.
    EXPECT_EQ(CFileSystem::ResolvePath("data/textures/screenshot000.tga"), "Data/Textures/ScreenShot000.TGA");
}

TEST_F(FileSystemTest, ListsFoldersSortedByUpperCasedName)
{
    m_Folder.WriteFile("scan/b.class", "");
    m_Folder.WriteFile("scan/A.class", "");
    m_Folder.WriteFile("scan/_z.class", "");
    m_Folder.WriteFile("scan/a$1.class", "");
    m_Folder.WriteFile("scan/notes.txt", "");
    // Upper-cased, "_" (0x5F) sorts after letters and "$" before them.
    EXPECT_EQ(CFileSystem::ListDirectory("SCAN", "*.CLASS"),
              (std::vector<std::string> {"a$1.class", "A.class", "b.class", "_z.class"}));
    EXPECT_EQ(CFileSystem::ListDirectory("scan", "?.class"), (std::vector<std::string> {"A.class", "b.class"}));
    EXPECT_TRUE(CFileSystem::ListDirectory("nothing-here").empty());
}

TEST_F(FileSystemTest, ReadsWholeFiles)
{
    std::vector<uint8_t> data;
    ASSERT_TRUE(CFileSystem::ReadWholeFile("DATA/meshes/CAR.3da", data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "mesh");
    EXPECT_FALSE(CFileSystem::ReadWholeFile("data/none.bin", data));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(CFileSystem::IsDirectory("data\\MESHES"));
    EXPECT_FALSE(CFileSystem::IsDirectory("data\\meshes\\car.3da"));
}

// A folder opens for reading on Linux and its size reads as 2^63 - 1; a reader sizing its buffer
// from that aborts. Folders are refused where files are opened, for every reader at once.
TEST_F(FileSystemTest, RefusesFoldersAsFiles)
{
    for (const char* folder : {"", ".", "data", "DATA\\Meshes", "data/meshes/"})
    {
        SCOPED_TRACE(folder);
        std::vector<uint8_t> data {1};
        EXPECT_FALSE(CFileSystem::ReadWholeFile(folder, data));
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(CFileSystem::OpenFile(folder, "rb"), nullptr);
    }
    FILE* file = CFileSystem::OpenFile("data/readme.txt", "rb");
    ASSERT_NE(file, nullptr);
    fclose(file);
}

// A FIFO that no writer opens holds an open for reading for ever, and a device reads without end:
// every reader of the engine's files (the open, the whole-file read, the plain-file open of the
// disc images' readers, the installer's read) refuses both at once, and a folder, and the
// plain-file open says what it refused.
TEST_F(FileSystemTest, ReadingRefusesAFifoADeviceAndAFolderAtOnce)
{
    const std::string pipe = m_Folder.Path() + "/Data/pipe.wav";
    MakeFifo(pipe);
    std::filesystem::create_symlink("/dev/zero", m_Folder.Path() + "/Data/zero.wav");
    const struct
    {
        const char* m_sName;
        const char* m_sKind;
    } cases[] = {{"data/PIPE.wav", "a FIFO"}, {"data/zero.wav", "a character device"}, {"data/meshes", "a folder"}};
    EXPECT_TRUE(FinishesWithoutWaitingOn(pipe, [&] {
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.m_sName);
            EXPECT_EQ(CFileSystem::OpenFile(test.m_sName, "rb"), nullptr);
            EXPECT_EQ(CFileSystem::OpenFile(test.m_sName, "r"), nullptr);
            std::vector<uint8_t> data;
            EXPECT_FALSE(CFileSystem::ReadWholeFile(test.m_sName, data));
            const std::string exact = CFileSystem::ResolvePath(test.m_sName);
            std::string kind;
            EXPECT_EQ(CFileSystem::OpenRegularFile(exact, &kind), nullptr);
            EXPECT_EQ(kind, test.m_sKind);
            std::string text;
            EXPECT_FALSE(CFileOperations::ReadFile(exact, text, 1000));
        }
    }));
    std::string kind = "unread";
    FILE* file = CFileSystem::OpenRegularFile(m_Folder.Path() + "/Data/readme.txt", &kind);
    ASSERT_NE(file, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 4u);
    std::fclose(file);
    EXPECT_STREQ(text, "text");
    EXPECT_EQ(kind, "");
}

// A FIFO with no reader holds an open for writing for ever; written to a device or a folder, a
// file is lost. Every writer's open (the engine's streams in each mode, the plain descriptor, the
// whole-file rewrite, the installer's copy and append) refuses each at once, says what it found,
// and leaves it as it was. A FIFO that has a reader is refused all the same: what goes into it is
// no file.
TEST_F(FileSystemTest, WritingRefusesAFifoADeviceAndAFolderAtOnce)
{
    const std::string pipe = m_Folder.Path() + "/Data/pipe.txt";
    const std::string readPipe = m_Folder.Path() + "/Data/read.txt";
    MakeFifo(pipe);
    MakeFifo(readPipe);
    const int reader = open(readPipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::filesystem::create_symlink("/dev/null", m_Folder.Path() + "/Data/null.txt");
    std::filesystem::create_symlink("pipe.txt", m_Folder.Path() + "/Data/topipe.txt");
    const struct
    {
        const char* m_sName;
        const char* m_sKind;
        std::filesystem::file_type m_eType;  // what is there, before and after
    } cases[] = {
        {"data/PIPE.txt", "a FIFO", std::filesystem::file_type::fifo},
        {"data/read.txt", "a FIFO", std::filesystem::file_type::fifo},
        {"data/null.txt", "a character device", std::filesystem::file_type::symlink},
        {"data/topipe.txt", "a FIFO", std::filesystem::file_type::symlink},
        {"data/meshes", "a folder", std::filesystem::file_type::directory},
    };
    EXPECT_TRUE(FinishesWithoutWaitingOn(pipe, [&] {
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.m_sName);
            const std::string exact = CFileSystem::ResolvePath(test.m_sName);
            for (const char* mode : {"w", "wb", "w+b", "a", "ab", "a+", "r+", "r+b"})
            {
                SCOPED_TRACE(mode);
                std::string why;
                EXPECT_EQ(CFileSystem::OpenFile(test.m_sName, mode, &why), nullptr);
                EXPECT_EQ(why, std::string("it is ") + test.m_sKind);
                std::string kind;
                EXPECT_EQ(CFileSystem::OpenWritableFile(exact, mode, &kind), nullptr);
                EXPECT_EQ(kind, test.m_sKind);
            }
            std::string kind;
            EXPECT_EQ(OpenWritableFileDescriptor(exact, O_WRONLY | O_CREAT | O_TRUNC, 0644, &kind), -1);
            EXPECT_EQ(errno, test.m_eType == std::filesystem::file_type::directory ? EISDIR : EINVAL);
            EXPECT_EQ(kind, test.m_sKind);
            std::string error;
            EXPECT_FALSE(CFileSystem::WriteWholeFile(test.m_sName, "bytes", &error));
            EXPECT_NE(error.find(std::string(": it is ") + test.m_sKind), std::string::npos) << error;
            EXPECT_EQ(std::filesystem::symlink_status(exact).type(), test.m_eType);
        }
        // The installer's copy takes a link's place (it never writes through one); what else is
        // there stays and is said, and is not made writable in a read-only file's stead.
        for (const char* name : {"Data/pipe.txt", "Data/read.txt", "Data/Meshes"})
        {
            SCOPED_TRACE(name);
            const std::string exact = m_Folder.Path() + "/" + name;
            const std::string kind = std::string(name) == "Data/Meshes" ? "a folder" : "a FIFO";
            CFileHandle output;
            EXPECT_FALSE(output.CreateForWrite(exact, 0644));
            EXPECT_EQ(output.WhyNotOpened(), "it is " + kind);
            EXPECT_FALSE(output.OpenForAppend(exact, 0644));
            EXPECT_EQ(output.WhyNotOpened(), "it is " + kind);
            EXPECT_FALSE(CFileOperations::ClearReadOnly(exact));
        }
    }));
    std::vector<uint8_t> unread(8);
    EXPECT_EQ(read(reader, unread.data(), unread.size()), 0);
    close(reader);

    // A regular file, and one a link names, are written as before (through the link).
    std::filesystem::create_symlink("readme.txt", m_Folder.Path() + "/Data/link.txt");
    for (const char* mode : {"w", "a"})
    {
        std::string why = "unset";
        FILE* file = CFileSystem::OpenFile("data/LINK.txt", mode, &why);
        ASSERT_NE(file, nullptr) << why;
        EXPECT_EQ(why, "unset");
        std::fputs("new", file);
        std::fclose(file);
    }
    EXPECT_EQ(m_Folder.ReadFile("Data/readme.txt"), "newnew");
    EXPECT_TRUE(std::filesystem::is_symlink(m_Folder.Path() + "/Data/link.txt"));
    FILE* update = CFileSystem::OpenFile("data/readme.txt", "r+");
    ASSERT_NE(update, nullptr);
    std::fputs("N", update);
    std::fclose(update);
    EXPECT_EQ(m_Folder.ReadFile("Data/readme.txt"), "Newnew");
    std::string why;
    EXPECT_EQ(CFileSystem::OpenFile("data/absent.txt", "r+", &why), nullptr);
    EXPECT_EQ(why, "there is no such file");
    EXPECT_EQ(CFileSystem::OpenFile("nowhere/new.txt", "w", &why), nullptr);
    EXPECT_EQ(why, "there is no such folder");
    std::filesystem::permissions(m_Folder.Path() + "/Data/readme.txt", std::filesystem::perms::owner_read);
    EXPECT_TRUE(CFileOperations::ClearReadOnly(m_Folder.Path() + "/Data/readme.txt"));
    EXPECT_EQ(std::filesystem::status(m_Folder.Path() + "/Data/readme.txt").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A regular file's descriptor blocks as any other once it is open.
    const int descriptor = OpenWritableFileDescriptor(m_Folder.Path() + "/Data/made.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    close(descriptor);
}

TEST(PatternTest, MatchesWildcardsWithoutRegardToCase)
{
    EXPECT_TRUE(CFileSystem::MatchPattern("Game.java", "*.JAVA"));
    EXPECT_TRUE(CFileSystem::MatchPattern("a", "*"));
    EXPECT_TRUE(CFileSystem::MatchPattern("abc", "a*c"));
    EXPECT_TRUE(CFileSystem::MatchPattern("ac", "a*c"));
    EXPECT_FALSE(CFileSystem::MatchPattern("ab", "a*c"));
    EXPECT_TRUE(CFileSystem::MatchPattern("abc", "a?c"));
    EXPECT_FALSE(CFileSystem::MatchPattern("ac", "a?c"));
    EXPECT_TRUE(CFileSystem::MatchPattern("x.tar.gz", "*.gz"));
}

} // namespace
