/*
 * Runs timed calls of script methods on game objects against the game clock. Add appends an entry;
 * Update walks the list, calls what is due through the owner and packs the surviving entries to
 * the front of the same vector. Cancelling clears an entry's owner and leaves the slot for a walk
 * to drop, so a called method can add and cancel while the walk is under way. Owners and
 * registrations are kept as engine handles and looked up again at use, so an object that has gone
 * is found missing instead of being reached through an old pointer.
 */
#include "script/TimeHandlerList.h"

#include "core/EngineGlobals.h"
#include "core/GameTimer.h"
#include "core/Log.h"
#include "platform/HandleTable.h"
#include "script/GSObject.h"
#include "script/ScriptImports.h"

#include <algorithm>
#include <map>
#include <string>

namespace
{
// Zero is the mark of a cancelled entry and gives null without a look in the handle table. Update
// drops an entry whose owner comes back null.
CGSObject* OwnerOf(int32_t handle)
{
    return handle ? EngineHandles().GetAs<CGSObject>(handle, HandleKindGameObject) : nullptr;
}

int32_t CommandTHstats(std::span<const CConsoleParam>)
{
    // With no import set, no current level or a level without a list, nothing is printed and the
    // command still counts as done.
    CGSObject* level = ScriptImports().m_pfnGetCurrentLevel ? ScriptImports().m_pfnGetCurrentLevel() : nullptr;
    if (CTimeHandlerList* list = level ? level->GetTimeHandlers() : nullptr)
        list->PrintStats();
    return ConsoleCommandDone;
}
}  // namespace

CTimeHandlerList::CTimeHandlerList()
{
    // The console variables receive the addresses of these members, so the list must stay where it
    // was built.
    m_aCounterVariables[0].Watch("TH regist:", &m_iRegistered, true, false);
    m_aCounterVariables[1].Watch("TH calles:", &m_iCalls, true, false);
    m_aCounterVariables[2].Watch("TH deleted:", &m_iDeleted, true, false);
    m_aCounterVariables[3].Watch("TH looped:", &m_iLooped, true, false);
    // Each level has its list; the command reads the current level's, so it is registered once.
    const CConsoleCommand* existing = CConsole::Instance().FindCommand("THstats");
    // The handler is compared as well as the name, so a THstats command bound to another function
    // does not count as this one.
    if (!existing || existing->m_pHandler != &CommandTHstats)
        CConsole::Instance().RegisterCommand(&CommandTHstats, "THstats");
}

CTimeHandlerList::~CTimeHandlerList()
{
    // The handles leave the table before the vector frees the registrations. A handle left behind
    // would lead FindRegistration to read m_pList from freed memory.
    for (const std::unique_ptr<SRegistration>& registration : m_aRegistrations)
        EngineHandles().Remove(registration->m_iHandle);
}

float CTimeHandlerList::Now()
{
    CGameTimer* timer = EngineManager(&CEngineGlobals::m_Timer);
    return timer ? timer->GameTime() : 0.0f;
}

// Clears fields and leaves the slot in place, because Update may be walking the vector by index.
// With keepMethod, PrintStats goes on counting the entry until a walk drops it, as long as the
// method's owner still exists.
void CTimeHandlerList::Cancel(SEntry& entry, bool keepMethod)
{
    entry.m_iOwner = 0;
    if (!keepMethod)
        entry.m_pMethod = nullptr;
}

int CTimeHandlerList::Add(CGSObject* owner, CScriptMethod* method, float interval, bool repeat)
{
    if (!owner || !method)
        return int(m_aEntries.size());
    const int32_t handle = owner->GetHandle();
    // A repeating request replaces one-shot entries of the same method too. A one-shot request
    // replaces nothing, so the same call can be pending several times.
    if (repeat)
        for (SEntry& entry : m_aEntries)
            if (entry.m_iOwner == handle && entry.m_pMethod == method)
                Cancel(entry, false);
    SEntry& entry = m_aEntries.emplace_back();
    entry.m_fStart = Now();
    entry.m_fInterval = interval;
    entry.m_fPeriod = interval;
    entry.m_pMethod = method;
    entry.m_iOwner = handle;
    // This copy of the handle survives Cancel; PrintStats needs it to tell whether the method may
    // still be read.
    entry.m_iMethodOwner = handle;
    entry.m_uRepeat = repeat ? 1 : 0;
    // A called entry of depth 0 adds at depth 1, and that one's call adds at depth 2. Update does
    // not call depth 2 in the same walk, so the value goes no higher.
    entry.m_uDepth = m_bWalking ? uint8_t(m_uCallingDepth + 1) : 0;
    return int(m_aEntries.size());
}

