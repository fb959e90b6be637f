#pragma once

#include <cstddef>
#include <vector>

class CEngineObject;

// Engine objects that belong to the engine itself rather than to a level: the engine record
// holds the list (m_OwnedObjects) and, when it goes at shutdown, every object still listed is
// deleted through its virtual destructor, before the script manager. Nothing in the engine adds
// to it today; it is there for objects that outlive every level. Main thread only.
class COwnedObjectList
{
public:
    COwnedObjectList() = default;
    ~COwnedObjectList();
    COwnedObjectList(const COwnedObjectList&) = delete;
    COwnedObjectList& operator=(const COwnedObjectList&) = delete;

    // The list owns the object from now on; an object listed already, or null, is ignored.
    void Add(CEngineObject* object);
    // Gives the object back to its caller (not deleted); false when it was not listed.
    bool Remove(CEngineObject* object);
    size_t Count() const { return m_apObjects.size(); }

private:
    std::vector<CEngineObject*> m_apObjects;
};
