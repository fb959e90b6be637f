#pragma once

#include "core/Vector3.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class CByteReader;
class CControlObject;
class CLevel;
class CTransformNode;

// The key tracks of track cameras: keys at integer frame numbers, each with tension, continuity
// and bias, joined by Kochanek-Bartels splines evaluated as cubic Hermite segments (with the
// interval weights that even out unevenly spaced keys). Two kinds: position tracks (eye and
// target, whose keys may follow a level object or one of its mesh elements) and scalar tracks
// (roll and field of view). Edits change the key array; the sorted working copy and its tangents
// follow at the next Prepare. Main thread only.

// The part of every key: its frame, its tension, continuity and bias, two values kept for the
// file, and its id within its track.
class CTrackKey
{
public:
    virtual ~CTrackKey() = default;

    uint32_t m_uTime = 0;
    float m_fTension = 0.0f;
    float m_fContinuity = 0.0f;
    float m_fBias = 0.0f;
    float m_afStored[2] = {0.0f, 0.0f};  // saved and loaded, never evaluated
    int32_t m_iId = -1;
};

// A key of a position track. A bound key takes its position from a level object (or one of the
// object's mesh elements) whenever the track is prepared. The binding names the object by its
// handle, so an object deleted while a camera follows it simply stops being followed.
class CTrackPositionKey : public CTrackKey
{
public:
    const CVector3& GetValue() const { return m_vPosition; }
    void SetValue(const CVector3& value) { m_vPosition = value; }
    const CVector3& GetInTangent() const { return m_vInTangent; }
    void SetInTangent(const CVector3& tangent) { m_vInTangent = tangent; }
    const CVector3& GetOutTangent() const { return m_vOutTangent; }
    void SetOutTangent(const CVector3& tangent) { m_vOutTangent = tangent; }

    // Binds to the object (index -1) or its mesh element of that index; nothing for null.
    void BindToObject(CControlObject* object, int elementIndex);
    // Forgets any binding, keeps the names (an empty element name for null) and resolves them in
    // the level. -> whether the binding is resolved.
    bool BindByName(CLevel* level, std::string_view objectName, const char* elementName);
    // The same by object id and element index.
    bool BindById(CLevel* level, int32_t objectId, int32_t elementIndex);
    // Finds the bound object among the level's grid objects, by id or exactly by name; the
    // element by index or exactly by name. -> true only when it resolved now.
    bool Resolve(CLevel* level);
    // A followed key takes the world position of what it is bound to (when that still exists).
    void UpdateFromBinding(CLevel* level);
    // The object the key follows, or null (never bound, or deleted since).
    CControlObject* GetBoundObject() const;
    bool IsResolved() const { return m_bResolved; }

    CVector3 m_vPosition = {0.0f, 0.0f, 0.0f};
    CVector3 m_vInTangent = {0.0f, 0.0f, 0.0f};
    CVector3 m_vOutTangent = {0.0f, 0.0f, 0.0f};
    int32_t m_iFollow = 0;
    int32_t m_iObjectId = -1;
    int32_t m_iElementIndex = -1;
    std::string m_sObjectName;  // cp1250 bytes, as saved
    std::string m_sElementName;

private:
    void BindTarget(CControlObject* object, int elementIndex);

    // Not saved: the bound object's engine handle and element (-1: the object itself).
    int32_t m_iBoundHandle = 0;
    int32_t m_iBoundElement = -1;
    bool m_bResolved = false;
};

// A key of a scalar track.
class CTrackScalarKey : public CTrackKey
{
public:
    float GetValue() const { return m_fValue; }
    void SetValue(float value) { m_fValue = value; }
    float GetInTangent() const { return m_fInTangent; }
    void SetInTangent(float tangent) { m_fInTangent = tangent; }
    float GetOutTangent() const { return m_fOutTangent; }
    void SetOutTangent(float tangent) { m_fOutTangent = tangent; }

    float m_fValue = 0.0f;
    float m_fInTangent = 0.0f;
    float m_fOutTangent = 0.0f;
};

// What both track kinds share: the format value kept for the file, and the search of the sorted
// working copy. Key times are unsigned frame numbers.
class CTrack
{
public:
    static constexpr int CapacityStep = 30;

    virtual ~CTrack() = default;

    // Tangents of the working copy (the current value becomes the first key's value).
    virtual void ComputeTangents() = 0;
    // Evaluates the working copy at the frame into the current value; -> the segment index. With
    // fewer than two keys the current value stays as the last ComputeTangents left it, -> 0.
    virtual int SetTime(float frame) = 0;
    // The same, searching from a segment onwards (or backwards).
    virtual int SetTimeFrom(float frame, int startIndex, bool backwards) = 0;
    // Bound keys follow their objects, the working copy is sorted again and its tangents computed;
    // a track without keys is left as it is.
    virtual void Prepare() = 0;
    // Keys in the key array (the working copy counts the same after Prepare).
    virtual int GetKeyCount() const = 0;
    // -> the time of key i of the working copy (0 out of range).
    virtual uint32_t GetKeyTime(int i) const = 0;
    // -> the time of the last key of the working copy, 0 without keys.
    uint32_t GetLastKeyTime() const;

