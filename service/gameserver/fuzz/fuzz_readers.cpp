// What reaches a game server from outside: its command line and the keys on
// its standard input (the first byte picks which, the rest is the text),
// or, on a server of a two-member room, the packet slots and matching
// messages of its members and of strangers (records of a kind, a sender, a
// length and the bytes), with the server's frames between them. Nothing is
// opened: the readers and the frame work on what they were given.
#include "netlib/NetBitStream.h"
#include "service/gameserver/GameServer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

void ParseText(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    gameserver::Options options;
    options.names = {"ann", "bob"};
    std::string error;
    gameserver::ParseKeys(text, options, error);
    // The command line: words split at blanks and NULs.
    std::vector<std::string> words{"nitrolane_gameserver"};
    std::string word;
    for (char c : text)
    {
        if (c == ' ' || c == '\0')
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
        else
            word += c;
    }
    if (!word.empty())
        words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    gameserver::Options parsed;
    gameserver::ParseOptions(static_cast<int>(argv.size()), argv.data(), parsed, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    if (data[0] & 1)
    {
        ParseText(data + 1, size - 1);
        return 0;
    }
    gameserver::Options options;
    options.names = {"ann", "bob"};
    options.keys = {{"ann", "key_ann_0123456789abcdef"}, {"bob", "key_bob_0123456789abcdef"}};
    gameserver::GameServer server(options);
    const std::int32_t senders[] = {17, 33, 49, 1};
    std::uint64_t now = 1000;
    std::uint32_t sequence = 0;
    std::size_t at = 1;
    while (at + 3 <= size)
    {
        const std::uint8_t kind = data[at];
        const std::int32_t sender = senders[(kind >> 2) & 3];
        std::size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            length = size - at;
        netlib::NetBitStream stream(static_cast<std::uint32_t>(length) + 1);
        stream.SetBuffer(data + at, static_cast<std::uint32_t>(length));
        switch (kind & 3)
        {
        case 0: server.ReadRoom(sender, ++sequence, stream); break;
        case 1: server.ReadCars(sender, ++sequence, stream); break;
        case 2: server.ReadMatching(sender, data + at, static_cast<std::int32_t>(length)); break;
        default:
            now += 16u * (1 + (kind >> 4));
            server.Step(now);
            break;
        }
        at += length;
    }
    return 0;
}
