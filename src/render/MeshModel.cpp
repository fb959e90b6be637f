/*
 * Gives a model its own elements, material lists and lightmap over meshes shared through
 * CMeshList, and draws it. Load acquires the levels of detail, copies what the model may change,
 * then builds the batches. In each pass QueueForRender culls the model, picks its level and draw
 * routine, and queues either a self-contained single-batch record or the model itself. Render
 * comes later for a queued model and relies on the level, distance and routine stored by that
 * step; a record goes through DrawSingleBatch instead. The single-batch fields are a cache, which
 * TakeSingleBatch must refresh whenever levels or materials change.
 */
#include "render/MeshModel.h"

#include "core/Console.h"
#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/FileSystem.h"
#include "render/AlphaTris.h"
#include "render/GLCalls.h"
#include "render/Lightmap.h"
#include "render/MaterialManager.h"
#include "render/MaterialRender.h"
#include "render/Mesh3DA.h"
#include "render/MeshList.h"
#include "render/MeshRendering.h"
#include "render/Render.h"
#include "render/RenderLevel.h"
#include "render/RenderQueue.h"
#include "render/RenderStateCache.h"
#include "render/VertexLighting.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr const char* FallbackMesh = "data\\interface\\wykrzyknik.3da";
constexpr size_t MaxLightmapPath = 255;

// Fixed at the first construction, shared by every model.
bool g_bRoutinesFixed = false;
// Read when a model is queued, not when it is loaded, so a change reaches models that already
// exist.
bool g_bTwoPassLightmaps = false;

// Registered at start-up (or by the first model, without a render queue); no drawing path reads
// them.
bool g_bVariablesDefined = false;
CConsoleVariable g_LODForce;
CConsoleVariable g_LightmapDisable;
CConsoleVariable g_VertexLightingDisable;

// Tries a real open, so a file that is there but cannot be read counts as missing.
bool OpensForReading(const std::string& path)
{
    FILE* pFile = CFileSystem::OpenFile(path, "rb");
    if (!pFile)
        return false;
    fclose(pFile);
    return true;
}

// "name.3da" with its last ".3da" replaced by "_<level>.3da".
std::string LevelFilePath(const std::string& path, size_t uExtension, int iLevel)
{
    // With "a.3da", an extension at 1 and level 2 the result is "a_2.3da". The extension's
    // position must be a found one, since substr throws for npos; the callers test for that first.
    return path.substr(0, uExtension) + "_" + std::to_string(iLevel) + path.substr(uExtension);
}

void DrawUnder(const CMatrix4& matrix, const CBox& box)
{
    glPushMatrix();
    glMultMatrixf(matrix.m_af);
    box.DrawWireframe(*CRenderStateCache::Instance());
    glPopMatrix();
}

// The last lightmap a model loaded: models made one after another of one mesh with one lightmap
// file (objects without an id of their own) share it rather than read the file again. Kept only
// while a model holds it, and only when no vertex lighting came with it.
struct SRecentLightmap
{
    // Compared as an address and never followed, so it may outlast the mesh.
    const CMesh3DA* m_pMesh = nullptr;
    std::string m_sPath;
    std::weak_ptr<CLightmapSet> m_pSet;
    std::vector<const float*> m_apElementCoords;
};
SRecentLightmap g_RecentLightmap;

}  // namespace

// Takes everything a pass needs once, so that the models queued with it are measured against the
// same values. Without a current camera distances count from the origin; without a current level
// the near and far ranges keep the defaults of SQueuePass.
SQueuePass SQueuePass::Current()
{
    const CRenderStateCache& cache = *CRenderStateCache::Instance();
    SQueuePass pass;
    pass.m_pCulling = cache.m_pCullingFrustum;
    pass.m_vCamera = cache.m_pCurrentCamera ? cache.m_pCurrentCamera->GetCurrentWorldMatrix().GetPosition()
                                            : CVector3 {0, 0, 0};
    if (const CRenderLevel* pLevel = CRenderLevel::GetCurrent())
    {
        pass.m_fObjectsNear = pLevel->m_fObjectsNear;
        pass.m_fObjectsFar = pLevel->m_fObjectsFar;
    }
    pass.m_fZoom = GetZoomFactor();
    return pass;
}

void CMeshModel::DefineConsoleVariables()
{
    if (g_bVariablesDefined)
        return;
    g_bVariablesDefined = true;
    CConsole& console = CConsole::Instance();
    const CConsoleGroup* pCurrent = console.CurrentGroup();
    // The group's name is copied before the switch, so that the selection can be put back
    // afterwards.
    const std::string current = pCurrent ? pCurrent->Name() : "";
    console.SelectGroup("Default display");
    g_LODForce.Define("r_LODForce", EConsoleType::Int, "-1", false, false);
    g_LightmapDisable.Define("r_LMapDisable", EConsoleType::Int, "0", false, false);
    g_VertexLightingDisable.Define("r_LVertDisable", EConsoleType::Int, "0", false, false);
    if (!current.empty())
        console.SelectGroup(current.c_str());
}

