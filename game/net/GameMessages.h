// The game's 16 network messages. Each carries a fixed block of bytes after
// the message header (32-bit values little-endian, at the offsets below) and
// goes to the members its sender names (every member with
// CMessaging::SendMsg); only "MsgCarControl" and "MsgLoadRace" also come back
// to their sender, so the sender handles its own copy like everyone else.
#pragma once

#include "netlib/CMessage.h"

#include <cstdint>
#include <cstring>

template <class T> netlib::CMessage* GetNewInstance(bool numbered)
{
    return new T(numbered);
}

// A game message whose payload is `Bytes` raw bytes.
template <int Bytes> class GameBytesMessage : public netlib::CMessage
{
public:
    static constexpr int SIZE = Bytes;

    GameBytesMessage(const char* name, bool numbered, bool loopBack)
        : netlib::CMessage(name, numbered), m_name(name), m_loopBackKind(loopBack)
    {
    }
    void SetProperties() override
    {
        m_typeName = m_name;
        m_toAll = 1;
        m_isUrgent = false;
        m_loopBack = m_loopBackKind;
    }
    void* GetDataPtr() override { return m_data; }
    std::uint32_t GetDataSize() override { return Bytes; }

    // A 32-bit value at a byte offset; 0 (and nothing written) past the end.
    std::int32_t GetI32(int offset) const
    {
        if (offset < 0 || offset + 4 > Bytes)
            return 0;
        const std::uint8_t* b = m_data + offset;
        return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                         std::uint32_t(b[3]) << 24);
    }
    void SetI32(int offset, std::int32_t value)
    {
        if (offset < 0 || offset + 4 > Bytes)
            return;
        const auto v = static_cast<std::uint32_t>(value);
        std::uint8_t* b = m_data + offset;
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
        b[2] = static_cast<std::uint8_t>(v >> 16);
        b[3] = static_cast<std::uint8_t>(v >> 24);
    }
    float GetF32(int offset) const
    {
        const std::uint32_t bits = static_cast<std::uint32_t>(GetI32(offset));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void SetF32(int offset, float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        SetI32(offset, static_cast<std::int32_t>(bits));
    }
    std::uint8_t GetU8(int offset) const { return offset >= 0 && offset < Bytes ? m_data[offset] : 0; }
    void SetU8(int offset, std::uint8_t value)
    {
        if (offset >= 0 && offset < Bytes)
            m_data[offset] = value;
    }
    // The i-th 32-bit word.
    std::int32_t GetWord(int i) const { return i >= 0 ? GetI32(4 * i) : 0; }
    void SetWord(int i, std::int32_t value)
    {
        if (i >= 0)
            SetI32(4 * i, value);
    }
    const std::uint8_t* Bytes_() const { return m_data; }
    std::uint8_t* Bytes_() { return m_data; }

private:
    const char* m_name;
    bool m_loopBackKind;
    std::uint8_t m_data[Bytes] = {};
};

// The kinds whose payload is whole 32-bit words.
template <int Words> using GameWordsMessage = GameBytesMessage<4 * Words>;

