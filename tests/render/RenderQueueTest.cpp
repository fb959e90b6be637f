/*
 * Checks the order in which the render queue draws, how it grows, what state and statistics a
 * flush leaves, and how transparent triangles are blended, batched and refused. The queue tests
 * add models and flush; recording models push themselves onto a shared list, so the list is the
 * drawing order. The triangle tests append between BeginInput and EndInput, start a frame and
 * render, then look at pixels, GL call counts or the crash log.
 */
#include "core/Console.h"
#include "render/AlphaTris.h"
#include "render/MaterialRender.h"

#include "SceneTestSupport.h"

#include <string>
#include <vector>

namespace
{

// A model that only notes when the queue draws it.
class CRecordingModel : public CMeshModel
{
public:
    // The list is kept by reference and shared by the models of a test, so it must outlive them.
    // The mesh index is set by hand because the queue groups by it and no mesh is loaded here.
    CRecordingModel(std::vector<const CMeshModel*>& drawn, int iMeshIndex) : m_rDrawn(drawn)
    {
        m_iMeshIndex = iMeshIndex;
    }
    void Render() override { m_rDrawn.push_back(this); }

private:
    std::vector<const CMeshModel*>& m_rDrawn;
};

// Expects the name of a registered integer variable, as the lookup's result is dereferenced at
// once.
int Statistic(const char* name)
{
    return *CConsole::Instance().FindVariable(name)->IntValue();
}

using RenderQueueTest = CSceneTest;

// Indexes 5, 0, 5 and 2 go in. The model of index 2 comes out first, then the two of index 5 in
// the order they were added; the one flagged as last closes the list although its index 0 is the
// lowest.
TEST_F(RenderQueueTest, ModelsDrawGroupedByMeshAndLastOnesLast)
{
    std::vector<const CMeshModel*> drawn;
    CRecordingModel a(drawn, 5), last(drawn, 0), c(drawn, 5), d(drawn, 2);
    m_pQueue->Add(&a, false);
    m_pQueue->Add(&last, true);
    m_pQueue->Add(&c, false);
    m_pQueue->Add(&d, false);
    m_pQueue->Flush();
    EXPECT_EQ(drawn, (std::vector<const CMeshModel*> {&d, &a, &c, &last}));
    EXPECT_EQ(m_pQueue->GetCount(), 0);
    EXPECT_EQ(Statistic("visobj"), 4);
}

// Keys run from 0 to 1022 and larger indexes wrap by remainder: 1500 becomes 477, 600 stays and
// 2046 becomes 0, which gives the order huge, big, small. The first model also has key 0, so only
// its flag can put it at the end.
TEST_F(RenderQueueTest, MeshIndexesPastTheKeysFoldIntoThemAndNeverDrawLast)
{
    EXPECT_EQ(CRenderQueue::KeyOfMeshIndex(0), 0);
    EXPECT_EQ(CRenderQueue::KeyOfMeshIndex(1022), 1022);
    EXPECT_EQ(CRenderQueue::KeyOfMeshIndex(1023), 0);
    EXPECT_EQ(CRenderQueue::KeyOfMeshIndex(1024), 1);
    EXPECT_EQ(CRenderQueue::KeyOfMeshIndex(5000), 5000 % 1023);
    std::vector<const CMeshModel*> drawn;
    CRecordingModel last(drawn, 0), big(drawn, 1500), small(drawn, 600), huge(drawn, 2046);
    m_pQueue->Add(&last, true);
    m_pQueue->Add(&big, false);
    m_pQueue->Add(&small, false);
    m_pQueue->Add(&huge, false);
    m_pQueue->Flush();
    EXPECT_EQ(drawn, (std::vector<const CMeshModel*> {&huge, &big, &small, &last}));
}

// A frame with more models in view than the queue first holds draws them all, grouped by mesh.
TEST_F(RenderQueueTest, AQueuePastItsFirstCapacityDrawsEveryModel)
{
    std::vector<const CMeshModel*> drawn;
    const int count = 2 * CRenderQueue::Capacity + 1;
    drawn.reserve(size_t(count));
    CRecordingModel model(drawn, 1), extra(drawn, 0);
    // The second round shows that a queue that has grown starts empty again and still takes the
    // full count.
    for (int frame = 0; frame < 2; ++frame)
    {
        drawn.clear();
        for (int i = 0; i < count - 1; ++i)
            m_pQueue->Add(&model, false);
        m_pQueue->Add(&extra, false);
        EXPECT_EQ(m_pQueue->GetCount(), count);
        m_pQueue->Flush();
        ASSERT_EQ(drawn.size(), size_t(count));
        EXPECT_EQ(drawn.front(), &extra);  // its mesh index comes first
        // One model added many times is drawn once for each time it was added; the queue does not
        // merge duplicates.
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), &model), count - 1);
        EXPECT_EQ(m_pQueue->GetLastFlushedCount(), count);
    }
}

