#pragma once

// What every effect definition shares: the engine type ids, the base definition with its
// timing, name and textures, the instance-parameter record that binds a started copy to the
// Java object that starts it, the random draws and the binding of properties to Java fields.
#include "core/Vector3.h"
#include "script/Script.h"

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

class CFXTexture;

// Engine type ids of the definitions and their instance-parameter records.
enum EFXType : int32_t
{
    FXTypeDefinition = 0xA000,
    FXTypeQuad = 0xA002,
    FXTypeTrace = 0xA004,
    FXTypeLight = 0xA007,
    FXTypeBlind = 0xA009,
    FXTypeExecute = 0xA00B,
    FXTypeRain = 0xA00C,
    FXTypeParticleSystem = 0xA00E,
    FXTypeMesh = 0xA012,
    FXTypePieceMesh = 0xA014,
    FXTypeParams = 0xA016,
    FXTypeQuadParams = 0xA017,
    FXTypeTraceParams = 0xA018,
    FXTypeLightParams = 0xA019,
    FXTypeBlindParams = 0xA01A,
    FXTypeParticleSystemParams = 0xA01B,
    FXTypeMeshParams = 0xA01C,
    FXTypeRainParams = 0xA01E,
    FXTypeSequenceParams = 0xA01F,
    FXTypePieceMeshParams = 0xA020,
};

// a + r·(b − a)/32767 with r from the engine's generator: both ends reachable.
float FXRandomFloat(float a, float b);
// Each component drawn as above, x, y, z in that order.
CVector3 FXRandomVector(const CVector3& a, const CVector3& b);

// 1/d, with 0 giving +infinity (a zero duration runs an element in no time).
float FXInverse(float d);

// The Java fields a property is bound to (one name per component) and whether it is bound.
template <int N> struct CFXBinding
{
    std::string m_asField[N];
    bool m_bBound = false;

    void Bind(const std::string* names)
    {
        for (int i = 0; i < N; ++i)
            m_asField[i] = names[i];
        m_bBound = true;
    }
};

// The field record of the object's Java class with exactly that name and of that Java type
// (EJavaFieldType); null without an object, for a name the class does not declare, and for a
// field of another type (reading it as this type would be an error of the VM).
const CScriptField* FindFXField(const CGSObject* object, const std::string& name, int32_t typeIndex);

class CFXInstanceParams;

// The base of effect elements and named definitions. Times are milliseconds.
class CFXDefinition : public CEngineObject
{
public:
    CFXDefinition();
    ~CFXDefinition() override;

    // NewInstanceParams, then BindInstanceParams: the caller owns the record.
    CFXInstanceParams* CreateInstanceParams(CGSObject* object);
    virtual CFXInstanceParams* NewInstanceParams();
    // Stores the definition and the object; with an object, every bound property's field record.
    virtual void BindInstanceParams(CFXInstanceParams& params, CGSObject* object);
    virtual const CScriptField* FindField(CGSObject* object, const std::string& name, int32_t typeIndex) const;
    // Null without textures; the only one whatever n; else the n-th or null.
    CFXTexture* GetTexture(int32_t n) const;
    virtual bool HasBoundingBox() const { return false; }

    // d and 1/d together.
    void SetDuration(float d);

    float m_fRepeat = FLT_MAX;  // FLT_MAX: does not repeat
    float m_fStart = 0.0f;
    float m_fDuration = 1000.0f;
    float m_fInverseDuration = 1.0f;
    std::string m_sName;  // empty for unnamed elements
    CFXBinding<1> m_RepeatBinding;
    CFXBinding<1> m_DurationBinding;
    std::vector<CFXTexture*> m_apTextures;  // not owned
};

// A started copy's view of a definition: each accessor returns the bound Java field of the
// object that started it, or the definition's value. Scalars and vectors read Java on every
// call, so a Java program steers a running effect through its fields.
class CFXInstanceParams : public CEngineObject
{
public:
    CFXInstanceParams();

    float GetRepeat() const;
    float GetStart() const { return m_pDefinition ? m_pDefinition->m_fStart : 0.0f; }
    float GetDuration() const;
    float GetInverseDuration() const;
    const std::string& GetName() const;
    CFXTexture* GetTexture(int32_t n) const { return m_pDefinition ? m_pDefinition->GetTexture(n) : nullptr; }
    const std::vector<CFXTexture*>* GetTextures() const { return m_pDefinition ? &m_pDefinition->m_apTextures : nullptr; }

    const CScriptField* m_pRepeatField = nullptr;
    const CScriptField* m_pStartField = nullptr;  // never bound
    const CScriptField* m_pDurationField = nullptr;
    const CScriptField* m_pNameField = nullptr;  // never bound
    CFXDefinition* m_pDefinition = nullptr;
    CGSObject* m_pObject = nullptr;

protected:
    float ReadFloat(const CScriptField* field, float value) const;
    int32_t ReadInt(const CScriptField* field, int32_t value) const;
    // Bound: true exactly when the int field holds 1.
    bool ReadFlag(const CScriptField* field, bool value) const;
    // The three float fields when all three are bound; false otherwise.
    bool ReadVector(const CScriptField* const* fields, CVector3& out) const;
};

// Resolves the names of a bound property into field records of one Java type.
template <int N>
void BindFields(const CFXBinding<N>& binding, const CScriptField** records, CGSObject* object, int32_t typeIndex)
{
    if (!object || !binding.m_bBound)
        return;
    for (int i = 0; i < N; ++i)
        records[i] = FindFXField(object, binding.m_asField[i], typeIndex);
}

// A text property's accessor: a bound String field is read once, on the first call that finds
// one bound, into the accessor's own text, which every later call returns whatever the record
// and the field hold then; otherwise the definition's text.
const std::string& ReadFirstText(const CGSObject* object, const CScriptField* field, std::string& text, bool& read,
                                 const std::string& definitionText);
