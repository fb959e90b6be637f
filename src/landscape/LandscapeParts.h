#pragma once

#include "core/Vector3.h"
#include "script/Script.h"

#include <string>

class CBox;
class CLevel;
class CTriangle;
class CViewFrustum;
struct CTraceRecord;
template <class T> class CPagedArray;

class CTerrain : public CSerializableObject
{
public:
    CTerrain() { m_iTypeId = EngineTypeTerrain; }
    bool IsKindOf(int type) const override { return type == EngineTypeTerrain || CSerializableObject::IsKindOf(type); }

    // True when the segment meets the terrain; end is then moved to the hit.
    virtual bool TraceSegment(const CVector3& start, CVector3& end, CTraceRecord* record);
    // Terrain height at (x, z); -100 outside every block.
    virtual float GetHeight(float x, float z, CVector3* normal, int flag);
    const CVector3& GetExtent() const { return m_vExtent; }
    int GetFacesDrawn() const { return 0; }
    // The level's passes: blocks culled against a camera's frustum, then drawn; the triangles
    // inside a box (scaled) for blob shadows.
    void CullBlocks(const CViewFrustum&) {}
    void Render(int) {}
    void GatherTriangles(CPagedArray<CTriangle>&, const CBox&, const CVector3&) {}

private:
    CVector3 m_vExtent = {0.0f, 0.0f, 0.0f};
};

class CTrees : public CSerializableObject
{
public:
    // Empty, for chunk reading.
    explicit CTrees(CLevel* level) : m_pLevel(level) { m_iTypeId = EngineTypeTrees; }
    // From a placement script.
    CTrees(CLevel* level, const char* fileName);
    bool IsKindOf(int type) const override { return type == EngineTypeTrees || CSerializableObject::IsKindOf(type); }

    virtual bool TraceSegment(const CVector3& start, CVector3& end, CTraceRecord* record);
    int GetFacesDrawn() const { return 0; }
    const std::string& GetFileName() const { return m_sFileName; }
    void Render() {}

private:
    CLevel* m_pLevel;
    std::string m_sFileName;
};

class CGrassField : public CSerializableObject
{
public:
    void BuildFromTrees(CTrees*) {}
    int GetQuadsDrawn() const { return 0; }
    void Render() {}
};

class CWater : public CSerializableObject
{
public:
    explicit CWater(CLevel* level) : m_pLevel(level) {}

    void SetTime(float time) { m_fTime = time; }
    float GetHeight() const { return m_fHeight; }
    void SetLowQuality(bool low) { m_bLowQuality = low; }
    bool IsLowQuality() const { return m_bLowQuality; }
    void SelectRenderMode() {}
    void Render() {}
    // The planar reflection: whether the water's mode draws one, whether the water is seen from
    // the current camera, and the pass drawn between Begin and End into its texture.
    bool UsesReflection() const { return false; }
    bool TestVisibility() { return false; }
    void BeginReflection(const CViewFrustum&) {}
    void EndReflection(const CViewFrustum&) {}

private:
    CLevel* m_pLevel;
    float m_fTime = 0.0f;
    float m_fHeight = 0.0f;
    bool m_bLowQuality = false;
};

class CSky : public CSerializableObject
{
public:
    CSky() = default;
    explicit CSky(const char* scriptName) : m_sScript(scriptName ? scriptName : "") {}

    virtual void SetColor(float r, float g, float b) { m_vColor = {r, g, b}; }
    const CVector3& GetColor() const { return m_vColor; }
    // The sun: a direction and an opacity, or none.
    bool HasSun() const { return m_bHasSun; }
    const CVector3& GetSunDirection() const { return m_vSunDirection; }
    void SetSunDirection(const CVector3& direction) { m_vSunDirection = direction; }
    void SetSunOpacity(float opacity) { m_fSunOpacity = opacity; }
    float GetSunOpacity() const { return m_fSunOpacity; }
    void SetBlinding(bool on) { m_bBlinding = on; }
    bool IsBlinding() const { return m_bBlinding; }
    void SetLightTexture(const char* fileName) { m_sLightTexture = fileName ? fileName : ""; }
    void Render() {}
    // The sun's flare, hidden by the terrain (or none).
    void RenderSunFlare(CTerrain*) {}

private:
    std::string m_sScript;
    CVector3 m_vColor = {0.0f, 0.0f, 0.0f};
    bool m_bHasSun = false;
    CVector3 m_vSunDirection = {0.0f, 0.0f, 0.0f};
    float m_fSunOpacity = 0.0f;
    bool m_bBlinding = false;
    std::string m_sLightTexture;
};

// Set by GameObject.DisableTrees: levels loaded afterwards read neither trees nor grass.
bool& TreesDisabled();