CMeshModel::CMeshModel()
{
    // Does nothing after the first call, whether that came at start-up or from an earlier model.
    DefineConsoleVariables();
    CConsole::Instance().SelectGroup("Default display");
    if (!g_bRoutinesFixed)
    {
        g_bRoutinesFixed = true;
        // Two units or fewer mean two passes: 2 units draw the lightmap separately, 4 draw it
        // together with the material. GLCaps is read this once, so it must be filled before the
        // first model is made.
        g_bTwoPassLightmaps = GLCaps.nTextureUnits <= 2;
    }
}

CMeshModel::~CMeshModel()
{
    Unload();
}

// Marks the choice as made, so a call before the first model keeps the constructor from deciding
// by the texture units.
void CMeshModel::UseTwoPassLightmaps(bool bTwoPass)
{
    g_bRoutinesFixed = true;
    g_bTwoPassLightmaps = bTwoPass;
}

void CMeshModel::Unload()
{
    // Transparent triangles claimed in LoadLightmapsAndBatches are taken off the shared list
    // first, before the model's other data goes.
    if (m_pAlphaTris)
        m_pAlphaTris->RemoveOwner(this);
    m_pAlphaTris = nullptr;
    m_pLightmap.reset();
    m_aafLightmapCoords.clear();
    for (std::unique_ptr<CVertexLighting>& pLighting : m_apVertexLighting)
        pLighting.reset();
    for (CMaterialList& list : m_aMaterials)
        list.ReleaseAll();
    m_pLightmapMaterial = nullptr;
    // Each level holds one reference, taken by Load or AcquireLevels. Once the mesh list itself is
    // gone there is nobody to give it back to.
    if (CMeshList* pMeshes = CMeshList::Instance())
        for (int i = 0; i < m_iLevelCount; ++i)
            pMeshes->Release(m_apLevels[i]);
    std::fill(std::begin(m_apLevels), std::end(m_apLevels), nullptr);
    std::fill(std::begin(m_aiFaces), std::end(m_aiFaces), 0);
    m_iLevelCount = 0;
    // Runs after the level count is 0, so it takes its clearing branch and leaves no pointer to
    // the batch's material or coordinates.
    TakeSingleBatch();
    FreeElements();
}

// Null for a level out of range as well as for a level that has no vertex lighting.
const CVertexLighting* CMeshModel::GetVertexLighting(int i) const
{
    return i >= 0 && i < m_iLevelCount ? m_apVertexLighting[i].get() : nullptr;
}

void CMeshModel::LoadLevels(CMeshList* pMeshes)
{
    auto lowerCase = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        });
        return text;
    };
    // Kept because the fallback below overwrites m_sMeshPath, and the comparison at the end needs
    // the path that was asked for.
    const std::string sAsked = m_sMeshPath;
    if (!OpensForReading(m_sMeshPath))
    {
        CrashLogPrintf("Nie mozna zaladowac mesha o nazwie %s\n", lowerCase(m_sMeshPath).c_str());
        // From here on the model is the fallback mesh in every respect: the lightmap's name is
        // later derived from this path too.
        m_sMeshPath = FallbackMesh;
    }
    const std::string sWork = lowerCase(m_sMeshPath);

    // Separate level files beside the mesh, or levels kept inside it.
    const size_t uExtension = sWork.rfind(".3da");
    // One level file with any number from 1 to 9 is enough to change the build mode, and the mode
    // then holds for all files loaded below.
    int iBuildMode = CMesh3DA::BuildLevelsInFile;
    if (uExtension != std::string::npos)
        for (int i = 1; i < MaxLevels; ++i)
            if (OpensForReading(LevelFilePath(sWork, uExtension, i)))
            {
                iBuildMode = CMesh3DA::BuildEveryNode;
                break;
            }

    std::string sLevelPath = sWork;
    // m_iLevelCount must be 0 on entry, as it serves both as the count and as the number of the
    // next file: after the mesh itself it is 1, which asks for "_1.3da". The first gap ends the
    // search, so with files 1 and 3 beside the mesh the model gets two levels.
    while (pMeshes && m_iLevelCount < MaxLevels)
    {
        CMesh3DA* pMesh = pMeshes->Load(sLevelPath, iBuildMode, 0, true);
        if (!pMesh)
            break;
        m_apLevels[m_iLevelCount++] = pMesh;
        if (uExtension == std::string::npos)
            break;
        sLevelPath = LevelFilePath(sWork, uExtension, m_iLevelCount);
    }
    // A missing file is looked for again by the next model: it may have been put there since.
    if (pMeshes && m_iLevelCount > 0 && m_sMeshPath == sAsked)
        pMeshes->RememberLevels(sAsked, m_apLevels, m_iLevelCount);
}

