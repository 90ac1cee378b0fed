// The lobby client's answer dispatch: requests and received messages in an
// order the input picks, handled by an observer that reads every message's
// fields the way the room matching does (and, like it, leaves the lobby from
// inside a kick push). No socket is opened: the connection never comes up.
#include "online/DataPacket.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinServerConfig.h"
#include "online/fuzz/LobbyFuzzInput.h"

#include <cstddef>
#include <cstdint>

namespace {
// Field values are dropped: the reads themselves are the exercise, and a trap fires only where a
// returned string, blob or error text breaks its rule.
struct Reader final : KavrinMPBaseObserver
{
    // Set after construction because the lobby takes the observer in its own constructor. Push 32
    // dereferences it, so it must be set before the first message is handled.
    KavrinMPLobby* lobby = nullptr;

    // A successful read must give at least one character and a zero byte at text[n]. The buffer is
    // the caller's to delete; it starts null so that delete[] is harmless when a read leaves it
    // untouched.
    static void Text(DataPacket* p)
    {
        char* text = nullptr;
        short n = 0;
        if (p->getShortLenString(text, n) && (n <= 0 || text[n] != 0))
            __builtin_trap();
        delete[] text;
    }
    // Unlike Text, a length of 0 is accepted here, but data[0] must still be a readable zero byte,
    // so an empty blob also needs a buffer.
    static void Blob(DataPacket* p)
    {
        char* data = nullptr;
        short n = 0;
        if (p->getBlob(data, n) && (n < 0 || data[n] != 0))
            __builtin_trap();
        delete[] data;
    }
    // The read results are ignored: on a message that is cut short, the remaining reads still run
    // against its end.
    static void Member(DataPacket* p)
    {
        unsigned char status;
        Text(p);
        Text(p);
        p->getByte(status);
        Text(p);
    }
    // A count read from the message drives at most this many records.
    static int Count(DataPacket* p)
    {
        // Starts at 0 so that a failed read that leaves it alone yields no records. A count of -5
        // also gives 0, and 1000 gives 64.
        int count = 0;
        p->getInt(count);
        return count < 0 ? 0 : (count > 64 ? 64 : count);
    }

    void OnMPNetworkError(int) override {}
    void OnMPFunctionError(const char* text, int) override
    {
        if (!text)
            __builtin_trap();
    }
    void OnMPEstablishConnectionSuccess() override {}
    void OnMPDisconnectSuccess() override {}
    void OnMPLoginSuccess(DataPacket*) override {}
    void OnMPCreateSessionSuccess(DataPacket* p) override
    {
        int room;
        p->getInt(room);
    }
    void OnMPListSessionSuccess(DataPacket* p) override
    {
        // Count(p) runs once, in the loop's initialiser, so the count is consumed before the first
        // record.
        for (int i = Count(p); i > 0; --i) {
            int value;
            unsigned char b;
            p->getInt(value);
            Text(p);
            Text(p);
            for (int k = 0; k < 4; ++k)
                p->getByte(b);
            p->getInt(value);
            p->getInt(value);
            Blob(p);
        }
    }
    void OnMPJoinSessionSuccess(DataPacket* p) override
    {
        for (int i = Count(p); i > 0; --i)
            Member(p);
    }
    void OnMPLeaveSessionSuccess() override {}
    void OnMPKickOutPlayerSuccess() override {}
    void OnMPStartGameSuccess(DataPacket*) override {}
    void OnMPProcessPushMessages(DataPacket* p, int id) override
    {
        short port;
        int value;
        unsigned char b;
        // Each id has its own field order; an id not listed reads nothing.
        switch (id) {
        case 17: case 18: case 47: Member(p); break;
        case 21: Text(p); Text(p); break;
        case 32:
            Text(p);
            Text(p);
            // Leaving and disconnecting happen while p is still being read. The Text call after
            // them needs the packet to outlive the disconnect, so keep that read last.
            lobby->mpSendLeaveLobby();
            lobby->mpDisconnect();
            Text(p);
            break;
        case 38: Text(p); Text(p); Blob(p); break;
        case 41: Text(p); Text(p); p->getByte(b); break;
        case 50: Text(p); p->getShort(port); p->getShort(port); p->getInt(value); break;
        default: break;
        }
    }
    void OnMPRejoinLobbySuccess(DataPacket* p, bool) override { OnMPJoinSessionSuccess(p); }
    void OnMPJoinPreDefinedRoomSessionSuccess(DataPacket* p) override { OnMPJoinSessionSuccess(p); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process, on the first input; later inputs keep the same folders.
    static const bool folders = [] {
        KavrinSereverConfig::SetFolders("/nonexistent/", "/nonexistent/");
        return true;
    }();
    (void)folders;
    // Declared before the lobby and so destroyed after it: a callback made while the lobby is
    // being destroyed still finds a live observer.
    Reader reader;
    // No address text: no ping thread is started by the establish answer.
    KavrinMPLobby lobby(&reader, nullptr);
    reader.lobby = &lobby;
    // Each input starts from a requested connection; case 8 can ask for it again in mid-sequence.
    lobby.mpSendEstablishConnection();
    lobby_fuzz::Play(lobby, data, size, [&lobby](uint8_t op) {
        // The remainder spreads all byte values over the twelve actions: 255 % 12 is 3, a join,
        // while 11 falls to the default and runs Update.
        switch (op % 12) {
        case 0: lobby.mpSendLobbyLogin(7, "12", 2, 1); break;
        case 1: lobby.mpSendCreateLobby("r", 1, 0, 6, nullptr, 0, "p", 1, nullptr); break;
        case 2: lobby.mpSendGetLobbyList(1, 0, 10, nullptr, 0); break;
        case 3: lobby.mpSendJoinLobby(5, 0, nullptr, 0); break;
        case 4: lobby.mpSendLeaveLobby(); break;
        case 5: lobby.mpSendAutoMatchRequest("k", 1, nullptr, 0, 4, 0, 0); break;
        case 6: lobby.mpSendCancelAutoMatchRequest(); break;
        case 7: lobby.mpSendDisconnect(); break;
        case 8: lobby.mpSendEstablishConnection(); break;
        case 9: lobby.mpSendLaunchLobbyGame(); break;
        case 10: lobby.mpSendGetLobbyForNameWithGameParam("r"); break;
        default: lobby.Update(); break;
        }
    });
    return 0;
}
