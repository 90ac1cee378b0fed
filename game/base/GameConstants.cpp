/*
 * Holds the camera preset table and registers the game's network messages with the net library.
 * The presets are constant data, one row per camera position, with columns in the field order of
 * sCamPosData. The message ids are not fixed here: the library returns them during registration,
 * and messageCreationMap keeps them by slot. Until RegisterGameMessages has run, each slot reads
 * zero.
 */
#include "game/base/GameConstants.h"

#include "game/net/GameMessages.h"

// clang-format off
const sCamPosData aCamPosData[CAM_POSITION_COUNT] = {
    {70, 0, 0, 100, 50, 0, 0, 300, 0, 0, 1},
    {70, 0, 10, 102.5f, 10, 0, 0, 300, 0, 0, 1},
    {70, 0, 0, 160, -40, 0, 0, 300, 0, 0, 1},
    {60, 0, 0, 200, -480, 0, 130, 305, 1, 1, 1},
    {60, 0, 0, 200, -600, 0, 130, 305, 1, 1, 1},
    {40, 0, 0, 150, -440, 0, 20, 305, 0, 0, 1},
    {60, 0, 0, 90, 200, 0, 90, 2000, 1, 0, 0},
    {70, 0, 0, 1000, 0, 0, 140, 300, 0, 0, 1},
    {70, 0, 0, 2500, 0, 0, 140, 700, 0, 0, 1},
    {70, 0, 0, 4000, 0, 0, 140, 1000, 0, 0, 1},
    {45, -10, -125, 100, -400, 25, 75, 100, 0, 0, 1},
    {80, -15, -170, 70, -240, -70, 50, 310, 0, 0, 1},
    {30, -20, 80, 100, -450, 0, 0, 600, 0, 0, 1},
    {45, 0, -200, 100, 350, 500, 140, -440, 0, 0, 1},
    {45, 0, 50, 75, 450, -250, 125, -200, 0, 0, 1},
    {70, 0, 0, 100, 270, 0, 0, 0, 0, 0, 1},
    {85, 20, 150, 150, -270, 0, 0, -100, 0, 0, 1},
    {45, 10, -420, 300, 650, 0, 75, 150, 0, 0, 1},
    {45, -15, 75, 75, 400, 75, 125, -300, 0, 0, 1},
    {45, 0, 150, 75, 450, -250, 125, -200, 0, 0, 1},
    {45, 10, 150, 200, -500, 50, 100, 0, 0, 0, 1},
    {30, -10, -175, 75, 300, 1, 100, 50, 0, 0, 1},
    {45, -20, -175, 75, 300, 1, 100, 50, 0, 0, 1},
    {70, -5, 50, 75, 300, 1, 1, 1, 0, 0, 1},
    {70, -5, 175, 100, 275, 1, 1, 1, 0, 0, 1},
    {60, -5, 150, 100, -350, 1, 1, 1, 0, 0, 1},
    {60, -5, 1, 200, -350, 1, 1, 1, 0, 0, 1},
    {70, 0, 100, 250, -1000, 1, 1, 1, 0, 0, 1},
    {45, 0, 200, 40, -100, 50, 40, 100, 0, 0, 1},
    {45, 0, 200, 40, 0, 50, 40, 100, 0, 0, 1},
    {35, 15, 150, 50, 0, 0, 75, 250, 0, 0, 1},
    {35, 15, 150, 50, -100, 0, 75, 250, 0, 0, 1},
    {60, 0, 0, 200, -380, 0, 130, 305, 1, 1, 1},
};
// clang-format on

std::uint8_t messageCreationMap[18];

// Slot 0 takes the result of opening the registration, slots 1 to 16 the ids of the message types,
// and slot 17 the result of closing it. The types must be registered between those two calls.
void RegisterGameMessages()
{
    using netlib::CMessage;
    messageCreationMap[0] = static_cast<std::uint8_t>(CMessage::InitializeMessageRegistration());
    // Entry i here belongs to entry i of names. The two lists must change together, or a type is
    // registered under another type's name.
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
    // The list position plus one is the slot: MsgLoadRace, at position 3, has its id in
    // messageCreationMap[4]. Each id is narrowed to 8 bits, so only values up to 255 are kept
    // whole. A new message also needs both array sizes, this bound, the closing slot and the map's
    // size raised.
    for (int i = 0; i < 16; ++i)
        messageCreationMap[1 + i] = static_cast<std::uint8_t>(CMessage::RegisterMessageType(names[i], factories[i]));
    messageCreationMap[17] = static_cast<std::uint8_t>(CMessage::TerminateMessageRegistration());
}
