// What starts and stops the track's colour flash: takedowns, crashes and
// ferovin mode with its side effects (the post effects' ferovin and impact
// blur state, the trail texture, the nitro line and the hyper-speed sound).
// The post-effect state and the effects live above the track (game/fx), so
// the race hands them in as FlashHooks.
#pragma once

#include "game/track/MaterialEffects.h"

#include <cstdint>
#include <functional>

struct FlashHooks
{
    // The post effects' shared state (k_isFerovinModeActive and the rest).
    bool* ferovinModeActive = nullptr;
    std::int32_t* ferovinState = nullptr;
    std::uint32_t* ferovinTimeToFinish = nullptr;
    bool* blurImpactActive = nullptr;
    std::int32_t* blurImpactState = nullptr;
    float* blurImpactValue = nullptr;
    float* blurImpactCenterX = nullptr;
    float* blurImpactCenterY = nullptr;
    // Each may be empty.
    std::function<void()> activateRadialBlur;
    std::function<void(int)> swapTrailTexture; // trail texture entry 0 or 2
    std::function<void(bool)> activateNitroLine;
    std::function<void(bool)> hyperSpeedSound; // start at the player car / stop over 1400 ms
    std::function<std::uint32_t()> nowMs;
    bool useFerovinNitro = false;
};

// The track record's colour triples (0xRRGGBB for A, B, C).
struct TrackFlashColors
{
    int takedown[3] = {};
    int crash[3] = {};
    int ferovin[3] = {};
};

class TrackFlashEffects
{
public:
    TrackFlashEffects(MaterialEffectManager& effects, const TrackFlashColors& colors, FlashHooks hooks)
        : m_effects(effects), m_colors(colors), m_hooks(std::move(hooks))
    {
    }
    void SetFerovinModeActivated(bool on, bool count);
    void SetTakeDownEffect(bool on);
    void SetCrashEffect(bool on);
    void ResetTrack();

    bool m_ferovinActive = false;
    int m_ferovinActivations = 0;

private:
    MaterialEffectManager& m_effects;
    TrackFlashColors m_colors;
    FlashHooks m_hooks;
};
