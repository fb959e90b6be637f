#pragma once

#include "core/NodePool.h"
#include "core/PooledList.h"
#include "world/World.h"

#include <algorithm>
#include <vector>

// A control object with a box of its own size around its origin, as a mesh object would have.
class CBoxObject : public CControlObject
{
public:
    explicit CBoxObject(const CVector3& halfSize = {0.5f, 0.5f, 0.5f})
        : CControlObject(static_cast<CScriptClass*>(nullptr))
    {
        m_LocalBox.m_vMin = {-halfSize.x, -halfSize.y, -halfSize.z};
        m_LocalBox.m_vMax = halfSize;
    }
    const CBox& GetLocalBox() const override { return m_LocalBox; }

    CBox m_LocalBox;
};

// The objects of a pooled list, in list order.
template <class T> std::vector<T*> ToVector(const CPooledList<T>& list)
{
    std::vector<T*> objects;
    for (T* object : list)
        objects.push_back(object);
    return objects;
}

inline CBox MakeBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {{x0, y0, z0}, {x1, y1, z1}};
}
