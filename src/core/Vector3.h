#pragma once

// The engine's three-float vector. Plain data: arrays of it are handed to the math routine
// table as they stand, so it holds exactly three floats and nothing else. Components keep the
// mathematical names. Normalising, lengths and matrix transforms go through CMathDispatch.
class CVector3
{
public:
    float x, y, z;

    CVector3& Set(float fX, float fY, float fZ)
    {
        x = fX;
        y = fY;
        z = fZ;
        return *this;
    }

    // out = this × other; out may be this or other.
    void Cross(CVector3& out, const CVector3& other) const
    {
        const float fX = y * other.z - z * other.y;
        const float fY = z * other.x - x * other.z;
        const float fZ = x * other.y - y * other.x;
        out.x = fX;
        out.y = fY;
        out.z = fZ;
    }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const;  // through the routine table
    float Dot(const CVector3& other) const { return x * other.x + y * other.y + z * other.z; }

    CVector3 Subtract(const CVector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    CVector3 Add(const CVector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    CVector3 Scale(float s) const { return {x * s, y * s, z * s}; }
};

static_assert(sizeof(CVector3) == 3 * sizeof(float), "CVector3 arrays are handed out as floats");
