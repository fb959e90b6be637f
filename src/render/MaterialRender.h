#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/ElementArrays.h"
#include "render/Material.h"

#include <cstdint>

// The one way materials reach OpenGL. Texture units are counted from the render-state cache's
// base unit: unit k below is base + k, and a unit exists when the driver has it. Every state
// change goes through the render-state cache. Main thread, context current.

// What ApplyMaterial set up, for callers that send their own geometry.
struct MaterialBinding
{
    int32_t m_iCoordSet0 = 0;     // stage 0's texture-coordinate set
    int32_t m_iCoordSet1 = 0;     // stage 1's (written only for two stages)
    int32_t m_iGeneratedA = 0;    // the stage on the highest used unit needs generated coordinates
    int32_t m_iGeneratedB = 0;    // stage 0 of two needs them
    int32_t m_iStageCount = 0;    // of layer 0
    uint8_t m_uAlpha = 0;         // the flag the caller passed
};

// The viewer's displacement that view-position environment mapping (modifier kind 3) scrolls
// by; the mesh model sets its movement since the last drawing.
void SetTexModViewerPosition(const CVector3& position);
// The current colour for the elements drawn next; inside a run of elements it is sent only when
// it differs from what was sent last (ForgetElementState forgets it).
void SetElementColour(const float rgba[4]);
// The matrix elements are drawn with (null for none): kind 3 projects the displacement on
// its axes.
void SetTexModViewMatrix(const CMatrix4* pMatrix);

// Loads a stage's modifiers into the active unit's texture matrix (slot 0 or 1 records that
// it is no longer the identity); true when they need generated coordinates (the normals).
bool ApplyTexCoordMods(CMaterialStage& stage, int iSlot);

// Sets up the textures and state of the material's first layer on units 0 and 1; coordinates
// are left to the caller.
void ApplyMaterial(MaterialBinding& binding, CMaterial* pMaterial, bool bAlpha);

// Puts the identity back into the texture matrices the modifiers changed; unit 0 stays
// active and the matrix mode is GL_MODELVIEW.
void ResetTextureMatrices();

// Whether unit k (counted from the cache's base unit) exists on this driver; a driver without
// multitexture has unit 0.
bool TextureUnitExists(int k);
// Texturing off on units iHighest down to 0 (those that exist), with their coordinate arrays
// when bCoordArrays is set; unit 0 is left active.
void UnbindTextureUnits(int iHighest, bool bCoordArrays);

// A run of elements: between these, element drawing takes itself for the only code that
// touches vertex arrays, texture units and their textures, and sends only what differs from
// the element before. Code that draws any other way inside a run calls ForgetElementState
// after it. The render queue runs its flush so.
void BeginElementRun();
void ForgetElementState();
void EndElementRun();

// Draws the element once per layer of the material, up to two material textures and the
// lightmap (stage 0 texture of pLightmap's layer 0) combined on consecutive units. bAlpha
// draws blended with source alpha whatever the layers say. Without a material the element is
// drawn untextured and unculled (triangles that name no material).
void RenderElement(const CElementArrays& element, CMaterial* pMaterial, bool bAlpha, const CMaterial* pLightmap,
                   const float* pLightmapCoords = nullptr);
// Inside a run, right after RenderElement drew an element with this material and lightmap
// unblended and nothing else was drawn: draws it again, sending only the lightmap's coordinates
// and texture where they differ. False, with nothing drawn, for a material whose drawing
// leaves the state otherwise (more than one layer, texture modifiers): RenderElement draws it.
bool RenderElementAgain(const CElementArrays& element, const CMaterial& material, const CMaterial* pLightmap,
                        const float* pLightmapCoords);
