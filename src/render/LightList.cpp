/*
 * Stores light records in a growable array and passes them to fixed-function OpenGL. Edits change
 * memory alone; the driver sees them at the next Apply, which falls back to the default light when
 * there are no records.
 */
#include "render/LightList.h"

#include "render/GLCalls.h"

namespace
{
SLight MakeLight(const CVector3& position, const CVector3& colour, bool directional)
{
    return {position.x, position.y, position.z, directional ? 0.0f : 1.0f, colour.x, colour.y, colour.z};
}
} // namespace

CLightList::CLightList()
    : m_DefaultLight(MakeLight({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, true))
{
    m_aLights.reserve(InitialCapacity);
}

const SLight* CLightList::GetLight(int index) const
{
    // The pointer aims into the vector: growth or Clear can leave it dangling.
    return index >= 0 && index < GetCount() ? &m_aLights[size_t(index)] : nullptr;
}

void CLightList::SetLight(int index, const CVector3& position, const CVector3& colour, bool directional)
{
    if (index < 0)
        return;
    // With 2 records, index 5 makes 6; the zero records 2 to 4 count as lights in Apply.
    if (index >= GetCount())
        m_aLights.resize(size_t(index) + 1, SLight {});
    m_aLights[size_t(index)] = MakeLight(position, colour, directional);
}

void CLightList::SetDefaultLight(const CVector3& position, const CVector3& colour, bool directional)
{
    m_DefaultLight = MakeLight(position, colour, directional);
}

int CLightList::AddLight(const CVector3& position, const CVector3& colour, bool directional)
{
    m_aLights.push_back(MakeLight(position, colour, directional));
    // One more than the new record's index: the first append gives 1, while GetLight wants 0.
    return GetCount();
}

int CLightList::AddLight(float x, float y, float z, float w, const CVector3& colour)
{
    m_aLights.push_back({x, y, z, w, colour.x, colour.y, colour.z});
    return GetCount();
}

void CLightList::Clear()
{
    m_aLights.clear();
    m_aLights.shrink_to_fit();
    // Restores the room given up above, so the next 128 appends need no reallocation.
    m_aLights.reserve(InitialCapacity);
}

void CLightList::Apply() const
{
    const SLight* lights = m_aLights.empty() ? &m_DefaultLight : m_aLights.data();
    const int count = m_aLights.empty() ? 1 : GetCount();
    int i = 0;
    for (; i < GLLightCount && i < count; ++i)
    {
        const SLight& light = lights[i];
        const GLenum id = GL_LIGHT0 + GLenum(i);
        const GLfloat colour[4] = {light.r, light.g, light.b, 1.0f};
        const GLfloat position[4] = {light.x, light.y, light.z, light.w};
        glLightfv(id, GL_AMBIENT, colour);
        glLightfv(id, GL_DIFFUSE, colour);
        glLightfv(id, GL_SPECULAR, colour);
        // OpenGL transforms the position by the modelview matrix current at this call, so the view
        // must be loaded before Apply.
        glLightfv(id, GL_POSITION, position);
        glEnable(id);
    }
    // Continues from i: with 2 records, lights 2 and 3 go off, clearing leftovers of a longer
    // list.
    for (; i < GLLightCount; ++i)
        glDisable(GL_LIGHT0 + GLenum(i));
}
