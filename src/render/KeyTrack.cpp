/*
 * Builds animation tracks over key arrays that stay inside a loaded byte image, and evaluates them
 * at a time t. The factory checks a record against the image bounds, picks a class by
 * interpolation kind and value size, and points the track at its keys. Init must follow before the
 * first evaluation: it loads a starting value and, for TCB tracks, writes tangents or control
 * quaternions back into the key bytes. Evaluation then finds the segment around t, turns t into a
 * blend s and leaves the result in m_afValue. The image must outlive its tracks, since they own no
 * copy of the keys.
 */
#include "render/KeyTrack.h"

#include "core/Quaternion.h"
#include "platform/ByteOrder.h"

#include <cmath>

namespace
{

// Key layouts. TCB keys: time, tension, continuity, bias, two unused words, then the value,
// the incoming and the outgoing tangent (control quaternions for rotations). Bezier keys: time,
// incoming control, outgoing control, value (a rotation key is time and quaternion). Linear
// keys: time and value.
constexpr uint32_t TCBValue = 24;
// Three blocks of dims floats follow the 24 leading bytes: 36 bytes for a float key, 60 for a
// vector, 72 for a rotation. The offsets used by the TCB classes must agree with this stride.
constexpr uint32_t TCBKeySize(int dims) { return 24 + 12 * uint32_t(dims); }
constexpr uint32_t BezierKeySize(int dims) { return 4 + 12 * uint32_t(dims); }
constexpr uint32_t LinearKeySize(int dims) { return 4 + 4 * uint32_t(dims); }
// The words read from the header are the key count at +4, the interpolation kind at +8 and the
// offset of the keys at +12.
constexpr uint32_t TrackHeaderSize = 16;
// An Euler record holds three track offsets from +12, three axis codes from +24 and a quaternion
// at +36, which ends at 52.
constexpr uint32_t EulerRecordSize = 52;

void ReadFloats(const uint8_t* p, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = ReadF32LE(p + 4 * i);
}

void WriteFloats(uint8_t* p, const float* values, int n)
{
    for (int i = 0; i < n; ++i)
        WriteF32LE(p + 4 * i, values[i]);
}

CQuaternion ReadQuaternion(const uint8_t* p)
{
    return {ReadF32LE(p), ReadF32LE(p + 4), ReadF32LE(p + 8), ReadF32LE(p + 12)};
}

void WriteQuaternion(uint8_t* p, const CQuaternion& q)
{
    const float values[4] = {q.x, q.y, q.z, q.w};
    WriteFloats(p, values, 4);
}

// Quaternion algebra of the TCB rotation tangents.
CQuaternion Multiply(const CQuaternion& a, const CQuaternion& b)
{
    // Hamilton product a·b, where the order matters: x times y gives z, while y times x gives -z.
    // The controls and the Euler composition both depend on the operand order of their calls.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Conjugate divided by the squared length, so it also inverts a quaternion that is not of unit
// length. A zero quaternion yields the identity instead of a division by zero.
CQuaternion Inverse(const CQuaternion& q)
{
    const float fLengthSquared = q.Dot(q);
    if (fLengthSquared == 0.0f)
        return {0, 0, 0, 1};
    const float k = 1.0f / fLengthSquared;
    return {-q.x * k, -q.y * k, -q.z * k, q.w * k};
}

CQuaternion Negated(const CQuaternion& q) { return {-q.x, -q.y, -q.z, -q.w}; }

// Turns a rotation into its axis times half its angle, with w set to 0. Since atan2 takes both
// parts, the length of q does not affect the result. A quarter turn about x, (0.7071, 0, 0,
// 0.7071), gives (0.7854, 0, 0, 0). With a zero vector part there is no axis to divide out, so the
// result is zero.
CQuaternion Log(const CQuaternion& q)
{
    const float fLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (fLength == 0.0f)
        return {0, 0, 0, 0};
    const float k = std::atan2(fLength, q.w) / fLength;
    return {q.x * k, q.y * k, q.z * k, 0};
}

// Undoes Log for unit quaternions: (0.7854, 0, 0, 0) becomes (0.7071, 0, 0, 0.7071) again. A
// nonzero w would scale the result by e to the power w.
CQuaternion Exp(const CQuaternion& q)
{
    const float fTheta = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const float fScale = std::exp(q.w);
    // sin θ / θ tends to 1: a zero vector part gives a pure scale, so three equal keys get
    // control quaternions equal to the key itself.
    const float k = fTheta > 0.0f ? std::sin(fTheta) / fTheta : 1.0f;
    return {q.x * k * fScale, q.y * k * fScale, q.z * k * fScale, std::cos(fTheta) * fScale};
}

// A track whose keys form an array: segment search and the two evaluations, with the segment
// formula left to each class.
class CKeyedTrack : public CKeyTrack
{
public:
    int Evaluate(float t) override
    {
        // One key makes no segment, and key i + 1 would lie past the array. The value Init took
        // from key 0 stays in place.
        if (m_uKeyCount < 2)
            return 0;
        float s;
        const int i = FindKeySegment(t, *this, s);
        EvaluateSegment(uint32_t(i), s);
        return i;
    }

    // Walks from a known segment instead of searching, in one direction only, so the hint must lie
    // on the side of t that the walk starts from. With keys at 0, 10, 20, 30, a forward walk from
    // segment 0 to t = 25 stops at segment 2 with s = 0.5. The returned index can be the next
    // call's hint.
    int EvaluateFrom(int iSegment, float t, bool bBackward) override
    {
        if (m_uKeyCount < 2)
            return 0;
        const int last = int(m_uKeyCount) - 2;
        int i = iSegment < 0 ? 0 : (iSegment > last ? last : iSegment);
        // A time exactly on an inner key ends in the earlier segment with s = 1 when walking
        // backward, and in the later one with s = 0 when walking forward. Both give that key's
        // value.
        if (bBackward)
            while (i > 0 && float(KeyTime(uint32_t(i))) >= t)
                --i;
        else
            while (i < last && float(KeyTime(uint32_t(i + 1))) <= t)
                ++i;
        const float g = float(KeyTime(uint32_t(i)));
        const float h = float(KeyTime(uint32_t(i + 1)));
        float s = (t - g) / (h - g);
        // Times outside the track hold the end key, and a hint on the wrong side of t holds the
        // near end of its segment.
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        // NaN passes through the clamp because its comparisons are false. It comes from a NaN t,
        // or from 0 / 0 when two large key times round to the same float.
        if (!(s == s))
            s = 0.0f;
        EvaluateSegment(uint32_t(i), s);
        return i;
    }

protected:
    // Writes the value between key i and key i + 1 to m_afValue, with s = 0 at the first and s = 1
    // at the second. The index must be at most the key count minus 2.
    virtual void EvaluateSegment(uint32_t i, float s) = 0;
};

// Kochanek-Bartels float (N = 1) and vector (N = 3) tracks: cubic Hermite segments.
template <int N> class CKeyTrackTCB final : public CKeyedTrack
{
public:
    // Computes the tangents from the values, times and TCB parameters and writes nothing but
    // tangents, so a second call gives the same result. The incoming tangent of the first key and
    // the outgoing one of the last are left as stored, because no segment reads them.
    void Init() override
    {
        ReadFloats(KeyAt(0) + TCBValue, m_afValue, N);
        const uint32_t n = m_uKeyCount;
        if (n < 2)
            return;
        // Two keys are handled apart because the end formulas below read a third one. With zero
        // tension both tangents equal the difference, which makes the Hermite segment a straight
        // line: from 0 to 10, s = 0.25 gives 2.5.
        if (n == 2)
        {
            float d[N];
            for (int k = 0; k < N; ++k)
                d[k] = Value(1, k) - Value(0, k);
            for (int k = 0; k < N; ++k)
            {
                SetOut(0, k, d[k] * (1.0f - Param(0, 0)));
                SetIn(1, k, d[k] * (1.0f - Param(1, 0)));
            }
            return;
        }
        for (uint32_t i = 1; i + 1 < n; ++i)
        {
            const float T = Param(i, 0), C = Param(i, 1), B = Param(i, 2);
            const float tPrev = float(KeyTime(i - 1)), tThis = float(KeyTime(i)), tNext = float(KeyTime(i + 1));
            // Key times rise strictly, so L is positive. The time shares at the end of each
            // formula scale a tangent to its own segment's length. With times 0, 10, 30, values 0,
            // 10, 40 and zero parameters, the incoming tangent is 40 * 10 / 30 = 13.33 and the
            // outgoing one 26.67, both a slope of 1.333 per time unit.
            const float L = tNext - tPrev;
            for (int k = 0; k < N; ++k)
            {
                const float dp = Value(i, k) - Value(i - 1, k);
                const float dn = Value(i + 1, k) - Value(i, k);
                SetIn(i, k,
                      (1.0f - T) * ((1.0f + C) * (1.0f - B) * dn + (1.0f - C) * (1.0f + B) * dp) * (tThis - tPrev) / L);
                // The continuity signs are swapped against the incoming tangent. With C = 0 both
                // sums are the same and the slope runs on through the key; any other C can put a
                // corner there.
                SetOut(i, k,
                       (1.0f - T) * ((1.0f + C) * (1.0f + B) * dp + (1.0f - C) * (1.0f - B) * dn) * (tNext - tThis) / L);
            }
        }
        // The ends: a parabola through the first (last) three keys.
        {
            // Needs at least three keys, which the early returns ensure. For values 0, 1, 4 at
            // even spacing, r = 0.25 and D = 4, so the tangent at zero tension is 4 * 0.5 + 1.5 *
            // (1 - 2) = 0.5.
            const float r = (float(KeyTime(1)) - float(KeyTime(0))) / (2.0f * (float(KeyTime(2)) - float(KeyTime(0))));
            for (int k = 0; k < N; ++k)
            {
                const float D = Value(2, k) - Value(0, k);
                SetOut(0, k, (1.0f - Param(0, 0)) * (D * (0.75f - r) + 1.5f * (Value(1, k) - Value(0, k) - D / 2.0f)));
            }
        }
        {
            // Mirrors the first key with the last three. The same values 0, 1, 4 give 4 * 0.5 +
            // 1.5 * (3 - 2) = 3.5.
            const uint32_t l = n - 1;
            const float r = (float(KeyTime(l)) - float(KeyTime(l - 1))) / (2.0f * (float(KeyTime(l)) - float(KeyTime(l - 2))));
            for (int k = 0; k < N; ++k)
            {
                const float D = Value(l, k) - Value(l - 2, k);
                SetIn(l, k, (1.0f - Param(l, 0)) * (D * (0.75f - r) + 1.5f * (Value(l, k) - Value(l - 1, k) - D / 2.0f)));
            }
        }
    }

protected:
    // Blends both values with the outgoing tangent of key i and the incoming tangent of key i + 1.
    // At s = 0 only h1 is 1 and at s = 1 only h3, so the curve meets its keys exactly; at s = 0.5
    // the weights are 0.5, 0.125, 0.5 and -0.125.
    void EvaluateSegment(uint32_t i, float s) override
    {
        const float s2 = s * s, s3 = s2 * s;
        const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
        const float h2 = s3 - 2.0f * s2 + s;
        const float h3 = -2.0f * s3 + 3.0f * s2;
        const float h4 = s3 - s2;
        const uint8_t* a = KeyAt(i);
        const uint8_t* b = KeyAt(i + 1);
        for (int k = 0; k < N; ++k)
            m_afValue[k] = h1 * ReadF32LE(a + TCBValue + 4 * k) + h2 * ReadF32LE(a + TCBValue + 4 * (2 * N + k)) +
                           h3 * ReadF32LE(b + TCBValue + 4 * k) + h4 * ReadF32LE(b + TCBValue + 4 * (N + k));
    }

private:
    // Param 0 tension, 1 continuity, 2 bias.
    float Param(uint32_t i, int p) const { return ReadF32LE(KeyAt(i) + 4 + 4 * p); }
    float Value(uint32_t i, int k) const { return ReadF32LE(KeyAt(i) + TCBValue + 4 * k); }
    // The blocks after the value are incoming, then outgoing: for a vector key they start at bytes
    // 36 and 48. Both setters write into the image itself.
    void SetIn(uint32_t i, int k, float v) { WriteF32LE(KeyAt(i) + TCBValue + 4 * (N + k), v); }
    void SetOut(uint32_t i, int k, float v) { WriteF32LE(KeyAt(i) + TCBValue + 4 * (2 * N + k), v); }
};

// Kochanek-Bartels rotations: squad between the keys and their control quaternions.
class CKeyTrackTCBRotation final : public CKeyedTrack
{
public:
    // The keys' own quaternions are only read here, so the order in which the controls are
    // computed does not matter. With two keys the loop is empty and the two one-sided calls do all
    // the work.
    void Init() override
    {
        ReadFloats(KeyAt(0) + TCBValue, m_afValue, 4);
        const uint32_t n = m_uKeyCount;
        if (n < 2)
            return;
        for (uint32_t i = 1; i + 1 < n; ++i)
            ComputeControls(i, true, true);
        ComputeControls(0, false, true);
        ComputeControls(n - 1, true, false);
    }

protected:
    void EvaluateSegment(uint32_t i, float s) override
    {
        const CQuaternion p = Key(i), q = Key(i + 1);
        const CQuaternion outP = ReadQuaternion(KeyAt(i) + OutControl);
        const CQuaternion inQ = ReadQuaternion(KeyAt(i + 1) + InControl);
        // The factor is 1 / 2π, so this is the difference of the two rotation angles in full
        // turns. Each angle lies between 0 and 2π, so truncation gives 0 unless the keys are about
        // a whole turn apart: w from 1 to 0 is 0.5 turns and becomes 0.
        const float fTurns = (2.0f * std::acos(Clamp(q.w)) - 2.0f * std::acos(Clamp(p.w))) * 0.15915494f;
        const int spin = int(fTurns);  // toward zero
        CQuaternion a, b, value;
        p.Interpolate(a, q, s, spin);
        outP.Interpolate(b, inQ, s, spin);
        // The blend 2s(1 - s) is 0 at both ends, where the result rests on the keys alone, and
        // peaks at 0.5 in the middle, where the controls pull the most.
        a.Interpolate(value, b, 2.0f * s * (1.0f - s), 0);
        m_afValue[0] = value.x;
        m_afValue[1] = value.y;
        m_afValue[2] = value.z;
        m_afValue[3] = value.w;
    }

private:
    static constexpr uint32_t InControl = 40;
    static constexpr uint32_t OutControl = 56;

    // Rounding can push w of a unit quaternion slightly past 1, where acos returns NaN and the
    // conversion to int would be undefined.
    static float Clamp(float w) { return w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : w); }
    CQuaternion Key(uint32_t i) const { return ReadQuaternion(KeyAt(i) + TCBValue); }

    // Derives both control quaternions of key c from its neighbours. The flags say which
    // neighbours exist: at least one must be set, and bPrev must be false for key 0, where c - 1
    // would wrap around. The controls are written even for the unused outer side of an end key.
    void ComputeControls(uint32_t c, bool bPrev, bool bNext)
    {
        const CQuaternion key = Key(c);
        // A neighbour on the far hemisphere is the same rotation negated: take the near one, so
        // that the logarithms describe the short turn between neighbouring keys.
        auto nearSide = [&key](CQuaternion q) { return q.Dot(key) < 0.0f ? Negated(q) : q; };
        CQuaternion LP{}, LN{};
        if (bPrev)
            LP = Log(Multiply(nearSide(Key(c - 1)), Inverse(key)));
        if (bNext)
            LN = Log(Multiply(key, Inverse(nearSide(Key(c + 1)))));
        // An end key borrows the one logarithm it has, as if the turn went on at the same rate.
        // With T, C and B all zero the two halves then cancel, G1 and G2 are zero, and the
        // controls equal the key.
        if (!bPrev)
            LP = LN;
        if (!bNext)
            LN = LP;

        const uint8_t* k = KeyAt(c);
        const float T = ReadF32LE(k + 4), C = ReadF32LE(k + 8), B = ReadF32LE(k + 12);
        float fp = 1.0f, fn = 1.0f;
        if (bPrev && bNext)
        {
            // Corrects for uneven spacing: times 0, 10, 40 give d = 20, fp = 0.5 and fn = 1.5,
            // while even spacing gives 1 for both. The magnitude of C fades the correction out: at
            // C = 0.5, fp becomes 0.75, and at 1 it is 1.
            const float tp = float(KeyTime(c - 1)), tc = float(KeyTime(c)), tq = float(KeyTime(c + 1));
            const float d = (tq - tp) / 2.0f;
            fp = (tc - tp) / d;
            fn = (tq - tc) / d;
            const float absC = std::fabs(C);
            fp = fp + absC - absC * fp;
            fn = fn + absC - absC * fn;
        }
        const float tm = (1.0f - T) / 2.0f;
        const float ksm = tm * (1.0f - C) * (1.0f + B) * fp;
        const float ksp = tm * (1.0f + C) * (1.0f - B) * fp;
        const float kdm = tm * (1.0f + C) * (1.0f + B) * fn;
        const float kdp = tm * (1.0f - C) * (1.0f - B) * fn;
        const CQuaternion G1 = {((1.0f - ksm) * LP.x - ksp * LN.x) / 2.0f, ((1.0f - ksm) * LP.y - ksp * LN.y) / 2.0f,
                                ((1.0f - ksm) * LP.z - ksp * LN.z) / 2.0f, ((1.0f - ksm) * LP.w - ksp * LN.w) / 2.0f};
        const CQuaternion G2 = {(kdm * LP.x + (kdp - 1.0f) * LN.x) / 2.0f, (kdm * LP.y + (kdp - 1.0f) * LN.y) / 2.0f,
                                (kdm * LP.z + (kdp - 1.0f) * LN.z) / 2.0f, (kdm * LP.w + (kdp - 1.0f) * LN.w) / 2.0f};
        // G2 belongs to the incoming control and G1 to the outgoing one. Swapping them would bend
        // each segment with the tangent of its neighbour.
        WriteQuaternion(KeyAt(c) + InControl, Multiply(key, Exp(G2)));
        WriteQuaternion(KeyAt(c) + OutControl, Multiply(key, Exp(G1)));
    }
};

// Cubic Bezier float and vector tracks.
template <int N> class CKeyTrackBezier final : public CKeyedTrack
{
public:
    void Init() override { ReadFloats(KeyAt(0) + ValueAt, m_afValue, N); }

protected:
    // The weights sum to 1, and the controls are weighted like the values, so they are stored as
    // absolute values and not as offsets from the key. The order along the segment is value and
    // outgoing control of key i, then incoming control and value of key i + 1; at s = 0.5 the
    // weights are 0.125, 0.375, 0.375 and 0.125.
    void EvaluateSegment(uint32_t i, float s) override
    {
        const float r = 1.0f - s;
        const float w0 = r * r * r, w1 = 3.0f * s * r * r, w2 = 3.0f * s * s * r, w3 = s * s * s;
        const uint8_t* a = KeyAt(i);
        const uint8_t* b = KeyAt(i + 1);
        for (int k = 0; k < N; ++k)
            m_afValue[k] = w0 * ReadF32LE(a + ValueAt + 4 * k) + w1 * ReadF32LE(a + OutAt + 4 * k) +
                           w2 * ReadF32LE(b + InAt + 4 * k) + w3 * ReadF32LE(b + ValueAt + 4 * k);
    }

private:
    static constexpr uint32_t InAt = 4;
    static constexpr uint32_t OutAt = 4 + 4 * N;
    // The value comes last in a Bezier key, unlike in the other layouts: for a vector the parts
    // start at 4, 16 and 28.
    static constexpr uint32_t ValueAt = 4 + 8 * N;
};

// Bezier rotations never move: the track shows its first key.
class CKeyTrackBezierRotation final : public CKeyTrack
{
public:
    void Init() override { ReadFloats(KeyAt(0) + 4, m_afValue, 4); }
    int Evaluate(float) override { return 0; }
    int EvaluateFrom(int, float, bool) override { return 0; }
};

// Linear float and vector tracks.
template <int N> class CKeyTrackLinear final : public CKeyedTrack
{
public:
    void Init() override { ReadFloats(KeyAt(0) + 4, m_afValue, N); }

protected:
    void EvaluateSegment(uint32_t i, float s) override
    {
        for (int k = 0; k < N; ++k)
        {
            const float a = ReadF32LE(KeyAt(i) + 4 + 4 * k);
            const float b = ReadF32LE(KeyAt(i + 1) + 4 + 4 * k);
            m_afValue[k] = a + (b - a) * s;
        }
    }
};

// Linear rotations: the shorter arc between neighbouring keys.
class CKeyTrackLinearRotation final : public CKeyedTrack
{
public:
    void Init() override { ReadFloats(KeyAt(0) + 4, m_afValue, 4); }

protected:
    void EvaluateSegment(uint32_t i, float s) override
    {
        const CQuaternion a = ReadQuaternion(KeyAt(i) + 4);
        const CQuaternion b = ReadQuaternion(KeyAt(i + 1) + 4);
        CQuaternion value;
        // The last argument is a constant 0, so no extra turns are derived from the key angles as
        // the TCB rotations do.
        a.Slerp(value, b, s, 0);
        m_afValue[0] = value.x;
        m_afValue[1] = value.y;
        m_afValue[2] = value.z;
        m_afValue[3] = value.w;
    }
};

// A rotation composed of three angle tracks, each about one axis.
class CKeyTrackEuler final : public CKeyTrack
{
public:
    // The current value stays the one the record was stored with.
    void Init() override
    {
        // Each angle track needs its own Init before Evaluate, as its tangents and first value are
        // set there.
        for (std::unique_ptr<CKeyTrack>& angle : m_apAngles)
            angle->Init();
    }