// The old contents go first, so a failed load leaves an empty model, not the previous one. The
// order after that matters: elements and materials are copied from the meshes, batches are built
// next, and the single batch is taken last.
bool CMeshModel::Load(CRenderLevel* pLevel, std::string_view path, const CMatrix4& world, int iLightmapIndex)
{
    m_iCurrentLevel = 0;
    m_bLoadFailed = false;
    m_bShowCoarseBox = false;
    Unload();

    m_sMeshPath = path;
    CMeshList* pMeshes = CMeshList::Instance();
    // A path loaded before: its levels are known, and none of its files is looked for again.
    if (pMeshes)
        m_iLevelCount = pMeshes->AcquireLevels(path, m_apLevels);
    // Reached with no known levels or no mesh list. In the second case LoadLevels finds nothing
    // and the test below returns, so pMeshes is not null further down.
    if (m_iLevelCount == 0)
        LoadLevels(pMeshes);
    if (m_iLevelCount == 0)
    {
        m_bLoadFailed = true;
        return false;
    }

    CMesh3DA& mesh = *m_apLevels[0];
    mesh.CopyElementsTo(this);
    m_iMeshIndex = pMeshes->GetAddedIndex(&mesh);
    for (int i = 0; i < m_iLevelCount; ++i)
    {
        // Each model has its own copy of the list, so SetLODMaterial changes this model and not
        // the others that share the mesh.
        if (m_apLevels[i]->m_pMaterials)
            m_aMaterials[i].CopyFrom(*m_apLevels[i]->m_pMaterials);
    }

    LoadLightmapsAndBatches(pLevel, world, iLightmapIndex);
    // Needs the batches and the moved lightmap coordinates, both of which the call before has just
    // produced.
    TakeSingleBatch();

    // Collision data and radius come from the finest level, whichever level is drawn.
    m_CollisionBox = mesh.m_CollisionBox;
    m_CollisionRecord = mesh.m_CollisionRecord;
    mesh.m_fLODFactor = m_fLODFactor;
    m_fRadius = mesh.GetRadius();
    return true;
}

// Finds the lightmap first, because the finest level's batches are built with its coordinates.
void CMeshModel::LoadLightmapsAndBatches(CRenderLevel* pLevel, const CMatrix4& world, int iLightmapIndex)
{
    // "<data folder>LMaps/<mesh file name without extension>_<index>.lmp"
    const size_t uSlash = m_sMeshPath.find_last_of("\\/");
    // "data\dom.3da" with index 3 gives the name "dom", then "LMaps/dom_3.lmp" behind the level's
    // data folder.
    std::string sName = m_sMeshPath.substr(uSlash == std::string::npos ? 0 : uSlash + 1);
    sName = sName.substr(0, sName.rfind('.'));
    std::string sLightmap = (pLevel ? pLevel->m_sDataFolder : std::string()) + "LMaps/" + sName + "_" +
                            std::to_string(iLightmapIndex) + ".lmp";

    std::vector<const float*> aElementCoords;
    // In a level, a model whose lightmap and vertex lighting are not in its folder's listing
    // looks for neither.
    const std::string sFile = sName + "_" + std::to_string(iLightmapIndex);
    // Either file being listed is enough for LoadLightmaps to be called, since it also delivers
    // the vertex lighting. Without a level there is no listing to go by, and the files are tried.
    const bool bListedNone =
        pLevel && !pLevel->HasLightmapFile(sFile + ".lmp") && !pLevel->HasLightmapFile(sFile + ".cmp");
    SRecentLightmap& recent = g_RecentLightmap;
    if (recent.m_pMesh == m_apLevels[0] && recent.m_sPath == sLightmap)
        m_pLightmap = recent.m_pSet.lock();
    // The lock comes back empty once the last model holding the set is gone, and the lightmap is
    // then loaded again.
    if (m_pLightmap)
        aElementCoords = recent.m_apElementCoords;
    else if (sLightmap.size() <= MaxLightmapPath && !bListedNone)
    {
        m_pLightmap = LoadLightmaps(m_apLevels, m_iLevelCount, sLightmap, aElementCoords, m_apVertexLighting);
        const bool bVertexLit = std::any_of(std::begin(m_apVertexLighting), std::end(m_apVertexLighting),
                                            [](const std::unique_ptr<CVertexLighting>& p) { return p != nullptr; });
        // Cleared even when nothing was found. A set that came with vertex lighting is not
        // remembered, because the sharing path above fills in no vertex lighting and the next
        // model would lose it.
        recent = {};
        if (m_pLightmap && !bVertexLit)
            recent = {m_apLevels[0], sLightmap, m_pLightmap, aElementCoords};
    }
    m_pLightmapMaterial = m_pLightmap ? m_pLightmap->GetMaterial() : nullptr;

    CAlphaTris* pAlphaTris = pLevel ? pLevel->m_pAlphaTris : nullptr;
    // Whatever the batches add beyond this count is this model's: with 40 before and 52 after, the
    // claim below starts at 40.
    const int iFirstOwn = pAlphaTris ? pAlphaTris->GetCount(true) : 0;
    for (int i = 0; i < m_iLevelCount; ++i)
    {
        const float* const* ppCoords = i == 0 && m_pLightmap ? aElementCoords.data() : nullptr;
        m_apLevels[i]->BuildRenderBatches(ppCoords, &world, pAlphaTris);
        // The batches keep the atlas's coordinates, shared by every model of the mesh; this
        // model draws with them moved to its own place on its lightmap page.
        if (i == 0 && m_pLightmap && m_pLightmap->IsOnPage())
            for (const std::unique_ptr<CMesh3DA::CBatch>& pBatch : m_apLevels[0]->GetBatches())
            {
                const std::vector<float>& atlas = pBatch->m_afLightmap;
                // One array is added for each batch, even one without coordinates, so that the
                // positions match those in GetBatches.
                CPooledFloats& coords = m_aafLightmapCoords.emplace_back(atlas.size());
                // Values come in u, v pairs, and the test on k + 1 keeps the loop from reading
                // past an unpaired last value.
                for (size_t k = 0; k + 1 < atlas.size(); k += 2)
                {
                    coords[k] = m_pLightmap->PageU(atlas[k]);
                    coords[k + 1] = m_pLightmap->PageV(atlas[k + 1]);
                }
            }
        int iFaces = 0;
        for (const std::unique_ptr<CMesh3DA::CBatch>& pBatch : m_apLevels[i]->GetBatches())
            iFaces += pBatch->m_Arrays.m_iDrawCount / 3;
        m_aiFaces[i] = iFaces;
    }
    // m_pAlphaTris stays null when the model added nothing, and Unload then leaves the shared list
    // alone.
    if (pAlphaTris && pAlphaTris->GetCount(true) > iFirstOwn)
    {
        pAlphaTris->ClaimPersistent(iFirstOwn, this);
        m_pAlphaTris = pAlphaTris;
    }
}

