#pragma once

// A named particle system (FX.ParticleSystem): the emitter's settings, the element each
// particle shows and the tail drawn behind it, with its instance-parameter record.
#include "fx/FXDefinition.h"

#include <memory>

class CFXMeshDefinition;
class CFXMeshElement;
class CFXQuadElement;

class CFXParticleSystemDefinition : public CEngineObject
{
public:
    enum EParticleKind : int32_t
    {
        ParticleNone = 0,
        ParticleQuad = 1,
        ParticleMesh = 2,
        ParticlePieceMesh = 3,
    };

    CFXParticleSystemDefinition();
    ~CFXParticleSystemDefinition() override;

    CFXInstanceParams* NewInstanceParams();
    void BindInstanceParams(CFXInstanceParams& params, CGSObject* object);
    const CScriptField* FindField(CGSObject* object, const std::string& name, int32_t typeIndex) const;

    // The particle element of a kind, owned from now on: its duration becomes the particle life
    // time of this moment. False (nothing changed, element not taken) for another kind.
    bool SetParticle(int32_t kind, CFXDefinition* element);
    // Continuous emission: only an argument of 1 without a piece-mesh particle turns it on.
    void SetContinuous(int32_t flag);
    // Binds continuous emission, unless there is a piece-mesh particle: then it is turned off.
    void BindContinuous(const std::string& field);
    // The tail quad, owned from now on.
    void SetTail(CFXQuadElement* tail);
    // The element of the current kind; null for kind 0.
    CFXDefinition* GetParticle() const;

    int32_t m_iParticleCount = 0;
    float m_fParticleMass = 1.0f;
    float m_fParticleVelocity = 0.0f;
    float m_afDirVariation[2] = {0.0f, 0.0f};
    float m_fParticleLifeTime = FLT_MAX;
    float m_fEmitterLifeTime = FLT_MAX;
    bool m_bContinuous = false;
    float m_afEmitterSize[2] = {1.0f, 1.0f};
    std::string m_sName;
    CVector3 m_vForce = {0, 0, 0};
    std::unique_ptr<CFXQuadElement> m_pQuadParticle;
    std::unique_ptr<CFXMeshElement> m_pMeshParticle;
    std::unique_ptr<CFXMeshDefinition> m_pPieceMeshParticle;
    int32_t m_iParticleKind = ParticleNone;
    std::string m_sParticleTrace;
    std::unique_ptr<CFXQuadElement> m_pTail;
    float m_fTailRepeat = FLT_MAX;

    CFXBinding<1> m_ParticleCountBinding;
    CFXBinding<1> m_ParticleMassBinding;
    CFXBinding<1> m_ParticleVelocityBinding;
    CFXBinding<2> m_DirVariationBinding;
    CFXBinding<1> m_ParticleLifeTimeBinding;
    CFXBinding<1> m_EmitterLifeTimeBinding;
    CFXBinding<1> m_ContinuousBinding;
    CFXBinding<2> m_EmitterSizeBinding;
    CFXBinding<3> m_ForceBinding;
    CFXBinding<1> m_ParticleTraceBinding;
    CFXBinding<1> m_TailRepeatBinding;

    // An emitter of this system was started with particles made to outlive it, and that was said.
    bool m_bCutShortSaid = false;
};

class CFXParticleSystemParams : public CFXInstanceParams
{
public:
    enum EField
    {
        FieldParticleCount,
        FieldParticleMass,
        FieldParticleVelocity,
        FieldDirVariation,
        FieldParticleLifeTime = FieldDirVariation + 2,
        FieldEmitterLifeTime,
        FieldContinuous,
        FieldEmitterSize,
        FieldName = FieldEmitterSize + 2,
        FieldForce,
        FieldParticleTrace = FieldForce + 3,
        FieldTailRepeat,
        FieldCount,
    };

    CFXParticleSystemParams();

    const CFXParticleSystemDefinition& System() const { return *m_pSystem; }
    int32_t GetParticleCount() const { return ReadInt(m_apFields[FieldParticleCount], m_pSystem->m_iParticleCount); }
    float GetParticleMass() const { return ReadFloat(m_apFields[FieldParticleMass], m_pSystem->m_fParticleMass); }
    float GetParticleVelocity() const;
    float GetDirVariationMin() const { return ReadFloat(m_apFields[FieldDirVariation], m_pSystem->m_afDirVariation[0]); }
    float GetDirVariationMax() const;
    float GetParticleLifeTime() const;
    float GetEmitterLifeTime() const;
    bool GetContinuous() const { return ReadFlag(m_apFields[FieldContinuous], m_pSystem->m_bContinuous); }
    float GetEmitterSizeMin() const { return ReadFloat(m_apFields[FieldEmitterSize], m_pSystem->m_afEmitterSize[0]); }
    float GetEmitterSizeMax() const;
    const std::string& GetSystemName() const { return m_pSystem->m_sName; }
    CVector3 GetForce() const;
    const std::string& GetParticleTrace() const;
    float GetTailRepeat() const { return ReadFloat(m_apFields[FieldTailRepeat], m_pSystem->m_fTailRepeat); }
    CFXDefinition* GetParticle() const { return m_pSystem->GetParticle(); }
    CFXQuadElement* GetTail() const { return m_pSystem->m_pTail.get(); }
    int32_t GetParticleKind() const { return m_pSystem->m_iParticleKind; }

    const CScriptField* m_apFields[FieldCount] = {};
    const CFXParticleSystemDefinition* m_pSystem = nullptr;
};