CTimeHandlerList::SRegistration* CTimeHandlerList::FindRegistration(int32_t handle) const
{
    auto* registration = EngineHandles().GetAs<SRegistration>(handle, HandleKindCallMethod);
    // The handle table serves the whole engine, so a handle from another level's list resolves as
    // well; the back pointer turns it away.
    return registration && registration->m_pList == this ? registration : nullptr;
}

bool CTimeHandlerList::AddByHandle(int32_t handle, float interval, bool repeat)
{
    SRegistration* registration = FindRegistration(handle);
    if (!registration)
        return false;
    // An owner that has gone arrives as null and adds nothing. The result still is true, as it
    // tells only that the handle was known.
    Add(OwnerOf(registration->m_iOwner), registration->m_pMethod, interval, repeat);
    return true;
}

bool CTimeHandlerList::Remove(CGSObject* owner, CScriptMethod* method)
{
    if (!owner)
        return false;
    const int32_t handle = owner->GetHandle();
    bool othersLeft = false;
    for (SEntry& entry : m_aEntries)
    {
        if (entry.m_iOwner != handle)
            continue;
        if (entry.m_pMethod == method)
            Cancel(entry, false);
        else
            othersLeft = true;
    }
    // An owner with no entries at all also gives true. A one-shot entry whose call is still
    // running counts as live until that call returns.
    return !othersLeft;
}

bool CTimeHandlerList::RemoveByHandle(int32_t handle)
{
    SRegistration* registration = FindRegistration(handle);
    CGSObject* owner = registration ? OwnerOf(registration->m_iOwner) : nullptr;
    // The owner is tested first: a non-null owner implies a non-null registration, which makes the
    // second half valid to evaluate.
    return owner && Remove(owner, registration->m_pMethod);
}

void CTimeHandlerList::RemoveOwner(CGSObject* owner)
{
    if (!owner)
        return;
    const int32_t handle = owner->GetHandle();
    for (SEntry& entry : m_aEntries)
        if (entry.m_iOwner == handle)
            Cancel(entry, true);
    std::erase_if(m_aRegistrations, [handle](const std::unique_ptr<SRegistration>& registration) {
        if (registration->m_iOwner != handle)
            return false;
        // The handle is removed while the registration still exists; erase_if frees it once the
        // predicate has returned true.
        EngineHandles().Remove(registration->m_iHandle);
        return true;
    });
}

void CTimeHandlerList::Pause(CGSObject* owner)
{
    if (!owner)
        return;
    const int32_t handle = owner->GetHandle();
    const float now = Now();
    // Entries already frozen are passed over, or a second Pause would take the elapsed time off
    // again.
    for (SEntry& entry : m_aEntries)
        if (entry.m_iOwner == handle && !entry.m_uPaused)
        {
            entry.m_uPaused = 1;
            // Started at 10 with an interval of 5 and paused at 12, the entry keeps 5 - (12 - 10)
            // = 3. Resumed at 20, it is due at 23.
            entry.m_fInterval = entry.m_fInterval - (now - entry.m_fStart);
        }
}

void CTimeHandlerList::Resume(CGSObject* owner)
{
    if (!owner)
        return;
    const int32_t handle = owner->GetHandle();
    const float now = Now();
    for (SEntry& entry : m_aEntries)
        if (entry.m_iOwner == handle && entry.m_uPaused)
        {
            entry.m_uPaused = 0;
            entry.m_fStart = now;
        }
}

