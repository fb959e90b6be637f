// One link (CNetHost) between a test's raw UDP peer and a socket of its own: packing, resends,
// confirmations, duplicates, death, latency and free packets, with the clock in the test's hand.
#include "NetTestSupport.h"
#include "TestSupport.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace
{

struct CLinkFixture
{
    explicit CLinkFixture(int32_t iRole) : m_Socket(CNetSocket::TypeUDP), m_Link(iRole, &m_Clock)
    {
        CNetAddress loopback;
        loopback.Resolve("127.0.0.1", 0);
        m_Socket.Bind(loopback);
        m_Socket.GetLocalAddress(m_Own);
        m_Link.BorrowUDPSocket(&m_Socket);
        m_Link.SetGameAddress(m_Peer.Address());
    }
    ~CLinkFixture() { m_Link.ClearUDPSocket(); }

    // Feeds a datagram as the worker would, from a buffer exactly its size.
    int32_t Feed(const CBytes& datagram)
    {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[datagram.size()]);
        if (!datagram.empty())
            std::memcpy(exact.get(), datagram.data(), datagram.size());
        return m_Link.HandleIncomingGamePacket(exact.get(), int32_t(datagram.size()));
    }
    std::vector<std::string> PopAll()
    {
        std::vector<std::string> texts;
        CGameMessage message;
        while (m_Link.PopGameMessage(message))
            texts.emplace_back(message.m_aData.begin(), message.m_aData.end());
        return texts;
    }

    CTestNetClock m_Clock;
    CRawPeer m_Peer;
    CNetSocket m_Socket;
    CNetAddress m_Own;
    CNetHost m_Link;
};

CBytes Filled(size_t size, uint8_t seed)
{
    CBytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

TEST(NetLinkTest, ThreeMessagesOf1000BytesGoOutAsPacketsOf2020And1016Bytes)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    const CBytes a = Filled(1000, 1), b = Filled(1000, 2), c = Filled(1000, 3);
    for (const CBytes* message : {&a, &b, &c})
        ASSERT_TRUE(fixture.m_Link.QueueGameMessage(message->data(), 1000, 0));
    ASSERT_EQ(fixture.m_Link.HandleOutgoingGamePackets(), 1);
    const std::vector<CBytes> sent = fixture.m_Peer.ReceiveAll(1000);
    ASSERT_EQ(sent.size(), 2u);
    // Kind 17 (reliable, client to server), numbers 1 and 2, n = the records' bytes.
    EXPECT_EQ(sent[0], GamePacket(17, 1, {a, b}));
    EXPECT_EQ(sent[1], GamePacket(17, 2, {c}));
    EXPECT_EQ(sent[0].size(), 2020u);
    EXPECT_EQ(sent[1].size(), 1016u);
    const CNetStats stats = fixture.m_Link.GetStats();
    EXPECT_EQ(stats.m_iOutPackets, 2);
    EXPECT_EQ(stats.m_iOutPacketBody, 2008 + 1004);
    EXPECT_EQ(stats.m_iOutPacketHeader, 24);
    EXPECT_EQ(stats.m_iOutMessages, 3);
    EXPECT_EQ(stats.m_iOutMessageBody, 3000);
    EXPECT_EQ(stats.m_iOutMessageHeader, 12);
    EXPECT_EQ(stats.m_iReliableSent, 2);
}

TEST(NetLinkTest, PackingFollowsTheLimitOf2048BytesAndBothChannelsShareNumbers)
{
    CTestFolder folder;
    struct CCase
    {
        const char* m_sName;
        std::vector<std::pair<int32_t, int32_t>> m_aMessages;  // size, channel
        std::vector<size_t> m_aDatagrams;                       // sizes in send order
    };
    const CCase cases[] = {
        {"largest message fills a datagram", {{2032, 0}}, {2048}},
        {"appended while length + size + 16 stays below 2048", {{1000, 0}, {1027, 0}}, {2047}},
        {"new packet at 2048", {{1000, 0}, {1028, 0}}, {1016, 1044}},
        {"channels open packets of their own", {{10, 0}, {10, 1}, {10, 0}}, {40, 26}},
        {"empty messages", {{0, 1}, {0, 1}}, {20}},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        CLinkFixture fixture(CNetHost::RoleToClient);
        for (auto [size, channel] : entry.m_aMessages)
            ASSERT_TRUE(fixture.m_Link.QueueGameMessage(Filled(size_t(size), 9).data(), size, channel));
        fixture.m_Link.HandleOutgoingGamePackets();
        std::vector<size_t> sizes;
        int32_t number = 0;
        for (const CBytes& datagram : fixture.m_Peer.ReceiveAll(1000))
        {
            sizes.push_back(datagram.size());
            EXPECT_EQ(ReadInt(datagram, 4), ++number);
        }
        EXPECT_EQ(sizes, entry.m_aDatagrams);
    }
    // Longer than a datagram can carry: refused, nothing queued.
    CLinkFixture fixture(CNetHost::RoleToClient);
    EXPECT_FALSE(fixture.m_Link.QueueGameMessage(Filled(2033, 1).data(), 2033, 0));
    EXPECT_FALSE(fixture.m_Link.QueueGameMessage("x", -1, 0));
    EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 0);
}

TEST(NetLinkTest, UnconfirmedReliablePacketIsResentUntilConfirmed)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    ASSERT_TRUE(fixture.m_Link.QueueGameMessage("abc", 3, 0));
    ASSERT_TRUE(fixture.m_Link.QueueGameMessage("u", 1, 1));
    fixture.m_Link.HandleOutgoingGamePackets();
    const CBytes first = *fixture.m_Peer.Receive();
    EXPECT_EQ(first, GamePacket(17, 1, {Message("abc")}));
    EXPECT_EQ(*fixture.m_Peer.Receive(), GamePacket(19, 2, {Message("u")}));
    // The unreliable packet is gone after its one send; the reliable one waits.
    EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 1);

    // Nothing measured yet: resent once it has waited more than 1000 ms.
    fixture.m_Clock.Advance(1000);
    fixture.m_Link.HandleOutgoingGamePackets();
    EXPECT_FALSE(fixture.m_Peer.Receive(0));
    fixture.m_Clock.Advance(1);
    fixture.m_Link.HandleOutgoingGamePackets();
    EXPECT_EQ(*fixture.m_Peer.Receive(), first);
    EXPECT_TRUE(HasConsoleLine("[CNetHost::HandleOutgoingGamePackets]: ReSending packet (1)\n"));
    EXPECT_EQ(fixture.m_Link.GetStats().m_iResentPackets, 1);
    EXPECT_EQ(fixture.m_Link.GetStats().m_iOutPackets, 3);

    // Confirmed 300 ms after the resend: half the wait is the latency. Which send it answers is
    // unknown, so the resend interval stays as it was.
    fixture.m_Clock.Advance(300);
    EXPECT_EQ(fixture.Feed(Confirmation(20, 1)), 1);
    EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 0);
    EXPECT_FLOAT_EQ(fixture.m_Link.GetHalfRoundTrip(), 0.15f);
    EXPECT_EQ(fixture.m_Link.GetResendInterval(), CNetHost::InitialResendMs);
    fixture.m_Clock.Advance(5000);
    fixture.m_Link.HandleOutgoingGamePackets();
    EXPECT_FALSE(fixture.m_Peer.Receive(0));
}

