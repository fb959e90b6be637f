/*
 * Holds the settings of a particle system and gives running instances their view of them. A new
 * parameter record is unusable until BindInstanceParams has pointed it at the definition and
 * filled its field slots from the bindings. The getters then pass the bound Java field together
 * with the definition's own value as the fallback. Because records keep a plain pointer and read
 * on each call, the definition must outlive them, and later changes to its settings reach existing
 * records.
 */
#include "fx/FXParticleSystemDefinition.h"

#include "fx/FXMeshElement.h"
#include "fx/FXQuadElement.h"

CFXParticleSystemDefinition::CFXParticleSystemDefinition()
{
    m_iTypeId = FXTypeParticleSystem;
}

// Defined here because the owning pointers need the complete element classes to delete them, and
// the header only declares those.
CFXParticleSystemDefinition::~CFXParticleSystemDefinition() = default;

CFXInstanceParams* CFXParticleSystemDefinition::NewInstanceParams()
{
    return new CFXParticleSystemParams;
}

void CFXParticleSystemDefinition::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    // Unchecked cast: the record has to come from this class's NewInstanceParams.
    auto& system = static_cast<CFXParticleSystemParams&>(params);
    system.m_pSystem = this;
    system.m_pObject = object;
    using P = CFXParticleSystemParams;
    BindFields(m_ParticleCountBinding, &system.m_apFields[P::FieldParticleCount], object, JavaFieldInt);
    BindFields(m_ParticleMassBinding, &system.m_apFields[P::FieldParticleMass], object, JavaFieldFloat);
    BindFields(m_ParticleVelocityBinding, &system.m_apFields[P::FieldParticleVelocity], object, JavaFieldFloat);
    // The slot passed is the first of a run. This binding has two fields, minimum then maximum, so
    // the enum leaves two slots for it.
    BindFields(m_DirVariationBinding, &system.m_apFields[P::FieldDirVariation], object, JavaFieldFloat);
    BindFields(m_ParticleLifeTimeBinding, &system.m_apFields[P::FieldParticleLifeTime], object, JavaFieldFloat);
    BindFields(m_EmitterLifeTimeBinding, &system.m_apFields[P::FieldEmitterLifeTime], object, JavaFieldFloat);
    BindFields(m_ContinuousBinding, &system.m_apFields[P::FieldContinuous], object, JavaFieldInt);
    BindFields(m_EmitterSizeBinding, &system.m_apFields[P::FieldEmitterSize], object, JavaFieldFloat);
    // Force takes three slots. The FieldName slot before it is not bound here; GetSystemName reads
    // the definition directly.
    BindFields(m_ForceBinding, &system.m_apFields[P::FieldForce], object, JavaFieldFloat);
    BindFields(m_ParticleTraceBinding, &system.m_apFields[P::FieldParticleTrace], object, JavaFieldString);
    BindFields(m_TailRepeatBinding, &system.m_apFields[P::FieldTailRepeat], object, JavaFieldFloat);
}

const CScriptField* CFXParticleSystemDefinition::FindField(CGSObject* object, const std::string& name,
                                                           int32_t typeIndex) const
{
    return FindFXField(object, name, typeIndex);
}

// The element must be non-null and really of the class that the kind stands for, since the casts
// are unchecked. A new element replaces the previous one of its own kind; those of other kinds
// stay owned, and m_iParticleKind decides which one GetParticle returns.
bool CFXParticleSystemDefinition::SetParticle(int32_t kind, CFXDefinition* element)
{
    switch (kind)
    {
    case ParticleQuad:
        m_pQuadParticle.reset(static_cast<CFXQuadElement*>(element));
        break;
    case ParticleMesh:
        m_pMeshParticle.reset(static_cast<CFXMeshElement*>(element));
        break;
    case ParticlePieceMesh:
        m_pPieceMeshParticle.reset(static_cast<CFXMeshDefinition*>(element));
        break;
    default:
        return false;
    }
    m_iParticleKind = kind;
    element->SetDuration(m_fParticleLifeTime);
    return true;
}

void CFXParticleSystemDefinition::SetContinuous(int32_t flag)
{
    m_bContinuous = flag == 1 && !m_pPieceMeshParticle;
}

void CFXParticleSystemDefinition::BindContinuous(const std::string& field)
{
    // A bound field could turn emission on while the system runs, so with a piece-mesh particle no
    // field is bound at all.
    if (m_pPieceMeshParticle)
    {
        m_bContinuous = false;
        return;
    }
    m_ContinuousBinding.Bind(&field);
}

void CFXParticleSystemDefinition::SetTail(CFXQuadElement* tail)
{
    // Deletes the tail held before; null leaves the system without one.
    m_pTail.reset(tail);
}

CFXDefinition* CFXParticleSystemDefinition::GetParticle() const
{
    switch (m_iParticleKind)
    {
    case ParticleQuad:
        return m_pQuadParticle.get();
    case ParticleMesh:
        return m_pMeshParticle.get();
    case ParticlePieceMesh:
        return m_pPieceMeshParticle.get();
    default:
        return nullptr;
    }
}

CFXParticleSystemParams::CFXParticleSystemParams()
{
    m_iTypeId = FXTypeParticleSystemParams;
}

float CFXParticleSystemParams::GetParticleVelocity() const
{
    return ReadFloat(m_apFields[FieldParticleVelocity], m_pSystem->m_fParticleVelocity);
}

float CFXParticleSystemParams::GetDirVariationMax() const
{
    return ReadFloat(m_apFields[FieldDirVariation + 1], m_pSystem->m_afDirVariation[1]);
}

float CFXParticleSystemParams::GetParticleLifeTime() const
{
    return ReadFloat(m_apFields[FieldParticleLifeTime], m_pSystem->m_fParticleLifeTime);
}

// With neither a field nor a setting this is FLT_MAX, the time taken as never.
float CFXParticleSystemParams::GetEmitterLifeTime() const
{
    return ReadFloat(m_apFields[FieldEmitterLifeTime], m_pSystem->m_fEmitterLifeTime);
}

float CFXParticleSystemParams::GetEmitterSizeMax() const
{
    return ReadFloat(m_apFields[FieldEmitterSize + 1], m_pSystem->m_afEmitterSize[1]);
}

CVector3 CFXParticleSystemParams::GetForce() const
{
    CVector3 value;
    // The force is taken whole, either from the fields or from the definition, never mixed by
    // component.
    return ReadVector(&m_apFields[FieldForce], value) ? value : m_pSystem->m_vForce;
}

const std::string& CFXParticleSystemParams::GetParticleTrace() const
{
    // Both statics are shared by all records rather than kept per instance, so a caller that needs
    // the text for longer should copy it.
    static std::string s_sText;
    static bool s_bRead = false;
    return ReadFirstText(m_pObject, m_apFields[FieldParticleTrace], s_sText, s_bRead, m_pSystem->m_sParticleTrace);
}
