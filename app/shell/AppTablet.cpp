/*
 * Connects the shell's callbacks to the running Application: start, per-pass update, pause,
 * resume, touches, accelerometer readings and keys. The constructor fills the data and save folder
 * paths that the file helpers below read, so instance() has to run before them. Each callback
 * looks up Application::s_pInstance afresh and drops its input when there is no game. A resume is
 * not passed on directly but counted down in onAppUpdate.
 */
#include "app/shell/AppTablet.h"

#include "engine/core/SEvent.h"
#include "engine/device/IDevice.h"
#include "game/app/Application.h"
#include "online/KavrinServerConfig.h"
#include "platform/bps.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

// Updates left before the game is resumed; 0 means no resume is pending.
int m_timerForResume = 0;

namespace
{

// Grows the buffer until the path fits: a path of 300 characters fails with ERANGE at 256 and
// succeeds at 512. Failures of another kind give ".", so the folders built from it stay relative
// to the working directory.
std::string workingDirectory()
{
    for (std::size_t size = 256;; size *= 2)
    {
        std::unique_ptr<char[]> buffer(new char[size]);
        if (getcwd(buffer.get(), size))
            return buffer.get();
        if (errno != ERANGE)
            return ".";
    }
}

// A null name writes the folder alone.
int writePath(char* buffer, std::size_t size, const std::string& folder, const char* name)
{
    return std::snprintf(buffer, size, "%s%s", folder.c_str(), name ? name : "");
}

} // namespace

AppTablet& AppTablet::instance()
{
    static AppTablet shell;
    return shell;
}

AppTablet::AppTablet()
{
    // The folders are fixed here, once, so a change of working directory must come before the
    // first call of instance().
    const std::string cwd = workingDirectory();
    m_gSavPath = cwd + "/data/";
    m_gAppPath = cwd + "/app/native/data/";
    // The online client reads "oconf.bar" from the data folder and keeps its
    // configuration cache and the remembered login in the save folder.
    KavrinSereverConfig::SetFolders(m_gAppPath, m_gSavPath);
    // Flushed at once because stdout is fully buffered when it goes to a file or pipe.
    std::printf("save: %s\ndata: %s\n", m_gSavPath.c_str(), m_gAppPath.c_str());
    std::fflush(stdout);
}

void AppTablet::onAppInit(int, int)
{
    // Drops a resume left pending from before, so the new game starts with normal updates.
    m_timerForResume = 0;
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 480, 320);
}

void AppTablet::onAppUpdate()
{
    // The pass that ends the countdown resumes the game but does not update it. With the timer at
    // 1, this pass lowers it to 0 and calls ResumeGame, and the next one is the first to call
    // Update.
    if (m_timerForResume > 0)
    {
        --m_timerForResume;
        if (m_timerForResume == 0 && Application::s_pInstance)
            Application::s_pInstance->ResumeGame();
        return;
    }
    if (Application::s_pInstance && Application::s_pInstance->m_isInitialized)
        Application::s_pInstance->Update();
}

void AppTablet::onAppPause()
{
    if (Application::s_pInstance)
        Application::s_pInstance->PauseGame();
}

void AppTablet::onAppResume()
{
    // Restarts the countdown, so repeated resumes before the next update lead to a single
    // ResumeGame call.
    m_timerForResume = 1;
}

void AppTablet::onAppDestroy()
{
    if (Application::s_pInstance)
        Application::DestroyInstance();
}

void AppTablet::onTouchPress(int touchId, int x, int y)
{
    // The first argument tells the game the kind of touch: 0 press, 1 move, 2 release.
    if (Application::s_pInstance)
        Application::s_pInstance->ReadTouchScreen(0, x, y, touchId);
}

void AppTablet::onTouchMove(int touchId, int x, int y)
{
    if (Application::s_pInstance)
        Application::s_pInstance->ReadTouchScreen(1, x, y, touchId);
}

void AppTablet::onTouchRelease(int touchId, int x, int y)
{
    if (Application::s_pInstance)
        Application::s_pInstance->ReadTouchScreen(2, x, y, touchId);
}

void AppTablet::onAccelerometer(double x, double y, double z)
{
    // Flips all three axes. EventHandler passes (-g*f1, g*f0, g*f2), so the game receives (g*f1,
    // -g*f0, -g*f2).
    if (Application::s_pInstance)
        Application::s_pInstance->ReadAcceleration(static_cast<float>(-x), static_cast<float>(-y),
                                                   static_cast<float>(-z));
}

void AppTablet::onKey(int keyCode, bool pressed)
{
    Application* app = Application::s_pInstance;
    travik::IDevice* device = app ? app->GetDevice() : nullptr;
    if (!device)
        return;
    // Zero-initialised, so a key event carries no character.
    travik::SEvent event{};
    event.EventType = travik::EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = keyCode;
    event.KeyInput.PressedDown = pressed;
    device->postEventFromUser(event, false);
}

void AppTablet::onCharacter(unsigned int codePoint)
{
    Application* app = Application::s_pInstance;
    travik::IDevice* device = app ? app->GetDevice() : nullptr;
    // Rejects 0, which would mean no character, and values beyond the last Unicode code point.
    if (!device || codePoint == 0 || codePoint > 0x10FFFF)
        return;
    travik::SEvent event{};
    event.EventType = travik::EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = 0;
    event.KeyInput.Char = static_cast<wchar_t>(codePoint);
    // A character is posted as a press alone; no release follows it.
    event.KeyInput.PressedDown = true;
    device->postEventFromUser(event, false);
}

// Index 1 is the intro, any other index the logo. The returned pointer refers to m_videoFileName
// and holds only until the next call.
const char* AppTablet::getVideoFileName(int index)
{
    if (index != 1)
    {
        m_videoFileName = m_gAppPath + "/qnlogo.mp4";
        return m_videoFileName.c_str();
    }
    m_videoFileName = m_gAppPath + "/k3intro.mp4";
    // Marks that the intro was reached; nothing in the game reads it back.
    if (FILE* marker = std::fopen((m_gSavPath + "video.sav").c_str(), "w"))
    {
        std::fputc(1, marker);
        std::fclose(marker);
    }
    return m_videoFileName.c_str();
}

FILE* AppTablet::customFopen(const char* path, const char* mode)
{
    if (!path || !mode)
        return nullptr;
    // Plain reads open the path as given. Writes, and reads of a path containing ".sav", go to the
    // save folder under the last path component: "a/b/x.sav" opens "x.sav" there. Just the first
    // mode letter counts, so "r+" is treated as a read.
    if (mode[0] == 'r' && !std::strstr(path, ".sav"))
        return std::fopen(path, mode);
    const char* slash = std::strrchr(path, '/');
    const std::string redirected = m_gSavPath + (slash ? slash : path);
    return std::fopen(redirected.c_str(), mode);
}

int GetConfigFilePath(char* buffer, std::size_t size, const char* name)
{
    return writePath(buffer, size, m_gAppPath, name);
}

int GetSaveFilePath(char* buffer, std::size_t size, const char* name)
{
    return writePath(buffer, size, m_gSavPath, name);
}

int IsNetWorkEnable(int)
{
    // Starts as false, so a query that sets nothing counts as no network.
    bool available = false;
    netstatus_get_availability(&available);
    return available ? 1 : 0;
}

void openBrowser(const char* uri)
{
    if (uri)
        nav_invoke(uri, nullptr);
}
