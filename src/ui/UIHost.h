#pragma once

// What the 2D interface asks of the program that runs it: the screen the overlay spans and the
// factor mouse movement is scaled by (the controller settings'). The game installs its host for
// its lifetime; a test installs its own. Without one the screen has no size and the factor is 1.
// Main thread only.
class CUIHost
{
public:
    virtual ~CUIHost() = default;

    // The host installed, or null.
    static CUIHost* Instance() { return s_pInstance; }
    // null takes the host away.
    static void SetInstance(CUIHost* host) { s_pInstance = host; }

    // The size of the screen in pixels: the overlay's projection and the cursor's range.
    virtual int GetScreenWidth() const = 0;
    virtual int GetScreenHeight() const = 0;
    // The controller settings' MouseSensitivity x 0.1 + 0.5.
    virtual float GetMouseSensitivityModifier() const = 0;

private:
    static inline CUIHost* s_pInstance = nullptr;
};
