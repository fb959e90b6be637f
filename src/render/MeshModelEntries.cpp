// The contract's entries for the world's mesh objects (Render.h, "Objects"): the model, its
// elements, queries and drawing, the render queue's flush and a level's transparent triangles
// and blob shadows, done here so that no mesh or GL type leaves the renderer.
#include "render/Render.h"

#include "core/MathDispatch.h"
#include "platform/FileSystem.h"
#include "physics/Physics.h"
#include "render/AlphaTris.h"
#include "render/GLCalls.h"
#include "render/MaterialManager.h"
#include "render/Mesh3DA.h"
#include "render/MeshList.h"
#include "render/MeshModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStateCache.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Returned by reference for a model without a first level, so it must outlive the call.
const CBox EmptyBox = {{0, 0, 0}, {0, 0, 0}};

// Null means the model has no mesh, and the entries below test for it. The mesh comes back
// writable even from a const model.
CMesh3DA* FirstLevel(const CMeshModel& model)
{
    return model.GetLevelMesh(0);
}

// An index outside 0..count-1, negative ones included, gives null, so the read-only element
// queries below can take an index unchecked.
const CMeshElement* ElementOf(const CMeshModel& model, int i)
{
    return i >= 0 && i < model.GetElementCount() ? &model.GetElements()[size_t(i)] : nullptr;
}
}  // namespace

CMeshModel* CreateMeshModel()
{
    return new CMeshModel;
}

void DestroyMeshModel(CMeshModel* model)
{
    delete model;
}

bool LoadMeshModel(CMeshModel& model, CRenderLevel* level, std::string_view path, const CMatrix4& world,
                   int objectId)
{
    return model.Load(level, path, world, objectId);
}

// Asks the mesh list first and goes to the file system only when the list has nothing. The result
// points either at bytes the list supplied, with scratch left alone, or at scratch itself. The
// caller must therefore read through the returned pointer, and keep scratch alive and unchanged
// while using it. Null means that neither source gave the file.
const std::vector<uint8_t>* ReadMeshSideFile(std::string_view meshPath, std::string_view sidePath,
                                             std::vector<uint8_t>& scratch)
{
    const std::vector<uint8_t>* bytes = nullptr;
    if (CMeshList* meshes = CMeshList::Instance(); meshes && meshes->FindSideFile(meshPath, sidePath, bytes))
        return bytes;
    if (!CFileSystem::Exists(sidePath) || !CFileSystem::ReadWholeFile(sidePath, scratch))
        return nullptr;
    return &scratch;
}

bool IsMeshModelLoaded(const CMeshModel& model)
{
    return model.GetLevelCount() > 0 && model.GetElementCount() > 0;
}

const char* GetMeshModelPath(const CMeshModel& model)
{
    return model.GetMeshPath().c_str();
}

int GetMeshModelFrameCount(const CMeshModel& model)
{
    return model.GetFrameCount();
}

bool MeshModelHasSkeleton(const CMeshModel& model)
{
    // The biped's root element names the skeleton.
    for (int i = 0; i < model.GetElementCount(); ++i)
    {
        const char* name = model.GetElements()[size_t(i)].m_sName;
        // Or-ing in 0x20 folds ASCII capitals to small letters, so "Bip01" and "BIP01" both match.
        // The name must end there or go on with a space: "Bip01 Spine" counts, "Bip012" does not.
        // The tests stop at the first mismatch, so a shorter name is not read past its terminator.
        if ((name[0] | 0x20) == 'b' && (name[1] | 0x20) == 'i' && (name[2] | 0x20) == 'p' && name[3] == '0' &&
            name[4] == '1' && (name[5] == '\0' || name[5] == ' '))
            return true;
    }
    return false;
}

int GetMeshModelElementCount(const CMeshModel& model)
{
    return model.GetElementCount();
}

CTransformNode* GetMeshModelElement(CMeshModel& model, int i)
{
    return model.GetElement(i);
}

int GetMeshModelElementIndex(const CMeshModel& model, const CTransformNode* node)
{
    const int count = model.GetElementCount();
    // An empty model must leave here, since the address of element 0 is taken below.
    if (!node || count == 0)
        return -1;
    // Elements are one array: a node is one of them when it lies on an element's start.
    const auto address = reinterpret_cast<uintptr_t>(node);
    // The cast to the base type gives the address of the node part of element 0, the same part
    // that node points at. The distances below are then whole multiples of the element size
    // wherever the base lies inside an element.
    const auto first = reinterpret_cast<uintptr_t>(static_cast<const CTransformNode*>(&model.GetElements()[0]));
    const uintptr_t end = first + uintptr_t(count) * sizeof(CMeshElement);
    // Were an element 400 bytes, an offset of 800 would give index 2, while 900 would lie inside
    // an element and give -1.
    if (address < first || address >= end || (address - first) % sizeof(CMeshElement) != 0)
        return -1;
    return int((address - first) / sizeof(CMeshElement));
}

