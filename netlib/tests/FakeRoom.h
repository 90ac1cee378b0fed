#pragma once

#include "netlib/IRoomMatching.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace netlib::test
{

// A room as the room matching would report it: the members' ids, this
// device's id and the server's. Registered for the lifetime of the object.
class FakeRoom : public IRoomMatching
{
public:
    FakeRoom(std::vector<int32_t> members, int32_t local, int32_t server)
        : m_members(std::move(members)), m_local(local), m_server(server)
    {
        SetRoomMatching(this);
    }
    ~FakeRoom() override { SetRoomMatching(nullptr); }

    int32_t GetMemberId() override { return m_local; }
    int32_t GetServerMemberId() override { return m_server; }
    bool IsServer() override { return m_local >= 0 && m_local == m_server; }
    uint32_t GetRoomMask() override
    {
        if (!IsServer())
        {
            return GetMemberMask(m_server) | GetMemberMask(m_local);
        }
        uint32_t mask = GetMemberMask(m_server);
        const std::lock_guard<std::mutex> lock(m_membersLock);
        for (int32_t member : m_members)
        {
            mask |= GetMemberMask(member);
        }
        return mask;
    }

    int32_t GetTransportType(int32_t protocol) override
    {
        return protocol >= 0 && protocol <= 2 ? m_transportTypes[protocol] : 0;
    }
    // The first member id whose slot no member holds.
    int32_t GenerateNewMemberId() override
    {
        const std::lock_guard<std::mutex> lock(m_membersLock);
        for (int32_t index = 0; index < 32; ++index)
        {
            int32_t id = 1 + 16 * index;
            bool taken = id == m_local || id == m_server;
            for (int32_t member : m_members)
            {
                taken = taken || member == id;
            }
            if (!taken)
            {
                m_members.push_back(id);
                return id;
            }
        }
        return -1;
    }
    void SetMemberId(int32_t memberId) override { m_local = memberId; }
    bool IsRoomClosed() override { return m_closed; }
    bool IsInRoom() override { return m_local >= 0; }
    bool IsInRoom(int32_t memberId) override
    {
        if (memberId < 0)
        {
            return false;
        }
        bool in = memberId == m_local || memberId == m_server;
        const std::lock_guard<std::mutex> lock(m_membersLock);
        for (int32_t member : m_members)
        {
            in = in || member == memberId;
        }
        return in;
    }
    const char* GetMemberName(int32_t memberId) override
    {
        auto found = m_names.find(memberId);
        return found == m_names.end() ? "PLAYER" : found->second.c_str();
    }

    std::map<int32_t, std::string> m_names;

    // The server's receiver thread adds members while the main thread reads
    // the room.
    std::vector<int32_t> m_members;
    std::mutex m_membersLock;
    std::atomic<bool> m_closed{false};
    int32_t m_transportTypes[3] = {1, 1, 1};
    // Read by the transport's receiver thread while tests change them.
    std::atomic<int32_t> m_local;
    std::atomic<int32_t> m_server;
};

} // namespace netlib::test
