// The game's own lobby observer under what a lobby server sends: requests
// and received messages in an order the input picks, dispatched by the lobby
// client to the observer the online room matching installs, which reads the
// members, rooms, pushes and the game server's address from them. No socket
// is opened: the connection never comes up.
#include "game/net/rooms/CMatching.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CMatchingQuenloObservers.h"
#include "online/DataPacket.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinServerConfig.h"
#include "online/fuzz/LobbyFuzzInput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        KavrinSereverConfig::SetFolders("/nonexistent/", "/nonexistent/");
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
        return CMatching::Get() != nullptr;
    }();
    if (!ready || size > 65536)
        return 0;
    CMatchingQuenloLobbyObserver* observer = CMatchingQuenlo::GetKavrinMPLobbyObserver();
    // No address text: no ping thread is started by the establish answer.
    KavrinMPLobby lobby(observer, nullptr);
    lobby.mpSendEstablishConnection();
    lobby_fuzz::Play(lobby, data, size, [&lobby](uint8_t op) {
        switch (op % 8) {
        case 0: lobby.mpSendLobbyLogin(7, "12", 2, 1); break;
        case 1: lobby.mpSendCreateLobby("r", 1, 0, 6, nullptr, 0, "p", 1, nullptr); break;
        case 2: lobby.mpSendGetLobbyList(1, 0, 10, nullptr, 0); break;
        case 3: lobby.mpSendJoinLobby(5, 0, nullptr, 0); break;
        case 4: lobby.mpSendLeaveLobby(); break;
        case 5: lobby.mpSendLaunchLobbyGame(); break;
        case 6: CMatching::Get()->Update(); break;
        default: lobby.Update(); break;
        }
    });
    CMatching::m_eventQueue.Clear();
    CMatchingQuenlo::s_eventQueueQuenloInternal.Clear();
    return 0;
}
