#pragma once

#include "render/MeshImage.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Animation key tracks of ".3da" meshes. A track record sits in the mesh image, its keys in an
// array elsewhere in it. CreateKeyTrack checks the record and its keys once and builds the
// object that reads them: the object keeps the key array's place and the current value (the
// image is never rewritten into pointers), and its Init writes the precomputed tangents and
// control quaternions into the keys, which the mesh owns.
//
// Interpolation kinds: 1 Kochanek-Bartels (tension, continuity, bias), 2 cubic Bezier,
// 3 linear, 4 a rotation from three float tracks of angles about single axes. Ten classes
// serve them: CKeyTrackTCB{Float,Vector,Rotation}, CKeyTrackBezier{Float,Vector,Rotation},
// CKeyTrackLinear{Float,Vector,Rotation} and CKeyTrackEuler (KeyTrack.cpp).

// What a track's slot holds: position and scale tracks vectors, rotation tracks quaternions
// (x, y, z, w), the angle tracks of a composed rotation floats.
enum EKeyValueKind : int
{
    KeyValueFloat = 1,
    KeyValueVector = 3,
    KeyValueRotation = 4,
};

enum EKeyInterpolation : uint32_t
{
    KeyInterpolationTCB = 1,
    KeyInterpolationBezier = 2,
    KeyInterpolationLinear = 3,
    KeyInterpolationEuler = 4,
};

class CKeyTrack
{
public:
    virtual ~CKeyTrack() = default;

    // Prepares the track once after loading: tangents and control values into its keys, the
    // first key's value as the current value.
    virtual void Init() = 0;
    // Evaluates at frame time t and keeps the result as the current value; returns the index
    // of the segment's first key (0 for a single key, which keeps its value).
    virtual int Evaluate(float t) = 0;
    // The same with the segment searched from iSegment, upwards or (bBackward) downwards.
    virtual int EvaluateFrom(int iSegment, float t, bool bBackward) = 0;
    // The current value: 1, 3 or 4 floats by value kind.
    const float* GetValue() const { return m_afValue; }
    // Time of a key (for a composed rotation, of its first angle track); 0 outside the keys.
    virtual uint32_t GetKeyTime(int iIndex) const;
    // The record's key count: above 1 the track animates.
    uint32_t GetKeyCount() const { return m_uKeyCount; }
    EKeyInterpolation GetInterpolation() const { return m_eInterpolation; }

protected:
    // Time of key i of a track with a key array; i below the key count.
    uint32_t KeyTime(uint32_t i) const;
    uint8_t* KeyAt(uint32_t i) const { return m_pKeys + size_t(i) * m_uKeySize; }

    uint8_t* m_pKeys = nullptr;  // the key array inside the owning mesh's image
    uint32_t m_uKeyCount = 0;
    uint32_t m_uKeySize = 0;
    EKeyInterpolation m_eInterpolation = KeyInterpolationLinear;
    float m_afValue[4] = {0, 0, 0, 1};

    friend class CKeyTrackFactory;
};

// Checks the track record at uOffset of the image (record and keys inside the image, a known
// kind, at least one key, key times rising) and builds its class by kind and value kind; the
// record's and keys' ranges are added to pRanges (the keys as edited, their view the track's: it
// moves to a copy of the keys when they share bytes, see SeparateEditedRanges; valid while the
// track lives). Init is not called: the mesh calls it once no edited range shares bytes with
// another. Null for a damaged track.
std::unique_ptr<CKeyTrack> CreateKeyTrack(std::span<uint8_t> image, uint32_t uOffset, int iValueKind,
                                          std::vector<CImageRange>* pRanges);

// The segment i of t and the blend s in 0..1 between keys i and i + 1. One key: 0, 0. Before
// the first key: 0, 0. At or after the last: n - 2, 1.
int FindKeySegment(float t, const CKeyTrack& track, float& fBlend);
