// A movie of the project's SWF writer shown on a 3D screen of a menu scene,
// on Mesa: the career menu of menu 7 is drawn into its screen's render
// target, the screen is drawn by the scene's camera, and the movie's red
// background and blue button appear on the screen's pixels. A touch where
// the picture shows the button reaches the button; one on the red does not.
// The frame is written as "movie_on_screen.png" into the data folder.
#include "UiTestSupport.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/flint_log.h"
#include "engine/collada/CColladaDatabase.h"
#include "flash/render/flint_render_handler_travik.h"
#include "game/base/GameIds.h"
#include "game/front/StateStack.h"
#include "game/front/T_SWFManager.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace travik;

// The movie: 256 x 256 pixels, red, with a blue 100 x 50 button "btn_a" at
// (50, 50) whose release sets "pressed".
const char* const kScreenMovie = R"(
red = w.define_shape(1, bounds=(0, 5120, 0, 5120), fills=[w.solid_fill((255, 0, 0))],
                    records=w.rectangle_records((0, 5120, 0, 5120)))
blue = w.define_shape(2, bounds=(0, 2000, 0, 1000), fills=[w.solid_fill((0, 0, 255))],
                     records=w.rectangle_records((0, 2000, 0, 1000)))
button = w.define_sprite(3, 1, [w.place_object2(1, 2), w.do_action(w.Asm().op('stop').bytes() + b'\x00'),
                                w.show_frame()])
s = w.Asm().push('btn_a').op('get_var').push('onRelease')
s.function('', [], w.Asm().push('_root.pressed', 1).op('set_var'))
s.op('set_member')
m = w.Movie(frame_count=1, frame_size=(0, 5120, 0, 5120))
m.add(red, blue, button, w.place_object2(1, 1),
      w.place_object2(2, 3, name='btn_a', matrix_bytes=w.matrix(translate=(1000, 1000))),
      w.do_action(s.bytes() + b'\x00'), w.show_frame())
for name in ['career_mode_menu.swf', 'main_menu_2d_hud.swf', 'car_selection.swf']:
    m.write(name)
)";

// The screen's material lays the texture across the plane the way the
// desk's ray-cast flags (3: axes swapped, the first mirrored) describe it.
constexpr const char* kVertex = "attribute highp vec4 Vertex;\n"
                                "attribute mediump vec2 TexCoord0;\n"
                                "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                "varying mediump vec2 v_uv;\n"
                                "void main(void)\n"
                                "{\n"
                                "    v_uv = vec2(TexCoord0.x, 1.0 - TexCoord0.y);\n"
                                "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                "}\n";
constexpr const char* kFragment = "uniform sampler2D Texture0;\n"
                                  "varying mediump vec2 v_uv;\n"
                                  "void main(void) { gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb, 1.0); }\n";

constexpr int kWidth = 1024;
constexpr int kHeight = 600;

class MovieOnScreen : public ui_test::GameWithStrings
{
protected:
    boost::intrusive_ptr<video::CMaterial> screenMaterial(video::IVideoDriver* driver)
    {
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*driver->getShaderManager());
        const char* vertexSources[] = {kVertex, nullptr};
        const char* fragmentSources[] = {kFragment, nullptr};
        auto* gles = static_cast<video::COpenGLES2Driver*>(driver);
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, "screen", new video::CGLSLShaderCode("screen", vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode("screen", fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles,
            true));
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
        renderers.beginMaterialRenderer("screen", true);
        renderers.beginTechnique("T", true);
        renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
        renderers.endTechnique(true, 0);
        return video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), "screen");
    }

    // The frame as RGBA bytes, top row first.
    static std::vector<std::uint8_t> readFrame()
    {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<std::uint8_t> flipped(rgba.size());
        const std::size_t row = static_cast<std::size_t>(kWidth) * 4;
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&flipped[row * y], &rgba[row * (kHeight - 1 - y)], row);
        return flipped;
    }
};

