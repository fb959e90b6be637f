// Prints the chunk tree of a level file or saved object: one line per chunk with its id, offset
// and size, the fields of the chunks a level holds, and what is wrong where a chunk does not fit.
//
//   chunkdump <file>
#include "ToolCommandLine.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using CBytes = std::vector<uint8_t>;

// Builds the value from single bytes, lowest first, so the file's little-endian order holds on a
// host of either byte order and at an odd offset. The bytes 10 27 00 00 (hex) give 0x2710, 10000.
// It checks no bounds: the caller must know that four bytes exist from at on.
uint32_t U32At(const CBytes& bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

float F32At(const CBytes& bytes, size_t at)
{
    const uint32_t bits = U32At(bytes, at);
    float value;
    // Copying the bits keeps the float's exact pattern without reading an integer through a float
    // pointer, which the language's aliasing rules forbid.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Yields exactly length characters, with a '?' for each byte outside 32 to 126, so control codes
// or line ends in a damaged file can't upset the one-line-per-chunk output.
std::string Text(const CBytes& bytes, size_t at, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i)
    {
        const uint8_t c = bytes[at + i];
        text += c >= 32 && c < 127 ? char(c) : '?';
    }
    return text;
}

// Chunks whose payload is a sequence of chunks: object records and the landscape parts.
bool IsContainer(uint16_t id)
{
    // An id listed here makes PrintChunks descend into the payload and never call PrintFields for
    // it, so a case for the same id there would not be reached.
    switch (id)
    {
    case 0:
    case 1:
    case 3:
    case 8:
    case 9:
    case 17:
    case 25:
    case 28:
        return true;
    default:
        return false;
    }
}

void PrintFloats(const CBytes& bytes, size_t at, int count)
{
    for (int i = 0; i < count; ++i)
        std::printf(" %g", double(F32At(bytes, at + 4 * size_t(i))));
}

// The fields of a chunk the engine knows, after its header line.
void PrintFields(const CBytes& bytes, uint16_t id, size_t at, uint32_t size)
{
    // A case whose size fits prints its fields and returns. One whose size does not fit breaks out
    // to the last line, which reports the size. That report leaves the exit code alone, as only
    // PrintChunks decides whether the tree is whole.
    switch (id)
    {
    case 2:
        if (size == 32)
        {
            std::printf(" grid x %g..%g y %g..%g z %g..%g cells %g x %g", double(F32At(bytes, at)),
                        double(F32At(bytes, at + 4)), double(F32At(bytes, at + 8)), double(F32At(bytes, at + 12)),
                        double(F32At(bytes, at + 16)), double(F32At(bytes, at + 20)), double(F32At(bytes, at + 24)),
                        double(F32At(bytes, at + 28)));
            return;
        }
        break;
    case 4:
        if (size == 64)
        {
            std::printf(" local matrix, position");
            // The 64 bytes are 16 floats; offset 48 skips the first twelve, so elements 12, 13 and
            // 14 are printed.
            PrintFloats(bytes, at + 48, 3);
            return;
        }
        break;
    case 6:
        std::printf(" class \"%s\"", Text(bytes, at, strnlen(reinterpret_cast<const char*>(&bytes[at]), size)).c_str());
        return;
    case 7:
        if (size == 28)
        {
            std::printf(" fog colour");
            PrintFloats(bytes, at, 3);
            std::printf(" density %g start %g end %g flags %" PRIu32, double(F32At(bytes, at + 12)),
                        double(F32At(bytes, at + 16)), double(F32At(bytes, at + 20)), U32At(bytes, at + 24));
            return;
        }
        break;
    case 13:
        if (size == 16)
        {
            std::printf(" flags 0x%" PRIx32 " physics %" PRId32 " mass %g collision 0x%" PRIx32, U32At(bytes, at),
                        int32_t(U32At(bytes, at + 4)), double(F32At(bytes, at + 8)), U32At(bytes, at + 12));
            return;
        }
        break;
    case 19:
    case 20:
        if (size == 4)
        {
            std::printf(" %s %" PRId32, id == 19 ? "next object id" : "object id", int32_t(U32At(bytes, at)));
            return;
        }
        break;
    case 21:
        std::printf(" children");
        // Only whole four-byte ids are read: a size of 10 prints two ids and passes over the last
        // two bytes.
        for (uint32_t i = 0; i + 4 <= size; i += 4)
            std::printf(" %" PRId32, int32_t(U32At(bytes, at + i)));
        return;
    case 22:
    case 23:
        if (size >= 2)
        {
            const size_t length = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8;
            // The size is at least 2 here, so the subtraction can't wrap. With a size of 7, a
            // length of 5 fits, while 6 falls through to the size report instead of reading into
            // the next chunk.
            if (length <= size - 2)
            {
                std::printf(" %s \"%s\"", id == 22 ? "name" : "class", Text(bytes, at + 2, length).c_str());
                return;
            }
        }
        break;
    default:
        if (size == 0)
            return;
        std::printf(" bytes");
        // At most 16 bytes of an unlisted chunk are shown, to keep its line short; the dots mark
        // that more follow.
        for (uint32_t i = 0; i < size && i < 16; ++i)
            std::printf(" %02x", bytes[at + i]);
        if (size > 16)
            std::printf(" ...");
        return;
    }
    std::printf(" (%" PRIu32 " bytes: not the size this chunk has)", size);
}

// Prints the chunks of [begin, end); false when something did not fit.
bool PrintChunks(const CBytes& bytes, size_t begin, size_t end, int depth)
{
    // Turns false once a nested chunk fails, and stays so while the walk goes on.
    bool whole = true;
    size_t at = begin;
    while (at < end)
    {
        std::printf("%*s", depth * 2, "");
        if (end - at < 6)
        {
            std::printf("%zu stray bytes at %zu where a chunk header should be\n", end - at, at);
            return false;
        }
        // The header is six bytes: a two-byte id, then a four-byte size that counts the payload
        // without the header.
        const uint16_t id = uint16_t(bytes[at] | bytes[at + 1] << 8);
        const uint32_t size = U32At(bytes, at + 2);
        const size_t payload = at + 6;
        std::printf("chunk %u at %zu, %" PRIu32 " bytes:", unsigned(id), at, size);
        // Comparing with the room left, rather than adding the size to payload, can't overflow; at
        // least six bytes remained, so payload is not beyond end. The walk stops here because the
        // start of the next chunk can't be known.
        if (size > end - payload)
        {
            std::printf(" past the end of its container (%zu bytes left)\n", end - payload);
            return false;
        }
        if (IsContainer(id))
        {
            std::printf("\n");
            // The recursive call stands before the && so that it runs even after an earlier
            // failure. A broken child ends only its own container's walk: this container's size
            // still tells where the next sibling starts.
            whole = PrintChunks(bytes, payload, payload + size, depth + 1) && whole;
        }
        else
        {
            PrintFields(bytes, id, payload, size);
            std::printf("\n");
        }
        at = payload + size;
    }
    return whole;
}
}  // namespace

int main(int argc, char** argv)
{
    CToolCommandLine line("chunkdump", "<file>", "Prints the chunk tree of a level file or saved object.");
    // False also after --help, where the exit code is 0 rather than an error's.
    if (!line.Parse(argc, argv, 1, 1))
        return line.GetExitCode();
    const char* fileName = line.GetOperands()[0].c_str();
    FILE* file = std::fopen(fileName, "rb");
    if (!file)
    {
        std::fprintf(stderr, "chunkdump: cannot open %s\n", fileName);
        return 2;
    }
    CBytes bytes;
    uint8_t buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    std::fclose(file);
    // The exit code is 0 for a whole tree, 1 when a chunk did not fit and 2 when the file can't be
    // opened. An empty file prints nothing and counts as whole.
    return PrintChunks(bytes, 0, bytes.size(), 0) ? 0 : 1;
}
