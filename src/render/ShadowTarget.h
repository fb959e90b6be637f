#pragma once

#include <cstdint>

// The engine's one off-screen depth target of the shadow-map passes: a framebuffer object with
// a 1024 x 1024 depth texture and no colour. It is made when first begun and made again on the
// first Begin after the context changed (the names of the old context are gone with it). The
// engine record owns it (m_ShadowTarget). Main thread only.
class CShadowTarget
{
public:
    static constexpr int Size = 1024;

    CShadowTarget() = default;
    // Deletes the framebuffer and its texture when the context they belong to is current.
    virtual ~CShadowTarget();
    CShadowTarget(const CShadowTarget&) = delete;
    CShadowTarget& operator=(const CShadowTarget&) = delete;

    // The engine's target, or null while there is none.
    static CShadowTarget* Instance();

    // Makes the target current for drawing: state reset, viewport (1, 1, 1022, 1022), colour
    // writes off, polygon offset (2.5, 10) on. False, with the window's framebuffer left
    // current, when the driver has no framebuffer objects or depth textures or the target is
    // incomplete. A target that could not be made is tried again at the next frame (once a
    // frame); its failure is logged once, until it is made.
    bool Begin();
    // A frame begins: the target may be tried again.
    void NewFrame() { m_bTriedThisFrame = false; }
    // The window's framebuffer again: state reset, viewport (0, 0, width, height), colour writes
    // on, polygon offset off.
    void End(int width, int height);
    // Clears the target's depth (while begun).
    void ClearDepth();
    // Copies the target's depth into a depth texture of Size x Size (while begun).
    void CopyToTexture(uint32_t texture);
    // A new depth texture of Size x Size comparing R less-or-equal; 0 without depth textures.
    static uint32_t CreateDepthTexture();

    // The framebuffer's name, 0 before it exists (tests).
    uint32_t GetFramebuffer() const { return m_uFramebuffer; }
    uint32_t GetDepthTexture() const { return m_uDepthTexture; }

private:
    bool Create();
    void Destroy();

    uint32_t m_uFramebuffer = 0;
    uint32_t m_uDepthTexture = 0;
    uint32_t m_uGeneration = 0;     // the context the names belong to
    bool m_bTriedThisFrame = false;  // made, or tried and refused, since the frame began
    bool m_bFailureSaid = false;     // the last refusal was logged: the next ones are not
};
