#pragma once

#include "core/Console.h"

#include <cstdint>
#include <memory>
#include <vector>

class CGSObject;
class CScriptMethod;

// A level's timed Java calls: methods of its objects called once after some seconds, or every so
// many seconds, in game time (pausing or slowing the game pauses or slows them). The level calls
// Update once per frame, at the end of its update. The methods are entries of the owner's handler
// cache, so a method its State object overrides is called on the State.
//
// Owners are held by their engine handle: an owner deleted with entries pending is simply gone,
// and its entries leave at the next dispatch uncalled. Call-method registrations are known to
// Java by handles of the engine handle table, which go stale when the registration goes.
// Main thread only.
class CTimeHandlerList
{
public:
    // One {method, owner} registration (GameObject.RegisterCallMethod); Java holds m_iHandle.
    struct SRegistration
    {
        CScriptMethod* m_pMethod = nullptr;
        int32_t m_iOwner = 0;   // the owner's handle
        int32_t m_iHandle = 0;  // this registration's handle
        CTimeHandlerList* m_pList = nullptr;
    };

    // Binds the four counters to their console variables and registers "THstats" (the console
    // keeps the first registration when several levels exist).
    CTimeHandlerList();
    virtual ~CTimeHandlerList();
    CTimeHandlerList(const CTimeHandlerList&) = delete;
    CTimeHandlerList& operator=(const CTimeHandlerList&) = delete;

    // A new entry from now; with repeat, every entry of the owner with that method is cancelled
    // first. The number of entries.
    int Add(CGSObject* owner, CScriptMethod* method, float interval, bool repeat);
    // Add for the method and owner of a registration of this list; false for anything else.
    bool AddByHandle(int32_t handle, float interval, bool repeat);
    // Cancels the owner's entries of the method; true when the owner has no live entry left.
    bool Remove(CGSObject* owner, CScriptMethod* method);
    // Remove for a registration of this list; false for anything else.
    bool RemoveByHandle(int32_t handle);
    // Cancels every entry of the owner and deletes its registrations (their handles go stale).
    void RemoveOwner(CGSObject* owner);
    // Freezes the owner's running entries (the next call waits for the time left) / restarts its
    // frozen ones from now. A repeating entry keeps its period: after its first call it runs at
    // the rate it was given, so pausing and resuming never speeds a timer up.
    void Pause(CGSObject* owner);
    void Resume(CGSObject* owner);
    // A new registration; its handle (0 when the handle table is full).
    int32_t Register(CGSObject* owner, CScriptMethod* method);
    // The registration a handle names when it is one of this list's; null otherwise.
    SRegistration* FindRegistration(int32_t handle) const;

    // The dispatch: removes cancelled entries, calls the due ones (one call per entry per frame,
    // so a repeating entry that fell behind catches up one call a frame), re-arms repeating ones.
    // Entries that a called method adds are reached in the same walk; those added in turn by
    // such a new entry's call wait for the next one, so a chain of due calls cannot hold the
    // frame. Objects (and the level) that Java deletes meanwhile are freed when the walk is over.
    void Update();
    // "THstats": for the current module, the entries per method name in name order.
    void PrintStats() const;

    // The counters of the last dispatch ("TH regist:", "TH calles:", "TH deleted:", "TH looped:").
    int32_t GetRegisteredCount() const { return m_iRegistered; }
    int32_t GetCallCount() const { return m_iCalls; }
    int32_t GetDeletedCount() const { return m_iDeleted; }
    int32_t GetLoopedCount() const { return m_iLooped; }
    // Entries in the list now, cancelled ones included; live registrations.
    size_t GetEntryCount() const { return m_aEntries.size(); }
    size_t GetRegistrationCount() const { return m_aRegistrations.size(); }
    // Live (not cancelled) entries of the owner.
    int CountLiveEntries(const CGSObject* owner) const;

    // The game time the list runs on: the engine timer's, 0 without one.
    static float Now();

private:
    struct SEntry
    {
        float m_fStart = 0.0f;
        float m_fInterval = 0.0f;  // until the next call: the period, or after a freeze the time left
        float m_fPeriod = 0.0f;    // what a repeating entry re-arms with once it has been called
        CScriptMethod* m_pMethod = nullptr;  // null when cancelled by Add or Remove
        int32_t m_iOwner = 0;                // null when cancelled in any way
        int32_t m_iMethodOwner = 0;          // whose handler cache m_pMethod lives in
        uint8_t m_uRepeat = 0;
        uint8_t m_uPaused = 0;
        uint8_t m_uDepth = 0;  // 1: added by a call of this walk; 2: by a call of such an entry
    };

    void Cancel(SEntry& entry, bool keepMethod);

    std::vector<SEntry> m_aEntries;
    std::vector<std::unique_ptr<SRegistration>> m_aRegistrations;
    int32_t m_iRegistered = 0;
    int32_t m_iLooped = 0;
    int32_t m_iCalls = 0;
    int32_t m_iDeleted = 0;
    CConsoleVariable m_aCounterVariables[4];
    bool m_bWalking = false;
    uint8_t m_uCallingDepth = 0;  // the depth of the entry being called
};
