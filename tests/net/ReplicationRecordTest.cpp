// The record parser against what any peer may send: records a side does not take, updates of
// objects a client does not own, equal and older send times, and malformed records of every kind,
// none of which may read past its message or apply what it could not read whole. Without the
// Java VM (tests/net/ReplicationHarness.h); CI runs it under the address sanitizer. The disabled
// test at the end writes the fuzz target's seeds:
//   net_replication_record_tests --gtest_also_run_disabled_tests --gtest_filter=*WriteSeeds
#include "ReplicationHarness.h"
#include "ReplicationTestSupport.h"

#include "core/Console.h"
#include "core/Log.h"
#include "TestSupport.h"
#include "net/ReplicationWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

using namespace ReplicationHarness;
using namespace ReplicationWire;

namespace
{
CBytes Floats(std::initializer_list<float> values)
{
    CBytes bytes;
    for (float value : values)
    {
        const CBytes one = Float32(value);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// UpdateFields of one object with set 0 holding only nativePosition.
CBytes PositionUpdate(int32_t id, float x)
{
    return Join({Record({RecordUpdateFields}), Int32(id), Record({0, 0x80}), Floats({x, 2.0f, 3.0f}),
                 Record({EndOfSets})});
}

CBytes Spawn(int32_t id, int classNumber = BallClassNumber)
{
    return Join({Record({RecordSpawnObject}), Int32(classNumber), Int32(id), Record({0, 1, 0})});
}

CBytes NewClass(const std::string& name, int32_t id, int32_t classNumber = BallClassNumber)
{
    return Join({Record({RecordNewClass, int(name.size())}), CBytes(name.begin(), name.end()),
                 Int32(classNumber), Int32(id), Record({0, 0, 0})});
}

CBytes IdRecord(int kind, int32_t id)
{
    return Join({Record({kind}), Int32(id)});
}

float X(CHarnessObject* object)
{
    return object ? object->m_aNative[CReplicationLevel::NativePosition].m_afValue[0] : NAN;
}

struct SCase
{
    const char* m_sName;
    bool m_bServer;
    size_t m_uConnection;  // on a server: 0 is client 1, 1 is client 2
    std::vector<CBytes> m_aMessages;
    std::function<void(CHarnessSide&)> m_fCheck;
    // The numbers of the packets that brought the messages (a packet that overtook others has a
    // higher number than the messages after it); 1, 2, 3... when empty.
    std::vector<int32_t> m_aPackets = {};
    // Their places in those packets (byte offsets); 0 when empty.
    std::vector<uint16_t> m_aPlaces = {};
};

// The engine's own test message (id 4: an int and a float), which the object prints when it
// arrives: "Odebrano komunikat testowy, wartosci: <value> 2.50".
CBytes TestMessage(int32_t id, int32_t value)
{
    return Join({Record({RecordObjectMessage}), Int32(id), Record({CObjectMessage::TestValues, 8}), Int32(value),
                 Floats({2.5f})});
}

// The values of the test messages the objects printed, in order.
std::vector<int32_t> Delivered()
{
    std::vector<int32_t> values;
    const std::string mark = "Odebrano komunikat testowy, wartosci: ";
    for (const std::string& line : CConsole::Instance().Lines())
        if (line.rfind(mark, 0) == 0)
            values.push_back(std::stoi(line.substr(mark.size())));
    return values;
}

std::string NotDelivered(int32_t id)
{
    return "[CReplicationBuffer::CheckIncomingData()] Obiekt o id " + std::to_string(id) +
           " nie znaleziony! Komunikat 4 (len 8) nie bedzie obsluzony!\n";
}

const CBytes Cut(const CBytes& bytes, size_t keep)
{
    return CBytes(bytes.begin(), bytes.begin() + std::min(keep, bytes.size()));
}

std::vector<SCase> Cases()
{
    return {
        // --- Who may send what -----------------------------------------------------------------
        {"ClientAppliesAServerUpdate", false, 0, {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 7.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(X(side.m_pOwned), 7.0f);
             EXPECT_EQ(side.m_pOwned->m_iWrites, 1);
         }},
        {"ServerAppliesTheOwnersUpdateOnly", true, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(NobodysId, 8.0f), PositionUpdate(OwnedId, 9.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.m_pNobodys->m_iWrites, 0);
             EXPECT_EQ(X(side.m_pOwned), 9.0f);
         }},
        {"ServerIgnoresAnotherClientsUpdate", true, 1, {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 9.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"ServerTakesNoSpawnDeleteOrActivationFromAClient", true, 0,
         {ReplicationMessage(5.0f, {NewClass("FuzzBall", 500), Spawn(501), IdRecord(RecordDeleteObject, OwnedId),
                                    IdRecord(RecordActivate, OwnedId), IdRecord(RecordDeactivate, OwnedId),
                                    PositionUpdate(OwnedId, 4.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.m_Access.m_aMade.size(), 2u);
             EXPECT_EQ(side.m_pManager->GetObjectCount(), 2u);
             ASSERT_EQ(side.Object(OwnedId), side.m_pOwned);
             EXPECT_EQ(side.m_pOwned->GetActivationBits(), 1);
             EXPECT_EQ(X(side.m_pOwned), 4.0f);
         }},
        {"ServerTakesAConfirmation", true, 1, {ReplicationMessage(5.0f, {IdRecord(RecordConfirmSpawn, NobodysId)})},
         [](CHarnessSide& side) {
             EXPECT_TRUE(side.m_pNobodys->GetReplicationState()->GetClient(1).m_bNetSpawned);
             EXPECT_FALSE(side.m_pNobodys->GetReplicationState()->GetClient(0).m_bNetSpawned);
             EXPECT_TRUE(CReplicationManager::IsClassKnown(*CHarnessHost::Get().m_pBall, 1));
         }},
        {"ClientIgnoresAConfirmation", false, 0,
         {ReplicationMessage(5.0f, {IdRecord(RecordConfirmSpawn, OwnedId), PositionUpdate(OwnedId, 6.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 6.0f); }},
        {"ClientIgnoresASpawnOfAnIdItHas", false, 0, {ReplicationMessage(5.0f, {Spawn(OwnedId)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.m_Access.m_aMade.size(), 2u);
             EXPECT_EQ(side.m_aLinks[0]->GetOutgoingCount(), 0);
         }},
        {"ClientMakesAndConfirmsANewSpawn", false, 0, {ReplicationMessage(5.0f, {NewClass("FuzzBall", 200)})},
         [](CHarnessSide& side) {
             ASSERT_NE(side.Object(200), nullptr);
             EXPECT_EQ(side.m_Access.m_aMade.size(), 3u);
             EXPECT_EQ(side.m_aLinks[0]->GetOutgoingCount(), 1);
         }},
        // The delete (packet 3) overtook the spawns it followed, the last of them of its own time.
        {"ADeleteThatOvertookItsSpawnKeepsTheStaleSpawnOut", false, 0,
         {ReplicationMessage(6.0f, {IdRecord(RecordDeleteObject, 400)}), ReplicationMessage(5.0f, {Spawn(400)}),
          ReplicationMessage(6.0f, {Spawn(400)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.Object(400), nullptr); }, {3, 1, 2}},
        {"ASpawnAfterAnEarlyDeleteBringsTheObjectBack", false, 0,
         {ReplicationMessage(6.0f, {IdRecord(RecordDeleteObject, 401)}), ReplicationMessage(7.0f, {Spawn(401)})},
         [](CHarnessSide& side) { EXPECT_NE(side.Object(401), nullptr); }},
        // A paused server's delete overtook the spawn it followed; its spawn of the object again,
        // of the same time, brings it back.
        {"OfOneTimeASpawnSentAfterAnEarlyDeleteBringsTheObjectBack", false, 0,
         {ReplicationMessage(5.0f, {IdRecord(RecordDeleteObject, 402)}), ReplicationMessage(5.0f, {Spawn(402)}),
          ReplicationMessage(5.0f, {Spawn(402)})},
         [](CHarnessSide& side) { EXPECT_NE(side.Object(402), nullptr); }, {2, 1, 3}},
        {"ClientDeletesAndActivates", false, 0,
         {ReplicationMessage(5.0f, {IdRecord(RecordDeactivate, NobodysId), IdRecord(RecordDeleteObject, OwnedId)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.Object(OwnedId), nullptr);
             EXPECT_EQ(side.m_pNobodys->GetActivationBits(), 0);
         }},

        // --- Send times and the order of sending -----------------------------------------------
        // A paused game sends every frame with one time: of one time, what was sent later stays,
        // whichever arrives first (an unreliable packet may come late, a reliable one resent).
        {"OfOneTimeTheLaterRecordOfAMessageAndTheLaterPacketApply", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f), PositionUpdate(OwnedId, 2.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 3.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(X(side.m_pOwned), 3.0f);
             EXPECT_EQ(side.m_pOwned->m_iWrites, 3);
         }},
        {"OfOneTimeAnEarlierPacketArrivingLateDoesNotApply", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 2.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(X(side.m_pOwned), 2.0f);
             EXPECT_EQ(side.m_pOwned->m_iWrites, 1);
         },
         {2, 1}},
        // Packet numbers wrap: 0x80000000 comes after 0x7FFFFFFF, and 0 after 0xFFFFFFFF.
        {"OfOneTimeTheOrderOfPacketsHoldsAcrossTheSignWrap", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 2.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 2.0f); },
         {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}},
        {"OfOneTimeTheOrderOfPacketsHoldsAcrossTheWrapToZero", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 2.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 0.5f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 2.0f); },
         {-1, 0, -2}},
        // Two frames' messages in one packet (the worker had not sent it yet).
        {"OfOneTimeTheLaterMessageOfOnePacketApplies", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 2.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 2.0f); }, {7, 7}, {0, 40}},
        // The order is per field: an update of the position alone, sent later, leaves the speed an
        // earlier one brings.
        {"OfOneTimeAnEarlierPacketStillBringsTheFieldsTheLaterOneLeftOut", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 2.0f)}),
          ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({0, 0xA0}),
                                          Floats({1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 4.0f}), Record({EndOfSets})})})},
         [](CHarnessSide& side) {
             EXPECT_EQ(X(side.m_pOwned), 2.0f);
             EXPECT_EQ(side.m_pOwned->m_aNative[CReplicationLevel::NativeSpeed].m_afValue[2], 4.0f);
         },
         {2, 1}},
        {"TwoObjectsOfOneClassInOneMessageBothApply", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f), PositionUpdate(NobodysId, 2.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(X(side.m_pOwned), 1.0f);
             EXPECT_EQ(X(side.m_pNobodys), 2.0f);
         }},
        {"AnOlderTimeDoesNotApply", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f)}),
          ReplicationMessage(4.0f, {PositionUpdate(OwnedId, 2.0f)}),
          ReplicationMessage(6.0f, {PositionUpdate(OwnedId, 3.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 3.0f); }},
        {"ALaterTimeAppliesWhateverItsPacket", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(OwnedId, 1.0f)}),
          ReplicationMessage(6.0f, {PositionUpdate(OwnedId, 2.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 2.0f); }, {2, 1}},
        {"ANotANumberTimeAppliesNothing", false, 0, {ReplicationMessage(NAN, {PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},

        // --- Malformed ----------------------------------------------------------------------------
        {"AMessageShorterThanItsTime", false, 0, {Record({0, 0, 0})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"ATruncatedSpawn", false, 0, {Cut(ReplicationMessage(5.0f, {Spawn(300)}), 12)},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_Access.m_aMade.size(), 2u); }},
        {"ANewClassNameLongerThanTheMessage", false, 0,
         {ReplicationMessage(5.0f, {Record({RecordNewClass, 200, 'F', 'u'})})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_Access.m_aMade.size(), 2u); }},
        {"ANewClassNameWithANul", false, 0,
         {ReplicationMessage(5.0f, {NewClass(std::string("FuzzBall\0x", 10), 301, 9)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(CHarnessHost::Get().m_pBall->m_iReplicationClassNumber, BallClassNumber);
             EXPECT_EQ(side.m_Access.m_aMade.size(), 2u);
         }},
        {"ASpawnOfAnUnknownClass", false, 0, {ReplicationMessage(5.0f, {Spawn(302, 77)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_Access.m_aMade.size(), 2u); }},
        {"ASetTheClassLacksEndsTheMessage", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({9, 0x80})}),
                                    PositionUpdate(NobodysId, 1.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.m_pOwned->m_iWrites, 0);
             EXPECT_EQ(side.m_pNobodys->m_iWrites, 0);
         }},
        {"ATruncatedMask", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({0})})})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"ATruncatedValueIsNotApplied", false, 0,
         {ReplicationMessage(5.0f,
                             {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({0, 0x80}), Floats({1, 2})})})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"AStateNameLongerThanTheMessage", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({0, 0x10, 200, 'a'})})})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"AnUpdateWithoutItsEndIsAppliedAsFarAsItGoes", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({0, 0x80}),
                                          Floats({5, 2, 3})})})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 5.0f); }},
        {"AnUpdateOfAnUnknownObjectEndsTheMessage", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(999, 1.0f), PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"AMessageLongerThanItsRecord", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordObjectMessage}), Int32(OwnedId), Record({130, 255, 1, 2})}),
                                    PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"AnUnknownKindEndsTheMessage", false, 0,
         {ReplicationMessage(5.0f, {Record({9}), PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(side.m_pOwned->m_iWrites, 0); }},
        {"AnEmptyUpdateChangesNothing", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({EndOfSets})}),
                                    PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) { EXPECT_EQ(X(side.m_pOwned), 1.0f); }},
        {"FlagsCarryNothingButTheirBit", false, 0,
         {ReplicationMessage(5.0f, {Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({1, 0xC0, 4}),
                                          Record({EndOfSets})}),
                                    PositionUpdate(OwnedId, 1.0f)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.m_pOwned->m_aNative[CReplicationLevel::NativePhysicsType].m_iValue, 4);
             EXPECT_EQ(X(side.m_pOwned), 1.0f);
         }},
    };
}

