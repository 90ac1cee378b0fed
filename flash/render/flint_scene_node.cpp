/*
 * Draws attached Flash characters into a texture on a mesh and maps the screen pointer back onto
 * that mesh. Construction reads two triangles and their texture coordinates from the target and
 * hands a render-target texture to its first material. On each registration pass
 * onRegisterSceneNode gathers the characters to draw and displays them with the render target and
 * the movie's viewport switched, then restores both. Pointer queries go through
 * update_inverse_transform, which casts a ray, turns the hit into texture coordinates and caches
 * the movie position. The link between node and character has two halves, a weak entry here and a
 * pointer in the character, and attach, detach and clear_attached change them together.
 */
#include "flash/render/flint_scene_node.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CTriangleSelector.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "flash/player/flint_dlist.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/script/flint_player.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace flint
{

using namespace travik;

const char* const scene_node::NODE_NAME = "flint_render_node";

namespace
{

// Two components of type T per vertex, stride bytes apart, as floats.
template <class T>
bool collect(const video::SVertexStream& stream, const std::uint32_t* vertices, int count, float* out)
{
    const auto* base = static_cast<const std::uint8_t*>(stream.mapBuffer<void>(video::EBRMA_READ));
    if (!base)
        return false;
    // A stride of 0 means tightly packed pairs, so shorts advance by 4 bytes and floats by 8.
    const std::size_t stride = stream.Stride ? stream.Stride : 2 * sizeof(T);
    for (int k = 0; k < count; ++k)
    {
        T values[2];
        // Copied by bytes because a stream's offset and stride need not align the address for T.
        std::memcpy(values, base + vertices[k] * stride, sizeof(values));
        out[2 * k] = static_cast<float>(values[0]);
        out[2 * k + 1] = static_cast<float>(values[1]);
    }
    stream.unmapBuffer();
    return true;
}

// Elements are compared exactly, with no tolerance, so a very small movement of the target is
// enough to make update_inverse_transform cast a new ray.
bool same_matrix(const core::CMatrix4<float>& a, const core::CMatrix4<float>& b)
{
    if (a.isIdentity() && b.isIdentity())
        return true;
    for (int k = 0; k < 16; ++k)
        if (a[k] != b[k])
            return false;
    return true;
}

} // namespace

// The target gets a counted reference by hand because m_target is a raw pointer; the destructor
// releases it. Drawing and picking are set up independently: without a suitable handler or a
// positive size there is no texture and onRegisterSceneNode declines to draw, while the corners
// read by init_corners still serve the pointer.
scene_node::scene_node(player* owner, scene::ISceneNode* target, const core::dimension2d<int>& size)
    : scene::ISceneNode(-1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}), m_target(target), m_player(owner),
      m_cached_mouse(-1.0f, -1.0f)
{
    setName(NODE_NAME);
    m_box = core::aabbox3d<float>(-1, -1, -1, 1, 1, 1);
    if (m_target)
        intrusive_ptr_add_ref(m_target);
    init_corners();

    auto* handler = dynamic_cast<render_handler_travik*>(get_render_handler());
    m_driver = handler ? handler->get_driver() : nullptr;
    video::CTextureManager* manager = m_driver ? m_driver->getTextureManager() : nullptr;
    if (manager && size.width > 0 && size.height > 0 && m_target)
    {
        // A movie's texture has no mipmaps.
        const video::SScopedDriverOption no_mipmaps(m_driver, video::EVDO_GENERATE_MIPMAPS, false);
        m_texture = manager->addTexture(size, m_target->getUID(), video::EPF_R8G8B8A8, true);
    }
    if (m_texture)
        m_render_target = m_driver->createRenderTarget(m_texture, 0);

    auto* mesh_node = dynamic_cast<scene::IMeshSceneNode*>(m_target);
    boost::intrusive_ptr<scene::IMesh> mesh = mesh_node ? mesh_node->getMesh() : nullptr;
    boost::intrusive_ptr<video::CMaterial> material =
        mesh && mesh->getMeshBufferCount() > 0 ? mesh->getMaterial(0) : nullptr;
    if (material && material->getMaterialRenderer())
    {
        // The texture goes to the first texture parameter of the mesh's first material. 0xFFFF,
        // also the initial value of m_texture_parameter, stands for a material without one, and
        // nothing is set then.
        m_texture_parameter = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE, 0);
        if (m_texture_parameter != 0xFFFF)
            material->setParameter(m_texture_parameter, 0u, m_texture);
    }
}

