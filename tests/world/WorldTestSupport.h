#pragma once

#include "core/NodePool.h"
#include "core/PooledList.h"
#include "render/Render.h"
#include "world/World.h"

#include <algorithm>
#include <string>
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

// The game as the world sees it, for tests: a module list, a current module, an 800 x 600 video
// mode, a viewport that only records its size, and a game time the test sets.
class CTestWorldHost : public CWorldHost
{
public:
    CTestWorldHost() { SetInstance(this); }
    ~CTestWorldHost() override
    {
        if (Instance() == this)
            SetInstance(nullptr);
    }

    void AddModule(CLevel* level) override { m_apModules.push_back(level); }
    // As the game's: the first entry goes, and the level's objects fall silent.
    void RemoveModule(CLevel* level) override
    {
        auto entry = std::find(m_apModules.begin(), m_apModules.end(), level);
        if (entry != m_apModules.end())
            m_apModules.erase(entry);
        if (level)
            level->DetachAllSounds();
    }
    void ForgetModule(CLevel* level) override
    {
        std::erase(m_apModules, level);
        if (level)
            level->DetachAllSounds();
    }
    int GetModuleCount() const override { return int(m_apModules.size()); }
    CLevel* GetModule(int index) const override { return m_apModules[size_t(index)]; }
    CLevel* GetCurrentModule() const override { return m_pCurrent; }
    void SetCurrentModule(CLevel* level) override { m_pCurrent = level; }
    void SetViewport(int x, int y, int width, int height) override
    {
        m_aViewports.push_back({x, y, width, height});
        m_iScreenWidth = width;
        m_iScreenHeight = height;
    }
    int GetScreenWidth() const override { return m_iScreenWidth; }
    int GetScreenHeight() const override { return m_iScreenHeight; }
    int GetVideoWidth() const override { return m_iVideoWidth; }
    int GetVideoHeight() const override { return m_iVideoHeight; }
    float GetGameTime() const override { return m_fTime; }
    const char* GetLoadingPath() const override { return m_sLoadingPath.c_str(); }
    void SetLoadingPath(const char* path) override { m_sLoadingPath = path ? path : ""; }
    void TickGameTimer() override { ++m_iTicks; }
    int GetShadowMode() const override { return m_iShadowMode; }

    struct SViewport
    {
        int x, y, width, height;
        bool operator==(const SViewport&) const = default;
    };

    std::vector<CLevel*> m_apModules;
    CLevel* m_pCurrent = nullptr;
    std::vector<SViewport> m_aViewports;
    int m_iScreenWidth = 800;
    int m_iScreenHeight = 600;
    int m_iVideoWidth = 800;
    int m_iVideoHeight = 600;
    float m_fTime = 0.0f;
    std::string m_sLoadingPath;
    int m_iTicks = 0;
    int m_iShadowMode = 0;
};

// The test host of a real frame: the game's viewport is OpenGL's, recorded as the screen size.
class CViewportHost : public CTestWorldHost
{
public:
    void SetViewport(int x, int y, int width, int height) override
    {
        CTestWorldHost::SetViewport(x, y, width, height);
        SetRenderViewport(x, y, width, height);
    }
};
