// The lobby fuzz targets' input: a list of operations, each a byte. A byte
// with its top bit set is a received message: a length byte follows (times
// 16 when bit 6 is set), then that many bytes of its body, handed to the
// lobby client's dispatch. Any other byte is a request of the client's, or
// another step, chosen by the caller from the byte.
#pragma once

#include "online/DataPacket.h"
#include "online/KavrinMPLobby.h"

#include <cstddef>
#include <cstdint>

namespace lobby_fuzz {

template <class Step> void Play(KavrinMPLobby& lobby, const uint8_t* data, size_t size, Step step)
{
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        if (op & 0x80) {
            if (at >= size)
                break;
            size_t n = data[at++];
            if (op & 0x40)
                n *= 16;
            if (n > size - at)
                n = size - at;
            auto* packet = new DataPacketLobby();
            packet->setMessageBody(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
            at += n;
            lobby.mpProcessMessage(packet);
            continue;
        }
        step(op);
    }
}

} // namespace lobby_fuzz
