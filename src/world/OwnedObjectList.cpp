#include "world/OwnedObjectList.h"

#include "script/Script.h"

#include <algorithm>

COwnedObjectList::~COwnedObjectList()
{
    // An object's destructor may take another off the list: take each one out before it goes.
    while (!m_apObjects.empty())
    {
        CEngineObject* object = m_apObjects.back();
        m_apObjects.pop_back();
        delete object;
    }
}

void COwnedObjectList::Add(CEngineObject* object)
{
    if (object && std::find(m_apObjects.begin(), m_apObjects.end(), object) == m_apObjects.end())
        m_apObjects.push_back(object);
}

bool COwnedObjectList::Remove(CEngineObject* object)
{
    auto entry = std::find(m_apObjects.begin(), m_apObjects.end(), object);
    if (!object || entry == m_apObjects.end())
        return false;
    m_apObjects.erase(entry);
    return true;
}
