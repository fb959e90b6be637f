/*
 * Interpolates keyed positions and scalars over time with cubic curves shaped by each key's
 * tension, continuity and bias. Edits go to m_aKeys; Prepare copies them into m_aSorted, orders
 * them by time and works out the tangents, and only then do searches and evaluation see them.
 * SetTime and SetTimeFrom find the segment a frame lies in and leave the value in m_Current.
 * Position keys can also be bound to a level object or one of its mesh elements, whose world
 * position they take over at each Prepare.
 */
#include "world/Track.h"

#include "core/PooledList.h"
#include "platform/HandleTable.h"
#include "world/ControlObject.h"
#include "world/Level.h"
#include "world/ModelObject.h"
#include "world/WorldHost.h"

#include <algorithm>
#include <cmath>

namespace
{
// Per-component arithmetic of the two value types.
inline CVector3 Times(const CVector3& v, float s)
{
    return v.Scale(s);
}
inline float Times(float v, float s)
{
    return v * s;
}
inline CVector3 Plus(const CVector3& a, const CVector3& b)
{
    return a.Add(b);
}
inline float Plus(float a, float b)
{
    return a + b;
}
inline CVector3 Minus(const CVector3& a, const CVector3& b)
{
    return a.Subtract(b);
}
inline float Minus(float a, float b)
{
    return a - b;
}

// a / b, or the value evenly spaced keys give when the keys share a time (b is 0): the interval
// weights would be 0 / 0.
inline float Weight(float a, float b, float even)
{
    return b != 0.0f ? a / b : even;
}
}  // namespace

// --- Position keys ---------------------------------------------------------------------------------

CControlObject* CTrackPositionKey::GetBoundObject() const
{
    CGSObject* object = m_iBoundHandle ? EngineHandles().GetAs<CGSObject>(m_iBoundHandle, HandleKindGameObject)
                                       : nullptr;
    return object && object->IsKindOf(EngineTypeControlObject) && !object->IsDestroying()
               ? static_cast<CControlObject*>(object)
               : nullptr;
}

// The object must not be null. An element is bound only if the object is a mesh object and has
// that index; otherwise m_iBoundElement stays -1 and the key follows the object itself, as with
// element 7 of a model that has 5.
void CTrackPositionKey::BindTarget(CControlObject* object, int elementIndex)
{
    m_iBoundHandle = object->GetHandle();
    m_iBoundElement = -1;
    if (elementIndex < 0 || !object->IsKindOf(EngineTypeMeshObject))
        return;
    auto* model = static_cast<CModelObject*>(object);
    if (elementIndex < model->GetElementCount())
    {
        m_iBoundElement = elementIndex;
        m_sElementName = model->GetElementName(elementIndex) ? model->GetElementName(elementIndex) : "";
    }
}

// Needs no search, so the key is marked resolved at once and a later Resolve leaves it alone. A
// null object leaves the earlier binding as it was.
void CTrackPositionKey::BindToObject(CControlObject* object, int elementIndex)
{
    if (!object)
        return;
    m_iObjectId = object->GetObjectId();
    m_iElementIndex = elementIndex;
    m_sObjectName = object->GetName();
    m_bResolved = true;
    if (elementIndex < 0)
        m_sElementName.clear();
    BindTarget(object, elementIndex);
}

// Clearing both ids makes Resolve go by the names alone. On failure the names stay in the key, so
// Resolve can be called again once the object is in the level. An empty object name counts as
// resolved, with nothing bound.
bool CTrackPositionKey::BindByName(CLevel* level, std::string_view objectName, const char* elementName)
{
    m_iBoundHandle = 0;
    m_iBoundElement = -1;
    m_iObjectId = -1;
    m_iElementIndex = -1;
    m_sObjectName = objectName;
    m_sElementName = elementName ? elementName : "";
    m_bResolved = false;
    Resolve(level);
    return m_bResolved;
}

// As with names, a failed search keeps the id and element index for a later Resolve.
bool CTrackPositionKey::BindById(CLevel* level, int32_t objectId, int32_t elementIndex)
{
    m_iBoundHandle = 0;
    m_iBoundElement = -1;
    m_bResolved = false;
    m_iObjectId = objectId;
    m_iElementIndex = elementIndex;
    Resolve(level);
    return m_bResolved;
}

