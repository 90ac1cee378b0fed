/*
 * Keeps a single Application in s_pInstance, built in memory from the custom allocator, and
 * records what the shell hands it. CreateInstance must run before the other calls, and
 * DestroyInstance ends the object and clears the pointer.
 */
#include "app/shell/Application.h"

#include "app/hooks/AllocHooks.h"

#include <GLES2/gl2.h>

#include <new>

Application* Application::s_pInstance = nullptr;
int Application::m_DriverType = 0;

void Application::CreateInstance(const char* dataPath, int driverType, int option, int, int)
{
    // An earlier instance goes first, so two never exist together. If the allocation fails,
    // s_pInstance stays null.
    DestroyInstance();
    void* block = CustomAlloc(sizeof(Application));
    if (!block)
        return;
    s_pInstance = new (block) Application;
    s_pInstance->Init(dataPath, driverType, option, 1024, 600);
}

void Application::DestroyInstance()
{
    if (!s_pInstance)
        return;
    // Placement new needs an explicit destructor call, and the block goes back to the allocator it
    // came from.
    s_pInstance->~Application();
    CustomFree(s_pInstance);
    s_pInstance = nullptr;
}

void Application::Init(const char* dataPath, int driverType, int, int, int)
{
    m_DriverType = driverType;
    m_dataPath = dataPath ? dataPath : "";
    m_isInitialized = true;
}

void Application::Update()
{
    // A paused game neither counts nor clears the frame.
    if (m_isPaused)
        return;
    ++m_frames;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Application::PauseGame()
{
    ++m_pauses;
    m_isPaused = true;
}

void Application::ResumeGame()
{
    ++m_resumes;
    m_isPaused = false;
}

void Application::ReadAcceleration(float x, float y, float z)
{
    m_acceleration[0] = x;
    m_acceleration[1] = y;
    m_acceleration[2] = z;
}

void Application::ReadTouchScreen(int kind, int x, int y, int touchId)
{
    m_touches.push_back({kind, x, y, touchId});
}