    // The segment holding the frame, and the fraction along it. Before the first key: segment 0,
    // fraction 0; after the last: segment n - 2, fraction 1; at the last key's time: segment
    // n - 1, fraction 0.
    int FindKeyByTime(float frame, float& fraction) const;
    // The same by walking from a segment, forwards or backwards.
    int FindKeyFrom(int startIndex, float frame, bool backwards, float& fraction) const;

    uint32_t GetFormat() const { return m_uFormat; }

protected:
    // Keys in the working copy, without its spare key.
    virtual int SortedCount() const = 0;
    float SegmentFraction(int segment, float frame) const;

    uint32_t m_uFormat = 1;
};

// A track of keys of one value type (CVector3 or float). The key array keeps insertion order;
// the working copy is sorted by time and ends with one spare default key.
template <class TKey, class TValue> class CTrackOf : public CTrack
{
public:
    using Key = TKey;

    CTrackOf();

    void ComputeTangents() override;
    int SetTime(float frame) override;
    int SetTimeFrom(float frame, int startIndex, bool backwards) override;
    void Prepare() override;
    int GetKeyCount() const override { return int(m_aKeys.size()); }
    uint32_t GetKeyTime(int i) const override;
    const TValue& GetValue() const { return m_Current; }

    // Editing of the key array. A key added beyond the capacity grows it by CapacityStep keys.
    // Each inserted key is a copy of the given one (a position track sets its follow flag).
    // i counts from 0; -1 inserts in front. -> false for an index out of range.
    bool InsertKeyAfter(int i, const TKey& key);
    bool InsertKeyBefore(int i, const TKey& key);
    bool SetKey(int i, const TKey& key);
    // -> the new count (the old count for an index out of range).
    int DeleteKey(int i);
    // -> the index of the first key with the id, -1 when none.
    int FindKeyById(int32_t id) const;
    // A copy of the key with the track's next id appended; -> that id (0 for the first key).
    int32_t AddKey(const TKey& key);
    // -> the new count, -1 when no key has the id.
    int DeleteKeyById(int32_t id);
    TKey* GetKeyById(int32_t id);
    TKey* GetKey(int i);
    const std::vector<TKey>& GetKeys() const { return m_aKeys; }
    // The working copy (with its spare key at the end).
    const std::vector<TKey>& GetSortedKeys() const { return m_aSorted; }
    int GetCapacity() const { return m_iCapacity; }
    int32_t GetLastKeyId() const { return m_iLastKeyId; }

protected:
    int SortedCount() const override { return m_aSorted.empty() ? 0 : int(m_aSorted.size()) - 1; }
    virtual void AdoptKey(TKey& key) const { (void)key; }
    // No keys, no working copy, the current value 0.
    void ClearKeys()
    {
        m_aKeys.clear();
        m_aSorted.clear();
        m_Current = TValue {};
    }
    int Evaluate(int segment, float fraction);
    void Grow();

    int32_t m_iLastKeyId = -1;
    int m_iCapacity = CapacityStep;
    std::vector<TKey> m_aKeys;
    std::vector<TKey> m_aSorted;
    TValue m_Current {};
};

// The eye or target track: position keys, with the level their bound objects are found in.
class CTrackPositionTrack : public CTrackOf<CTrackPositionKey, CVector3>
{
public:
    explicit CTrackPositionTrack(CLevel* level = nullptr) : m_pLevel(level) {}

    void Prepare() override;
    // The flag goes to the track and to every key of the key array.
    void SetFollow(int32_t follow);
    int32_t GetFollow() const { return m_iFollow; }
    void SetLevel(CLevel* level) { m_pLevel = level; }
    CLevel* GetLevel() const { return m_pLevel; }

    // Chunk 58011 (whole chunk): the header values, the follow flag, the last key id and one
    // chunk 5817 per key. A key bound to an object that is not saved with the level is written
    // unbound by id (its names stay).
    void Write(FILE* file) const;
    // A whole chunk 58011 from the reader: the keys replace the old ones (unresolved, not yet
    // prepared). false, with the track left empty, when the chunk does not hold what it says.
    bool Read(CByteReader& reader);

protected:
    void AdoptKey(CTrackPositionKey& key) const override { key.m_iFollow = m_iFollow; }

private:
    int32_t m_iFollow = 0;
    CLevel* m_pLevel;
};

// The roll or field-of-view track: scalar keys.
class CTrackScalarTrack : public CTrackOf<CTrackScalarKey, float>
{
public:
    // Chunk 58010 (whole chunk): the header values, the last key id and one chunk 5814 per key.
    void Write(FILE* file) const;
    // A whole chunk 58010; the track is prepared afterwards. false, with the track left empty,
    // when the chunk does not hold what it says.
    bool Read(CByteReader& reader);
};

// One chunk of a payload in memory: its id, and a reader over exactly its payload, after which
// the outer reader stands. false when the header or the payload runs past the outer reader.
bool ReadChunkFrom(CByteReader& reader, uint16_t& id, CByteReader& payload);

extern template class CTrackOf<CTrackPositionKey, CVector3>;
extern template class CTrackOf<CTrackScalarKey, float>;
