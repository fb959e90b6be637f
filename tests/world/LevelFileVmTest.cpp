/*
 * Builds module files in memory, some of them damaged on purpose, writes them to disk, loads them
 * through the game's own loader and compares the outcome with what was put in. The outcome is read
 * from four places: the level returned, the Java calls recorded, the console lines and the text
 * added to the crash log. Since these records gather over a test, they are emptied or measured
 * just before a load whose messages are checked. The last two tests go the other way too and save
 * a level, then study the bytes or load them again.
 */
#include "WorldVmTestSupport.h"

#include "ChunkWriter.h"
#include "core/Console.h"
#include "landscape/Landscape.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdio>

// Module files: loading, the linking of children stored before their parents, damaged files,
// and a level written and read back.
namespace
{
using namespace LevelFixtures;

class CLevelFileTest : public CWorldVmTest
{
protected:
    // Clears the console between writing and loading, so that it then holds only what the load
    // said. The result is null when the file gives no level; otherwise the test has to delete it.
    CLevel* Load(const CChunkWriter& file, const char* name = "level.mod")
    {
        EXPECT_TRUE(file.WriteFile(name));
        CConsole::Instance().Clear();
        return LoadGameModule(name);
    }

    // The level's objects by name.
    CControlObject* Find(CLevel* level, const std::string& name)
    {
        CPooledList<CControlObject> objects(WorldNodePool());
        level->GetGrid().GatherAll(objects);
        for (CControlObject* object : objects)
            if (object->GetName() == name)
                return object;
        return nullptr;
    }