// A bad index gives an empty string and not null, so the result can be used as text without a
// test.
const char* GetMeshModelElementName(const CMeshModel& model, int i)
{
    const CMeshElement* element = ElementOf(model, i);
    return element ? element->m_sName : "";
}

// The box is the model's own and not a copy, so the pointer is good only while the model keeps its
// elements.
const CBox* GetMeshModelElementBox(const CMeshModel& model, int i)
{
    const CMeshElement* element = ElementOf(model, i);
    return element ? &element->m_Box : nullptr;
}

bool IsMeshModelElementCollidable(const CMeshModel& model, int i)
{
    const CMeshElement* element = ElementOf(model, i);
    return element && element->m_bGeometry;
}

bool RayTestMeshModelElement(CMeshModel& model, int i, const CVector3& start, CVector3& end, CVector3* normal,
                             float* parameter)
{
    CMeshElement* element = model.GetElement(i);
    return element && RayTestElementBox(*element, start, end, normal, parameter);
}

// Carries the segment into the root element's space, tests it there and carries the result back.
// On a miss end and normal keep their values, because the test works on local copies; parameter
// goes straight to the test and is not converted.
bool RayTestMeshModelEllipsoid(CMeshModel& model, const CVector3& start, CVector3& end, CVector3* normal,
                               float* parameter)
{
    CMeshElement* root = model.GetElement(0);
    const CMesh3DA* mesh = FirstLevel(model);
    if (!root || !mesh)
        return false;
    // The root element's space, with the mesh's bounds as the ellipsoid.
    const CMatrix4& inverse = root->GetInverseWorldMatrix();
    CVector3 localStart, localEnd, localNormal;
    CMathDispatch::TransformPoint(&localStart, &inverse, &start);
    CMathDispatch::TransformPoint(&localEnd, &inverse, &end);
    if (!mesh->m_OverallRecord.IntersectSegment(localStart, localEnd, normal ? &localNormal : nullptr, parameter))
        return false;
    const CMatrix4& world = root->GetWorldMatrix();
    // localEnd, as the test left it, becomes the caller's new end.
    CMathDispatch::TransformPoint(&end, &world, &localEnd);
    // The normal is transformed as a direction and is not brought back to unit length here.
    if (normal)
        CMathDispatch::TransformVector(normal, &world, &localNormal);
    return true;
}

// This is the model's copy of the collision box, refreshed by SquareMeshModelCollisionBox;
// GetMeshModelBoundingBox reads the mesh instead.
const CBox& GetMeshModelLocalBox(const CMeshModel& model)
{
    return model.m_CollisionBox;
}

const CBox& GetMeshModelBoundingBox(const CMeshModel& model)
{
    const CMesh3DA* mesh = FirstLevel(model);
    return mesh ? mesh->m_OverallBox : EmptyBox;
}

bool TraceMeshModelTriangles(CMeshModel& model, CTransformNode& owner, const CVector3& start, CVector3& end,
                             CVector3* normal, float* parameter, int* element)
{
    CMesh3DA* mesh = FirstLevel(model);
    // Set before anything can fail, so a caller reads -1 after a miss. The normal and parameter
    // are written only on a hit.
    if (element)
        *element = -1;
    if (!mesh)
        return false;
    CTraceHit hit;
    hit.m_uFlags = normal ? CTraceHit::WantNormal : 0;
    if (!mesh->Trace(owner, &model, start, end, &hit))
        return false;
    if (normal)
        *normal = hit.m_vNormal;
    if (parameter)
        *parameter = hit.m_fFraction;
    // The hit names its element by pointer. The lookup gives -1 if that pointer is not one of this
    // model's elements.
    if (element)
        *element = GetMeshModelElementIndex(model, hit.m_pElement);
    return true;
}

int CollectMeshModelTriangles(CMeshModel& model, CPagedArray<CTriangle>& list, const CBox& box,
                              const CVector3& scale)
{
    CMesh3DA* mesh = FirstLevel(model);
    if (!mesh)
        return 0;
    // The list may already hold triangles from elsewhere, and these must be neither scaled again
    // nor counted. If it held 40 and ends with 52, scaling starts at index 40 and 12 is returned.
    const int first = list.GetCount();
    mesh->CollectTriangles(list, box, {0, 0, 0}, &model);
    ScaleCollectedTriangles(list, first, scale);
    return list.GetCount() - first;
}

