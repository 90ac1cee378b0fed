// A peer's bytes as one datagram or stream chunk: the packet walk, the
// stream's packet boundaries and the connection-control payloads inside.
#include "netlib/CConnectionManager.h"
#include "netlib/CTransport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

struct Walk
{
    const uint8_t* begin;
    const uint8_t* end;
    size_t delivered = 0;
};

void Check(void* context, uint8_t type, const uint8_t* payload, int32_t length)
{
    auto* walk = static_cast<Walk*>(context);
    if (type & 0x80 || length < 0 || payload < walk->begin || payload + length > walk->end)
    {
        std::abort();
    }
    walk->delivered += size_t(length) + 8;
    netlib::tConnectionControl control;
    if (control.Read(payload, length))
    {
        uint8_t out[netlib::tConnectionControl::kMaxSize];
        if (control.Write(out) > length)
        {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Walk walk{data, data + size};
    size_t parsed = netlib::ParseTransportPackets(data, size, &Check, &walk);
    if (parsed > size || parsed != walk.delivered)
    {
        std::abort();
    }
    // Whole packets of a stream parse completely, and never beyond them.
    bool corrupt = false;
    size_t whole = netlib::WholeTransportPackets(data, size, corrupt);
    Walk streamWalk{data, data + whole};
    if (whole > size || netlib::ParseTransportPackets(data, whole, &Check, &streamWalk) != whole)
    {
        std::abort();
    }
    return 0;
}
