/*
 * Holds the static quality settings and the tables they are filled from. SetupGameForDevice turns
 * the video driver into a device type, copies that type's column into the static members, then
 * checks the device's window for a small screen. Until it runs, the members keep the initial
 * values given here. The window check needs a game with a device and a video driver; without them
 * the table values are still copied but the screen flag stays as it was.
 */
#include "game/base/DeviceConfig.h"

#include "engine/device/IDevice.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"

namespace
{

constexpr int kTypes = DeviceConfig::DEVICE_TYPE_COUNT;

// The rows are the menu, gameplay and default levels, in that order. Type 1 gets 3, 2, 2 and type
// 2 gets 3, 3, 3.
const std::int32_t CarLOD[3][kTypes] = {
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {2, 2, 3, 3, 3, 2, 2, 3, 3, 3, 3},
    {2, 2, 3, 3, 3, 2, 2, 3, 3, 3, 3},
};
const bool DrawInteriorInGameplay[kTypes] = {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1};
const bool LowResPlatform[kTypes] = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
const float DefaultGameplayFarClip[kTypes] = {70000,  70000,  150000, 100000, 150000, 70000,
                                              70000,  150000, 150000, 150000, 150000};
// The empty initialiser makes each element false, so the set-up turns mesh shadows off although
// the member starts as true.
const bool UseMeshShadow[kTypes] = {};
const bool UseDynamicScreenRatio[kTypes] = {};
const bool UseFerovinNitro[kTypes] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const bool UseRoadReflexion[kTypes] = {};
const bool UseGarageReflection[kTypes] = {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1};
const bool UseOneCarModel[kTypes] = {};
const bool UsePlayerParticules[kTypes] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const float CarParticleMultiplier[kTypes] = {0.5f, 0.5f, 1.0f, 0.7f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
const bool UseCarMorphMesh[kTypes] = {0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1};
const bool UseFullSounds[kTypes] = {0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 1};
const std::int32_t NbRaceCarAudio[kTypes] = {2, 2, 2, 1, 3, 2, 2, 3, 3, 3, 3};
const std::int32_t TrailLengths[2][kTypes] = {
    {16, 16, 24, 24, 24, 16, 16, 24, 24, 24, 24},
    {5, 5, 6, 6, 6, 5, 5, 6, 6, 6, 6},
};
const float NearClipDistance[kTypes] = {35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35};
const float CrashAmplitudeMultiplier[kTypes] = {1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
const float TrackLODFactor[kTypes] = {-1, -1, -1, 0.4f, -1, -1, -1, -1, -1, 0.4f, -1};

} // namespace

// -1 means no type has been chosen yet, and is not a valid column.
std::int32_t DeviceConfig::s_DeviceType = -1;
std::int32_t DeviceConfig::s_MenuCarLOD = 3;
std::int32_t DeviceConfig::s_GameplayCarLOD = 3;
std::int32_t DeviceConfig::s_DefaultCarLOD = 3;
bool DeviceConfig::s_DrawInteriorIngameplay = false;
bool DeviceConfig::s_isLowResPlatform = false;
float DeviceConfig::s_GameplayFarClip = DeviceConfig::DEFAULT_FAR_CLIP_FIXED;
bool DeviceConfig::s_useMeshShadow = true;
bool DeviceConfig::s_useDynamicScreenRatio = false;
bool DeviceConfig::s_useFerovinNitro = false;
bool DeviceConfig::s_useRoadReflexion = false;
bool DeviceConfig::s_useGarageReflection = false;
bool DeviceConfig::s_useOneCarModel = false;
bool DeviceConfig::s_usePlayerParticules = true;
bool DeviceConfig::s_useAIParticules = true;
float DeviceConfig::s_carParticleMultiplier = 1.0f;
bool DeviceConfig::s_useCarMorphMesh = false;
bool DeviceConfig::s_useFullSounds = true;
std::int32_t DeviceConfig::s_nbRaceCarAudio = 0;
std::int32_t DeviceConfig::s_skidMarksTrailLength = 24;
std::int32_t DeviceConfig::s_nitroTrailLength = 6;
float DeviceConfig::s_nearClipDistance = 35.0f;
float DeviceConfig::s_crashAmplitudeModifier = 1.0f;
float DeviceConfig::s_renderTargetScreenRatio = 1.0f;
bool DeviceConfig::s_isCarViewer = false;
bool DeviceConfig::s_isLowResScreen = false;
float DeviceConfig::s_GameplayFactorLOD = 0.6f;

// Each row falls from the largest limit to the smallest. The first, 225000000, is 15000 squared;
// the second is 15000000 for type 1 and 27500000 for type 2.
const float DeviceConfig::aLODTable[DEVICE_TYPE_COUNT][3] = {
    {225000000.0f, 15000000.0f, 7500000.0f},  {225000000.0f, 15000000.0f, 7500000.0f},
    {225000000.0f, 27500000.0f, 15000000.0f}, {225000000.0f, 27500000.0f, 15000000.0f},
    {225000000.0f, 27500000.0f, 15000000.0f}, {225000000.0f, 15000000.0f, 7500000.0f},
    {225000000.0f, 15000000.0f, 7500000.0f},  {225000000.0f, 27500000.0f, 15000000.0f},
    {225000000.0f, 27500000.0f, 15000000.0f}, {225000000.0f, 27500000.0f, 15000000.0f},
    {225000000.0f, 27500000.0f, 15000000.0f},
};

void DeviceConfig::SetupGameForDevice()
{
    // The result is 1 or 2, both within the 11 columns, so the lookups below need no range check.
    const int type = AppHost::m_DriverType == 1 ? 2 : 1;
    s_DeviceType = type;
    if (Game* game = Game::s_pInstance)
        game->m_deviceType = type;
    s_MenuCarLOD = CarLOD[0][type];
    s_GameplayCarLOD = CarLOD[1][type];
    s_DefaultCarLOD = CarLOD[2][type];
    // Must follow the gameplay level's assignment, which it reads. Type 2 has flag 1 and level 3,
    // giving true; type 1 has flag 0 and level 2, giving false.
    s_DrawInteriorIngameplay = DrawInteriorInGameplay[type] && s_GameplayCarLOD == 3;
    s_isLowResPlatform = LowResPlatform[type];
    s_GameplayFarClip = DefaultGameplayFarClip[type];
    s_useMeshShadow = UseMeshShadow[type];
    s_useDynamicScreenRatio = UseDynamicScreenRatio[type];
    s_useFerovinNitro = UseFerovinNitro[type];
    s_useRoadReflexion = UseRoadReflexion[type];
    s_useGarageReflection = UseGarageReflection[type];
    s_useOneCarModel = UseOneCarModel[type];
    s_usePlayerParticules = UsePlayerParticules[type];
    s_useAIParticules = false;
    s_carParticleMultiplier = CarParticleMultiplier[type];
    s_useCarMorphMesh = UseCarMorphMesh[type];
    s_useFullSounds = UseFullSounds[type];
    s_nbRaceCarAudio = NbRaceCarAudio[type];
    s_skidMarksTrailLength = TrailLengths[0][type];
    s_nitroTrailLength = TrailLengths[1][type];
    s_nearClipDistance = NearClipDistance[type];
    s_crashAmplitudeModifier = CrashAmplitudeMultiplier[type];
    s_renderTargetScreenRatio = 0.9f;

    // The screen the driver draws to is the device's window.
    const Game* game = Game::s_pInstance;
    if (game && game->m_device && game->m_device->getVideoDriver())
    {
        const auto& size = game->m_device->getCreationParameters().WindowSize;
        // Both sides must fit: 480 x 320 counts as low resolution, 320 x 480 does not. The flag is
        // never lowered here, so a later call with a larger window leaves it true.
        if (size.width <= 480 && size.height <= 320)
            s_isLowResScreen = true;
    }
    AppHost::m_CheckForMipmap = s_isLowResScreen;
}

float DeviceConfig::GetDeviceFactorLOD()
{
    // Before the set-up the type is -1, which would index in front of the table.
    if (s_DeviceType < 0 || s_DeviceType >= DEVICE_TYPE_COUNT)
        return -1.0f;
    // Types 1 and 2, the ones the set-up picks, both read -1; only columns 3 and 9 hold 0.4.
    return TrackLODFactor[s_DeviceType];
}