TEST_F(MovieOnScreen, TheMovieShowsOnTheScreenAndTakesATouchThere)
{
    ASSERT_TRUE(ui_test::runWriter(kScreenMovie));
    // The Flash renderer's effects, as the game's data holds them.
    ASSERT_TRUE(ui_test::runWriter("import flinteffects, subprocess\n"
                                   "subprocess.check_call([sys.executable, flinteffects.__file__, '.'])"));
    video::IVideoDriver* driver = game->GetDevice()->getVideoDriver();
    scene::CSceneManager* scenes = game->GetDevice()->getSceneManager();
    T_SWFManager* swf = T_SWFManager::GetInstance();
    // The game started its Flash runtime before the effects were there.
    swf->SWFUninit();
    swf->SWFInit();

    // The desk's screen: a plane of side 4 facing +y, seen from above.
    const std::uint32_t format = 1u << video::EVA_POSITION | 1u << video::EVA_TEXCOORD0;
    const auto plane = scene::createPlaneMesh(format, driver, 4.0f, video::SColor(255, 255, 255, 255));
    ASSERT_NE(plane, nullptr);
    plane->setMaterial(0, screenMaterial(driver), nullptr);
    // Turned a third of a turn about y: the touch is measured from the
    // screen's corners as the ray-cast manager finds them (smallest x,
    // largest x, then the first of the others), which with the row's cast
    // flags 3 then land where the texture shows the movie. A screen with an
    // edge along z would leave the corners ambiguous.
    const float third = 3.14159265f / 3.0f;
    const core::quaternion turn(0, -std::sin(third), 0, std::cos(third));
    auto* screen = new scene::CMeshSceneNode(plane, -1, core::vector3df(0, 0, 0), turn, core::vector3df(1, 1, 1));
    screen->setName("MenuOfficeDesk_Screen_node");
    scenes->getRootSceneNode()->addChild(screen);
    screen->setSceneManager(scenes);
    screen->drop();
    auto* camera = new scene::CCameraSceneNode(-1, core::vector3df(0.5f, 6.0f, 0.0f), core::vector3df(0.5f, 0, 0),
                                               false);
    camera->setUpVector(core::vector3df(0, 0, -1));
    camera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    scenes->getRootSceneNode()->addChild(camera);
    camera->drop();
    scenes->setActiveCamera(camera);

    game->GetStateStack()->m_currentMenu = MENU_CAREER;
    swf->SWFUnLoad(false);
    swf->SWFLoad();
    swf->On3DLoad();
    FlashFXHandler* menu = swf->GetFxByByFlashFile(FLASH_FILE_CAREER_MODE_MENU);
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->m_2D);
    ASSERT_EQ(swf->m_planeSlot[2], 0);

    ASSERT_TRUE(driver->beginScene());
    driver->setClearColor(video::SColor(0, 0, 0, 255));
    driver->clearBuffers(3);
    swf->SWFRender(true);
    scenes->update(16.0f, false);
    scenes->drawAll(nullptr);
    glFinish();
    const std::vector<std::uint8_t> frame = readFrame();
    driver->endScene();
    ASSERT_TRUE(test::writeRgbaPng((m_gAppPath + "movie_on_screen.png").c_str(), frame, kWidth, kHeight));

    // The screen shows red with a blue patch; the black around it stays.
    auto at = [&](int x, int y) { return &frame[(static_cast<std::size_t>(y) * kWidth + x) * 4]; };
    int red = 0;
    int blueX = -1;
    int blueY = -1;
    int redX = -1;
    int redY = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const std::uint8_t* p = at(x, y);
            if (p[0] > 200 && p[1] < 40 && p[2] < 40)
            {
                ++red;
                redX = x;
                redY = y;
            }
            if (p[2] > 200 && p[0] < 40 && p[1] < 40 && blueX < 0)
            {
                blueX = x + 4;
                blueY = y + 4;
            }
        }
    EXPECT_GT(red, 10000);
    ASSERT_GE(blueX, 0) << "the button is on the screen";
    EXPECT_EQ(at(2, 2)[0], 0);

    // A tap where the picture shows blue reaches the button.
    flint::as_value pressed;
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, blueX, blueY, 0);
    swf->SWFUpdate(0);
    swf->SWFDispatchTouchEvent(TOUCH_RELEASE, blueX, blueY, 0);
    swf->SWFUpdate(0);
    EXPECT_TRUE(menu->GetFlashRoot()->get_member(flint::rt_stringi("pressed"), &pressed))
        << "tap at " << blueX << "," << blueY << " gave movie " << swf->m_touchPositions[2][0][0] << ","
        << swf->m_touchPositions[2][0][1];

    // A tap on the red misses it.
    menu->GetFlashRoot()->set_member(flint::rt_stringi("pressed"), flint::as_value());
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, redX, redY, 1);
    swf->SWFUpdate(0);
    swf->SWFDispatchTouchEvent(TOUCH_RELEASE, redX, redY, 1);
    swf->SWFUpdate(0);
    flint::as_value after;
    menu->GetFlashRoot()->get_member(flint::rt_stringi("pressed"), &after);
    EXPECT_TRUE(after.is_undefined()) << "tap at " << redX << "," << redY;

    swf->SWFRelease3DRenderTargets(true);
    screen->remove();
    scenes->setActiveCamera(nullptr);
    camera->remove();
    swf->SWFUninit();
}

} // namespace
