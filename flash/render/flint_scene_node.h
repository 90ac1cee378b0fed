// Flash characters on a 3D object: an engine scene node, child of a target
// mesh node whose first two triangles form a textured quad, that draws its
// attached characters into a render-target texture given to the target's
// material, and turns the screen position of the pointer into movie
// coordinates by casting a ray onto the quad and reading its texture
// coordinates.
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/triangle3d.h"
#include "engine/scene/ISceneNode.h"
#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"
#include "flash/script/flint_player.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IRenderTarget;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class IMesh;
}

namespace flint
{

class scene_node : public travik::scene::ISceneNode, public scene_link
{
public:
    static const char* const NODE_NAME;
    // The world mouse after a ray that missed the quad.
    static constexpr float MISS = -100000.0f;

    // The driver is the one the movie's render handler draws with; without
    // a render handler on the engine nothing is drawn.
    scene_node(player* owner, travik::scene::ISceneNode* target, const travik::core::dimension2d<int>& size);
    ~scene_node() override;

    bool onRegisterSceneNode() override;
    void render(void*) override {}
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_box; }

    // Texture coordinates of the nearest point where the ray meets the quad.
    bool get_collision_uv(const travik::core::line3d<float>& ray, point* uv);
    void update_inverse_transform();
    // The pointer in movie pixels.
    void get_world_mouse(int* x, int* y) override;
    // The pointer in twips, in the coordinates of the character's parent.
    void get_local_mouse(character* ch, float* x, float* y);
    // Appends, walking below start, the visible characters linked to this
    // node.
    void build_dlist(character* start);

    void attach(character* ch);
    void detach(character* ch);
    void clear_attached();

    // Which corner texture coordinates (u, v) name: 0 for (0, 1), 1 for
    // (0, 0), 2 for (1, 1), 3 for (1, 0).
    static int corner_class(float u, float v);

    const array<character*>& get_display_list() const { return m_display_list; }
    const boost::intrusive_ptr<travik::video::ITexture>& get_texture() const { return m_texture; }
    std::uint16_t get_texture_parameter() const { return m_texture_parameter; }
    const std::uint16_t* get_corner_indices() const { return m_corner_indices; }
    int get_rays_cast() const { return m_rays_cast; }

private:
    void init_corners();
    // The world ray under a screen position, from the active camera of the
    // target's scene manager; false without a scene manager or a camera.
    bool screen_ray(const travik::core::position2d<int>& at, travik::core::line3d<float>* ray) const;
    // The texture coordinates of the first count vertices the mesh's
    // triangles name, each triangle's corners last index first.
    static int collect_uvs(const travik::scene::IMesh& mesh, point* out, int count);

    travik::scene::ISceneNode* m_target;
    boost::intrusive_ptr<travik::video::ITexture> m_texture;
    boost::intrusive_ptr<travik::video::IRenderTarget> m_render_target;
    std::uint16_t m_texture_parameter = 0xFFFF;
    travik::core::triangle3d<float> m_triangles[2];
    int m_triangle_count = 0;
    travik::core::vector3d<float> m_corners[6];
    std::uint16_t m_corner_indices[4] = {0, 0, 0, 0};
    travik::core::CMatrix4<float> m_cached_transformation;
    travik::core::aabbox3d<float> m_box;
    player* m_player;
    travik::video::IVideoDriver* m_driver = nullptr;
    // Held weakly: a character that goes leaves its entry dead, never used.
    array<weak_ptr<character>> m_attached;
    array<character*> m_display_list;
    point m_cached_mouse;
    point m_world_mouse;
    int m_rays_cast = 0;
};

// Finds the target's child named scene_node::NODE_NAME or makes one (and
// adds it as a child); with reset its attached list is emptied first; then
// links the character to it.
scene_node* attach_scene_node(character* ch, travik::scene::ISceneNode* target,
                              const travik::core::dimension2d<int>& size, bool reset);
void detach_scene_node(character* ch);

} // namespace flint
