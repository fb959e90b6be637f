#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class CInternedString;

// A damped two-dimensional spring: kicked by effects, it swings back to rest, and its position is
// what a force-feedback joystick pushes with.
class CForceSpring
{
public:
    static constexpr float Step = 0.01f;  // seconds of one integration step

    // Fixed steps of Step seconds while the time gathered allows; the rest waits for the next
    // call. Single precision throughout, as the force file's numbers were tuned with.
    void Advance(float dt);

    float m_fDampingX = 0.9f;
    float m_fDampingY = 0.9f;
    float m_fStiffnessX = 30.0f;
    float m_fStiffnessY = 30.0f;
    float m_fPositionX = 0.0f;
    float m_fPositionY = 0.0f;
    float m_fVelocityX = 0.0f;
    float m_fVelocityY = 0.0f;
    float m_fForceX = 0.0f;
    float m_fForceY = 0.0f;
    float m_fAccumulator = 0.0f;
};

// A named impulse pattern: each entry kicks one spring.
class CForceEffect
{
public:
    struct SEntry
    {
        int32_t m_iSpring = 0;
        float m_fA = 0.0f;
        float m_fB = 0.0f;
    };

    const CInternedString* m_pName = nullptr;
    std::vector<SEntry> m_aEntries;
};

// The springs and effects of "scripts/common/ForceGenerator.scr":
//   Spring(stiffness x, stiffness y, damping x, damping y)   floats; another type counts as 0
//   Effect("name") { Velocity(spring index, a, b) ... }       index int, a and b floats
// Statement names are compared without regard to case; others are ignored. At most 16 springs,
// 128 effects and 16 Velocity entries an effect; beyond, and entries naming no spring, are left
// out with a warning naming the file.
class CForceEffectSet
{
public:
    static constexpr size_t MaxSprings = 16;
    static constexpr size_t MaxEffects = 128;
    static constexpr size_t MaxEntries = 16;
    static constexpr const char* DefaultPath = "scripts/common/ForceGenerator.scr";

    // Empties the set, then reads the file; a missing file or one that does not parse leaves it
    // empty.
    void Load(std::string_view path);
    // The same from a script held in memory (named path in messages).
    void LoadFromMemory(const void* data, size_t size, std::string_view path);
    void Clear();

    void Advance(float dt);
    // The sum of every spring's position; (0, 0) without springs.
    void GetForce(float& x, float& y) const;
    // Plays the effect of that name with a direction: each entry adds x b - y a to its spring's
    // velocity x and x a + y b to its velocity y. false when there is no such effect.
    bool Play(const char* name, float x, float y);

    const std::vector<std::unique_ptr<CForceSpring>>& GetSprings() const { return m_apSprings; }
    const std::vector<std::unique_ptr<CForceEffect>>& GetEffects() const { return m_apEffects; }

private:
    void ReadStatements(const class CScriptKeyword* pFirst, std::string_view path);

    std::vector<std::unique_ptr<CForceSpring>> m_apSprings;
    std::vector<std::unique_ptr<CForceEffect>> m_apEffects;
};