// True only for the call that settles the key; false when it was settled before, when there is no
// level or when no object matches. The last two leave the key unresolved, so the call can be
// repeated.
bool CTrackPositionKey::Resolve(CLevel* level)
{
    if (m_bResolved)
        return false;
    if (m_iObjectId == -1 && m_sObjectName.empty())
    {
        m_bResolved = true;  // nothing to follow
        return true;
    }
    if (!level)
        return false;
    CPooledList<CControlObject> objects(WorldNodePool());
    level->GetGrid().GatherAll(objects);
    CControlObject* found = nullptr;
    // The first object that matches by id or by name wins, in the order the grid reports them; an
    // id match further on is not preferred to a name match.
    for (CControlObject* object : objects)
        if (!object->IsDestroying() &&
            ((m_iObjectId != -1 && object->GetObjectId() == m_iObjectId) ||
             (!m_sObjectName.empty() && object->GetName() == m_sObjectName)))
        {
            found = object;
            break;
        }
    if (!found)
        return false;
    m_iObjectId = found->GetObjectId();
    m_sObjectName = found->GetName();
    m_bResolved = true;
    // A given element index goes before the element name. If the name is not found, element stays
    // -1 and the key is bound to the object as a whole.
    int element = m_iElementIndex;
    if (element == -1 && !m_sElementName.empty() && found->IsKindOf(EngineTypeMeshObject))
        element = static_cast<CModelObject*>(found)->FindElement(m_sElementName);
    if (element >= 0)
        m_iElementIndex = element;
    BindTarget(found, element);
    return true;
}

// Copies the bound object's current world position into the key. Only keys with m_iFollow of 1 and
// an object name do so. When the object is gone the key keeps the last position it took, so the
// curve does not jump.
void CTrackPositionKey::UpdateFromBinding(CLevel*)
{
    if ((m_iObjectId == -1 && m_iElementIndex == -1) || m_sObjectName.empty() || m_iFollow != 1)
        return;
    CControlObject* object = GetBoundObject();
    if (!object)
        return;
    if (m_iBoundElement >= 0 && object->IsKindOf(EngineTypeMeshObject))
    {
        CTransformNode* node = static_cast<CModelObject*>(object)->GetElementNode(m_iBoundElement);
        // An element without a node leaves the position unchanged; it does not fall back to the
        // object's own.
        if (node)
            m_vPosition = node->GetWorldMatrix().GetPosition();
        return;
    }
    m_vPosition = object->GetWorldPosition();
}

// --- Search ------------------------------------------------------------------------------------------

uint32_t CTrack::GetLastKeyTime() const
{
    const int n = SortedCount();
    return n > 0 ? GetKeyTime(n - 1) : 0;
}

// How far the frame lies between the segment's two keys: 15 between keys at 10 and 30 gives 5 / 20
// = 0.25. Keys sharing a time give 0.
float CTrack::SegmentFraction(int segment, float frame) const
{
    const int n = SortedCount();
    const float start = float(GetKeyTime(segment));
    // The last key's successor counts as one frame after it.
    const float end = segment + 1 < n ? float(GetKeyTime(segment + 1)) : float(GetKeyTime(segment)) + 1.0f;
    return Weight(frame - start, end - start, 0.0f);
}

// Finds the segment with start <= frame < next. With keys at 0, 10 and 20, frame 12.5 gives
// segment 1 and 0.25, frame 20 gives segment 2 and 0, and frame 25 is held at the end as segment 1
// and 1.0. Of several keys sharing a time the last is chosen, since a segment of no length
// contains no frame.
int CTrack::FindKeyByTime(float frame, float& fraction) const
{
    const int n = SortedCount();
    fraction = 0.0f;
    if (n <= 1 || !(frame >= float(GetKeyTime(0))))  // NaN stands at the first key
        return 0;
    if (frame > float(GetKeyTime(n - 1)))
    {
        fraction = 1.0f;
        return n - 2;
    }
    // Between the first and the last key, so the truncated frame fits the key times.
    const int64_t f = int64_t(frame);
    int low = 0;
    int high = n - 1;
    while (low <= high)
    {
        const int mid = (low + high) / 2;
        // In 64 bits, so that start + 1 cannot wrap for the largest key time.
        const int64_t start = GetKeyTime(mid);
        const int64_t next = mid + 1 < n ? int64_t(GetKeyTime(mid + 1)) : start + 1;
        if (f < start)
            high = mid - 1;
        else if (f >= next)
            low = mid + 1;
        else
        {
            fraction = SegmentFraction(mid, frame);
            return mid;
        }
    }
    return 0;
}

