#pragma once

// A named sequence of timed elements, the unit Java starts by name, and the definition lists
// of the named traces, blinds and rains.
#include "fx/FXDefinition.h"

#include <memory>
#include <vector>

class CRenderStateCache;

class CFXSequenceDefinition
{
public:
    explicit CFXSequenceDefinition(const std::string& name);
    virtual ~CFXSequenceDefinition();
    CFXSequenceDefinition(const CFXSequenceDefinition&) = delete;
    CFXSequenceDefinition& operator=(const CFXSequenceDefinition&) = delete;

    // NewInstanceParams, then BindInstanceParams; the caller owns the record.
    CEngineObject* CreateInstanceParams(CGSObject* object);
    virtual CEngineObject* NewInstanceParams();
    virtual void BindInstanceParams(CEngineObject& params, CGSObject* object);

    // Appends an element, owned from now on.
    void AddElement(CFXDefinition* element);
    // The box over the elements that have one, from the first element's (an empty sequence gets
    // the inverted box FLT_MAX / 1.1754944e-38), its centre and a radius of a quarter of its
    // diagonal. A sequence whose first element has no box starts from the box it held.
    void ComputeBounds();
    void GetBounds(float box[6]) const;
    // Debug drawing of the box as lines, through the state cache; nothing calls it.
    void DrawBounds(CRenderStateCache& cache) const;
    void SetDuration(float d);

    std::vector<std::unique_ptr<CFXDefinition>> m_apElements;
    std::string m_sName;
    float m_fDuration = FLT_MAX;
    float m_fInverseDuration = 0.0f;
    float m_afBox[6] = {};  // minimum x, y, z, maximum x, y, z
    CVector3 m_vCentre = {0, 0, 0};
    float m_fRadius = 0.0f;
    CFXBinding<1> m_NameBinding;  // nothing binds it
    CFXBinding<1> m_DurationBinding;
};

// A sequence under a fixed name ("TRACE_LIST", "BLIND_LIST", "RAIN_LIST") holding named
// definitions; the run time finds them by their names.
class CFXDefinitionList : public CFXSequenceDefinition
{
public:
    explicit CFXDefinitionList(const char* name) : CFXSequenceDefinition(name) {}

    // The first definition of that name (compared exactly), or null.
    CFXDefinition* Find(const std::string& name) const;
};

class CFXSequenceParams : public CEngineObject
{
public:
    CFXSequenceParams();

    float GetDuration() const;

    CFXSequenceDefinition* m_pDefinition = nullptr;
    CGSObject* m_pObject = nullptr;
    const CScriptField* m_pDurationField = nullptr;
    const CScriptField* m_pNameField = nullptr;  // never bound
};