// Reliable packets overtake each other: on a client, records of an object whose spawn has not
// come wait for it and are handed over in the order they came; the packet numbers tell records
// sent before the object's delete (dropped) from those sent after it (they wait for the next
// spawn). Messages of the engine's test kind show what was delivered, and when.
std::vector<SCase> WaitingCases()
{
    constexpr int32_t Late = 500;  // an object whose spawn comes late
    std::vector<SCase> cases = {
        {"MessagesBeforeTheSpawnAreHandedOverInTheirOrderWhenItComes", false, 0,
         {ReplicationMessage(5.0f, {TestMessage(Late, 1)}), ReplicationMessage(5.0f, {TestMessage(Late, 2)}),
          ReplicationMessage(5.0f, {Spawn(Late), TestMessage(Late, 3)})},
         [](CHarnessSide& side) {
             EXPECT_NE(side.Object(Late), nullptr);
             EXPECT_EQ(Delivered(), (std::vector<int32_t> {1, 2, 3}));
             EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
             EXPECT_EQ(CountConsoleLines(NotDelivered(Late)), 0);
         }},
        // An update of an object of a class not known yet cannot be read: the rest of its message
        // waits with it (here a message to another object), and is read once the spawn has come.
        {"AnActivationAndAnUpdateBeforeTheSpawnApplyAfterIt", false, 0,
         {ReplicationMessage(5.0f, {IdRecord(RecordActivate, Late)}),
          ReplicationMessage(5.0f, {PositionUpdate(Late, 7.0f), TestMessage(OwnedId, 9)}),
          ReplicationMessage(5.0f, {Spawn(Late)})},
         [](CHarnessSide& side) {
             CHarnessObject* late = side.Object(Late);
             ASSERT_NE(late, nullptr);
             EXPECT_EQ(late->GetActivationBits(), 1);
             EXPECT_EQ(X(late), 7.0f);
             EXPECT_EQ(Delivered(), (std::vector<int32_t> {9}));
             EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
         }},
        {"WhatWaitsForAnObjectDeletedBeforeItsSpawnIsDroppedWithALine", false, 0,
         {ReplicationMessage(5.0f, {TestMessage(Late, 1), IdRecord(RecordActivate, Late)}),
          ReplicationMessage(6.0f, {IdRecord(RecordDeleteObject, Late)}), ReplicationMessage(5.0f, {Spawn(Late)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.Object(Late), nullptr);
             EXPECT_TRUE(Delivered().empty());
             EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
             EXPECT_EQ(CountConsoleLines("[CReplicationBuffer::CheckIncomingData()] 2 records waiting for object id "
                                         "500 dropped: the object was deleted\n"),
                       1);
         },
         {1, 3, 2}},
        // Sent before the delete (packet 3 before 5), arriving after it: its object is gone. An
        // update of it is read over, so that the rest of its message still counts.
        {"ARecordSentBeforeItsObjectsDeleteIsDroppedAndAnUpdateReadOver", false, 0,
         {ReplicationMessage(5.0f, {IdRecord(RecordDeleteObject, OwnedId)}),
          ReplicationMessage(4.0f, {TestMessage(OwnedId, 4)}),
          ReplicationMessage(4.0f, {PositionUpdate(OwnedId, 3.0f), TestMessage(NobodysId, 5)})},
         [](CHarnessSide& side) {
             EXPECT_EQ(side.Object(OwnedId), nullptr);
             EXPECT_EQ(CountConsoleLines(NotDelivered(OwnedId)), 1);
             EXPECT_EQ(Delivered(), (std::vector<int32_t> {5}));
             EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
         },
         {5, 3, 4}},
        // Sent after the delete: for the object spawned again, which gets them once it comes.
        {"RecordsSentAfterItsObjectsDeleteWaitForItsNextSpawn", false, 0,
         {ReplicationMessage(5.0f, {IdRecord(RecordDeleteObject, OwnedId)}),
          ReplicationMessage(7.0f, {TestMessage(OwnedId, 6), PositionUpdate(OwnedId, 8.0f), TestMessage(NobodysId, 7)}),
          ReplicationMessage(7.0f, {Spawn(OwnedId)})},
         [](CHarnessSide& side) {
             CHarnessObject* again = side.Object(OwnedId);
             ASSERT_NE(again, nullptr);
             EXPECT_EQ(side.m_Access.m_aMade.size(), 3u);
             EXPECT_EQ(X(again), 8.0f);
             EXPECT_EQ(Delivered(), (std::vector<int32_t> {7, 6}));
             EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
         },
         {5, 7, 6}},
        // Updates of one time that waited for the spawn keep the order they were sent in, however
        // they came.
        {"UpdatesOfOneTimeThatWaitedApplyInTheOrderTheyWereSent", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(Late, 1.0f)}), ReplicationMessage(5.0f, {PositionUpdate(Late, 2.0f)}),
          ReplicationMessage(5.0f, {Spawn(Late)})},
         [](CHarnessSide& side) {
             ASSERT_NE(side.Object(Late), nullptr);
             EXPECT_EQ(X(side.Object(Late)), 2.0f);
         },
         {2, 3, 1}},
        {"UpdatesOfOneTimeThatWaitedAndCameReversedApplyInTheOrderTheyWereSent", false, 0,
         {ReplicationMessage(5.0f, {PositionUpdate(Late, 2.0f)}), ReplicationMessage(5.0f, {PositionUpdate(Late, 1.0f)}),
          ReplicationMessage(5.0f, {PositionUpdate(Late, 3.0f)}), ReplicationMessage(5.0f, {Spawn(Late)})},
         [](CHarnessSide& side) {
             ASSERT_NE(side.Object(Late), nullptr);
             EXPECT_EQ(X(side.Object(Late)), 2.0f);
         },
         {4, 3, 2, 1}, {60, 0, 80, 0}},
        // The object was deleted (packet 2) and spawned again (packet 3); the new spawn overtook
        // the delete, which must not remove the object the server has spawned again.
        {"ADeleteSentBeforeTheSpawnOfTheCopyLeavesItBe", false, 0,
         {ReplicationMessage(5.0f, {Spawn(Late)}), ReplicationMessage(7.0f, {Spawn(Late)}),
          ReplicationMessage(6.0f, {IdRecord(RecordDeleteObject, Late)})},
         [](CHarnessSide& side) {
             EXPECT_NE(side.Object(Late), nullptr);
             EXPECT_EQ(CountConsoleLines("[CReplicationBuffer::CheckIncomingData()] delete of object id 500 sent "
                                         "before its spawn: the object stays\n"),
                       1);
         },
         {1, 3, 2}},
    };

    // The 10,000 messages of a server that sent them for an object whose spawn came last, in
    // messages of 100 records: each waits, and each is handed over in its order.
    std::vector<CBytes> tenThousand;
    for (int32_t first = 0; first < 10000; first += 100)
    {
        std::vector<CBytes> records;
        for (int32_t i = first; i < first + 100; ++i)
            records.push_back(TestMessage(Late, i));
        tenThousand.push_back(ReplicationMessage(5.0f, records));
    }
    tenThousand.push_back(ReplicationMessage(5.0f, {Spawn(Late)}));
    cases.push_back({"TenThousandMessagesBeforeTheSpawnAllArriveInTheirOrder", false, 0, tenThousand,
                     [](CHarnessSide& side) {
                         // The console keeps its newest lines: the last of the 10,000, in order.
                         const std::vector<int32_t> delivered = Delivered();
                         ASSERT_GT(delivered.size(), 4000u);
                         for (size_t i = 0; i < delivered.size(); ++i)
                             ASSERT_EQ(delivered[i], int32_t(10000 - delivered.size() + i));
                         EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
                         EXPECT_EQ(CountConsoleLines(NotDelivered(Late)), 0);
                         EXPECT_FALSE(side.m_aLinks[0]->IsDead());
                     }});
    return cases;
}

