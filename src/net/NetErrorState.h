#pragma once

#include <atomic>
#include <cstdint>

// The last failure of the network layer: its code, the side it happened on and the peer. The
// worker threads set it, the main thread reports and clears it once per frame; every field is
// atomic, so the threads never race on it. A later failure replaces an earlier one.
class CNetErrorState
{
public:
    enum ESide
    {
        SideServer = 0,  // the server's port handling
        SideClient = 1,  // everything else: the client, and the server's making, shutdown and end
    };

    // The codes, one per failure.
    enum ECode
    {
        ErrorThreadStart = 1,
        ErrorServerNotFound = 2,
        ErrorLocalHost = 3,
        ErrorGamePortRead = 10,
        ErrorUDPCreate = 11,
        ErrorUDPDelete = 12,
        ErrorUDPBind = 13,
        ErrorHelloSend = 14,
        ErrorGoodbyeSend = 15,
        ErrorCommPortRead = 20,
        ErrorTCPBind = 21,
        ErrorTCPListen = 22,
        ErrorTCPCreate = 23,
        ErrorTCPDelete = 24,
        ErrorTCPConnect = 25,
        ErrorTCPAccept = 26,
        ErrorRegistrationReceive = 27,
        ErrorRegistrationSend = 28,
        ErrorGamePacketRefused = 30,
        ErrorGamePacketSend = 31,
        ErrorFreePacketRefused = 32,
        ErrorFreePacketSend = 33,
        ErrorHostNotFound = 11001,
    };

    static void Set(int32_t iCode, int32_t iSide, int32_t iPeerId);
    static bool IsSet() { return s_iCode.load(std::memory_order_acquire) != 0; }
    static void Clear();

    static int32_t Code() { return s_iCode.load(std::memory_order_acquire); }
    static int32_t Side() { return s_iSide.load(std::memory_order_acquire); }
    static int32_t PeerId() { return s_iPeerId.load(std::memory_order_acquire); }
    // Failures set since the program started, clearing aside, but those of free packets (codes 32
    // and 33): a caller that waits for a link's join tells a new failure of the link from one set
    // before it began, and a free message, which has nothing to do with a link, ends no wait.
    static uint32_t LinkSetCount() { return s_uLinkSetCount.load(std::memory_order_acquire); }
    static bool IsFreePacketCode(int32_t iCode) { return iCode == ErrorFreePacketRefused || iCode == ErrorFreePacketSend; }

private:
    static std::atomic<uint32_t> s_uLinkSetCount;
    static std::atomic<int32_t> s_iCode;
    static std::atomic<int32_t> s_iSide;
    static std::atomic<int32_t> s_iPeerId;
};
