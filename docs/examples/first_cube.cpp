// A first program: a textured cube lit by one light, drawn once and written
// to a picture.
//
//     first_cube TEXTURE OUTPUT.png
//
// The device brings what the program needs: an off-screen OpenGL ES 2.0
// context when no window's context is current, the scene manager with its
// node factories, and the built-in effects, among them "Lit Textured", lit
// by the scene's first light and its ambient light. A new camera node looks
// along +z.
#include "engine/collada/CColladaDatabase.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/textures/CTextureManager.h"

using namespace travik;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    IDevice* device = createDevice(video::EDT_OGLES2, {256, 192}, 32, false, true, false, nullptr);
    if (!device)
        return 1;
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::CSceneManager* scene = device->getSceneManager();
    scene->addSceneNode("camera")->setPosition({0.0f, 0.0f, -2.5f});
    scene->addSceneNode("light")->setPosition({-3.0f, 4.0f, -3.5f});
    scene->setAmbientLight(video::SColorf(0.2f, 0.2f, 0.2f));
    scene::IMeshSceneNode* cube = scene->addMeshSceneNode("cube");
    if (!cube)
        return 1;
    cube->setRotation(core::quaternion(core::vector3df(0.5f, 0.7f, 0.0f)));
    auto material = video::CMaterial::allocate(
        collada::CColladaDatabase("DefaultEffects.bdae").constructEffect(driver, "Lit Textured"));
    material->setParameter(material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE), 0u,
                           driver->getTexture(argv[1], nullptr));
    cube->getMesh()->setMaterial(0, material, nullptr);
    driver->beginScene();
    driver->clearBuffers(1 | 2);
    scene->update(0.0f, false);
    scene->drawAll();
    driver->endScene();
    const bool written = driver->getTextureManager()->writeImageToFile(driver->createScreenShot(), argv[2]);
    device->drop();
    return written ? 0 : 1;
}
