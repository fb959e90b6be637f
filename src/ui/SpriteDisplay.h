#pragma once

#include "core/Console.h"
#include "input/Input.h"
#include "ui/SpriteFontMgr.h"

#include <cstdint>
#include <list>
#include <vector>

class CGSObject;
class Sprite;

// A level's 2D layer: the level's top-level sprites (each the root of a tree), its bitmap fonts,
// the overlay's cursor and mouse capture. While the level is active it is the input manager's
// key receiver and routes keys, mouse and joysticks to the sprites' Java handlers; after the
// level's views it draws every sprite in one pass. Main thread only.
//
// Java handlers called during a dispatch may add, remove, re-parent and reorder sprites. Additions
// take effect at once; removals, moves out of an old place and moves to the top are queued and
// applied when a mouse or joystick event or a draw is over (a key event leaves them for the next
// one).
// Objects Java deletes during a dispatch or a draw are freed when it is over.
class CSpriteDisplay : public CKeyReceiver
{
public:
    // Its level: every display is found through the level it belongs to (OfLevel).
    explicit CSpriteDisplay(CGSObject* level);
    // Leaves the input manager's receivers, so that no event reaches a display that is gone.
    virtual ~CSpriteDisplay();
    CSpriteDisplay(const CSpriteDisplay&) = delete;
    CSpriteDisplay& operator=(const CSpriteDisplay&) = delete;

    // The display of a level; null for null or an object that has none.
    static CSpriteDisplay* OfLevel(CGSObject* level);
    // A sprite being freed leaves every display: top-level entries, queued changes, the capture.
    static void ForgetSprite(Sprite* sprite);

    // --- The lists -----------------------------------------------------------------------------
    // A top-level sprite, parent cleared: at the end when it is on top, else at the front. Never
    // queued, never checked for a repeat (a sprite added twice is drawn twice).
    void AddSprite(Sprite* sprite);
    // Out of its parent's children (parent cleared), or every top-level entry of it; queued while
    // dispatching.
    void RemoveSprite(Sprite* sprite);
    // The child leaves its old place (queued while dispatching) and goes into the parent's
    // children at once. A child may not become its own ancestor: refused, false.
    bool AddChild(Sprite* parent, Sprite* child);
    // The sprite's first entry moves to the end of its list (its parent's, else the top-level
    // one); queued while dispatching.
    void MoveTop(Sprite* sprite);
    const std::list<Sprite*>& GetSprites() const { return m_apSprites; }
    bool IsDispatching() const { return m_bDispatching; }

    // --- Events (the input manager's) ----------------------------------------------------------
    void OnKey(int32_t iKeyCode, bool bPressed, char16_t wCharacter) override;
    // Axis 0 moves x, 1 moves y (each by -movement x sensitivity, kept within 1 and the screen's
    // size), 2 (the wheel) only reports a move; then every tree hears the move.
    void OnMouseAxis(int32_t iAxis, int32_t iMovement) override;
    // The button mask follows; every tree hears the click, or only the capture's tree.
    void OnMouseButton(int32_t iButton, int32_t iPressed) override;
    void OnJoyAxis(int32_t iJoystick, int32_t iAxis, float fValue) override;
    void OnJoyButton(int32_t iJoystick, int32_t iButton, int32_t iPressed) override;

    // --- Drawing -------------------------------------------------------------------------------
    // The overlay pass over the viewport the level set: every top-level sprite in list order
    // (later ones over earlier ones), as a dispatch (a finished movie's handler may move or remove
    // sprites). Nothing without a context.
    void Render();

    // --- State the natives read and write ------------------------------------------------------
    float GetCursorX() const { return m_fCursorX; }
    float GetCursorY() const { return m_fCursorY; }
    void SetCursor(float x, float y)
    {
        m_fCursorX = x;
        m_fCursorY = y;
    }
    int32_t GetButtonMask() const { return m_iButtonMask; }
    float GetSensitivity() const { return m_fSensitivity; }
    Sprite* GetCapture() const { return m_pCapture; }
    // Only when no sprite holds the capture.
    void CaptureMouse(Sprite* sprite);
    void ClearCapture() { m_pCapture = nullptr; }
    CSpriteFontMgr& GetFonts() { return m_Fonts; }
    CGSObject* GetLevel() const { return m_pLevel; }
    // Milliseconds the last mouse-axis event took, Java handlers included ("InputMouseAxis").
    float GetMouseAxisTime() const { return m_fMouseAxisTime; }

private:
    enum EDeferredKind : int
    {
        DeferredLeaveOldPlace = 0,
        DeferredRemove = 1,
    };
    struct SDeferredRemoval
    {
        Sprite* m_pSprite;
        Sprite* m_pOldParent;
        EDeferredKind m_eKind;
    };

    // The work with the dispatching flag set, then the changes it queued.
    template <class FWork> void DispatchAndApply(FWork&& work);
    void ApplyDeferredChanges();
    void RemoveFromTopLevel(Sprite* sprite);
    void Forget(Sprite* sprite);

    CSpriteFontMgr m_Fonts;
    std::vector<SDeferredRemoval> m_aDeferredRemovals;
    std::vector<Sprite*> m_apDeferredMoves;
    // A list, so that sprites added while it is walked neither move the walk nor are skipped.
    std::list<Sprite*> m_apSprites;
    float m_fCursorX = 0.0f;
    float m_fCursorY = 0.0f;
    int32_t m_iButtonMask = 0;
    float m_fSensitivity = 1.0f;
    Sprite* m_pCapture = nullptr;
    bool m_bDispatching = false;
    float m_fMouseAxisTime = 0.0f;
    CConsoleVariable m_MouseAxisVariable;
    CGSObject* m_pLevel;
};