scene_node::~scene_node()
{
    // Live characters are unlinked first, while the node is still whole, so that none goes on
    // naming a node that is being destroyed.
    clear_attached();
    m_display_list.clear();
    m_render_target = nullptr;
    m_texture = nullptr;
    // The reference taken at construction is given back.
    if (m_target)
        intrusive_ptr_release(m_target);
}

// Splitting at one half instead of testing for exact 0 and 1 lets slightly inset coordinates find
// their corner: (0.02, 0.98) gives 0 and (0.97, 0.01) gives 3. A value of exactly 0.5 counts as
// high for u and as low for v.
int scene_node::corner_class(float u, float v)
{
    if (u < 0.5f)
        return v > 0.5f ? 0 : 1;
    return v > 0.5f ? 2 : 3;
}

// Fills the triangles, their corners and the table from corner class to corner. Positions stay in
// the mesh's own space, because no transform is given to the selector; get_collision_uv applies
// the target's world matrix at each query.
void scene_node::init_corners()
{
    auto* mesh_node = dynamic_cast<scene::IMeshSceneNode*>(m_target);
    boost::intrusive_ptr<scene::IMesh> mesh = mesh_node ? mesh_node->getMesh() : nullptr;
    if (!mesh)
        return;
    const scene::CTriangleSelector selector(mesh, nullptr, false);
    std::int32_t read = 0;
    selector.getTriangles(m_triangles, 2, read, nullptr);
    // The count is held to 0..2 since m_triangles has two entries and m_corners six; later loops
    // rely on it without checking again.
    m_triangle_count = read < 0 ? 0 : read > 2 ? 2 : read;
    for (int t = 0; t < m_triangle_count; ++t)
    {
        m_corners[3 * t] = m_triangles[t].pointA;
        m_corners[3 * t + 1] = m_triangles[t].pointB;
        m_corners[3 * t + 2] = m_triangles[t].pointC;
    }
    point uvs[6];
    collect_uvs(*mesh, uvs, 3 * m_triangle_count);
    // Corner k of the positions and uvs[k] must describe the same vertex, which is why collect_uvs
    // follows the selector's order. The triangles of a quad share two corners, so two k can fall
    // in one class; the later one wins.
    for (int k = 0; k < 3 * m_triangle_count; ++k)
        m_corner_indices[corner_class(uvs[k].m_x, uvs[k].m_y)] = static_cast<std::uint16_t>(k);
}

