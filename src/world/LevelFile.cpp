// A level's part of the module file: its chunks, and the linking of children to parents once
// every chunk has been read.
#include "world/Level.h"

#include "core/Log.h"
#include "landscape/Landscape.h"
#include "platform/ByteOrder.h"
#include "script/Script.h"
#include "world/Camera.h"
#include "world/ControlObject.h"
#include "world/ModelObject.h"
#include "world/ObjectFactory.h"
#include "world/TrackCamera.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// These ids are part of the file format. ChunkHandler and SaveData share them, so a changed value
// would make existing module files read wrongly.
constexpr uint16_t ChunkTerrain = 1;
constexpr uint16_t ChunkGrid = 2;
constexpr uint16_t ChunkObject = 3;
constexpr uint16_t ChunkFog = 7;
constexpr uint16_t ChunkTrees = 8;
constexpr uint16_t ChunkSky = 9;
constexpr uint16_t ChunkEmpty = 16;
constexpr uint16_t ChunkGrass = 17;
constexpr uint16_t ChunkNextObjectId = 19;
constexpr uint16_t ChunkWater = 25;
constexpr uint16_t ChunkTrackCameras = 28;

// Payload sizes in bytes: eight 4-byte floats for the grid, one 4-byte integer for the next object
// id. ReadFixed compares chunks with them, so they must follow any change to the fields SaveData
// writes.
constexpr int GridSize = 32;
constexpr int NextObjectIdSize = 4;

// The module file being read, for messages.
const char* LoadingPath()
{
    const std::string& path = CGSObject::GetLoadingPath();
    return path.empty() ? "the module file" : path.c_str();
}

// A fixed-size chunk's payload, or false (reported) when its size is not the expected one or the
// file ends first.
bool ReadFixed(FILE* file, uint16_t id, int size, uint8_t* out, int expected)
{
    // On a size mismatch nothing is read and out keeps what it held, so callers must not decode it
    // after a false. ChunkHandler still returns true in that case, and the level keeps its earlier
    // values.
    if (size != expected)
    {
        CrashLogPrintf("[CLevel::ReadChunk] Chunk %d holds %d bytes instead of %d - skipped\n", int(id), size,
                       expected);
        return false;
    }
    if (fread(out, 1, size_t(expected), file) != size_t(expected))
    {
        CrashLogPrintf("[CLevel::ReadChunk] The file ends inside chunk %d of %s (it is cut short)\n", int(id),
                       LoadingPath());
        return false;
    }
    return true;
}

bool IsFiniteMatrix(const CMatrix4& matrix)
{
    // A single NaN or infinity among the elements is enough to fail the whole matrix.
    for (float value : matrix.m_af)
        if (!std::isfinite(value))
            return false;
    return true;
}

// A part's chunks, or an empty chunk for a missing part.
void WritePart(FILE* file, uint16_t id, CSerializableObject* part)
{
    // The chunk is begun and ended for a null part too, so the reader meets it with size 0. For
    // trees and sky, ChunkHandler remembers that size for the next save.
    BeginChunk(file, id);
    if (part)
        part->Save(file);
    EndChunk(file, id);
}
}  // namespace

