/*
 * Supplies the base behaviour of effect definitions and the records that connect a started effect
 * to its Java object. CreateInstanceParams makes a record through a virtual call, then binds it,
 * which stores the definition and object and resolves the named fields. From then on the record's
 * accessors consult the field first and the definition second. Without a definition they fall back
 * to fixed defaults.
 */
#include "fx/FXDefinition.h"

#include "platform/Random.h"

#include <cmath>

float FXRandomFloat(float a, float b)
{
    // A number is drawn even when a equals b, so a fixed range still advances the shared
    // generator.
    const int r = CRandom::Next();
    return a + float(r) * (b - a) / float(CRandom::Max);
}

CVector3 FXRandomVector(const CVector3& a, const CVector3& b)
{
    CVector3 value;
    // Separate statements fix the draw order x, y, z; as arguments of one call their evaluation
    // order would be unspecified.
    value.x = FXRandomFloat(a.x, b.x);
    value.y = FXRandomFloat(a.y, b.y);
    value.z = FXRandomFloat(a.z, b.z);
    return value;
}

float FXInverse(float d)
{
    return d == 0.0f ? INFINITY : 1.0f / d;
}

const CScriptField* FindFXField(const CGSObject* object, const std::string& name, int32_t typeIndex)
{
    const CScriptClass* record = object ? object->GetClass() : nullptr;
    const CScriptField* field = record ? record->FindField(name.c_str()) : nullptr;
    return field && field->m_iTypeIndex == typeIndex ? field : nullptr;
}

const std::string& ReadFirstText(const CGSObject* object, const CScriptField* field, std::string& text, bool& read,
                                 const std::string& definitionText)
{
    if (!field || !object)
        return definitionText;
    // The flag, not text.empty(), marks the value as read, so an empty Java string is also kept.
    if (!read)
    {
        text = object->GetStringField(field);
        read = true;
    }
    return text;
}

// --- CFXDefinition -----------------------------------------------------------------------------

CFXDefinition::CFXDefinition()
{
    m_iTypeId = FXTypeDefinition;
}

CFXDefinition::~CFXDefinition() = default;

CFXInstanceParams* CFXDefinition::CreateInstanceParams(CGSObject* object)
{
    CFXInstanceParams* params = NewInstanceParams();
    // An override may return null; nothing is bound then and the caller receives the null.
    if (params)
        BindInstanceParams(*params, object);
    return params;
}

CFXInstanceParams* CFXDefinition::NewInstanceParams()
{
    return new CFXInstanceParams;
}

void CFXDefinition::BindInstanceParams(CFXInstanceParams& params, CGSObject* object)
{
    params.m_pDefinition = this;
    params.m_pObject = object;
    BindFields(m_RepeatBinding, &params.m_pRepeatField, object, JavaFieldFloat);
    BindFields(m_DurationBinding, &params.m_pDurationField, object, JavaFieldFloat);
}

const CScriptField* CFXDefinition::FindField(CGSObject* object, const std::string& name, int32_t typeIndex) const
{
    return FindFXField(object, name, typeIndex);
}

CFXTexture* CFXDefinition::GetTexture(int32_t n) const
{
    if (m_apTextures.empty())
        return nullptr;
    if (m_apTextures.size() == 1)
        return m_apTextures.front();
    // With three textures, 2 gives the last one, while 3 and -1 give null.
    return n >= 0 && size_t(n) < m_apTextures.size() ? m_apTextures[size_t(n)] : nullptr;
}

void CFXDefinition::SetDuration(float d)
{
    // Both values must change together: 500 stores 0.002 as inverse, 0 stores infinity.
    m_fDuration = d;
    m_fInverseDuration = FXInverse(d);
}

// --- CFXInstanceParams -------------------------------------------------------------------------

CFXInstanceParams::CFXInstanceParams()
{
    m_iTypeId = FXTypeParams;
}

float CFXInstanceParams::ReadFloat(const CScriptField* field, float value) const
{
    return field && m_pObject ? m_pObject->GetFloatField(field) : value;
}

int32_t CFXInstanceParams::ReadInt(const CScriptField* field, int32_t value) const
{
    return field && m_pObject ? m_pObject->GetIntField(field) : value;
}

bool CFXInstanceParams::ReadFlag(const CScriptField* field, bool value) const
{
    return field && m_pObject ? m_pObject->GetIntField(field) == 1 : value;
}

bool CFXInstanceParams::ReadVector(const CScriptField* const* fields, CVector3& out) const
{
    // The test comes before the write, so out keeps its old value on false.
    if (!m_pObject || !fields[0] || !fields[1] || !fields[2])
        return false;
    out.Set(m_pObject->GetFloatField(fields[0]), m_pObject->GetFloatField(fields[1]),
            m_pObject->GetFloatField(fields[2]));
    return true;
}

float CFXInstanceParams::GetRepeat() const
{
    return ReadFloat(m_pRepeatField, m_pDefinition ? m_pDefinition->m_fRepeat : FLT_MAX);
}

float CFXInstanceParams::GetDuration() const
{
    return ReadFloat(m_pDurationField, m_pDefinition ? m_pDefinition->m_fDuration : 1000.0f);
}

float CFXInstanceParams::GetInverseDuration() const
{
    // The stored inverse belongs to the definition's duration, so a bound field needs its own
    // reciprocal on each call.
    if (m_pDurationField && m_pObject)
        return FXInverse(m_pObject->GetFloatField(m_pDurationField));
    return m_pDefinition ? m_pDefinition->m_fInverseDuration : 1.0f;
}

const std::string& CFXInstanceParams::GetName() const
{
    // Static, because the returned reference must outlive the call.
    static const std::string None;
    return m_pDefinition ? m_pDefinition->m_sName : None;
}
