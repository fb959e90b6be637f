#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "landscape/LandscapeLevel.h"
#include "script/Script.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMesh3DA;
class CScriptKeyword;
class CTerrain;
class CTextureEntry;
struct SSceneTriangle;

// The sky's record, level chunk 11: exactly 912 bytes, little-endian.
struct SkyRecord
{
    static constexpr size_t Size = 912;
    static constexpr size_t NameSize = 256;
    static constexpr int MaxFlareElements = 8;

    std::string m_sMesh;         // offset 0, 256 bytes, zero-terminated
    CVector3 m_vSunDirection = {0.0f, 0.0f, 0.0f};  // offset 256
    std::string m_sSunTexture;   // offset 268 (empty: no sun)
    std::string m_sFlareTexture; // offset 524 (empty: no flare)
    float m_afFirst[MaxFlareElements][2] = {};   // offset 780: (s0, t0) of each element
    float m_afSecond[MaxFlareElements][2] = {};  // offset 844: (s1, t1)
    int32_t m_iFlareCount = 0;   // offset 908

    // From the chunk's bytes; names are bounded by their fields (an unterminated one keeps its
    // 256 bytes).
    void Read(const uint8_t* bytes);
    void Write(uint8_t* bytes) const;
};

// A cloud level of a sky script: read and kept, never drawn.
struct CSkyLevel
{
    CTextureEntry* m_pTexture = nullptr;
    float m_afScroll[2] = {0.0f, 0.0f};
    float m_fHeight = 16.0f;
    float m_fAlpha = 1.0f;
    float m_afExtra[2] = {16.0f, 16.0f};
};

// The lens flare of a sun: up to 8 textured squares between the sun and the view's centre.
struct CSkyFlare
{
    float m_afFirst[8][2] = {};
    float m_afSecond[8][2] = {};
    int32_t m_iCount = 0;
    CTextureEntry* m_pTexture = nullptr;
};

// The sun of a sky: a camera-facing square, the direction of the level's first light, and the
// glare and flare when the camera looks into it.
struct CSkySun
{
    static constexpr int MaxTextures = 8;

    CTextureEntry* m_apTextures[MaxTextures] = {};
    int32_t m_iTextureCount = 0;
    CVector3 m_vDirection = {0.0f, 1.0f, 0.0f};
    std::unique_ptr<CSkyFlare> m_pFlare;
    bool m_bFlareMissing = false;
    float m_fOpacity = 1.0f;
    float m_fVisibility = 0.0f;
    float m_fFade = 0.0f;
    CMatrix4 m_Camera = IdentityMatrix;  // the camera of the last drawing
    CVector3 m_vPoint = {0.0f, 0.0f, 0.0f};
};

// A level's sky: its mesh scaled to a radius of a million units around the origin, the mesh's
// blended triangles, and a sun with glare and lens flare. Built from a sky script (Module.SkyLoad)
// or from the level's sky chunk. The level draws it first in every outdoor view and in the water
// reflection, and its glare and flare in the overlay pass. Main thread only.
class CSky : public CSerializableObject
{
public:
    static constexpr int ChunkRecord = 11;
    static constexpr int MaxLevels = 8;

    // Empty (for the level file), or built from a sky script.
    CSky();
    explicit CSky(const char* scriptName);
    ~CSky() override;

    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;
    // Builds the sky from a record (level file); false when it names no mesh.
    virtual bool BuildFromRecord(const SkyRecord& record);
    virtual void SetColor(float r, float g, float b);

    const CVector3& GetColor() const { return m_vColor; }
    bool HasSun() const { return m_pSun != nullptr; }
    const CVector3& GetSunDirection() const;
    void SetSunDirection(const CVector3& direction);
    void SetSunOpacity(float opacity);
    float GetSunOpacity() const;
    void SetBlinding(bool on) { m_bBlinding = on; }
    bool IsBlinding() const { return m_bBlinding; }
    // Into sun texture slot 0, when there is a sun.
    void SetLightTexture(const char* fileName);

    // The main and reflection passes: the mesh, its blended triangles and the sun.
    void Render();
    // The overlay pass: the sun's glare and flare, hidden by the level's objects and the terrain.
    void RenderSunFlare(CTerrain* terrain, CLandscapeLevel* level);

    // --- State, for the level's natives and for tests -------------------------------------------------
    bool IsFailed() const { return m_bError; }
    bool IsSunHidden() const { return m_bNoSun; }
    bool IsBuilt() const { return m_bBuilt; }
    const CSkySun* GetSun() const { return m_pSun.get(); }
    CSkySun* GetSun() { return m_pSun.get(); }
    int GetLevelCount() const { return m_iLevelCount; }
    const CSkyLevel& GetLevel(int i) const { return m_aLevels[size_t(i)]; }
    const CMesh3DA* GetMesh() const { return m_pMesh; }
    int GetBakedTriangleCount() const;
    const SkyRecord& GetRecord() const { return m_Record; }
    bool HasLight() const { return m_iLightPresent != 0; }
    const CVector3& GetLightPosition() const { return m_vLightPosition; }
    int GetLightLayer() const { return m_iLightLayer; }
    // The intensity of the last glare drawn (0 when none was).
    float GetLastGlare() const { return m_fLastGlare; }

private:
    void ReadScript(const char* scriptName);
    void ReadSun(const CScriptKeyword* block, const char* scriptName);
    void ReadLevel(const CScriptKeyword* block, CSkyLevel& level);
    void ReadLight(const CScriptKeyword* block);
    void LoadMesh(const std::string& name);
    void FillRecord(SkyRecord& record) const;
    void RenderSun();
    void RenderGlare(CTerrain* terrain, CLandscapeLevel* level);
    void RenderFlare(float intensity, const CVector3& sunPoint);
    float MeshScale() const;

    bool m_bError = false;
    bool m_bNoSun = false;
    std::array<CSkyLevel, MaxLevels> m_aLevels;
    int32_t m_iLevelCount = -1;
    CTextureEntry* m_pLightTexture = nullptr;
    CVector3 m_vLightPosition = {0.0f, 0.0f, 0.0f};
    float m_afLightSize[2] = {2.0f, 2.0f};
    int32_t m_iLightLayer = 1;
    int32_t m_iLightPresent = 0;
    CMesh3DA* m_pMesh = nullptr;
    std::vector<SSceneTriangle> m_aBaked;
    std::unique_ptr<CSkySun> m_pSun;
    CVector3 m_vColor = {1.0f, 1.0f, 1.0f};
    float m_fAlpha = 1.0f;
    SkyRecord m_Record;
    // The bytes the record was read from, written back as they were.
    std::vector<uint8_t> m_aRecordBytes;
    bool m_bBuilt = false;
    bool m_bBlinding = true;
    bool m_bReported = false;
    float m_fLastGlare = 0.0f;
};