// The level grows with the distance s measured against the radius. With a radius of 100, zoom 1, a
// factor of 1 and 4 levels, s = 100 gives (1 - 100/200) * 4 = 2 and s = 300 gives 3. A larger zoom
// keeps finer levels for longer.
int CMeshModel::ChooseLevel(float s) const
{
    if (m_iLevelCount <= 0 || m_apLevels[0]->GetInFileLevelCount() > 0)
        return 0;
    const float d = m_fRadius * GetZoomFactor();
    const float fDenominator = d + m_fLODFactor * s;
    if (fDenominator == 0.0f)
        return 0;
    const float fLevel = std::floor((1.0f - d / fDenominator) * float(m_iLevelCount));
    // Written as a negated test so that a NaN also ends at the finest level.
    if (!(fLevel >= 0.0f))
        return 0;
    // Limited while still a float, because converting a float too large for int is undefined. The
    // second limit matters at great distances, where the formula approaches the level count
    // itself.
    return std::min(int(std::min(fLevel, float(MaxLevels))), m_iLevelCount - 1);
}

// 1 is fully visible and 0 is gone. With near 20000, far 30000 and zoom 1, a distance of 25000
// gives 0.5. Zoom 2 doubles both ranges and also the result, so the fade starts at 50000, halfway
// between 40000 and 60000.
float CMeshModel::FadeAt(float s, float fNear, float fFar, float fZoom)
{
    // Every distance is nearer than a near range without end (and so is its far range).
    if (fNear == INFINITY)
        return 1.0f;
    const float fFade = fZoom * (1.0f - (s - fNear * fZoom) / (fFar * fZoom - fNear * fZoom));
    if (fFade > 1.0f)
        return 1.0f;
    // A negated test again: when near equals far and s lies exactly there, 0/0 gives a NaN, which
    // becomes 0.
    if (!(fFade >= 0.0f))
        return 0.0f;
    return fFade;
}

