/*
 * Turns the statements of a physics script into particles, constraints and settings of one
 * particle system. Parse and ParseText differ only in where the text comes from; both hand the
 * parsed tree to Read, which walks its blocks in file order. InitValues sets global values,
 * Particles appends one particle per line, and Constraints refers to those particles by name. A
 * name resolves only when its index is already filled in the system, so the Particles block has to
 * come before the Constraints block. Results go straight into the system, so what was read before
 * a refused line stays.
 */
#include "physics/ParticleParser.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "core/ScriptParser.h"
#include "core/TextMacroTable.h"
#include "physics/ParticleConstraints.h"
#include "physics/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// A name's place here is its particle index, so the Particle lines of a script must follow this
// order: R_Arm is 2 because it is the third. ReadParticles only counts lines and does not look at
// their argument 0.
constexpr const char* Names[ParticleParser::NameCount] = {
    "Head",   "Neck",   "R_Arm",  "L_Arm",  "R_Waist", "L_Waist", "R_Thigh", "L_Thigh",
    "R_Calf", "L_Calf", "R_Foot", "L_Foot", "R_Larm",  "L_Larm",  "R_Hand",  "L_Hand"};

// Takes the tree by value so that it outlives Read and is freed on return; Read may therefore keep
// no pointer into it.
void ReadStatements(ParticleParser& parser, std::unique_ptr<CScriptKeyword> tree)
{
    parser.Read(tree.get());
}
}  // namespace

int ParticleParser::ParticleIndex(std::string_view name)
{
    for (int i = 0; i < NameCount; ++i)
        if (name == Names[i])
            return i;
    return -1;
}

const char* ParticleParser::ParticleName(int index)
{
    return index >= 0 && index < NameCount ? Names[index] : "";
}

void ParticleParser::Parse()
{
    CScriptFileParser parser(m_sPath);
    ReadStatements(*this, parser.Parse());
}

void ParticleParser::ParseText(const void* data, size_t size)
{
    CScriptFileParser parser(data, size);
    ReadStatements(*this, parser.Parse());
}

void ParticleParser::Read(const CScriptKeyword* statements)
{
    for (const CScriptKeyword* top = statements; top; top = top->m_pNext)
    {
        if (top->IsNamed("InitValues"))
            ReadInitValues(top->m_pChildren);
        else if (top->IsNamed("Particles"))
            ReadParticles(top->m_pChildren);
        else if (top->IsNamed("Constraints"))
            for (const CScriptKeyword* line = top->m_pChildren; line; line = line->m_pNext)
                ReadConstraint(*line);
    }
}

bool ParticleParser::Float(const CScriptKeyword& line, size_t i, float& value) const
{
    const CScriptParam* param = line.GetParam(i);
    // A missing argument reads as 0 and passes as finite, so a constraint line without its number
    // goes on with 0.
    value = param ? param->GetFloat() : 0.0f;
    if (std::isfinite(value))
        return true;
    CrashLogPrintf("[ParticleParser] %s: a number of %s is not finite\n", m_sPath.c_str(), line.GetName());
    value = 0.0f;
    return false;
}

int ParticleParser::Particle(const CScriptKeyword& line, size_t i) const
{
    const CScriptParam* param = line.GetParam(i);
    const std::string* text = param ? param->GetText() : nullptr;
    int index = -1;
    if (text)
    {
        std::string name = *text;
        if (const CTextMacroTable* macros = EngineManager(&CEngineGlobals::m_TextMacros))
            macros->Expand(name);
        index = ParticleIndex(name);
    }
    // The table has 16 names but the system may hold fewer particles: with 10 added, R_Foot (index
    // 10) is refused here.
    if (index < 0 || index >= m_System.GetParticleCount())
    {
        CrashLogPrintf("[ParticleParser] ERROR:Zly particle w skrypcie");
        return -1;
    }
    return index;
}