// Reads one chunk into the level and returns true once it is dealt with, even when a fixed-size
// chunk was rejected. Chunks take effect as they come, so their order in the file matters: the
// grid chunk builds m_Grid, and object chunks insert into it.
bool CLevel::ChunkHandler(FILE* file, uint16_t id, int size)
{
    switch (id)
    {
    case ChunkTerrain:
        // A new terrain is made even for a chunk of size 0. SaveData therefore leaves this chunk
        // out when the level has no terrain.
        m_pTerrain = std::make_unique<CTerrain>();
        m_pTerrain->LoadChunks(file, size);
        return true;
    case ChunkGrid:
    {
        uint8_t bytes[GridSize];
        if (!ReadFixed(file, id, size, bytes, GridSize))
            return true;
        CBox bounds;
        // The floats are paired by axis, minimum then maximum: x at 0 and 4, y at 8 and 12, z at
        // 16 and 20. The cell sizes for x and z follow at 24 and 28. SaveData must write the same
        // order.
        bounds.m_vMin.Set(ReadF32LE(bytes), ReadF32LE(bytes + 8), ReadF32LE(bytes + 16));
        bounds.m_vMax.Set(ReadF32LE(bytes + 4), ReadF32LE(bytes + 12), ReadF32LE(bytes + 20));
        m_Grid.Build(ReadF32LE(bytes + 24), ReadF32LE(bytes + 28), bounds);
        return true;
    }
    case ChunkObject:
    {
        ConsolePrintf("Loading level object begin\n");
        // The expected type passed here is what the casts to CControlObject below rely on. A null
        // result is logged and the chunk still counts as handled.
        CGSObject* object = ChunkLoadGSObject(file, size, EngineTypeControlObject, this);
        if (object && !IsFiniteMatrix(static_cast<CControlObject*>(object)->GetLocalMatrix()))
        {
            // Nothing could place, draw or collide it, and its box would cover every cell.
            CrashLogPrintf("[CLevel::ReadChunk] Object %s in %s has a matrix that is not finite - refused\n",
                           object->GetName().c_str(), LoadingPath());
            // The object is deleted before it is inserted into m_Grid. A parent that lists its id
            // then finds no such object in LoadChunks and skips the entry.
            delete object;
            object = nullptr;
        }
        if (object)
        {
            auto* controlObject = static_cast<CControlObject*>(object);
            // The object is taken out of its present grid before it enters this level's. The place
            // it gets now ignores any parent, so LoadChunks inserts it again once the links are
            // made.
            CObjectGrid::Remove(controlObject);
            m_Grid.Insert(controlObject);
            ConsolePrintf("Loading level object end, java class: %s, name: %s\n",
                          object->GetClass() ? object->GetClass()->m_sName.c_str() : "", object->GetName().c_str());
        }
        else
            ConsolePrintf("Loading level object end - no object!\n");
        return true;
    }
    case ChunkFog:
    {
        uint8_t bytes[SFogRecord::Size];
        if (!ReadFixed(file, id, size, bytes, SFogRecord::Size))
            return true;
        SFogRecord fog;
        fog.m_fRed = ReadF32LE(bytes);
        fog.m_fGreen = ReadF32LE(bytes + 4);
        fog.m_fBlue = ReadF32LE(bytes + 8);
        fog.m_fDensity = ReadF32LE(bytes + 12);
        fog.m_fStart = ReadF32LE(bytes + 16);
        fog.m_fEnd = ReadF32LE(bytes + 20);
        fog.m_iFlags = ReadS32LE(bytes + 24);
        SetFogRecord(fog);
        // The far distance of the current view's camera follows the fog end. Without a current
        // view, or a camera in it, the fog record alone is set.
        if (CView* view = m_Views.GetCurrent())
            if (CCamera* camera = view->GetCamera())
                camera->SetProjection(CCamera::DefaultFieldOfView, CCamera::DefaultNear, fog.m_fEnd, false);
        return true;
    }
    case ChunkTrees:
        // Levels loaded after GameObject.DisableTrees have neither trees nor grass.
        if (TreesDisabled())
            return fseek(file, size, SEEK_CUR) == 0;
        m_pTrees = std::make_unique<CTrees>(this);
        m_pTrees->LoadChunks(file, size);
        // The size is remembered so that SaveData can write an empty chunk back as long as the
        // trees still have no type.
        m_bTreesFromEmptyChunk = size == 0;
        RebuildGrass();
        return true;
    case ChunkSky:
        m_pSky = std::make_unique<CSky>();
        m_pSky->LoadChunks(file, size);
        // SaveData goes by this flag alone: while it is set, the sky is written as an empty chunk
        // whatever m_pSky holds.
        m_bSkyFromEmptyChunk = size == 0;
        return true;
    case ChunkGrass:
        if (TreesDisabled())
            return fseek(file, size, SEEK_CUR) == 0;
        // SaveData writes grass after trees, so on reading back this field replaces whatever grass
        // the level held after RebuildGrass.
        m_pGrass = std::make_unique<CGrassField>();
        m_pGrass->LoadChunks(file, size);
        return true;
    case ChunkNextObjectId:
    {
        uint8_t bytes[NextObjectIdSize];
        if (ReadFixed(file, id, size, bytes, NextObjectIdSize))
            m_iNextObjectId = ReadS32LE(bytes);
        return true;
    }
    case ChunkWater:
        // An existing water object is kept and loaded into, whereas terrain, trees, sky and grass
        // are made anew for their chunk.
        if (!m_pWater)
            m_pWater = std::make_unique<CWater>(this);
        m_pWater->LoadChunks(file, size);
        return true;
    case ChunkTrackCameras:
        // m_pTrackCameras is used without a test here and in SaveData, so it must exist before a
        // level is read or written.
        m_pTrackCameras->Read(file, size);
        return true;
    default:
        // Chunk 16 takes this road too.
        return CGSObject::ChunkHandler(file, id, size);
    }
}

