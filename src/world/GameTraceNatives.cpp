// The game-wide trace, collision, terrain and path-finding natives.
#include "world/GameTraceNatives.h"

#include "landscape/Landscape.h"
#include "physics/Physics.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/NativeSupport.h"

#include <algorithm>
#include <cmath>

using namespace WorldNatives;

namespace
{
// Selects the level's trace function in Trace. The flag mask and the excluded object are applied
// for TraceKindObjects alone; the other two kinds ignore them.
enum ETraceKind
{
    TraceKindTerrain,
    TraceKindObjects,
    TraceKindTrees,
};

// The level of the native's object (the object itself when it is a level).
CLevel* LevelOf(JNIEnv* env, jobject self)
{
    CGSObject* object = GetNativeObject<CGSObject>(env, self);
    // An object that is in no level gives null here. The kind is tested before the cast, so
    // callers get either a real CLevel or null and need no test beyond that.
    CGSObject* level = object ? object->GetLevel() : nullptr;
    return level && level->IsKindOf(EngineTypeModule) ? static_cast<CLevel*>(level) : nullptr;
}

// Traces are worked out in floats: past this a float holds a position only to 64 units or worse,
// and a segment reaching there would be traced beside where it goes.
constexpr float MaxTraceCoordinate = 1e9f;

// Whether the segment can be traced; refused, naming it, when an end lies beyond
// MaxTraceCoordinate on an axis.
bool Traceable(const CVector3& start, const CVector3& end)
{
    // The largest absolute value of the six coordinates decides, so one far axis is enough to
    // refuse the segment. From (0, 0, 0) to (0, -2e9, 5) the reach is 2e9, above 1e9, and the
    // trace is refused; a reach of exactly 1e9 still passes.
    const float reach = std::max({std::fabs(start.x), std::fabs(start.y), std::fabs(start.z), std::fabs(end.x),
                                  std::fabs(end.y), std::fabs(end.z)});
    if (reach <= MaxTraceCoordinate)
        return true;
    RefuseNativeCall("the segment from (%g, %g, %g) to (%g, %g, %g) reaches beyond %g on an axis, where a float holds "
                     "positions too coarsely to trace",
                     double(start.x), double(start.y), double(start.z), double(end.x), double(end.y), double(end.z),
                     double(MaxTraceCoordinate));
    return false;
}

// A segment trace: null without a hit; on a hit a Collision, and the end Vector holds the hit.
jobject Trace(JNIEnv* env, jobject self, jobject startVector, jobject endVector, ETraceKind kind, uint32_t flags,
              jobject excluded)
{
    CLevel* level = LevelOf(env, self);
    if (!level)
        return nullptr;
    CTraceRecord record;
    // The options must be set before the trace runs, since the normal it leaves in the record is
    // copied into the Collision afterwards.
    record.m_iOptions = CTraceRecord::WantNormal | CTraceRecord::WantParameter;
    if (kind == TraceKindObjects)
    {
        // The script's bits are added to the two that every object trace demands, so they can
        // narrow the choice but never widen it. Those two are 0x1 and 0x8: flags of 0 give a mask
        // of 0x9, and flags of 0x20 give 0x29.
        record.m_uFlagMask = flags | CControlObject::FlagCollidable | CControlObject::FlagTraceable;
        if (excluded)
        {
            // The 3 is the argument's place in the script call, the same in both natives that take
            // an excluded object. An object given without a usable engine object ends the call;
            // tracing on would ignore the exclusion the script asked for. A null one simply
            // excludes nothing.
            record.m_pExcluded = NativeArgument<CControlObject>(env, excluded, EngineTypeControlObject, 3);
            if (!record.m_pExcluded)
                return nullptr;
        }
    }
    const CVector3 start = VectorOf(startVector);
    // Not const, because the trace moves this copy to the hit point. The script's own Vector is
    // untouched until StoreVector.
    CVector3 end = VectorOf(endVector);
    if (!Traceable(start, end))
        return nullptr;
    // All three functions share one result convention and one record. On a hit the end has become
    // the hit point, so the distance worked out below is that from the start to the hit and not
    // the segment's full length: a start of (0, 0, 0) and a hit at (3, 0, 4) give 5.
    const int hit = kind == TraceKindTerrain ? level->TraceTerrain(start, end, &record)
                    : kind == TraceKindObjects ? level->TraceObjects(start, end, &record)
                                               : level->TraceTrees(start, end, &record);
    if (hit == TraceHitNothing)
        return nullptr;
    CJavaTypeCache* cache = TypeCache();
    jobject collision = cache ? cache->NewCollision() : nullptr;
    // Making the Collision can raise a Java exception, and JNI allows few calls while one is
    // pending, so it is dealt with before the object is used.
    CScriptManager::Instance()->CheckJavaException();
    if (!collision)
        return nullptr;
    // The distance in double: a float's square of a long one is infinite.
    const double distance = std::hypot(double(end.x) - start.x, double(end.y) - start.y, double(end.z) - start.z);
    // Terrain and tree hits carry no object: their Collision gets null and the element -1. The
    // kind is tested as well as the pointer, so the record's object fields count for object traces
    // alone.
    const bool objects = kind == TraceKindObjects && record.m_pHitObject;
    cache->SetCollision(collision, record.m_vNormal, float(distance),
                        objects ? record.m_pHitObject->GetPeer() : nullptr, objects ? record.m_iHitElement : -1);
    // Done last, once the Collision has been filled. On every path that returns null the script's
    // end Vector therefore keeps its old value.
    StoreVector(endVector, end);
    return collision;
}

// Line of sight from this object to the other: the nearest hit of terrain, objects and trees
// must be the other object.
uint8_t CheckTrace(JNIEnv* env, jobject self, jobject otherObject, const CVector3& startOffset,
                   const CVector3& endOffset, bool absolute)
{
    auto* object = ObjectOf<CControlObject>(env, self, EngineTypeControlObject);
    CLevel* level = object ? object->GetOwningLevel() : nullptr;
    // Both objects must resolve before any position is read. The 1 is the other object's place
    // among the script's arguments.
    auto* other = NativeArgument<CControlObject>(env, otherObject, EngineTypeControlObject, 1);
    if (!level || !other)
        return false;
    // With absolute set, the two vectors are the end points themselves. Otherwise they are added
    // to the objects' world positions without being turned with them: an object at (10, 0, 0) with
    // an offset of (0, 2, 0) starts the segment at (10, 2, 0).
    const CVector3 start = absolute ? startOffset : object->GetWorldPosition().Add(startOffset);
    CVector3 end = absolute ? endOffset : other->GetWorldPosition().Add(endOffset);
    if (!Traceable(start, end))
        return false;
    CTraceRecord record;
    // The segment usually starts inside or close to this object, which would otherwise block its
    // own view.
    record.m_pExcluded = object;
    // Meeting nothing counts as false too: the segment has to reach the other object, so an offset
    // that leads past it fails even in open space. The moved end is dropped, as the script gets
    // just yes or no.
    return level->TraceAll(start, end, &record) == TraceHitObject && record.m_pHitObject == other;
}

// Null both when the object has no level and when the level has no path finder; callers treat the
// two alike.
CPathFinder* PathFinderOf(JNIEnv* env, jobject self)
{
    CLevel* level = LevelOf(env, self);
    return level ? level->GetPathFinder() : nullptr;
}
}  // namespace

