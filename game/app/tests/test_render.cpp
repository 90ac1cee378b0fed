// The frame's render in the main menu: the garage car's reflection is drawn
// with the car and the lights mirrored, and everything is put back; the
// scene's near range is drawn over the far range's depth (on Mesa).
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/front/StateStack.h"
#include "game/fx/CustomSceneManager.h"
#include "game/ui/GS_MenuMain.h"

#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace
{

// A car that notes, each time a draw walk registers it, where the light
// stands and how the car is scaled.
class WatchingCar : public travik::scene::CEmptySceneNode
{
public:
    explicit WatchingCar(travik::scene::ISceneNode* light) : CEmptySceneNode(-1), m_light(light) {}

    bool onRegisterSceneNode() override
    {
        seen.emplace_back(m_light->getAbsolutePosition().y, getScale().y);
        return true;
    }

    std::vector<std::pair<float, float>> seen;

private:
    travik::scene::ISceneNode* m_light;
};

// A light that counts the draw walks that register it.
class CountingLight : public travik::scene::CLightSceneNode
{
public:
    using CLightSceneNode::CLightSceneNode;
    bool onRegisterSceneNode() override
    {
        ++registrations;
        return CLightSceneNode::onRegisterSceneNode();
    }
    int registrations = 0;
};

class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        game->SetCurrentMenu(3, true);
        game->GetStateStack()->DoStateChange();
        ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_MenuMain"));
        travik::scene::ISceneNode* root = game->GetSceneManager()->getRootSceneNode();
        light = new CountingLight(-1, {5.0f, 10.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 100.0f);
        root->addChild(light);
        light->drop();
        car = new WatchingCar(light);
        root->addChild(car);
        car->drop();
        // The game's scene manager draws nothing without a camera.
        auto* camera = new travik::scene::CCameraSceneNode(-1, {0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 0.0f}, false);
        root->addChild(camera);
        camera->drop();
        game->GetSceneManager()->setActiveCamera(camera);
        root->updateAbsolutePosition(true);
    }
    void TearDown() override
    {
        static_cast<GS_MenuMain*>(game->GetCurrentState())->m_pCar = nullptr;
        delete shown;
        Application::DestroyInstance();
    }
    // The menu's garage car is a race car whose root node is the watched node.
    void showCar()
    {
        shown = new RaceCar();
        car->grab();
        shown->m_rootNode = car;
        static_cast<GS_MenuMain*>(game->GetCurrentState())->m_pCar = shown;
    }

    Game* game = nullptr;
    CountingLight* light = nullptr;
    WatchingCar* car = nullptr;
    RaceCar* shown = nullptr;
};

TEST_F(Render, GarageReflectionMirrorsTheCarAndLightsThenPutsThemBack)
{
    showCar();
    ASSERT_TRUE(DeviceConfig::s_useGarageReflection);
    game->GameRender();
    ASSERT_FALSE(car->seen.empty());
    EXPECT_EQ(car->seen.front(), std::make_pair(-10.0f, -1.0f));
    EXPECT_EQ(car->seen.back(), std::make_pair(10.0f, 1.0f));
    EXPECT_EQ(light->getAbsolutePosition(), travik::core::vector3df(5.0f, 10.0f, 2.0f));
    EXPECT_EQ(car->getScale(), travik::core::vector3df(1.0f, 1.0f, 1.0f));
    // The lone car's walk registers the scene's lights as well, then the
    // whole scene registers them again.
    EXPECT_EQ(light->registrations, 2);
}

TEST_F(Render, WithoutTheSwitchesOnlyTheSceneIsDrawn)
{
    showCar();
    EnableMirroredCar = false;
    game->GameRender();
    EnableMirroredCar = true;
    ASSERT_FALSE(car->seen.empty());
    for (const auto& seen : car->seen)
        EXPECT_EQ(seen, std::make_pair(10.0f, 1.0f));
}

