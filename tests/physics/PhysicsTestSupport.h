#pragma once

// A small world for physics without the world: a level of terrain triangles and bodies, bodies
// with a shape, triangles of their own (collision types 1 and 2) or a cylinder, and a recorder
// of the handlers physics raises.
#include "core/MathDispatch.h"
#include "physics/Physics.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Declared ahead because a body keeps a pointer to its level, while the level's own code needs the
// complete body.
class CFakeLevel;

// Two triangles of a quad a, b, c, d (counter-clockwise seen from the side it faces).
inline void AddQuad(std::vector<CTriangle>& triangles, const CVector3& a, const CVector3& b, const CVector3& c,
                    const CVector3& d)
{
    // The quad is split along the diagonal from a to c. Both halves keep the winding of the quad,
    // so their normals agree if the four corners are coplanar.
    for (const CTriangle& t : {CTriangle {{a, b, c}, {}}, CTriangle {{a, c, d}, {}}})
    {
        CTriangle triangle = t;
        const CVector3 e1 = triangle.m_avCorner[1].Subtract(triangle.m_avCorner[0]);
        const CVector3 e2 = triangle.m_avCorner[2].Subtract(triangle.m_avCorner[0]);
        e1.Cross(triangle.m_vNormal, e2);
        // The normal is the cross product of the edges from corner 0, so corner order alone
        // decides the facing. For the floor below, edges (0, 0, 2s) and (2s, 0, 2s) give (0, 4s²,
        // 0), which normalizes to +y.
        CMathDispatch::Normalize(&triangle.m_vNormal, &triangle.m_vNormal);
        triangles.push_back(triangle);
    }
}

// The plane x = x0 over y and z in [-size, size], facing +x (or -x).
inline void AddWallX(std::vector<CTriangle>& triangles, float x0, float size, bool facingPlusX = true)
{
    // Swapping the second and fourth corners reverses the winding, and with it the normal, while
    // the wall covers the same square.
    if (facingPlusX)
        AddQuad(triangles, {x0, -size, -size}, {x0, size, -size}, {x0, size, size}, {x0, -size, size});
    else
        AddQuad(triangles, {x0, -size, -size}, {x0, -size, size}, {x0, size, size}, {x0, size, -size});
}

// The plane y = y0 over x and z in [-size, size], facing up.
inline void AddFloor(std::vector<CTriangle>& triangles, float y0, float size)
{
    AddQuad(triangles, {-size, y0, -size}, {-size, y0, size}, {size, y0, size}, {size, y0, -size});
}