// A message as long as a link message can be, of activations of objects not spawned yet: the
// smallest records, so the most of them.
CBytes FullOfActivations(int32_t firstId, int32_t count)
{
    std::vector<CBytes> records;
    for (int32_t i = 0; i < count; ++i)
        records.push_back(IdRecord(RecordActivate, firstId + i));
    return ReplicationMessage(5.0f, records);
}

// What a link's window of packets can bring before the packet of a spawn it overtook waits whole,
// however small its records; a peer that sends more than that does not keep to its window: its
// link ends, with one line naming the object, how many wait and the bounds, and nothing more of
// it is read. Nothing is dropped while the link lives.
TEST(ReplicationRecordTest, WhatAWindowCanBringWaitsWholeAndMoreEndsTheLinkWithALine)
{
    CHarnessHost::Get();
    CTestFolder folder;
    ReopenCrashLog();
    CConsole::Instance().Clear();
    constexpr int32_t Late = 1000;
    const int32_t perMessage = (NetWire::MaxMessage - HeaderSize) / ObjectIdRecordSize;
    {
        SCOPED_TRACE("records");
        CHarnessSide side(false);
        // A window of packets, each one message as full of activations as a packet holds.
        int32_t packet = 1;
        size_t records = 0;
        for (; packet <= CNetHost::FlightWindow; ++packet)
        {
            const CBytes message = FullOfActivations(Late, perMessage);
            ASSERT_LE(message.size(), size_t(NetWire::MaxMessage));
            side.m_pManager->CheckIncomingData(message.data(), int32_t(message.size()), 0, packet);
            records += size_t(perMessage);
        }
        EXPECT_EQ(side.m_pManager->GetWaitingCount(), records);
        EXPECT_FALSE(side.m_aLinks[0]->IsDead());
        // Up to the bound, and one past it.
        const size_t left = CReplicationManager::MaxWaitingRecords - records;
        const CBytes rest = FullOfActivations(Late, int32_t(left));
        side.m_pManager->CheckIncomingData(rest.data(), int32_t(rest.size()), 0, packet++);
        EXPECT_EQ(side.m_pManager->GetWaitingCount(), CReplicationManager::MaxWaitingRecords);
        EXPECT_FALSE(side.m_aLinks[0]->IsDead());
        const CBytes more = ReplicationMessage(5.0f, {IdRecord(RecordDeactivate, Late + 7)});
        side.m_pManager->CheckIncomingData(more.data(), int32_t(more.size()), 0, packet++);
        const std::string line = "[CReplicationBuffer::CheckIncomingData()] record 6 of object id 1007 cannot wait for "
                                 "the object's spawn: " +
                                 std::to_string(CReplicationManager::MaxWaitingRecords) + " records (" +
                                 std::to_string(side.m_pManager->GetWaitingBytes()) + " bytes) wait already, at most " +
                                 std::to_string(CReplicationManager::MaxWaitingRecords) + " (" +
                                 std::to_string(CReplicationManager::MaxWaitingBytes) +
                                 " bytes) may; the link to the server ends\n";
        EXPECT_EQ(CountConsoleLines(line), 1);
        ASSERT_TRUE(side.m_aLinks[0]->IsDead());
        EXPECT_STREQ(side.m_aLinks[0]->WhyDead(), "more records came for objects not spawned yet than may wait");
        // Nothing more of the link is read: not even a spawn.
        const CBytes spawn = ReplicationMessage(5.0f, {Spawn(Late), TestMessage(OwnedId, 1)});
        side.m_pManager->CheckIncomingData(spawn.data(), int32_t(spawn.size()), 0, packet++);
        EXPECT_EQ(side.Object(Late), nullptr);
        EXPECT_TRUE(Delivered().empty());
        EXPECT_EQ(CountConsoleLines(line), 1);
        // The link goes: what waited is let go with its one line.
        side.m_pManager->RemoveConnection(0);
        EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
        EXPECT_EQ(CountConsoleLines("[CReplicationManager] " + std::to_string(CReplicationManager::MaxWaitingRecords) +
                                    " records waiting for objects not spawned yet dropped: the link ended\n"),
                  1);
    }
    {
        SCOPED_TRACE("bytes");
        CHarnessSide side(false);
        // Updates of objects of a class not known yet keep the rest of their messages: twice the
        // bytes a window can bring.
        std::vector<CBytes> padding(130, TestMessage(OwnedId, 0));
        padding.insert(padding.begin(), PositionUpdate(Late, 1.0f));
        const CBytes full = ReplicationMessage(5.0f, padding);
        ASSERT_LE(full.size(), size_t(NetWire::MaxMessage));
        int32_t packet = 1;
        while (!side.m_aLinks[0]->IsDead() && packet <= 3 * CNetHost::FlightWindow)
            side.m_pManager->CheckIncomingData(full.data(), int32_t(full.size()), 0, packet++);
        EXPECT_EQ(packet - 1, int32_t(CReplicationManager::MaxWaitingBytes / full.size()) + 1);
        EXPECT_LE(side.m_pManager->GetWaitingBytes(), CReplicationManager::MaxWaitingBytes);
        EXPECT_NE(folder.ReadFile("crash.log").find("record 7 of object id 1000 cannot wait for the object's spawn"),
                  std::string::npos);
    }
}

