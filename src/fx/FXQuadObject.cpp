// Textured quads (FX.Expl elements, quad particles, tails), traces, and decals: the trace's quad
// cut to the world's triangles with the polygon clipper.
#include "fx/FXMath.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRuntime.h"
#include "fx/FXTexture.h"

#include "core/Box.h"
#include "core/Log.h"
#include "platform/Random.h"
#include "core/Triangle.h"
#include "physics/Physics.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by the blend mode, 0 to 2; the chosen value goes unchanged to SetSceneState.
constexpr int BlendStates[3] = {0x6302, 0x1102, 0x2502};

// A mode outside 0 to 2 draws as mode 0: both 7 and -1 give the first entry, so the table is never
// read out of bounds.
int BlendState(int32_t mode)
{
    return mode >= 0 && mode <= 2 ? BlendStates[mode] : BlendStates[0];
}

// A null texture still writes unit 0, with a null picture, so the draw that follows does not pick
// up the picture of the one before it.
void BindFXTexture(const CFXTexture* texture)
{
    SSceneUnit unit;
    unit.m_pTexture = texture ? texture->m_pTexture : nullptr;
    DisableSceneUnits(1);
    SetSceneUnit(0, unit);
}
}  // namespace

// --- Quads ---------------------------------------------------------------------------------------

CFXExplObject::CFXExplObject(float startTime, CFXQuadParams* params, const CMatrix4* matrix, CFXParent* parent,
                             int32_t elementIndex, const char* elementName)
    : CFXObject(startTime, params, matrix, parent, elementIndex, elementName)
{
    // The base constructors run first, so each derived constructor overwrites this with its own
    // type id.
    m_iTypeId = FXTypeExplObject;
    const CFXQuadElement& quad = Quad().Quad();
    // Random values are drawn once, here, and kept for the life of the object. FrameValues then
    // returns them for every t in place of the keys and bound fields.
    if (quad.m_bRandomSize)
    {
        m_fRandomWidth = FXRandomFloat(quad.m_afRandomMin[0], quad.m_afRandomMax[0]);
        // Heights of 0 and 0 mean a square.
        m_fRandomHeight = quad.m_afRandomMin[1] == 0.0f && quad.m_afRandomMax[1] == 0.0f
                              ? m_fRandomWidth
                              : FXRandomFloat(quad.m_afRandomMin[1], quad.m_afRandomMax[1]);
    }
    if (quad.m_bRandomPosition)
        m_vRandomPosition = FXRandomVector(quad.m_vRandomPositionMin, quad.m_vRandomPositionMax);
    if (quad.m_bRandomRotation)
        m_vRandomRotation = FXRandomVector(quad.m_vRandomRotationMin, quad.m_vRandomRotationMax);
    if (quad.m_bRandomAlpha)
        m_fRandomAlpha = FXRandomFloat(quad.m_afRandomMin[2], quad.m_afRandomMax[2]);
    const size_t count = quad.m_apTextures.size();
    const int r = CRandom::Next();  // one draw whatever the list holds
    // Scales the draw to 0 .. count - 1 and rounds it. With 3 textures a draw of 0 gives 0.5, cut
    // to 0; 16384 gives about 1.5, cut to 1; 32767 gives 2.5, cut to 2. The first and last texture
    // thus get about half the share of those between.
    m_iTexture = count > 1 ? FXTruncate(float(r) * float(count - 1) / 32767.0f + 0.5f) : 0;
}

bool CFXExplObject::FacesCamera() const
{
    return Quad().GetTowardsCamera();
}

CFXTexture* CFXExplObject::GetTexture() const
{
    return m_pParams ? m_pParams->GetTexture(m_iTexture) : nullptr;
}

// The one place that decides between random and keyed values, used by the drawing paths and by the
// decal's Build. The offset is not part of the frame: FacingMatrix and AppendFacingCamera read it
// themselves, and Render does without it.
SQuadFrame CFXExplObject::FrameValues(float t) const
{
    const CFXQuadParams& params = Quad();
    const CFXQuadElement& quad = params.Quad();
    SQuadFrame frame;
    frame.m_fWidth = quad.m_bRandomSize ? m_fRandomWidth : params.GetWidth(t);
    frame.m_fHeight = quad.m_bRandomSize ? m_fRandomHeight : params.GetHeight(t);
    frame.m_fAlpha = quad.m_bRandomAlpha ? m_fRandomAlpha : params.GetAlpha(t);
    frame.m_vRotation = quad.m_bRandomRotation ? m_vRandomRotation : params.GetRotation(t);
    frame.m_vPosition = quad.m_bRandomPosition ? m_vRandomPosition : params.GetPosition(t);
    return frame;
}

