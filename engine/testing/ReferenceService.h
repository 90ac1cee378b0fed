// The reference service (service/nitrolane_service.py: web functions and
// lobby) as a child process on free loopback ports, for the tests of the
// online matching and of the multiplayer manager's online side.
#pragma once

#include "engine/testing/ChildProcess.h"
#include "engine/testing/TestPaths.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace travik::test
{

// The reference web service with its lobby (which checks every lobby login
// against the web login's sessions), a child process. With a lobby port
// given, the service hands out that port instead of its own lobby's. With a
// game server program (GameServerProgram(): the one this build made) the
// lobby starts one for every launched room and pushes its address.
class ReferenceService
{
public:
    explicit ReferenceService(const std::filesystem::path& data, int lobbyPort = -1,
                              const std::string& gameServerProgram = {})
    {
        std::vector<std::string> arguments{travik::test::sourceDir() + "/service/nitrolane_service.py", "--data",
                                           data.string(), "--http-port", "0", "--lobby-port", "0"};
        if (lobbyPort >= 0)
        {
            arguments.push_back("--lobby");
            arguments.push_back("127.0.0.1:" + std::to_string(lobbyPort));
        }
        if (!gameServerProgram.empty())
        {
            arguments.push_back("--game-server-program");
            arguments.push_back(gameServerProgram);
        }
        m_web = std::make_unique<travik::test::ChildProcess>(arguments);
        std::sscanf(m_web->FirstLine().c_str(), "http=%d https=%*d lobby=%d", &m_http, &m_lobbyPort);
    }
    // The game server program of this build (service/gameserver).
    static std::string GameServerProgram()
    {
        return travik::test::binaryDir() + "/service/gameserver/nitrolane_gameserver";
    }
    int Http() const { return m_http; }
    int Lobby() const { return m_lobbyPort; }
    // A game folder whose "oconf.bar" names this service.
    void WriteGameFolder(const std::filesystem::path& folder) const { WriteGameFolder(folder, m_http); }
    // The same for a service on that web port (started by another process).
    static void WriteGameFolder(const std::filesystem::path& folder, int http)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "oconf.bar") << "KGI: 7\nConfigURL: http://127.0.0.1:" << http
                                            << "/ope/ServerConfig.php\n";
    }

private:
    std::unique_ptr<travik::test::ChildProcess> m_web;
    int m_lobbyPort = 0;
    int m_http = 0;
};

} // namespace travik::test