    // Multiplies three single-axis turns in stored order, starting from the identity, so the first
    // track is the leftmost factor. The angle tracks search their own segments and may have
    // different keys, so there is no common index to return and 0 stands in for it.
    int Evaluate(float t) override
    {
        CQuaternion q = {0, 0, 0, 1};
        for (int i = 0; i < 3; ++i)
        {
            m_apAngles[i]->Evaluate(t);
            const float a = m_apAngles[i]->GetValue()[0];
            CQuaternion r = {0, 0, 0, 1};
            // The codes do not run x, y, z, and the sign differs by axis: an angle of 0.5 turns by
            // +0.5 about z for code 1, but by -0.5 about y for code 2.
            switch (m_aiAxis[i])
            {
            case 0: r.FromAngleX(-a); break;
            case 1: r.FromAngleZ(a); break;
            case 2: r.FromAngleY(-a); break;
            default: break;  // no rotation
            }
            q = Multiply(q, r);
        }
        m_afValue[0] = q.x;
        m_afValue[1] = q.y;
        m_afValue[2] = q.z;
        m_afValue[3] = q.w;
        return 0;
    }

    // One segment hint cannot fit three separate key arrays, so the hint and the direction are
    // ignored.
    int EvaluateFrom(int, float t, bool) override { return Evaluate(t); }