void CLevel::LoadChunks(FILE* file, int payloadSize)
{
    // This call reads the chunks, through ChunkHandler. It has to finish first, because the
    // linking below needs the objects of the whole file in m_Grid.
    CGSObject::LoadChunks(file, payloadSize);

    // Children were read before or after their parents: attach them now, each to the parent
    // whose chunk 21 lists its object id (the last list naming it wins). The links are made
    // deepest parent first, each only linked, and every object is gridded once at the end: a
    // chain of N objects linked and re-gridded link by link would cost N * N.
    ConsolePrintf("Linking controlobject hierarchy...");
    CPooledList<CControlObject> objects(WorldNodePool());
    m_Grid.GatherAll(objects);
    std::unordered_map<int32_t, CControlObject*> byId;
    // emplace keeps the first object met for an id. A later object with the same id cannot be
    // found as a child, but its own child list is still followed.
    for (CControlObject* object : objects)
        byId.emplace(object->GetObjectId(), object);
    std::vector<CControlObject*> order;  // the objects in list order
    std::vector<std::pair<CControlObject*, CControlObject*>> listed;  // parent, child, as listed
    std::unordered_map<CControlObject*, CControlObject*> parentOf;
    for (CControlObject* parent : objects)
    {
        order.push_back(parent);
        for (int32_t childId : parent->GetPendingChildIds())
        {
            auto found = byId.find(childId);
            // Ids that match no loaded object are passed over, and so is an object that lists
            // itself.
            if (found == byId.end() || found->second == parent)
                continue;
            listed.emplace_back(parent, found->second);
            // A later list overwrites an earlier one. If A and then B list the same child,
            // parentOf ends at B while both pairs stay in listed, to be sorted out below.
            parentOf[found->second] = parent;
        }
        parent->ClearPendingChildIds();
    }
    // Without any link the objects keep the grid places ChunkHandler gave them.
    if (!parentOf.empty())
    {
        // Depths in the listed hierarchy; a loop is cut where the walk comes back to itself.
        std::unordered_map<CControlObject*, int> depthOf;
        std::unordered_set<CControlObject*> onPath;
        std::vector<CControlObject*> path;
        for (CControlObject* start : order)
        {
            path.clear();
            onPath.clear();
            // Starting at -1 gives a root depth 0. With C under B under A and the walk starting at
            // C, the path is C, B, A, and going back over it sets A to 0, B to 1 and C to 2. Had B
            // been known as 1, the walk would stop there and C would get 2 directly.
            int depth = -1;
            for (CControlObject* walk = start; walk;)
            {
                if (auto known = depthOf.find(walk); known != depthOf.end())
                {
                    depth = known->second;
                    break;
                }
                if (!onPath.insert(walk).second)
                {
                    // Say A is listed under B and B under A. From A the path is A, B, and then A
                    // comes up again, so B loses its parent. B gets depth 0 and A, still under B,
                    // gets 1.
                    parentOf.erase(path.back());  // the link that closes the loop
                    break;
                }
                path.push_back(walk);
                auto parent = parentOf.find(walk);
                walk = parent == parentOf.end() ? nullptr : parent->second;
            }
            for (auto it = path.rbegin(); it != path.rend(); ++it)
                depthOf[*it] = ++depth;
        }
        // Each child once, under the last parent listing it, in the order listed.
        std::vector<std::pair<CControlObject*, CControlObject*>> links;
        // A pair is taken when it agrees with parentOf, and the entry is then erased. That drops
        // overruled parents, links cut from loops, and repeats of a child within one list.
        for (const auto& link : listed)
            if (auto parent = parentOf.find(link.second); parent != parentOf.end() && parent->second == link.first)
            {
                links.push_back(link);
                parentOf.erase(parent);
            }
        // With A over B over C, the link B to C (parent depth 1) is made before A to B (parent
        // depth 0). Links of equal depth keep their listed order, so siblings are attached as the
        // file lists them.
        std::stable_sort(links.begin(), links.end(), [&](const auto& a, const auto& b) {
            return depthOf[a.first] > depthOf[b.first];
        });
        for (const auto& [parent, child] : links)
            parent->LinkLoadedChild(child);
        for (CControlObject* object : order)
        {
            // The returned matrix is not used. The call comes first so that the world matrix is
            // worked out through the new parents before the grid places the object.
            object->GetWorldMatrix();
            m_Grid.Insert(object);
        }
    }
    ConsolePrintf("done\n");
    ConsolePrintf("Linking portal hierarchy begin\n");
    // Portals are linked after the hierarchy, so that buildings are placed in the portal system
    // with their final parents and grid places.
    LinkPortals(objects);
    ConsolePrintf("Linking portal hierarchy end\n");
    ConsolePrintf("And now the larch.\n");
}

