// The unlocks screen after a race that unlocked something: the pending
// notices of the unlock manager shown one after another in the unlocks
// movie, a new car as a 3D model drawn inside the movie, voice lines and a
// jingle with each notice; when none is left the next-event or retry
// screen follows.
#pragma once

#include "engine/core/math/vector3d.h"
#include "game/front/BaseState.h"

#include <cstdint>

class RaceCar;
struct UnlockInfos;
namespace flint
{
struct render_state;
}
namespace travik::scene
{
class ISceneNode;
}

class GP_Unlock : public GP_Base
{
public:
    static constexpr int FLASH_UNLOCKS = 14;
    // Sounds.
    static constexpr int VFX_CAR_FIRST = 98;
    static constexpr int VFX_CAR_OTHER = 186; // 186 to 190
    static constexpr int VFX_DECAL_FIRST = 99;
    static constexpr int VFX_DECAL_OTHER = 191;
    static constexpr int VFX_KIT_FIRST = 100;
    static constexpr int VFX_KIT_OTHER = 192;
    static constexpr int VFX_CAR_NAME = 212; // + car id
    static constexpr int SFX_JINGLE = 625;

    GP_Unlock();

    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteGPClose() override;

    // 0 for no notice; otherwise shows it and answers 1.
    int SendNextUnlock(UnlockInfos* notice);
    // The next notice, or the next screen when none is left.
    void NextUnlock();
    static void RenderUnlockedCar(flint::render_state& state, void* page);

    // The unlock page's own draw: seed x 1664525 + 1013904223, the high 16
    // bits; over the game's random source.
    static int getRand();

    travik::core::vector3df m_carPosition;
    travik::core::vector3df m_carRotation;
    travik::scene::ISceneNode* m_scene = nullptr;
    RaceCar* m_car = nullptr;

private:
    void play(int sound);
    void playVoice(int first, int other, int otherCount);
    void showCar(int catalogueIndex);
};
