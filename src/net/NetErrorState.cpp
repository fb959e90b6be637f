#include "net/NetErrorState.h"

std::atomic<uint32_t> CNetErrorState::s_uLinkSetCount {0};
std::atomic<int32_t> CNetErrorState::s_iCode {0};
std::atomic<int32_t> CNetErrorState::s_iSide {0};
std::atomic<int32_t> CNetErrorState::s_iPeerId {0};

void CNetErrorState::Set(int32_t iCode, int32_t iSide, int32_t iPeerId)
{
    // The code goes last: whoever sees it set sees the side and peer that came with it.
    s_iSide.store(iSide, std::memory_order_relaxed);
    s_iPeerId.store(iPeerId, std::memory_order_relaxed);
    s_iCode.store(iCode, std::memory_order_release);
    if (!IsFreePacketCode(iCode))
        s_uLinkSetCount.fetch_add(1, std::memory_order_acq_rel);
}

void CNetErrorState::Clear()
{
    s_iCode.store(0, std::memory_order_release);
    s_iSide.store(0, std::memory_order_relaxed);
    s_iPeerId.store(0, std::memory_order_relaxed);
}