// Turns the portal links read from the file, which name an element and a destination id, into an
// element index and an object handle. Links that cannot be resolved are removed, and a building
// with at least one good link is marked as a portal object.
void CLevel::LinkPortals(CPooledList<CControlObject>& objects)
{
    const CWorldHost* host = CWorldHost::Instance();
    const bool hostMode = host && host->IsHostMode();
    // Scans the list from the start for each link, so the first mesh object with the id wins.
    // Other kinds of object with that id are ignored.
    auto meshObjectWithId = [&objects](int32_t id) -> CModelObject* {
        for (CControlObject* object : objects)
            if (object->GetObjectId() == id && object->IsKindOf(EngineTypeMeshObject))
                return static_cast<CModelObject*>(object);
        return nullptr;
    };
    for (CControlObject* object : objects)
    {
        if (!object->IsKindOf(EngineTypeMeshObject))
            continue;
        auto* building = static_cast<CModelObject*>(object);
        bool linked = false;
        std::vector<std::unique_ptr<CPortalLink>>& links = building->GetPortalLinks();
        // The index moves on only past a link that is kept. After a removal the next link is
        // expected at the same index.
        for (size_t i = 0; i < links.size();)
        {
            CPortalLink& link = *links[i];
            CModelObject* destination = link.m_iDestinationId != -1 ? meshObjectWithId(link.m_iDestinationId) : nullptr;
            const int element = building->FindElement(link.m_sName);
            // A link needs its named element in the building, and either a destination that was
            // found or the id -1, which means outdoors.
            if (element >= 0 && (link.m_iDestinationId == -1 || destination))
            {
                link.m_iElement = element;
                // Handle 0 marks a link that leads outdoors.
                link.m_iDestinationHandle = destination ? destination->GetHandle() : 0;
                ConsolePrintf("PORTAL LINKING: connection from %s thru %s to %s established\n",
                              building->GetName().c_str(), link.m_sName.c_str(),
                              destination ? destination->GetName().c_str() : "outdoor");
                linked = true;
                ++i;
                continue;
            }
            // The message is printed before the removal, because link refers to the entry that
            // RemovePortalLink takes out.
            ConsolePrintf("PORTAL LINKING: connection from %s thru %s to obj with ID %i removed%s%s!\n",
                          building->GetName().c_str(), link.m_sName.c_str(), int(link.m_iDestinationId),
                          element < 0 ? ", no element" : "", destination ? "" : ", no dst object");
            building->RemovePortalLink(i);
        }
        if (!linked)
            continue;
        building->SetFlags(building->GetFlags() | CControlObject::FlagPortal);
        // In host mode the building is given a second flag instead of being placed in the portal
        // system. With no CWorldHost instance it is placed.
        if (hostMode)
            building->SetFlags(building->GetFlags() | CControlObject::FlagPortalWalk);
        else
            building->PlaceInPortalSystem();
    }
}

