// The loading screen: a movie shown while the game changes state. The menu
// loading screen is drawn from inside long loads by DisplayFrame, at most one
// frame per 100 ms, each frame running the engine device once so that its
// main-thread tasks go on. The race loading screen is drawn by the race state
// inside its own frames while the track loads in stages.
#pragma once

#include <cstdint>

namespace flint
{
class FlashFX;
}

namespace Loading
{

void Init();
// Unloads the movie.
void Uninit();
// Loads the race or the menu loading movie, fills it and makes it current.
void Start(bool race);
void Stop();
// Draws a frame of the menu loading screen when one is due.
void DisplayFrame();
// Advances and draws the loading movie inside the caller's frame.
void DisplayLoadingFrame();
bool IsOverWriteTexture();
bool NeedRemoveTexture();
void SetLoadingString(bool race);

bool IsLoading();
bool IsRaceLoading();
// The time of the last frame DisplayFrame drew (game clock, ms).
std::uint32_t LastFrameTime();
// The movie player of the loading screen, made on first use.
flint::FlashFX& GetFlashFX();

// The file of the menu loading movie for a device type, and of the race one.
const char* MovieFile(bool race, int deviceType);

} // namespace Loading