// Tries the short way first: one record that needs no further look at the model. If that does not
// apply, the model stores its own drawing state here for Render to use.
void CMeshModel::QueueForRender()
{
    if (m_iLevelCount == 0 || m_iElementCount == 0)
        return;
    const SQueuePass pass = SQueuePass::Current();
    CRenderQueue* pQueue = CRenderQueue::Instance();
    if (pQueue)
    {
        CSingleBatchDraw draw;
        // Culled and Prepared end the work here. DrawsItself has changed none of the drawing
        // state, so the full path below can start from the beginning.
        switch (PrepareSingleBatch(pass, draw))
        {
        case EPreparedModel::Culled:
            return;
        case EPreparedModel::Prepared:
            pQueue->AddSingle(this) = draw;
            return;
        case EPreparedModel::DrawsItself:
            break;
        }
    }

    CMeshElement& root = m_aElements[0];
    const CMatrix4& world = root.GetWorldMatrix();
    const CMesh3DA& mesh = *m_apLevels[0];
    // Without a culling frustum (objects that are never culled) every model is queued.
    if (pass.m_pCulling &&
        FrustumTestSphere(*pass.m_pCulling, world, mesh.m_OverallRecord.m_vCenter, mesh.m_OverallRecord.m_vHalf) ==
            eFrustumOutside)
        return;

    // The queue draws right after this pass, under the same camera: what the drawing needs of
    // the camera is taken now, while the model's matrices are at hand.
    m_vRootPosition = world.GetPosition();
    // Two distances are in use: the fade is measured from the object's position and the level of
    // detail from the root element's.
    const CMatrix4& object = ObjectMatrix();
    m_fObjectDistance = pass.m_vCamera.Subtract(object.GetPosition()).Length();
    // A model of one level draws it at any distance.
    m_iCurrentLevel = m_iLevelCount > 1 ? ChooseLevel(pass.m_vCamera.Subtract(m_vRootPosition).Length()) : 0;

    // Lightmap coordinates exist for the finest level alone. A coarser level uses vertex lighting
    // if it has some, and otherwise draws plain.
    if (m_iCurrentLevel == 0 && m_pLightmap)
        m_pDraw = g_bTwoPassLightmaps ? DrawLightmappedTwoPass : DrawLightmapped;
    else if (m_apVertexLighting[m_iCurrentLevel])
        m_pDraw = DrawVertexLit;
    else
        m_pDraw = DrawPlain;
    const float fFade = FadeAt(m_fObjectDistance, pass.m_fObjectsNear, pass.m_fObjectsFar, pass.m_fZoom);
    // Exactly one of the two is queued, the record or the model. Without a queue the state is set
    // and nothing is added.
    if (pQueue && !QueueSingleBatch(*pQueue, object, fFade))
        pQueue->Add(this, false);

    CMesh3DA& current = *m_apLevels[m_iCurrentLevel];
    CRenderLevel* pLevel = CRenderLevel::GetCurrent();
    // Done for each pass in which the model is not culled; the triangles come from the level
    // chosen above.
    if (current.HasAnimatedTransparent() && pLevel && pLevel->m_pAlphaTris)
        current.PushAnimatedTransparent(this, pLevel->m_pAlphaTris);
}

// Decides in one go whether the model fits in a record. Until the fade test has passed no drawing
// state is written, which is what lets QueueForRender fall back to its own path.
EPreparedModel CMeshModel::PrepareSingleBatch(const SQueuePass& pass, CSingleBatchDraw& draw)
{
    // What decides the path is read before anything is written.
    if (m_iLevelCount != 1 || m_iElementCount == 0 || m_bShowCoarseBox)
        return EPreparedModel::DrawsItself;
    const CMesh3DA& mesh = *m_apLevels[0];
    const CMesh3DA::CBatch* pBatch = mesh.GetSingleStaticBatch();
    // The material was cached by TakeSingleBatch, so its number must still be the batch's. The -1
    // for "no single batch" matches no 16-bit number. Animated transparent triangles need the push
    // at the end of QueueForRender, which a prepared record never reaches.
    if (!pBatch || int32_t(pBatch->m_uMaterial) != m_iSingleMaterial || mesh.HasAnimatedTransparent())
        return EPreparedModel::DrawsItself;
    // The paths a record draws: the lightmap in one pass, or none and no vertex lighting.
    const DrawRoutine draw0 = m_pLightmap ? (g_bTwoPassLightmaps ? DrawLightmappedTwoPass : DrawLightmapped)
                              : m_apVertexLighting[0] ? DrawVertexLit
                                                      : DrawPlain;
    // A record stands for one element drawn once, so the second lightmap pass and the vertex
    // colours have no place in it.
    if (draw0 != DrawLightmapped && draw0 != DrawPlain)
        return EPreparedModel::DrawsItself;

    const CMatrix4& world = m_aElements[0].GetWorldMatrix();
    if (pass.m_pCulling &&
        FrustumTestSphere(*pass.m_pCulling, world, mesh.m_OverallRecord.m_vCenter, mesh.m_OverallRecord.m_vHalf) ==
            eFrustumOutside)
        return EPreparedModel::Culled;
    const CMatrix4& object = ObjectMatrix();
    const float fDistance = pass.m_vCamera.Subtract(object.GetPosition()).Length();
    const float fFade = FadeAt(fDistance, pass.m_fObjectsNear, pass.m_fObjectsFar, pass.m_fZoom);
    // A fading model draws itself, with its colour.
    if (fFade < 1.0f)
        return EPreparedModel::DrawsItself;
    m_vRootPosition = world.GetPosition();
    m_fObjectDistance = fDistance;
    m_iCurrentLevel = 0;
    m_pDraw = draw0;
    m_fFade = fFade;
    // FillSingleBatch reads the draw routine and root position stored just above, so it has to
    // come after them.
    FillSingleBatch(draw, pBatch->m_Arrays, object);
    return EPreparedModel::Prepared;
}

