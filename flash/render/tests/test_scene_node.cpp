// A movie on a 3D quad: texture coordinates classified into corners, rays
// onto the quad (hits checked against hand computations, misses), the
// pointer turned into movie coordinates with one ray per change, and a
// draw into the texture that hands the root's screen mapping back as it
// found it.
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IRenderTarget.h"
#include "flash/base/rt_file.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/render/flint_scene_node.h"
#include "flash/render/tests/render_test_support.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <fstream>
#include <iterator>

namespace flint::test
{
namespace
{

namespace tc = travik::core;
namespace ts = travik::scene;

TEST(scene_node_corners, a_half_counts_as_u_right_and_v_top)
{
    struct
    {
        float u, v;
        int corner;
    } cases[] = {
        {0.0f, 1.0f, 0}, {0.0f, 0.0f, 1}, {1.0f, 1.0f, 2}, {1.0f, 0.0f, 3},
        {0.5f, 0.5f, 3}, {0.49f, 0.51f, 0}, {0.5f, 0.51f, 2}, {0.49f, 0.5f, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene_node::corner_class(c.u, c.v), c.corner) << c.u << ", " << c.v;
}

class scene_node_test : public render_handler_test
{
protected:
    void SetUp() override
    {
        render_handler_test::SetUp();
        set_render_handler(m_handler.get());
        // A 2 x 2 plane in xz, texture coordinates (1, 1) (1, 0) (0, 0)
        // (0, 1) at x, z = (-1, -1) (1, -1) (1, 1) (-1, 1), moved to x = 10.
        m_mesh = ts::createPlaneMesh(tv::getAttributeBit(tv::EVA_POSITION) | tv::getAttributeBit(tv::EVA_TEXCOORD0),
                                     m_driver.get(), 2.0f, tv::SColor(255, 255, 255, 255));
        ASSERT_NE(m_mesh, nullptr);
        m_target = boost::intrusive_ptr<ts::CMeshSceneNode>(
            new ts::CMeshSceneNode(m_mesh, 0, {10, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}), false);
        m_target->updateAbsolutePosition(false);
    }
    void TearDown() override
    {
        m_target = nullptr;
        m_mesh = nullptr;
        set_render_handler(nullptr);
        render_handler_test::TearDown();
    }

    boost::intrusive_ptr<ts::CMesh> m_mesh;
    boost::intrusive_ptr<ts::CMeshSceneNode> m_target;
};

TEST_F(scene_node_test, rays_hit_the_quad_at_its_texture_coordinates_or_miss)
{
    const std::int32_t held = m_target->getReferenceCount();
    boost::intrusive_ptr<scene_node> node(new scene_node(nullptr, m_target.get(), {64, 32}), false);
    EXPECT_EQ(m_target->getReferenceCount(), held + 1);
    ASSERT_NE(node->get_texture(), nullptr);
    EXPECT_EQ(node->get_texture()->getSize().width, 64u);
    // u grows towards -z and v towards -x from the (0, 0) corner at (1, 1)
    // (local): u = (1 - z) / 2, v = (1 - x) / 2 (by hand).
    struct
    {
        const char* name;
        tc::line3d<float> ray;
        bool hit;
        float u, v;
    } cases[] = {
        {"down at local (0.5, 0)", {10.5f, 5, 0, 10.5f, -5, 0}, true, 0.5f, 0.25f},
        {"up at local (-0.8, -0.6)", {9.2f, -5, -0.6f, 9.2f, 5, -0.6f}, true, 0.8f, 0.9f},
        {"slanted", {8.0f, 4, 0, 12.0f, -4, 0}, true, 0.5f, 0.5f},
        {"beside the quad", {13, 5, 0, 13, -5, 0}, false, 0, 0},
        {"parallel to it", {9, 0.5f, 0, 11, 0.5f, 0}, false, 0, 0},
        {"ending above it", {10.5f, 5, 0, 10.5f, 1, 0}, false, 0, 0},
    };
    for (const auto& c : cases)
    {
        point uv(-7, -7);
        EXPECT_EQ(node->get_collision_uv(c.ray, &uv), c.hit) << c.name;
        if (c.hit)
        {
            EXPECT_NEAR(uv.m_x, c.u, 1e-5f) << c.name;
            EXPECT_NEAR(uv.m_y, c.v, 1e-5f) << c.name;
        }
    }
    // Moving the target moves the quad.
    m_target->setPosition({0, 0, 0});
    m_target->updateAbsolutePosition(false);
    point uv;
    EXPECT_FALSE(node->get_collision_uv({10.5f, 5, 0, 10.5f, -5, 0}, &uv));
    EXPECT_TRUE(node->get_collision_uv({0.5f, 5, 0, 0.5f, -5, 0}, &uv));
    EXPECT_NEAR(uv.m_y, 0.25f, 1e-5f);
    // The node gives its reference on the target back.
    node = nullptr;
    EXPECT_EQ(m_target->getReferenceCount(), held);
}

TEST_F(scene_node_test, a_movie_drawn_on_the_quad_hands_back_the_screen_mapping)
{
    // A 100 x 80 pixel movie with a clip "a" holding a square.
    const std::string script =
        "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() +
        "/tools/swfwriter')\nimport swfwriter as w\n"
        "m = w.Movie(version=8, frame_size=(0, 2000, 0, 1600))\n"
        "m.add(w.define_shape(1, (0, 400, 0, 400)))\n"
        "m.add(w.define_sprite(2, 1, [w.place_object2(1, 1), w.show_frame()]))\n"
        "m.add(w.place_object2(1, 2, name='a', matrix_bytes=w.matrix(translate=(200, 100))), w.show_frame())\n"
        "m.write('" + path("quad.swf").string() + "')\n";
    std::ofstream(path("quad.py")) << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + path("quad.py").string() + "'").c_str()), 0);
    std::ifstream in(path("quad.swf"), std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    ensure_loaders_registered();
    standard_method_map_init();
    register_display_factories();
    {
        smart_ptr<player> owner(new player());
        smart_ptr<movie_def_impl> definition(new movie_def_impl());
        definition->read(new rt_file(rt_file::memory_buffer, static_cast<int>(file.size()), file.data()));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        owner->set_root(movie_root.get_ptr());
        movie_root->set_display_viewport(0, 0, 640, 480);
        movie_root->advance(0.0f);
        as_value member;
        ASSERT_TRUE(movie_root->get_root_movie()->get_member("a", &member));
        auto* clip = cast_to<sprite_instance>(member.to_object());
        ASSERT_NE(clip, nullptr);

        scene_node* node = attach_scene_node(clip, m_target.get(), {64, 64}, false);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(attach_scene_node(clip, m_target.get(), {64, 64}, true), node);
        EXPECT_STREQ(node->getName(), "flint_render_node");

        // On screen the clip is left out.
        m_driver->draws.clear();
        movie_root->display();
        EXPECT_TRUE(m_driver->draws.empty());

        // Into the texture: the square, then the mapping as it was.
        movie_root->set_display_bounds(10, 20, 300, 200, SCALE_FIT);
        const root::display_mapping before = movie_root->get_display_mapping();
        tv::IRenderTarget* screen = m_driver->getCurrentRenderTarget();
        EXPECT_TRUE(node->onRegisterSceneNode());
        EXPECT_FALSE(m_driver->draws.empty());
        const root::display_mapping after = movie_root->get_display_mapping();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
        EXPECT_EQ(m_driver->getCurrentRenderTarget(), screen);
        ASSERT_EQ(node->get_display_list().size(), 1);
        EXPECT_EQ(node->get_display_list()[0], clip);
        EXPECT_EQ(clip->get_scene_node(), node);
        movie_root->set_display_viewport(0, 0, 100, 80);
        movie_root->set_display_bounds(0, 0, 100, 80, SCALE_STRETCH);

        // The pointer: the ray of the target's scene under the cursor,
        // from its active camera. Without a camera it points nowhere.
        const boost::intrusive_ptr<ts::CSceneManager> scene(
            new ts::CSceneManager(m_driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        scene->getRootSceneNode()->addChild(m_target.get());
        const tc::rect<std::int32_t> view = m_driver->getCurrentRenderTarget()->getViewport();
        ASSERT_EQ(view.getWidth() % 2, 0);
        ASSERT_EQ(view.getHeight() % 2, 0);
        const int centre_x = view.getWidth() / 2;
        const int centre_y = view.getHeight() / 2;
        const int rays_before = node->get_rays_cast();
        movie_root->set_cursor(centre_x + 1, centre_y, 0);
        int x = 0, y = 0;
        node->get_world_mouse(&x, &y);
        EXPECT_EQ(x, -100000) << "no camera, no ray";
        // A camera 5 above local (0.47, 0.13) of the quad, looking straight
        // down: the centre of the view meets it there, at u = (1 - 0.13) / 2
        // = 0.435 and v = (1 - 0.47) / 2 = 0.265, so movie pixel (43.5,
        // 21.2) of the 100 x 80 viewport (by hand).
        const boost::intrusive_ptr<ts::CCameraSceneNode> camera(
            new ts::CCameraSceneNode(-1, {10.47f, 5, 0.13f}, {10.47f, 0, 0.13f}, false), false);
        camera->setUpVector({0, 0, 1});
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        scene->setActiveCamera(camera.get());
        movie_root->set_cursor(centre_x, centre_y, 0);
        node->get_world_mouse(&x, &y);
        EXPECT_EQ(x, 43);
        EXPECT_EQ(y, 21);
        node->get_world_mouse(&x, &y);
        float lx = 0, ly = 0;
        node->get_local_mouse(clip, &lx, &ly);
        EXPECT_NEAR(lx, 870.0f, 0.5f);
        EXPECT_NEAR(ly, 424.0f, 0.5f);
        // The clip's own pointer members come from the quad: (43.5, 21.2)
        // less its place at (10, 5) pixels, in whole pixels.
        as_value xmouse, ymouse;
        ASSERT_TRUE(clip->get_member("_xmouse", &xmouse));
        ASSERT_TRUE(clip->get_member("_ymouse", &ymouse));
        EXPECT_EQ(xmouse.to_number(), 33.0);
        EXPECT_EQ(ymouse.to_number(), 16.0);
        EXPECT_EQ(node->get_rays_cast(), rays_before + 2) << "one ray per change of the pointer";
        // The corner of the view looks past the quad.
        movie_root->set_cursor(0, 0, 0);
        node->get_world_mouse(&x, &y);
        EXPECT_EQ(node->get_rays_cast(), rays_before + 3);
        EXPECT_EQ(x, -100000);
        EXPECT_EQ(y, -100000);
        scene->setActiveCamera(nullptr);
        // The target leaves the scene, which goes before it.
        m_target->remove();
        m_target->setSceneManager(nullptr);

        detach_scene_node(clip);
        EXPECT_EQ(clip->get_scene_node(), nullptr);
        EXPECT_FALSE(node->onRegisterSceneNode());
        m_driver->draws.clear();
        movie_root->display();
        EXPECT_FALSE(m_driver->draws.empty());
        m_target->removeAll();
    }
    clear_standard_method_map();
    clear_standard_property_map();
}

} // namespace
} // namespace flint::test
