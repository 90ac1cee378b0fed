// Touch picking on Mesa: a scene of two cubes and a movie screen drawn by the
// game's GL driver; touches at the pixels where each object was drawn pick
// that object, and touches on the screen give the movie pixel under them.
// The box test and the screen's corner mapping follow hand-worked tables.
#include "engine/device/IDevice.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "game/level/RayCastManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{

using travik::core::line3df;
using travik::core::vector3df;
namespace scene = travik::scene;
namespace video = travik::video;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kMovieW = 200;
constexpr int kMovieH = 100;

struct SPixels
{
    std::vector<std::uint8_t> rgba; // top row first
    // The centre and the extent of the pixels of one colour.
    bool find(std::uint8_t r, std::uint8_t g, std::uint8_t b, int& cx, int& cy, int& x0, int& y0, int& x1,
              int& y1) const
    {
        long sx = 0;
        long sy = 0;
        long n = 0;
        x0 = y0 = 1 << 30;
        x1 = y1 = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * kWidth + x) * 4)];
                if (p[0] != r || p[1] != g || p[2] != b)
                    continue;
                sx += x;
                sy += y;
                ++n;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        if (n == 0)
            return false;
        cx = static_cast<int>(sx / n);
        cy = static_cast<int>(sy / n);
        return true;
    }
};

class RayCastTest : public ::testing::Test
{
protected:
    static RayCastTest* s_current;

    void SetUp() override
    {
        m_device = travik::createDevice(video::EDT_OGLES2, {kWidth, kHeight}, 32, false, true, false, nullptr);
        ASSERT_NE(m_device, nullptr);
        m_driver = m_device->getVideoDriver();
        m_scene = m_device->getSceneManager();
        s_current = this;
        RayCastManager::s_services.driver = [] { return s_current->m_driver; };
        RayCastManager::s_services.sceneManager = [] { return s_current->m_scene; };
        RayCastManager::s_services.cameraNode = []() -> scene::ICameraSceneNode* { return s_current->m_camera; };
        RayCastManager::s_services.movieSize = [](int plane, int& w, int& h)
        {
            if (plane != 2)
                return false;
            w = kMovieW;
            h = kMovieH;
            return true;
        };
        m_camera = new scene::CCameraSceneNode(-1, {0, 0, -10}, {0, 0, 0}, false);
        m_scene->getRootSceneNode()->addChild(m_camera);
        m_camera->drop();
        m_camera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
        m_scene->setActiveCamera(m_camera);
        m_picker = RayCastManager::GetInstance();
    }

    void TearDown() override
    {
        RayCastManager::ManageInstance(true);
        RayCastManager::s_services = RayCastManager::DefaultServices();
        if (m_device)
            m_device->drop();
        s_current = nullptr;
    }

    scene::CMeshSceneNode* addMesh(const boost::intrusive_ptr<scene::IMesh>& mesh, const vector3df& position,
                                   video::SColor colour, scene::ISceneNode* parent = nullptr)
    {
        auto* node = new scene::CMeshSceneNode(mesh, -1, position, travik::core::quaternion(0, 0, 0, 1),
                                               vector3df(1, 1, 1));
        (parent ? parent : m_scene->getRootSceneNode())->addChild(node);
        node->drop();
        auto material =
            m_driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
        material->setParameterCvt(material->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u,
                                  colour);
        mesh->setMaterial(0, material, nullptr);
        return node;
    }

    // A square screen of side 4 facing the camera (-z), centred on position.
    scene::CMeshSceneNode* addScreen(const vector3df& position, video::SColor colour)
    {
        auto mesh = scene::createPlaneMesh(1u << video::EVA_POSITION, m_driver, 4.0f, colour);
        scene::CMeshSceneNode* node = addMesh(mesh, position, colour);
        const float half = -3.14159265f / 4.0f;
        node->setRotation(travik::core::quaternion(std::sin(half), 0, 0, std::cos(half)));
        node->updateAbsolutePosition(true);
        return node;
    }

