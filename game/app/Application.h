// The platform-neutral root of the running game: it creates the game
// (GameRoot) and finishes the start-up around it, runs one frame per Update, pauses and
// resumes the game with the window, and takes the engine's input events.
#pragma once

#include "engine/core/IEventReceiver.h"
#include "engine/core/SEvent.h"
#include "game/base/AppHost.h"

#include <cstdint>
#include <string>

namespace travik
{
class IDevice;
}

class Keyboard;

// Starts a multiplayer game from outside the menus (host flag, room name):
// a race that has loaded is left for the main menu, any other screen but the
// main menu and the race goes back to the multiplayer menu.
void autoStartGame(int host, const char* roomName);

class Application : public travik::IEventReceiver, public AppHost
{
public:
    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Destroys the application there is, makes a new one and initialises it
    // for a 1024 x 600 screen (the given size is not used).
    static void CreateInstance(const char* dataPath, int driverType, int option, int width, int height);
    static void DestroyInstance();

    void Init(const char* dataPath, int driverType, int option, int width, int height);
    // One frame.
    void Update();
    void PauseGame();
    void ResumeGame();
    bool OnEvent(const travik::SEvent& event) override { return onEvent(event); }
    bool onEvent(const travik::SEvent& event);

    // 1 English, 2 French, 3 German, 4 Spanish, 5 Italian, 6 Japanese,
    // 7 Portuguese, 8 Chinese, 9 Korean; -1 for any other language.
    int GetDeviceLanguage();
    void ReadAcceleration(float x, float y, float z);
    void ReadTouchScreen(int kind, int x, int y, int touchId);
    travik::IDevice* GetDevice();
    Keyboard* GetKeyboard() override;
    bool IsKeyboardInEditMode() const;
    void RemoveKeyboard();
    bool IsWifiEnabled() override;
    // Keeps at most 14 characters of the text, then one space.
    void SetVersion(const char* version);
    void CloseNetworkConnection();
    void DidBecomeActive();

    std::string m_dataPath;
    bool m_isInitialized = false;
    // A data file the game cannot start without is missing (the game said
    // which); the shell then ends the program.
    bool m_dataMissing = false;
    // Set by a shell that ends the program on m_dataMissing: the game then
    // writes nothing at start-up (no save folder, no profile file) unless
    // its data lets it start. Others (tests) get a game that runs on and
    // saves whatever its data.
    static inline bool s_writesOnlyWhenStartable = false;
    std::uint32_t m_frameTime = 0xFFFFFFFFu;
    Keyboard* m_keyboard = nullptr;
    bool m_isPaused = false;
    std::uint32_t m_pausedTime = 0;
    // Profiling: off unless a developer sets it; the real time at which the
    // profiling clock last started.
    bool m_profiling = false;
    std::uint32_t m_profilingStart = 0;

    static Application* s_pInstance;

    // The time after which a network game paused by the platform in a race
    // is given up.
    static constexpr std::uint32_t NETWORK_PAUSE_LIMIT_MS = 7500;
};