    // An Euler record has no key array of its own, so the times come from the first angle track.
    uint32_t GetKeyTime(int iIndex) const override { return m_apAngles[0]->GetKeyTime(iIndex); }

    std::unique_ptr<CKeyTrack> m_apAngles[3];
    int32_t m_aiAxis[3] = {};
};

// Floats per value. An unknown kind gives 0, which Create refuses.
int ValueDims(int iValueKind)
{
    switch (iValueKind)
    {
    case KeyValueFloat: return 1;
    case KeyValueVector: return 3;
    case KeyValueRotation: return 4;
    default: return 0;
    }
}

// Chooses the class and the key stride together, since the offsets inside each class hold only for
// that stride. Expects 1, 3 or 4 dims; 4 falls through to the rotation classes. An unknown kind
// returns null and leaves uKeySize alone.
std::unique_ptr<CKeyTrack> MakeTrackClass(uint32_t uKind, int iDims, uint32_t& uKeySize)
{
    switch (uKind)
    {
    case KeyInterpolationTCB:
        uKeySize = TCBKeySize(iDims);
        if (iDims == 1)
            return std::make_unique<CKeyTrackTCB<1>>();
        if (iDims == 3)
            return std::make_unique<CKeyTrackTCB<3>>();
        return std::make_unique<CKeyTrackTCBRotation>();
    case KeyInterpolationBezier:
        if (iDims == 4)
        {
            uKeySize = LinearKeySize(4);  // time and quaternion
            return std::make_unique<CKeyTrackBezierRotation>();
        }
        uKeySize = BezierKeySize(iDims);
        if (iDims == 1)
            return std::make_unique<CKeyTrackBezier<1>>();
        return std::make_unique<CKeyTrackBezier<3>>();
    case KeyInterpolationLinear:
        uKeySize = LinearKeySize(iDims);
        if (iDims == 1)
            return std::make_unique<CKeyTrackLinear<1>>();
        if (iDims == 3)
            return std::make_unique<CKeyTrackLinear<3>>();
        return std::make_unique<CKeyTrackLinearRotation>();
    default:
        return nullptr;
    }
}

}  // namespace