// Picks up models PrepareSingleBatch turned down that can still go as a record, such as one with
// several levels that is near enough to show its finest. The caller has already set the level, the
// routine and the positions.
bool CMeshModel::QueueSingleBatch(CRenderQueue& queue, const CMatrix4& object, float fFade)
{
    if (m_iCurrentLevel != 0 || m_bShowCoarseBox || (m_pDraw != DrawLightmapped && m_pDraw != DrawPlain))
        return false;
    const CMesh3DA::CBatch* pBatch = m_apLevels[0]->GetSingleStaticBatch();
    if (!pBatch || int32_t(pBatch->m_uMaterial) != m_iSingleMaterial)
        return false;
    // A fading model draws itself, with its colour.
    if (fFade < 1.0f)
        return false;
    m_fFade = fFade;
    FillSingleBatch(queue.AddSingle(this), pBatch->m_Arrays, object);
    return true;
}

// Must run once for each draw of a record, as it moves m_vLastDrawn on: a second call for the same
// position would give a shift of zero. The matrix is copied, but the arrays are only pointed to,
// so the mesh must live until the queue has drawn.
void CMeshModel::FillSingleBatch(CSingleBatchDraw& draw, const CElementArrays& arrays, const CMatrix4& object)
{
    draw.m_Matrix = object;
    draw.m_pArrays = &arrays;
    draw.m_pMaterial = m_pSingleMaterial;
    // Both are required, so a lightmap without a material draws as a plain batch with no
    // coordinates.
    const bool bLightmap = m_pDraw == DrawLightmapped && m_pLightmapMaterial;
    draw.m_pLightmap = bLightmap ? m_pLightmapMaterial : nullptr;
    draw.m_pLightmapCoords = bLightmap ? m_pSingleLightmapCoords : nullptr;
    draw.m_vViewerShift = m_vRootPosition.Subtract(m_vLastDrawn);
    m_vLastDrawn = m_vRootPosition;
    draw.m_iFaces = arrays.m_iDrawCount / 3;
}

void CMeshModel::DrawSingleBatch(const CSingleBatchDraw& draw, const CSingleBatchDraw* pPrevious)
{
    static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Plain white is enough, because a model that fades is never turned into a record.
    SetElementColour(White);
    SetTexModViewerPosition(draw.m_vViewerShift);
    SetTexModViewMatrix(&draw.m_Matrix);
    glPushMatrix();
    glMultMatrixf(draw.m_Matrix.m_af);
    // The record before drew the same batch with the same material: the state is as it left it.
    const bool bAgain = pPrevious && draw.m_pMaterial && pPrevious->m_pArrays == draw.m_pArrays &&
                        pPrevious->m_pMaterial == draw.m_pMaterial && pPrevious->m_pLightmap == draw.m_pLightmap;
    // The short form may decline, and the full one then draws. A null material never takes the
    // short form, which needs a reference. The coordinates are passed anew and not compared, since
    // two models can share a lightmap page with different places on it.
    if (!bAgain || !RenderElementAgain(*draw.m_pArrays, *draw.m_pMaterial, draw.m_pLightmap, draw.m_pLightmapCoords))
        RenderElement(*draw.m_pArrays, draw.m_pMaterial, false, draw.m_pLightmap, draw.m_pLightmapCoords);
    glPopMatrix();
}

// Has to be called after any change of levels, batches or first-level materials, or records would
// go on using the old material. A mesh with no batches or with several gets the empty values.
void CMeshModel::TakeSingleBatch()
{
    const std::vector<std::unique_ptr<CMesh3DA::CBatch>>* pBatches =
        m_iLevelCount > 0 ? &m_apLevels[0]->GetBatches() : nullptr;
    if (!pBatches || pBatches->size() != 1)
    {
        m_iSingleMaterial = -1;
        m_pSingleMaterial = nullptr;
        m_pSingleLightmapCoords = nullptr;
        return;
    }
    const uint16_t uMaterial = pBatches->front()->m_uMaterial;
    m_iSingleMaterial = uMaterial;
    m_pSingleMaterial = m_aMaterials[0].Get(uMaterial);
    m_pSingleLightmapCoords = GetLightmapCoords(0);
}

// The parent of the root element is the object the model belongs to; a model without one is drawn
// at the identity. There must be at least one element.
const CMatrix4& CMeshModel::ObjectMatrix()
{
    CTransformNode* pObject = m_aElements[0].m_pParent;
    return pObject ? pObject->GetWorldMatrix() : IdentityMatrix;
}