jobject CGameTraceNatives::JAVA_TraceTerrain(JNIEnv* env, jobject self, jobject start, jobject end)
{
    // The flags and the excluded object are placeholders here, as Trace does not read them for
    // terrain.
    return Trace(env, self, start, end, TraceKindTerrain, 0, nullptr);
}

jobject CGameTraceNatives::JAVA_TraceObjects(JNIEnv* env, jobject self, jobject start, jobject end)
{
    return Trace(env, self, start, end, TraceKindObjects, 0, nullptr);
}

jobject CGameTraceNatives::JAVA_TraceObjectsExclude(JNIEnv* env, jobject self, jobject start, jobject end,
                                                    jobject excluded)
{
    return Trace(env, self, start, end, TraceKindObjects, 0, excluded);
}

jobject CGameTraceNatives::JAVA_TraceObjectsWithFlags(JNIEnv* env, jobject self, jobject start, jobject end,
                                                      int32_t flags)
{
    return Trace(env, self, start, end, TraceKindObjects, uint32_t(flags), nullptr);
}

jobject CGameTraceNatives::JAVA_TraceObjectsWithFlagsExclude(JNIEnv* env, jobject self, jobject start, jobject end,
                                                             jobject excluded, int32_t flags)
{
    // The script gives the excluded object before the flags, while Trace takes the flags first.
    return Trace(env, self, start, end, TraceKindObjects, uint32_t(flags), excluded);
}

jobject CGameTraceNatives::JAVA_TraceTrees(JNIEnv* env, jobject self, jobject start, jobject end)
{
    return Trace(env, self, start, end, TraceKindTrees, 0, nullptr);
}

uint8_t CGameTraceNatives::JAVA_CheckTrace(JNIEnv* env, jobject self, jobject other, jobject offset,
                                           jobject otherOffset)
{
    return CheckTrace(env, self, other, VectorOf(offset), VectorOf(otherOffset), false);
}

