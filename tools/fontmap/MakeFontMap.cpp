// Makes a font-map file from an installed TrueType face: the console's "debug.fnt", or any
// other font the engine reads as a font map.
//
//   MakeFontMap <face> <height in pixels> <output file> [character list file]
//
// Without a character list the map holds the codes 0 to 127.
#include "platform/FileSystem.h"
#include "ui/UI.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
    {
        fprintf(stderr, "usage: MakeFontMap <face> <height in pixels> <output file> [character list file]\n");
        return 2;
    }
    const int height = atoi(argv[2]);
    if (height <= 0)
    {
        fprintf(stderr, "MakeFontMap: %s is no height in pixels\n", argv[2]);
        return 2;
    }
    std::string list;
    if (argc == 5)
    {
        std::vector<uint8_t> bytes;
        if (!CFileSystem::ReadWholeFile(argv[4], bytes))
        {
            fprintf(stderr, "MakeFontMap: cannot read %s\n", argv[4]);
            return 1;
        }
        list.assign(bytes.begin(), bytes.end());
    }

    CFontMap map;
    CTTF2MapConverter converter;
    if (!converter.Convert(map, argv[1], height, 0, argc == 5 ? list.c_str() : nullptr))
    {
        fprintf(stderr, "MakeFontMap: %s\n", converter.ErrorText());
        return 1;
    }
    if (converter.HasError())
        fprintf(stderr, "MakeFontMap: %s (the map is incomplete)\n", converter.ErrorText());
    if (!map.Write(argv[3]))
    {
        fprintf(stderr, "MakeFontMap: cannot write %s\n", argv[3]);
        return 1;
    }
    printf("MakeFontMap: %s, %d pixels high: %d x %d map in %s\n", map.m_sFace, map.m_iCellHeight, map.m_iMapWidth,
           map.m_iMapHeight, argv[3]);
    return 0;
}