// Walks from a known segment instead of searching, which is short when the frame has moved little.
// The two directions differ on a key's exact time: with keys at 0, 10 and 20, frame 10 gives
// segment 1 at 0 going forwards, but segment 0 at 1 going backwards. The value is the same either
// way; only the returned index differs.
int CTrack::FindKeyFrom(int startIndex, float frame, bool backwards, float& fraction) const
{
    const int n = SortedCount();
    fraction = 0.0f;
    if (n <= 1 || !(frame >= float(GetKeyTime(0))))
        return 0;
    if (frame > float(GetKeyTime(n - 1)))
    {
        fraction = 1.0f;
        return n - 2;
    }
    int i = std::clamp(startIndex, 0, n - 1);
    if (!backwards)
    {
        // From a key after the frame the walk could only go wrong: search instead.
        if (float(GetKeyTime(i)) > frame)
            return FindKeyByTime(frame, fraction);
        while (i + 1 < n && float(GetKeyTime(i + 1)) <= frame)
            ++i;
        fraction = SegmentFraction(i, frame);
        return i;
    }
    // The segment ends before the frame, and this walk only goes down, so it could not reach the
    // right one.
    if (i + 1 < n && float(GetKeyTime(i + 1)) < frame)
        return FindKeyByTime(frame, fraction);
    while (i > 0 && float(GetKeyTime(i)) >= frame)
        --i;
    // t(i) < frame <= t(i + 1), or the frame is the first key's time.
    if (float(GetKeyTime(i)) >= frame)
        return 0;
    fraction = SegmentFraction(i, frame);
    return i;
}

// --- Tracks of one value type -------------------------------------------------------------------------

template <class TKey, class TValue> CTrackOf<TKey, TValue>::CTrackOf()
{
    m_aKeys.reserve(size_t(m_iCapacity));
}

// Reads the sorted copy, so a time changed in m_aKeys shows only after Prepare. An index outside
// the copy gives 0.
template <class TKey, class TValue> uint32_t CTrackOf<TKey, TValue>::GetKeyTime(int i) const
{
    return i >= 0 && i < int(m_aSorted.size()) ? m_aSorted[size_t(i)].m_uTime : 0;
}

// Expects m_aSorted in time order. It also sets m_Current to the first key's value, which is the
// whole result for a track of one key, since SetTime evaluates nothing below two.
template <class TKey, class TValue> void CTrackOf<TKey, TValue>::ComputeTangents()
{
    const int n = SortedCount();
    if (n == 0)
    {
        m_Current = TValue {};
        return;
    }
    std::vector<TKey>& k = m_aSorted;
    m_Current = k[0].GetValue();
    if (n == 1)
        return;
    // Both tangents equal the difference of the values, which at zero tension gives a straight
    // line at even speed; a tension of 1 makes them zero, so the movement starts and stops gently.
    if (n == 2)
    {
        const TValue d = Minus(k[1].GetValue(), k[0].GetValue());
        k[0].SetOutTangent(Times(d, 1.0f - k[0].m_fTension));
        k[1].SetInTangent(Times(d, 1.0f - k[1].m_fTension));
        return;
    }
    for (int i = 1; i <= n - 2; ++i)
    {
        TKey& key = k[size_t(i)];
        const float t0 = float(k[size_t(i - 1)].m_uTime);
        const float t1 = float(key.m_uTime);
        const float t2 = float(k[size_t(i + 1)].m_uTime);
        const float T = key.m_fTension;
        const float C = key.m_fContinuity;
        const float B = key.m_fBias;
        const TValue before = Minus(key.GetValue(), k[size_t(i - 1)].GetValue());
        const TValue after = Minus(k[size_t(i + 1)].GetValue(), key.GetValue());
        // Tangents are measured per segment, so each side is scaled by its share of the time. For
        // values 0, 10, 30 at times 0, 10, 40 with tension, continuity and bias 0, the sum is 10 +
        // 20 = 30; in is 30 * 0.25 = 7.5 over 10 frames and out 30 * 0.75 = 22.5 over 30. Both are
        // 0.75 a frame, so the speed does not jump at the key.
        const float inWeight = Weight(t1 - t0, t2 - t0, 0.5f);
        const float outWeight = Weight(t2 - t1, t2 - t0, 0.5f);
        const TValue in = Plus(Times(before, (1.0f - T) * (1.0f - C) * (1.0f + B)),
                               Times(after, (1.0f - T) * (1.0f + C) * (1.0f - B)));
        const TValue out = Plus(Times(before, (1.0f - T) * (1.0f + C) * (1.0f + B)),
                                Times(after, (1.0f - T) * (1.0f - C) * (1.0f - B)));
        key.SetInTangent(Times(in, inWeight));
        key.SetOutTangent(Times(out, outWeight));
    }
    {
        const float t0 = float(k[0].m_uTime);
        const float t1 = float(k[1].m_uTime);
        const float t2 = float(k[2].m_uTime);
        const TValue p0 = k[0].GetValue();
        const TValue d1 = Minus(k[1].GetValue(), p0);
        const TValue d2 = Minus(k[2].GetValue(), p0);
        const float w = Weight(t1 - t0, 2.0f * (t2 - t0), 0.25f);
        k[0].SetOutTangent(Times(Minus(Times(d1, 1.5f), Times(d2, w)), 1.0f - k[0].m_fTension));
    }
    {
        const size_t last = size_t(n - 1);
        const float t0 = float(k[last - 2].m_uTime);
        const float t1 = float(k[last - 1].m_uTime);
        const float t2 = float(k[last].m_uTime);
        const TValue p = k[last].GetValue();
        const TValue d1 = Minus(p, k[last - 1].GetValue());
        const TValue d2 = Minus(p, k[last - 2].GetValue());
        const float w = Weight(t2 - t1, 2.0f * (t2 - t0), 0.25f);
        k[last].SetInTangent(Times(Minus(Times(d1, 1.5f), Times(d2, w)), 1.0f - k[last].m_fTension));
    }
}

