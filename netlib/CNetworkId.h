#pragma once

#include <cstdint>

namespace netlib
{

// The address of a peer for every transport kind, copied whole. Parts that
// are absent are zero; the flags say which are present.
struct CNetworkId
{
    enum : uint32_t
    {
        FLAG_UDP = 1,
        FLAG_TCP = 2,
        FLAG_BT_UNRELIABLE = 4,
        FLAG_BT_RELIABLE = 8,
    };

    uint16_t m_tcpPort = 0;         // host byte order
    uint8_t m_tcpAddress[4] = {};   // network byte order
    uint16_t m_udpPort = 0;         // host byte order
    uint8_t m_udpAddress[4] = {};   // network byte order
    uint32_t m_btUnreliableId = 0;
    uint32_t m_btReliableId = 0;
    uint32_t m_flags = 0;

    CNetworkId() = default;
    // Transport kind 3 carries a Bluetooth-unreliable id, 4 a reliable one;
    // the flag of the kind is set (kind 0 has none).
    CNetworkId(uint32_t transportKind, uint32_t value);

    void Reset() { *this = CNetworkId(); }
    bool operator==(const CNetworkId& other) const = default;
};

} // namespace netlib