// The milliseconds after its first send at which an unconfirmed reliable packet went again, until
// its link was dead; the clock moves a millisecond at a time. onTick runs every millisecond before
// the link's pass (other traffic).
std::vector<uint32_t> ResendTimes(CLinkFixture& fixture, int32_t iNumber,
                                  const std::function<void(uint32_t)>& onTick = {})
{
    std::vector<uint32_t> times;
    const uint32_t start = fixture.m_Clock.TickCount();
    while (!fixture.m_Link.IsDead())
    {
        fixture.m_Clock.Advance(1);
        const uint32_t now = fixture.m_Clock.TickCount() - start;
        if (onTick)
            onTick(now);
        fixture.m_Link.HandleOutgoingGamePackets();
        for (const CBytes& datagram : fixture.m_Peer.ReceiveAll(0))
            if (ReadInt(datagram, 4) == iNumber)
                times.push_back(now);
    }
    return times;
}

// A reliable packet sent now and confirmed uWaitMs later: the round trip measured.
void MeasureRoundTrip(CLinkFixture& fixture, int32_t iNumber, uint32_t uWaitMs)
{
    fixture.m_Link.QueueGameMessage("m", 1, 0);
    fixture.m_Link.HandleOutgoingGamePackets();
    fixture.m_Clock.Advance(uWaitMs);
    fixture.Feed(Confirmation(20, iNumber));
    fixture.m_Peer.ReceiveAll(0);
}

TEST(NetLinkTest, ResendIntervalIsTwiceTheRoundTripPlusItsVariationAndDoublesUpTo2000Ms)
{
    CTestFolder folder;
    struct CCase
    {
        const char* m_sName;
        int32_t m_iRoundTripMs;  // below zero: nothing measured
        uint32_t m_uInterval;
        std::vector<uint32_t> m_aIntervals;  // of the first resends
    };
    const CCase cases[] = {
        {"nothing measured", -1, 1000, {1000, 2000, 2000, 2000}},
        // One measure R: smoothed R, variation R / 2: 2R + 4 (R / 2).
        {"20 ms", 20, 80, {80, 160, 320, 640, 1280, 2000, 2000}},
        {"at least 50 ms", 5, 50, {50, 100, 200, 400, 800, 1600, 2000, 2000}},
        {"at most 2000 ms", 600, 2000, {2000, 2000, 2000, 2000}},
    };
    for (const CCase& entry : cases)
    {
        SCOPED_TRACE(entry.m_sName);
        CLinkFixture fixture(CNetHost::RoleToServer);
        int32_t number = 1;
        if (entry.m_iRoundTripMs >= 0)
            MeasureRoundTrip(fixture, number++, uint32_t(entry.m_iRoundTripMs));
        EXPECT_EQ(fixture.m_Link.GetResendInterval(), entry.m_uInterval);
        fixture.m_Link.QueueGameMessage("lost", 4, 0);
        fixture.m_Link.HandleOutgoingGamePackets();
        ASSERT_EQ(fixture.m_Peer.ReceiveAll(0).size(), 1u);
        const std::vector<uint32_t> times = ResendTimes(fixture, number);
        // Each resend once the packet has waited more than its interval; dead 10000 ms after
        // its first send, as before.
        uint32_t expected = 0;
        for (size_t i = 0; i < entry.m_aIntervals.size() && i < times.size(); ++i)
        {
            expected += entry.m_aIntervals[i] + 1;
            EXPECT_EQ(times[i], expected) << i;
        }
        EXPECT_GE(times.size(), entry.m_aIntervals.size());
        EXPECT_LE(times.back(), CNetHost::DeadAfterMs);
    }
}

// Confirmations of other packets show the peer is there and the losses are chance: a packet
// whose sends keep getting lost goes again at the short interval instead of backing off, so at
// 20% loss each way it gets well over five tries before its link would be dead. Once the peer
// falls silent, the interval doubles again.
TEST(NetLinkTest, WhileThePeerConfirmsOtherPacketsALostPacketKeepsTheShortInterval)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    MeasureRoundTrip(fixture, 1, 5);
    ASSERT_EQ(fixture.m_Link.GetResendInterval(), 50u);
    fixture.m_Link.QueueGameMessage("lost", 4, 0);
    fixture.m_Link.HandleOutgoingGamePackets();
    fixture.m_Peer.ReceiveAll(0);
    // A packet every 30 ms for 3 s, each confirmed 5 ms after its send.
    int32_t next = 3;
    int32_t pending = 0;
    const std::vector<uint32_t> times = ResendTimes(fixture, 2, [&](uint32_t now) {
        if (now > 3000)
            return;
        if (now % 30 == 0)
        {
            fixture.m_Link.QueueGameMessage("other", 5, 0);
            pending = next++;
        }
        else if (now % 30 == 5 && pending)
            fixture.Feed(Confirmation(20, pending));
    });
    ASSERT_FALSE(times.empty());
    std::vector<uint32_t> gaps;
    for (size_t i = 0; i < times.size(); ++i)
        gaps.push_back(times[i] - (i ? times[i - 1] : 0));
    // Every 51 ms while the peer confirms (the interval a send chose is the next gap: one more
    // after the last confirmation), then 101, 201, 401 ... 2001.
    size_t i = 0;
    while (i < gaps.size() && gaps[i] == 51)
        ++i;
    EXPECT_EQ(i, 60u);
    EXPECT_GT(times[i - 1], 3000u);
    std::vector<uint32_t> after(gaps.begin() + ptrdiff_t(i), gaps.end());
    ASSERT_GE(after.size(), 5u);
    EXPECT_EQ(after[0], 101u);
    EXPECT_EQ(after[1], 201u);
    EXPECT_EQ(after[2], 401u);
    EXPECT_EQ(after.back(), 2001u);
}

TEST(NetLinkTest, DuplicateReliablePacketIsConfirmedTwiceAndDeliveredOnce)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToClient);
    const CBytes packet = GamePacket(17, 5, {Message("a"), Message("bc")});
    EXPECT_EQ(fixture.Feed(packet), 1);
    EXPECT_EQ(fixture.Feed(packet), 1);
    // Both times the same confirmation: kind 20 answers 17.
    EXPECT_EQ(*fixture.m_Peer.Receive(), Confirmation(20, 5));
    EXPECT_EQ(*fixture.m_Peer.Receive(), Confirmation(20, 5));
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"a", "bc"}));
    EXPECT_TRUE(HasConsoleLine("[CNetHost::HandleIncomingGamePacket]: ReSending confirmation (5)\n"));
    const CNetStats stats = fixture.m_Link.GetStats();
    EXPECT_EQ(stats.m_iResentConfirms, 1);
    EXPECT_EQ(stats.m_iInPackets, 1);
    EXPECT_EQ(stats.m_iInBytes, 4 + 1 + 4 + 2);
    // Unreliable packets are not filtered.
    fixture.Feed(GamePacket(19, 5, {Message("u")}));
    fixture.Feed(GamePacket(19, 5, {Message("u")}));
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"u", "u"}));
    EXPECT_FALSE(fixture.m_Peer.Receive(0));
}