// Reads the first mesh buffer only and returns how many points it wrote. Each failure returns 0
// with out untouched, so the caller keeps the values it initialised.
int scene_node::collect_uvs(const scene::IMesh& mesh, point* out, int count)
{
    if (mesh.getMeshBufferCount() == 0 || count <= 0)
        return 0;
    boost::intrusive_ptr<scene::CMeshBuffer> buffer = mesh.getMeshBuffer(0);
    if (!buffer || !buffer->vertexStreams)
        return 0;
    const video::CVertexStreams& streams = *buffer->vertexStreams;
    const video::CPrimitiveStream& primitives = buffer->primitiveStream;
    if (streams.VertexCount == 0 || !primitives.IndexBuffer)
        return 0;
    const auto* raw = static_cast<const std::uint8_t*>(primitives.IndexBuffer->map(video::EBRMA_READ));
    if (!raw)
        return 0;
    raw += primitives.Offset;
    const int width = primitives.IndexType == video::EIT_8BIT ? 1 : primitives.IndexType == video::EIT_16BIT ? 2 : 4;
    // At most 6 indices are taken, the size of the local vertices array and half that of values.
    const int n = std::min<int>(count, static_cast<int>(std::min<std::uint32_t>(primitives.IndexCount, 6)));
    std::uint32_t vertices[6] = {};
    for (int k = 0; k < n; ++k)
    {
        // Each triangle's corners last index first, as the triangle
        // selector lists them.
        const int at = 3 * (k / 3) + 2 - k % 3;
        // Zeroed first, because an 8 or 16 bit index overwrites only the leading bytes; on a
        // little-endian machine the rest must be 0 for the value to be right.
        std::uint32_t index = 0;
        // The reversed order can ask past a count that is no multiple of three: with 4 indices, k
        // = 3 wants index 5. The read is skipped and vertex 0 stands in, as it does for an index
        // beyond the vertex count.
        if (at < static_cast<int>(primitives.IndexCount))
            std::memcpy(&index, raw + at * width, static_cast<std::size_t>(width));
        vertices[k] = index < streams.VertexCount ? index : 0;
    }
    primitives.IndexBuffer->unmap();

    const video::SVertexStream* uv = streams.getStream(video::EVA_TEXCOORD0);
    if (!uv || uv == streams.getStreamsEnd() || uv->ComponentCount != 2)
        return 0;
    float values[12] = {};
    bool ok = false;
    // The component type picks the instantiation; integers are converted to float by value, not
    // normalised to 0..1. An unlisted type leaves ok false.
    switch (uv->ValueType)
    {
    case video::EVAVT_BYTE:
        ok = collect<signed char>(*uv, vertices, n, values);
        break;
    case video::EVAVT_UBYTE:
        ok = collect<unsigned char>(*uv, vertices, n, values);
        break;
    case video::EVAVT_SHORT:
        ok = collect<short>(*uv, vertices, n, values);
        break;
    case video::EVAVT_USHORT:
        ok = collect<unsigned short>(*uv, vertices, n, values);
        break;
    case video::EVAVT_INT:
        ok = collect<int>(*uv, vertices, n, values);
        break;
    case video::EVAVT_UINT:
        ok = collect<unsigned int>(*uv, vertices, n, values);
        break;
    case video::EVAVT_FLOAT:
        ok = collect<float>(*uv, vertices, n, values);
        break;
    default:
        break;
    }
    if (!ok)
        return 0;
    if (video::EVA_TEXCOORD0 <= streams.TexCoordCount)
    {
        const video::CVertexStreams::SScaleOffset& record = streams.getScaleOffsets()[video::EVA_TEXCOORD0];
        // Brings stored integers back to texture coordinates: 128 with scale 1/256 and offset 0
        // becomes 0.5. If either scale is 0 the record is passed over, since applying it would
        // give that coordinate the same value at every corner.
        if (record.Scale.x != 0.0f && record.Scale.y != 0.0f)
            for (int k = 0; k < n; ++k)
            {
                values[2 * k] = record.Offset.x + record.Scale.x * values[2 * k];
                values[2 * k + 1] = record.Offset.y + record.Scale.y * values[2 * k + 1];
            }
    }
    for (int k = 0; k < n; ++k)
        out[k] = point(values[2 * k], values[2 * k + 1]);
    return n;
}

void scene_node::attach(character* ch)
{
    if (!ch)
        return;
    ch->set_scene_node(this);
    m_attached.push_back(weak_ptr<character>(ch));
}

void scene_node::detach(character* ch)
{
    // Walked from the end so that a removal doesn't shift entries still to be visited; repeated
    // entries for the character all go.
    for (int k = m_attached.size(); k-- > 0;)
        if (m_attached[k].get_ptr() == ch)
            m_attached.remove(k);
    // The character's pointer is cleared only if it names this node, so a link to another node
    // survives.
    if (ch && ch->get_scene_node() == static_cast<scene_link*>(this))
        ch->set_scene_node(nullptr);
}

void scene_node::clear_attached()
{
    // Dead weak entries yield null and are passed over.
    for (int k = 0; k < m_attached.size(); ++k)
        if (character* ch = m_attached[k].get_ptr())
            if (ch->get_scene_node() == this)
                ch->set_scene_node(nullptr);
    m_attached.clear();
}