uint8_t CGameTraceNatives::JAVA_CheckTraceAbsolute(JNIEnv* env, jobject self, jobject other, jobject start,
                                                   jobject end)
{
    // The points replace the objects' positions, but this object is still left out of the trace
    // and the other must still be the one hit.
    return CheckTrace(env, self, other, VectorOf(start), VectorOf(end), true);
}

float CGameTraceNatives::JAVA_TerrainHeight(JNIEnv* env, jobject self, float x, float z)
{
    CLevel* level = LevelOf(env, self);
    CTerrain* terrain = level ? level->GetTerrain() : nullptr;
    // 0 can also be a real height, so the result alone does not tell a script whether there is
    // terrain.
    return terrain ? terrain->GetHeight(x, z, nullptr, 0) : 0.0f;
}

jobject CGameTraceNatives::JAVA_GetTerrainSize(JNIEnv* env, jobject self)
{
    CLevel* level = LevelOf(env, self);
    CVector3 size;
    // GetTerrainSize fills the size and reports whether it could, so the Vector is made just from
    // a size that was set.
    return level && level->GetTerrainSize(size) ? NewVector(size) : nullptr;
}

void CGameTraceNatives::JAVA_TerrainBlocksMove(JNIEnv*, jobject, uint8_t blocks)
{
    // Each of the three switch natives changes its own flag and leaves the other two alone. The
    // switches belong to no object or level, which is why these natives ignore their object and
    // are registered with WithoutObject.
    BlockMoveSwitches().m_bTerrain = blocks != 0;
}

void CGameTraceNatives::JAVA_TreesBlockMove(JNIEnv*, jobject, uint8_t blocks)
{
    BlockMoveSwitches().m_bTrees = blocks != 0;
}

void CGameTraceNatives::JAVA_ObjectsBlockMove(JNIEnv*, jobject, uint8_t blocks)
{
    BlockMoveSwitches().m_bObjects = blocks != 0;
}

void CGameTraceNatives::JAVA_SetEllipsoid(JNIEnv* env, jobject self, float radius, float height, float lift)
{
    if (auto* object = ObjectOf<CModelObject>(env, self, EngineTypeMeshObject))
        object->SetEllipsoid(radius, height, lift);
}

// The settings go to the path finder of the object's level, so they hold for every object that
// searches there and not for the caller alone.
void CGameTraceNatives::JAVA_ConfigurePathFinder(JNIEnv* env, jobject self, int32_t steps, uint8_t clearance,
                                                 uint8_t straightLines)
{
    CPathFinder* finder = PathFinderOf(env, self);
    if (!finder)
        return;
    finder->SetMaxSteps(steps);
    finder->SetClearance(clearance != 0);
    finder->ResetStats();
    finder->SetStraightLines(straightLines != 0);
    finder->ResetStats();
}

jobjectArray CGameTraceNatives::JAVA_FindPath(JNIEnv* env, jobject self, jobject start, jobject goal)
{
    CPathFinder* finder = PathFinderOf(env, self);
    if (!finder)
        return nullptr;
    // The search writes x and z: every point starts at the start's height.
    static CVector3 points[CPathFinder::MaxPathPoints];
    const CVector3 from = VectorOf(start);
    // The buffer is static and shared by all calls, so it still holds the last path until this
    // loop overwrites it. For the same reason two searches must not run at once.
    for (CVector3& point : points)
        point = from;
    // Goes in as the room in the buffer and comes back as the number of points found.
    int count = CPathFinder::MaxPathPoints;
    finder->FindPath(from, VectorOf(goal), points, count);
    if (count <= 0)
        return nullptr;
    // The first point is made ahead of the array because its class is needed to create one.
    jobject first = NewVector(points[0]);
    if (!first)
        return nullptr;
    jclass vectorClass = env->GetObjectClass(first);
    // NewObjectArray puts the first Vector into every slot, so slot 0 is already right. With a
    // count of 3, slots 0 to 2 all hold it until the loop below replaces 1 and 2.
    jobjectArray array = env->NewObjectArray(count, vectorClass, first);
    env->DeleteLocalRef(vectorClass);
    // The array keeps its own reference to the Vector, so the local one can go.
    env->DeleteLocalRef(first);
    CScriptManager::Instance()->CheckJavaException();
    if (!array)
        return nullptr;
    // One Vector per point inside a frame of their own, so long paths never run out of local
    // references; the array outlives the frame.
    CJavaLocalFrame frame(env, count + 16);
    // Starts at 1 because slot 0 was filled on creation. The frame has room for one reference per
    // point and 16 to spare, 271 for a path of 255 points.
    for (int i = 1; i < count; ++i)
        env->SetObjectArrayElement(array, i, NewVector(points[i]));
    return array;
}

