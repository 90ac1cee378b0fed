// Bluetooth device names from any device in range: the input is a discovery
// event as the transport queues it (the name in 256 bytes, then the peer id)
// and a searching room takes it through its event loop. What a name yields
// must read back alike once this game writes it as its own device name.
#include "game/net/rooms/CMatchingBluetooth.h"

#include "netlib/CBluetooth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

class FuzzSearch : public CMatchingBluetooth
{
public:
    FuzzSearch()
    {
        m_ownMemberId = 17;
        m_serverMemberId = 1;
        m_maxMembers = 6;
        m_active = true;
    }
};

void checkRoundTrip(const std::string& name)
{
    const tMatchingPeer parsed = CMatchingBluetooth::ParseBluetoothDeviceName(name);
    if (parsed.serverMemberId < 0)
    {
        return;
    }
    const tMatchingPeer again =
        CMatchingBluetooth::ParseBluetoothDeviceName(CMatchingBluetooth::GenerateBluetoothDeviceName(parsed));
    if (again.name != parsed.name || again.serverMemberId != parsed.serverMemberId ||
        again.attributes.intMask != parsed.attributes.intMask || again.attributes.ints != parsed.attributes.ints ||
        again.attributes.binMask != parsed.attributes.binMask || again.attributes.bins != parsed.attributes.bins)
    {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kEvent = CMatchingBluetooth::kDeviceNameBytes + 4;
    if (size > kEvent)
    {
        return 0;
    }
    static FuzzSearch* room = new FuzzSearch();
    uint8_t event[kEvent] = {};
    std::memcpy(event, data, size);
    netlib::CBluetoothSocketAbstract::s_eventQueue.AddEvent(CMatchingBluetooth::BLUETOOTH_EVENT_DEVICE_FOUND, event,
                                                            int32_t(kEvent));
    room->ProcessEvents();
    checkRoundTrip(std::string(reinterpret_cast<const char*>(event),
                               strnlen(reinterpret_cast<const char*>(event), CMatchingBluetooth::kDeviceNameBytes)));
    // Keep the room list, the names and the room's own events (which the
    // game's frames would take or let expire) from growing across runs.
    if (room->GetRoomList().size() > 64 || CMatchingBluetooth::s_peerNames.size() > 64)
    {
        room->Reset();
        room->SetMemberId(17);
        CMatchingBluetooth::s_peerNames.clear();
    }
    netlib::CBluetoothSocketAbstract::s_eventQueue.Clear();
    CMatching::m_eventQueueInternal.Clear();
    return 0;
}