// The common first step of the three drawing paths. It fills t, frame and rect, and returns false
// when nothing is to be drawn; rect is then not set, so callers must leave at once.
bool CFXExplObject::PrepareDraw(float now, float& t, SQuadFrame& frame, const float*& rect)
{
    const float elapsed = now - m_fStartTime;
    // The draw count keeps a short element visible: one whose whole duration passed before its
    // first draw is still drawn once, and only then refused.
    if (elapsed > m_pParams->GetDuration() && m_iDrawCount != 0)
        return false;
    t = NormalisedTime(now);
    frame = FrameValues(t);
    const CFXTexture* texture = GetTexture();
    if (!texture)
        return false;
    const size_t frames = texture->m_aFrames.size();
    // The texture's frames are played m_fTextureRepeat times over the life. With 8 frames, a
    // repeat of 2 and t = 0.75, the product 1.5 leaves 0.5, which is frame 4. A whole product
    // wraps to frame 0, which keeps the index below the frame count.
    const float cycle = std::fmod(Quad().GetTextureRepeat() * t, 1.0f);
    const int32_t index = FXTruncate(cycle * float(frames));
    const CFXTexture::SFrame* entry = frames ? (*texture)[uint32_t(index)] : nullptr;
    if (!entry)
    {
        ConsolePrintf("CFXExplObject::Render() pTextureRect==NULL");
        return false;
    }
    // Callers read left, top, right and bottom as rect[0] to rect[3] through this pointer, so
    // SFrame must keep those four floats together and in that order. The pointer leads into the
    // texture's own table and is not a copy.
    rect = &entry->m_fLeft;
    return true;
}