// A flush with nothing queued must still do its closing work. The unit, texture and state word are
// left changed on purpose, and afterwards the word is 0, unit 1 is unbound, unit 0 is active and
// light 0 carries the default light's colour.
TEST_F(RenderQueueTest, AnEmptyFlushStillLeavesTheStateClean)
{
    Frame();
    m_pCache->SelectTextureUnit(1);
    m_pCache->BindTexture2D(int(m_pTextures->GetFallback()->m_iGLName));
    m_pCache->SetState(0x6303, 0);
    m_Lights.SetDefaultLight({0, 0, 1}, {0.25f, 0.5f, 0.75f}, true);
    m_pQueue->Flush();
    EXPECT_EQ(m_pCache->GetState(), 0);
    EXPECT_EQ(m_pCache->GetBoundTexture(1), -1);
    EXPECT_EQ(m_pCache->GetActiveTextureUnit(), 0);
    float afDiffuse[4] = {};
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, afDiffuse);
    EXPECT_FLOAT_EQ(afDiffuse[1], 0.5f);
    EXPECT_EQ(Statistic("visobj"), 0);
    EXPECT_EQ(Statistic("visobjfaces"), 0);
}

// Three cubes and one crate of 12 faces each give 3 x 12 = 36 and 12 faces in view, 48 together.
// The meshes are listed in the order they were first added, not once per object.
TEST_F(RenderQueueTest, DumpMeshesInViewListsEachMeshOnce)
{
    m_Folder.WriteFile("stone.png", SolidPNG(2, 2, 90, 90, 90));
    WriteMesh("Cube.3da", MakeTexturedCube("stone.png", true));
    WriteMesh("Crate.3da", MakeTexturedCube("stone.png", false));
    std::vector<std::unique_ptr<CSceneObject>> objects;
    for (const char* path : {"Cube.3da", "Crate.3da", "Cube.3da", "Cube.3da"})
    {
        objects.push_back(std::make_unique<CSceneObject>(CVector3 {0, 0, -10}));
        ASSERT_TRUE(objects.back()->Load(&m_Level, path));
        m_pQueue->Add(&objects.back()->m_Model, false);
    }
    const int iFaces = objects[0]->m_Model.GetFaceCount(0);
    EXPECT_EQ(iFaces, 12);
    // The command only asks for the list; the flush further down writes it.
    CConsole::Instance().Execute("DumpMeshesInView");
    Frame();
    m_pQueue->Flush();
    EXPECT_EQ(m_Folder.ReadFile("MeshesInView.log"), "Mesh\tCurrent LOD\tFacesInObject\tRenderedObjects\tFacesInView\n"
                                                     "Cube.3da\t0\t12\t3\t36\n"
                                                     "Crate.3da\t0\t12\t1\t12\n");
    EXPECT_EQ(Statistic("visobjfaces"), 48);
    EXPECT_EQ(Statistic("visobjfacesNoLOD"), 48);
    EXPECT_EQ(m_pQueue->GetDrawnFaces(), 48);

    // The request is for one flush only.
    m_Folder.WriteFile("MeshesInView.log", "kept");
    // A request still pending here would overwrite the marker text just written.
    m_pQueue->Add(&objects[0]->m_Model, false);
    m_pQueue->Flush();
    EXPECT_EQ(m_Folder.ReadFile("MeshesInView.log"), "kept");
}

// ---- Transparent triangles --------------------------------------------------------------------

class AlphaTrisTest : public CSceneTest
{
protected:
    // The base class sets up first, since Material needs the texture and material managers.
    void SetUp() override
    {
        CSceneTest::SetUp();
        // Half-transparent red and green.
        m_Folder.WriteFile("red.png", EncodePNG(2, 2, 6, 8, {255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128, 255, 0, 0, 128}));
        m_Folder.WriteFile("green.png", EncodePNG(2, 2, 6, 8, {0, 255, 0, 128, 0, 255, 0, 128, 0, 255, 0, 128, 0, 255, 0, 128}));
        m_pRed = Material("red.png");
        m_pGreen = Material("green.png");
    }

    // Each stage gets the same texture. The state word 0x6300 blends by source alpha and one minus
    // source alpha; two stages make a material that transparent triangles cannot show.
    CMaterial* Material(const char* texture, int iStages = 1)
    {
        CMaterialLayer layer;
        layer.m_iStageCount = iStages;
        layer.m_iState = 0x6300;
        for (int s = 0; s < iStages; ++s)
            layer.m_aStages[s].m_pTexture = m_pTextures->Load(texture, false, eTextureWorld, 0);
        return m_pMaterials->Get(&layer, 1, 1, -1);
    }

