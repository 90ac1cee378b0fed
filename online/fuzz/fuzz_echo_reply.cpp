// The ping's reading of ICMP echo replies on hostile bytes, as a datagram
// socket delivers them (the ICMP message alone) and as a raw socket does
// (the IPv4 header first), at clock readings on both sides of the online
// clock's wrap. A reply is refused (-2) or gives a round trip: it never
// reads past the datagram, and its time is the wrap-safe difference.
#include "online/KavrinPing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The ping reads at most kReplySize bytes of a datagram.
    if (size > static_cast<size_t>(KavrinPing::kReplySize))
        return 0;
    // A copy exactly the datagram's size, so a read past it is caught.
    uint8_t* reply = new uint8_t[size ? size : 1];
    std::memcpy(reply, data, size);
    const int length = static_cast<int>(size);
    const int clocks[] = {0, 1000, 0x7FFFFFFF, static_cast<int>(0x80000000u), -1};
    for (const int now : clocks)
        for (const bool raw : {false, true}) {
            const int time = KavrinPing::ParseEchoReply(reply, length, 123, raw, now, raw ? 7 : -1);
            if (time != -2) {
                // A reply's time is what lies between its stamp and now.
                int sent = 0;
                const int at = length >= 20 && (reply[0] >> 4) == 4 && (reply[0] & 0x0F) * 4 >= 20 &&
                                       length >= (reply[0] & 0x0F) * 4 + 16
                                   ? (reply[0] & 0x0F) * 4
                                   : 0;
                std::memcpy(&sent, reply + at + 12, 4);
                if (static_cast<uint32_t>(sent) + static_cast<uint32_t>(time) != static_cast<uint32_t>(now))
                    __builtin_trap();
            }
        }
    KavrinPing::in_cksum(reply, length);
    delete[] reply;
    return 0;
}
