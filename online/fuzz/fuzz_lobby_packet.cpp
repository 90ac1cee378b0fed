// Received lobby bodies, read field by field in an order the input picks:
// every read stays inside the message and every string or blob returned
// lies inside it too.
#include "online/DataPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the read order; the rest is the body.
    const uint8_t plan = data[0];
    DataPacketLobby packet;
    packet.setMessageBody(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const int length = packet.getMessageLen();
    for (int step = 0; step < 64; ++step) {
        const int before = packet.getCursor();
        short n = 0;
        char* bytes = nullptr;
        switch ((plan >> (step % 4 * 2)) & 3 ? (step + plan) % 7 : 0) {
        case 0: {
            unsigned char b;
            packet.getByte(b);
            break;
        }
        case 1: {
            short s;
            packet.getShort(s);
            break;
        }
        case 2:
            packet.GetMessageType();
            break;
        case 3: {
            float f;
            packet.getFloat(f);
            break;
        }
        case 4:
            if (packet.getShortLenString(bytes, n) && (n <= 0 || bytes[n] != 0))
                __builtin_trap();
            break;
        case 5:
            if (packet.getBlob(bytes, n) && (n < 0 || bytes[n] != 0))
                __builtin_trap();
            break;
        default: {
            DataPacket* nested = nullptr;
            if (packet.getPacket(nested)) {
                if (nested->getMessageLen() > length)
                    __builtin_trap();
                delete nested;
            }
            break;
        }
        }
        delete[] bytes;
        if (packet.getCursor() < before || packet.getCursor() > length)
            __builtin_trap();
    }
    return 0;
}
