// The screen fade of a game state: waits, darkens the screen to black, holds
// it, and brings the picture back. Times in milliseconds.
#pragma once

#include <cstdint>

class FadeEffect
{
public:
    enum eFadeState : std::int32_t
    {
        FADE_IDLE = 0,
        FADE_WAITING = 1,
        FADE_DARKENING = 2,
        FADE_BLACK = 3,
        FADE_BRIGHTENING = 4,
    };

    FadeEffect() = default;

    // A delay of -1 cancels the fade, 0 starts darkening at once. With force,
    // a black fade restarts its hold and a brightening one darkens again from
    // the darkness it had reached.
    void fade(int delay, int fadeTime, int holdTime, bool force);
    // One phase change at most per call; time left over is dropped.
    void update(unsigned int dt);
    // 0..255, the black quad's alpha; 0 while idle or waiting.
    int GetAlpha() const;
    // Draws the black quad over the whole screen through the game scene
    // manager, in states 2 to 4.
    void render();

    std::int32_t m_delay = -1;
    std::int32_t m_fadeTime = 0;
    std::int32_t m_holdTime = 0;
    std::int32_t m_elapsed = 0;
    std::int32_t m_state = FADE_IDLE;
};