void scene_node::build_dlist(character* start)
{
    // Depth first in display order, with an explicit stack: movies nest
    // deeply.
    array<character*> stack;
    if (start)
        stack.push_back(start);
    while (!stack.empty())
    {
        character* ch = stack.back();
        stack.resize(stack.size() - 1);
        // A skipped character takes its whole subtree with it, because its children are never
        // pushed. The negated comparison also rejects NaN.
        if (!ch->get_visible() || !(ch->get_world_cxform().m_[3][0] >= 0.0f))
            continue;
        // A linked character doesn't end the walk: linked characters below it are listed too,
        // after it.
        if (ch->get_scene_node() == this)
            m_display_list.push_back(ch);
        display_list* children = ch->is(AS_SPRITE) ? ch->get_display_list() : nullptr;
        // Children are pushed last to first so that the first is popped first: a, b, c are pushed
        // as c, b, a, and a's subtree is finished before b is looked at.
        for (int k = children ? children->size() : 0; k-- > 0;)
            if (character* child = children->get_character(k))
                stack.push_back(child);
    }
}

bool scene_node::onRegisterSceneNode()
{
    bool any_visible = false;
    for (int k = 0; k < m_attached.size(); ++k)
        if (character* ch = m_attached[k].get_ptr())
            any_visible = any_visible || ch->get_visible();
    root* movie_root = m_player ? m_player->get_root() : nullptr;
    // Everything the drawing below needs is checked here, before any state is changed, so an early
    // return has nothing to undo.
    if (!any_visible || !m_render_target || !m_driver || !movie_root)
        return false;
    m_display_list.clear();
    // A single attached character is drawn without walking the movie, so hidden ancestors don't
    // matter to it; the visibility test above has shown it to be alive. With several, the walk
    // from the root movie supplies the display order, which the order of attaching doesn't.
    if (m_attached.size() == 1)
        m_display_list.push_back(m_attached[0].get_ptr());
    else
        build_dlist(movie_root->get_root_movie());

    // Keeps the root alive through the pass, as scripts run by display() could drop the last other
    // reference while its mapping still has to be restored.
    smart_ptr<root> hold(movie_root);
    m_driver->pushRenderTarget(m_render_target);
    m_driver->clearBuffers(1);
    const root::display_mapping saved = movie_root->get_display_mapping();
    // The movie is mapped onto the whole texture. The saved mapping must come back afterwards,
    // because update_inverse_transform scales by the movie's display viewport and would otherwise
    // use the texture's size.
    movie_root->set_display_viewport(0, 0, static_cast<int>(m_texture->getSize().width),
                                     static_cast<int>(m_texture->getSize().height));
    movie_root->begin_display();
    for (int k = 0; k < m_display_list.size(); ++k)
    {
        // The characters are held while they draw: a display may run
        // scripts that remove them.
        smart_ptr<character> ch(m_display_list[k]);
        scene_link* link = ch->get_scene_node();
        // The link is lifted for the length of the display call and put back after it. build_dlist
        // selects by this link, so a character left without it would be missing from the next pass
        // that walks the movie.
        ch->set_scene_node(nullptr);
        ch->display();
        ch->set_scene_node(link);
    }
    movie_root->end_display();
    movie_root->set_display_mapping(saved);
    m_driver->popRenderTarget();
    return true;
}