// Builds and checks tracks; the only writer of a track's key array fields.
class CKeyTrackFactory
{
public:
    static std::unique_ptr<CKeyTrack> Create(std::span<uint8_t> image, uint32_t uOffset, int iValueKind,
                                             bool bAllowEuler, std::vector<CImageRange>* pRanges);
};

// Returns a track that points into the image, or null when the kind is unknown, a part does not
// fit, there are no keys or the times do not rise strictly. Offsets count from the start of the
// image. Init is left to the caller.
std::unique_ptr<CKeyTrack> CKeyTrackFactory::Create(std::span<uint8_t> image, uint32_t uOffset, int iValueKind,
                                                    bool bAllowEuler, std::vector<CImageRange>* pRanges)
{
    const int dims = ValueDims(iValueKind);
    if (dims == 0 || !FitsImage(image.size(), uOffset, TrackHeaderSize))
        return nullptr;
    const uint8_t* record = image.data() + uOffset;
    const uint32_t uCount = ReadU32LE(record + 4);
    const uint32_t uKind = ReadU32LE(record + 8);
    // Init reads key 0 without checking the count, so an empty track must not be built.
    if (uCount == 0)
        return nullptr;

    if (uKind == KeyInterpolationEuler)
    {
        // The header check covered only 16 bytes; the axis codes and the quaternion reach up to
        // byte 52.
        if (!bAllowEuler || !FitsImage(image.size(), uOffset, EulerRecordSize))
            return nullptr;
        auto euler = std::make_unique<CKeyTrackEuler>();
        for (int i = 0; i < 3; ++i)
        {
            // Passing false for bAllowEuler limits the recursion to one level, so a record that
            // names itself or another Euler record as an angle is refused.
            euler->m_apAngles[i] = Create(image, ReadU32LE(record + 12 + 4 * i), KeyValueFloat, false, pRanges);
            if (!euler->m_apAngles[i])
                return nullptr;
            euler->m_aiAxis[i] = ReadS32LE(record + 24 + 4 * i);
        }
        euler->m_uKeyCount = uCount;
        euler->m_eInterpolation = KeyInterpolationEuler;
        ReadFloats(record + 36, euler->m_afValue, 4);
        if (pRanges)
            pRanges->push_back({uOffset, EulerRecordSize, EImageUse::ReadOnly});
        return euler;
    }

    uint32_t uKeySize = 0;
    std::unique_ptr<CKeyTrack> track = MakeTrackClass(uKind, dims, uKeySize);
    const uint32_t uKeys = ReadU32LE(record + 12);
    const uint32_t uRecordSize = TrackHeaderSize + 4 * uint32_t(dims);
    // The key array's size is multiplied in 64 bits: 0x20000000 keys of 8 bytes would wrap to 0 in
    // 32 bits and seem to fit.
    if (!track || !FitsImage(image.size(), uOffset, uRecordSize) ||
        !FitsImage(image.size(), uKeys, uint64_t(uCount) * uKeySize))
        return nullptr;
    track->m_pKeys = image.data() + uKeys;
    track->m_uKeyCount = uCount;
    track->m_uKeySize = uKeySize;
    track->m_eInterpolation = EKeyInterpolation(uKind);
    // Blends divide by the time between neighbouring keys.
    for (uint32_t i = 1; i < uCount; ++i)
        if (track->KeyTime(i) <= track->KeyTime(i - 1))
            return nullptr;
    if (pRanges)
    {
        // Init writes tangents and control values into the keys.
        pRanges->push_back({uOffset, uRecordSize, EImageUse::ReadOnly});
        // The entry is given the address of the track's own key pointer. Moving the unique_ptr
        // does not move the track on the heap, so that address holds for as long as the track
        // lives.
        pRanges->push_back({uKeys, uint64_t(uCount) * uKeySize, EImageUse::Edited, &track->m_pKeys});
    }
    return track;
}

