// The platform-neutral root of the running game, in its first form: it
// runs frames that clear the screen, and keeps what the platform shell hands
// it (pause, resume, touches, acceleration) where the shell's tests can see
// it, until the game object takes these over.
#pragma once

#include <string>
#include <vector>

class Application
{
public:
    struct Touch
    {
        int kind; // 0 press, 1 move, 2 release
        int x;
        int y;
        int id;
    };

    static Application* s_pInstance;
    static int m_DriverType;

    static void CreateInstance(const char* dataPath, int driverType, int option, int width, int height);
    static void DestroyInstance();
    virtual ~Application() = default;

    void Init(const char* dataPath, int driverType, int option, int width, int height);
    void Update();
    void PauseGame();
    void ResumeGame();
    void ReadAcceleration(float x, float y, float z);
    void ReadTouchScreen(int kind, int x, int y, int touchId);

    std::string m_dataPath;
    bool m_isInitialized = false;
    bool m_isPaused = false;

    int m_frames = 0;
    int m_resumes = 0;
    int m_pauses = 0;
    std::vector<Touch> m_touches;
    float m_acceleration[3] = {0.0f, 0.0f, 0.0f};
};
