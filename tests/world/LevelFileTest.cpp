#include "ChunkWriter.h"
#include "TestEngine.h"
#include "TestSupport.h"
#include "WorldTestSupport.h"
#include "core/Log.h"
#include "script/ScriptManager.h"

#include <gtest/gtest.h>

// Module files read without the Java VM: the script manager knows the classes by name only, so
// the objects have no Java peers. What a hostile file can make the loader do.
namespace
{
using namespace LevelFixtures;

// A control object that counts how often its box is asked for: each time the grid places it.
class CCountingObject : public CControlObject
{
public:
    explicit CCountingObject(CScriptClass* record) : CControlObject(record) {}
    const CBox& GetLocalBox() const override
    {
        ++s_iBoxReads;
        return m_Box;
    }

    static inline int s_iBoxReads = 0;
    CBox m_Box = MakeBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
};

class CLevelFileTest : public testing::Test
{
protected:
    CLevelFileTest()
    {
        m_Engine->m_ScriptManager.Adopt(new CScriptManager);
        CScriptManager* classes = m_Engine->m_ScriptManager.Get();
        CScriptClass* root = classes->RegisterGSClassInternal("GameObject", nullptr, EngineTypeGameObject);
        classes->RegisterGSClassInternal("WorldModule", root, EngineTypeModule);
        classes->RegisterGSClassInternal("ControlObject", root, EngineTypeControlObject);
        m_pPreviousMaker = CObjectFactory::GetMaker(EngineTypeControlObject);
        CObjectFactory::SetMaker(EngineTypeControlObject,
                                 [](CScriptClass* record, int) -> CGSObject* { return new CCountingObject(record); });
    }
    ~CLevelFileTest() override { CObjectFactory::SetMaker(EngineTypeControlObject, m_pPreviousMaker); }

    std::unique_ptr<CLevel> Load(const CChunkWriter& level)
    {
        EXPECT_TRUE(ModuleFile("WorldModule", level).WriteFile("level.mod"));
        CCountingObject::s_iBoxReads = 0;
        return std::unique_ptr<CLevel>(LoadGameModule("level.mod"));
    }

    CTestFolder m_Folder;
    CTestEngine m_Engine;
    CTestWorldHost m_Host;
    CObjectFactory::FMaker m_pPreviousMaker = nullptr;
};

CChunkWriter ObjectChunk(int32_t id, std::vector<int32_t> children, const CMatrix& local = Identity)
{
    CControlObjectRecord record;
    record.m_iObjectId = id;
    record.m_sName = "o" + std::to_string(id);
    record.m_aChildIds = std::move(children);
    record.m_afLocal = local;
    return CChunkWriter().Chunk(3, ControlObjectRecord(record));
}

// A chain of parents, each stored before its child: every link used to re-grid the child's whole
// subtree, the deepest links first, so the objects were placed N * N / 2 times (16,000 took half
// a minute). Linked once and gridded once, each is placed about once.
TEST_F(CLevelFileTest, AParentChainIsLinkedAndGriddedOnce)
{
    constexpr int Count = 16000;
    CChunkWriter level;
    level.Raw(GridChunk(CGrid()).Bytes());
    CMatrix step = Identity;
    step[12] = 1.0f;  // each one a unit along x from its parent
    for (int id = 1; id <= Count; ++id)
        level.Raw(
            ObjectChunk(id, id < Count ? std::vector<int32_t> {id + 1} : std::vector<int32_t> {}, step).Bytes());
    std::unique_ptr<CLevel> loaded = Load(level);
    ASSERT_NE(loaded, nullptr);
    EXPECT_LT(CCountingObject::s_iBoxReads, 4 * Count);

    CPooledList<CControlObject> objects(WorldNodePool());
    loaded->GetGrid().GatherAll(objects);
    ASSERT_EQ(ToVector(objects).size(), size_t(Count));
    std::vector<CControlObject*> roots;
    for (CControlObject* object : objects)
        if (!object->GetParent())
            roots.push_back(object);
    ASSERT_EQ(roots.size(), 1u);
    int length = 0;
    CControlObject* last = nullptr;
    for (CControlObject* link = roots[0]; link && length <= Count; link = link->GetFirstChild())
    {
        EXPECT_EQ(link->GetObjectId(), ++length);
        last = link;
    }
    EXPECT_EQ(length, Count);
    // The world transforms follow the chain, and the grid has each where it stands.
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetWorldPosition().x, float(Count));
    CPooledList<CControlObject> found(WorldNodePool());
    const float x = float(Count);
    loaded->GetGrid().QueryBox(found, MakeBox(x - 0.25f, -1, -0.25f, x + 0.25f, 1, 0.25f), false);
    EXPECT_EQ(ToVector(found), std::vector<CControlObject*> {last});
}