// 200 reliable packets a second for 10 s; every hundredth one's confirmations are lost, so its
// sender resends it every 2000 ms until its link would be dead. Each resend is confirmed again and
// none is taken again, though thousands of packets came in between.
TEST(NetLinkTest, AReliablePacketIsTakenOnceHoweverManyPacketsCameBeforeItsResends)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToClient);
    const int32_t count = 2000;
    std::map<uint32_t, std::vector<int32_t>> resends;  // tick: numbers resent then
    int32_t confirmations = 0;
    int32_t expectedConfirmations = 0;
    for (int32_t number = 1; number <= count; ++number)
    {
        const uint32_t now = fixture.m_Clock.TickCount();
        for (auto due = resends.begin(); due != resends.end() && due->first <= now;)
        {
            for (int32_t resent : due->second)
            {
                fixture.Feed(GamePacket(17, resent, {Message("m" + std::to_string(resent))}));
                ++expectedConfirmations;
            }
            due = resends.erase(due);
        }
        fixture.Feed(GamePacket(17, number, {Message("m" + std::to_string(number))}));
        ++expectedConfirmations;
        if (number % 100 == 1)
            for (uint32_t after = 2000; after < CNetHost::DeadAfterMs; after += 2000)
                resends[now + after].push_back(number);
        fixture.m_Clock.Advance(5);
        confirmations += int32_t(fixture.m_Peer.ReceiveAll(0).size());
    }
    std::map<std::string, int32_t> delivered;
    for (const std::string& text : fixture.PopAll())
        ++delivered[text];
    EXPECT_EQ(delivered.size(), size_t(count));
    for (const auto& [text, times] : delivered)
        EXPECT_EQ(times, 1) << text;
    EXPECT_EQ(confirmations, expectedConfirmations);
    EXPECT_EQ(fixture.m_Link.GetStats().m_iInPackets, count);
}

// The numbers taken are remembered over the whole window, however fast the numbers move: one too
// far behind the highest to be remembered is dropped as outside the window, never taken again.
TEST(NetLinkTest, NumbersAreRememberedAcrossTheWholeWindowAndDroppedBehindIt)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToClient);
    // The highest number climbs by the most the window allows ahead, again and again, at once,
    // until the first of those numbers is as far behind as the window reaches.
    const int32_t ahead = CNetHost::WindowAhead;
    static_assert(CNetHost::WindowBehind % CNetHost::WindowAhead == 0);
    const int32_t highest = CNetHost::WindowBehind + ahead;
    fixture.Feed(GamePacket(17, 1, {Message("1")}));
    for (int32_t number = ahead; number <= highest; number += ahead)
        fixture.Feed(GamePacket(17, number, {Message(std::to_string(number))}));
    EXPECT_EQ(fixture.PopAll().size(), size_t(1 + highest / ahead));
    fixture.m_Peer.ReceiveAll(0);
    ASSERT_EQ(highest - CNetHost::WindowBehind, ahead);
    // ahead is as far behind as the window reaches: dropped, unconfirmed; 2 * ahead is
    // remembered; ahead + 1 was never taken.
    fixture.Feed(GamePacket(17, ahead, {Message("behind")}));
    fixture.Feed(GamePacket(17, 1, {Message("far behind")}));
    EXPECT_TRUE(fixture.m_Peer.ReceiveAll(0).empty());
    EXPECT_EQ(fixture.m_Link.GetStats().m_iOutsideWindow, 2);
    fixture.Feed(GamePacket(17, 2 * ahead, {Message("again")}));
    EXPECT_EQ(*fixture.m_Peer.Receive(), Confirmation(20, 2 * ahead));
    fixture.Feed(GamePacket(17, ahead + 1, {Message("new")}));
    fixture.Feed(GamePacket(17, highest + ahead, {Message("front")}));
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"new", "front"}));
    // The front moved on: 2 * ahead fell behind the window (its bit now serves a number in
    // front); the newest is remembered.
    fixture.m_Peer.ReceiveAll(0);
    fixture.Feed(GamePacket(17, 2 * ahead, {Message("fell behind")}));
    fixture.Feed(GamePacket(17, highest + ahead, {Message("front again")}));
    fixture.Feed(GamePacket(17, highest + 2 * ahead, {Message("in front")}));
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"in front"}));
    EXPECT_EQ(fixture.m_Link.GetStats().m_iOutsideWindow, 3);
}

// A sender sends a packet the first time only while its number is less than FlightWindow past the
// oldest reliable packet unconfirmed and past the highest number confirmed; the rest wait for
// confirmations. With only unreliable packets going, every FlightWindow / 2 numbers one goes
// reliably, so that confirmations come and move the window on.
TEST(NetLinkTest, ASenderHasNoMoreThanTheFlightWindowInFlight)
{
    CTestFolder folder;
    const int32_t window = CNetHost::FlightWindow;
    struct CSent
    {
        std::vector<int32_t> m_aNumbers;
        std::vector<int32_t> m_aReliable;
    };
    // What goes out now.
    auto send = [](CLinkFixture& fixture, CSent& sent) {
        fixture.m_Link.HandleOutgoingGamePackets();
        for (const CBytes& datagram : fixture.m_Peer.ReceiveAll(0))
        {
            sent.m_aNumbers.push_back(ReadInt(datagram, 4));
            if (datagram[0] == 17)
                sent.m_aReliable.push_back(sent.m_aNumbers.back());
        }
    };
    // Messages in packets of their own, each sent as soon as it may go.
    auto queue = [&send](CLinkFixture& fixture, int32_t count, int32_t channel) {
        CSent sent;
        for (int32_t i = 0; i < count; ++i)
        {
            EXPECT_TRUE(fixture.m_Link.QueueGameMessage("m", 1, channel));
            send(fixture, sent);
        }
        return sent;
    };
    auto range = [](int32_t first, int32_t last) {
        std::vector<int32_t> numbers;
        for (int32_t number = first; number <= last; ++number)
            numbers.push_back(number);
        return numbers;
    };
    {
        SCOPED_TRACE("reliable");
        CLinkFixture fixture(CNetHost::RoleToServer);
        EXPECT_EQ(queue(fixture, window + 100, 0).m_aNumbers, range(1, window));
        // 1 confirmed: the oldest unconfirmed is 2.
        CSent sent;
        fixture.Feed(Confirmation(20, 1));
        send(fixture, sent);
        EXPECT_EQ(sent.m_aNumbers, range(window + 1, window + 1));
        // 3 confirmed: 2 still holds the window.
        fixture.Feed(Confirmation(20, 3));
        send(fixture, sent);
        EXPECT_EQ(sent.m_aNumbers, range(window + 1, window + 1));
        fixture.Feed(Confirmation(20, 2));
        send(fixture, sent);
        EXPECT_EQ(sent.m_aNumbers, range(window + 1, window + 3));
        EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), window + 100 - 3);
        // Waiting for the window is not dying: the oldest unconfirmed one went 0 ms ago.
        EXPECT_FALSE(fixture.m_Link.IsDead());
    }
    {
        SCOPED_TRACE("unreliable");
        CLinkFixture fixture(CNetHost::RoleToServer);
        const CSent first = queue(fixture, window + 600, 1);
        EXPECT_EQ(first.m_aNumbers, range(1, window));
        EXPECT_EQ(first.m_aReliable, (std::vector<int32_t> {window / 2, window}));
        // Without a confirmation the rest waits; the two that went reliably wait for theirs.
        EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 600 + 2);
        // Its confirmation moves the window half a window on, and the next one reliably; that
        // one's confirmation lets the rest go. (Counted by the link: the peer's socket would not
        // hold a window of datagrams sent at once.)
        fixture.Feed(Confirmation(20, window / 2));
        fixture.m_Link.HandleOutgoingGamePackets();
        CNetStats stats = fixture.m_Link.GetStats();
        EXPECT_EQ(stats.m_iOutPackets, window + window / 2);
        EXPECT_EQ(stats.m_iReliableSent, 3);
        EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 600 - window / 2 + 2);
        fixture.Feed(Confirmation(20, window));
        fixture.m_Link.HandleOutgoingGamePackets();
        stats = fixture.m_Link.GetStats();
        EXPECT_EQ(stats.m_iOutPackets, window + 600);
        EXPECT_EQ(stats.m_iReliableSent, 3);
        EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 1);
    }
}

