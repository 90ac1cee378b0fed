// The tablet's services on Linux: which backend runs them, and the controls
// that the launcher and the tests have over them.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nl::platform
{

enum class Backend
{
    Headless, // Mesa surfaceless pbuffer, scripted event feed
    Desktop,  // SDL2 window on X11
};

// Selects the backend; call once before any service is used.
void setBackend(Backend backend);
Backend backend();

// Counts the frames the window has presented; when a limit is set and reached,
// the navigator asks the application to exit.
void setFrameLimit(int frames);
void windowPosted();

// Observable traces of what the program asked of the platform.
struct Trace
{
    int eventReads = 0; // bps_get_event calls that reached the queue
    int accelerometerReads = 0;
    int accelerometerFrequency = 0;
    int framesPosted = 0;
    std::vector<std::string> invokedUris;             // nav_invoke calls that were accepted
    std::vector<std::string> videoContexts;           // media renderer contexts created, by name
    std::vector<std::string> videoInputs;             // files attached to the media renderer, in order
    std::vector<std::string> seeks;                   // mmr_seek positions, in order
    std::map<int, std::vector<int>> windowProperties; // last value of each property set
};
Trace& trace();

// The desktop's own clipboard (SDL on X11), text in UTF-8, whichever backend
// runs. Writing answers false and reading nothing when no display can be
// reached; reading also answers nothing when the clipboard holds no text.
bool setSystemClipboard(const std::string& text);
std::optional<std::string> systemClipboard();

// Forgets every queued event, script and trace; tests call it between cases.
void reset();

} // namespace nl::platform
