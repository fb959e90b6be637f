/*
 * Reads springs and effects from a parsed script and runs them as a small simulation that yields
 * one force vector. Loading empties the set, and ReadStatements then fills it in file order,
 * checking spring indices as it goes. Play turns an effect into velocity kicks, Advance lets the
 * springs move on from them, and GetForce adds up the resulting positions. A kick therefore shows
 * in the force only after Advance has run at least one step.
 */
#include "input/ForceEffects.h"

#include "core/EngineGlobals.h"
#include "core/InternString.h"
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"

#include <cstring>
#include <string>

void CForceSpring::Advance(float dt)
{
    m_fAccumulator += dt;
    // A call with dt 0.025 runs two steps and leaves about 0.005 for the next one. A long pause is
    // caught up in full, about 100 steps for a second.
    while (m_fAccumulator >= Step)
    {
        // Velocity is updated before position, and position uses the new velocity. With stiffness
        // 30, position 1 and no velocity the force is -30, the velocity -0.3 and the position
        // 0.997; damping 0.9 then leaves a velocity of -0.27.
        m_fForceX = -m_fStiffnessX * m_fPositionX;
        m_fForceY = -m_fStiffnessY * m_fPositionY;
        m_fVelocityX += m_fForceX * Step;
        m_fVelocityY += m_fForceY * Step;
        m_fPositionX += m_fVelocityX * Step;
        m_fPositionY += m_fVelocityY * Step;
        // Damping is a factor per step, not per second, so changing Step changes how fast the
        // swing dies out.
        m_fVelocityX *= m_fDampingX;
        m_fVelocityY *= m_fDampingY;
        m_fAccumulator -= Step;
    }
}

void CForceEffectSet::Clear()
{
    m_apSprings.clear();
    m_apEffects.clear();
}

void CForceEffectSet::Load(std::string_view path)
{
    Clear();
    CScriptFileParser parser(path);
    std::unique_ptr<CScriptKeyword> statements = parser.Parse();
    ReadStatements(statements.get(), path);
}

void CForceEffectSet::LoadFromMemory(const void* data, size_t size, std::string_view path)
{
    Clear();
    CScriptFileParser parser(data, size);
    std::unique_ptr<CScriptKeyword> statements = parser.Parse();
    ReadStatements(statements.get(), path);
}

namespace
{
float FloatParam(const CScriptKeyword& statement, size_t index)
{
    const CScriptParam* param = statement.GetParam(index);
    return param ? param->GetFloat() : 0.0f;
}
} // namespace

void CForceEffectSet::ReadStatements(const CScriptKeyword* pFirst, std::string_view path)
{
    const std::string file(path);
    bool springsCut = false;
    bool effectsCut = false;
    for (const CScriptKeyword* statement = pFirst; statement; statement = statement->m_pNext)
    {
        if (statement->IsNamed("Spring"))
        {
            if (m_apSprings.size() == MaxSprings)
            {
                // Reading goes on, since effects may still follow; the flag gives one warning at
                // the end instead of one per spring.
                springsCut = true;
                continue;
            }
            auto spring = std::make_unique<CForceSpring>();
            spring->m_fStiffnessX = FloatParam(*statement, 0);
            spring->m_fStiffnessY = FloatParam(*statement, 1);
            spring->m_fDampingX = FloatParam(*statement, 2);
            spring->m_fDampingY = FloatParam(*statement, 3);
            m_apSprings.push_back(std::move(spring));
            continue;
        }
        if (!statement->IsNamed("Effect"))
            continue;
        if (m_apEffects.size() == MaxEffects)
        {
            effectsCut = true;
            continue;
        }
        CScriptParam* nameParam = statement->GetParam(0);
        std::string name = nameParam && nameParam->GetText() ? *nameParam->GetText() : std::string();
        // Expanded before interning, so Play has to be asked for the expanded name.
        if (const CTextMacroTable* macros = EngineManager(&CEngineGlobals::m_TextMacros))
            macros->Expand(name);
        auto effect = std::make_unique<CForceEffect>();
        effect->m_pName = InternString(name.c_str());
        for (const CScriptKeyword* entry = statement->m_pChildren; entry; entry = entry->m_pNext)
        {
            if (!entry->IsNamed("Velocity"))
                continue;
            if (effect->m_aEntries.size() == MaxEntries)
            {
                CrashLogPrintf("WARNING: [CForceEffectSet::Load] %s: effect \"%s\" has more than %zu Velocity "
                               "entries; the rest are left out\n",
                               file.c_str(), name.c_str(), MaxEntries);
                break;
            }
            const CScriptParam* index = entry->GetParam(0);
            // An entry without an index means spring 0.
            const int32_t spring = index ? index->GetInt() : 0;
            // Springs are read in file order, so an entry may only name one written before it.
            if (spring < 0 || size_t(spring) >= m_apSprings.size())
            {
                CrashLogPrintf("WARNING: [CForceEffectSet::Load] %s: effect \"%s\" names spring %d, which does not "
                               "exist; the entry is left out\n",
                               file.c_str(), name.c_str(), spring);
                continue;
            }
            effect->m_aEntries.push_back({spring, FloatParam(*entry, 1), FloatParam(*entry, 2)});
        }
        // An effect left without entries is kept as well; Play finds it, returns true and moves
        // nothing.
        m_apEffects.push_back(std::move(effect));
    }
    if (springsCut)
        CrashLogPrintf("WARNING: [CForceEffectSet::Load] %s has more than %zu springs; the rest are left out\n",
                       file.c_str(), MaxSprings);
    if (effectsCut)
        CrashLogPrintf("WARNING: [CForceEffectSet::Load] %s has more than %zu effects; the rest are left out\n",
                       file.c_str(), MaxEffects);
}

void CForceEffectSet::Advance(float dt)
{
    for (auto& spring : m_apSprings)
        spring->Advance(dt);
}

void CForceEffectSet::GetForce(float& x, float& y) const
{
    x = 0.0f;
    y = 0.0f;
    for (const auto& spring : m_apSprings)
    {
        x += spring->m_fPositionX;
        y += spring->m_fPositionY;
    }
}

bool CForceEffectSet::Play(const char* name, float x, float y)
{
    for (const auto& effect : m_apEffects)
    {
        // Compared by text: interning the name asked for would grow the pool with every typo.
        if (!name || strcmp(effect->m_pName->GetText(), name) != 0)
            continue;
        for (const CForceEffect::SEntry& entry : effect->m_aEntries)
        {
            CForceSpring& spring = *m_apSprings[size_t(entry.m_iSpring)];
            // With a = 0 and b = 1 the kick is the direction itself, (x, y); with a = 1 and b = 0
            // it is turned a quarter, to (-y, x). Kicks add to the velocity already there.
            spring.m_fVelocityX += x * entry.m_fB - y * entry.m_fA;
            spring.m_fVelocityY += x * entry.m_fA + y * entry.m_fB;
        }
        return true;
    }
    return false;
}
