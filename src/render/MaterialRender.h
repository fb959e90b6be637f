#pragma once

#include "core/Matrix4.h"
#include "core/Vector3.h"
#include "render/ElementArrays.h"
#include "render/Material.h"

#include <cstdint>

// Materials turned into OpenGL state, through the render-state cache. Texture units count from
// the cache's base unit (the projector may take unit 0). All of it needs the context current.

// What ApplyMaterial set up, for callers that send their own geometry.
struct CMaterialBinding
{
    int32_t m_iUnit0Set = 0;        // stage 0's texture-coordinate set
    int32_t m_iUnit1Set = 0;        // stage 1's, with two stages
    int32_t m_iGeneratedA = 0;      // the stage on the highest used unit wants generated coordinates
    int32_t m_iGeneratedB = 0;      // with two stages, the same for stage 0
    int32_t m_iStageCount = 0;
    bool m_bAlpha = false;
};

// The displacement that view-position environment mapping scrolls by (the mesh model's
// movement since its last drawing).
void SetTexModViewerPosition(const CVector3& position);
// The matrix the element about to be drawn goes under, or null.
void SetTexModViewMatrix(const CMatrix4* pMatrix);
// A stage's texture-matrix steps on the active unit (slot 0 or 1); true when the stage wants
// generated coordinates (the normals take their place).
bool ApplyTexCoordMods(CMaterialStage& stage, int iSlot);
// Layer 0's state and textures (no coordinate arrays).
void ApplyMaterial(CMaterialBinding& binding, CMaterial& material, bool bAlpha);
// Identity texture matrices wherever the modifiers left another.
void ResetTextureMatrices();
// Draws the arrays once per layer of the material, up to two stages and the lightmap
// (layer 0, stage 0 of the lightmap material) on consecutive units. bAlpha blends with source
// alpha whatever the layer says. A null material draws the arrays untextured, culling
// nothing (mesh triangles with no material).
void RenderElement(const CElementArrays& arrays, CMaterial* pMaterial, bool bAlpha, const CMaterial* pLightmap);
