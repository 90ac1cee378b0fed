// The game's 16 network messages. Each goes to the members its sender
// names (every member with CMessaging::SendMsg); only "MsgCarControl" and
// "MsgLoadRace" also come back to their sender. The race's finish, lap and
// nitro messages carry their two 32-bit words (little-endian); the others
// get their payloads with the networked race.
#pragma once

#include "netlib/CMessage.h"

#include <cstdint>

template <class T> netlib::CMessage* GetNewInstance(bool numbered)
{
    return new T(numbered);
}

// A game message of `Words` 32-bit little-endian words (none for 0).
template <int Words> class GameWordsMessage : public netlib::CMessage
{
public:
    GameWordsMessage(const char* name, bool numbered, bool loopBack)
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
    void* GetDataPtr() override { return Words > 0 ? m_data : nullptr; }
    std::uint32_t GetDataSize() override { return 4u * Words; }

    std::int32_t GetWord(int i) const
    {
        if (i < 0 || i >= Words)
            return 0;
        const std::uint8_t* b = m_data + 4 * i;
        return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                         std::uint32_t(b[3]) << 24);
    }
    void SetWord(int i, std::int32_t value)
    {
        if (i < 0 || i >= Words)
            return;
        const auto v = static_cast<std::uint32_t>(value);
        std::uint8_t* b = m_data + 4 * i;
        b[0] = static_cast<std::uint8_t>(v);
        b[1] = static_cast<std::uint8_t>(v >> 8);
        b[2] = static_cast<std::uint8_t>(v >> 16);
        b[3] = static_cast<std::uint8_t>(v >> 24);
    }

private:
    const char* m_name;
    bool m_loopBackKind;
    std::uint8_t m_data[Words > 0 ? 4 * Words : 1] = {};
};

#define NL_GAME_MESSAGE(Name, Words, LoopBack)                                                                 \
    class Name : public GameWordsMessage<Words>                                                                \
    {                                                                                                          \
    public:                                                                                                    \
        explicit Name(bool numbered) : GameWordsMessage<Words>(#Name, numbered, LoopBack) {}                   \
    };

NL_GAME_MESSAGE(MsgCarControl, 0, true)
NL_GAME_MESSAGE(MsgCarInput, 0, false)
NL_GAME_MESSAGE(MsgCarState, 0, false)
NL_GAME_MESSAGE(MsgLoadRace, 0, true)
NL_GAME_MESSAGE(MsgLobbyReady, 0, false)
NL_GAME_MESSAGE(MsgGetLobbyUserInfo, 0, false)
NL_GAME_MESSAGE(MsgLobbyUserInfo, 0, false)
NL_GAME_MESSAGE(MsgPauseGame, 0, false)
NL_GAME_MESSAGE(MsgQuitToLobby, 0, false)
NL_GAME_MESSAGE(MsgResumeGame, 0, false)
NL_GAME_MESSAGE(MsgSkipTrackPreview, 0, false)
NL_GAME_MESSAGE(MsgStartRace, 0, false)
NL_GAME_MESSAGE(MsgSyncPing, 0, false)
NL_GAME_MESSAGE(MsgTotalTime, 2, false)
NL_GAME_MESSAGE(MsgSetNitroLevel, 2, false)
NL_GAME_MESSAGE(MsgSetLap, 2, false)

#undef NL_GAME_MESSAGE

// "MsgTotalTime": the racer (a member id, or an AI car's negative car index)
// and its total race time in ms.
namespace game_messages
{
inline constexpr int TOTAL_TIME_RACER = 0;
inline constexpr int TOTAL_TIME_MS = 1;
// "MsgSetLap": the car (0 the sender's own, else the car index) and the lap.
inline constexpr int SET_LAP_CAR = 0;
inline constexpr int SET_LAP_LAP = 1;
// "MsgSetNitroLevel": the nitro level and the car (0 the sender's own).
inline constexpr int SET_NITRO_LEVEL = 0;
inline constexpr int SET_NITRO_CAR = 1;
} // namespace game_messages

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