void RunCase(const SCase& test)
{
    SCOPED_TRACE(test.m_sName);
    CConsole::Instance().Clear();
    CHarnessSide side(test.m_bServer);
    for (size_t i = 0; i < test.m_aMessages.size(); ++i)
    {
        const CBytes& message = test.m_aMessages[i];
        // Each message in a buffer of exactly its size: a read past it is an overflow.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[message.size() + 1]);
        std::copy(message.begin(), message.end(), exact.get());
        const int32_t packet = test.m_aPackets.empty() ? int32_t(i) + 1 : test.m_aPackets[i];
        const uint16_t place = test.m_aPlaces.empty() ? 0 : test.m_aPlaces[i];
        side.m_pManager->CheckIncomingData(exact.get(), int32_t(message.size()), test.m_uConnection, packet, place);
    }
    test.m_fCheck(side);
}

TEST(ReplicationRecordTest, EachSideTakesOnlyWhatItMayAndNoRecordReadsPastItsMessage)
{
    CHarnessHost::Get();
    for (const SCase& test : Cases())
        RunCase(test);
}

TEST(ReplicationRecordTest, RecordsOfAnObjectNotSpawnedYetWaitForItsSpawn)
{
    CHarnessHost::Get();
    for (const SCase& test : WaitingCases())
        RunCase(test);
}