void CGameTraceNatives::RegisterNatives()
{
    // The Nullable marks count arguments from 1. Those of the traces cover the start, the end and,
    // where there is one, the excluded object; FindPath has none, so both its points are required.
    static constexpr SNativeEntry GameNatives[] = {
        Native<&JAVA_TraceTerrain>("TraceTerrain", "(LVector;LVector;)LCollision;",
                "Segment trace against the level's terrain; on a hit the end Vector moves to it").Nullable(1).Nullable(2),
        Native<&JAVA_TraceObjects>("TraceObjects", "(LVector;LVector;)LCollision;",
                "Segment trace against the objects of the level's grid whose flag word holds 0x1 and 0x8 (every "
                "object's does at first; ClearFlag(0x8) hides one from traces); the end Vector moves to the hit")
            .Nullable(1).Nullable(2),
        Native<&JAVA_TraceObjectsExclude>("TraceObjectsExclude", "(LVector;LVector;LControlObject;)LCollision;",
                "As TraceObjects, never hitting the given object").Nullable(1).Nullable(2).Nullable(3),
        Native<&JAVA_TraceObjectsWithFlags>("TraceObjectsWithFlags", "(LVector;LVector;I)LCollision;",
                "As TraceObjects, for objects whose flag word also holds the given bits").Nullable(1).Nullable(2),
        Native<&JAVA_TraceObjectsWithFlagsExclude>("TraceObjectsWithFlagsExclude",
                "(LVector;LVector;LControlObject;I)LCollision;",
                "As TraceObjectsWithFlags, never hitting the given object").Nullable(1).Nullable(2).Nullable(3),
        Native<&JAVA_TraceTrees>("TraceTrees", "(LVector;LVector;)LCollision;",
                "Segment trace against the level's trees; on a hit the end Vector moves to it").Nullable(1).Nullable(2),
        Native<&JAVA_TerrainHeight>("TerrainHeight", "(FF)F",
                "The height of the level's terrain at (x, z); 0 without terrain. Past the terrain's edges the "
                "edge's slope goes on, though no ground does: traces meet nothing there"),
        Native<&JAVA_GetTerrainSize>("GetTerrainSize", "()LVector;",
                "The size of the level's terrain along x, y, z; null without terrain"),
        Native<&JAVA_TerrainBlocksMove>("TerrainBlocksMove", "(Z)V",
                "Whether the terrain stops moving objects (all levels, until set again)").WithoutObject(),
        Native<&JAVA_TreesBlockMove>("TreesBlockMove", "(Z)V",
                "Whether trees stop moving objects (all levels, until set again)").WithoutObject(),
        Native<&JAVA_ObjectsBlockMove>("ObjectsBlockMove", "(Z)V",
                "Whether objects stop other moving objects (all levels, until set again)").WithoutObject(),
        Native<&JAVA_ConfigurePathFinder>("ConfigurePathFinder", "(IZZ)V",
                "Sets the level's path search: its step limit (1 to 254), 3 x 3 clearance and the straight-line "
                "shortcut"),
        Native<&JAVA_FindPath>("FindPath", "(LVector;LVector;)[LVector;",
                "A path on the level's path map from start to goal (at most 255 points; the start first), its "
                "points at the start's height (y) but for the goal of a straight line taken as it is. A start with "
                "no free cell beside it (off the map, where every cell counts as blocked, or walled in) gives one "
                "point, the centre of its cell, and no warning; null without a path map"),
    };
    RegisterNativeTable("GameObject", EngineTypeGameObject, GameNatives);
    // These sit on ControlObject because CheckTrace needs a world position for its own object.
    // Argument 1, the object to be seen, carries no Nullable mark, while both vectors do.
    static constexpr SNativeEntry ControlNatives[] = {
        Native<&JAVA_CheckTrace>("CheckTrace", "(LControlObject;LVector;LVector;)Z",
                "Whether the segment from this object to the other (each plus an offset) meets the other first")
            .Nullable(2).Nullable(3),
        Native<&JAVA_CheckTraceAbsolute>("CheckTraceAbsolute", "(LControlObject;LVector;LVector;)Z",
                "Whether the segment between the two points meets the other object first").Nullable(2).Nullable(3),
    };
    RegisterNativeTable("ControlObject", EngineTypeControlObject, ControlNatives);
    // Kept on MeshObject to match JAVA_SetEllipsoid, which works on a CModelObject and does
    // nothing for other kinds.
    static constexpr SNativeEntry MeshNatives[] = {
        Native<&JAVA_SetEllipsoid>("SetEllipsoid", "(FFF)V",
                "Sets the collision ellipsoid (radius, height, lift of its centre) and the local box with it"),
    };
    RegisterNativeTable("MeshObject", EngineTypeMeshObject, MeshNatives);
}