#define NL_GAME_MESSAGE(Name, Bytes, LoopBack)                                                                 \
    class Name : public GameBytesMessage<Bytes>                                                                \
    {                                                                                                          \
    public:                                                                                                    \
        explicit Name(bool numbered) : GameBytesMessage<Bytes>(#Name, numbered, LoopBack) {}                   \
    };

NL_GAME_MESSAGE(MsgCarControl, 80, true)
NL_GAME_MESSAGE(MsgCarInput, 32, false)
NL_GAME_MESSAGE(MsgCarState, 36, false)
NL_GAME_MESSAGE(MsgLoadRace, 40, true)
NL_GAME_MESSAGE(MsgLobbyReady, 28, false)
NL_GAME_MESSAGE(MsgGetLobbyUserInfo, 4, false)
NL_GAME_MESSAGE(MsgLobbyUserInfo, 48, false)
NL_GAME_MESSAGE(MsgPauseGame, 4, false)
NL_GAME_MESSAGE(MsgQuitToLobby, 4, false)
NL_GAME_MESSAGE(MsgResumeGame, 4, false)
NL_GAME_MESSAGE(MsgSkipTrackPreview, 1, false)
NL_GAME_MESSAGE(MsgStartRace, 4, false)
NL_GAME_MESSAGE(MsgSyncPing, 4, false)
NL_GAME_MESSAGE(MsgTotalTime, 8, false)
NL_GAME_MESSAGE(MsgSetNitroLevel, 8, false)
NL_GAME_MESSAGE(MsgSetLap, 8, false)

#undef NL_GAME_MESSAGE

namespace game_messages
{
// "MsgTotalTime": the racer (a member id, or an AI car's negative car index)
// and its total race time in ms.
inline constexpr int TOTAL_TIME_RACER = 0;
inline constexpr int TOTAL_TIME_MS = 1;
// A floor under any lap of any track, the fastest car flat out on the
// shortest: a lap takes longer than this.
inline constexpr int FASTEST_LAP_MS = 10000;
// The shortest time in which a race of `laps` laps can be driven (ms), a
// lap at least; the race and the peers' check both ask it. In 64 bits: a
// race may have up to a billion laps, and past 214,748 of them the product
// leaves 32 bits. A race time below it is no finish.
inline constexpr long long FastestRaceTime(int laps)
{
    return static_cast<long long>(laps > 1 ? laps : 1) * FASTEST_LAP_MS;
}
// "MsgSetLap": the car (0 the sender's own, else the car index) and the lap.
inline constexpr int SET_LAP_CAR = 0;
inline constexpr int SET_LAP_LAP = 1;
// "MsgSetNitroLevel": the nitro level and the car (0 the sender's own).
inline constexpr int SET_NITRO_LEVEL = 0;
inline constexpr int SET_NITRO_CAR = 1;
// The nitro gauge's levels: none (-1), then the first to the third (0 to 2).
inline constexpr int NITRO_LEVEL_NONE = -1;
inline constexpr int NITRO_LEVEL_HIGHEST = 2;

// "MsgCarControl": member id, nine car-control words, ten tuning levels.
inline constexpr int CAR_CONTROL_MEMBER = 0;
inline constexpr int CAR_CONTROL_SETTINGS = 4;
inline constexpr int CAR_CONTROL_TUNING = 40;
// "MsgLoadRace": six member ids (bytes), six grid slots (bytes), the AI
// count and six AI car ids.
inline constexpr int LOAD_RACE_MEMBERS = 0;
inline constexpr int LOAD_RACE_SLOTS = 6;
inline constexpr int LOAD_RACE_AI_COUNT = 12;
inline constexpr int LOAD_RACE_AI_CARS = 16;
// "MsgLobbyUserInfo": 16 name bytes, car id, three colours, decal frame,
// experience, ready, start requested.
inline constexpr int USER_INFO_NAME = 0;
inline constexpr int USER_INFO_CAR = 16;
inline constexpr int USER_INFO_EXPERIENCE = 36;
inline constexpr int USER_INFO_READY = 40;
inline constexpr int USER_INFO_START = 44;
} // namespace game_messages

// Creates a message of a kind, zeroed; null when the kind is not registered
// as that class.
template <class T> T* CreateGameMessage(const char* name)
{
    netlib::CMessage* message = netlib::CMessage::CreateMessage(name, true);
    T* typed = dynamic_cast<T*>(message);
    if (typed == nullptr)
        delete message;
    return typed;
}

// Creates the message of a two-word kind ("MsgTotalTime", "MsgSetLap",
// "MsgSetNitroLevel"), fills its words and sends it to every member of the
// room. False when no such kind is registered (nothing is sent).
bool SendGameWordsMessage(const char* name, std::int32_t word0, std::int32_t word1);

// Byte 0: the registry's start result; bytes 1 to 16: the type ids of the 16
// game messages, in the order of their registration; byte 17: the registry's
// end result.
extern std::uint8_t messageCreationMap[18];
// Registers the game's message types (again: a registered name keeps its id).
void RegisterGameMessages();
