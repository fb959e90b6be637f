/*
 * Describes a flat quad whose size, position, rotation and alpha follow keys over normalised time,
 * and the trace that shares its parameter handling. Binding fills a record's slots with Java
 * fields; the getters then sample the definition's keys at t and let a bound field replace the
 * result. The bounding box is worked out separately, by placing the quad's corners at sampled
 * times and joining the boxes.
 */
#include "fx/FXQuadElement.h"

#include "core/Matrix4.h"
#include "core/MathDispatch.h"

#include <cmath>

CFXQuadElement::CFXQuadElement()
{
    m_iTypeId = FXTypeQuad;
}

CFXInstanceParams* CFXQuadElement::NewInstanceParams()
{
    return new CFXQuadParams;
}

void CFXQuadElement::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    // The base class binds its own fields first; the slots below belong to the quad alone.
    CFXDefinition::BindInstanceParams(params, object);
    auto& quad = static_cast<CFXQuadParams&>(params);
    BindFields(m_SymCoordsBinding, &quad.m_apFields[CFXQuadParams::FieldSymCoords], object, JavaFieldInt);
    BindFields(m_TowardsCameraBinding, &quad.m_apFields[CFXQuadParams::FieldTowardsCamera], object, JavaFieldInt);
    // One binding covers width and height, so FieldHeight has to follow FieldWidth directly.
    BindFields(m_SizeBinding, &quad.m_apFields[CFXQuadParams::FieldWidth], object, JavaFieldFloat);
    BindFields(m_PositionBinding, &quad.m_apFields[CFXQuadParams::FieldPosition], object, JavaFieldFloat);
    BindFields(m_OffsetBinding, &quad.m_apFields[CFXQuadParams::FieldOffset], object, JavaFieldFloat);
    BindFields(m_RotationBinding, &quad.m_apFields[CFXQuadParams::FieldRotation], object, JavaFieldFloat);
    BindFields(m_AlphaBinding, &quad.m_apFields[CFXQuadParams::FieldAlpha], object, JavaFieldFloat);
    BindFields(m_BlendModeBinding, &quad.m_apFields[CFXQuadParams::FieldBlendMode], object, JavaFieldInt);
}

// Finds the box around the quad at time t from the keys alone; the offset keys and bound Java
// fields play no part.
void CFXQuadElement::SampleBox(float t, CVector3& minimum, CVector3& maximum) const
{
    const float w = m_Width.SampleOr(t, 1.0f);
    const float h = m_Height.SampleOr(t, 1.0f);
    const CVector3 p = m_Position.SampleOr(t, {0, 0, 0});
    const CVector3 r = m_Rotation.SampleOr(t, {0, 0, 0});

    // Translation, then the rotations about x, y and z, each multiplied in after the last: a
    // corner is turned about z first and moved last.
    CMatrix4 matrix, step;
    CMathDispatch::Identity(&matrix);
    CMathDispatch::Translation(&step, p.x, p.y, p.z);
    CMathDispatch::Multiply(&matrix, &matrix, &step);
    const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float angles[3] = {r.x, r.y, r.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        CMathDispatch::Identity(&step);
        CMathDispatch::Rotation(&step, angles[axis], axes[axis][0], axes[axis][1], axes[axis][2]);
        CMathDispatch::Multiply(&matrix, &matrix, &step);
    }

    CVector3 corners[4];
    if (m_bSymCoords)
    {
        // Centred corners in the xz plane: a width of 4 and a height of 2 give x from -2 to 2 and
        // z from -1 to 1.
        corners[0].Set(-w / 2, 0, -h / 2);
        corners[1].Set(w / 2, 0, -h / 2);
        corners[2].Set(w / 2, 0, h / 2);
        corners[3].Set(-w / 2, 0, h / 2);
    }
    else
    {
        // Here the origin is a corner: the same 4 by 2 quad runs from 0 to 4 in x and 0 to 2 in z.
        // The scale is multiplied in last, so it acts on the unit corners before they are turned.
        CMathDispatch::Scale(&step, w, 1.0, h);
        CMathDispatch::Multiply(&matrix, &matrix, &step);
        corners[0].Set(0, 0, 0);
        corners[1].Set(1, 0, 0);
        corners[2].Set(1, 0, 1);
        corners[3].Set(0, 0, 1);
    }
    CVector3 placed[4];
    CMathDispatch::TransformPoints(placed, &matrix, corners, 4);
    // Starting from a real corner keeps the origin out of the box when the quad lies away from it.
    minimum = maximum = placed[0];
    for (int i = 1; i < 4; ++i)
    {
        minimum.Set(std::fmin(minimum.x, placed[i].x), std::fmin(minimum.y, placed[i].y),
                    std::fmin(minimum.z, placed[i].z));
        maximum.Set(std::fmax(maximum.x, placed[i].x), std::fmax(maximum.y, placed[i].y),
                    std::fmax(maximum.z, placed[i].z));
    }
}

