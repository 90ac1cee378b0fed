// The online room's packet-slot data as the game server and the other
// members send it: the room attributes, the member table and, behind it, the
// members' names. The first byte picks the sender (the game server, another
// member, this player's own id, a stranger); the rest is the slot's data.
#include "game/net/rooms/CMatchingQuenlo.h"

#include "netlib/NetBitStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
    {
        return 0;
    }
    CMatchingQuenlo::s_IsGameStarting = true;
    static CMatchingQuenlo* room = [] {
        auto* made = new CMatchingQuenlo();
        made->SetMemberId(17);
        return made;
    }();
    static const int32_t senders[] = {1, 33, 17, -1};
    const int32_t sender = senders[data[0] % 4];
    netlib::NetBitStream stream(4096);
    stream.SetBuffer(data + 1, uint32_t(size - 1));
    room->ReadPacketData(sender, data[0] >> 2, stream);
    for (int32_t id : room->GetMemberIdList())
    {
        (void)room->GetMemberName(id);
    }
    return 0;
}
