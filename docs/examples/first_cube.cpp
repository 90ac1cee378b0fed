// One frame of a scene, as a new program draws it: the device with the
// OpenGL ES 2.0 driver brings a scene manager and the built-in materials.
// Needs an OpenGL ES 2.0 context current on this thread (the game's screen
// makes one) and the default effects in the working folder
// (tools/bdaegen/defaulteffects.py writes DefaultEffects.bdae and its shaders).
#include "engine/device/IDevice.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"

using namespace travik;

bool drawFirstCube(const char* screenshot)
{
    IDevice* device = createDevice(video::EDT_OGLES2, {128, 96}, 32, false, true, false, nullptr);
    if (!device || !device->run())
        return false;
    video::IVideoDriver* driver = device->getVideoDriver();
    auto* scene = static_cast<scene::CSceneManager*>(device->getSceneManager());
    auto* camera = static_cast<scene::ICameraSceneNode*>(scene->addSceneNode("camera"));
    camera->setPosition({1.5f, 1.2f, -2.0f});
    camera->setTarget({0, 0, 0});
    auto* cube = static_cast<scene::CMeshSceneNode*>(scene->addSceneNode("cube"));
    auto orange = driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
    orange->setParameterCvt(orange->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u,
                            video::SColor(255, 128, 0, 255));
    cube->getMesh()->setMaterial(0, orange, nullptr);

    driver->beginScene();
    driver->clearBuffers(1 | 2);
    scene->update(0.0f, false);
    scene->drawAll();
    driver->endScene();
    const bool written = driver->getTextureManager()->writeImageToFile(driver->createScreenShot(), screenshot);
    orange = nullptr; // materials go before the device and its driver
    device->drop();
    return written;
}