int32_t CTimeHandlerList::Register(CGSObject* owner, CScriptMethod* method)
{
    if (!owner || !method)
        return 0;
    auto registration = std::make_unique<SRegistration>();
    registration->m_pMethod = method;
    registration->m_iOwner = owner->GetHandle();
    registration->m_pList = this;
    // The table gets the address of the registration itself, which stays put when the vector of
    // unique_ptr grows.
    registration->m_iHandle = EngineHandles().Add(registration.get(), HandleKindCallMethod);
    if (!registration->m_iHandle)
        return 0;
    m_aRegistrations.push_back(std::move(registration));
    return m_aRegistrations.back()->m_iHandle;
}

int CTimeHandlerList::CountLiveEntries(const CGSObject* owner) const
{
    if (!owner)
        return 0;
    return int(std::count_if(m_aEntries.begin(), m_aEntries.end(),
                             [handle = owner->GetHandle()](const SEntry& entry) { return entry.m_iOwner == handle; }));
}

void CTimeHandlerList::Update()
{
    // First in, last out: objects a called method deletes (this list's level included) are freed
    // when it closes, after the walk has let go of the list.
    CDeferredDeleteScope deferDeletes;
    m_iCalls = 0;
    m_iLooped = 0;
    m_iDeleted = 0;
    // Read once, so the whole walk judges its entries against the same moment.
    const float now = Now();
    m_bWalking = true;

    // Entries are compacted in place as the walk goes; calls may append (the vector may move, so
    // entries are found again by index after a call) and cancel (fields only).
    size_t kept = 0;
    // Moves an entry down to the next free slot. If the first of three entries is dropped, the
    // second goes to slot 0 and the third to slot 1, and the final resize cuts the list to 2.
    auto keep = [this, &kept](size_t at) {
        m_aEntries[at].m_uDepth = 0;
        if (at != kept)
        {
            m_aEntries[kept] = m_aEntries[at];
            // The slot left behind must not look like a live entry to a cancel during a call.
            Cancel(m_aEntries[at], false);
        }
        ++kept;
    };
    for (size_t at = 0; at < m_aEntries.size(); ++at)
    {
        SEntry& entry = m_aEntries[at];
        CGSObject* owner = OwnerOf(entry.m_iOwner);
        if (!owner || owner->IsDoomed())
        {
            Cancel(entry, false);
            ++m_iDeleted;
            continue;
        }
        // Written as a negated comparison, so an interval that is not a number counts as not due.
        // An entry held back for its depth has it reset by keep and can be called in the next
        // walk.
        if (entry.m_uDepth > 1 || entry.m_uPaused || !(now >= entry.m_fStart + entry.m_fInterval))
        {
            keep(at);
            continue;
        }
        ++m_iCalls;
        m_uCallingDepth = entry.m_uDepth;
        // A null HandlerParams for methods bound with one; a ()V method ignores it.
        owner->CallHandlerRecord(entry.m_pMethod, static_cast<jobject>(nullptr));
        m_uCallingDepth = 0;
        // Looked up afresh because the call may have appended entries and moved the vector, which
        // would leave the earlier reference dangling.
        SEntry& called = m_aEntries[at];
        if (called.m_uRepeat)
        {
            // Re-armed from the time it was due, not from now, so late frames do not stretch the
            // period. Started at 10 with period 2, an entry first seen at 17 gets start 12, then
            // 14, then 16 over three frames, and is next due at 18.
            called.m_fStart = called.m_fStart + called.m_fInterval;
            called.m_fInterval = called.m_fPeriod;
            ++m_iLooped;
            // An entry that its own call cancelled is kept here as well; with its owner cleared,
            // the next walk drops it.
            keep(at);
        }
        else
        {
            Cancel(called, false);
            ++m_iDeleted;
        }
    }
    m_aEntries.resize(kept);
    m_iRegistered = int32_t(m_aEntries.size());
    m_bWalking = false;
}

void CTimeHandlerList::PrintStats() const
{
    std::map<std::string, int> counts;
    // The method lives in its owner's handler cache, so its name is read only while that owner
    // still resolves.
    for (const SEntry& entry : m_aEntries)
        if (entry.m_pMethod && OwnerOf(entry.m_iMethodOwner))
            ++counts[entry.m_pMethod->m_sName];
    for (const auto& [name, count] : counts)
        ConsolePrintf("%s %d\n", name.c_str(), count);
}