void ParticleParser::ReadInitValues(const CScriptKeyword* block)
{
    for (const CScriptKeyword* line = block; line; line = line->m_pNext)
    {
        float value = 0.0f;
        if (line->IsNamed("IterCount"))
        {
            const CScriptParam* param = line->GetParam(0);
            const int count = param ? param->GetInt() : 0;
            if (count > MaxIterations)
                CrashLogPrintf("[ParticleParser] %s: IterCount %d is held to %d\n", m_sPath.c_str(), count,
                               MaxIterations);
            // A missing or negative count becomes 0, which means no constraint pass at all; 500
            // becomes 64.
            m_System.m_iIterations = std::clamp(count, 0, MaxIterations);
        }
        else if (line->IsNamed("MaxLocalSpeed_Global"))
        {
            if (Float(*line, 0, value))
                m_System.m_fGlobalMaxLocalSpeed = value;
        }
        else if (line->IsNamed("Gravity"))
        {
            if (Float(*line, 0, value))
                m_System.m_fGravitySetting = value;
        }
        else if (line->IsNamed("GunForce"))
        {
            if (Float(*line, 0, value))
                m_System.m_fGunForce = value;
        }
    }
}

void ParticleParser::ReadParticles(const CScriptKeyword* block)
{
    for (const CScriptKeyword* line = block; line; line = line->m_pNext)
    {
        if (!line->IsNamed("Particle"))
            continue;
        float mass = 0.0f;
        float weight = 0.0f;
        Float(*line, 1, mass);
        const bool finite = Float(*line, 2, weight);
        // A weight that is not finite was already reported by Float, which left 0 in it; the test
        // on finite avoids a second message.
        if (finite && !(weight > 0.0f))
            CrashLogPrintf("[ParticleParser] %s: particle %d has weight %f; 1 is used\n", m_sPath.c_str(),
                           m_System.GetParticleCount(), double(weight));
        if (!(weight > 0.0f))
            weight = 1.0f;
        m_System.AddParticle({0.0f, 0.0f, 0.0f}, weight, mass, {0.0f, 0.0f, 0.0f});
    }
    // Runs after the block and replaces the default that AddParticle gave, so MaxLocalSpeed_Global
    // has to be read before it. A MaxLocalSpeed line in a following Constraints block then changes
    // the value for its one particle.
    const int count = std::min(m_System.GetParticleCount(), NameCount);
    for (int i = 0; i < count; ++i)
        m_System.m_afMaxLocalSpeeds[size_t(i)] = m_System.m_fGlobalMaxLocalSpeed;
}

void ParticleParser::ReadConstraint(const CScriptKeyword& line)
{
    float a = 0.0f, b = 0.0f;
    if (line.IsNamed("MaxLocalSpeed") || line.IsNamed("LocalSpeedConstr"))
    {
        const int i = Particle(line, 0);
        if (i >= 0 && Float(line, 1, a))
            m_System.m_afMaxLocalSpeeds[size_t(i)] = a;
        return;
    }
    // The particles named by the first n arguments, each checked.
    int p[6];
    // Stops at the first bad name, so a line gives one message and the rest of p stays unset. The
    // branches below call this first and read p only when it succeeded.
    const auto particles = [&](int n) {
        for (int k = 0; k < n; ++k)
            if ((p[k] = Particle(line, size_t(k))) < 0)
                return false;
        return true;
    };
    CParticleConstraint* constraint = nullptr;
    if (line.IsNamed("LengthConstr"))
    {
        if (particles(2))
            constraint = new CLengthConstraint(p[0], p[1]);
    }
    else if (line.IsNamed("MinLengthConstr"))
    {
        if (particles(2) && Float(line, 2, a))
            constraint = CMinLengthConstraint::Measured(p[0], p[1], a);
    }
    else if (line.IsNamed("MinLengthConstrFix"))
    {
        if (particles(2) && Float(line, 2, a) && Float(line, 3, b))
            constraint = CMinLengthConstraint::Fixed(p[0], p[1], a, b);
    }
    else if (line.IsNamed("AngleConstr"))
    {
        if (particles(4) && Float(line, 4, a))
            constraint = new CAngleConstraint(p[0], p[1], p[2], p[3], a);
    }
    else if (line.IsNamed("PlaneAngleConstr"))
    {
        if (particles(6) && Float(line, 6, a))
            constraint = new CPlaneAngleConstraint(p[0], p[1], p[2], p[3], p[4], p[5], a);
    }
    else if (line.IsNamed("PlaneNormalConstr"))
    {
        if (particles(4) && Float(line, 4, a))
            constraint = CPlaneAngleConstraint::Normal(p[0], p[1], p[2], p[3], a);
    }
    // Null when the line's name is unknown or an argument was refused. Otherwise the system takes
    // ownership.
    if (constraint)
        m_System.AddConstraint(constraint);
}