bool scene_node::get_collision_uv(const core::line3d<float>& ray, point* uv)
{
    if (!m_target || m_triangle_count == 0)
        return false;
    const core::CMatrix4<float>& world = m_target->getAbsoluteTransformation();
    core::vector3d<float> direction = ray.end - ray.start;
    // A zero-length ray keeps a zero direction; its facing value is then 0 for each triangle and
    // it hits nothing.
    if (direction.getLengthSQ() > 0.0f)
        direction.normalize();
    const float length_sq = (ray.end - ray.start).getLengthSQ();
    const core::aabbox3d<float> ray_box(std::min(ray.start.x, ray.end.x), std::min(ray.start.y, ray.end.y),
                                        std::min(ray.start.z, ray.end.z), std::max(ray.start.x, ray.end.x),
                                        std::max(ray.start.y, ray.end.y), std::max(ray.start.z, ray.end.z));
    float nearest = std::numeric_limits<float>::max();
    core::vector3d<float> hit;
    bool found = false;
    for (int t = 0; t < m_triangle_count; ++t)
    {
        core::triangle3d<float> tri = m_triangles[t];
        world.transformVect(tri.pointA);
        world.transformVect(tri.pointB);
        world.transformVect(tri.pointC);
        const core::vector3d<float>* p[3] = {&tri.pointA, &tri.pointB, &tri.pointC};
        bool beyond = false;
        // Cheap rejection: if all three corners lie on the same outer side of the ray's box along
        // one axis, the segment can't cross the triangle.
        for (int axis = 0; axis < 3 && !beyond; ++axis)
        {
            const auto get = [axis](const core::vector3d<float>& v) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
            const float lo = get(ray_box.minEdge);
            const float hi = get(ray_box.maxEdge);
            beyond = (get(*p[0]) < lo && get(*p[1]) < lo && get(*p[2]) < lo) ||
                     (get(*p[0]) > hi && get(*p[1]) > hi && get(*p[2]) > hi);
        }
        if (beyond)
            continue;
        if (tri.pointA.getDistanceFromSQ(ray.start) >= nearest && tri.pointB.getDistanceFromSQ(ray.start) >= nearest &&
            tri.pointC.getDistanceFromSQ(ray.start) >= nearest)
            continue;
        core::vector3d<float> normal = tri.getNormal();
        // A triangle without area has no normal to build a plane from; NaN is refused as well.
        if (!(normal.getLengthSQ() > 0.0f))
            continue;
        normal.normalize();
        const float facing = direction.dotProduct(normal);
        // A ray running along the plane would divide by nearly 0 below. The absolute value lets
        // the quad be hit from both sides.
        if (std::fabs(facing) <= 1e-6f)
            continue;
        const float along = (tri.pointA - ray.start).dotProduct(normal) / facing;
        const core::vector3d<float> at = ray.start + direction * along;
        // The plane hit lies inside the triangle when, for each edge, it is on the same side as
        // the opposite corner.
        if (!core::triangle3d<float>::isOnSameSide(at, tri.pointA, tri.pointB, tri.pointC) ||
            !core::triangle3d<float>::isOnSameSide(at, tri.pointB, tri.pointA, tri.pointC) ||
            !core::triangle3d<float>::isOnSameSide(at, tri.pointC, tri.pointA, tri.pointB))
            continue;
        const float to_start = at.getDistanceFromSQ(ray.start);
        // Both distances are needed to keep the hit within the segment. For a ray of length 10, a
        // hit 2 behind the start has 4 < 100 to the start but 144 to the end and is refused; one 2
        // past the end fails the first test.
        if (!(to_start < length_sq) || !(at.getDistanceFromSQ(ray.end) < length_sq) || !(to_start < nearest))
            continue;
        nearest = to_start;
        hit = at;
        found = true;
    }
    if (!found)
        return false;
    core::CMatrix4<float> inverse;
    // The hit is in world space and the corners are in mesh space, so it is taken back before the
    // two are combined.
    if (!world.isIdentity() && world.getInverse(inverse))
        inverse.transformVect(hit);
    // Class 1 is the origin (0, 0), class 3 the end of the u edge and class 0 the end of the v
    // edge.
    const core::vector3d<float>& o = m_corners[m_corner_indices[1]];
    const core::vector3d<float>& u = m_corners[m_corner_indices[3]];
    const core::vector3d<float>& v = m_corners[m_corner_indices[0]];
    const float uu = (u - o).getLengthSQ();
    const float vv = (v - o).getLengthSQ();
    // A quad without extent (or without texture coordinates) has nothing
    // to point at.
    if (!(uu > 0.0f) || !(vv > 0.0f))
        return false;
    // Projects the hit on each edge as a fraction of its length: with a u edge of (4, 0, 0) and a
    // hit 1 along it, 4 / 16 = 0.25. This takes the two edges to be perpendicular and the corners
    // to stand for 0 and 1.
    uv->m_x = (hit - o).dotProduct(u - o) / uu;
    uv->m_y = (hit - o).dotProduct(v - o) / vv;
    return true;
}

