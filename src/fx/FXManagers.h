#pragma once

// The five managers of a level's effect run time: running sequences, traces, blinds, rains and
// particle emitters. Each keeps its effects in start order and is driven by CFXManager.
#include "core/Console.h"
#include "fx/FXRuntime.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CFXSequenceDefinition;
class CFXSequenceParams;

// One running copy of a sequence: starts its elements when their time comes, repeats them, owns
// what they make and hands the living objects to the manager's draw lists.
class CFXSequenceInstance : public CFXPlacement
{
public:
    CFXSequenceInstance(CFXManager* manager, CFXSequenceDefinition* definition, CFXSequenceParams* params,
                        const CMatrix4* placement, CFXParent* attachTo, int32_t boneIndex, const char* boneName);
    ~CFXSequenceInstance() override;

    bool IsFinished() const;
    bool IsVisible() const;
    void Advance();
    void StartElement(CFXDefinition* element);

    CFXManager* m_pManager;
    CFXObjectList m_Objects;
    size_t m_iNextElement = 0;
    CFXSequenceDefinition* m_pDefinition;
    CFXSequenceParams* m_pParams;
    std::vector<float> m_afLastStart;
    float m_fStartTime;
    int32_t m_iAdvanceCount = 0;
};

class CFXExecSeqList : public CFXLinkOwner
{
public:
    CFXExecSeqList() = default;
    virtual ~CFXExecSeqList();
    CFXExecSeqList(const CFXExecSeqList&) = delete;
    CFXExecSeqList& operator=(const CFXExecSeqList&) = delete;

    void Add(CFXSequenceInstance* instance);
    // Removes the finished instances and advances the visible ones.
    void Update();
    void Unlink(CFXPlacement* placement) override;
    const std::vector<CFXSequenceInstance*>& Instances() const { return m_apInstances; }

private:
    std::vector<CFXSequenceInstance*> m_apInstances;
};

// Up to 256 traces in slots; decals are drawn in batches through one 1000-vertex buffer.
class CFXTraceManager : public CFXLinkOwner
{
public:
    static constexpr int32_t SlotCount = 256;
    static constexpr int32_t VertexCapacity = 1000;

    CFXTraceManager();
    virtual ~CFXTraceManager();
    CFXTraceManager(const CFXTraceManager&) = delete;
    CFXTraceManager& operator=(const CFXTraceManager&) = delete;

    // -> the new trace's serial number.
    int32_t Execute(CFXQuadParams* params, const CMatrix4* placement, CFXParent* attachTo, int32_t boneIndex,
                    const char* boneName, CFXWorld* world);
    bool DeleteTrace(int32_t serial);
    void Update(CRenderStateCache& cache);
    void Render(CRenderStateCache& cache);
    void Unlink(CFXPlacement* placement) override;

    CFXTraceObject* GetSlot(int32_t slot) const { return m_apTraces[size_t(slot)]; }
    const std::vector<int32_t>& FreeSlots() const { return m_aiFreeSlots; }
    const std::vector<int32_t>& UsedSlots() const { return m_aiUsedSlots; }
    // Draw calls of the last render, with the vertices of each (for the batch's tests).
    const std::vector<int32_t>& LastDraws() const { return m_aiLastDraws; }

private:
    void FreeSlot(int32_t slot);
    void Flush();

    std::vector<float> m_afPositions;
    std::vector<float> m_afTexCoords;
    std::vector<uint8_t> m_auColours;
    int32_t m_iVertexCount = 0;
    std::array<CFXTraceObject*, SlotCount> m_apTraces = {};
    std::vector<int32_t> m_aiFreeSlots;
    std::vector<int32_t> m_aiUsedSlots;
    std::array<std::vector<CFXClippedTraceObject*>, 3> m_aBatches;
    std::vector<int32_t> m_aiLastDraws;
    float m_fRenderTime = 0.0f;
    CConsoleVariable m_RenderTimeVariable;
};

class CFXBlindManager
{
public:
    CFXBlindManager() = default;
    virtual ~CFXBlindManager();
    CFXBlindManager(const CFXBlindManager&) = delete;
    CFXBlindManager& operator=(const CFXBlindManager&) = delete;

    void Execute(CFXInstanceParams* params, double delay);
    void Update();
    void Render();
    // The colour of the quad the last Render drew, false when it drew none.
    bool LastColour(float colour[4]) const;

    CFXObjectList m_Blinds;

private:
    struct SPending
    {
        CFXInstanceParams* m_pParams;
        float m_fRequestTime;
        float m_fDelay;
    };
    std::vector<SPending> m_aPending;
    float m_afLastColour[4] = {};
    bool m_bDrew = false;
};

class CFXRainManager
{
public:
    CFXRainManager();
    virtual ~CFXRainManager();
    CFXRainManager(const CFXRainManager&) = delete;
    CFXRainManager& operator=(const CFXRainManager&) = delete;

    CFXRainObject* GetRainObject(const std::string& name) const;
    void AddRain(const std::string& name, CGSObject* starter);
    void StartRain(const std::string& name, CGSObject* starter);
    void StopRain(const std::string& name);
    void SetRainDensity(const std::string& name, float density);
    void StartRainSpeed(const std::string& name, float speed);
    void StartRainDirection(const std::string& name, const CVector3& direction);
    void SetRainDirVariation(const std::string& name, const CVector3& variation);
    void StartRainBoxScaleFactor(const std::string& name, const CVector3& scale);
    void StartRainSize(const std::string& name, float width, float height);
    void SetRainAlpha(const std::string& name, float alpha);
    void Simulate(const CMatrix4& camera);
    void Render(CRenderStateCache& cache);

    std::vector<std::unique_ptr<CFXRainObject>> m_apRains;
    float m_fTotalTime = 0.0f;
    float m_fUpdateTime = 0.0f;
    float m_fRenderTime = 0.0f;

private:
    CFXRainObject* Find(const std::string& name, const char* message) const;
    CConsoleVariable m_aVariables[3];
};

class CFXParticleManager : public CFXLinkOwner
{
public:
    CFXParticleManager();
    virtual ~CFXParticleManager();
    CFXParticleManager(const CFXParticleManager&) = delete;
    CFXParticleManager& operator=(const CFXParticleManager&) = delete;

    CElementArray* CreateEmitter(CFXParticleSystemParams* params, CGSObject* starter, const CMatrix4* placement,
                                 CFXParent* attachTo, int32_t boneIndex, const char* boneName, CFXManager* manager);
    void Update();
    void Render(CRenderStateCache& cache);
    void Unlink(CFXPlacement* placement) override;
    const std::vector<CElementArray*>& Emitters() const { return m_apEmitters; }

    float m_fTotalTime = 0.0f;
    float m_fUpdateTime = 0.0f;
    float m_fRenderTime = 0.0f;

private:
    CConsoleVariable m_aVariables[3];
    std::vector<CElementArray*> m_apEmitters;
    float m_fLastUpdate = 0.0f;
};

// Milliseconds of the steady clock, for the timing variables.
class CFXStopwatch
{
public:
    CFXStopwatch();
    float Elapsed() const;

private:
    int64_t m_iStart;
};
