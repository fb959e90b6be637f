/*
 * Draws a box as white, untextured lines between its two corner points, in immediate mode. The
 * corners go through whatever matrices are current, so the caller sets those first.
 */
#include "core/Box.h"
#include "render/GLCalls.h"
#include "render/RenderStateCache.h"

void CBox::DrawWireframe(CRenderStateCache& stateCache) const
{
    stateCache.SetState(0, 0);
    if (stateCache.GetBoundTexture(stateCache.GetActiveTextureUnit()) != -1)
        stateCache.BindTexture2D(-1);
    glColor3f(1.0f, 1.0f, 1.0f);

    const CVector3& lo = m_vMin;
    const CVector3& hi = m_vMax;
    // The bottom (min z) face, up one edge and round the top face ...
    glBegin(GL_LINE_STRIP);
    // Ten vertices make nine segments: four round the bottom, the edge at lo.x, lo.y, and four
    // round the top. The strip cannot reach the other upright edges without retracing lines.
    glVertex3f(lo.x, lo.y, lo.z);
    glVertex3f(hi.x, lo.y, lo.z);
    glVertex3f(hi.x, hi.y, lo.z);
    glVertex3f(lo.x, hi.y, lo.z);
    glVertex3f(lo.x, lo.y, lo.z);
    glVertex3f(lo.x, lo.y, hi.z);
    glVertex3f(hi.x, lo.y, hi.z);
    glVertex3f(hi.x, hi.y, hi.z);
    glVertex3f(lo.x, hi.y, hi.z);
    glVertex3f(lo.x, lo.y, hi.z);
    glEnd();
    // ... then the four edges along z.
    glBegin(GL_LINES);
    glVertex3f(hi.x, lo.y, lo.z);
    glVertex3f(hi.x, lo.y, hi.z);
    glVertex3f(hi.x, hi.y, lo.z);
    glVertex3f(hi.x, hi.y, hi.z);
    glVertex3f(lo.x, lo.y, lo.z);
    glVertex3f(lo.x, lo.y, hi.z);
    glVertex3f(lo.x, hi.y, lo.z);
    glVertex3f(lo.x, hi.y, hi.z);
    glEnd();
}
