#pragma once

#include "input/Input.h"

#include <algorithm>
#include <vector>

class CGSObject;
class CRenderStateCache;

// A level's 2D layer: its sprites, drawn over the scene and given the level's key, mouse and
// joystick events. Not built yet: the display keeps the sprites added to it, draws nothing, and
// takes the events the input manager gives it (as its key receiver while the level is active)
// without passing them on.
class CSpriteDisplay : public CKeyReceiver
{
public:
    CSpriteDisplay() = default;
    // Leaves the input manager's receivers, so that no event reaches a display that is gone.
    ~CSpriteDisplay()
    {
        if (g_pInput)
            g_pInput->RemoveKeyReceiver(this);
    }
    CSpriteDisplay(const CSpriteDisplay&) = delete;
    CSpriteDisplay& operator=(const CSpriteDisplay&) = delete;

    void AddSprite(CGSObject* sprite)
    {
        if (sprite && std::find(m_apSprites.begin(), m_apSprites.end(), sprite) == m_apSprites.end())
            m_apSprites.push_back(sprite);
    }
    void RemoveSprite(CGSObject* sprite) { std::erase(m_apSprites, sprite); }
    void Render(CRenderStateCache&) {}
    const std::vector<CGSObject*>& GetSprites() const { return m_apSprites; }

    // The events of the input manager; the sprites will hear them once they are built.
    void OnKey(int32_t, bool, char16_t) override {}
    void OnMouseAxis(int32_t, int32_t) override {}
    void OnMouseButton(int32_t, int32_t) override {}
    void OnJoyAxis(int32_t, int32_t, float) override {}
    void OnJoyButton(int32_t, int32_t, int32_t) override {}

    // The cursor in pixels, as GameObject.SetCursorPos writes it.
    float m_fCursorX = 0.0f;
    float m_fCursorY = 0.0f;

private:
    std::vector<CGSObject*> m_apSprites;
};
