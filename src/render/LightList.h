#pragma once

#include "core/Vector3.h"

#include <vector>

// One light: position (w 1) or direction (w 0), and its colour.
struct SLight
{
    float x, y, z, w;
    float r, g, b;
};

// The dynamic OpenGL lights of one level, and the default light used while the list is empty.
// Light 0 is the sun the sky sets and the light shadow maps are cast from.
class CLightList
{
public:
    static constexpr int InitialCapacity = 128;
    static constexpr int GLLightCount = 4;  // OpenGL lights the list uploads

    // Empty; the default light is white and directional along (1, 1, 1).
    CLightList();

    // Record index, or null past the end.
    const SLight* GetLight(int index) const;
    int GetCount() const { return int(m_aLights.size()); }
    // Writes record index, growing the list to index + 1 records when needed (records skipped
    // over are zero). A negative index does nothing.
    void SetLight(int index, const CVector3& position, const CVector3& colour, bool directional);
    void SetDefaultLight(const CVector3& position, const CVector3& colour, bool directional);
    const SLight& GetDefaultLight() const { return m_DefaultLight; }
    // Appends a record; answers the new count.
    int AddLight(const CVector3& position, const CVector3& colour, bool directional);
    int AddLight(float x, float y, float z, float w, const CVector3& colour);
    void Clear();

    // Uploads the first four records (or the default light alone) as the driver's lights 0
    // onwards and switches the rest of the four off. Lighting itself is left as it is.
    void Apply() const;

private:
    std::vector<SLight> m_aLights;
    SLight m_DefaultLight;
};