void SquareMeshModelCollisionBox(CMeshModel& model)
{
    if (CMesh3DA* mesh = FirstLevel(model))
    {
        // The mesh is squared first and the model's copies are taken after it; without them
        // GetMeshModelLocalBox would go on giving the old box.
        mesh->SquareCollisionBox();
        model.m_CollisionBox = mesh->m_CollisionBox;
        model.m_CollisionRecord = mesh->m_CollisionRecord;
    }
}

void SetMeshModelRenderFlags(CMeshModel& model, uint32_t bits, bool on)
{
    // Only the given bits change: flags 5 with bits 4 switched off become 1. The flags live on the
    // mesh, so without one the call does nothing.
    if (CMesh3DA* mesh = FirstLevel(model))
        mesh->m_uFlags = on ? mesh->m_uFlags | bits : mesh->m_uFlags & ~bits;
}

void SetMeshModelLODFactor(CMeshModel& model, float factor)
{
    // The factor is kept twice, on the model and on its first mesh. The getter reads the model's,
    // so it answers even when there is no mesh.
    model.m_fLODFactor = factor;
    if (CMesh3DA* mesh = FirstLevel(model))
        mesh->m_fLODFactor = factor;
}

float GetMeshModelLODFactor(const CMeshModel& model)
{
    return model.m_fLODFactor;
}

void SetMeshModelDebugBoxes(CMeshModel& model, bool show, int traceType)
{
    model.m_bShowCoarseBox = show;
    model.m_iTraceCollType = traceType;
}

bool SetMeshModelSkin(CMeshModel& model, std::string_view texture, int slot)
{
    CMaterialManager* materials = CMaterialManager::Instance();
    CTextureManager* textures = materials ? materials->GetTextureManager() : nullptr;
    if (!textures)
        return false;
    CMaterialLayer layer;
    layer.m_iStageCount = 1;
    layer.m_aStages[0].m_pTexture = textures->Load(texture, true, eTextureWorld, 0);
    layer.m_aStages[0].m_iEnvMode = 0x2100;
    // Get tells through created whether it made a new material. A new one takes over the texture
    // reference loaded above; in the other case, a null result included, that reference is given
    // back here.
    bool created = false;
    CMaterial* material = materials->Get(&layer, 1, 3, -1, &created);
    // A material found already holds its own texture reference.
    if (!created)
        textures->Release(layer.m_aStages[0].m_pTexture);
    if (!material)
        return false;
    model.SetLODMaterial(material, slot);
    // The reference from Get is given up only after the model has been handed the material.
    materials->Release(material);
    return true;
}

void QueueMeshModel(CMeshModel& model)
{
    // Nothing is drawn without a state cache.
    if (CRenderStateCache::Instance())
        model.QueueForRender();
}

void PrefetchMeshModel(const CMeshModel& model, int stage)
{
    model.PrefetchForQueue(stage);
}

// Comes before PrepareMeshModel and QueuePreparedMeshModel. Both of those use the queue without
// testing for it, so a caller that gets -1 must not go on to them.
int SetAsideQueueRecords(int count)
{
    CRenderQueue* queue = CRenderQueue::Instance();
    return queue ? queue->ReserveSingles(count) : -1;
}

// Fills a record set aside earlier but does not queue it. The key is written only when the result
// is Prepared, so after any other result the caller must not use it.
EPreparedModel PrepareMeshModel(CMeshModel& model, const SQueuePass& pass, int record, int& key)
{
    const EPreparedModel prepared = model.PrepareSingleBatch(pass, CRenderQueue::Instance()->GetSingle(record));
    if (prepared == EPreparedModel::Prepared)
        key = CRenderQueue::KeyOfMeshIndex(model.GetMeshIndex());
    return prepared;
}

// Enters the model with the key and record of a PrepareMeshModel call that returned Prepared.
void QueuePreparedMeshModel(CMeshModel& model, int key, int record)
{
    CRenderQueue::Instance()->AddReserved(&model, key, record);
}

// Only the value reaches the model; the matrix is ignored.
void NotifyMeshModelLOD(CMeshModel& model, const CMatrix4&, int value)
{
    model.NotifyCurrentLOD(value);
}