// Objects scaled by 1e9 covered every cell of a grid of a million cells, each taking a node in
// each; a matrix with a NaN or an infinity places nothing anywhere. The first are listed once,
// the second refused with the file named.
TEST_F(CLevelFileTest, HugeObjectsTakeOneEntryAndNonFiniteMatricesAreRefused)
{
    CGrid grid;
    grid.m_afMin[0] = grid.m_afMin[2] = -1.023e9f;
    grid.m_afMax[0] = grid.m_afMax[2] = 1.023e9f;
    grid.m_fCellX = grid.m_fCellZ = 2e6f;
    CMatrix huge = Identity;
    huge[0] = huge[5] = huge[10] = 1.9e9f;
    CMatrix broken = Identity;
    broken[13] = std::numeric_limits<float>::quiet_NaN();
    CMatrix infinite = Identity;
    infinite[0] = std::numeric_limits<float>::infinity();

    CChunkWriter level;
    level.Raw(GridChunk(grid).Bytes());
    for (int id = 1; id <= 10; ++id)
        level.Raw(ObjectChunk(id, {}, huge).Bytes());
    level.Raw(ObjectChunk(11, {}, broken).Bytes());
    level.Raw(ObjectChunk(12, {}, infinite).Bytes());
    level.Raw(ObjectChunk(13, {}).Bytes());
    const size_t nodesBefore = size_t(WorldNodePool().NodesInUse());
    std::unique_ptr<CLevel> loaded = Load(level);
    ASSERT_NE(loaded, nullptr);

    const CObjectGrid& objects = loaded->GetGrid();
    EXPECT_EQ(objects.GetCellsX() * objects.GetCellsZ(), 1024 * 1024);
    EXPECT_EQ(objects.GetObjectCount(), 11);
    EXPECT_EQ(objects.GetWideCount(), 10);
    EXPECT_LT(size_t(WorldNodePool().NodesInUse()) - nodesBefore, 100u);
    const std::string log = m_Folder.ReadFile("crash.log");
    EXPECT_NE(log.find("[CLevel::ReadChunk] Object o11 in level.mod has a matrix that is not finite - refused\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Object o12 in level.mod"), std::string::npos);
}

// A file with a second level record (or an empty one) after the first used to drop the first
// level, with every object in it, on the floor: the first is kept and the rest skipped.
TEST_F(CLevelFileTest, ASecondLevelRecordIsSkipped)
{
    CChunkWriter level;
    level.Raw(GridChunk(CGrid()).Bytes());
    level.Raw(ObjectChunk(1, {}).Bytes());
    CChunkWriter file = ModuleFile("WorldModule", level);
    file.Raw(ModuleFile("WorldModule", CChunkWriter()).Bytes());
    file.Begin(0).End();
    ASSERT_TRUE(file.WriteFile("level.mod"));
    std::unique_ptr<CLevel> loaded(LoadGameModule("level.mod"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetGrid().GetObjectCount(), 1);
    // Both skipped: the second said as a count of the first.
    FlushCrashLogRepeats(true);
    const std::string log = m_Folder.ReadFile("crash.log");
    const std::string skipped = "[CGame::LoadGameModule] A second level record in <level.mod> - skipped";
    EXPECT_NE(log.find(skipped + "\n" + skipped + " (repeated 1 times)\n"), std::string::npos) << log;
}
} // namespace