bool scene_node::screen_ray(const core::position2d<int>& at, core::line3d<float>* ray) const
{
    scene::ISceneManager* manager = m_target ? m_target->getSceneManager() : getSceneManager();
    auto* scene = dynamic_cast<scene::CSceneManager*>(manager);
    scene::CSceneCollisionManager* collisions = scene ? scene->getSceneCollisionManager() : nullptr;
    if (!collisions)
        return false;
    *ray = collisions->getRayFromScreenCoordinates(at);
    // No active camera: the zero segment, which points nowhere.
    return ray->start != ray->end;
}

void scene_node::update_inverse_transform()
{
    root* movie_root = m_player ? m_player->get_root() : nullptr;
    if (!movie_root || !m_target)
        return;
    const point mouse(movie_root->get_cursor_x(), movie_root->get_cursor_y());
    const core::CMatrix4<float>& world = m_target->getAbsoluteTransformation();
    // The cached position holds while both pointer and target matrix are unchanged; m_rays_cast
    // counts the recomputations.
    if (mouse.m_x == m_cached_mouse.m_x && mouse.m_y == m_cached_mouse.m_y && same_matrix(world, m_cached_transformation))
        return;
    ++m_rays_cast;
    core::line3d<float> ray;
    point uv;
    if (screen_ray(core::position2d<int>(static_cast<int>(mouse.m_x), static_cast<int>(mouse.m_y)), &ray) &&
        get_collision_uv(ray, &uv))
    {
        int x, y, width, height;
        movie_root->get_display_viewport(&x, &y, &width, &height);
        // A hit at (0.5, 0.25) in an 800 by 600 viewport becomes (400, 150), which
        // screen_to_logical then converts in place.
        point at(uv.m_x * static_cast<float>(width), uv.m_y * static_cast<float>(height));
        movie_root->screen_to_logical(at);
        m_world_mouse = at;
    }
    else
        m_world_mouse = point(MISS, MISS);
    // Stored after a miss too, so a resting pointer off the quad doesn't cast a ray on each query.
    m_cached_transformation = world;
    m_cached_mouse = mouse;
}

void scene_node::get_world_mouse(int* x, int* y)
{
    update_inverse_transform();
    *x = static_cast<int>(m_world_mouse.m_x);
    *y = static_cast<int>(m_world_mouse.m_y);
}

void scene_node::get_local_mouse(character* ch, float* x, float* y)
{
    update_inverse_transform();
    // There are 20 twips to a pixel, so 5 becomes 100. A miss is scaled and transformed like any
    // other position, so callers can't compare the result with MISS.
    point at(m_world_mouse.m_x * 20.0f, m_world_mouse.m_y * 20.0f);
    if (character* parent = ch ? ch->get_parent() : nullptr)
    {
        matrix inverse;
        inverse.set_inverse(parent->get_world_matrix());
        point local;
        inverse.transform(&local, at);
        at = local;
    }
    *x = at.m_x;
    *y = at.m_y;
}

// Returns null without a character or target. The size counts only when the node is made; an
// existing node keeps the texture it has.
scene_node* attach_scene_node(character* ch, scene::ISceneNode* target, const core::dimension2d<int>& size,
                              bool reset)
{
    if (!ch || !target)
        return nullptr;
    scene_node* node = nullptr;
    for (const scene::ISceneNode& child : target->getChildren())
        if (std::strcmp(child.getName(), scene_node::NODE_NAME) == 0)
            node = dynamic_cast<scene_node*>(const_cast<scene::ISceneNode*>(&child));
    if (!node)
    {
        node = new scene_node(ch->get_player(), target, size);
        target->addChild(node);
        // The target's child list holds it now.
        intrusive_ptr_release(node);
    }
    // Emptied before the new link is made, or the reset would remove the character being attached.
    if (reset)
        node->clear_attached();
    node->attach(ch);
    return node;
}

void detach_scene_node(character* ch)
{
    // Every link is a scene node: nothing else makes one.
    if (ch && ch->get_scene_node())
        static_cast<scene_node*>(ch->get_scene_node())->detach(ch);
}

} // namespace flint
