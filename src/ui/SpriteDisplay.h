#pragma once

#include <algorithm>
#include <vector>

class CGSObject;
class CRenderStateCache;

// A level's 2D layer: its sprites, drawn over the scene and given the level's key, mouse and
// joystick events. Not built yet: the display keeps the sprites added to it, draws nothing and
// routes no event.
class CSpriteDisplay
{
public:
    void AddSprite(CGSObject* sprite)
    {
        if (sprite && std::find(m_apSprites.begin(), m_apSprites.end(), sprite) == m_apSprites.end())
            m_apSprites.push_back(sprite);
    }
    void RemoveSprite(CGSObject* sprite) { std::erase(m_apSprites, sprite); }
    void Render(CRenderStateCache&) {}
    const std::vector<CGSObject*>& GetSprites() const { return m_apSprites; }

    // The cursor in pixels, as GameObject.SetCursorPos writes it.
    float m_fCursorX = 0.0f;
    float m_fCursorY = 0.0f;

private:
    std::vector<CGSObject*> m_apSprites;
};