TEST(ReplicationRecordTest, WhatWaitsWhenTheLinkEndsIsDroppedWithALineAndWhatJavaDeletedHereWaitsForNothing)
{
    CHarnessHost::Get();
    CConsole::Instance().Clear();
    {
        CHarnessSide side(false);
        const CBytes message = ReplicationMessage(5.0f, {TestMessage(500, 1), TestMessage(501, 2)});
        side.m_pManager->CheckIncomingData(message.data(), int32_t(message.size()), 0, 1);
        EXPECT_EQ(side.m_pManager->GetWaitingCount(), 2u);
        side.m_pManager->RemoveConnection(0);
        EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
        EXPECT_EQ(CountConsoleLines("[CReplicationManager] 2 records waiting for objects not spawned yet dropped: the "
                                    "link ended\n"),
                  1);
    }
    {
        // Java deleted the client's copy: the server goes on sending until it deletes it too.
        CHarnessSide side(false);
        side.m_pManager->NoteDeletedHere(*side.m_pOwned);
        side.m_pManager->RemoveObject(*side.m_pOwned);
        const CBytes message = ReplicationMessage(5.0f, {TestMessage(OwnedId, 1), PositionUpdate(OwnedId, 1.0f),
                                                          TestMessage(NobodysId, 2)});
        side.m_pManager->CheckIncomingData(message.data(), int32_t(message.size()), 0, 9);
        EXPECT_EQ(side.m_pManager->GetWaitingCount(), 0u);
        EXPECT_EQ(CountConsoleLines(NotDelivered(OwnedId)), 1);
        EXPECT_EQ(Delivered(), (std::vector<int32_t> {2}));
    }
}

