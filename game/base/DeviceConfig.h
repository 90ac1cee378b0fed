// The quality settings of the device the game runs on, chosen once at
// start-up from per-device tables and read directly by the cars, cameras,
// effects, the track scene and the sound manager.
#pragma once

#include <cstdint>

class DeviceConfig
{
public:
    static constexpr int DEVICE_TYPE_COUNT = 11;

    // Device type 2 with the OpenGL ES 2 driver, 1 otherwise; fills every
    // setting from the type's column and notes a low-resolution screen.
    static void SetupGameForDevice();
    // The track level-of-detail factor of the device, -1 where it has none.
    static float GetDeviceFactorLOD();

    static std::int32_t s_DeviceType;
    static std::int32_t s_MenuCarLOD;
    static std::int32_t s_GameplayCarLOD;
    static std::int32_t s_DefaultCarLOD;
    static bool s_DrawInteriorIngameplay;
    static bool s_isLowResPlatform;
    static float s_GameplayFarClip;
    static bool s_useMeshShadow;
    static bool s_useDynamicScreenRatio;
    static bool s_useFerovinNitro;
    static bool s_useRoadReflexion;
    static bool s_useGarageReflection;
    static bool s_useOneCarModel;
    static bool s_usePlayerParticules;
    static bool s_useAIParticules;
    static float s_carParticleMultiplier;
    static bool s_useCarMorphMesh;
    static bool s_useFullSounds;
    static std::int32_t s_nbRaceCarAudio;
    static std::int32_t s_skidMarksTrailLength;
    static std::int32_t s_nitroTrailLength;
    static float s_nearClipDistance;
    static float s_crashAmplitudeModifier;
    static float s_renderTargetScreenRatio;
    static bool s_isCarViewer;
    static bool s_isLowResScreen;
    static float s_GameplayFactorLOD;

    static constexpr float DEFAULT_FAR_CLIP_FIXED = 100000.0f;
    // Squared distances of the race car's three levels of detail, per type.
    static const float aLODTable[DEVICE_TYPE_COUNT][3];
};
