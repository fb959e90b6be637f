#pragma once

#include "core/Vector3.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

// A property's values over an element's life: keys appended in call order, spread evenly over
// the normalised time t (key i at i/(n-1)) and interpolated linearly. Grows in steps of 100 keys.
template <class T> class CFXKeys
{
public:
    static constexpr int32_t GrowthStep = 100;

    CFXKeys() { m_aItems.reserve(size_t(m_iCapacity)); }
    virtual ~CFXKeys() = default;
    CFXKeys(const CFXKeys&) = delete;
    CFXKeys& operator=(const CFXKeys&) = delete;

    // Appends a key, growing by one step when full; false, with the keys as they were, when
    // the growth fails.
    bool Append(const T& value)
    {
        if (int32_t(m_aItems.size()) == m_iCapacity)
        {
            try
            {
                m_aItems.reserve(size_t(m_iCapacity) + GrowthStep);
            }
            catch (const std::bad_alloc&)
            {
                return false;
            }
            m_iCapacity += GrowthStep;
        }
        m_aItems.push_back(value);
        return true;
    }

    // Frees the keys; count and capacity become 0.
    void Release()
    {
        std::vector<T>().swap(m_aItems);
        m_iCapacity = 0;
    }

    int32_t GetCount() const { return int32_t(m_aItems.size()); }
    int32_t GetCapacity() const { return m_iCapacity; }
    const T& operator[](int32_t i) const { return m_aItems[size_t(i)]; }

    // The value at t into out; false (out untouched) without keys or past the end (t > 1). A
    // time that is not a number samples nothing; times before 0 read the first key.
    bool Sample(float t, T& out) const
    {
        const int32_t n = GetCount();
        if (n == 0 || std::isnan(t) || float(n) * t > float(n))
            return false;
        const float x = float(n - 1) * (t > 0.0f ? t : 0.0f);
        int32_t i = int32_t(std::floor(x));
        if (i >= n - 1)
        {
            out = m_aItems[size_t(n - 1)];
            return true;
        }
        const float f = x - float(i);
        out = Blend(m_aItems[size_t(i)], m_aItems[size_t(i) + 1], f);
        return true;
    }

    // The value at t, or fallback.
    T SampleOr(float t, const T& fallback) const
    {
        T value = fallback;
        Sample(t, value);
        return value;
    }

private:
    static float Blend(float a, float b, float f) { return (1.0f - f) * a + f * b; }
    static CVector3 Blend(const CVector3& a, const CVector3& b, float f)
    {
        return {Blend(a.x, b.x, f), Blend(a.y, b.y, f), Blend(a.z, b.z, f)};
    }

    std::vector<T> m_aItems;
    int32_t m_iCapacity = GrowthStep;
};

class CFXFloatKeys : public CFXKeys<float>
{
};

class CFXVectorKeys : public CFXKeys<CVector3>
{
};
