// What a lobby server writes on the line, as the client's connection reads
// it: the bytes go over a real loopback connection in pieces the input
// sizes (a length byte before each piece), with the client's receive steps
// between them, so that a message's length prefix and body are cut across
// reads anywhere. Every message the connection hands on must be one whole
// body within the lobby's bounds.
#include "online/ConnectionLobby.h"
#include "online/DataPacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

int ListenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

void TakeMessages(ConnectionLobby& connection)
{
    while (DataPacket* packet = connection.getNextIncomingPacket()) {
        const int length = packet->getMessageLen();
        if (length < ConnectionLobby::kMinBody || length > ConnectionLobby::kMaxBody)
            __builtin_trap();
        delete packet;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    int port = 0;
    const int listener = ListenOnLoopback(port);
    if (listener < 0)
        return 0;
    {
        ConnectionLobby connection("127.0.0.1", port);
        for (int step = 0; step < 2000 && !connection.isConnected() && connection.getConnectState() != 3; ++step)
            connection.connect();
        const int peer = connection.isConnected() ? ::accept(listener, nullptr, nullptr) : -1;
        if (peer >= 0) {
            size_t at = 0;
            while (at < size && connection.isConnected()) {
                size_t piece = data[at++];
                if (piece > size - at)
                    piece = size - at;
                if (piece > 0 && ::send(peer, data + at, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece))
                    break;
                at += piece;
                // A few receive steps: each takes at most what the frame
                // still needs, so pieces are read across frames as they come.
                for (int k = 0; k < 4 && connection.isConnected(); ++k)
                    connection.receiveDataLen();
                TakeMessages(connection);
            }
            for (int k = 0; k < 64 && connection.isConnected(); ++k)
                connection.receiveDataLen();
            TakeMessages(connection);
            ::close(peer);
        }
    }
    ::close(listener);
    return 0;
}
