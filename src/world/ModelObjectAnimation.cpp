// A mesh object's animations: the table of named frame ranges with its files, and the playback
// of those ranges on the mesh's elements.
#include "world/ModelObject.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "platform/CLocale.h"
#include "platform/FileSystem.h"
#include "render/Render.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace
{
constexpr int32_t StaleWorldFlags = CTransformNode::FlagWorldStale | CTransformNode::FlagInverseStale;
// The morph rate that stands for no blend at all. PlayAnimOnElement compares a rate with it
// exactly, so SetAnimMorphTime must store this same constant. A real rate is 1 / seconds with
// seconds above 0.001, so it stays below about 1000 and cannot equal it.
constexpr float InstantMorph = 1e30f;
constexpr size_t MaxLine = 255;         // characters of one line of an animation file
constexpr size_t MaxField = 31;         // characters of one field
constexpr size_t MaxJavaText = 1023;    // the shared text buffer's share of a Java text
// OnAnimCycle calls of one element in one step: a step long enough for more raises the last ones,
// so that a long pause cannot keep the frame in Java for millions of calls.
constexpr int32_t MaxCycleEvents = 256;

// With these separators "walk(10, 25)" and "walk 10 25" split into the same fields. A line feed is
// not among them, so ParseAnimationFile takes it off before it splits a line.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',';
}