// A forged copy of a reliable packet with its number raised: beyond the window it is neither
// delivered, nor confirmed, nor remembered, and the window stays where it was; inside it nothing
// tells it from a real packet, but it moves the window's floor no further than the real numbers,
// so that a slow sender's packets are taken 12 s later all the same.
TEST(NetLinkTest, AForgedNumberAheadOfTheWindowChangesNothingAndOneInsideItKillsNoSlowLink)
{
    CTestFolder folder;
    for (int32_t role : {CNetHost::RoleToClient, CNetHost::RoleToServer})
    {
        SCOPED_TRACE(role);
        const int32_t kind = role == CNetHost::RoleToClient ? 17 : 16;
        CLinkFixture fixture(role);
        for (int32_t number = 1; number <= 5; ++number)
            fixture.Feed(GamePacket(kind, number, {Message("real " + std::to_string(number))}));
        EXPECT_EQ(fixture.PopAll().size(), 5u);
        fixture.m_Peer.ReceiveAll(0);
        for (int32_t raise : {CNetHost::FlightWindow + 1, 10000, 65536})
            fixture.Feed(GamePacket(kind, 5 + raise, {Message("real 5")}));
        EXPECT_TRUE(fixture.PopAll().empty());
        EXPECT_TRUE(fixture.m_Peer.ReceiveAll(0).empty());
        EXPECT_EQ(fixture.m_Link.GetStats().m_iOutsideWindow, 3);
        // Inside the window: taken, as a real packet that far ahead would be.
        fixture.Feed(GamePacket(kind, 5 + CNetHost::FlightWindow, {Message("real 5")}));
        EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"real 5"}));
        // The real sender goes on at one packet a second for 20 s: each is taken.
        for (int32_t number = 6; number <= 26; ++number)
        {
            fixture.m_Clock.Advance(1000);
            fixture.Feed(GamePacket(kind, number, {Message("real " + std::to_string(number))}));
            EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"real " + std::to_string(number)})) << number;
        }
        EXPECT_EQ(fixture.m_Link.GetStats().m_iOutsideWindow, 3);
    }
}

// Someone who can send from the peer's address but does not see its traffic: numbers far ahead
// of the highest taken are dropped and counted, unconfirmed and never remembered as taken, so the
// link still knows the real packets and goes on; a replay of a packet taken more than 12 s ago is
// dropped too.
TEST(NetLinkTest, NumbersOutsideTheWindowAreDroppedAndNeverRemembered)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToClient);
    for (int32_t number = 1; number <= 10; ++number)
        fixture.Feed(GamePacket(17, number, {Message("real")}));
    EXPECT_EQ(fixture.PopAll().size(), 10u);
    fixture.m_Peer.ReceiveAll(0);

    const int32_t far = 10 + CNetHost::WindowAhead + 1;
    const int32_t forged = 1024;
    for (int32_t i = 0; i < forged; ++i)
        fixture.Feed(GamePacket(17, far + i, {Message("forged")}));
    fixture.Feed(GamePacket(19, far, {Message("forged unreliable")}));
    EXPECT_TRUE(fixture.PopAll().empty());
    EXPECT_TRUE(fixture.m_Peer.ReceiveAll(0).empty());
    EXPECT_EQ(fixture.m_Link.GetStats().m_iOutsideWindow, forged + 1);
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGamePacket]: GAMEPACKET (" + std::to_string(far) +
                                ") outside the window dropped\n"),
              1);

    // The link still knows 1 to 10: a replay is confirmed again, not delivered; the next real
    // packet, and one as far ahead as the window allows, are taken.
    fixture.Feed(GamePacket(17, 3, {Message("replayed")}));
    EXPECT_EQ(*fixture.m_Peer.Receive(), Confirmation(20, 3));
    fixture.Feed(GamePacket(17, 11, {Message("next")}));
    fixture.Feed(GamePacket(19, 11 + CNetHost::WindowAhead, {Message("edge")}));
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"next", "edge"}));

    // Packet 12 comes late; 12 s later a replay of it is behind the window, and so is a number
    // never taken that lies below the highest number taken 12 s ago less the flight window.
    const int32_t base = 12 + CNetHost::WindowAhead;
    for (int32_t i = 0; i < 1024; ++i)
        fixture.Feed(GamePacket(17, base + i, {Message("m")}));
    fixture.Feed(GamePacket(17, 12, {Message("twelve")}));
    fixture.m_Clock.Advance(1000);
    fixture.Feed(GamePacket(17, base + 2000, {Message("m")}));
    fixture.PopAll();
    fixture.m_Clock.Advance(CNetHost::FloorAgeMs);
    fixture.m_Peer.ReceiveAll(0);
    fixture.Feed(GamePacket(17, 12, {Message("twelve again")}));
    fixture.Feed(GamePacket(19, base + 1023 - CNetHost::FlightWindow, {Message("old unreliable")}));
    EXPECT_TRUE(fixture.PopAll().empty());
    EXPECT_TRUE(fixture.m_Peer.ReceiveAll(0).empty());
    // Newer than the highest taken 12 s ago: taken.
    fixture.Feed(GamePacket(17, base + 1999, {Message("late but live")}));
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"late but live"}));
    EXPECT_EQ(fixture.m_Link.GetStats().m_iOutsideWindow, forged + 3);
}