// A float or native vector from a peer that no native would take (a number that is not finite,
// or a speed or rotation whose length overflows) is refused on arrival, with a line naming the
// object, the field and the peer, said once a second for each peer with its count; the rest of the
// record applies, and the field keeps what it had.
TEST(ReplicationRecordTest, ANumberNoNativeTakesIsRefusedOnArrivalAndTheRestOfTheRecordApplies)
{
    CHarnessHost::Get();
    CTestFolder folder;
    ReopenCrashLog();
    CConsole::Instance().Clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    // Set 0 of FuzzBall: nativePosition (mask 0x80), nativePositionMatrix (0x40), nativeSpeed
    // (0x20), nativeState, nativeDir; set 1: nativePhysicsType (0x80), nativeFlags.
    struct SCase
    {
        const char* m_sName;
        int m_iMask;
        int32_t m_iType;
        CBytes m_aValue;
        bool m_bApplied;
    };
    using F = std::initializer_list<float>;
    const SCase cases[] = {
        {"position NaN", 0x80, CReplicationLevel::NativePosition, Floats(F {nan, 2.0f, 3.0f}), false},
        {"position +inf", 0x80, CReplicationLevel::NativePosition, Floats(F {1.0f, inf, 3.0f}), false},
        {"position -inf", 0x80, CReplicationLevel::NativePosition, Floats(F {1.0f, 2.0f, -inf}), false},
        {"position signalling NaN", 0x80, CReplicationLevel::NativePosition, Floats(F {signalling, 2.0f, 3.0f}), false},
        {"position 3.4e38, which a native takes", 0x80, CReplicationLevel::NativePosition,
         Floats(F {3.4e38f, 2.0f, 3.0f}), true},
        {"rotation NaN", 0x40, CReplicationLevel::NativePositionMatrix, Floats(F {0.0f, nan, 0.0f, 1.0f}), false},
        {"rotation whose length overflows", 0x40, CReplicationLevel::NativePositionMatrix,
         Floats(F {1e20f, 0.0f, 0.0f, 1.0f}), false},
        {"rotation", 0x40, CReplicationLevel::NativePositionMatrix, Floats(F {0.0f, 0.0f, 0.0f, 1.0f}), true},
        {"speed 3.4e38 twice: its length overflows", 0x20, CReplicationLevel::NativeSpeed,
         Floats(F {3.4e38f, 3.4e38f, 0.0f}), false},
        {"speed", 0x20, CReplicationLevel::NativeSpeed, Floats(F {1.0f, 2.0f, 3.0f}), true},
        {"direction -inf", 0x08, CReplicationLevel::NativeDir, Floats(F {0.0f, -inf, 1.0f}), false},
    };
    CHarnessSide side(true);
    float time = 5.0f;
    int32_t physics = 1;
    int32_t refused = 0;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        const SNativeFieldValue before = side.m_pOwned->m_aNative[size_t(test.m_iType)];
        // The field in set 0, then set 1 with the physics type: from client 1, the owner.
        const CBytes record = Join({Record({RecordUpdateFields}), Int32(OwnedId), Record({0, test.m_iMask}), test.m_aValue,
                                    Record({1, 0x80, ++physics, EndOfSets})});
        const CBytes message = ReplicationMessage(time += 1.0f, {record});
        side.m_pManager->CheckIncomingData(message.data(), int32_t(message.size()), 0, 1);
        EXPECT_EQ(side.m_pOwned->m_aNative[CReplicationLevel::NativePhysicsType].m_iValue, physics);
        const SNativeFieldValue& after = side.m_pOwned->m_aNative[size_t(test.m_iType)];
        if (test.m_bApplied)
            EXPECT_EQ(std::memcmp(after.m_afValue, test.m_aValue.data(), test.m_aValue.size()), 0);
        else
        {
            EXPECT_EQ(std::memcmp(after.m_afValue, before.m_afValue, sizeof before.m_afValue), 0);
            ++refused;
        }
    }
    // One line for client 1, its first refusal; the others are counted.
    const std::string first = "[CReplicationBuffer::CheckIncomingData()] field nativePosition of object id 100 (class "
                              "FuzzBall) from client 1 refused: (nan, 2, 3) is not a value a native takes; the rest of "
                              "the record is applied\n";
    EXPECT_EQ(CountConsoleLines(first), 1);
    std::string log = folder.ReadFile("crash.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Client 2's refusals have a line of their own.
    CHarnessObject* theirs = side.Make(102, 2);
    const CBytes theirUpdate = ReplicationMessage(time += 1.0f, {PositionUpdate(102, inf)});
    side.m_pManager->CheckIncomingData(theirUpdate.data(), int32_t(theirUpdate.size()), 1, 1);
    EXPECT_EQ(theirs->m_iWrites, 0);
    EXPECT_EQ(CountConsoleLines("[CReplicationBuffer::CheckIncomingData()] field nativePosition of object id 102 (class "
                                "FuzzBall) from client 2 refused: (inf, 2, 3) is not a value a native takes; the rest of "
                                "the record is applied\n"),
              1);
    // A second on, the next frame says client 1's count.
    side.m_Clock.m_uTick += 1000;
    side.m_pManager->Receive();
    log = folder.ReadFile("crash.log");
    EXPECT_NE(log.find("from client 1 refused: (nan, 2, 3) is not a value a native takes; the rest of the record is "
                       "applied (repeated " +
                       std::to_string(refused - 1) + " times)\n"),
              std::string::npos)
        << log;

    // A client refuses what its server sends the same way.
    CHarnessSide client(false);
    const CBytes fromServer = ReplicationMessage(5.0f, {PositionUpdate(OwnedId, nan)});
    client.m_pManager->CheckIncomingData(fromServer.data(), int32_t(fromServer.size()), 0, 1);
    EXPECT_EQ(client.m_pOwned->m_iWrites, 0);
    EXPECT_EQ(CountConsoleLines("[CReplicationBuffer::CheckIncomingData()] field nativePosition of object id 100 (class "
                                "FuzzBall) from the server refused: (nan, 2, 3) is not a value a native takes; the rest "
                                "of the record is applied\n"),
              1);
}