// A quad in one of the game scene's ranges, drawn straight in GL over the
// left half (x in NDC from -1 to `right`) of the frame at a fixed depth (z
// in NDC), writing depth and testing it with GL_LESS: it sees what depth the
// frame holds when its range is drawn, whatever the range's projection.
class DepthQuad : public travik::scene::CEmptySceneNode
{
public:
    DepthQuad(std::uint32_t pass, float right, float z, const float (&colour)[3])
        : CEmptySceneNode(-1), m_pass(pass), m_right(right), m_z(z), m_colour{colour[0], colour[1], colour[2]}
    {
    }
    bool onRegisterSceneNode() override
    {
        getSceneManager()->registerNodeForRendering(
            this, nullptr, nullptr, static_cast<travik::scene::E_SCENE_NODE_RENDER_PASS>(m_pass), nullptr, 0);
        return true;
    }
    const travik::core::aabbox3d<float>& getTransformedBoundingBox() const override { return m_box; }
    void render(void*) override
    {
        GLint program = 0, buffer = 0, depthFunc = 0;
        GLboolean depthMask = GL_TRUE;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        const bool depthTest = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND),
                   cull = glIsEnabled(GL_CULL_FACE);
        if (m_program == 0)
            m_program = makeProgram();
        glUseProgram(m_program);
        glUniform3f(glGetUniformLocation(m_program, "c"), m_colour[0], m_colour[1], m_colour[2]);
        const float quad[] = {-1, -1, m_z, m_right, -1, m_z, -1, 1, m_z, m_right, 1, m_z};
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, quad);
        glEnableVertexAttribArray(0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        // The driver keeps its own record of the GL state: it is put back.
        glUseProgram(static_cast<GLuint>(program));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
        glDepthFunc(static_cast<GLenum>(depthFunc));
        glDepthMask(depthMask);
        (depthTest ? glEnable : glDisable)(GL_DEPTH_TEST);
        (blend ? glEnable : glDisable)(GL_BLEND);
        (cull ? glEnable : glDisable)(GL_CULL_FACE);
    }
    ~DepthQuad() override
    {
        if (m_program != 0)
            glDeleteProgram(m_program);
    }

private:
    static GLuint makeProgram()
    {
        const auto shader = [](GLenum kind, const char* text) {
            const GLuint id = glCreateShader(kind);
            glShaderSource(id, 1, &text, nullptr);
            glCompileShader(id);
            return id;
        };
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader(GL_VERTEX_SHADER, "attribute vec3 p; void main() { gl_Position = vec4(p, 1.0); }"));
        glAttachShader(program, shader(GL_FRAGMENT_SHADER,
                                       "uniform mediump vec3 c; void main() { gl_FragColor = vec4(c, 1.0); }"));
        glBindAttribLocation(program, 0, "p");
        glLinkProgram(program);
        return program;
    }

    std::uint32_t m_pass;
    float m_right;
    float m_z;
    float m_colour[3];
    GLuint m_program = 0;
    travik::core::aabbox3d<float> m_box = travik::core::aabbox3d<float>(-1, -1, -1, 1, 1, 1);
};

// The main menu without a garage car: the far range draws green over the
// frame's left half near the front of the depth range (depth 0.2), then the
// near range red over the whole frame behind it (depth 0.5). The scene keeps
// the far range's depth for the near range, so the left half stays green
// and only the right half turns red; a depth clear between the ranges would
// let the red cover everything.
TEST_F(Render, TheMenusNearRangeIsDrawnOverTheFarRangesDepthWithoutAGarageCar)
{
    ASSERT_EQ(static_cast<GS_MenuMain*>(game->GetCurrentState())->GetGarageCarNode(), nullptr);
    ASSERT_NE(dynamic_cast<CustomSceneManager*>(game->GetSceneManager()), nullptr);
    travik::scene::ISceneNode* root = game->GetSceneManager()->getRootSceneNode();
    const float green[3] = {0, 1, 0}, red[3] = {1, 0, 0};
    for (auto* quad : {new DepthQuad(GAME_PASS_LOW_RES, 0.0f, -0.6f, green), new DepthQuad(GAME_PASS_LEVEL, 1.0f, 0.0f, red)})
    {
        root->addChild(quad);
        quad->drop();
    }
    root->updateAbsolutePosition(true);
    game->GameRender();
    std::vector<std::uint8_t> pixels(1024 * 600 * 4);
    glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 1024 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    for (const int y : {100, 300, 500})
    {
        for (const int x : {100, 400})
        {
            EXPECT_LT(at(x, y)[0], 40) << x << ", " << y << ": the far range's depth was cleared";
            EXPECT_GT(at(x, y)[1], 215) << x << ", " << y;
        }
        for (const int x : {600, 900})
        {
            EXPECT_GT(at(x, y)[0], 215) << x << ", " << y;
            EXPECT_LT(at(x, y)[1], 40) << x << ", " << y;
        }
    }
}

} // namespace
