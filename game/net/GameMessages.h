// The game's 16 network messages. Until the networked race gives them their
// payloads they carry none; their names and factories are what the
// registration needs.
#pragma once

#include "netlib/CMessage.h"

template <class T> netlib::CMessage* GetNewInstance(bool numbered)
{
    return new T(numbered);
}

#define NL_GAME_MESSAGE(Name)                                                                                  \
    class Name : public netlib::CMessage                                                                      \
    {                                                                                                          \
    public:                                                                                                    \
        explicit Name(bool numbered) : netlib::CMessage(#Name, numbered) {}                                   \
        void SetProperties() override {}                                                                       \
    };

NL_GAME_MESSAGE(MsgCarControl)
NL_GAME_MESSAGE(MsgCarInput)
NL_GAME_MESSAGE(MsgCarState)
NL_GAME_MESSAGE(MsgLoadRace)
NL_GAME_MESSAGE(MsgLobbyReady)
NL_GAME_MESSAGE(MsgGetLobbyUserInfo)
NL_GAME_MESSAGE(MsgLobbyUserInfo)
NL_GAME_MESSAGE(MsgPauseGame)
NL_GAME_MESSAGE(MsgQuitToLobby)
NL_GAME_MESSAGE(MsgResumeGame)
NL_GAME_MESSAGE(MsgSkipTrackPreview)
NL_GAME_MESSAGE(MsgStartRace)
NL_GAME_MESSAGE(MsgSyncPing)
NL_GAME_MESSAGE(MsgTotalTime)
NL_GAME_MESSAGE(MsgSetNitroLevel)
NL_GAME_MESSAGE(MsgSetLap)

#undef NL_GAME_MESSAGE