// A value that does not fit an object message breaks it: it is refused with a warning naming its
// size, nothing packed after it is kept, and sending the message is refused with its own warning,
// so that no receiver reads fields out of place. The next message begun is whole again, and one
// that fills the 255 bytes exactly goes.
TEST(ReplicationRecordTest, AValueThatDoesNotFitAnObjectMessageBreaksItAndItIsNotSent)
{
    CHarnessHost::Get();
    CTestFolder folder;
    ReopenCrashLog();
    CHarnessSide side(false);
    CNetworkMessage& message = side.m_pManager->GetMessage();
    CNetHost& link = *side.m_aLinks[0];
    const std::string refusedSend = "WARNING: the message is broken (a value packed into it did not fit) and is not "
                                    "sent\n";
    struct SCase
    {
        const char* m_sName;
        std::function<void()> m_fPack;
        const char* m_sWarning;
    };
    const SCase cases[] = {
        {"a string over 254 bytes",
         [&] {
             message.PackInt(7);
             message.PackString(std::string(300, 'x'));
             message.PackInt(0x41414141);
             message.PackInt(99);
         },
         "WARNING: a string of 300 bytes needs 301 bytes and does not fit the message (4 of its 255 bytes used): the "
         "message is broken, nothing more is packed into it and it is not sent\n"},
        {"a string past what is left",
         [&] {
             message.PackInt(7);
             message.PackString(std::string(251, 'x'));
             message.PackInt(99);
         },
         "WARNING: a string of 251 bytes needs 252 bytes and does not fit the message (4 of its 255 bytes used): the "
         "message is broken, nothing more is packed into it and it is not sent\n"},
        {"an int past what is left",
         [&] {
             message.PackString(std::string(254, 'x'));
             message.PackInt(99);
             message.PackFloat(1.0f);
         },
         "WARNING: an int needs 4 bytes and does not fit the message (255 of its 255 bytes used): the message is "
         "broken, nothing more is packed into it and it is not sent\n"},
    };
    side.m_pManager->ResetBudgets(0.05f);
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.m_sName);
        const std::string before = folder.ReadFile("crash.log");
        message.BeginMessage(side.m_pOwned, 130, 5.0f);
        test.m_fPack();
        const int32_t length = message.GetLength();
        message.SendTo(0, -1);
        EXPECT_EQ(link.GetOutgoingCount(), 0);
        // The send's refusal, the same each time, is written once, then counted by the log.
        const std::string said = folder.ReadFile("crash.log").substr(before.size());
        EXPECT_NE(said.find(test.m_sWarning), std::string::npos) << said;
        if (&test == cases)
        {
            EXPECT_EQ(said, test.m_sWarning + refusedSend);
        }
        // Nothing after the value that did not fit was appended.
        EXPECT_LE(length, 255);
        EXPECT_EQ(message.GetMode(), CMessagePayload::ModeNone);
    }
    // Whole again: 7, a string of 246 bytes and 99 fill the 255 bytes and go.
    message.BeginMessage(side.m_pOwned, 130, 5.0f);
    message.PackInt(7);
    message.PackString(std::string(246, 'y'));
    message.PackInt(99);
    EXPECT_EQ(message.GetLength(), 255);
    const std::string before = folder.ReadFile("crash.log");
    message.SendTo(0, -1);
    EXPECT_EQ(link.GetOutgoingCount(), 1);
    EXPECT_EQ(folder.ReadFile("crash.log"), before);
    // And what goes reads back in place.
    const CBytes sent(message.GetData(), message.GetData() + 255);
    message.Receive(side.m_pOwned, 130, 255, sent.data(), 5.0f, 0);
    EXPECT_EQ(message.UnPackInt(), 7);
    EXPECT_EQ(message.UnPackString(), std::string(246, 'y'));
    EXPECT_EQ(message.UnPackInt(), 99);
    EXPECT_EQ(message.GetMode(), CMessagePayload::ModeNone);
}

