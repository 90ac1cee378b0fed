/*
 * Clears the frame to black when the state is created and again at each render, doing nothing when
 * the game, its device or the video driver is missing.
 */
#include "game/front/GS_Video.h"

#include "engine/device/IDevice.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"

namespace
{

void clearToBlack()
{
    Game* game = Game::s_pInstance;
    travik::IDevice* device = game ? game->GetDevice() : nullptr;
    travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    if (!driver)
        return;
    driver->setClearColor(travik::video::SColor(0, 0, 0, 0));
    driver->clearBuffers(1);
}

} // namespace

void GS_Video::StateCreate()
{
    BaseState::StateCreate();
    clearToBlack();
    m_playing = false;
}

void GS_Video::StateRender()
{
    clearToBlack();
}
