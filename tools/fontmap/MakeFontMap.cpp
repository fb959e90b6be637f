// Makes a font-map file from an installed TrueType face: the console's "debug.fnt", or any
// other font the engine reads as a font map.
//
//   MakeFontMap <face> <height in pixels> <output file> [character list file]
//
// Without a character list the map holds the codes 0 to 127.
#include "platform/FileSystem.h"
#include "ui/UI.h"
#include "ToolCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    CToolCommandLine line("MakeFontMap", "<face> <height in pixels> <output file> [character list file]",
                          "Converts an installed TrueType face into a font-map file (the codes 0 to 127 without a "
                          "character list).");
    if (!line.Parse(argc, argv, 3, 4))
        return line.GetExitCode();
    const std::vector<std::string>& words = line.GetOperands();
    const char* face = words[0].c_str();
    const char* output = words[2].c_str();
    const bool listed = words.size() == 4;
    const int height = atoi(words[1].c_str());
    if (height <= 0)
    {
        fprintf(stderr, "MakeFontMap: %s is no height in pixels\n", words[1].c_str());
        return 2;
    }
    std::string list;
    if (listed)
    {
        std::vector<uint8_t> bytes;
        if (!CFileSystem::ReadWholeFile(words[3], bytes))
        {
            fprintf(stderr, "MakeFontMap: cannot read %s\n", words[3].c_str());
            return 1;
        }
        list.assign(bytes.begin(), bytes.end());
    }

    CFontMap map;
    CTTF2MapConverter converter;
    if (!converter.Convert(map, face, height, 0, listed ? list.c_str() : nullptr))
    {
        fprintf(stderr, "MakeFontMap: %s\n", converter.ErrorText());
        return 1;
    }
    if (converter.HasError())
        fprintf(stderr, "MakeFontMap: %s (the map is incomplete)\n", converter.ErrorText());
    std::string error;
    if (!map.Write(output, &error))
    {
        fprintf(stderr, "MakeFontMap: cannot write %s\n", error.c_str());
        return 1;
    }
    printf("MakeFontMap: %s, %d pixels high: %d x %d map in %s\n", map.m_sFace, map.m_iCellHeight, map.m_iMapWidth,
           map.m_iMapHeight, output);
    return 0;
}
