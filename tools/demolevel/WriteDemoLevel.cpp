// Writes the demo game's level file: a DemoLevel module with its fog and grid, and a carousel
// whose two seats are stored before it, so that loading links children to a later parent.
#include "ChunkWriter.h"

#include <cstdio>

using namespace LevelFixtures;

namespace
{
CControlObjectRecord Object(const char* className, const char* name, int32_t id, float x, float y, float z)
{
    CControlObjectRecord record;
    record.m_sClass = className;
    record.m_sName = name;
    record.m_iObjectId = id;
    record.m_afLocal[12] = x;
    record.m_afLocal[13] = y;
    record.m_afLocal[14] = z;
    return record;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <level file>\n", argv[0]);
        return 2;
    }

    CFog fog;
    fog.m_afColour[0] = 0.85f;
    fog.m_afColour[1] = 0.55f;
    fog.m_afColour[2] = 0.2f;

    CControlObjectRecord carousel = Object("DemoSpinner", "carousel", 1, 0.0f, 0.0f, 400.0f);
    carousel.m_aChildIds = {2, 3};

    CChunkWriter chunks = FogChunk(fog);
    chunks.Raw(GridChunk(CGrid()).Bytes());
    chunks.Chunk(3, ControlObjectRecord(Object("ControlObject", "seat left", 2, -100.0f, 0.0f, 0.0f)));
    chunks.Chunk(3, ControlObjectRecord(Object("ControlObject", "seat right", 3, 100.0f, 0.0f, 0.0f)));
    chunks.Chunk(3, ControlObjectRecord(carousel));
    chunks.Raw(IdAndName(0, "demo level").Bytes());

    if (!ModuleFile("DemoLevel", chunks).WriteFile(argv[1]))
    {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