// The checked way to a key time: an index out of range, or a track without keys, gives 0, which
// can also be a real time. KeyTime itself checks nothing.
uint32_t CKeyTrack::GetKeyTime(int iIndex) const
{
    if (iIndex < 0 || uint32_t(iIndex) >= m_uKeyCount || !m_pKeys)
        return 0;
    return KeyTime(uint32_t(iIndex));
}

uint32_t CKeyTrack::KeyTime(uint32_t i) const { return ReadU32LE(KeyAt(i)); }

std::unique_ptr<CKeyTrack> CreateKeyTrack(std::span<uint8_t> image, uint32_t uOffset, int iValueKind,
                                          std::vector<CImageRange>* pRanges)
{
    return CKeyTrackFactory::Create(image, uOffset, iValueKind, true, pRanges);
}

// Binary search for the segment holding t, with the position inside it in fBlend. With keys at 0,
// 10, 20, 30 and t = 25, mid starts at 1, 25 is not below 20, so low becomes 2 and segment 2 is
// returned with a blend of 0.5. Times before the first key give segment 0 with blend 0.
int FindKeySegment(float t, const CKeyTrack& track, float& fBlend)
{
    const int n = int(track.GetKeyCount());
    fBlend = 0.0f;
    if (n < 2 || !(t >= float(track.GetKeyTime(0))))  // NaN counts as before the first key
        return 0;
    if (t >= float(track.GetKeyTime(n - 1)))
    {
        // From the last key on, the last segment at its far end keeps the final value.
        fBlend = 1.0f;
        return n - 2;
    }
    // t lies below the last key here, so its integer part fits 32 bits.
    const uint32_t uTime = uint32_t(t);
    int low = 0, high = n - 1;
    int mid = (n - 1) / 2;
    // Segments end at n - 2 while high starts at n - 1, so the second test keeps mid + 1 a valid
    // key.
    while (low <= high && mid <= n - 2)
    {
        // Whole key times are compared with the integer part of t, which avoids rounding large
        // times to float.
        const uint32_t g = track.GetKeyTime(mid);
        const uint32_t h = track.GetKeyTime(mid + 1);
        if (uTime < g)
            high = mid - 1;
        else if (uTime >= h)
            low = mid + 1;
        else
        {
            // The fraction dropped from uTime comes back through t: 12.5 between keys 10 and 20
            // gives 0.25. The divisor is above 0 because h > uTime >= g.
            fBlend = (t - float(g)) / float(h - g);
            return mid;
        }
        mid = (low + high) / 2;
    }
    return 0;  // only times beyond float precision get here
}