bool SetMeshModelElementFrame(CMeshModel& model, float frame, int i)
{
    return model.AnimateOwnElementAt(frame, i);
}

bool BlendMeshModelElementFrames(CMeshModel& model, float a, float b, float f, int i)
{
    return model.BlendOwnElement(a, b, f, i);
}

void RestoreMeshModelElementPose(CMeshModel& model, int i)
{
    model.AnimateOwnElement(i);
}

void PurgeUnusedMeshes()
{
    if (CMeshList* meshes = CMeshList::Instance())
        meshes->PurgeUnused();
}

void FlushRenderQueue()
{
    // Without a state cache the flush is skipped, in step with QueueMeshModel, which queues
    // nothing in that case.
    if (CRenderQueue* queue = CRenderQueue::Instance(); queue && CRenderStateCache::Instance())
        queue->Flush();
}

int GetDrawnObjectFaces(bool withoutLOD)
{
    const CRenderQueue* queue = CRenderQueue::Instance();
    return !queue ? 0 : withoutLOD ? queue->GetLOD0Faces() : queue->GetDrawnFaces();
}

void SetMeshLoadLogging(bool on)
{
    if (CMeshList* meshes = CMeshList::Instance())
        meshes->SetLoadLogging(on);
}

namespace
{
// The editor's pick against one node's triangles, the segment given in the node's element's
// space: front faces only (determinant at least 0.0001); best keeps the smallest t in 0..1.
void PickNodeTriangles(const CMeshNode& node, const CVector3& origin, const CVector3& direction, float& best)
{
    // The Möller-Trumbore test: the triangle is v0 plus two edges, and the crossing is solved as u
    // and v along the edges and t along the segment.
    for (uint32_t t = 0; t < node.GetTriangleCount(); ++t)
    {
        uint16_t corner[3];
        node.GetTriangle(t, corner);
        const CVector3 v0 = node.GetPosition(corner[0]);
        const CVector3 e1 = node.GetPosition(corner[1]).Subtract(v0);
        const CVector3 e2 = node.GetPosition(corner[2]).Subtract(v0);
        CVector3 p;
        direction.Cross(p, e2);
        // Neither the edges nor the direction are normalised, so this value grows with their
        // lengths and the threshold below is not a fixed angle.
        const float determinant = e1.Dot(p);
        if (determinant < 0.0001f)  // a back face, or edge on
            continue;
        const float inverseDeterminant = 1.0f / determinant;
        const CVector3 s = origin.Subtract(v0);
        const float u = s.Dot(p) * inverseDeterminant;
        if (u < 0.0f || u > 1.0f)
            continue;
        CVector3 q;
        s.Cross(q, e1);
        // The sum matters as well as each part: u = 0.7 with v = 0.5 lies beyond the edge opposite
        // v0, though each is within 0..1.
        const float v = direction.Dot(q) * inverseDeterminant;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        // The direction is the whole segment, not a unit vector, so hit is a fraction of it: 0.25
        // is a quarter of the way from start to end.
        const float hit = e2.Dot(q) * inverseDeterminant;
        // A negative best means nothing has been hit yet, so the first hit is taken whatever its
        // t.
        if (hit >= 0.0f && hit <= 1.0f && (best < 0.0f || hit < best))
            best = hit;
    }
}

// The pick over the first-level nodes of mesh, each in the space of element(i).
template <class ElementOf>
float PickMeshNodes(CMesh3DA& mesh, int count, const CVector3& start, const CVector3& end, ElementOf element)
{
    const CVector3 segment = end.Subtract(start);
    // Carried through all the nodes. Fractions along the segment survive the change of space, so
    // hits in different elements' spaces can be compared directly.
    float best = -1.0f;
    for (int i = 0; i < count; ++i)
    {
        // The triangles come from the mesh's element but the space from element(i), which lets
        // PickMeshModel pick the mesh's triangles in the pose of the model's own elements.
        const CMeshElement* source = mesh.GetElement(i);
        const CMeshNode* node = source ? source->m_apNode[0] : nullptr;
        CMeshElement* target = element(i);
        // Kinds 3 and 4 hold no triangles to pick.
        if (!node || !target || node->GetType() == 3 || node->GetType() == 4)
            continue;
        const CMatrix4& inverse = target->GetInverseWorldMatrix();
        CVector3 origin;
        CVector3 direction;
        CMathDispatch::TransformPoint(&origin, &inverse, &start);
        // The segment goes through as a direction, so the matrix's translation must not be added
        // to it.
        CMathDispatch::TransformVector(&direction, &inverse, &segment);
        PickNodeTriangles(*node, origin, direction, best);
    }
    return best;
}
}  // namespace