// The number at the start of a field, as atoi reads it, within int32 (no overflow).
int32_t FieldNumber(std::string_view field)
{
    // strtol needs a terminating zero, which a string_view into a larger text does not have, so
    // the field is copied first and cut at 31 characters. Text without a leading number gives 0.
    char buffer[MaxField + 1];
    const size_t length = std::min(field.size(), MaxField);
    std::memcpy(buffer, field.data(), length);
    buffer[length] = '\0';
    errno = 0;
    const long value = std::strtol(buffer, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

// A frequency field: taken only when it starts with a digit; positive finite values only.
bool FieldFrequency(std::string_view field, float& frequency)
{
    // The digit test keeps out signs, "inf" and "nan": for "-5" or ".5" the function returns false
    // and leaves the output as it was.
    if (field.empty() || field[0] < '0' || field[0] > '9')
        return false;
    char buffer[MaxField + 1];
    const size_t length = std::min(field.size(), MaxField);
    std::memcpy(buffer, field.data(), length);
    buffer[length] = '\0';
    frequency = float(ReadDoubleInCLocale(buffer));
    return true;
}

// A frame rate the playback and the lengths can divide by.
// 0 holds an animation on its frame: its cycle time never moves.
bool IsUsableFrequency(float frequency)
{
    // NaN fails the first comparison and infinity the second test. Minus zero passes, which is why
    // SetAnimFreq adds 0 before it stores a rate.
    return frequency >= 0.0f && std::isfinite(frequency);
}

// Fields of an animation-file line: the first is the text before the first separator (empty
// when the line starts with one), each further one follows a run of separators.
size_t SplitLine(std::string_view line, std::string_view (&fields)[4])
{
    // "walk (10, 25) 30" gives "walk", "10", "25" and "30". The count is at least 1, even for an
    // empty line, and text after the fourth field is ignored.
    size_t count = 0;
    size_t at = 0;
    while (count < 4)
    {
        const size_t start = at;
        while (at < line.size() && !IsSeparator(line[at]))
            ++at;
        fields[count++] = line.substr(start, at - start);
        while (at < line.size() && IsSeparator(line[at]))
            ++at;
        if (at >= line.size())
            break;
    }
    return count;
}
}  // namespace

// --- The table -------------------------------------------------------------------------------------

bool CModelObject::DefineAnimation(std::string_view name, int32_t first, int32_t last)
{
    const int32_t frames = GetFrameCount();
    // Both ends may equal the frame count: on a mesh with 100 frames, 0 to 100 is accepted and 101
    // is refused. A refusal leaves the table unchanged.
    if (!HasMesh() || first < 0 || last < 0 || first > frames || last > frames)
        return false;
    // The name is cut before the search, so a long name defined a second time finds the record
    // stored under its cut form instead of adding another.
    name = name.substr(0, MaxAnimationName);
    int index = FindAnimationIndex(name);
    if (index < 0)
    {
        CAnimSequence sequence;
        // Handles are built from this number, so it must equal the record's place in the table.
        // That holds because records are added at the end and ClearAnimations removes them all
        // together.
        sequence.m_iIndex = int16_t(m_aAnimations.size());
        sequence.m_sName = name;
        m_aAnimations.push_back(std::move(sequence));
        index = int(m_aAnimations.size()) - 1;
    }
    // Taken by index after the push, which may have moved the records. A redefinition writes the
    // range and keeps the frame rate. Frames 30 to 10 become first 30, reverse, count 20; equal
    // ends give count 0, an animation that stands on its first frame.
    CAnimSequence& sequence = m_aAnimations[size_t(index)];
    sequence.m_iFirstFrame = first;
    sequence.m_bReverse = last < first;
    sequence.m_iFrameCount = last < first ? first - last : last - first;
    return true;
}

bool CModelObject::ReadAnimationFile(std::string_view path)
{
    std::vector<uint8_t> bytes;
    if (!CFileSystem::ReadWholeFile(path, bytes))
        return false;
    return ParseAnimationFile({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path);
}

// Lines are defined one by one as they are read: when one is refused, the animations of the lines
// before it stay in the table although the result is false.
bool CModelObject::ParseAnimationFile(std::string_view bytes, std::string_view fileName)
{
    // Text mode: a carriage return before a line feed is dropped.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];

    size_t at = 0;
    int lineNumber = 0;
    while (at < text.size())
    {
        // Up to and including the line feed, the end of the file, or 255 characters. A last line
        // without its line feed is read like any other: editors often leave it off.
        const size_t start = at;
        // A longer line is cut into pieces that are parsed as lines of their own and counted in
        // lineNumber: 300 characters and a line feed become one piece of 255 and one of 46.
        while (at - start < MaxLine && at < text.size())
            if (text[at++] == '\n')
                break;
        ++lineNumber;
        std::string_view line(text.data() + start, at - start);
        if (line[0] == '#' || line[0] == ' ' || line[0] == '\n')
            continue;
        if (line.back() == '\n')
            line.remove_suffix(1);
        std::string_view fields[4];
        const size_t count = SplitLine(line, fields);
        const std::string_view name = fields[0].substr(0, MaxAnimationName);
        // A missing number counts as 0, so a line with a name alone defines the range 0 to 0.
        const int32_t first = count > 1 ? FieldNumber(fields[1]) : 0;
        const int32_t last = count > 2 ? FieldNumber(fields[2]) : 0;
        if (!DefineAnimation(name, first, last))
        {
            CrashLogPrintf("[CModelObject::ReadAnimationFile] %.*s, line %d: frames %d to %d of \"%.*s\" are not "
                           "frames of %s - the rest of the file is not read\n",
                           int(fileName.size()), fileName.data(), lineNumber, int(first), int(last),
                           int(name.size()), name.data(), m_sFileName.c_str());
            return false;
        }
        float frequency = 0.0f;
        // A missing or non-numeric rate leaves the one the record has. A refused rate is logged,
        // but the animation stays defined and reading goes on.
        if (count > 3 && FieldFrequency(fields[3], frequency))
        {
            if (!IsUsableFrequency(frequency))
                CrashLogPrintf("[CModelObject::ReadAnimationFile] %.*s, line %d: frame rate %.*s is refused\n",
                               int(fileName.size()), fileName.data(), lineNumber, int(fields[3].size()),
                               fields[3].data());
            else
                SetAnimFreq(name, frequency);
        }
    }
    return true;
}

// Unlike the file, the text has no frame rates and no lines: three fields make one animation, and
// an incomplete last group is filled up with zeros. In "walk 0 30 run 31" run goes from 31 to 0,
// so it plays in reverse. A text without fields defines nothing and gives true.
bool CModelObject::ParseAnimationText(std::string_view text)
{
    text = text.substr(0, MaxJavaText);
    std::string_view fields[3];
    size_t count = 0;
    bool result = true;
    size_t at = 0;
    auto define = [&]() {
        result = DefineAnimation(fields[0].substr(0, MaxAnimationName), count > 1 ? FieldNumber(fields[1]) : 0,
                                 count > 2 ? FieldNumber(fields[2]) : 0);
        count = 0;
        return result;
    };
    while (at < text.size())
    {
        while (at < text.size() && IsSeparator(text[at]))
            ++at;
        if (at >= text.size())
            break;
        const size_t start = at;
        while (at < text.size() && !IsSeparator(text[at]))
            ++at;
        fields[count++] = text.substr(start, at - start);
        if (count == 3 && !define())
            return false;
    }
    if (count > 0)
        define();
    return result;
}

// The pointer goes into the table's vector, so it holds until a definition adds a record or the
// table is cleared.
const CAnimSequence* CModelObject::FindAnimation(std::string_view name) const
{
    const int index = FindAnimationIndex(name);
    return index >= 0 ? &m_aAnimations[size_t(index)] : nullptr;
}

int CModelObject::FindAnimationIndex(std::string_view name) const
{
    for (size_t i = 0; i < m_aAnimations.size(); ++i)
        if (m_aAnimations[i].m_sName == name)
            return int(i);
    return -1;
}

const CAnimSequence* CModelObject::GetAnimation(int index) const
{
    return index >= 0 && index < int(m_aAnimations.size()) ? &m_aAnimations[size_t(index)] : nullptr;
}

void CModelObject::SetAnimLength(std::string_view name, float seconds)
{
    const int index = FindAnimationIndex(name);
    if (index < 0 || !(seconds > 0.0f))
        return;
    CAnimSequence& sequence = m_aAnimations[size_t(index)];
    const float frequency = float(sequence.m_iFrameCount) / seconds;
    // An animation without frames takes the rate 0 (it holds its frame); a length too short to
    // divide by gives no rate and changes nothing.
    if (IsUsableFrequency(frequency))
        sequence.m_fFrequency = frequency;
}

float CModelObject::GetAnimLength(std::string_view name) const
{
    const CAnimSequence* sequence = FindAnimation(name);
    return sequence ? sequence->GetLength() : -1.0f;
}

void CModelObject::SetAnimFreq(std::string_view name, float frequency)
{
    if (!IsUsableFrequency(frequency))
        return;
    for (CAnimSequence& sequence : m_aAnimations)
        if (name.empty() || sequence.m_sName == name)
            sequence.m_fFrequency = frequency + 0.0f;  // -0 as 0
}

float CModelObject::GetAnimFreq(std::string_view name) const
{
    const CAnimSequence* sequence = FindAnimation(name);
    return sequence ? sequence->m_fFrequency : 0.0f;
}

// The playing marks stay as they are, but with the index at -1 GetAnimation gives the step no
// animation to advance.
void CModelObject::ClearAnimations()
{
    m_aAnimations.clear();
    // Elements hold their animation by index: none of them may keep one.
    for (SElementAnimation& state : m_aElementAnimations)
        state.m_iAnimation = -1;
}

// The range is kept and its start moves to the other end: 10 to 30 has count 20, so the start
// becomes 30, and a second call brings back 10. Cycle times are not touched, so an element 5
// frames into its cycle moves from about frame 15 to about frame 25.
void CModelObject::ReverseAnimation(std::string_view name)
{
    const int index = FindAnimationIndex(name);
    if (index < 0)
        return;
    CAnimSequence& sequence = m_aAnimations[size_t(index)];
    if (sequence.m_bReverse)
        sequence.m_iFirstFrame -= sequence.m_iFrameCount;
    else
        sequence.m_iFirstFrame += sequence.m_iFrameCount;
    sequence.m_bReverse = !sequence.m_bReverse;
}

// --- Handles ---------------------------------------------------------------------------------------

const CAnimSequence* CModelObject::AnimationOfHandle(int32_t handle) const
{
    // A handle is element + animation * element count. With 10 elements handle 23 is element 3 and
    // animation 2. The count is checked for 0 because it is the divisor.
    const int count = GetElementCount();
    if (handle < 0 || count == 0)
        return nullptr;
    return GetAnimation(handle / count);
}

int32_t CModelObject::GetAnimHandle(int32_t element, std::string_view animation) const
{
    const int count = GetElementCount();
    if (element < 0 || element >= count || m_aAnimations.empty())
        return -1;
    // A name not in the table counts as the first record.
    const int index = std::max(FindAnimationIndex(animation), 0);
    const int64_t handle = int64_t(element) + int64_t(index) * count;
    return handle <= INT32_MAX ? int32_t(handle) : -1;
}

int32_t CModelObject::GetAnimHandle(std::string_view element, std::string_view animation) const
{
    return GetAnimHandle(FindElementWithSkeleton(element), animation);
}

float CModelObject::GetAnimLength(int32_t handle) const
{
    const CAnimSequence* sequence = AnimationOfHandle(handle);
    return sequence ? sequence->GetLength() : -1.0f;
}

const SElementAnimation* CModelObject::GetElementAnimation(int index) const
{
    return index >= 0 && index < int(m_aElementAnimations.size()) ? &m_aElementAnimations[size_t(index)] : nullptr;
}

// --- Propagation -------------------------------------------------------------------------------------

bool CModelObject::ElementQualifies(const CTransformNode* node) const
{
    // An element follows its parent when it is an element of this mesh with kind 1, plays nothing
    // itself and is not blocked by SetAnimBlock.
    const int index = ElementIndexOf(node);
    if (index < 0 || node->m_iKind != 1)
        return false;
    const SElementAnimation& state = m_aElementAnimations[size_t(index)];
    return !state.m_bPlaying && state.m_bEnabled;
}

namespace
{
// Visits start, then its first child's walk when that child qualifies, then each following
// sibling that qualifies (with its own children's walk), without recursion: meshes from files
// may be deep.
template <class FQualifies, class FVisit>
void WalkElements(CTransformNode* start, FQualifies&& qualifies, FVisit&& visit)
{
    // Each entry is a node whose sibling chain is to be walked after the node itself.
    CTransformNode* stack[64];
    std::vector<CTransformNode*> overflow;
    size_t depth = 0;
    auto push = [&](CTransformNode* node) {
        if (depth < std::size(stack))
            stack[depth] = node;
        else
            overflow.push_back(node);
        ++depth;
    };
    auto pop = [&]() {
        --depth;
        if (depth < std::size(stack))
            return stack[depth];
        CTransformNode* node = overflow.back();
        overflow.pop_back();
        return node;
    };
    push(start);
    bool first = true;
    while (depth > 0)
    {
        CTransformNode* node = pop();
        // The start node is visited untested, so callers check it themselves where it matters.
        // Another node that does not qualify ends its sibling chain here, since its sibling is not
        // pushed: with siblings A, B, C and B playing, a walk from A visits neither B nor C.
        if (!first && !qualifies(node))
            continue;
        first = false;
        visit(node);
        // The sibling goes on the stack first, so the child's walk comes before it.
        if (node->m_pNextSibling)
            push(node->m_pNextSibling);
        if (node->m_pFirstChild && qualifies(node->m_pFirstChild))
            push(node->m_pFirstChild);
    }
}
}  // namespace

// Hands the element's animation and blend to the descendants that follow it. The walk starts at
// the first child, so the element's own siblings are left alone. m_bPlaying is not copied:
// followers run no cycle of their own, keep qualifying and get their frames from PropagateFrame.
void CModelObject::PropagateAnimation(int element)
{
    CTransformNode* node = GetElementNode(element);
    if (!node || !node->m_pFirstChild || !ElementQualifies(node->m_pFirstChild))
        return;
    const SElementAnimation source = m_aElementAnimations[size_t(element)];
    WalkElements(
        node->m_pFirstChild, [this](const CTransformNode* n) { return ElementQualifies(n); },
        [this, &source](CTransformNode* n) {
            SElementAnimation& state = m_aElementAnimations[size_t(ElementIndexOf(n))];
            state.m_iAnimation = source.m_iAnimation;
            state.m_fMorphFrom = source.m_fMorphFrom;
            state.m_fMorphProgress = source.m_fMorphProgress;
        });
}

// With fromElement the walk starts at the element itself, playing or not, and goes on to its
// following siblings, which is how SetFrame uses it. Without it, as in the per-frame step, the
// walk starts at the first child and the element's siblings keep their frames.
void CModelObject::PropagateFrame(int start, bool fromElement)
{
    CTransformNode* node = GetElementNode(start);
    if (!node)
        return;
    const float frame = m_aElementAnimations[size_t(start)].m_fFrame;
    CTransformNode* first = node;
    if (!fromElement)
    {
        first = node->m_pFirstChild;
        if (!first || !ElementQualifies(first))
            return;
    }
    WalkElements(
        first, [this](const CTransformNode* n) { return ElementQualifies(n); },
        [this, frame](CTransformNode* n) { m_aElementAnimations[size_t(ElementIndexOf(n))].m_fFrame = frame; });
}

void CModelObject::SetAnimTypeSubtree(int element, uint8_t type)
{
    CTransformNode* node = GetElementNode(element);
    if (!node || !node->m_pFirstChild || node->m_pFirstChild->m_iKind != 1)
        return;
    auto isMeshElement = [this](const CTransformNode* n) { return n->m_iKind == 1 && ElementIndexOf(n) >= 0; };
    if (!isMeshElement(node->m_pFirstChild))
        return;
    WalkElements(node->m_pFirstChild, isMeshElement,
                 [this, type](CTransformNode* n) { m_aElementAnimations[size_t(ElementIndexOf(n))].m_uAnimType = type; });
}

// --- Playing -------------------------------------------------------------------------------------------

int32_t CModelObject::PlayAnimOnElement(int32_t handle, int32_t loops)
{
    const int count = GetElementCount();
    if (handle < 0 || count == 0 || size_t(count) != m_aElementAnimations.size())
        return -1;
    const int element = handle % count;
    const int animation = handle / count;
    if (animation >= int(m_aAnimations.size()))
        return -1;
    SElementAnimation& state = m_aElementAnimations[size_t(element)];
    // A running animation is not restarted.
    if (state.m_bPlaying && state.m_iAnimation == animation)
        return handle;
    // The loops count from 0 again and the cycle begins at the first frame. A limit of 0 or below
    // means endless, because the step looks at the limit when it is above 0.
    state.m_iLoopsDone = 0;
    state.m_fCycleTime = 0.0f;
    state.m_iAnimation = animation;
    state.m_iLoopLimit = loops;
    state.m_bPlaying = true;
    // The blend starts from the frame the element shows now. Progress 1 means no blend, so an
    // instant morph skips it and raises no OnAnimMorph.
    state.m_fMorphFrom = state.m_fFrame;
    state.m_fMorphProgress = state.m_fMorphRate == InstantMorph ? 1.0f : 0.0f;
    PropagateAnimation(element);
    return handle;
}

int32_t CModelObject::PlayAnim(std::string_view element, std::string_view animation, int32_t loops)
{
    const int index = FindElementWithSkeleton(element);
    const int sequence = FindAnimationIndex(animation);
    // Unlike in GetAnimHandle, an unknown animation name is not taken as the first record but
    // plays nothing. The 0 returned then is also the handle of element 0 with animation 0.
    if (index < 0 || sequence < 0)
        return 0;
    const int64_t handle = int64_t(index) + int64_t(sequence) * GetElementCount();
    if (handle > INT32_MAX)
        return 0;
    return PlayAnimOnElement(int32_t(handle), loops);
}

bool CModelObject::IsPlaying(std::string_view element) const
{
    const SElementAnimation* state = GetElementAnimation(FindElementWithSkeleton(element));
    return state && state->m_bPlaying;
}

bool CModelObject::IsPlaying(int32_t handle) const
{
    const int count = GetElementCount();
    if (handle < 0 || count == 0)
        return false;
    const SElementAnimation* state = GetElementAnimation(handle % count);
    return state && state->m_bPlaying && state->m_iAnimation >= 0 && state->m_iAnimation == handle / count;
}

void CModelObject::StopAnim(std::string_view element)
{
    // Cycle time and frame stay, so StartAnim can go on from there. Without the playing mark the
    // element also counts as a follower of its parent again, unless it is blocked.
    if (const int index = FindElementWithSkeleton(element); GetElementAnimation(index))
        m_aElementAnimations[size_t(index)].m_bPlaying = false;
}

void CModelObject::StartAnim(std::string_view element)
{
    if (const int index = FindElementWithSkeleton(element); GetElementAnimation(index))
    {
        SElementAnimation& state = m_aElementAnimations[size_t(index)];
        if (state.m_iLoopsDone != 0)
            state.m_bPlaying = true;
    }
}

void CModelObject::SetFrame(float frame, int32_t element)
{
    if (!GetElementAnimation(element))
        return;
    m_aElementAnimations[size_t(element)].m_fFrame = frame;
    PropagateFrame(element, true);
    for (int i = 0; i < int(m_aElementAnimations.size()); ++i)
        SetMeshModelElementFrame(*m_pModel, m_aElementAnimations[size_t(i)].m_fFrame, i);
}

void CModelObject::SetAnimMorphTime(int32_t element, float seconds, bool following)
{
    element = std::max(element, 0);
    if (!GetElementAnimation(element))
        return;
    // The rate is blend progress per second: 0.5 seconds give 2, so progress goes from 0 to 1 in
    // half a second. The same rate drives the rotation overlays. NaN fails the comparison and
    // becomes instant.
    const float rate = seconds > 0.001f ? 1.0f / seconds : InstantMorph;
    const size_t end = following ? m_aElementAnimations.size() : size_t(element) + 1;
    for (size_t i = size_t(element); i < end; ++i)
        m_aElementAnimations[i].m_fMorphRate = rate;
}

void CModelObject::SetAnimMorphTime(std::string_view element, float seconds, bool following)
{
    SetAnimMorphTime(std::max(FindElement(element), 0), seconds, following);
}

void CModelObject::SetAnimBlock(std::string_view element, bool block)
{
    if (const int index = std::max(FindElement(element), 0); GetElementAnimation(index))
        m_aElementAnimations[size_t(index)].m_bEnabled = !block;
}

void CModelObject::SetElementAnimType(int32_t element, uint8_t type, bool subtree)
{
    if (!GetElementAnimation(element))
        return;
    m_aElementAnimations[size_t(element)].m_uAnimType = type;
    if (subtree)
        SetAnimTypeSubtree(element, type);
}

void CModelObject::SetAnimType(int bone, uint8_t type, bool subtree)
{
    const int element = BoneElementOrReport(bone);
    if (element >= 0)
        SetElementAnimType(element, type, subtree);
}

void CModelObject::StartOverlay(int element, const CVector3& axis, float degrees, bool accumulate)
{
    if (!GetElementAnimation(element))
        return;
    SElementAnimation& state = m_aElementAnimations[size_t(element)];
    CMatrix4 rotation = IdentityMatrix;
    CMathDispatch::Rotation(&rotation, -double(degrees), double(axis.x), double(axis.y), double(axis.z));
    CQuaternion q;
    q.FromMatrix(rotation);
    // A new turn starts from the rotation shown now: the whole target when the last blend was
    // done, or else the point reached between start and target. Otherwise the element would jump.
    if (state.m_fOverlayProgress >= 1.0f)
        state.m_qOverlayStart = state.m_qOverlayTarget;
    else
        state.m_qOverlayStart.Slerp(state.m_qOverlayStart, state.m_qOverlayTarget, state.m_fOverlayProgress, 0);
    // Accumulated turns are multiplied onto the old target, not onto the rotation reached so far:
    // 30 and then 20 degrees about one axis end at 50, and without accumulating at 20.
    if (accumulate)
    {
        const CQuaternion t = state.m_qOverlayTarget;
        state.m_qOverlayTarget = {t.w * q.x + t.x * q.w + t.y * q.z - t.z * q.y,
                                  t.w * q.y - t.x * q.z + t.y * q.w + t.z * q.x,
                                  t.w * q.z + t.x * q.y - t.y * q.x + t.z * q.w,
                                  t.w * q.w - t.x * q.x - t.y * q.y - t.z * q.z};
    }
    else
        state.m_qOverlayTarget = q;
    state.m_fOverlayProgress = 0.0f;
}

void CModelObject::RotateElementWithAnim(int32_t element, const CVector3& axis, float degrees, bool accumulate)
{
    StartOverlay(element, axis, degrees, accumulate);
}

void CModelObject::BoneRotate(int bone, const CVector3& axis, float degrees, bool accumulate)
{
    const int element = BoneElementOrReport(bone);
    if (element >= 0)
        StartOverlay(element, axis, degrees, accumulate);
}

void CModelObject::ApplyOverlay(int element, bool posed)
{
    SElementAnimation& state = m_aElementAnimations[size_t(element)];
    CTransformNode* node = GetElementNode(element);
    if (!node)
        return;
    CQuaternion overlay = state.m_qOverlayTarget;
    if (state.m_fOverlayProgress < 1.0f)
        state.m_qOverlayStart.Slerp(overlay, state.m_qOverlayTarget, state.m_fOverlayProgress, 0);
    CMatrix4 rotation;
    overlay.ToMatrix(rotation);
    // The overlay is never applied twice: the key pose first when this frame posed nothing.
    if (!posed)
        RestoreMeshModelElementPose(*m_pModel, element);
    // This multiplies into the local matrix in place, so a second pass over the same matrix would
    // add the turn once more.
    CMathDispatch::Multiply(&node->m_mLocal, &node->m_mLocal, &rotation);
    node->m_iFlags = StaleWorldFlags;
    if (node->m_pFirstChild)
        node->m_pFirstChild->MarkDirty(StaleWorldFlags);
}

// --- The per-frame step --------------------------------------------------------------------------------

void CModelObject::AdvanceAnimations(float dt)
{
    if ((GetFlags() & FlagNoAnimation) || !HasMesh())
        return;
    const size_t count = m_aElementAnimations.size();
    if (count != size_t(GetElementCount()))
        return;
    // A handler may load another mesh. A changed number then tells that the states and nodes of
    // this walk are no longer the ones it began with.
    const uint32_t generation = m_uMeshGeneration;
    for (size_t e = 0; e < count; ++e)
    {
        SElementAnimation& state = m_aElementAnimations[e];
        const CAnimSequence* animation = GetAnimation(state.m_iAnimation);
        SAnimEvents events;
        int32_t cycles = 0;
        if (state.m_bPlaying && animation)
        {
            if (animation->m_iFrameCount != 0)
            {
                const float frameCount = float(animation->m_iFrameCount);
                // With 20 frames at 30 a second, cycle time 5 and dt 1.5, u is 50: two whole
                // cycles, and 10 stays as the new cycle time.
                const float u = state.m_fCycleTime + dt * animation->m_fFrequency;
                const float whole = std::trunc(u / frameCount);
                // A step so long that its cycles do not fit a count is taken as the most there are.
                cycles = whole < float(INT32_MAX) ? int32_t(whole) : INT32_MAX;
                if (cycles < 1)
                    state.m_fCycleTime = u;
                else
                {
                    state.m_iLoopsDone = cycles > INT32_MAX - state.m_iLoopsDone ? INT32_MAX : state.m_iLoopsDone + cycles;
                    if (state.m_iLoopLimit > 0 && state.m_iLoopsDone >= state.m_iLoopLimit)
                    {
                        state.m_bPlaying = false;
                        // A full cycle's time makes the frame computed below the last frame, and
                        // the blend starts there too, so the element comes to rest on its last
                        // frame.
                        state.m_fCycleTime = frameCount;
                        state.m_fMorphFrom = float(animation->GetLastFrame());
                        state.m_fMorphProgress = 0.0f;
                        PropagateAnimation(int(e));
                        events.m_bEnd = true;
                    }
                    else
                    {
                        state.m_fCycleTime = u - float(cycles) * frameCount;
                        events.m_iCycles = cycles;
                    }
                }
            }
            // A first frame of 30 with cycle time 5 gives 25 in reverse and 35 forward. The frame
            // is derived anew in each step, which replaces one set by SetFrame.
            state.m_fFrame = animation->m_bReverse ? float(animation->m_iFirstFrame) - state.m_fCycleTime
                                                   : float(animation->m_iFirstFrame) + state.m_fCycleTime;
            if (state.m_fMorphProgress < 1.0f)
            {
                state.m_fMorphProgress += dt * state.m_fMorphRate;
                if (state.m_fMorphProgress >= 1.0f)
                    events.m_bMorph = true;
            }
            PropagateFrame(int(e), false);
        }
        else if (state.m_fMorphProgress < 1.0f)
            state.m_fMorphProgress += dt * state.m_fMorphRate;

        // With this flag set, time, frames and blends still advance, but nothing is posed and the
        // events of the step are dropped without a call.
        if (!(GetFlags() & FlagNoPose))
        {
            bool posed = false;
            if (state.m_uAnimType & 2)
            {
                posed = state.m_fMorphProgress >= 1.0f
                            ? SetMeshModelElementFrame(*m_pModel, state.m_fFrame, int(e))
                            : BlendMeshModelElementFrames(*m_pModel, state.m_fMorphFrom, state.m_fFrame,
                                                          state.m_fMorphProgress, int(e));
                if (animation && (events.m_bEnd || events.m_iCycles > 0 || events.m_bMorph))
                {
                    // Handle and loop count are taken before the calls, because a handler may
                    // change the table or the state. End and cycle events exclude each other
                    // within one step.
                    const int32_t handle = int32_t(e) + int32_t(animation->m_iIndex) * int32_t(count);
                    const int32_t loopsDone = state.m_iLoopsDone;
                    // Handlers may delete this object or its level, or load another mesh: deletions
                    // wait for the scope, and the step ends when the object or its level is on its
                    // way out or the object is no longer the one it was walking.
                    CDeferredDeleteScope deferDeletes;
                    if (events.m_bEnd)
                        CallHandler(HandlerOnAnimEnd, handle);
                    // With 1000 loops done and 600 of them in this step, the calls get the numbers
                    // 745 to 1000.
                    const int32_t raised = std::min(events.m_iCycles, MaxCycleEvents);
                    for (int32_t cycle = loopsDone - raised + 1; cycle <= loopsDone && cycle > 0 && !IsDoomed();
                         ++cycle)
                        CallHandler(HandlerOnAnimCycle, handle, cycle);
                    if (events.m_bMorph && !IsDoomed())
                        CallHandler(HandlerOnAnimMorph, handle);
                    // Deferred deletions may run as this return closes the scope, so nothing of
                    // the object is used after it. The remaining elements and the ragdoll are
                    // skipped.
                    if (IsDoomed() || m_uMeshGeneration != generation)
                        return;
                }
            }
            // Taken again because a handler may have changed the state. A fresh key pose has
            // overwritten the overlay, so even a finished one must be applied again.
            SElementAnimation& after = m_aElementAnimations[e];
            if ((after.m_uAnimType & 1) && (posed || after.m_fOverlayProgress < 1.0f))
                ApplyOverlay(int(e), posed);
        }
        SElementAnimation& current = m_aElementAnimations[e];
        // Advanced after the overlay was applied, so the first step of a new turn shows its start.
        // It also runs while posing is off.
        if (current.m_fOverlayProgress < 1.0f)
            current.m_fOverlayProgress += dt * current.m_fMorphRate;
    }
    RagdollStep(dt);
}