// Once established, a link that hears nothing of its peer sends PING every 2000 ms of the
// silence (22 from a server's link, 23 from a client's) and is dead after 10000 ms of it;
// anything heard, a PONG included, starts the silence over.
TEST(NetLinkTest, ASilentLinkPingsEvery2000MsAndIsDeadAfter10000Ms)
{
    CTestFolder folder;
    struct CCase
    {
        int32_t m_iRole;
        int32_t m_iPingKind;
        int32_t m_iPongKind;
    };
    for (const CCase& entry : {CCase {CNetHost::RoleToClient, 22, 25}, CCase {CNetHost::RoleToServer, 23, 24}})
    {
        SCOPED_TRACE(entry.m_iRole);
        CLinkFixture fixture(entry.m_iRole);
        fixture.m_Clock.SetGameTime(7.0f);
        // Not established: silence counts for nothing.
        fixture.m_Clock.Advance(60000);
        EXPECT_EQ(fixture.m_Link.KeepAlive(), 1);
        EXPECT_FALSE(fixture.m_Link.IsDead());
        EXPECT_FALSE(fixture.m_Peer.Receive(0));

        fixture.m_Link.HearPeer();
        fixture.m_Clock.Advance(1999);
        fixture.m_Link.KeepAlive();
        EXPECT_FALSE(fixture.m_Peer.Receive(0));
        fixture.m_Clock.Advance(1);
        fixture.m_Link.KeepAlive();
        const std::optional<CBytes> pinged = fixture.m_Peer.Receive();
        ASSERT_TRUE(pinged);
        const CBytes& ping = *pinged;
        ASSERT_EQ(ping.size(), 8u);
        EXPECT_EQ(ReadInt(ping, 0), entry.m_iPingKind);
        EXPECT_EQ(ReadF32LE(ping.data() + 4), 7.0f);
        fixture.m_Clock.Advance(1000);
        fixture.m_Link.KeepAlive();
        EXPECT_FALSE(fixture.m_Peer.Receive(0));

        // The PONG is heard at 3000 ms: the next PING 2000 ms after it.
        CBytes pong = Handshake(entry.m_iPongKind);
        pong.resize(12);
        std::memcpy(pong.data() + 4, ping.data() + 4, 4);
        fixture.Feed(pong);
        fixture.m_Clock.Advance(1999);
        fixture.m_Link.KeepAlive();
        EXPECT_FALSE(fixture.m_Peer.Receive(0));
        fixture.m_Clock.Advance(1);
        fixture.m_Link.KeepAlive();
        EXPECT_TRUE(fixture.m_Peer.Receive(0));
        // Then nothing more is heard: a PING every 2000 ms, dead 10000 ms after the PONG.
        int32_t pings = 0;
        for (int32_t ms = 2000; ms < 10000; ms += 10)
        {
            fixture.m_Clock.Advance(10);
            fixture.m_Link.KeepAlive();
            pings += int32_t(fixture.m_Peer.ReceiveAll(0).size());
            EXPECT_FALSE(fixture.m_Link.IsDead()) << ms;
        }
        EXPECT_EQ(pings, 4);
        EXPECT_FALSE(fixture.m_Link.IsDead());
        fixture.m_Clock.Advance(1);
        EXPECT_TRUE(fixture.m_Link.IsDead());
    }
}

TEST(NetLinkTest, LinkIsDeadWhenItsFirstUnconfirmedPacketWasFirstSentMoreThan10000MsAgo)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    EXPECT_FALSE(fixture.m_Link.IsDead());
    fixture.m_Link.QueueGameMessage("x", 1, 0);
    // Not sent yet: not dead, however long it waits.
    fixture.m_Clock.Advance(20000);
    EXPECT_FALSE(fixture.m_Link.IsDead());
    fixture.m_Link.HandleOutgoingGamePackets();
    for (int i = 0; i < 4; ++i)
    {
        fixture.m_Clock.Advance(2001);
        fixture.m_Link.HandleOutgoingGamePackets();
    }
    // Resent a moment ago, first sent 10000 ms ago.
    fixture.m_Clock.Advance(1996);
    fixture.m_Link.HandleOutgoingGamePackets();
    EXPECT_FALSE(fixture.m_Link.IsDead());
    fixture.m_Clock.Advance(1);
    EXPECT_TRUE(fixture.m_Link.IsDead());
}

TEST(NetLinkTest, ConfirmationOfAnUnknownOrUnsentPacketChangesNothing)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    fixture.m_Link.QueueGameMessage("one", 3, 0);
    // Packet 1 is still open for more messages: a confirmation naming it must not free it.
    fixture.Feed(Confirmation(20, 1));
    fixture.Feed(Confirmation(20, 99));
    EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 1);
    fixture.m_Link.QueueGameMessage("two", 3, 0);
    fixture.m_Link.HandleOutgoingGamePackets();
    EXPECT_EQ(*fixture.m_Peer.Receive(), GamePacket(17, 1, {Message("one"), Message("two")}));
    EXPECT_FLOAT_EQ(fixture.m_Link.GetHalfRoundTrip(), -1.0f);
    // An unreliable packet number is never confirmed either.
    fixture.m_Link.QueueGameMessage("u", 1, 1);
    fixture.m_Link.HandleOutgoingGamePackets();
    fixture.Feed(Confirmation(20, 2));
    EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 1);
}

TEST(NetLinkTest, PingIsAnsweredAndPongIsTakenOnlyAfterOurOwnPing)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    fixture.m_Clock.SetGameTime(40.0f);
    // A PING from the server (22) to a client's link: PONG 25, the time echoed, ours after it.
    CBytes ping = Handshake(22);
    WriteF32LE(ping.data() + 4, 1.5f);
    EXPECT_EQ(fixture.Feed(ping), 1);
    CBytes pong = *fixture.m_Peer.Receive();
    ASSERT_EQ(pong.size(), 12u);
    EXPECT_EQ(ReadInt(pong, 0), 25);
    EXPECT_EQ(ReadF32LE(pong.data() + 4), 1.5f);
    EXPECT_EQ(ReadF32LE(pong.data() + 8), 40.0f);

    // A PONG nobody asked for changes nothing.
    CBytes unasked = Handshake(24);
    unasked.resize(12);
    WriteF32LE(unasked.data() + 4, 39.0f);
    WriteF32LE(unasked.data() + 8, 100.0f);
    fixture.Feed(unasked);
    EXPECT_FLOAT_EQ(fixture.m_Link.GetHalfRoundTrip(), -1.0f);
    EXPECT_TRUE(fixture.m_Clock.Resets().empty());

    // A client's link PINGs with kind 23; its PONG sets the latency and leaves the game time.
    EXPECT_EQ(fixture.m_Link.Ping(), 1);
    const CBytes ours = *fixture.m_Peer.Receive();
    EXPECT_EQ(ReadInt(ours, 0), 23);
    EXPECT_EQ(ReadF32LE(ours.data() + 4), 40.0f);
    fixture.m_Clock.SetGameTime(40.5f);
    CBytes answer = Handshake(24);
    answer.resize(12);
    WriteF32LE(answer.data() + 4, 40.0f);
    WriteF32LE(answer.data() + 8, 100.0f);
    fixture.Feed(answer);
    EXPECT_FLOAT_EQ(fixture.m_Link.GetHalfRoundTrip(), 0.25f);
    EXPECT_TRUE(fixture.m_Clock.Resets().empty());
    // The same answer twice is taken once.
    fixture.m_Clock.SetGameTime(41.5f);
    fixture.Feed(answer);
    EXPECT_FLOAT_EQ(fixture.m_Link.GetHalfRoundTrip(), 0.25f);

    // A server's link answers a client's PING (23) with 24.
    CLinkFixture server(CNetHost::RoleToClient);
    CBytes clientPing = Handshake(23);
    server.Feed(clientPing);
    EXPECT_EQ(ReadInt(*server.m_Peer.Receive(), 0), 24);
}

