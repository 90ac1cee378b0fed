/*
 * Builds a peer address from one transport kind and id; kind 3 sets bit 2, which is
 * FLAG_BT_UNRELIABLE.
 */
#include "netlib/CNetworkId.h"

namespace netlib
{

CNetworkId::CNetworkId(uint32_t transportKind, uint32_t value)
{
    if (transportKind == 3)
    {
        m_btUnreliableId = value;
    }
    else if (transportKind == 4)
    {
        m_btReliableId = value;
    }
    if (transportKind >= 1 && transportKind <= 32)
    {
        m_flags = 1u << (transportKind - 1);
    }
}

} // namespace netlib