float PickMeshModel(CMeshModel& model, const CVector3& start, const CVector3& end)
{
    CMesh3DA* mesh = FirstLevel(model);
    if (!mesh)
        return -1.0f;
    // The mesh and the model may differ in element count; the smaller keeps both lookups in range.
    return PickMeshNodes(*mesh, std::min(mesh->GetElementCount(), model.GetElementCount()), start, end,
                         [&model](int i) { return model.GetElement(i); });
}

float PickSceneMesh(CMesh3DA& mesh, const CVector3& start, const CVector3& end)
{
    return PickMeshNodes(mesh, mesh.GetElementCount(), start, end, [&mesh](int i) { return mesh.GetElement(i); });
}

void DrawBoxUnder(const CMatrix4& world, const CBox& box)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return;
    // The world matrix is multiplied onto the current one, so the camera's modelview must already
    // be loaded and modelview must be the current matrix mode.
    glPushMatrix();
    glMultMatrixf(world.m_af);
    box.DrawWireframe(*cache);
    glPopMatrix();
}

CAlphaTris* CreateAlphaTris()
{
    return new CAlphaTris;
}

void DestroyAlphaTris(CAlphaTris* triangles)
{
    delete triangles;
}

void RenderAlphaTris(CAlphaTris& triangles)
{
    if (CRenderStateCache::Instance())
        triangles.Render();
}

// --- Blob shadows --------------------------------------------------------------------------------

void BeginBlobShadows()
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return;
    // Only units above 0 are emptied here. One that cannot be selected is skipped, and one already
    // without a texture is not bound again.
    for (int unit = 3; unit >= 1; --unit)
        if (cache->SelectTextureUnit(unit) && cache->GetBoundTexture(unit + cache->GetBaseTextureUnit()) != -1)
            cache->BindTexture2D(-1);
    cache->SelectTextureUnit(0);
    // GL_REPLACE takes the shadow texture's colour as it is, without the vertex colour.
    cache->SetTexEnvMode(GL_REPLACE);
    cache->SetState(0x2500, 0);
    cache->SetCullMode(3);
}

// Belongs between BeginBlobShadows and EndBlobShadows, and changes the triangles it is given.
void DrawBlobShadow(CTextureEntry* texture, const float planeS[4], const float planeT[4],
                    CPagedArray<CTriangle>& triangles, int count)
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache || count <= 0)
        return;
    cache->SelectTextureUnit(0);
    cache->BindTexture2D(texture && texture->m_iGLName != -1 ? texture->m_iGLName : -1);
    // Object-linear s and t from the planes, q = 1.
    CMatrix4 planes = IdentityMatrix;
    // Each plane fills four consecutive floats, and a coordinate is the plane's dot product with
    // (x, y, z, 1). With planeS {0.1, 0, 0, 0.5}, a corner at x = 2 gets s = 0.7.
    for (int c = 0; c < 4; ++c)
    {
        planes.m_af[c] = planeS[c];
        planes.m_af[4 + c] = planeT[c];
        planes.m_af[8 + c] = 0.0f;
        planes.m_af[12 + c] = c == 3 ? 1.0f : 0.0f;
    }
    cache->SetTexGen(GL_OBJECT_LINEAR, 1 | 2 | 8, &planes, false);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < count; ++i)
    {
        CTriangle& triangle = *triangles.GetAt(i);
        // Skips walls, ceilings and nearly vertical faces. Written as a negated comparison, it
        // also skips a normal that is not a number.
        if (!(triangle.m_vNormal.y > 0.01f))
            continue;
        for (CVector3& corner : triangle.m_avCorner)
        {
            // Moved out by one normal, so that the shadow does not fight with the ground for the
            // same depth. The moved corner is stored in the caller's list, so drawing the same
            // list again would move it again.
            corner = corner.Add(triangle.m_vNormal);
            glVertex3f(corner.x, corner.y, corner.z);
        }
    }
    glEnd();
}

void EndBlobShadows()
{
    CRenderStateCache* cache = CRenderStateCache::Instance();
    if (!cache)
        return;
    cache->SelectTextureUnit(0);
    // Generation must go off, or later draws on this unit would get the shadow's coordinates in
    // place of their own. The cull mode set by BeginBlobShadows is not put back.
    cache->SetTexGen(0, 0);
    cache->BindTexture2D(-1);
    cache->SetTexEnvMode(GL_MODULATE);
    cache->SetState(0, 0);
}
