#pragma once

#include "core/Console.h"
#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "landscape/LandscapeLevel.h"
#include "script/Script.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CByteReader;
class CTextureEntry;
class CViewFrustum;

// A cell of the water's pyramid: a rectangle and whether the terrain dips below the water in it.
struct CWaterCell
{
    float m_fX0 = 0.0f, m_fX1 = 0.0f, m_fZ0 = 0.0f, m_fZ1 = 0.0f;
    bool m_bWater = false;
};

// The water plane of a level: one horizontal rectangle at a fixed height, drawn over the terrain
// cells that dip below it, with a sine ripple, animated texture frames cross-faded in time and a
// planar reflection per view. Seven render modes combine these on one to three texture units.
// Every level owns one (off until its level file switches it on, level chunk 25). Main thread
// only.
class CWater : public CSerializableObject
{
public:
    static constexpr int ModeCount = 7;
    static constexpr int MaxFrames = 32;
    static constexpr float CellSize = 1000.0f;
    static constexpr int GridSide = 11;
    static constexpr int StripIndices = 230;
    static constexpr int MaxPyramidSide = 1024;
    static constexpr int ChunkSettings = 26;
    static constexpr int ChunkModes = 27;
    static constexpr int ReflectionSize = 256;

    explicit CWater(CLandscapeLevel* level);
    ~CWater() override;

    // The chunks, then the render mode, the pyramid over the terrain and the draw buffers.
    void LoadChunks(FILE* file, int payloadSize) override;
    void SaveData(FILE* file) override;
    bool ChunkHandler(FILE* file, uint16_t id, int size) override;

    // Picks the mode from the settings, the quality and the texture units; the water goes off
    // when the mode lacks its frames.
    void SelectRenderMode();
    // The pyramid of cells against the level's terrain.
    void Preprocess();
    void SetTime(float time) { m_fTime = time; }
    // Sets and returns the current view's water-visible flag.
    bool TestVisibility();
    // Around the level's reflection drawing: the camera mirrored in the water and a small
    // viewport; then the picture copied into the view's reflection texture.
    void BeginReflection(CViewFrustum& camera);
    void EndReflection(CViewFrustum& camera);
    // The water of the current view.
    void Render();
    // A frame texture of the current mode (slots above 31 are ignored).
    void SetFrameTexture(int slot, const std::string& name);

    // --- State ----------------------------------------------------------------------------------
    float GetHeight() const { return m_fHeight; }
    void SetLowQuality(bool low) { m_bLowQuality = low; }
    bool IsLowQuality() const { return m_bLowQuality; }
    // On as the level file says and not switched off for want of frames or a layout.
    bool IsEnabled() const { return m_bEnabled && !m_bSwitchedOff; }
    bool HasReflection() const { return m_bReflection; }
    int GetRenderMode() const { return m_iMode; }
    // Whether the water is on with reflection and its mode draws one.
    bool UsesReflection() const;
    int GetFrameCount(int mode) const { return m_aModes[size_t(mode)].m_iFrameCount; }
    // The frames of the current mode at the time set: current, previous and the blend.
    void ComputeFrames(int& current, int& previous, float& blend) const;
    int GetCellCount() const { return int(m_aCells.size()); }
    int GetLevelCount() const { return m_iLevels; }
    int GetFinestSide() const { return m_iFinestSide; }
    const CWaterCell& GetCell(int i) const { return m_aCells[size_t(i)]; }
    // Whether a coarser cell is drawn whole (true) or split, seen from eye.
    bool DrawnWhole(const CWaterCell& cell, const CVector3& eye) const;
    const uint16_t* GetStrip() const { return m_auStrip.data(); }

    // What the editor and tests set.
    void SetEnabled(bool on)
    {
        m_bEnabled = on;
        m_bSwitchedOff = false;
    }
    void SetReflection(bool on) { m_bReflection = on; }
    void SetAnimated(bool on) { m_bAnimated = on; }
    void SetTextured(bool on) { m_bTextured = on; }
    void SetPlacement(float originX, float height, float originZ, float sizeX, float sizeZ);
    void SetFrameRate(int mode, float rate) { m_aModes[size_t(mode)].m_fFrameRate = rate; }
    void SetCurrentMode(int mode) { m_iMode = mode; }

private:
    struct SMode
    {
        std::array<CTextureEntry*, MaxFrames> m_apFrames = {};
        std::array<std::string, MaxFrames> m_asNames;
        int32_t m_iFrameCount = 0;
        float m_fFrameRate = 2.0f;
        float m_fOpacity = 0.5f;
        float m_fBrightness = 0.5f;
    };

    bool ReadSettings(const std::vector<uint8_t>& payload);
    bool ReadModes(const std::vector<uint8_t>& payload);
    bool ReadFrames(CByteReader& reader, int mode);
    void WriteFrames(FILE* file, const SMode& mode) const;
    void BuildBuffers();
    int CellIndex(int level, int column, int row) const;
    bool TestCell(int level, int column, int row);
    void WalkCells(int level, int column, int row);
    void FillCell(const CWaterCell& cell);
    void DrawCell(const CWaterCell& cell);
    void SetUpMode();
    CWaterView* CurrentView() const;

    CLandscapeLevel* m_pLevel;
    bool m_bEnabled = false;
    // Set when the mode lacks its frames or the rectangle cannot be laid out; the setting above
    // is saved as it was read.
    bool m_bSwitchedOff = false;
    bool m_bReflection = false;
    bool m_bAnimated = true;
    bool m_bTextured = true;
    bool m_bLowQuality = false;
    int32_t m_iMode = 0;
    float m_fOriginX = 0.0f;
    float m_fHeight = 1.0f;
    float m_fOriginZ = 0.0f;
    float m_fSizeX = 10000.0f;
    float m_fSizeY = 0.0f;
    float m_fSizeZ = 10000.0f;
    float m_fAmplitude = 6.0f;
    float m_fFrequencyX = 10.0f;
    float m_fFrequencyZ = 10.0f;
    float m_fTimeFactor = 4.0f;
    float m_fCoordScale = 0.003f;
    std::array<SMode, ModeCount> m_aModes;
    float m_fTime = 0.0f;
    int32_t m_iCurrentFrame = 0;
    int32_t m_iPreviousFrame = 0;
    float m_fFrameBlend = 0.0f;
    CVector3 m_vCamera = {0.0f, 0.0f, 0.0f};
    float m_fHeightDifference = 0.0f;
    float m_fPhase = 0.0f;
    std::vector<CWaterCell> m_aCells;
    int32_t m_iLevels = 0;
    int32_t m_iFinestSide = 0;
    int32_t m_iFinestStart = 0;
    std::vector<float> m_afPositions;
    std::vector<float> m_afDisplaced;
    std::vector<float> m_afCoords;
    std::vector<uint16_t> m_auStrip;
    CMatrix4 m_ReflectionMatrix = IdentityMatrix;
    int m_aiViewport[4] = {};
    CConsoleVariable m_RenderTime;
};