    // The lines of the console, each without its line end.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (std::string line : CConsole::Instance().Lines())
        {
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // True when the lines hold these lines in this order (others may come between).
    bool HasInOrder(const std::vector<std::string>& expected) const
    {
        // One pass is enough, as each console line can match only the next expected one. A line
        // expected twice must therefore appear twice: two "After InitObject" entries are not met
        // by a single one. An empty list is met by any console.
        size_t next = 0;
        for (const std::string& line : Lines())
            if (next < expected.size() && line == expected[next])
                ++next;
        return next == expected.size();
    }
};

TEST_F(CLevelFileTest, AModuleFileOfOneRecordLoadsWithoutBeingActivated)
{
    m_Folder.WriteFile("preload.list", "box.3da\r\n");
    CLevel* level = Load(ModuleFile("WorldModule", CChunkWriter()));
    ASSERT_NE(level, nullptr);
    // Only the editor's load deletes the folder's preload list.
    EXPECT_TRUE(m_Folder.Exists("preload.list"));
    EXPECT_TRUE(level->IsKindOf(EngineTypeModule));
    // The name after the space is empty because the file holds no name chunk.
    EXPECT_EQ(TakeJavaCalls(), "Module.OnCreate ");
    EXPECT_TRUE(m_Host.m_apModules.empty());
    EXPECT_EQ(m_Host.m_iTicks, 1);
    EXPECT_EQ(m_Host.m_sLoadingPath, "");
    EXPECT_TRUE(HasInOrder({"Befor InitObject class <WorldModule>", "After InitObject", "Jest zaladowane",
                            "Robie liste preload", "Po robie liste preload", "Po zaladowaniu"}));

    // Loading alone left the host's list of modules empty; it is this call from Java that puts the
    // level there.
    CallJava(level->GetPeer(), "Activate", "()V");
    EXPECT_EQ(m_Host.m_apModules, std::vector<CLevel*> {level});
    EXPECT_EQ(TakeJavaCalls(), "Module.OnActivate");
    delete level;

    // A level file that cannot be opened says why: none there, or what stands there instead, not
    // waited on.
    MakeFifo(m_Folder.Path() + "/fifo.lvl");
    std::filesystem::create_directory(m_Folder.Path() + "/folder.lvl");
    for (const auto& [file, why] : {std::pair("missing.mod", "there is no such file"), {"fifo.lvl", "it is a FIFO"},
                                    {"folder.lvl", "it is a folder"}})
    {
        // Opening a FIFO for reading normally waits until somebody opens it for writing, and here
        // nobody does. The loader has to see what kind of file it is first, or the test would
        // hang.
        EXPECT_EQ(LoadGameModule(file), nullptr);
        EXPECT_EQ(CountOf(CrashLog(), "[CGame::LoadGameModule] Couldn't open file <" + std::string(file) + ">: " +
                                          why + "\n"),
                  1u)
            << CrashLog();
    }
}

TEST_F(CLevelFileTest, AChildStoredBeforeItsParentIsLinkedAfterEveryChunkIsRead)
{
    // The ids run against the order in the file: the child, 2, is stored before its parent, 1, so
    // the parent's list of children is not yet known when the child is read.
    CControlObjectRecord wheel;
    wheel.m_sClass = "WorldProbe";
    wheel.m_sName = "wheel";
    wheel.m_iObjectId = 2;
    wheel.m_afLocal[12] = 10.0f;  // one metre to the side of its parent
    CControlObjectRecord car;
    car.m_sClass = "WorldProbe";
    car.m_sName = "car";
    car.m_iObjectId = 1;
    car.m_afLocal[12] = 5000.0f;
    car.m_afLocal[14] = 5000.0f;
    car.m_aChildIds = {2, 77};  // 77 names nothing and is dropped
    CFog fog;
    fog.m_iFlags = 9;
    fog.m_fEnd = 5000.0f;
    CChunkWriter chunks = FogChunk(fog);
    chunks.Raw(GridChunk(CGrid()).Bytes());
    chunks.Chunk(3, ControlObjectRecord(wheel)).Chunk(3, ControlObjectRecord(car));
    // The 3 stored in chunk 19 comes back below as the level's next object id, the first one free
    // after 1 and 2.
    chunks.Begin(19).S32(3).End();
    chunks.Raw(IdAndName(0, "forest").Bytes());

    CLevel* level = Load(ModuleFile("WorldModule", chunks));
    ASSERT_NE(level, nullptr);
    // Objects get their OnCreate in file order, before the hierarchy is linked, and the level gets
    // its own last, when its name is known.
    EXPECT_EQ(TakeJavaCalls(), "OnCreate wheel;OnCreate car;Module.OnCreate forest");
    EXPECT_TRUE(
        HasInOrder({"Loading level object begin", "Befor InitObject class <WorldProbe>", "After InitObject",
                    "Loading level object end, java class: WorldProbe, name: wheel", "Loading level object begin",
                    "Befor InitObject class <WorldProbe>", "After InitObject",
                    "Loading level object end, java class: WorldProbe, name: car", "Linking controlobject hierarchy...",
                    "done", "Linking portal hierarchy begin", "Linking portal hierarchy end", "And now the larch.",
                    "Befor InitObject class <WorldModule>", "After InitObject", "Jest zaladowane"}))
        << ::testing::PrintToString(Lines());

    CControlObject* wheelObject = Find(level, "wheel");
    CControlObject* carObject = Find(level, "car");
    ASSERT_NE(wheelObject, nullptr);
    ASSERT_NE(carObject, nullptr);
    EXPECT_EQ(wheelObject->GetParent(), carObject);
    EXPECT_EQ(carObject->GetFirstChild(), wheelObject);
    EXPECT_TRUE(carObject->GetPendingChildIds().empty());
    const CVector3 wheelAt = wheelObject->GetWorldPosition();
    EXPECT_FLOAT_EQ(wheelAt.x, 5010.0f);
    EXPECT_FLOAT_EQ(wheelAt.z, 5000.0f);
    // Re-gridded where it now is.
    CPooledList<CControlObject> found(WorldNodePool());
    // The wheel's stored x is 10, and its parent's 5000 makes it 5010. The box spans 5005 to 5015,
    // so it finds the wheel only if the grid was told of the move, and it leaves out the car at
    // 5000.
    level->GetGrid().QueryBox(found, MakeBox(5005, -1, 4995, 5015, 1, 5005), false);
    EXPECT_EQ(ToVector(found), std::vector<CControlObject*> {wheelObject});
    EXPECT_EQ(level->GetNextObjectId(), 3);
    EXPECT_EQ(level->GetFogRecord().m_iFlags, 9);
    EXPECT_FLOAT_EQ(level->GetFogRecord().m_fEnd, 5000.0f);
    delete level;
}

TEST_F(CLevelFileTest, ChunksAbove10000GoToJavaAndTheOlderClassChunkStillLoads)
{
    CChunkWriter record = ClassChunk("WorldLoader");
    // Java is told the size of the contents, 11 bytes: 4 for the number and 7 for the string.
    record.Begin(10001).S32(42).String("zapis").End();
    // The number just below the first one that goes to Java, so the pair of chunks pins down the
    // limit.
    record.Begin(10000).S32(7).End();
    record.Raw(IdAndName(5, "loader").Bytes());
    CChunkWriter payload = ClassChunk("WorldModule", true);
    payload.Raw(GridChunk(CGrid()).Bytes());
    payload.Chunk(3, record);
    CChunkWriter file;
    file.Chunk(0, payload);

    CLevel* level = Load(file);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(TakeJavaCalls(), "OnLoadChunk 10001 11 42 zapis;OnCreate loader;Module.OnCreate ");
    // Chunk 10000 is the engine's, and no handler takes it.
    EXPECT_NE(ConsoleText().find("Nieznany chunk o ID=10000"), std::string::npos);
    EXPECT_NE(Find(level, "loader"), nullptr);
    delete level;
}

TEST_F(CLevelFileTest, DamagedFilesLoadWhatIsValidAndNeverCrash)
{
    CControlObjectRecord probe;
    probe.m_sClass = "WorldProbe";
    probe.m_sName = "probe";
    const CChunkWriter probeRecord = ControlObjectRecord(probe);

    // One damaged file and what must come of it: whether a level is returned, how many objects its
    // grid then holds, and the message. Where m_sConsole is set, the crash log must gain nothing
    // and m_sReport is not looked at.
    struct SCase
    {
        const char* m_sWhat;
        CChunkWriter m_File;
        bool m_bLevel;
        int m_iObjects;
        const char* m_sReport;  // in what crash.log gained while the file loaded
        const char* m_sConsole = nullptr;  // on the console, where the report goes there
    };
    std::vector<SCase> cases;
    {
        CChunkWriter file = ModuleFile("WorldModule", GridChunk(CGrid()).Chunk(3, probeRecord));
        // Half a header: a chunk starts with a 2-byte id and a 4-byte size, and only three bytes
        // of the six are there.
        file.Raw(std::string("\x07\x00\x10", 3));
        cases.push_back({"truncated header after the level", file, true, 1, "stray bytes"});
    }
    {
        CChunkWriter chunks = GridChunk(CGrid());
        const size_t objectAt = chunks.Size();
        chunks.Chunk(3, probeRecord);
        // Two bytes in, past the id, lies the chunk's size. The contents stay as they were, so
        // only the declared size is wrong.
        chunks.PatchU32(objectAt + 2, 100000);
        cases.push_back({"object size past its container", ModuleFile("WorldModule", chunks), true, 0,
                         "but its container holds only"});
    }
    {
        CChunkWriter chunks;
        // Seven floats of 4 bytes are 28, one float short of the 32 the loader wants. The object
        // after it must still load.
        chunks.Begin(2).F32(0).F32(10000).F32(0).F32(0).F32(0).F32(10000).F32(2000).End();
        chunks.Chunk(3, probeRecord);
        cases.push_back(
            {"short grid chunk", ModuleFile("WorldModule", chunks), true, 1, "Chunk 2 holds 28 bytes instead of 32"});
    }
    {
        CGrid grid;
        grid.m_fCellX = 0.0f;
        cases.push_back({"cell size 0", ModuleFile("WorldModule", GridChunk(grid).Chunk(3, probeRecord)), true, 1,
                         "[CObjectGrid::Build] Bad grid"});
    }
    {
        CGrid grid;
        grid.m_afMin[0] = -1e30f;
        // Cells of 1 unit across a width of 2e30 give a cell count far beyond what an int can
        // hold.
        grid.m_afMax[0] = 1e30f;
        grid.m_fCellX = 1.0f;
        cases.push_back(
            {"huge bounds", ModuleFile("WorldModule", GridChunk(grid).Chunk(3, probeRecord)), true, 1, "too large"});
    }
    {
        CChunkWriter record = ClassChunk("WorldProbe");
        record.Begin(21).S32(1).S32(2).End();
        // The chunk ends with 4 bytes of size and 8 of contents, so 12 back from the end is its
        // size field. It is the size that becomes huge, not the first number inside, and the
        // object is kept without its children.
        record.PatchU32(record.Size() - 8 - 4, 0x7FFFFFF0);
        cases.push_back({"huge child count", ModuleFile("WorldModule", GridChunk(CGrid()).Chunk(3, record)), true, 1,
                         "but its container holds only"});
    }
    {
        CChunkWriter record = ClassChunk("WorldProbe");
        record.Begin(4).F32(1).F32(2).End();
        record.Begin(13).U32(0x3029).End();
        cases.push_back({"short object chunks", ModuleFile("WorldModule", GridChunk(CGrid()).Chunk(3, record)), true, 1,
                         "Chunk 13 of WorldProbe holds 4 bytes instead of 16"});
    }
    {
        CChunkWriter file;
        file.Chunk(0, FogChunk(CFog()));
        cases.push_back({"no class chunk", file, false, 0, "Brak chunka z nazwą klasy obiektu w Javie\n"});
    }
    {
        // The file position in the message is 6 because the class chunk comes straight after the
        // 6-byte header of the outer chunk.
        cases.push_back({"unknown class", ModuleFile("NoSuchModule", CChunkWriter()), false, 0,
                         "WARNING: Nieznana klasa obiektu NoSuchModule w chunku CHK_GSOBJECT na pozycji pliku 6\n"
                         "WARNING: The level file level.mod names the Java class NoSuchModule for an object, and "
                         "there is no such class: NoSuchModule must be compiled into Java/ (Java/NoSuchModule.class, "
                         "extending an engine class such as MeshObject) before the game starts. The object is left "
                         "out, and with it the level: LoadModule returns null.\n"});
    }
    {
        CControlObjectRecord stranger = probe;
        stranger.m_sClass = "NoSuchProbe";
        cases.push_back({"unknown object class", ModuleFile("WorldModule", GridChunk(CGrid()).Chunk(3,
                             ControlObjectRecord(stranger))), true, 0,
                         "names the Java class NoSuchProbe for an object, and there is no such class: NoSuchProbe "
                         "must be compiled into Java/ (Java/NoSuchProbe.class, extending an engine class such as "
                         "MeshObject) before the game starts. The object is left out.\n"});
    }
    {
        // A copy that stopped short: the file is named.
        CChunkWriter file = ModuleFile("WorldModule", GridChunk(CGrid()).Chunk(3, probeRecord));
        // The outer chunk's size was written for the full file, so it now claims 10 bytes more
        // than there are, and no level comes back.
        file.Truncate(file.Size() - 10);
        cases.push_back({"cut short", file, false, 0,
                         " - skipping the rest of the container in level.mod (the file is cut short or damaged)\n"});
    }
    {
        CChunkWriter file;
        file.Begin(0);
        file.Raw(ClassChunk("WorldModule").Bytes());
        file.End();
        // Offset 2 is the size field of the file's first chunk. The message must give the value as
        // unsigned, 4294967295 and not -1.
        file.PatchU32(2, 0xFFFFFFFF);
        cases.push_back({"module size past the file", file, false, 0,
                         "declares 4294967295 bytes, but its container holds only"});
    }
    {
        CChunkWriter record = ClassChunk("WorldModule");
        cases.push_back({"a level where an object belongs",
                         ModuleFile("WorldModule", GridChunk(CGrid()).Chunk(3, record)), true, 0, "",
                         "WARNING: Obiekt klasy javy WorldModule został usunięty, bo nie był obiektem spodziewanej "
                         "klasy"});
    }
    {
        CChunkWriter file;
        file.Chunk(0, ClassChunk("WorldProbe"));
        cases.push_back({"an object where the level belongs", file, false, 0, "",
                         "WARNING: Obiekt klasy javy WorldProbe został usunięty, bo nie był obiektem spodziewanej "
                         "klasy"});
    }

    for (SCase& c : cases)
    {
        const size_t logStart = CrashLog().size();
        // The log is measured and the console cleared for each case, so a message from one damaged
        // file cannot satisfy the check of another.
        CLevel* level = Load(c.m_File);
        const std::string log = CrashLog().substr(logStart);
        EXPECT_EQ(level != nullptr, c.m_bLevel) << c.m_sWhat;
        if (level)
        {
            EXPECT_EQ(level->GetGrid().GetObjectCount(), c.m_iObjects) << c.m_sWhat;
            delete level;
        }
        if (c.m_sConsole)
        {
            EXPECT_EQ(log, "") << c.m_sWhat;
            EXPECT_NE(ConsoleText().find(c.m_sConsole), std::string::npos) << c.m_sWhat << "\n" << ConsoleText();
        }
        else
            EXPECT_NE(log.find(c.m_sReport), std::string::npos) << c.m_sWhat << "\n" << log;
    }
}

// A level saved without trees, sky or grass holds empty chunks 8, 9 and 17: read back, it has
// empty trees with the grass made of them and a sky without script, which Java can colour, and it
// saves as it was read.
TEST_F(CLevelFileTest, EmptyTreesSkyAndGrassChunksGiveEmptyPartsThatSaveAsRead)
{
    // Save writes the level's contents only, so the outer chunk 0 that the loader looks for is put
    // around them here.
    auto save = [](CLevel* level, const char* path) {
        FILE* file = fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        BeginChunk(file, 0);
        level->Save(file);
        EndChunk(file, 0);
        fclose(file);
    };
    CLevel* level = NewLevel();
    level->SetName("bare");
    // There is no sky before saving, so the one found after loading can only come from the empty
    // chunk.
    EXPECT_EQ(level->GetSky(), nullptr);
    save(level, "bare.mod");
    delete level;

    CLevel* loaded = LoadGameModule("bare.mod");
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetTrees(), nullptr);
    EXPECT_EQ(loaded->GetTrees()->GetTypeCount(), 0);
    ASSERT_NE(loaded->GetGrass(), nullptr);
    EXPECT_FALSE(loaded->GetGrass()->HasTree());
    ASSERT_NE(loaded->GetSky(), nullptr);
    EXPECT_EQ(Script("Sky", "(LModule;)Ljava/lang/String;", loaded->GetPeer()),
              "1.0,1.0,1.0 -> 0.25,0.5,0.75 sun 0.0,0.0,0.0");
    // Java has changed the sky's colour by now, yet the files are expected to match byte for byte:
    // without a sky script the colour is not stored.
    save(loaded, "again.mod");
    delete loaded;
    std::vector<uint8_t> first, second;
    ASSERT_TRUE(CFileSystem::ReadWholeFile("bare.mod", first));
    ASSERT_TRUE(CFileSystem::ReadWholeFile("again.mod", second));
    EXPECT_EQ(first, second);
}

TEST_F(CLevelFileTest, ALevelWrittenAndReadBackKeepsItsChunkOrderAndObjects)
{
    CLevel* level = NewLevel();
    level->SetName("saved");
    // 4000 / 500 is 8, but the loaded grid below reports 9 cells along x: a position of exactly
    // 4000 falls into cell 8, counted from 0.
    ASSERT_TRUE(level->GetGrid().Build(500, 500, MakeBox(0, 0, 0, 4000, 100, 4000)));
    auto* parent = Create<CControlObject>("WorldProbe", level, "parent");
    auto* child = Create<CControlObject>("WorldProbe", level, "child");
    auto* loose = Create<CControlObject>("WorldProbe", level, "loose");
    for (CControlObject* object : {parent, child, loose})
        level->AddControlObject(object);
    level->AddOutOfGridObject(loose);
    parent->SetWorldPosition({1000, 0, 1000});
    parent->AttachChild(child, false);
    // Set after attaching, so it is relative to the parent: the child stands at 1000, 50, 1000 in
    // the world.
    child->SetLocalPosition({0, 50, 0});

    FILE* file = fopen("saved.mod", "wb");
    ASSERT_NE(file, nullptr);
    BeginChunk(file, 0);
    level->Save(file);
    EndChunk(file, 0);
    fclose(file);
    delete level;

    // The level's own chunks in the writer's order; the out-of-grid object is not stored.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(CFileSystem::ReadWholeFile("saved.mod", bytes));
    std::vector<int> ids;
    // Starts past the 6-byte header of the outer chunk, so the walk sees the chunks directly
    // inside it.
    size_t at = 6;
    while (at + 6 <= bytes.size())
    {
        ids.push_back(bytes[at] | bytes[at + 1] << 8);
        // Steps over a header and all its contents, so chunks nested inside an object are not
        // listed. Ids and sizes are stored with the lowest byte first.
        at += 6 + size_t(bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16 | bytes[at + 5] << 24);
    }
    // The two 3s in a row are the parent and the child, stored side by side and not one within the
    // other.
    EXPECT_EQ(ids, (std::vector<int> {23, 7, 2, 16, 8, 3, 3, 9, 17, 19, 25, 28, 20, 22}));

    CConsole::Instance().Clear();
    TakeJavaCalls();
    CLevel* loaded = LoadGameModule("saved.mod");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), "saved");
    EXPECT_EQ(loaded->GetGrid().GetCellsX(), 9);
    EXPECT_EQ(loaded->GetGrid().GetObjectCount(), 2);
    CControlObject* readChild = Find(loaded, "child");
    ASSERT_NE(readChild, nullptr);
    ASSERT_NE(readChild->GetParent(), nullptr);
    EXPECT_EQ(readChild->GetParent()->GetName(), "parent");
    // The 50 is the child's own and the 1000 comes from its parent, so both the link and the local
    // position survived.
    EXPECT_FLOAT_EQ(readChild->GetWorldPosition().y, 50.0f);
    EXPECT_FLOAT_EQ(readChild->GetWorldPosition().x, 1000.0f);
    EXPECT_EQ(Find(loaded, "loose"), nullptr);
    // Chunk 16 and the empty track-camera chunk go to the unknown-chunk line.
    EXPECT_NE(ConsoleText().find("Nieznany chunk o ID=16"), std::string::npos);
    delete loaded;
}
}  // namespace