TEST(NetLinkTest, FreeMessagesTravelAsKind26WithTheirSizeAndSender)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToClient);
    const CBytes payload = Message("free!");
    ASSERT_TRUE(fixture.m_Link.SendFreeMessage(payload.data(), int32_t(payload.size()), fixture.m_Peer.Address()));
    EXPECT_FALSE(fixture.m_Link.SendFreeMessage(Filled(2041, 0).data(), 2041, fixture.m_Peer.Address()));
    EXPECT_TRUE(fixture.m_Link.SendFreeMessage(Filled(2040, 0).data(), 2040, fixture.m_Peer.Address()));
    EXPECT_EQ(fixture.m_Link.HandleOutgoingGameFreePackets(), 1);
    EXPECT_EQ(*fixture.m_Peer.Receive(), FreePacket(payload));
    EXPECT_EQ(fixture.m_Peer.Receive()->size(), 2048u);
    const std::string peer = "127.0.0.1:" + std::to_string(fixture.m_Peer.Address().GetPort()) + "\n";
    EXPECT_TRUE(HasConsoleLine("[CNetHost::SendFreeMessage]: " + peer));
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleOutgoingGameFreePackets]: Free message send: " + peer), 2);

    const CBytes incoming = FreePacket(Message("hi"));
    EXPECT_EQ(fixture.m_Link.HandleIncomingGameFreePackets(incoming.data(), int32_t(incoming.size()),
                                                           fixture.m_Peer.Address()),
              1);
    CFreeMessageRecord record;
    ASSERT_TRUE(fixture.m_Link.PopFreeMessage(record));
    EXPECT_EQ(record.m_aData, Message("hi"));
    EXPECT_TRUE(record.m_Address.Equals(fixture.m_Peer.Address()));
    EXPECT_TRUE(HasConsoleLine("[CNetHost::HandleIncomingGameFreePackets]: Free message receive: " + peer));

    // A size beyond the datagram, or another kind: not a free message.
    CBytes longer = FreePacket(Message("hi"));
    WriteU32LE(longer.data() + 4, 3);
    const CBytes hello = Handshake(0);
    for (const CBytes* bad : std::initializer_list<const CBytes*> {&longer, &hello})
        EXPECT_EQ(fixture.m_Link.HandleIncomingGameFreePackets(bad->data(), int32_t(bad->size()),
                                                               fixture.m_Peer.Address()),
                  1);
    EXPECT_FALSE(fixture.m_Link.PopFreeMessage(record));
    // The second within the same second is only counted.
    EXPECT_EQ(CountConsoleLines("[CNetHost::HandleIncomingGameFreePackets]: Unknown free packet receive\n"), 1);
}

TEST(NetLinkTest, FreeMessageToTheBroadcastAddressSwitchesBroadcastingOnAndOffAroundItsSend)
{
    CTestFolder folder;
    CNetSocket probe(CNetSocket::TypeUDP);
    CNetAddress broadcast;
    broadcast.SetBroadcast(9);
    probe.SetBroadcast(1);
    if (probe.SendTo("x", 1, broadcast) != 1)
        GTEST_SKIP() << "this machine sends no broadcasts";

    CLinkFixture fixture(CNetHost::RoleToClient);
    fixture.m_Link.SendFreeMessage("b", 1, broadcast);
    EXPECT_EQ(fixture.m_Link.HandleOutgoingGameFreePackets(), 1);
    // Off again afterwards: the socket itself may no longer broadcast.
    EXPECT_EQ(fixture.m_Socket.SendTo("x", 1, broadcast), -1);
    // An ordinary address leaves it off.
    fixture.m_Link.SendFreeMessage("o", 1, fixture.m_Peer.Address());
    EXPECT_EQ(fixture.m_Link.HandleOutgoingGameFreePackets(), 1);
    EXPECT_EQ(fixture.m_Socket.SendTo("x", 1, broadcast), -1);
}

TEST(NetLinkTest, StatisticsAreLoggedUnderTheirNames)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    fixture.m_Link.QueueGameMessage("abcd", 4, 0);
    fixture.m_Link.HandleOutgoingGamePackets();
    fixture.m_Link.LogStats();
    EXPECT_TRUE(HasConsoleLine("[CNetHost::LogStats]: ROLE: SERVER\n"));
    EXPECT_TRUE(HasConsoleLine("OUT_GP   : C:      1 S_BODY:      8 S_HEADER:     12\n"));
    EXPECT_TRUE(HasConsoleLine("OUT_GUP  : C:      1 S_BODY:      4 S_HEADER:      4\n"));
    EXPECT_TRUE(HasConsoleLine("OUT_GReSP: C:      0\n"));
    EXPECT_TRUE(HasConsoleLine("OUT_GReSC: C:      0\n"));
    EXPECT_TRUE(HasConsoleLine("IN_GP    : C:      0 S_ALL:      0\n"));
}

TEST(NetLinkTest, BandwidthIsStoredOnly)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    EXPECT_EQ(fixture.m_Link.GetNetworkBandwidth(), 5000);
    fixture.m_Link.SetNetworkBandwidth(123);
    EXPECT_EQ(fixture.m_Link.GetNetworkBandwidth(), 123);
}

