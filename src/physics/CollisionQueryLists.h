#pragma once

#include "core/Triangle.h"
#include "physics/PagedArray.h"

#include <cstdint>

class CPhysicsObject;

// The lists every collision query gathers its candidate geometry into before testing it. They
// are shared by all queries, which therefore never nest: each query resets the lists it fills,
// the gatherers (terrain, trees, mesh objects and their meshes, the object grid) append, and
// the query reads. Records stay valid only until the next query.
//
// A collision triangle (CTriangle) is in the querying ellipsoid's space: every world coordinate
// multiplied component-wise by the scale the query gives its gatherers, and the normal
// normalize((b - a) x (c - a)) computed after that scaling. The sweep may turn a normal around
// in place, so gatherers must not rely on the orientation they wrote.

// The triangles [first, last] of the triangle list belong to one owner (a mesh object or a
// tree instance). A range is appended only when its owner added triangles.
struct CCollisionOwnerRange
{
    const void* m_pOwner;  // object ranges: the CPhysicsObject; tree ranges: the tree instance
    int32_t m_iFirst;
    int32_t m_iLast;
};

struct CCollisionQueryLists
{
    CPagedArray<CTriangle> m_aTriangles{1000};
    CPagedArray<CPhysicsObject*> m_apObjects{100};  // candidates; an examined one is set to null
    CPagedArray<CCollisionOwnerRange> m_aObjectRanges{100};
    CPagedArray<CCollisionOwnerRange> m_aTreeRanges{100};  // filled by the trees; no query reads it
};

// Made once at start-up, before the first level loads, and destroyed at shutdown.
void CreateCollisionQueryLists();
void DestroyCollisionQueryLists();
// The lists, or null outside that time.
CCollisionQueryLists* GetCollisionQueryLists();
// Counts the gatherings into the process-wide lists: a query that raised Java handlers (which may
// run queries of their own) compares it with the count after its own gathering and gathers again
// when another query has refilled the lists meanwhile.
uint32_t GetCollisionGatherCount();
void CountCollisionGather();
