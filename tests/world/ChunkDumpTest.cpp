/*
 * Builds level files with the chunk writer, runs the built chunkdump program on them and checks
 * its exit status and printed text.
 */
#include "ChunkWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// The chunk dump tool on files made by the chunk writer.
namespace
{
using namespace LevelFixtures;

// Gathers the tool's standard output until the pipe closes; text sent to standard error would not
// be in the result. The status is what pclose returns, or -1 if the pipe could not be opened.
std::string Dump(const std::string& file, int* status)
{
    const std::string command = BinaryDir() + "/tools/chunkdump " + file;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    *status = pipe ? pclose(pipe) : -1;
    return output;
}

TEST(ChunkDumpTest, PrintsTheTreeOfALevelFileWithItsFields)
{
    CTestFolder folder;
    CControlObjectRecord probe;
    probe.m_sClass = "WorldProbe";
    probe.m_sName = "probe";
    probe.m_iObjectId = 3;
    probe.m_aChildIds = {4};
    CChunkWriter chunks = FogChunk(CFog());
    chunks.Raw(GridChunk(CGrid()).Bytes()).Chunk(3, ControlObjectRecord(probe));
    ASSERT_TRUE(ModuleFile("WorldModule", chunks).WriteFile("level.mod"));

    int status = 0;
    const std::string output = Dump("level.mod", &status);
    EXPECT_EQ(status, 0);
    // Offsets count from the start of the file and sizes leave out the 6-byte header: chunk 23 at
    // 6 holds 13 bytes, so the next chunk starts at 6 + 6 + 13 = 25. The last one ends at 233 + 6
    // + 7 = 246, which is also the end of chunk 0 (6 + 240).
    EXPECT_EQ(output,
              "chunk 0 at 0, 240 bytes:\n"
              "  chunk 23 at 6, 13 bytes: class \"WorldModule\"\n"
              "  chunk 7 at 25, 28 bytes: fog colour 0.333333 0.588235 0.784314 density 1 start 0 end 1 flags 1\n"
              "  chunk 2 at 59, 32 bytes: grid x 0..10000 y 0..1000 z 0..10000 cells 2000 x 2000\n"
              "  chunk 3 at 97, 143 bytes:\n"
              "    chunk 23 at 103, 12 bytes: class \"WorldProbe\"\n"
              "    chunk 4 at 121, 64 bytes: local matrix, position 0 0 0\n"
              "    chunk 13 at 191, 16 bytes: flags 0x3029 physics 0 mass 100 collision 0x10\n"
              "    chunk 21 at 213, 4 bytes: children 4\n"
              "    chunk 20 at 223, 4 bytes: object id 3\n"
              "    chunk 22 at 233, 7 bytes: name \"probe\"\n");
}

TEST(ChunkDumpTest, SaysWhereAChunkDoesNotFit)
{
    CTestFolder folder;
    CChunkWriter file = ModuleFile("WorldModule", GridChunk(CGrid()));
    // A header is a 2-byte id and then a 4-byte size, so the size of the chunk at 25 lies at 27.
    file.PatchU32(27, 99);  // the grid chunk (at 25) claims more than chunk 0 holds
    ASSERT_TRUE(file.WriteFile("bad.mod"));
    int status = 0;
    const std::string output = Dump("bad.mod", &status);
    EXPECT_NE(status, 0);
    // The grid's data starts at 31 and chunk 0 ends at 63, which leaves 32 bytes for the 99
    // claimed.
    EXPECT_NE(output.find("chunk 2 at 25, 99 bytes: past the end of its container (32 bytes left)"), std::string::npos)
        << output;
}
}  // namespace