// Every kind cut short at every length, and game packets whose counts run past the datagram: no
// message is delivered from them, no confirmation is sent, and nothing reads outside the
// datagram (each is fed from a buffer of exactly its size, so the sanitizer sees any overrun).
TEST(NetLinkTest, MessagesComeOutWholeInTheOrderTheirPacketsCame)
{
    CTestFolder folder;
    CLinkFixture fixture(CNetHost::RoleToServer);
    const CBytes large = Filled(2032, 5);
    CBytes cut = GamePacket(16, 3, {Message("3a"), Message("3b")});
    // The last record says 2 bytes, n says one less: the split ends before it.
    WriteU32LE(cut.data() + 8, uint32_t(ReadInt(cut, 8) - 1));
    const std::vector<CBytes> arrivals = {
        GamePacket(16, 2, {Message("2a"), Message(""), Message("2c")}),
        GamePacket(16, 1, {Message("1a"), Message("1b")}),
        GamePacket(18, 4, {}),
        cut,
        GamePacket(16, 5, {large, Message("5b")}),
    };
    for (const CBytes& datagram : arrivals)
        ASSERT_EQ(fixture.Feed(datagram), 1);
    CGameMessage message;
    // The first message of an overtaken packet, then everything else in arrival order; a packet's
    // rest follows where it was read up to.
    ASSERT_TRUE(fixture.m_Link.PopFirstMessageOfPacket(1, message));
    EXPECT_EQ(std::string(message.m_aData.begin(), message.m_aData.end()), "1a");
    EXPECT_EQ(message.m_iPacket, 1);
    EXPECT_FALSE(fixture.m_Link.PopFirstMessageOfPacket(7, message));
    ASSERT_TRUE(fixture.m_Link.PopGameMessage(message));
    EXPECT_EQ(std::string(message.m_aData.begin(), message.m_aData.end()), "2a");
    ASSERT_TRUE(fixture.m_Link.PopFirstMessageOfPacket(2, message));
    EXPECT_TRUE(message.m_aData.empty());
    EXPECT_EQ(message.m_iPacket, 2);
    EXPECT_EQ(fixture.PopAll(), (std::vector<std::string> {"2c", "1b", "3a", std::string(large.begin(), large.end()), "5b"}));
    EXPECT_FALSE(fixture.m_Link.PopGameMessage(message));
    EXPECT_FALSE(fixture.m_Link.PopFirstMessageOfPacket(5, message));

    // Packets read to their end are used again: the next ones still come out whole.
    for (int32_t number = 6; number < 200; ++number)
        ASSERT_EQ(fixture.Feed(GamePacket(16, number, {Message(std::to_string(number)), Filled(size_t(number), 1)})), 1);
    for (int32_t number = 6; number < 200; ++number)
    {
        ASSERT_TRUE(fixture.m_Link.PopGameMessage(message));
        EXPECT_EQ(std::string(message.m_aData.begin(), message.m_aData.end()), std::to_string(number));
        ASSERT_TRUE(fixture.m_Link.PopGameMessage(message));
        EXPECT_EQ(message.m_aData, Filled(size_t(number), 1));
        EXPECT_EQ(message.m_iPacket, number);
    }
    EXPECT_FALSE(fixture.m_Link.PopGameMessage(message));
}

TEST(NetLinkTest, MalformedDatagramsAreDroppedWithoutReadingPastThem)
{
    CTestFolder folder;
    CBytes ping = Handshake(23);
    CBytes pong = Handshake(25);
    pong.resize(12);
    const std::vector<CBytes> whole = {
        GamePacket(17, 7, {Message("abc"), Message("de")}), GamePacket(19, 8, {Message("abc")}),
        Confirmation(21, 1), ping, pong, FreePacket(Message("free")), Handshake(0), Handshake(2)};
    CLinkFixture fixture(CNetHost::RoleToClient);
    fixture.m_Link.QueueGameMessage("q", 1, 0);
    fixture.m_Link.HandleOutgoingGamePackets();
    fixture.m_Peer.ReceiveAll(1000);
    for (const CBytes& datagram : whole)
        for (size_t length = 0; length < datagram.size(); ++length)
        {
            SCOPED_TRACE("kind " + std::to_string(datagram[0]) + " cut at " + std::to_string(length));
            EXPECT_EQ(fixture.Feed(CBytes(datagram.begin(), datagram.begin() + ptrdiff_t(length))), 1);
            const CBytes cut(datagram.begin(), datagram.begin() + ptrdiff_t(length));
            fixture.m_Link.HandleIncomingGameFreePackets(cut.data(), int32_t(cut.size()), fixture.m_Peer.Address());
        }
    EXPECT_TRUE(fixture.PopAll().empty());
    CFreeMessageRecord record;
    EXPECT_FALSE(fixture.m_Link.PopFreeMessage(record));
    EXPECT_TRUE(fixture.m_Peer.ReceiveAll(0).empty());
    EXPECT_EQ(fixture.m_Link.GetOutgoingCount(), 1);

    struct CCountCase
    {
        const char* m_sName;
        int32_t m_iN;                // written as n
        int32_t m_iFirstSize;        // written as the first record's size
        std::vector<std::string> m_aDelivered;
    };
    const CCountCase counts[] = {
        {"n one past the datagram", 8, 3, {}},
        {"n negative", -1, 3, {}},
        {"n huge", INT_MAX, 3, {}},
        {"record size past n", 7, 4, {}},
        {"record size negative", 7, -5, {}},
        {"record size huge", 7, INT_MAX, {}},
        {"second record cut by n", 6, 2, {"ab"}},
    };
    int32_t number = 100;
    for (const CCountCase& entry : counts)
    {
        SCOPED_TRACE(entry.m_sName);
        CBytes packet = GamePacket(17, ++number, {Message("abc")});  // 12 + 4 + 3 bytes
        WriteU32LE(packet.data() + 8, uint32_t(entry.m_iN));
        WriteU32LE(packet.data() + 12, uint32_t(entry.m_iFirstSize));
        fixture.Feed(packet);
        EXPECT_EQ(fixture.PopAll(), entry.m_aDelivered);
        // A packet whose n fits is confirmed even when its records end early.
        const bool bConfirmed = entry.m_iN >= 0 && entry.m_iN <= 7;
        EXPECT_EQ(fixture.m_Peer.ReceiveAll(bConfirmed ? 1000 : 0).size(), bConfirmed ? 1u : 0u);
    }
}

} // namespace