// Draws in the plane z = 0 of the matrix on the stack. A width of 4 spans -2 to 2 when symmetric,
// else 0 to 4. The corners run round the quad from (x0, y0), and the bottom of the texture lies on
// y0.
void CFXExplObject::DrawQuad(const SQuadFrame& frame, const float* rect, bool symmetric)
{
    const float left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    const float hx = symmetric ? frame.m_fWidth * 0.5f : 0.0f;
    const float hy = symmetric ? frame.m_fHeight * 0.5f : 0.0f;
    const float x0 = symmetric ? -hx : 0.0f, x1 = symmetric ? hx : frame.m_fWidth;
    const float y0 = symmetric ? -hy : 0.0f, y1 = symmetric ? hy : frame.m_fHeight;
    const float positions[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    const float texCoords[8] = {left, bottom, right, bottom, right, top, left, top};
    SSceneArrays arrays;
    arrays.m_pPositions = positions;
    arrays.m_apTexCoords[0] = texCoords;
    DrawSceneArrays(arrays, eSceneQuads, 0, 4);
}

// Draws the quad with its own rotation about all three axes under its placement, without regard to
// the camera.
void CFXExplObject::Render(CRenderStateCache&)
{
    float t;
    SQuadFrame frame;
    const float* rect = nullptr;
    if (!PrepareDraw(FXNow(), t, frame, rect))
        return;
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
    {
        ConsolePrintf("CFXExplObject::Render() pMatrix==NULL");
        CrashLogPrintf("CFXExplObject::Render() pMatrix==NULL");
        return;
    }
    SetSceneColour(1, 1, 1, frame.m_fAlpha);
    BindFXTexture(GetTexture());
    SetSceneState(BlendState(Quad().GetBlendMode()), 3);
    const CMatrix4 placed = FXMath::Placed(*world, frame.m_vPosition, frame.m_vRotation);
    PushSceneMatrix(&placed, nullptr, false);
    DrawQuad(frame, rect, Quad().GetSymCoords());
    PopSceneMatrix();
    // Counted only after a real draw, since PrepareDraw takes a count above 0 as leave to end the
    // element.
    ++m_iDrawCount;
}

// Builds the matrix for a quad turned to the camera. Only the z rotation is used, as a roll within
// the quad's own plane; x and y have no effect because the camera gives the facing.
bool CFXExplObject::FacingMatrix(float t, const SQuadFrame& frame, const CMatrix4& orientation, CMatrix4& out) const
{
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
        return false;
    // The placement's position and scale, the camera's orientation.
    const CMatrix4 scaled = FXMath::RowScale(*world);
    out = frame.m_vRotation.z != 0.0f ? FXMath::Rotation(frame.m_vRotation.z, 0, 0, 1) : IdentityMatrix;
    // The order gives each step its axes: the offset comes before the orientation and so moves
    // along the camera's axes, while the position comes after it and is not turned. The
    // placement's scale is last and stretches both: with a scale of 2, a position of 3 along x
    // ends 6 from the placement.
    FXMath::Then(out, FXMath::Translation(Quad().GetOffset(t)));
    FXMath::Then(out, orientation);
    FXMath::Then(out, FXMath::Translation(frame.m_vPosition));
    FXMath::Then(out, scaled);
    return true;
}

void CFXExplObject::RenderFacingCamera(CRenderStateCache&, const CMatrix4& orientation)
{
    float t;
    SQuadFrame frame;
    const float* rect = nullptr;
    if (!PrepareDraw(FXNow(), t, frame, rect))
        return;
    SetSceneState(BlendState(Quad().GetBlendMode()), 3);
    SetSceneColour(1, 1, 1, frame.m_fAlpha);
    BindFXTexture(GetTexture());
    CMatrix4 m;
    if (!FacingMatrix(t, frame, orientation, m))
        return;
    PushSceneMatrix(&m, nullptr, false);
    DrawQuad(frame, rect, Quad().GetSymCoords());
    PopSceneMatrix();
    ++m_iDrawCount;
}

// Adds the quad to the batch with its corners already placed, so that many quads share one draw
// without a matrix each. Quads stay in the batch until a Flush, which must also follow the last
// append. Neither function sets a blend state: the one in force at the flush applies to the whole
// batch.
void CFXExplObject::AppendFacingCamera(const CMatrix4& orientation, SQuadBatch& batch)
{
    float t;
    SQuadFrame frame;
    const float* rect = nullptr;
    // The batch's time is used instead of FXNow(), so the quads of one batch are all sampled at
    // the same moment.
    if (!PrepareDraw(batch.m_fNow, t, frame, rect))
        return;
    const CMatrix4* world = GetWorldMatrix();
    if (!world)
        return;
    const CFXTexture* texture = GetTexture();
    // A batch holds one texture and at most MaxQuads quads. The flush must come before the new
    // texture is stored, because it draws the waiting quads with m_pTexture; it also sets m_iQuads
    // to 0, so the corner index below starts again at 0.
    if (texture != batch.m_pTexture || batch.m_iQuads == SQuadBatch::MaxQuads)
    {
        batch.Flush();
        batch.m_pTexture = texture;
    }
    // RenderFacingCamera's matrix applied to the corners one step at a time: turned about z,
    // offset, turned by the camera, moved to the position, scaled by the placement's row lengths
    // (FXMath::RowScale) and moved to its translation.
    const CVector3 offset = Quad().GetOffset(t);
    float sx, sy, sz;
    world->GetRowLengths(sx, sy, sz);
    const CVector3 origin = world->GetPosition();
    // Degrees to radians: 90 becomes about 1.5708. With no rotation the sine and cosine are not
    // computed.
    const float angle = frame.m_vRotation.z * 0.017453292f;
    const float c = frame.m_vRotation.z != 0.0f ? std::cos(angle) : 1.0f;
    const float s = frame.m_vRotation.z != 0.0f ? std::sin(angle) : 0.0f;
    const bool symmetric = Quad().GetSymCoords();
    const float x0 = symmetric ? -frame.m_fWidth * 0.5f : 0.0f, x1 = symmetric ? frame.m_fWidth * 0.5f : frame.m_fWidth;
    const float y0 = symmetric ? -frame.m_fHeight * 0.5f : 0.0f, y1 = symmetric ? frame.m_fHeight * 0.5f : frame.m_fHeight;
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // Same pairing of corners and texture edges as in DrawQuad. The two must be changed together,
    // or a quad would look different when batched.
    const float texCoords[8] = {rect[0], rect[3], rect[2], rect[3], rect[2], rect[1], rect[0], rect[1]};
    // Clamped before the conversion because a byte would wrap: 1.2 would give 306 and end as 50.
    // An alpha of 0.5 gives 127.5, which is rounded to 128.
    const uint8_t alpha = uint8_t(std::lround(std::clamp(frame.m_fAlpha, 0.0f, 1.0f) * 255.0f));
    const size_t at = size_t(batch.m_iQuads) * 4;
    // Grows to twice what is needed, but not past MaxQuads quads: the first quad makes room for 8
    // corners, the third for 24. Corners already written are kept by the resize.
    if (batch.m_aCorners.size() < at + 4)
        batch.m_aCorners.resize(std::min((at + 4) * 2, size_t(SQuadBatch::MaxQuads) * 4));
    const float* o = orientation.m_af;
    for (int k = 0; k < 4; ++k)
    {
        const float lx = corners[k][0] * c - corners[k][1] * s + offset.x;
        const float ly = corners[k][0] * s + corners[k][1] * c + offset.y;
        const float lz = offset.z;
        // Row vector times matrix, as in FacingMatrix. The orientation's translation is not read
        // here, so both paths agree only for an orientation that has none.
        const float px = lx * o[0] + ly * o[4] + lz * o[8] + frame.m_vPosition.x;
        const float py = lx * o[1] + ly * o[5] + lz * o[9] + frame.m_vPosition.y;
        const float pz = lx * o[2] + ly * o[6] + lz * o[10] + frame.m_vPosition.z;
        SQuadBatch::SCorner& corner = batch.m_aCorners[at + size_t(k)];
        corner.m_afPosition[0] = px * sx + origin.x;
        corner.m_afPosition[1] = py * sy + origin.y;
        corner.m_afPosition[2] = pz * sz + origin.z;
        corner.m_afTexCoord[0] = texCoords[2 * k];
        corner.m_afTexCoord[1] = texCoords[2 * k + 1];
        corner.m_auColour[0] = corner.m_auColour[1] = corner.m_auColour[2] = 255;
        corner.m_auColour[3] = alpha;
    }
    ++batch.m_iQuads;
    ++m_iDrawCount;
}

// A box passed in wins, and atTime is then ignored. Otherwise the box is sampled at the present
// time, or taken from the definition as stored for the whole life.
void CFXExplObject::DrawBounds(const CBox* box, CRenderStateCache&, bool atTime)
{
    const CMatrix4* world = GetWorldMatrix();
    if (!world || !m_pParams)
        return;
    CBox bounds;
    if (box)
        bounds = *box;
    else if (atTime)
        Quad().SampleBox(NormalisedTime(), bounds.m_vMin, bounds.m_vMax);
    else
        bounds = {Quad().Quad().m_vBoxMin, Quad().Quad().m_vBoxMax};
    DrawBoxUnder(*world, bounds);
}

// Draws the waiting quads and empties the batch. An empty batch returns first, which also keeps
// m_aCorners[0] from being read before any corner exists.
void SQuadBatch::Flush()
{
    if (m_iQuads == 0)
        return;
    BindFXTexture(m_pTexture);
    SSceneArrays arrays;
    // The three arrays are interleaved: each pointer leads to its member of the first corner, and
    // the stride of one SCorner steps to the next.
    arrays.m_pPositions = m_aCorners[0].m_afPosition;
    arrays.m_apTexCoords[0] = m_aCorners[0].m_afTexCoord;
    arrays.m_pColours = m_aCorners[0].m_auColour;
    arrays.m_iStride = int(sizeof(SCorner));
    // Two indexed triangles a quad, split as the driver splits a quad (0 1 3, 1 2 3) so that the
    // pixels are those of quads: drivers turn a list of quads into triangles anew on every draw,
    // which made the batch cost a good part of the frame. The table only grows, and holds the
    // same entries for every batch.
    const size_t indices = size_t(m_iQuads) * 6;
    if (m_auIndices.size() < indices)
    {
        // Grows at least twofold, up to MaxQuads. After a first batch of 10 quads the table holds
        // 60 entries; a batch of 11 needs 66 but gets 120, enough for 20 quads.
        const size_t quads = std::min(std::max(indices, m_auIndices.size() * 2) / 6, size_t(MaxQuads));
        m_auIndices.resize(quads * 6);
        for (size_t q = 0; q < quads; ++q)
        {
            // At most MaxQuads quads: the corners' numbers fit 16 bits.
            const uint32_t b = uint32_t(q * 4);
            // Quad 1 starts at corner 4 and gives 4 5 7 and 5 6 7.
            const uint32_t quad[6] = {b, b + 1, b + 3, b + 1, b + 2, b + 3};
            std::copy(quad, quad + 6, &m_auIndices[q * 6]);
        }
    }
    DrawSceneIndexed(arrays, eSceneTriangles, m_auIndices.data(), int(indices));
    // Only the count is reset. The corners and indices keep their memory for the next batch.
    m_iQuads = 0;
}

CFXTraceObject::CFXTraceObject(float startTime, CFXQuadParams* params, const CMatrix4* matrix, CFXParent* parent,
                               int32_t elementIndex, const char* elementName)
    : CFXExplObject(startTime, params, matrix, parent, elementIndex, elementName)
{
    m_iTypeId = FXTypeTraceObject;
}

// --- Polygon clipper -----------------------------------------------------------------------------

namespace
{
int Side(const float plane[4], const float* p, float& distance)
{
    distance = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
    if (distance < -CPolygonClipper::Tolerance)
        return -1;
    return distance > CPolygonClipper::Tolerance ? 1 : 0;
}
}  // namespace

// Keeps the part of a convex polygon in front of the plane, walking its edges in order so that the
// winding is kept. The output must not be the polygon that holds the input, since it is
// overwritten while the input is still read. Without an output the clipper's own polygon is used
// and lasts until the next such call. An empty result has m_iCount 0.
CClipPolygon* CPolygonClipper::ClipTexturedPolygonToPlane(const float plane[4], const float (*positions)[3],
                                                          const float (*texCoords)[2], int32_t count,
                                                          CClipPolygon* output)
{
    CClipPolygon* out = output ? output : m_pOutput.get();
    out->m_iCount = 0;
    // Each cut adds at most one vertex: more than 31 in could overrun the 32 slots.
    if (count <= 0 || count > CClipPolygon::MaxVertices - 1)
        return out;
    const float normal[3] = {plane[0], plane[1], plane[2]};
    // Starts at the last vertex so that the closing edge, last to first, is cut like the others.
    int previous = count - 1;
    float previousDistance;
    int previousSide = Side(plane, positions[previous], previousDistance);
    auto append = [&](const float* p, const float* tc) {
        float* slot = out->m_afPositions[out->m_iCount];
        slot[0] = p[0], slot[1] = p[1], slot[2] = p[2];
        if (texCoords)
            out->m_afTexCoords[out->m_iCount][0] = tc[0], out->m_afTexCoords[out->m_iCount][1] = tc[1];
        ++out->m_iCount;
    };
    auto crossing = [&](int from, int to, float fromDistance) {
        const float* a = positions[from];
        const float* b = positions[to];
        const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        // The fraction of the edge at which the distance becomes 0. From 3 in front to 1 behind, f
        // = -3 / -4 = 0.75. It is called only for edges whose ends lie on opposite sides beyond
        // Tolerance, so the divisor is not 0.
        const float f = -fromDistance / (normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]);
        const float p[3] = {a[0] + f * d[0], a[1] + f * d[1], a[2] + f * d[2]};
        float tc[2] = {0, 0};
        if (texCoords)
        {
            tc[0] = texCoords[from][0] + f * (texCoords[to][0] - texCoords[from][0]);
            tc[1] = texCoords[from][1] + f * (texCoords[to][1] - texCoords[from][1]);
        }
        append(p, tc);
    };
    for (int current = 0; current < count; ++current)
    {
        float distance;
        const int side = Side(plane, positions[current], distance);
        const float* tc = texCoords ? texCoords[current] : nullptr;
        if (side > 0)
        {
            // Coming back to the front, the crossing point must be added before the vertex itself
            // to keep the order round the polygon.
            if (previousSide < 0)
                crossing(previous, current, previousDistance);
            append(positions[current], tc);
        }
        else if (side == 0)
            append(positions[current], tc);
        else if (previousSide > 0)
            crossing(previous, current, previousDistance);
        previous = current;
        previousSide = side;
        previousDistance = distance;
    }
    return out;
}

