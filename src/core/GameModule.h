#pragma once

#include "script/Script.h"

// What the game drives in each active module (level) every frame. The level class of the world
// implements it; the game holds its modules through it, so the application frame does not
// depend on the world it drives. All of it runs on the main thread, inside the frame.
class CGameModule : public CGSObject
{
public:
    using CGSObject::CGSObject;

    bool IsKindOf(int type) const override { return type == EngineTypeModule || CGSObject::IsKindOf(type); }

    // --- Update (once per simulation step, after the module's Java frame handler is prepared)
    // Makes the module's first active view its current view.
    virtual void MakeFirstViewCurrent() = 0;
    // The module's own update: cameras, objects, physics, Java handlers, time handlers.
    virtual void Update() = 0;

    // --- Render (once per drawn frame, every module pass by pass)
    virtual void RenderPortals() = 0;
    virtual void RenderShadowMaps() = 0;
    // Off-screen passes such as water reflections.
    virtual void RenderAdditionalMaps() = 0;
    virtual void RenderMainPass() = 0;
    // The views' second pass and the module's 2D overlay.
    virtual void RenderAllViews() = 0;

    // --- Requests of the game
    virtual void UpdateNearCamera() = 0;
    virtual void RefreshWater() = 0;
    // Every sound attached to the module's objects stopped and released.
    virtual void DetachAllSounds() = 0;
    // The camera becomes the camera of the module's first active view, when it has one.
    virtual void SetFirstViewCamera(CGSObject* pCamera) = 0;
};