    // A triangle facing the camera, 5 units ahead, covering the frame's centre.
    static CAlphaTriangle Facing(CMaterial* pMaterial, float x = 0.0f)
    {
        // The fields not set below stay zero. The corners run counter-clockwise as the camera sees
        // them.
        CAlphaTriangle triangle = {};
        triangle.m_avCorner[0] = {x - 1, -1, -5};
        triangle.m_avCorner[1] = {x + 1, -1, -5};
        triangle.m_avCorner[2] = {x, 1, -5};
        triangle.m_pMaterial = pMaterial;
        return triangle;
    }

    // Input is closed again straight away, because a Render while it is open draws nothing and
    // loses the frame's triangles.
    void Append(bool bPersistent, const CAlphaTriangle& triangle)
    {
        CAlphaTris& tris = m_AlphaTris;
        tris.BeginInput(0x6300, nullptr);
        tris.Append(bPersistent, triangle);
        tris.EndInput();
    }

    CMaterial* m_pRed = nullptr;
    CMaterial* m_pGreen = nullptr;
};

TEST_F(AlphaTrisTest, TrianglesBlendOverWhatIsDrawnAndFrameOnesAreDrawnOnce)
{
    CAlphaTris& tris = m_AlphaTris;
    Append(true, Facing(m_pRed));
    Append(false, Facing(m_pGreen));
    Frame();
    // Alpha 128 of 255 is about a half, so red goes from 0 to 128 and then to 64 under the green,
    // which itself reaches 128.
    tris.Render();
    // Red at half over black, then green at half over that.
    ExpectColour(Pixel(32, 32), {64, 128, 0}, 2, "both");
    EXPECT_EQ(tris.GetCount(true), 1);
    EXPECT_EQ(tris.GetCount(false), 0);
    Frame();
    tris.Render();
    ExpectColour(Pixel(32, 32), {128, 0, 0}, 2, "persistent only");
    // Render leaves the triangles' own state word in the cache and does not put back 0.
    EXPECT_EQ(m_pCache->GetState(), 0x6300);
}

// The count is one glBegin more than the runs of equal material. Red, green, red, green makes four
// runs and five calls; red, red, green, green makes two runs and three calls. The second count
// also relies on the first Render having emptied the frame triangles.
TEST_F(AlphaTrisTest, TheMaterialChangesOnlyWhereTheTrianglesDoNot)
{
    CAlphaTris& tris = m_AlphaTris;
    for (CMaterial* pMaterial : {m_pRed, m_pGreen, m_pRed, m_pGreen})
        Append(false, Facing(pMaterial));
    Frame();
    {
        CGLCallCounter calls;
        tris.Render();
        EXPECT_EQ(calls.Count("glBegin"), 5);
    }
    for (CMaterial* pMaterial : {m_pRed, m_pRed, m_pGreen, m_pGreen})
        Append(false, Facing(pMaterial));
    {
        CGLCallCounter calls;
        tris.Render();
        EXPECT_EQ(calls.Count("glBegin"), 3);
    }
}

// The writer is deliberately left open across Render. The message is logged, the frame triangle is
// dropped and the persistent one is kept for later but not drawn, so the pixel stays black.
TEST_F(AlphaTrisTest, DrawingWhileAWriterIsAppendingDropsTheFrameTriangles)
{
    CAlphaTris& tris = m_AlphaTris;
    Append(true, Facing(m_pRed));
    tris.BeginInput(0x6300, nullptr);
    tris.Append(false, Facing(m_pGreen));
    Frame();
    tris.Render();
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "AlphaTris: input mode on! (while rendering)\n");
    EXPECT_EQ(tris.GetCount(false), 0);
    EXPECT_EQ(tris.GetCount(true), 1);
    ExpectColour(Pixel(32, 32), {0, 0, 0}, 0, "nothing drawn");
    tris.EndInput();
}

// Three frames meet the same two-stage material, yet the log holds a single line.
TEST_F(AlphaTrisTest, WhatTransparentTrianglesCannotShowIsReportedOnce)
{
    CMaterial* pTwoStages = Material("red.png", 2);
    CAlphaTris& tris = m_AlphaTris;
    Append(true, Facing(pTwoStages));
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame();
        tris.Render();
    }
    EXPECT_EQ(m_Folder.ReadFile("crash.log"), "Multitexture for alpha faces not implemented yet!\n");
}

// The append past the last place returns false and leaves the count at Capacity, so a writer can
// tell that its triangle was not taken.
TEST_F(AlphaTrisTest, AFullArrayTakesNoMore)
{
    CAlphaTris& tris = m_AlphaTris;
    tris.BeginInput(0x6300, nullptr);
    for (int i = 0; i < CAlphaTris::Capacity; ++i)
        EXPECT_TRUE(tris.Append(true, Facing(m_pRed)));
    EXPECT_FALSE(tris.Append(true, Facing(m_pRed)));
    tris.EndInput();
    EXPECT_EQ(tris.GetCount(true), CAlphaTris::Capacity);
}

}  // namespace
