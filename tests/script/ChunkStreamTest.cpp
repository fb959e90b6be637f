/*
 * Checks the chunk format in which objects are saved: a 16-bit id and a 32-bit payload size, both
 * low byte first, then the payload, which may hold further chunks. Writer tests compare raw bytes,
 * reader tests feed streams to a recording object, and string tests cover the length-prefixed and
 * zero-terminated forms. Data passes through temporary files with a single position for reading
 * and writing, so a test rewinds before it reads back.
 */
#include "core/Console.h"
#include "script/ChunkStream.h"
#include "script/EngineObject.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Takes the length from the current position, so the file must stand at the end of what was
// written. A writer that went back to fill in a size and stayed there would show up as missing
// bytes.
Bytes FileBytes(FILE* file)
{
    fflush(file);
    Bytes bytes;
    bytes.resize(size_t(ftell(file)));
    rewind(file);
    EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    return bytes;
}

// Returns the file rewound to its start. The caller closes it, which also deletes it.
FILE* FileOf(const Bytes& bytes)
{
    FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

// Joins the lines with nothing between them, so a line break in a searched text must come from the
// console line itself.
std::string ConsoleText()
{
    std::string text;
    for (const std::string& line : CConsole::Instance().Lines())
        text += line;
    return text;
}

// Takes chunk 7 (reads its payload), chunk 8 (reads one byte of it, whatever its size) and
// container chunk 9 (reads the chunks inside); records what it was handed.
class CRecordingObject : public CSerializableObject
{
public:
    bool ChunkHandler(FILE* file, uint16_t id, int size) override
    {
        // Noted before the payload is handled, so a container appears ahead of the chunks inside
        // it.
        m_sSeen += std::to_string(id) + ":" + std::to_string(size) + " ";
        if (id == 7)
        {
            fseek(file, size, SEEK_CUR);
            return true;
        }
        if (id == 8)
        {
            // With size 0 this byte already belongs to whatever follows the chunk, so the loader
            // has to put the position back.
            fgetc(file);
            return true;
        }
        if (id == 9)
        {
            // The container's size bounds the inner reading, and the inner chunks come back to
            // this same handler.
            LoadChunks(file, size);
            return true;
        }
        return CSerializableObject::ChunkHandler(file, id, size);
    }

    std::string m_sSeen;
};

TEST(ChunkWriterTest, NestedChunksMatchTheirBytesByHand)
{
    FILE* file = tmpfile();
    BeginChunk(file, 0x0A01);
    BeginChunk(file, 2);
    EndChunk(file, 2);
    BeginChunk(file, 3);
    WriteU32(file, 0xEFBEADDE);
    EndChunk(file, 3);
    EndChunk(file, 0x0A01);
    // The outer size counts the inner headers but not its own: 6 for B, 6 for C and C's 4 bytes
    // make 16.
    const Bytes expected = {0x01, 0x0A, 16, 0, 0, 0,         // A: 2 headers + C's 4 bytes
                            0x02, 0x00, 0, 0, 0, 0,          // B: empty
                            0x03, 0x00, 4, 0, 0, 0,          // C
                            0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(FileBytes(file), expected);
    // The stack of open chunks is shared between tests, so one left open here would spoil the next
    // test, which needs it empty.
    EXPECT_EQ(ChunkStack().Depth(), 0u);
    fclose(file);
}

TEST(ChunkWriterTest, ClosingWithNoOpenChunkIsReportedAndWritesNothing)
{
    CTestFolder folder;
    FILE* file = tmpfile();
    WriteU16(file, 0x1234);
    EndChunk(file, 5);
    EXPECT_EQ(FileBytes(file), (Bytes {0x34, 0x12}));
    EXPECT_NE(folder.ReadFile("crash.log").find("[EndChunk] Chunk 5 closed but none is open"), std::string::npos);
    fclose(file);
}

TEST(ChunkReaderTest, ReadsWhatTheWriterWroteAndStopsAtThePayloadEnd)
{
    CTestFolder folder;
    FILE* file = tmpfile();
    BeginChunk(file, 9);
    BeginChunk(file, 7);
    WriteU32(file, 1);
    EndChunk(file, 7);
    BeginChunk(file, 8);
    EndChunk(file, 8);  // size 0: the handler is still called
    EndChunk(file, 9);
    WriteU32(file, 0xFFFFFFFF);  // after the payload: must not be read
    rewind(file);

    CRecordingObject object;
    // The 16 bytes inside chunk 9 are 6 + 4 for chunk 7 and 6 for the empty chunk 8; its own
    // header adds 6.
    object.LoadChunks(file, 6 + 16);
    EXPECT_EQ(object.m_sSeen, "9:16 7:4 8:0 ");
    // The handler of chunk 8 read one byte of the trailing number, up to 23, so 22 proves that the
    // loader restored the position.
    EXPECT_EQ(ftell(file), 22);

    // A payload size of 0 reads nothing; 6 reads exactly one empty chunk.
    rewind(file);
    CRecordingObject none;
    none.LoadChunks(file, 0);
    EXPECT_EQ(none.m_sSeen, "");
    EXPECT_EQ(ftell(file), 0);
    Bytes empty = {8, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0};
    FILE* emptyFile = FileOf(empty);
    CRecordingObject one;
    one.LoadChunks(emptyFile, 6);
    EXPECT_EQ(one.m_sSeen, "8:0 ");
    EXPECT_EQ(ftell(emptyFile), 6);
    fclose(emptyFile);
    fclose(file);
}

// Streams no writer makes: each ends reading with a report, at the declared end of its payload,
// and never loops or crashes.
TEST(ChunkReaderTest, MalformedStreamsAreReportedAndNeverOverrun)
{
    // m_iPayload is the size the caller declares and may exceed the bytes really present, as in
    // the case of 3 bytes declared as 40.
    struct SCase
    {
        const char* m_sName;
        Bytes m_aBytes;
        int m_iPayload;
        const char* m_sSeen;
        const char* m_sCrashLog;  // expected in "crash.log" (or "")
        const char* m_sConsole;   // expected on the console (or "")
    };
    // A size too large for its container ends only that container. In the inner case chunk 9 holds
    // 8 bytes, 6 go to the header of chunk 7 and 2 remain against its declared 9; reading resumes
    // at 14 with the next chunk 7. An unknown id is skipped instead: 0x1234 is 4660, its payload
    // starts at 12, and reading goes on at 14.
    const SCase cases[] = {
        {"header cut by the payload end", {7, 0, 5}, 3, "",
         "[LoadChunks] 3 stray bytes at position 0 where a chunk header should be", ""},
        {"header cut by the end of the file", {7, 0, 5}, 40, "",
         "[LoadChunks] The file ends inside a chunk header at position 0", ""},
        {"size past its container", {7, 0, 16, 0, 0, 0, 1, 2, 3, 4}, 10, "",
         "[LoadChunks] Chunk 7 at position 0 declares 16 bytes, but its container holds only 4", ""},
        {"size 0xFFFFFFFF", {7, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 8, "",
         "declares 4294967295 bytes, but its container holds only 2", ""},
        {"inner size past the outer chunk", {9, 0, 8, 0, 0, 0, 7, 0, 9, 0, 0, 0, 1, 2, 7, 0, 0, 0, 0, 0}, 20,
         "9:8 7:0 ", "[LoadChunks] Chunk 7 at position 6 declares 9 bytes, but its container holds only 2", ""},
        {"unknown id between known ones", {7, 0, 0, 0, 0, 0, 0x34, 0x12, 2, 0, 0, 0, 0xAA, 0xBB, 7, 0, 1, 0, 0, 0, 5}, 21,
         "7:0 4660:2 7:1 ", "", "Nieznany chunk o ID=4660 na pozycji 12 o dlugosci 2 - pomijamy\n"},
        {"handler reading less than its chunk", {8, 0, 4, 0, 0, 0, 1, 2, 3, 4, 7, 0, 0, 0, 0, 0}, 16, "8:4 7:0 ",
         "[LoadChunks] Handler of chunk 8 read 1 bytes of its 4", ""},
    };
    CTestFolder folder;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        // The cases share one crash log that keeps growing, so each looks only at the part added
        // after this point.
        size_t logStart = folder.ReadFile("crash.log").size();
        CConsole::Instance().Clear();
        FILE* file = FileOf(test.m_aBytes);
        CRecordingObject object;
        object.LoadChunks(file, test.m_iPayload);
        EXPECT_EQ(object.m_sSeen, test.m_sSeen);
        // Holds even where the file is shorter than declared, since a seek may go past the end of
        // a file.
        EXPECT_EQ(ftell(file), long(test.m_iPayload));
        std::string log = folder.ReadFile("crash.log").substr(logStart);
        if (*test.m_sCrashLog)
        {
            EXPECT_NE(log.find(test.m_sCrashLog), std::string::npos) << log;
        }
        else
        {
            EXPECT_EQ(log, "");
        }
        if (*test.m_sConsole)
        {
            EXPECT_NE(ConsoleText().find(test.m_sConsole), std::string::npos) << ConsoleText();
        }
        fclose(file);
    }
}

TEST(ChunkStringTest, LengthIsUnsigned16BitsBothWays)
{
    FILE* file = tmpfile();
    // 40000 read as a signed 16-bit number would be -25536.
    const std::string longText(40000, 'x');  // a signed 16-bit reading would see a negative length
    WriteString(file, longText);
    WriteCString(file, "after");
    const std::string tooLong(70000, 'y');  // cut so that the length written matches
    WriteString(file, tooLong);
    rewind(file);
    std::string text;
    ASSERT_TRUE(ReadString(file, text));
    EXPECT_EQ(text, longText);
    ASSERT_TRUE(ReadString(file, text));
    EXPECT_EQ(text, "after");
    ASSERT_TRUE(ReadString(file, text));
    // 65535 is the largest length 16 bits can hold; 70000 stored without the cut would have
    // wrapped to 4464.
    EXPECT_EQ(text, std::string(65535, 'y'));
    fclose(file);
}

TEST(ChunkStringTest, BoundedAndEmptyReads)
{
    FILE* file = tmpfile();
    WriteString(file, std::string(150, 'a'));
    WriteCString(file, "");
    WriteCString(file, "next");
    WriteZString(file, "0123456789");
    WriteZString(file, std::string("tail"));
    rewind(file);

    char buffer[100];
    ASSERT_TRUE(ReadStringToBuffer(file, buffer, sizeof buffer));
    // The buffer of 100 keeps 99 characters and the terminator. The rest is still consumed, so the
    // position is 2 + 150 = 152.
    EXPECT_EQ(std::string(buffer), std::string(99, 'a'));
    EXPECT_EQ(ftell(file), 152);  // after all 150
    std::string kept = "previous";
    ASSERT_TRUE(ReadString(file, kept));  // stored length 0
    // A stored length of 0 counts as success but leaves the target as it was, so a caller cannot
    // take it for an emptied string.
    EXPECT_EQ(kept, "previous");
    ASSERT_TRUE(ReadStringToBuffer(file, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "next");

    // Exactly limit bytes and no terminator: stops at the limit, the next read goes on from there.
    char z[8];
    // True means that reading stopped without meeting a terminator, false that one was found. The
    // buffer is then compared by length because it has no terminator.
    EXPECT_TRUE(ReadZString(file, z, 4));
    EXPECT_EQ(std::string(z, 4), "0123");
    EXPECT_FALSE(ReadZString(file, z, sizeof z));
    EXPECT_STREQ(z, "456789");
    std::string appended = ">";
    EXPECT_FALSE(ReadZStringToString(file, appended));
    // The text is added to what the string already holds, not put in its place.
    EXPECT_EQ(appended, ">tail");
    EXPECT_TRUE(ReadZStringToString(file, appended));  // end of the file

    // A string cut by the end of the file reads as a failure and changes nothing.
    FILE* cut = FileOf({10, 0, 'a', 'b'});
    std::string unchanged = "same";
    // The prefix promises 10 bytes and only 2 follow.
    EXPECT_FALSE(ReadString(cut, unchanged));
    EXPECT_EQ(unchanged, "same");
    fclose(cut);
    fclose(file);
}
} // namespace