// The fuzz target's seeds: each case's messages as one input (side byte, message).
TEST(ReplicationRecordTest, AnObjectIsFoundByItsNetIdAmongManyAndOfTwoWithOneIdTheFirstRegisteredUntilItGoes)
{
    CHarnessSide side(true);
    std::vector<CHarnessObject*> made;
    for (int32_t i = 0; i < 3000; ++i)
        made.push_back(side.Make(1000 + i, -1));
    // Two more with an id already taken: the first registered is found, then the next in turn.
    CHarnessObject* second = side.Make(1500, -1);
    CHarnessObject* third = side.Make(1500, -1);
    EXPECT_EQ(side.Object(1500), made[500]);
    // Every third goes, from the oldest (what the manager walks meanwhile is not moved per object).
    for (int32_t i = 0; i < 3000; i += 3)
        side.m_pManager->RemoveObject(*made[size_t(i)]);
    EXPECT_EQ(side.m_pManager->GetObjectCount(), 2u + 3000u - 1000u + 2u);
    for (int32_t i = 0; i < 3000; ++i)
        if (i != 500)
            EXPECT_EQ(side.Object(1000 + i), i % 3 == 0 ? nullptr : made[size_t(i)]) << i;
    side.m_pManager->RemoveObject(*made[500]);
    EXPECT_EQ(side.Object(1500), second);
    side.m_pManager->RemoveObject(*second);
    EXPECT_EQ(side.Object(1500), third);
    side.m_pManager->RemoveObject(*third);
    EXPECT_EQ(side.Object(1500), nullptr);
    // An id that comes back is found again.
    CHarnessObject* again = side.Make(1000, -1);
    EXPECT_EQ(side.Object(1000), again);
    EXPECT_EQ(side.Object(OwnedId), side.m_pOwned);
}

TEST(ReplicationRecordTest, DISABLED_WriteSeeds)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(SourceDir()) / "tests/fuzz/seeds/replication_record";
    fs::create_directories(folder);
    std::vector<SCase> cases = Cases();
    for (SCase& waiting : WaitingCases())
        if (waiting.m_aMessages.size() < 10 && waiting.m_aMessages[0].size() < 2048)
            cases.push_back(std::move(waiting));
    for (const SCase& test : cases)
        for (size_t i = 0; i < test.m_aMessages.size(); ++i)
        {
            std::ofstream out(folder / (std::string(test.m_sName) + "_" + std::to_string(i) + ".bin"), std::ios::binary);
            const uint8_t side = uint8_t((test.m_bServer ? 1 : 0) | (test.m_uConnection << 1));
            out.put(char(side));
            out.write(reinterpret_cast<const char*>(test.m_aMessages[i].data()), std::streamsize(test.m_aMessages[i].size()));
        }
}
}  // namespace
