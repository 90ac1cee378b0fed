// Rooms over Bluetooth: the local-network provider's member table, member
// ids, directory and takeover, with discovery replaced. A host publishes its
// room in its device name ("<name>|m=<id>|i_<n>=<v>...|b_<n>=<text>...|");
// a searching device reads the names of the devices its transport
// discovers. The transport on this platform is inert: no discovery event
// ever arrives, so a search finds nothing and a hosted room stays unseen.
#pragma once

#include "game/net/rooms/CMatchingLocal.h"

#include <map>

class CMatchingBluetooth : public CMatchingLocal
{
public:
    enum BLUETOOTH_EVENTS
    {
        BLUETOOTH_EVENT_DEVICE_FOUND = 0x1000001,
        BLUETOOTH_EVENT_DEVICE_LOST = 0x1000002,
        BLUETOOTH_EVENT_CONNECTED = 0x1000003,
        BLUETOOTH_EVENT_DISCONNECTED = 0x1000004,
        BLUETOOTH_EVENT_FAILED = 0x1000006,
    };
    // A discovery event's data: the zero-terminated device name in 256
    // bytes, then the 32-bit peer id.
    static constexpr uint32_t kDeviceNameBytes = 256;
    static constexpr const char* kDefaultDeviceName = "Talvex Device";

    static std::map<uint32_t, std::string> s_peerNames;
    static std::map<uint32_t, int32_t> s_connectRetries;

    CMatchingBluetooth() = default;
    ~CMatchingBluetooth() override = default;

    int32_t Initialize(int32_t maxMembers) override;
    int32_t Initialize(int32_t maxMembers, const std::string& roomName);
    int32_t Terminate() override;
    int32_t Update() override;
    int32_t SearchRoomInternal(CRoomSearchFilter& filter, bool flag, uint8_t value) override;
    int32_t CreateJoinRoomInternal(bool visible, CRoomAttributes& attributes) override;
    int32_t JoinRoomInternal(int64_t roomId) override;
    int32_t LeaveRoom() override;
    int32_t GetTransportType(int32_t protocol) override;

    void SetServerBroadcast();
    static std::string GenerateBluetoothDeviceName(const tMatchingPeer& peer);
    static tMatchingPeer ParseBluetoothDeviceName(const std::string& name);
    void AddBluetoothServer(int32_t memberId, uint32_t peerId, tMatchingPeer peer);
    void ProcessEvents();

    bool IsLeaving() const { return m_leaving; }

private:
    static netlib::CNetworkId PeerNetworkId(uint32_t peerId);
    void PublishRoom();

    bool m_leaving = false;
    std::string m_roomName;
};