void CMeshModel::Render()
{
    // m_pDraw is null until the model has been queued once, and then there is nothing to draw
    // with.
    if (m_iLevelCount == 0 || m_iElementCount == 0 || !m_pDraw)
        return;
    CMesh3DA& mesh = *m_apLevels[m_iCurrentLevel];
    const CRenderLevel* pLevel = CRenderLevel::GetCurrent();
    const float fNear = pLevel ? pLevel->m_fObjectsNear : 20000.0f;
    const float fFar = pLevel ? pLevel->m_fObjectsFar : 30000.0f;
    m_fFade = FadeAt(m_fObjectDistance, fNear, fFar, GetZoomFactor());
    // The mesh is shared, so its colour is set anew before each draw; otherwise it would carry the
    // fade of another model. The fade goes into alpha.
    mesh.m_afColour[0] = mesh.m_afColour[1] = mesh.m_afColour[2] = 1.0f;
    mesh.m_afColour[3] = m_fFade;

    // The shift is how far the root has moved since the last draw, so it must be set before
    // drawing and m_vLastDrawn updated after it.
    SetTexModViewerPosition(m_vRootPosition.Subtract(m_vLastDrawn));

    m_pDraw(*this);
    // Immediate drawing leaves units and arrays as element drawing does not know them.
    if (m_pDraw == DrawVertexLit || mesh.HasLipNodes())
        ForgetElementState();
    if (m_bShowCoarseBox)
    {
        DrawDebugBoxes();
        ForgetElementState();
    }
    m_vLastDrawn = m_vRootPosition;
}

namespace
{
// Every cache line of [p, p + size).
void PrefetchRange(const void* p, size_t size)
{
    const char* const begin = static_cast<const char*>(p);
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(begin + offset);
    // Steps of 64 can miss the last line when the start is not aligned: 70 bytes starting 60 into
    // a line touch three lines, while offsets 0 and 64 reach two. The size must not be 0.
    __builtin_prefetch(begin + size - 1);
}

// A record's lines from its start up to end.
void PrefetchRecordTo(const void* record, const void* end)
{
    PrefetchRange(record, size_t(static_cast<const char*>(end) - static_cast<const char*>(record)));
}

// A node's world matrix, the flags saying whether it is current, and its parent link.
void PrefetchWorldMatrix(const CTransformNode& node)
{
    PrefetchRange(&node.m_mWorld, sizeof node.m_mWorld);
    __builtin_prefetch(&node.m_iFlags);
    __builtin_prefetch(&node.m_pParent);
}
}  // namespace

void CMeshModel::Prefetch(int iStage) const
{
    // Each stage follows pointers that the stage before brought in, so they are meant to run in
    // order, with time between them for the memory to arrive.
    switch (iStage)
    {
    case 0:
        // The model's record up to the first level's material list: what queueing and drawing read.
        PrefetchRecordTo(this, &m_aMaterials[1]);
        break;
    case 1:
        __builtin_prefetch(m_aElements.get());
        // The root element's, which culling reads.
        if (m_iElementCount > 0)
            PrefetchWorldMatrix(m_aElements[0]);
        __builtin_prefetch(m_apLevels[m_iCurrentLevel]);
        // May be null, which a prefetch tolerates. The last stage reads through this pointer and
        // therefore tests it.
        __builtin_prefetch(m_pLightmapMaterial);
        __builtin_prefetch(m_aafLightmapCoords.data());
        if (const CMaterialList& materials = m_aMaterials[m_iCurrentLevel]; materials.GetCount() > 0)
            __builtin_prefetch(materials.GetData());
        break;
    default:
        if (m_pLightmapMaterial)
            __builtin_prefetch(m_pLightmapMaterial->m_aLayers[0].m_aStages[0].m_pTexture);
        // The matrix the static batches are drawn under.
        if (m_iElementCount > 0)
            if (const CTransformNode* pParent = m_aElements[0].m_pParent)
                PrefetchWorldMatrix(*pParent);
        // The coordinates the driver copies when the model draws.
        if (!m_aafLightmapCoords.empty() && !m_aafLightmapCoords[0].empty())
            PrefetchRange(m_aafLightmapCoords[0].data(), m_aafLightmapCoords[0].size() * sizeof(float));
        break;
    }
}

void CMeshModel::PrefetchForQueue(int iStage) const
{
    // Works in the same staged way as Prefetch but fetches less, since queueing touches neither
    // materials nor lightmap coordinates in memory.
    switch (iStage)
    {
    case 0:
        // The record up to the first level's mesh: counts, element array, level, the queue's
        // key and the fields queueing writes.
        PrefetchRecordTo(this, &m_apLevels[1]);
        break;
    case 1:
        // The root element's parent link and what culling reads.
        if (m_iElementCount > 0)
        {
            __builtin_prefetch(m_aElements.get());
            PrefetchWorldMatrix(m_aElements[0]);
        }
        // The level is the one from the last pass. If queueing picks another, the only loss is a
        // wasted fetch.
        __builtin_prefetch(m_apLevels[m_iCurrentLevel]);
        break;
    default:
        // The object's matrix, which the distance fade is measured from.
        if (m_iElementCount > 0)
            if (const CTransformNode* pParent = m_aElements[0].m_pParent)
                PrefetchWorldMatrix(*pParent);
        break;
    }
}

