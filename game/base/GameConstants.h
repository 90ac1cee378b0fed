// The values every game module shares: the random draws, the camera presets
// and the camera, crash and shake constants, the effect colours, and the ids
// of the game's network messages.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector3d.h"
#include "game/base/GameClock.h"

#include <cstdint>

// 0 to 65535.
inline int getRand()
{
    return static_cast<int>(GameRandom::Advance() >> 16);
}

// lo to hi, both included; lo when the range is empty.
inline int getRand(int lo, int hi)
{
    const long long span = static_cast<long long>(hi) - lo + 1;
    if (span <= 0)
        return lo;
    return static_cast<int>(lo + getRand() % span);
}

// lo to hi, both included: the 16 bits scaled by 65537 / 2^32.
inline float getRand(float lo, float hi)
{
    return lo + (hi - lo) * (static_cast<float>(GameRandom::Advance() >> 16) * 1.5259022e-5f);
}

using vector3df = travik::core::vector3d<float>;

inline vector3df CameraPosOverride(0.0f, 0.0f, 0.0f);
inline vector3df CameraTarOverride(0.0f, 0.0f, 0.0f);
inline vector3df CameraShakeOverride(0.0f, 0.0f, 0.0f);
inline const vector3df CAM_NITRO_POS_OFFSET_1(0.0f, 10.0f, -15.0f);
inline const vector3df CAM_NITRO_POS_OFFSET_2(0.0f, 10.0f, -25.0f);
inline const vector3df CAM_NITRO_POS_OFFSET_3(0.0f, 0.0f, -10.0f);
inline const vector3df CAM_SHAKE_SPEED_MAX(0.3f, 0.3f, 0.25f);
inline const vector3df CAM_SHAKE_NITRO_BOOST_1(0.1f, 2.5f, 0.0f);
inline const vector3df CAM_SHAKE_NITRO_BOOST_2(0.2f, 3.5f, 0.0f);
inline const vector3df CAM_SHAKE_NITRO_BOOST_3(0.3f, 4.0f, 0.0f);
inline const vector3df CAM_SHAKE_NITRO_RESIDUAL_1(0.25f, 0.0f, 0.0f);
inline const vector3df CAM_SHAKE_NITRO_RESIDUAL_2(0.5f, 0.0f, 0.0f);
inline const vector3df CAM_SHAKE_NITRO_RESIDUAL_3(0.65f, 0.0f, 0.0f);
inline const vector3df CAM_DISPLACEMENT_MAX(9.0f, 0.0f, 6.0f);

inline constexpr int CRASHCAM_TOTAL_TIME = 2500;
inline constexpr int TAKEDOWNCAM_TOTAL_TIME = 2000;
inline constexpr int CAMERA_SHAKE_JUMP_TIMER = 200;
inline constexpr int CAMERA_SHAKE_JUMP_MIN_TIME_IN_AIR = 100;
inline constexpr int CRASHAI_TOTAL_TIME = 3000;
inline constexpr int CRASHTRAFFIC_TOTAL_TIME = 2000;

// One camera position preset: field of view and roll in degrees, position
// and target relative to the car, and three flags (an unread one, the spring
// motion, the player's car shown).
struct sCamPosData
{
    float fov;
    float roll;
    float posX, posY, posZ;
    float tgtX, tgtY, tgtZ;
    std::uint8_t flag0;
    std::uint8_t springMotion;
    std::uint8_t showPlayerCar;
};

inline constexpr int CAM_POSITION_COUNT = 40;
extern const sCamPosData aCamPosData[CAM_POSITION_COUNT];

inline constexpr travik::video::SColorf SPARK_COLOR(0.9f, 0.75f, 0.4f, 1.0f);
inline constexpr travik::video::SColorf WHITE_COLOR(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr travik::video::SColorf SNOW_COLOR(0.8f, 0.8f, 0.85f, 1.0f);
inline constexpr travik::video::SColorf MUD_COLOR(0.4f, 0.25f, 0.1f, 1.0f);
inline constexpr travik::video::SColorf GRASS_COLOR(0.27f, 0.47f, 0.12f, 1.0f);
inline constexpr travik::video::SColorf SAND_COLOR(1.0f, 0.9f, 0.7f, 1.0f);
inline constexpr travik::video::SColorf NITRO_FLAME_1_COLOR(0.455f, 0.313f, 1.0f, 1.0f);
inline constexpr travik::video::SColorf NITRO_FLAME_2_COLOR(0.39f, 1.0f, 0.47f, 1.0f);
inline constexpr travik::video::SColorf NITRO_FLAME_3_COLOR(0.125f, 0.47f, 1.0f, 1.0f);
inline constexpr travik::video::SColor FEROVIN_NITRO_TRAIL_COLOR(0, 100, 255, 255);
inline constexpr travik::video::SColor FEROVIN_SKID_MARK_COLOR(200, 10, 10, 100);

inline constexpr travik::video::SColor LENS_FLARE_COLOR[7] = {
    {153, 153, 204, 255}, {153, 153, 204, 255}, {204, 204, 255, 128}, {230, 128, 102, 26},
    {186, 128, 237, 209}, {153, 128, 204, 128}, {128, 128, 179, 128},
};