// Without texture coordinates the ones in the output are left untouched and must not be read.
CClipPolygon* CPolygonClipper::ClipPolygonToPlane(const float plane[4], const float (*positions)[3], int32_t count,
                                                  CClipPolygon* output)
{
    return ClipTexturedPolygonToPlane(plane, positions, nullptr, count, output);
}

// --- Decals ---------------------------------------------------------------------------------------

CFXClippedTraceObject::CFXClippedTraceObject(float startTime, CFXQuadParams* params, const CMatrix4* matrix,
                                             CFXParent* parent, int32_t elementIndex, const char* elementName,
                                             CFXWorld* world)
    : CFXTraceObject(startTime, params, matrix, parent, elementIndex, elementName)
{
    m_iTypeId = FXTypeClippedTraceObject;
    // Runs after the base constructors because it needs the random values they draw. The geometry
    // is made once, here.
    Build(world);
}

// Uses the first frame of the texture, or the whole 0 to 1 square when there is none. The corners
// come in the same order as the decal's corners in Build, so index i means the same corner in
// both.
void CFXClippedTraceObject::GetCornerTexCoords(float out[4][2]) const
{
    const CFXTexture* texture = GetTexture();
    const CFXTexture::SFrame* rect = texture && !texture->m_aFrames.empty() ? (*texture)[0] : nullptr;
    const float l = rect ? rect->m_fLeft : 0, t = rect ? rect->m_fTop : 0;
    const float r = rect ? rect->m_fRight : 1, b = rect ? rect->m_fBottom : 1;
    const float corners[4][2] = {{l, b}, {r, b}, {r, t}, {l, t}};
    for (int i = 0; i < 4; ++i)
        out[i][0] = corners[i][0], out[i][1] = corners[i][1];
}

