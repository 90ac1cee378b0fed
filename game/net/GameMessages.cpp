/*
 * Registers sixteen message types with the network library and sends two-word messages by name.
 * Registration ties each name to a factory, and sending asks CreateMessage for an object by name,
 * so registration comes first. The results of registering are kept in one table.
 */
#include "game/net/GameMessages.h"

#include "netlib/CMessaging.h"

bool SendGameWordsMessage(const char* name, std::int32_t word0, std::int32_t word1)
{
    netlib::CMessage* message = netlib::CMessage::CreateMessage(name, true);
    // Null if no message was created or if its type does not carry two words; both cases end in
    // the failure branch.
    auto* words = dynamic_cast<GameWordsMessage<2>*>(message);
    netlib::CMessaging* messaging = words != nullptr ? netlib::CMessaging::Get() : nullptr;
    if (messaging == nullptr)
    {
        // Reached with a null message too, where delete does nothing.
        delete message;
        return false;
    }
    words->SetWord(0, word0);
    words->SetWord(1, word1);
    messaging->SendMsg(words);
    return true;
}

std::uint8_t messageCreationMap[18];

void RegisterGameMessages()
{
    using netlib::CMessage;
    messageCreationMap[0] = static_cast<std::uint8_t>(CMessage::InitializeMessageRegistration());
    const CMessage::tCreateFunction factories[16] = {
        GetNewInstance<MsgCarControl>,       GetNewInstance<MsgCarInput>,         GetNewInstance<MsgCarState>,
        GetNewInstance<MsgLoadRace>,         GetNewInstance<MsgLobbyReady>,       GetNewInstance<MsgGetLobbyUserInfo>,
        GetNewInstance<MsgLobbyUserInfo>,    GetNewInstance<MsgPauseGame>,        GetNewInstance<MsgQuitToLobby>,
        GetNewInstance<MsgResumeGame>,       GetNewInstance<MsgSkipTrackPreview>, GetNewInstance<MsgStartRace>,
        GetNewInstance<MsgSyncPing>,         GetNewInstance<MsgTotalTime>,        GetNewInstance<MsgSetNitroLevel>,
        GetNewInstance<MsgSetLap>,
    };
    static const char* const names[16] = {
        "MsgCarControl",  "MsgCarInput",         "MsgCarState",  "MsgLoadRace",  "MsgLobbyReady", "MsgGetLobbyUserInfo",
        "MsgLobbyUserInfo", "MsgPauseGame",      "MsgQuitToLobby", "MsgResumeGame", "MsgSkipTrackPreview",
        "MsgStartRace",   "MsgSyncPing",         "MsgTotalTime", "MsgSetNitroLevel", "MsgSetLap",
    };
    // Names and factories pair up by index, so both lists must keep the same order: MsgCarControl
    // fills slot 1, MsgSetLap slot 16. Slots 0 and 17 hold the start and end results.
    for (int i = 0; i < 16; ++i)
        messageCreationMap[1 + i] = static_cast<std::uint8_t>(CMessage::RegisterMessageType(names[i], factories[i]));
    messageCreationMap[17] = static_cast<std::uint8_t>(CMessage::TerminateMessageRegistration());
}