// Cubic Hermite blend of two values and two tangents. At u = 0 only the first value counts and at
// u = 1 only the second; at 0.5 the weights are 0.5, 0.5, 0.125 and -0.125. When a is the last
// key, u is 0, so the spare key adds nothing but must exist to be read.
template <class TKey, class TValue> int CTrackOf<TKey, TValue>::Evaluate(int a, float u)
{
    const TKey& from = m_aSorted[size_t(a)];
    const TKey& to = m_aSorted[size_t(a) + 1];  // the spare key after the last
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float h1 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h2 = 3.0f * u2 - 2.0f * u3;
    const float h3 = u3 - 2.0f * u2 + u;
    const float h4 = u3 - u2;
    m_Current = Plus(Plus(Times(from.GetValue(), h1), Times(to.GetValue(), h2)),
                     Plus(Times(from.GetOutTangent(), h3), Times(to.GetInTangent(), h4)));
    return a;
}

// Returns the segment used, which can serve as the start index of the next SetTimeFrom. With fewer
// than two keys m_Current stays as Prepare left it.
template <class TKey, class TValue> int CTrackOf<TKey, TValue>::SetTime(float frame)
{
    if (SortedCount() < 2)
        return 0;
    float fraction = 0.0f;
    const int segment = FindKeyByTime(frame, fraction);
    return Evaluate(segment, fraction);
}

template <class TKey, class TValue> int CTrackOf<TKey, TValue>::SetTimeFrom(float frame, int startIndex, bool backwards)
{
    if (SortedCount() < 2)
        return 0;
    float fraction = 0.0f;
    const int segment = FindKeyFrom(startIndex, frame, backwards, fraction);
    return Evaluate(segment, fraction);
}

template <class TKey, class TValue> void CTrackOf<TKey, TValue>::Prepare()
{
    if (m_aKeys.empty())
        return;
    // Every update of a playing camera comes here: the copy reuses the working copy's room, and
    // the sort needs none (keys sharing a time may come in any order).
    m_aSorted.assign(m_aKeys.begin(), m_aKeys.end());
    std::sort(m_aSorted.begin(), m_aSorted.end(), [](const TKey& a, const TKey& b) { return a.m_uTime < b.m_uTime; });
    // Added after the sort, so that its own time cannot place it among the real keys.
    m_aSorted.emplace_back();
    ComputeTangents();
}