// The draw routines share one signature so that m_pDraw can hold any of them; the model comes in
// as a parameter.
void CMeshModel::DrawPlain(CMeshModel& model)
{
    const int i = model.m_iCurrentLevel;
    model.m_apLevels[i]->Draw(&model, &model.m_aMaterials[i], nullptr);
}

void CMeshModel::DrawLightmapped(CMeshModel& model)
{
    const int i = model.m_iCurrentLevel;
    model.m_apLevels[i]->Draw(&model, &model.m_aMaterials[i], model.m_pLightmapMaterial);
}

void CMeshModel::DrawLightmappedTwoPass(CMeshModel& model)
{
    // The first pass draws the model with its materials alone, and the lightmap's own triangles
    // follow over it.
    DrawPlain(model);
    CMaterial* pMaterial = model.m_pLightmapMaterial;
    if (!pMaterial)
        return;
    // The lightmap's triangles are in the space the static batches are drawn in: the object's.
    glPushMatrix();
    glMultMatrixf(model.ObjectMatrix().m_af);
    static constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SetElementColour(White);
    RenderElement(model.m_pLightmap->GetArrays(), pMaterial, false, nullptr);
    glPopMatrix();
}

void CMeshModel::DrawVertexLit(CMeshModel& model)
{
    // Chosen only for a level that has vertex lighting, so the pointer is not tested again.
    const int i = model.m_iCurrentLevel;
    model.m_apLevels[i]->DrawVertexLit(&model, &model.m_aMaterials[i],
                                       model.m_apVertexLighting[i]->GetNodeColours());
}

void CMeshModel::DrawDebugBoxes()
{
    // The finest level's boxes and collision map are shown even while a coarser level is drawn.
    CMesh3DA& mesh = *m_apLevels[0];
    switch (m_iTraceCollType)
    {
    case 3:
    case 4:
        // Elements without geometry are skipped, and each box is drawn under its own element's
        // matrix.
        for (int e = 0; e < m_iElementCount; ++e)
            if (m_aElements[size_t(e)].m_bGeometry)
                DrawUnder(m_aElements[size_t(e)].GetWorldMatrix(), m_aElements[size_t(e)].m_Box);
        break;
    case 5:
        glPushMatrix();
        glMultMatrixf(ObjectMatrix().m_af);
        mesh.DrawCollisionMap();
        glPopMatrix();
        break;
    case 1:
    case 2:
        DrawUnder(m_aElements[0].GetWorldMatrix(), mesh.m_OverallBox);
        break;
    default:
        break;
    }
}

// Replaces one material number in every level whose list is long enough and skips the other
// levels. A null material empties the slot.
void CMeshModel::SetLODMaterial(CMaterial* pMaterial, int iMaterial)
{
    CMaterialManager* pManager = CMaterialManager::Instance();
    for (int i = 0; i < m_iLevelCount; ++i)
    {
        CMaterialList& list = m_aMaterials[i];
        if (iMaterial < 0 || iMaterial >= list.GetCount())
            continue;
        CMaterial* pOld = list.Get(iMaterial);
        CMaterial* pNew = pMaterial;
        // Asked for once per level, so that each list has its own from the manager to give back
        // later.
        if (pManager && pMaterial)
            pNew = pManager->Get(pMaterial->m_aLayers, pMaterial->m_iLayerCount, pMaterial->m_iCullMode,
                                 pMaterial->m_iVariantKey);
        list.Set(iMaterial, pNew);
        // Released after the new one was obtained: if both are the same material, releasing first
        // could let it go while it is still wanted.
        if (pManager)
            pManager->Release(pOld);
    }
    // The cached single material may be the one just released.
    TakeSingleBatch();
}

int CMeshModel::GetFrameCount() const
{
    return m_iLevelCount > 0 ? m_apLevels[0]->GetFrameCount() : 0;
}

// Poses another hierarchy with this model's animation; AnimateOwnElement does the same for the
// model itself.
void CMeshModel::AnimateElement(CElementHierarchy* pModel, int i)
{
    if (m_iLevelCount > 0)
        m_apLevels[0]->AnimateElement(pModel, i);
}

void CMeshModel::AnimateOwnElement(int i)
{
    if (m_iLevelCount > 0)
        m_apLevels[0]->AnimateElement(this, i);
}

bool CMeshModel::AnimateOwnElementAt(float t, int i)
{
    // The time must lie in [0, frame count): with 30 frames 29.5 is accepted and 30 is not.
    // Writing the test this way also refuses a NaN.
    if (m_iLevelCount == 0 || !(t >= 0.0f && t < float(GetFrameCount())))
        return false;
    return m_apLevels[0]->AnimateElementAt(this, t, i);
}

bool CMeshModel::BlendOwnElement(float ta, float tb, float f, int i)
{
    // The two times are passed on as they come, without the range test AnimateOwnElementAt makes.
    return m_iLevelCount > 0 && m_apLevels[0]->BlendElement(this, ta, tb, f, i);
}