// Two links on sockets of their own, the test carrying each datagram from one to the other.
struct CLinkPair
{
    CLinkPair() : m_Sender(CNetHost::RoleToServer, &m_Clock), m_Receiver(CNetHost::RoleToClient, &m_Clock)
    {
        CNetAddress loopback;
        loopback.Resolve("127.0.0.1", 0);
        CNetAddress senderAddress, receiverAddress;
        m_SenderSocket.Bind(loopback);
        m_SenderSocket.GetLocalAddress(senderAddress);
        m_ReceiverSocket.Bind(loopback);
        m_ReceiverSocket.GetLocalAddress(receiverAddress);
        m_Sender.BorrowUDPSocket(&m_SenderSocket);
        m_Sender.SetGameAddress(receiverAddress);
        m_Receiver.BorrowUDPSocket(&m_ReceiverSocket);
        m_Receiver.SetGameAddress(senderAddress);
    }
    ~CLinkPair()
    {
        m_Sender.ClearUDPSocket();
        m_Receiver.ClearUDPSocket();
    }
    // Every datagram waiting at a socket.
    static std::vector<CBytes> ReceiveAll(CNetSocket& socket)
    {
        std::vector<CBytes> datagrams;
        CBytes buffer(NetWire::MaxDatagram);
        CNetAddress from;
        for (int32_t size; (size = socket.RecvFrom(buffer.data(), int32_t(buffer.size()), from)) > 0;)
            datagrams.emplace_back(buffer.begin(), buffer.begin() + size);
        return datagrams;
    }
    static int32_t Feed(CNetHost& link, const CBytes& datagram)
    {
        return link.HandleIncomingGamePacket(datagram.data(), int32_t(datagram.size()));
    }
    // The confirmations waiting for the sender, each lost with the chance given.
    void Confirm(const std::function<bool()>& lost)
    {
        for (const CBytes& datagram : ReceiveAll(m_SenderSocket))
            if (!lost())
                Feed(m_Sender, datagram);
    }

    CTestNetClock m_Clock;
    CNetSocket m_SenderSocket {CNetSocket::TypeUDP};
    CNetSocket m_ReceiverSocket {CNetSocket::TypeUDP};
    CNetHost m_Sender;
    CNetHost m_Receiver;
};

// Packet numbers wrap at 2^32 as the window's arithmetic has it: a link whose numbers start just
// below the largest int32, or just below zero as the wire reads them unsigned, keeps its flight
// window, its receive window and its duplicate filter across the wrap, through loss each way, for
// longer than the window's floor looks back.
TEST(NetLinkTest, PacketNumbersWrapWithoutLosingOrDoublingAMessage)
{
    CTestFolder folder;
    for (const int32_t first : {INT32_MAX - 700, -700})
    {
        SCOPED_TRACE(first);
        CLinkPair pair;
        pair.m_Sender.StartNumbersAt(first);
        pair.m_Receiver.StartNumbersAt(first);
        std::mt19937 random {uint32_t(first)};
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        const auto lost = [&] { return chance(random) < 0.1; };
        std::set<int32_t> numbersSeen;
        std::map<std::string, int32_t> delivered;
        std::set<std::string> unreliable;
        // 10% of the packets lost, a copy of every tenth reliable one of the rest delivered twice.
        const auto carry = [&](const std::vector<CBytes>& datagrams) {
            for (const CBytes& datagram : datagrams)
            {
                numbersSeen.insert(ReadInt(datagram, 4));
                if (lost())
                    continue;
                EXPECT_EQ(CLinkPair::Feed(pair.m_Receiver, datagram), 1);
                // A copy of a reliable one (unreliable ones are not filtered).
                if (chance(random) < 0.1 && datagram[0] == NetWire::KindReliableToServer)
                    CLinkPair::Feed(pair.m_Receiver, datagram);
            }
            CGameMessage message;
            while (pair.m_Receiver.PopGameMessage(message))
                ++delivered[std::string(message.m_aData.begin(), message.m_aData.end())];
        };
        // A window and a half queued at once, each message a packet of its own: only the flight
        // window goes, its numbers crossing the wrap.
        const int32_t burst = CNetHost::FlightWindow * 3 / 2;
        int32_t queued = 0;
        std::vector<CBytes> held;
        for (; queued < burst; ++queued)
        {
            const std::string text = "m" + std::to_string(queued);
            ASSERT_TRUE(pair.m_Sender.QueueGameMessage(text.data(), int32_t(text.size()), 0));
            pair.m_Sender.HandleOutgoingGamePackets();
            for (CBytes& datagram : CLinkPair::ReceiveAll(pair.m_ReceiverSocket))
                held.push_back(std::move(datagram));
        }
        EXPECT_EQ(held.size(), size_t(CNetHost::FlightWindow));
        for (size_t at = 0; at < held.size(); at += 64)
        {
            carry(std::vector<CBytes>(held.begin() + ptrdiff_t(at),
                                      held.begin() + ptrdiff_t(std::min(held.size(), at + 64))));
            pair.Confirm(lost);
        }
        // Then 40 messages a round, a fifth of them unreliable, a round every 100 ms, for 20 s.
        for (int32_t round = 0; round < 200; ++round)
        {
            for (int32_t i = 0; i < 40 && round < 150; ++i, ++queued)
            {
                const bool bUnreliable = i % 5 == 4;
                const std::string text = (bUnreliable ? "u" : "m") + std::to_string(queued);
                if (bUnreliable)
                    unreliable.insert(text);
                pair.m_Sender.QueueGameMessage(text.data(), int32_t(text.size()), bUnreliable ? 1 : 0);
                pair.m_Sender.HandleOutgoingGamePackets();
                carry(CLinkPair::ReceiveAll(pair.m_ReceiverSocket));
            }
            pair.m_Sender.HandleOutgoingGamePackets();
            carry(CLinkPair::ReceiveAll(pair.m_ReceiverSocket));
            pair.Confirm(lost);
            pair.m_Clock.Advance(100);
            ASSERT_FALSE(pair.m_Sender.IsDead()) << round;
        }
        // The numbers crossed the wrap; nothing was dropped as outside the window, every reliable
        // message came once, and nothing waits.
        for (const int32_t number : first > 0 ? std::vector<int32_t> {INT32_MAX, INT32_MIN} : std::vector<int32_t> {-1, 0, 1})
            EXPECT_TRUE(numbersSeen.count(number)) << number;
        EXPECT_EQ(pair.m_Receiver.GetStats().m_iOutsideWindow, 0);
        EXPECT_EQ(pair.m_Sender.GetOutgoingCount(), 0);
        for (int32_t i = 0; i < queued; ++i)
        {
            const std::string reliableText = "m" + std::to_string(i);
            const std::string unreliableText = "u" + std::to_string(i);
            if (unreliable.count(unreliableText))
                EXPECT_LE(delivered[unreliableText], 1) << unreliableText;
            else
                EXPECT_EQ(delivered[reliableText], 1) << reliableText;
        }
        // Past the wrap the window still drops a number too far ahead, and takes a new one once.
        const int32_t last = int32_t(uint32_t(first) + uint32_t(queued - 1));
        CLinkPair::Feed(pair.m_Receiver, GamePacket(17, int32_t(uint32_t(last) + CNetHost::WindowAhead + 1),
                                                    {Message("forged")}));
        EXPECT_EQ(pair.m_Receiver.GetStats().m_iOutsideWindow, 1);
        const CBytes next = GamePacket(17, int32_t(uint32_t(last) + 1), {Message("next")});
        CLinkPair::Feed(pair.m_Receiver, next);
        CLinkPair::Feed(pair.m_Receiver, next);
        CGameMessage message;
        std::vector<std::string> after;
        while (pair.m_Receiver.PopGameMessage(message))
            after.emplace_back(message.m_aData.begin(), message.m_aData.end());
        EXPECT_EQ(after, (std::vector<std::string> {"next"}));
    }
}