// Raises the capacity by CapacityStep at a time, so adding keys one by one does not move the array
// at each key.
template <class TKey, class TValue> void CTrackOf<TKey, TValue>::Grow()
{
    if (int(m_aKeys.size()) + 1 > m_iCapacity)
    {
        m_iCapacity += CapacityStep;
        m_aKeys.reserve(size_t(m_iCapacity));
    }
}

// An index of -1 puts the key in front, and the last index appends it. AdoptKey works on the copy
// before it enters the list, leaving the caller's key alone.
template <class TKey, class TValue> bool CTrackOf<TKey, TValue>::InsertKeyAfter(int i, const TKey& key)
{
    if (i < -1 || i >= int(m_aKeys.size()))
        return false;
    Grow();
    TKey copy = key;
    AdoptKey(copy);
    m_aKeys.insert(m_aKeys.begin() + (i + 1), std::move(copy));
    return true;
}

// An index equal to the number of keys appends: with 3 keys, 3 becomes InsertKeyAfter(2).
template <class TKey, class TValue> bool CTrackOf<TKey, TValue>::InsertKeyBefore(int i, const TKey& key)
{
    // The new key takes index i; i and the keys after it move up one place.
    if (i < 0 || i > int(m_aKeys.size()))
        return false;
    return InsertKeyAfter(i - 1, key);
}

template <class TKey, class TValue> bool CTrackOf<TKey, TValue>::SetKey(int i, const TKey& key)
{
    if (i < 0 || i >= int(m_aKeys.size()))
        return false;
    TKey copy = key;
    AdoptKey(copy);
    m_aKeys[size_t(i)] = std::move(copy);
    return true;
}

// Returns the number of keys left, whether or not one was deleted.
template <class TKey, class TValue> int CTrackOf<TKey, TValue>::DeleteKey(int i)
{
    if (i >= 0 && i < int(m_aKeys.size()))
        m_aKeys.erase(m_aKeys.begin() + i);
    return int(m_aKeys.size());
}

template <class TKey, class TValue> int CTrackOf<TKey, TValue>::FindKeyById(int32_t id) const
{
    for (size_t i = 0; i < m_aKeys.size(); ++i)
        if (m_aKeys[i].m_iId == id)
            return int(i);
    return -1;
}

// The id in the given key is replaced by the next number. The count never goes back on deletion,
// so an id held for a deleted key does not come to name a newer one added here.
template <class TKey, class TValue> int32_t CTrackOf<TKey, TValue>::AddKey(const TKey& key)
{
    TKey copy = key;
    copy.m_iId = ++m_iLastKeyId;
    InsertKeyAfter(int(m_aKeys.size()) - 1, copy);
    return m_iLastKeyId;
}

// -1 means no such key; 0 means the last remaining key was deleted.
template <class TKey, class TValue> int CTrackOf<TKey, TValue>::DeleteKeyById(int32_t id)
{
    const int i = FindKeyById(id);
    return i < 0 ? -1 : DeleteKey(i);
}

// The pointer leads into m_aKeys and holds until keys are inserted or deleted. Changes made
// through it take effect at the next Prepare.
template <class TKey, class TValue> TKey* CTrackOf<TKey, TValue>::GetKeyById(int32_t id)
{
    const int i = FindKeyById(id);
    return i < 0 ? nullptr : &m_aKeys[size_t(i)];
}

template <class TKey, class TValue> TKey* CTrackOf<TKey, TValue>::GetKey(int i)
{
    return i >= 0 && i < int(m_aKeys.size()) ? &m_aKeys[size_t(i)] : nullptr;
}

// The members are defined in this source file, so a track of another key type needs its own line
// here to link.
template class CTrackOf<CTrackPositionKey, CVector3>;
template class CTrackOf<CTrackScalarKey, float>;

// --- Position tracks ---------------------------------------------------------------------------------

void CTrackPositionTrack::Prepare()
{
    if (m_aKeys.empty())
        return;
    // Positions are taken over before the base class copies the keys; afterwards they would miss
    // the sorted copy and its tangents.
    for (CTrackPositionKey& key : m_aKeys)
        key.UpdateFromBinding(m_pLevel);
    CTrackOf::Prepare();
}

// Takes effect at the next Prepare. Keys that stop following keep the position they last took.
void CTrackPositionTrack::SetFollow(int32_t follow)
{
    m_iFollow = follow;
    for (CTrackPositionKey& key : m_aKeys)
        key.m_iFollow = follow;
}