// Places the quad in the world, cuts it along the edges of each nearby triangle that faces the
// same way, and stores the pieces as a triangle list. Without a placement nothing is made.
void CFXClippedTraceObject::Build(CFXWorld* world)
{
    const CFXQuadParams& params = Quad();
    const CFXQuadElement& quad = params.Quad();
    const CMatrix4* placement = GetWorldMatrix();
    if (!placement)
        return;
    // The element at t = 0; the corners are not halved: the decal spans 2w x 2h.
    const SQuadFrame frame = FrameValues(0.0f);
    CMatrix4 m = FXMath::Scale(frame.m_fWidth, frame.m_fHeight, 1.0f);
    FXMath::Then(m, FXMath::Rotation(frame.m_vRotation.z, 0, 0, 1));
    FXMath::Then(m, FXMath::Rotation(frame.m_vRotation.y, 0, 1, 0));
    FXMath::Then(m, FXMath::Rotation(frame.m_vRotation.x, 1, 0, 0));
    FXMath::Then(m, FXMath::Translation(frame.m_vPosition));
    FXMath::Then(m, *placement);
    static const CVector3 Unit[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    CVector3 corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = FXMath::TransformPoint(m, Unit[i]);
    CBox box;
    box.m_vMin = box.m_vMax = corners[0];
    for (const CVector3& c : corners)
    {
        box.m_vMin = {std::min(box.m_vMin.x, c.x), std::min(box.m_vMin.y, c.y), std::min(box.m_vMin.z, c.z)};
        box.m_vMax = {std::max(box.m_vMax.x, c.x), std::max(box.m_vMax.y, c.y), std::max(box.m_vMax.z, c.z)};
    }
    // A flat quad's box can have no thickness, so it is widened by 5 on every side to reach
    // surfaces just before or behind it: a decal lying at y = 0 searches from -5 to 5.
    box.m_vMin = box.m_vMin.Subtract({5, 5, 5});
    box.m_vMax = box.m_vMax.Add({5, 5, 5});
    m_afBox[0] = box.m_vMin.x, m_afBox[1] = box.m_vMin.y, m_afBox[2] = box.m_vMin.z;
    m_afBox[3] = box.m_vMax.x, m_afBox[4] = box.m_vMax.y, m_afBox[5] = box.m_vMax.z;

    // The quad's normal, from two adjacent edges. Their order decides its sign, and the test
    // against the triangles' normals depends on that.
    CVector3 e1 = corners[1].Subtract(corners[0]), e2 = corners[2].Subtract(corners[1]), n;
    e1.Cross(n, e2);
    n = FXMath::Normalised(n);

    float quadPositions[4][3];
    float quadTexCoords[4][2];
    for (int i = 0; i < 4; ++i)
        quadPositions[i][0] = corners[i].x, quadPositions[i][1] = corners[i].y, quadPositions[i][2] = corners[i].z;
    GetCornerTexCoords(quadTexCoords);

    std::vector<CClipPolygon> pieces;
    if (world)
    {
        CPagedArray<CTriangle> triangles(100);
        world->GatherFXTriangles(box, triangles);
        CPolygonClipper clipper;
        CClipPolygon a, c;
        const int count = triangles.GetCount();
        for (int i = 0; i < count; ++i)
        {
            const CTriangle& triangle = *triangles.GetAt(i);
            // For unit normals 0.998 is an angle of about 3.6 degrees, so only triangles almost
            // parallel to the decal take part. Those facing the other way give a negative value
            // and are skipped too.
            if (n.Dot(triangle.m_vNormal) < 0.998f)
                continue;
            const float (*inPositions)[3] = quadPositions;
            const float (*inTex)[2] = quadTexCoords;
            int inCount = 4;
            CClipPolygon* result = nullptr;
            for (int k = 0; k < 3 && inCount > 0; ++k)
            {
                const CVector3& start = triangle.m_avCorner[k];
                const CVector3 edge = triangle.m_avCorner[(k + 1) % 3].Subtract(start);
                CVector3 normal;
                triangle.m_vNormal.Cross(normal, edge);
                // The plane stands upright on the triangle along one edge, with its front towards
                // the inside. For the corners (0,0,0), (1,0,0), (0,1,0) and the normal z, the
                // first edge gives the plane y = 0 and keeps y above it. These cuts trim the
                // outline only: the pieces stay in the plane of the quad.
                const float plane[4] = {normal.x, normal.y, normal.z, -normal.Dot(start)};
                // Input and output must differ, so the two polygons alternate: the first cut
                // writes a, the second reads a and writes c, the third reads c and writes a. Four
                // corners and three cuts give at most 7 vertices, well within the clipper's limit.
                result = clipper.ClipTexturedPolygonToPlane(plane, inPositions, inTex, inCount, k % 2 ? &c : &a);
                inPositions = result->m_afPositions;
                inTex = result->m_afTexCoords;
                inCount = result->m_iCount;
            }
            // Fewer than 3 vertices enclose no area. The piece is copied because a and c are used
            // again for the next triangle.
            if (result && result->m_iCount >= 3)
                pieces.push_back(*result);
        }
    }
    // With no world, or no triangle that fits, the uncut quad is used, so the decal still appears.
    if (pieces.empty())
    {
        CClipPolygon whole;
        whole.m_iCount = 4;
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 3; ++j)
                whole.m_afPositions[i][j] = quadPositions[i][j];
            whole.m_afTexCoords[i][0] = quadTexCoords[i][0], whole.m_afTexCoords[i][1] = quadTexCoords[i][1];
        }
        pieces.push_back(whole);
    }
    // The alpha at t = 0 is written into the vertex colours, so these keep the same alpha as time
    // goes on.
    const float alpha = quad.m_bRandomAlpha ? m_fRandomAlpha : params.GetAlpha(0.0f);
    for (const CClipPolygon& piece : pieces)
        for (int k = 1; k + 1 < piece.m_iCount; ++k)
            for (int v : {0, k, k + 1})
            {
                m_afPositions.insert(m_afPositions.end(), piece.m_afPositions[v], piece.m_afPositions[v] + 3);
                m_afTexCoords.insert(m_afTexCoords.end(), piece.m_afTexCoords[v], piece.m_afTexCoords[v] + 2);
                m_afColours.insert(m_afColours.end(), {1.0f, 1.0f, 1.0f, alpha});
                ++m_iVertexCount;
            }
}