// Compares the triangle's bounding box with the box, so a slanted triangle may count although its
// surface misses the box. Touching faces count too, which keeps flat triangles, whose boxes have
// no thickness.
inline bool Overlaps(const CTriangle& t, const CBox& box)
{
    CVector3 lo = t.m_avCorner[0], hi = t.m_avCorner[0];
    for (const CVector3& c : t.m_avCorner)
    {
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    return lo.x <= box.m_vMax.x && hi.x >= box.m_vMin.x && lo.y <= box.m_vMax.y && hi.y >= box.m_vMin.y &&
           lo.z <= box.m_vMax.z && hi.z >= box.m_vMin.z;
}

// Appends the triangles overlapping box, scaled as the gatherers of the world do.
inline int AppendScaled(CPagedArray<CTriangle>& list, const std::vector<CTriangle>& triangles, const CBox& box,
                        const CVector3& scale)
{
    int added = 0;
    for (const CTriangle& t : triangles)
    {
        // The box is compared with the unscaled corners; scale applies only to what is written
        // out. A caller must therefore pass the box in the triangles' own space.
        if (!Overlaps(t, box))
            continue;
        // Asking for the element at the current count is how an entry is appended here, and the
        // next round relies on the count having risen.
        CTriangle* out = list.GetAt(list.GetCount());
        for (int i = 0; i < 3; ++i)
            out->m_avCorner[i] = {t.m_avCorner[i].x * scale.x, t.m_avCorner[i].y * scale.y, t.m_avCorner[i].z * scale.z};
        // The normal is worked out again from the scaled corners because uneven scaling tilts it.
        // A slope along (1, 1) with normal (-0.707, 0.707), scaled by 0.5 in y, runs along (1,
        // 0.5) and has normal (-0.447, 0.894).
        const CVector3 e1 = out->m_avCorner[1].Subtract(out->m_avCorner[0]);
        const CVector3 e2 = out->m_avCorner[2].Subtract(out->m_avCorner[0]);
        e1.Cross(out->m_vNormal, e2);
        CMathDispatch::Normalize(&out->m_vNormal, &out->m_vNormal);
        ++added;
    }
    return added;
}

// A movable body: a shape, the words, a movement state, a world matrix; as an obstacle a
// cylinder, or triangles of its own for collision types 1 and 2.
class CFakeBody : public CPhysicsObject
{
public:
    // One radius serves all three axes of the shape. The level is only pointed to, and a body
    // built without one reports a null level.
    explicit CFakeBody(const char* name, CFakeLevel* level = nullptr, float radius = 1.0f)
        : m_sName(name), m_pLevel(level), m_Shape {{0, 0, 0}, {radius, radius, radius}}
    {
        m_World = IdentityMatrix;
    }

    CGSObject* GetScriptObject() override { return nullptr; }
    CPhysicsLevel* GetPhysicsLevel() override;
    const CCollisionShape* GetCollisionShape() const override { return m_bShape ? &m_Shape : nullptr; }
    bool IsObstacle() const override { return m_bObstacle; }
    void CollectCollisionTriangles(uint32_t mask, CCollisionQueryLists& lists, const CBox& box,
                                   const CVector3& scale) override
    {
        // Every bit of the mask must be set in the flags, not just one. With flags 0x3029 a mask
        // of 0x21 passes and 0x22 does not; a mask of 0 passes any body.
        if ((m_uFlags & mask) != mask)
            return;
        // Taken before appending, since the list may already hold triangles of the terrain or of
        // other bodies.
        const int first = lists.m_aTriangles.GetCount();
        const int added = AppendScaled(lists.m_aTriangles, m_aTriangles, box, scale);
        // Only type 2 records which triangles belong to the body, and only if some were added. The
        // last index is inclusive: with 10 triangles already there and 2 added, the range is 10 to
        // 11. The default word 0x10 cannot match, so a test has to set the type.
        if (added > 0 && (m_uWord & CollisionTypeBits) == 2)
            *lists.m_aObjectRanges.GetAt(lists.m_aObjectRanges.GetCount()) = {static_cast<CPhysicsObject*>(this),
                                                                               first, first + added - 1};
    }
    uint32_t GetFlags() const override { return m_uFlags; }
    uint32_t GetCollisionWord() const override { return m_uWord; }
    void SetCollisionWord(uint32_t word) override { m_uWord = word; }
    float GetMass() const override { return m_fMass; }
    SMovementState& Movement() override { return m_Movement; }
    const CMatrix4& GetWorldMatrix() override { return m_World; }
    // Row 3 holds the translation, so the rotation in the other rows is kept.
    void SetWorldPosition(const CVector3& position) override { m_World.SetRow(3, position); }
    void SetWorldMatrix(const CMatrix4& world) override { m_World = world; }
    CPhysicsMesh* GetPhysicsMesh() override { return m_pMesh; }
    void LookAlong(const CVector3& direction) override
    {
        // A direction shorter than 0.01 gives no usable heading, so the body keeps the one it has.
        if (direction.LengthSquared() < 0.0001f)
            return;
        CMatrix4 world;
        world.BuildFromDirection(direction, {0.0f, 1.0f, 0.0f}, m_World.GetPosition());
        m_World = world;
    }

    CVector3 Position() const { return m_World.GetPosition(); }
    CVector3 Forward() const { return m_World.GetRow(2); }
    // The world box of the shape (for the level's object query).
    CBox Box() const
    {
        // The shape's centre offset and radii are added along the world axes; the body's rotation
        // does not enter.
        const CVector3 c = Position().Add(m_Shape.m_vCenter);
        CBox box = {c.Subtract(m_Shape.m_vRadii), c.Add(m_Shape.m_vRadii)};
        for (const CTriangle& t : m_aTriangles)
            for (const CVector3& p : t.m_avCorner)
            {
                // The body's own triangles count as world coordinates here, just as in
                // CollectCollisionTriangles. Moving the body does not move them, so a test places
                // them where they should stand.
                box.m_vMin = {std::min(box.m_vMin.x, p.x), std::min(box.m_vMin.y, p.y), std::min(box.m_vMin.z, p.z)};
                box.m_vMax = {std::max(box.m_vMax.x, p.x), std::max(box.m_vMax.y, p.y), std::max(box.m_vMax.z, p.z)};
            }
        return box;
    }

    std::string m_sName;
    CFakeLevel* m_pLevel;
    CCollisionShape m_Shape;
    bool m_bShape = true;
    bool m_bObstacle = true;
    // Matched against the masks of GatherObjects and CollectCollisionTriangles, where all bits
    // asked for must be present.
    uint32_t m_uFlags = 0x3029;
    uint32_t m_uWord = 0x10;
    float m_fMass = 1.0f;
    SMovementState m_Movement;
    CMatrix4 m_World;
    std::vector<CTriangle> m_aTriangles;
    CPhysicsMesh* m_pMesh = nullptr;
};

// A level of terrain triangles and bodies, and a path finder when given one.
class CFakeLevel : public CPhysicsLevel
{
public:
    bool GatherTerrainTriangles(CPagedArray<CTriangle>& triangles, const CBox& box, const CVector3& scale) override
    {
        // Counted before the terrain switch is looked at, so a gather that returns false is
        // counted as well.
        ++m_iTerrainGathers;
        // False means there is no terrain at all; with terrain the answer is true even if no
        // triangle overlaps the box.
        if (!m_bTerrain)
            return false;
        AppendScaled(triangles, m_aTerrain, box, scale);
        return true;
    }
    bool GatherTreeTriangles(CCollisionQueryLists&, const CBox&, const CVector3&) override { return false; }
    void GatherObjects(CPagedArray<CPhysicsObject*>& objects, const CBox& box, uint32_t mask) override
    {
        for (CFakeBody* body : m_apBodies)
        {
            const CBox b = body->Box();
            // Bodies come out in the order they were added. The query does not know who asks, so a
            // body whose box lies in the area is returned to itself too, and m_bObstacle is not
            // looked at.
            if ((body->m_uFlags & mask) == mask && b.m_vMin.x <= box.m_vMax.x && b.m_vMax.x >= box.m_vMin.x &&
                b.m_vMin.y <= box.m_vMax.y && b.m_vMax.y >= box.m_vMin.y && b.m_vMin.z <= box.m_vMax.z &&
                b.m_vMax.z >= box.m_vMin.z)
                *objects.GetAt(objects.GetCount()) = body;
        }
    }
    // The segment against the terrain triangles (either side), nearest hit first.
    bool TraceSegment(const CVector3& start, const CVector3& end, CPhysicsObject*, CVector3& normal,
                      float& fraction, SPhysicsHit* what) override
    {
        ++m_iTraces;
        // Filled in before the search, so it reads Terrain after a miss as well; only the return
        // value tells the two apart.
        if (what)
            *what = {SPhysicsHit::Terrain, nullptr};
        if (m_bAlwaysHit)
        {
            normal = {0.0f, 1.0f, 0.0f};
            fraction = 0.0f;
            return true;
        }
        const CVector3 d = end.Subtract(start);
        bool hit = false;
        // Starting at 1 limits hits to the segment itself, and each hit then lowers the bound for
        // the triangles after it.
        float best = 1.0f;
        for (const CTriangle& t : m_aTerrain)
        {
            const CVector3 e1 = t.m_avCorner[1].Subtract(t.m_avCorner[0]);
            const CVector3 e2 = t.m_avCorner[2].Subtract(t.m_avCorner[0]);
            CVector3 p;
            d.Cross(p, e2);
            const float det = e1.Dot(p);
            // The determinant vanishes when the segment runs parallel to the triangle, and
            // dividing by it would be meaningless. A segment of no length gives 0 for each
            // triangle and so hits nothing.
            if (std::fabs(det) < 1e-12f)
                continue;
            const CVector3 s = start.Subtract(t.m_avCorner[0]);
            const float u = s.Dot(p) / det;
            CVector3 q;
            s.Cross(q, e1);
            const float v = d.Dot(q) / det;
            const float f = e2.Dot(q) / det;
            // u and v place the point inside the triangle, edges included, and f is the fraction
            // along the segment. At an equal fraction the later triangle wins, because only a
            // larger f is turned down.
            if (u < 0.0f || v < 0.0f || u + v > 1.0f || f < 0.0f || f > best)
                continue;
            best = f;
            hit = true;
            // The normal is turned against the direction of travel. From y = 10 to y = -10 through
            // a floor at 0 the fraction is 0.5 and the normal +y; the same trace upwards gives -y.
            normal = t.m_vNormal.Dot(d) > 0.0f ? t.m_vNormal.Scale(-1.0f) : t.m_vNormal;
        }
        // On a miss both fraction and normal keep what the caller had in them.
        if (hit)
            fraction = best;
        return hit;
    }
    bool GetTerrainSize(CVector3& size) override
    {
        size = m_vTerrainSize;
        return m_bTerrain;
    }
    // With m_bHeights, a ground at m_fGroundHeight over the terrain's size from the origin; none
    // otherwise.
    bool GetTerrainHeight(float x, float z, float& height, bool& over) override
    {
        height = m_fGroundHeight;
        // Height and over are written whatever is returned. With the default terrain size of 0
        // only the point x = 0, z = 0 counts as over the terrain.
        over = x >= 0.0f && x <= m_vTerrainSize.x && z >= 0.0f && z <= m_vTerrainSize.z;
        return m_bTerrain && m_bHeights;
    }
    CPathFinder* GetPathFinder() const override { return m_pPathFinder; }

    // A body of this level (owned by it).
    CFakeBody* Add(const char* name, const CVector3& position, float radius = 1.0f)
    {
        // The bodies live on the heap behind unique pointers, so the pointers returned and those
        // in m_apBodies stay valid when the vector grows.
        m_aOwned.push_back(std::make_unique<CFakeBody>(name, this, radius));
        CFakeBody* body = m_aOwned.back().get();
        body->SetWorldPosition(position);
        m_apBodies.push_back(body);
        return body;
    }

    bool m_bTerrain = true;
    int m_iTerrainGathers = 0;
    int m_iTraces = 0;
    bool m_bAlwaysHit = false;  // every trace hits at its start
    CVector3 m_vTerrainSize = {0, 0, 0};
    bool m_bHeights = false;
    float m_fGroundHeight = 0.0f;
    std::vector<CTriangle> m_aTerrain;
    std::vector<CFakeBody*> m_apBodies;
    CPathFinder* m_pPathFinder = nullptr;
    std::vector<std::unique_ptr<CFakeBody>> m_aOwned;
};

// Defined down here because turning a CFakeLevel pointer into its base needs the complete class.
inline CPhysicsLevel* CFakeBody::GetPhysicsLevel()
{
    return m_pLevel;
}

// The handlers physics raised, as lines "name Handler other value".
class CHandlerLog : public CPhysicsHandlerRecorder
{
public:
    // Keep one log alive at a time: the destructor sets the recorder to null and does not bring
    // back an earlier one.
    CHandlerLog() { SetPhysicsHandlerRecorder(this); }
    ~CHandlerLog() override { SetPhysicsHandlerRecorder(nullptr); }

    void OnPhysicsHandler(CPhysicsObject* object, uint8_t handlerId, CPhysicsObject* other, const CVector3* point,
                          const CVector3* normal, const CVector3*, int32_t value) override
    {
        // Leaves before anything is stored, so an ignored change adds no line, touches no last
        // point or normal and does not run the callback.
        if (m_bIgnoreMovementChanges && handlerId == HandlerOnChangeMovement)
            return;
        // The casts are unchecked: objects that raise handlers while a log is installed must be
        // CFakeBody.
        std::string line = static_cast<CFakeBody*>(object)->m_sName + " " + NameOf(handlerId);
        if (handlerId == HandlerOnCollisionObject || handlerId == HandlerOnCollisionFullInfo ||
            handlerId == HandlerOnCollisionFullInfoMove)
            line += std::string(" ") + (other ? static_cast<CFakeBody*>(other)->m_sName : "null");
        if (handlerId == HandlerOnChangeMovement || handlerId == HandlerOnChangeSlope)
            line += " " + std::to_string(value);
        m_aLines.push_back(line);
        // A handler without a point or normal leaves the one from an earlier handler in place.
        if (point)
            m_vLastPoint = *point;
        if (normal)
            m_vLastNormal = *normal;
        // Runs after the line is stored, so the callback can already read it, and while physics is
        // still inside the call that raised the handler.
        if (m_OnHandler)
            m_OnHandler();
    }

    static const char* NameOf(uint8_t id)
    {
        switch (id)
        {
        case HandlerOnBlockMove: return "OnBlockMove";
        case HandlerOnCollision: return "OnCollision";
        case HandlerOnCollisionObject: return "OnCollisionObject";
        case HandlerOnCollisionFullInfo: return "OnCollisionFullInfo";
        case HandlerOnCollisionFullInfoMove: return "OnCollisionFullInfoMove";
        case HandlerOnDestinationPos: return "OnDestinationPos";
        case HandlerOnDestinationDir: return "OnDestinationDir";
        case HandlerOnChangeMovement: return "OnChangeMovement";
        case HandlerOnChangeSlope: return "OnChangeSlope";
        case HandlerOnVehicleCrash: return "OnVehicleCrash";
        default: return "?";
        }
    }

    std::string Text() const
    {
        std::string text;
        // The separator goes before each line but the first, as in "a OnCollision;b OnBlockMove",
        // so one string comparison checks both the handlers and their order.
        for (const std::string& line : m_aLines)
            text += (text.empty() ? "" : ";") + line;
        return text;
    }

    std::vector<std::string> m_aLines;
    bool m_bIgnoreMovementChanges = false;  // the walk response's ground changes
    CVector3 m_vLastPoint = {0, 0, 0};
    CVector3 m_vLastNormal = {0, 0, 0};
    std::function<void()> m_OnHandler;
};

inline void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-4f,
                       const std::string& what = "")
{
    // The tolerance holds for each axis, not for the distance. A failed axis does not stop the
    // test, so the other axes are still reported.
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The elements of a mesh: named nodes with boxes, each a child of the owner's world matrix.
class CFakeMesh : public CPhysicsMesh
{
public:
    struct SElement
    {
        std::string m_sName;
        CBox m_Box;
        CMatrix4 m_mLocal;
    };

    explicit CFakeMesh(const CMatrix4* ownerWorld) : m_pOwnerWorld(ownerWorld) {}

    int Add(const std::string& name, const CBox& box, const CVector3& position)
    {
        CMatrix4 local = IdentityMatrix;
        local.SetRow(3, position);
        m_aElements.push_back({name, box, local});
        // The index returned is the element number the other methods take. Names may repeat, and
        // FindPhysicsElement then gives the first.
        return int(m_aElements.size()) - 1;
    }

    int FindPhysicsElement(const char* name) const override
    {
        for (size_t i = 0; i < m_aElements.size(); ++i)
        {
            const std::string& own = m_aElements[i].m_sName;
            const std::string other = name;
            // Sizes are compared first because std::equal reads as many characters from the second
            // string as the first one has.
            if (own.size() == other.size() &&
                std::equal(own.begin(), own.end(), other.begin(), [](char a, char b) {
                    // tolower is undefined for negative values, which a plain char may hold, hence
                    // the casts.
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return int(i);
        }
        return -1;
    }
    bool GetPhysicsElementBox(int element, CBox& box) const override
    {
        if (element < 0 || size_t(element) >= m_aElements.size())
            return false;
        box = m_aElements[size_t(element)].m_Box;
        return true;
    }
    CBox GetPhysicsMeshBox() const override { return m_MeshBox; }
    // Unlike GetPhysicsElementBox, the matrix methods do not check the index, so it must come from
    // Add or a successful find.
    CMatrix4 GetPhysicsElementLocal(int element) override { return m_aElements[size_t(element)].m_mLocal; }
    CMatrix4 GetPhysicsElementWorld(int element) override
    {
        CMatrix4 world;
        // The owner's matrix is read at each call. With an unrotated owner at (300, 40, -20), an
        // element at (0, 165, 0) stands at (300, 205, -20).
        CMathDispatch::Multiply(&world, m_pOwnerWorld, &m_aElements[size_t(element)].m_mLocal);
        return world;
    }
    void SetPhysicsElementLocal(int element, const CMatrix4& local) override
    {
        m_aElements[size_t(element)].m_mLocal = local;
        ++m_iLocalWrites;
    }
    void SetPhysicsElementWorld(int element, const CMatrix4& world) override
    {
        // InvertAffine works in place, so it gets a copy and the owner's matrix stays as it is.
        // Storing the inverse times the world matrix makes GetPhysicsElementWorld return the given
        // matrix again, up to rounding.
        CMatrix4 inverse = *m_pOwnerWorld;
        inverse.InvertAffine();
        CMathDispatch::Multiply(&m_aElements[size_t(element)].m_mLocal, &inverse, &world);
        ++m_iWorldWrites;
    }

    // Not owned: the body must outlive the mesh.
    const CMatrix4* m_pOwnerWorld;
    std::vector<SElement> m_aElements;
    CBox m_MeshBox = {{0, 0, 0}, {0, 0, 0}};
    int m_iLocalWrites = 0;
    int m_iWorldWrites = 0;
};

// The 22 bone positions of a figure standing at the origin, facing +z.
inline const CVector3 StandingBones[ParticleCSBiped::BoneCount] = {
    {0, 100, 0},  {0, 110, 0},  {0, 125, 0},  {0, 140, 0},  {0, 150, 0},   {0, 165, 0},  {5, 148, 0},  {20, 145, 0},
    {20, 115, 0}, {20, 90, 0},  {-5, 148, 0}, {-20, 145, 0}, {-20, 115, 0}, {-20, 90, 0}, {10, 95, 0},  {-10, 95, 0},
    {20, 80, 0},  {-20, 80, 0}, {10, 50, 0},  {-10, 50, 0}, {10, 5, 0},    {-10, 5, 0}};

// The demo's ragdoll definitions ("physics.scr").
inline std::string DemoDefinitions()
{
    std::ifstream file(SourceDir() + "/demo/data/Meshes/physics.scr", std::ios::binary);
    std::stringstream text;
    // If the file cannot be opened nothing is copied and the text comes back empty, so a wrong
    // source folder shows up later as definitions without particles.
    text << file.rdbuf();
    return text.str();
}