    SPixels draw()
    {
        m_scene->getRootSceneNode()->updateAbsolutePosition(true);
        m_driver->beginScene();
        m_driver->clearBuffers(1 | 2);
        m_scene->update(0.0f, false);
        m_scene->drawAll();
        std::vector<std::uint8_t> bottomUp(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        m_driver->endScene();
        SPixels pixels;
        for (int row = kHeight - 1; row >= 0; --row)
            pixels.rgba.insert(pixels.rgba.end(), bottomUp.begin() + row * kWidth * 4,
                               bottomUp.begin() + (row + 1) * kWidth * 4);
        travik::test::writeRgbaPng((std::filesystem::temp_directory_path() / "ray_cast_scene.png").c_str(),
                                   pixels.rgba, kWidth, kHeight);
        return pixels;
    }

    travik::IDevice* m_device = nullptr;
    video::IVideoDriver* m_driver = nullptr;
    scene::CSceneManager* m_scene = nullptr;
    scene::CCameraSceneNode* m_camera = nullptr;
    RayCastManager* m_picker = nullptr;
};

RayCastTest* RayCastTest::s_current = nullptr;

TEST_F(RayCastTest, ATouchOnADrawnCubePicksThatCube)
{
    scene::CEmptySceneNode* group = new scene::CEmptySceneNode(-1);
    m_scene->getRootSceneNode()->addChild(group);
    group->drop();
    // Seen from -z, +x lies on the screen's left.
    scene::CMeshSceneNode* left =
        addMesh(scene::createCubeMesh(1u << video::EVA_POSITION, m_driver, 2.0f), {3, 0, 0},
                video::SColor(255, 0, 0, 255), group);
    scene::CMeshSceneNode* right =
        addMesh(scene::createCubeMesh(1u << video::EVA_POSITION, m_driver, 2.0f), {-3, 1, 2},
                video::SColor(0, 0, 255, 255), group);
    const SPixels frame = draw();
    int cx, cy, x0, y0, x1, y1;
    ASSERT_TRUE(frame.find(255, 0, 0, cx, cy, x0, y0, x1, y1)) << "no red cube drawn";
    EXPECT_LT(cx, kWidth / 2);
    EXPECT_TRUE(m_picker->IsObjectClicked(cx, cy, left, false));
    EXPECT_FALSE(m_picker->IsObjectClicked(cx, cy, right, false));
    EXPECT_FALSE(m_picker->IsObjectClicked(x0 - 3, cy, left, false)) << "just beside the cube";
    // Among the group's children the red one is picked where it is drawn.
    const line3df ray = m_picker->MakeRay(cx, cy);
    EXPECT_EQ(m_picker->GetClickedObject(ray, left, true), left);
    EXPECT_EQ(m_picker->GetClickedObject(ray, right, false), nullptr);

    ASSERT_TRUE(frame.find(0, 0, 255, cx, cy, x0, y0, x1, y1)) << "no blue cube drawn";
    EXPECT_GT(cx, kWidth / 2);
    EXPECT_TRUE(m_picker->IsObjectClicked(cx, cy, right, false));
    EXPECT_FALSE(m_picker->IsObjectClicked(cx, cy, left, false));
    // The empty group finds the first mesh of its subtree.
    EXPECT_FALSE(m_picker->IsObjectClicked(cx, cy, group, false));
    EXPECT_TRUE(m_picker->IsObjectClicked(cx, cy, group, true));

    // Without a camera there is no ray, and nothing is picked, not even an
    // object around the origin where the zero line lies.
    RayCastManager::s_services.cameraNode = []() -> scene::ICameraSceneNode* { return nullptr; };
    EXPECT_EQ(m_picker->MakeRay(cx, cy), line3df(0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(m_picker->IsObjectClicked(cx, cy, right, false));
    right->setPosition({0, 0, 0});
    right->updateAbsolutePosition(true);
    EXPECT_FALSE(m_picker->IsObjectClicked(cx, cy, right, false));
}

// The screen's corners c, a, b (in world (-2, 2), (-2, -2), (2, 2)) are drawn
// at the top right, bottom right and top left: touches just inside them give
// the movie's (0, 0), (W - 1, 0) and (0, H - 1).
TEST_F(RayCastTest, ATouchOnADrawnScreenGivesTheMoviePixelUnderIt)
{
    scene::CMeshSceneNode* screen = addScreen({0, 0, 0}, video::SColor(0, 255, 0, 255));
    m_picker->RegisterNodeForRaycasting(screen);
    ASSERT_NE(screen->getTriangleSelector(), nullptr);
    const SPixels frame = draw();
    int cx, cy, x0, y0, x1, y1;
    ASSERT_TRUE(frame.find(0, 255, 0, cx, cy, x0, y0, x1, y1)) << "no screen drawn";
    const float pixelU = static_cast<float>(kMovieW) / static_cast<float>(x1 - x0 + 1);
    const float pixelV = static_cast<float>(kMovieH) / static_cast<float>(y1 - y0 + 1);
    const struct
    {
        int x;
        int y;
        int flags;
        float u;
        float v;
    } touches[] = {
        {x1, y0, 0, 0, 0},
        {x1, y1, 0, kMovieW - 1, 0},
        {x0, y0, 0, 0, kMovieH - 1},
        {x1, y0, 3, kMovieW - 1, 0},
        {x1, y0, 4, 0, kMovieH - 1},
        {(x0 + x1) / 2, (y0 + y1) / 2, 0, (kMovieW - 1) / 2.0f, (kMovieH - 1) / 2.0f},
    };
    for (const auto& touch : touches)
    {
        travik::core::position2d<int> position(touch.x, touch.y);
        m_picker->GetCurrentFlashTouchPosition(2, touch.flags, position, screen, 0);
        EXPECT_NEAR(position.x, touch.u, 2 * pixelU + 1) << touch.x << "," << touch.y << " flags " << touch.flags;
        EXPECT_NEAR(position.y, touch.v, 2 * pixelV + 1) << touch.x << "," << touch.y << " flags " << touch.flags;
    }
    // Beside the screen's box: (-1, -1).
    travik::core::position2d<int> beside(x0 - 5, cy);
    m_picker->GetCurrentFlashTouchPosition(2, 0, beside, screen, 0);
    EXPECT_EQ(beside, travik::core::position2d<int>(-1, -1));
    // No movie on the plane: the triangle answer is the miss value.
    travik::core::position2d<int> elsewhere(cx, cy);
    m_picker->GetCurrentFlashTouchPosition(1, 0, elsewhere, screen, 0);
    EXPECT_EQ(elsewhere, travik::core::position2d<int>(-100, -100));
    m_picker->UnregisterNodeForRaycasting(screen);
    m_picker->UnregisterNodeForRaycasting(nullptr);
    EXPECT_EQ(screen->getTriangleSelector(), nullptr);
}

// A room around the camera that the far plane does not leave: every touch's
// ray lies inside the room's box and crosses none of its walls.
TEST_F(RayCastTest, BoxHitWithoutATriangleGivesTheTriangleMiss)
{
    scene::CMeshSceneNode* room =
        addMesh(scene::createCubeMesh(1u << video::EVA_POSITION, m_driver, 100.0f), {0, 0, 0},
                video::SColor(0, 255, 0, 255));
    m_picker->RegisterNodeForRaycasting(room);
    m_camera->setFarValue(20.0f);
    m_camera->updateAbsolutePosition(false);
    m_camera->recalculateMatrices();
    for (const auto& [x, y] : {std::pair{160, 120}, {0, 0}, {319, 239}})
    {
        travik::core::position2d<int> position(x, y);
        m_picker->GetCurrentFlashTouchPosition(2, 0, position, room, 0);
        EXPECT_EQ(position, travik::core::position2d<int>(-100, -100)) << x << "," << y;
        EXPECT_FALSE(m_picker->RayHitsMesh(m_picker->MakeRay(x, y), room));
    }
    // Reaching past the walls, the ray meets them.
    m_camera->setFarValue(3000.0f);
    m_camera->recalculateMatrices();
    travik::core::position2d<int> position(160, 120);
    m_picker->GetCurrentFlashTouchPosition(2, 0, position, room, 0);
    EXPECT_GE(position.x, 0);
    EXPECT_GE(position.y, 0);
    EXPECT_TRUE(m_picker->RayHitsMesh(m_picker->MakeRay(160, 120), room));
    EXPECT_NE(room->getTriangleSelector(), nullptr) << "the throw-away octree leaves the registration";
}

// Segments against the unit box of a cube of side 2, in the box's own
// coordinates, scored by the farthest corner from the start.
TEST_F(RayCastTest, SlabTestTable)
{
    scene::CMeshSceneNode* cube =
        addMesh(scene::createCubeMesh(1u << video::EVA_POSITION, m_driver, 2.0f), {0, 0, 0},
                video::SColor(255, 255, 255, 255));
    cube->updateAbsolutePosition(true);
    const auto farthest = [](const vector3df& s)
    {
        float best = 0;
        for (int i = 0; i < 8; ++i)
            best = std::max(best, s.getDistanceFromSQ(vector3df(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1)));
        return best;
    };
    const struct
    {
        const char* name;
        line3df ray;
        bool hit;
    } rows[] = {
        {"through", line3df(-5, 0.2f, 0.3f, 5, 0.2f, 0.3f), true},
        {"backwards", line3df(5, 0.2f, 0.3f, -5, 0.2f, 0.3f), true},
        {"start inside", line3df(0.5f, 0.5f, 0.5f, 9, 9, 9), true},
        {"wholly inside", line3df(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f), true},
        {"parallel inside the x slab", line3df(0.5f, -5, 0.5f, 0.5f, 5, 0.5f), true},
        {"parallel outside the x slab", line3df(1.5f, -5, 0.5f, 1.5f, 5, 0.5f), false},
        {"stops short", line3df(-5, 0, 0, -1.5f, 0, 0), false},
        {"touches the face", line3df(-5, 0, 0, -1, 0, 0), true},
        {"touches an edge", line3df(-3, -1, 0, 1, 3, 0), true},
        {"passes the edge", line3df(-3, -0.9f, 0, 1, 3.1f, 0), false},
        {"diagonal miss", line3df(-5, 3, 0, 5, 2, 0), false},
    };
    for (const auto& row : rows)
    {
        const float score = m_picker->GetRayHitMeshDistance(row.ray, cube);
        if (row.hit)
            EXPECT_FLOAT_EQ(score, farthest(row.ray.start)) << row.name;
        else
            EXPECT_EQ(score, 0.0f) << row.name;
    }
    EXPECT_EQ(m_picker->GetRayHitMeshDistance(rows[0].ray, nullptr), 0.0f);

    // Moved and turned, the box is met in its own coordinates: the same
    // world segment shifted by the node's position scores the same.
    cube->setPosition({10, 0, 0});
    cube->updateAbsolutePosition(true);
    const line3df shifted(5, 0.2f, 0.3f, 15, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ(m_picker->GetRayHitMeshDistance(shifted, cube), farthest({-5, 0.2f, 0.3f}));

    // Flattened to nothing on y the transformation has no inverse: never
    // picked, even by a segment through its middle.
    cube->setScale({1, 0, 1});
    cube->updateAbsolutePosition(true);
    EXPECT_EQ(m_picker->GetRayHitMeshDistance(shifted, cube), 0.0f);
    EXPECT_EQ(m_picker->GetClickedObject(shifted, cube, false), nullptr);
}

// Two candidates with the same box at the same place score alike: the one
// earlier in the order (the node before its children, children in order).
TEST_F(RayCastTest, TiesKeepTheEarlierCandidate)
{
    scene::CEmptySceneNode* parent = new scene::CEmptySceneNode(-1);
    m_scene->getRootSceneNode()->addChild(parent);
    parent->drop();
    const auto cube = [&] {
        return addMesh(scene::createCubeMesh(1u << video::EVA_POSITION, m_driver, 2.0f), {0, 0, 0},
                       video::SColor(255, 255, 255, 255), parent);
    };
    scene::CMeshSceneNode* first = cube();
    scene::CMeshSceneNode* second = cube();
    const line3df ray(0, 0, -10, 0, 0, 10);
    EXPECT_EQ(m_picker->GetClickedObject(ray, first, true), first);
    // The parent's mesh is its first child's: it comes first and keeps the tie.
    EXPECT_EQ(m_picker->GetClickedObject(ray, parent, true), parent);
    // A nearer box (smaller score) beats an earlier one.
    second->setScale({0.5f, 0.5f, 0.5f});
    second->updateAbsolutePosition(true);
    first->setPosition({0, 0, 0.1f});
    first->updateAbsolutePosition(true);
    EXPECT_EQ(m_picker->GetClickedObject(ray, first, true), first);
    EXPECT_EQ(m_picker->GetClickedObject(line3df(0, 0, 10, 0, 0, -10), second, false), second);
    // With no node every node of the scene is a candidate, the root first.
    EXPECT_EQ(m_picker->GetClickedObject(ray, nullptr, false), m_scene->getRootSceneNode());
}

} // namespace
