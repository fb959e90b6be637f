/*
 * Holds a named list of effect elements with a shared duration and bounding box, and makes the
 * per-start parameter record through which a running sequence reads its duration. Creation goes
 * through two virtual steps, allocation and then binding to a script object. The box, centre and
 * radius are stored results: adding an element leaves them as they were until ComputeBounds runs
 * again.
 */
#include "fx/FXSequenceDefinition.h"

#include "fx/FXQuadElement.h"
#include "core/Box.h"

#include <cmath>

namespace
{
// The smallest positive normal float: where an empty sequence's maximum starts.
constexpr float EmptyMaximum = 1.1754944e-38f;
}  // namespace

CFXSequenceDefinition::CFXSequenceDefinition(const std::string& name) : m_sName(name)
{
}

CFXSequenceDefinition::~CFXSequenceDefinition() = default;

CEngineObject* CFXSequenceDefinition::CreateInstanceParams(CGSObject* object)
{
    CEngineObject* params = NewInstanceParams();
    // An override of NewInstanceParams may return null; binding is then skipped and the caller
    // gets the null.
    if (params)
        BindInstanceParams(*params, object);
    return params;
}

CEngineObject* CFXSequenceDefinition::NewInstanceParams()
{
    return new CFXSequenceParams;
}

void CFXSequenceDefinition::BindInstanceParams(CEngineObject& params, CGSObject* object)
{
    // The cast is unchecked, so a subclass whose NewInstanceParams makes another record type must
    // override this method too.
    auto& sequence = static_cast<CFXSequenceParams&>(params);
    // A plain pointer that GetDuration follows later, so the definition must outlive the record.
    sequence.m_pDefinition = this;
    sequence.m_pObject = object;
    BindFields(m_DurationBinding, &sequence.m_pDurationField, object, JavaFieldFloat);
}

void CFXSequenceDefinition::AddElement(CFXDefinition* element)
{
    m_apElements.emplace_back(element);
}

void CFXSequenceDefinition::SetDuration(float d)
{
    m_fDuration = d;
    // Kept in step with the duration here; writing m_fDuration directly would leave the inverse
    // stale.
    m_fInverseDuration = FXInverse(d);
}

void CFXSequenceDefinition::ComputeBounds()
{
    if (m_apElements.empty())
    {
        m_afBox[0] = m_afBox[1] = m_afBox[2] = FLT_MAX;
        m_afBox[3] = m_afBox[4] = m_afBox[5] = EmptyMaximum;
        return;
    }
    for (size_t i = 0; i < m_apElements.size(); ++i)
    {
        const CFXDefinition& element = *m_apElements[i];
        if (!element.HasBoundingBox())
            continue;
        // Unchecked cast: only elements derived from CFXQuadElement may answer true to
        // HasBoundingBox.
        const auto& quad = static_cast<const CFXQuadElement&>(element);
        const float box[6] = {quad.m_vBoxMin.x, quad.m_vBoxMin.y, quad.m_vBoxMin.z,
                              quad.m_vBoxMax.x, quad.m_vBoxMax.y, quad.m_vBoxMax.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            if (i == 0 || box[axis] < m_afBox[axis])
                m_afBox[axis] = box[axis];
            if (i == 0 || box[3 + axis] >= m_afBox[3 + axis])
                m_afBox[3 + axis] = box[3 + axis];
        }
    }
    // The midpoint on each axis: x from 2 to 6 gives a centre of 4 and a half extent of 2.
    m_vCentre.Set((m_afBox[0] + m_afBox[3]) * 0.5f, (m_afBox[1] + m_afBox[4]) * 0.5f,
                  (m_afBox[2] + m_afBox[5]) * 0.5f);
    const CVector3 half = {m_afBox[3] - m_vCentre.x, m_afBox[4] - m_vCentre.y, m_afBox[5] - m_vCentre.z};
    m_fRadius = 0.5f * std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

void CFXSequenceDefinition::GetBounds(float box[6]) const
{
    for (int i = 0; i < 6; ++i)
        box[i] = m_afBox[i];
}

void CFXSequenceDefinition::DrawBounds(CRenderStateCache& cache) const
{
    // The engine's one box drawing (white lines, state word 0) serves this debug view.
    CBox box;
    box.SetFromCorners({m_afBox[0], m_afBox[1], m_afBox[2]}, {m_afBox[3], m_afBox[4], m_afBox[5]});
    box.DrawWireframe(cache);
}

CFXDefinition* CFXDefinitionList::Find(const std::string& name) const
{
    // With duplicate names the element added first wins.
    for (const auto& element : m_apElements)
        if (element->m_sName == name)
            return element.get();
    return nullptr;
}

CFXSequenceParams::CFXSequenceParams()
{
    m_iTypeId = FXTypeSequenceParams;
}

float CFXSequenceParams::GetDuration() const
{
    // A bound script field overrides the definition's duration and is asked again at each call.
    if (m_pDurationField && m_pObject)
        return m_pObject->GetFloatField(m_pDurationField);
    return m_pDefinition ? m_pDefinition->m_fDuration : FLT_MAX;
}