// Writes what ChunkHandler reads, and the two must change together. The grid chunk goes ahead of
// the object chunks, so that on loading m_Grid is built before anything is inserted.
void CLevel::SaveData(FILE* file)
{
    BeginChunk(file, ChunkFog);
    WriteF32(file, m_Fog.m_fRed);
    WriteF32(file, m_Fog.m_fGreen);
    WriteF32(file, m_Fog.m_fBlue);
    WriteF32(file, m_Fog.m_fDensity);
    WriteF32(file, m_Fog.m_fStart);
    WriteF32(file, m_Fog.m_fEnd);
    WriteS32(file, m_Fog.m_iFlags);
    EndChunk(file, ChunkFog);

    const CBox& bounds = m_Grid.GetBounds();
    BeginChunk(file, ChunkGrid);
    WriteF32(file, bounds.m_vMin.x);
    WriteF32(file, bounds.m_vMax.x);
    WriteF32(file, bounds.m_vMin.y);
    WriteF32(file, bounds.m_vMax.y);
    WriteF32(file, bounds.m_vMin.z);
    WriteF32(file, bounds.m_vMax.z);
    WriteF32(file, m_Grid.GetCellSizeX());
    WriteF32(file, m_Grid.GetCellSizeZ());
    EndChunk(file, ChunkGrid);

    BeginChunk(file, ChunkEmpty);
    EndChunk(file, ChunkEmpty);
    if (m_pTerrain)
        WritePart(file, ChunkTerrain, m_pTerrain.get());
    // Trees read from an empty chunk, still without a type, are saved as they were read.
    const bool emptyTrees = m_bTreesFromEmptyChunk && m_pTrees && m_pTrees->GetTypeCount() == 0;
    WritePart(file, ChunkTrees, emptyTrees ? nullptr : m_pTrees.get());

    CPooledList<CControlObject> objects(WorldNodePool());
    m_Grid.GatherAll(objects);
    // Parents and children are written alike as separate object chunks, and LoadChunks joins them
    // again by object id. Objects that decline to be saved with the level are left out.
    for (CControlObject* object : objects)
        if (object->IsSavedWithLevel())
            WritePart(file, ChunkObject, object);

    WritePart(file, ChunkSky, m_bSkyFromEmptyChunk ? nullptr : m_pSky.get());
    WritePart(file, ChunkGrass, m_pGrass.get());
    BeginChunk(file, ChunkNextObjectId);
    WriteS32(file, m_iNextObjectId);
    EndChunk(file, ChunkNextObjectId);
    WritePart(file, ChunkWater, m_pWater.get());
    BeginChunk(file, ChunkTrackCameras);
    m_pTrackCameras->Write(file);
    EndChunk(file, ChunkTrackCameras);
    CGSObject::SaveData(file);
}
