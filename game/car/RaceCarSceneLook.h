// What a race car's looks need of the race scene it drives in: the two
// trails its skid marks and nitro streaks join, the rank-marker textures,
// the road surfaces' reflection textures, the track's light switches and
// the scene's shadow and light hooks for the player's car. The race fills
// one per race and names it as current before its cars are built; a car
// built while none is current (the garage's car) has no wheel effects,
// damage effects, flames or trails.
#pragma once

#include "engine/core/math/vector3d.h"

#include <boost/intrusive_ptr.hpp>

#include <functional>

class Trail;

namespace travik::scene
{
class ISceneNode;
}
namespace travik::video
{
class ITexture;
}

struct RaceCarSceneLook
{
    static constexpr int RANK_TEXTURES = 6;
    static constexpr int REFLECTION_TEXTURES = 15;
    // The surface whose reflection the ferovin mode shows.
    static constexpr int FEROVIN_REFLECTION = 13;

    // The scene's skid-mark trail and nitro-streak trail (the scene owns
    // them; they outlive the race's cars).
    Trail* skidTrail = nullptr;
    Trail* nitroTrail = nullptr;
    // "rank_1.tga" to "rank_6.tga".
    boost::intrusive_ptr<travik::video::ITexture> rankTextures[RANK_TEXTURES];
    // One reflection texture per surface material index.
    boost::intrusive_ptr<travik::video::ITexture> reflectionTextures[REFLECTION_TEXTURES];
    // The sun the player's soft shadow leans away from (world position).
    travik::core::vector3df sunPosition{0.0f, 0.0f, 0.0f};
    // Where the impact flash hangs (the scene manager's root when null).
    travik::scene::ISceneNode* effectsRoot = nullptr;
    // The scene's branch of car models; a car's model hangs there (the
    // scene manager's root when null).
    travik::scene::ISceneNode* carsNode = nullptr;
    // The track's record: the cars' light follows the place they drive
    // through; the stop lamps stay lit (info word 3).
    bool carLight = false;
    bool stopLightsOn = false;
    // The game runs the race state (not a menu state around the race).
    bool raceState = true;
    // The player's car in shade (on, light factor, shadow factor) and the
    // light colour that follows it (bytes red, green, blue, alpha; factor).
    std::function<void(bool, float, float)> setCarInShadow;
    std::function<void(const unsigned char (&)[4], float)> setLightColor;

    // The look of the race being built; null outside races.
    static RaceCarSceneLook* s_current;
};