// Joins 100 sampled boxes, at t = 0 and then 0.01 to 0.99. A centred quad whose width is 2 at t =
// 0 and peaks at 4 at t = 0.5 gets x from -2 to 2, if it is neither moved nor turned.
void CFXQuadElement::ComputeBoundingBox()
{
    // The first sample seeds the box, so the comparisons below never meet old values from an
    // earlier call.
    SampleBox(0.0f, m_vBoxMin, m_vBoxMax);
    for (int i = 1; i < 100; ++i)
    {
        CVector3 minimum, maximum;
        SampleBox(float(i) * 0.01f, minimum, maximum);
        // The sample wins ties: the minimum when smaller or equal, the maximum when larger or equal.
        if (minimum.x <= m_vBoxMin.x)
            m_vBoxMin.x = minimum.x;
        if (minimum.y <= m_vBoxMin.y)
            m_vBoxMin.y = minimum.y;
        if (minimum.z <= m_vBoxMin.z)
            m_vBoxMin.z = minimum.z;
        if (maximum.x >= m_vBoxMax.x)
            m_vBoxMax.x = maximum.x;
        if (maximum.y >= m_vBoxMax.y)
            m_vBoxMax.y = maximum.y;
        if (maximum.z >= m_vBoxMax.z)
            m_vBoxMax.z = maximum.z;
    }
}

CFXTraceDefinition::CFXTraceDefinition(const std::string& name)
{
    m_sName = name;
    // IsClipped relies on this id before it casts to the trace class.
    m_iTypeId = FXTypeTrace;
}

CFXInstanceParams* CFXTraceDefinition::NewInstanceParams()
{
    return new CFXTraceParams;
}

CFXQuadParams::CFXQuadParams()
{
    m_iTypeId = FXTypeQuadParams;
}

CFXTraceParams::CFXTraceParams()
{
    m_iTypeId = FXTypeTraceParams;
}

// A value from Java is narrowed to the modes 0, 1 and 2, so 5 becomes 0. Without a field or an
// object, the definition's mode is returned as it stands.
int32_t CFXQuadParams::GetBlendMode() const
{
    if (!m_apFields[FieldBlendMode] || !m_pObject)
        return Quad().m_iBlendMode;
    const int32_t mode = m_pObject->GetIntField(m_apFields[FieldBlendMode]);
    return mode == 1 || mode == 2 ? mode : 0;
}

float CFXQuadParams::GetWidth(float t) const
{
    // The keys are sampled even when a field is bound, because the sample is the fallback
    // argument. A bound field takes the place of the whole curve, whatever t is.
    return ReadFloat(m_apFields[FieldWidth], Quad().m_Width.SampleOr(t, 1.0f));
}

float CFXQuadParams::GetHeight(float t) const
{
    return ReadFloat(m_apFields[FieldHeight], Quad().m_Height.SampleOr(t, 1.0f));
}

float CFXQuadParams::GetAlpha(float t) const
{
    return ReadFloat(m_apFields[FieldAlpha], Quad().m_Alpha.SampleOr(t, 1.0f));
}

// Each component falls back on its own: keys giving (1, 2, 3) with only y bound to a field holding
// 7 yield (1, 7, 3). The slots first to first + 2 must belong to the same vector.
CVector3 CFXQuadParams::ReadKeyedVector(int first, const CFXVectorKeys& keys, float t) const
{
    CVector3 value = keys.SampleOr(t, {0, 0, 0});
    value.x = ReadFloat(m_apFields[first], value.x);
    value.y = ReadFloat(m_apFields[first + 1], value.y);
    value.z = ReadFloat(m_apFields[first + 2], value.z);
    return value;
}

CVector3 CFXQuadParams::GetPosition(float t) const
{
    return ReadKeyedVector(FieldPosition, Quad().m_Position, t);
}

CVector3 CFXQuadParams::GetOffset(float t) const
{
    return ReadKeyedVector(FieldOffset, Quad().m_Offset, t);
}

CVector3 CFXQuadParams::GetRotation(float t) const
{
    return ReadKeyedVector(FieldRotation, Quad().m_Rotation, t);
}

bool CFXQuadParams::IsClipped() const
{
    // Only traces carry the clip flag, so the type is checked before the cast; other quads, and a
    // record without a definition, count as unclipped.
    return m_pDefinition && m_pDefinition->GetTypeId() == FXTypeTrace &&
           static_cast<const CFXTraceDefinition*>(m_pDefinition)->m_bClipped;
}
