/*
 * Draws a car shadow by flattening a mesh, placed by a target node's transform, onto a ground
 * plane as seen from a light position. Two nodes, one over an engine mesh and one over a morphing
 * database mesh, share this work through their ProjectedCarShadow member. Registration queues
 * usable buffers in the shadow pass with the buffer index packed into the render-data pointer.
 * Rendering unpacks the index, refreshes the projection and draws that buffer with the shadow
 * material under a stencil test. The mesh's materials, saved at construction by buffer index, are
 * put back after the draw, so the buffer order has to stay the same.
 */
#include "game/fx/ShadowMeshSceneNode.h"

#include "engine/core/math/plane3d.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "game/fx/GameEffects.h"
#include "game/fx/CustomSceneManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// The stencil value the game scene manager clears to; a shaded pixel is
// raised above it and fails the test from then on.
constexpr std::uint8_t UnshadedStencil = 127;
// The largest 32-bit signed value, so no other layer number can exceed it.
constexpr std::int32_t ShadowSortLayer = 0x7FFFFFFF;

// Undoes entryOfBuffer: pointer value 3 gives buffer 2. A null pointer wraps round to 0xFFFFFFFF,
// which the range checks in render then reject.
std::uint32_t bufferOfEntry(void* renderData)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(renderData)) - 1u;
}

// The pointer only carries a number and must not be dereferenced. Adding one keeps buffer 0
// distinct from a null render-data pointer.
void* entryOfBuffer(std::uint32_t buffer)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(buffer) + 1);
}

constexpr auto ShadowPass = static_cast<travik::scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_SHADOW_MESH);

} // namespace

// The y of the given light position is ignored; the height follows from x and z. With x = 100, z =
// 50 and a factor of 3 the light stands at 450.
ProjectedCarShadow::ProjectedCarShadow(travik::video::IVideoDriver* driver, const travik::scene::IMesh* mesh,
                                       travik::scene::ISceneNode* target, travik::core::vector3df lightPosition,
                                       float heightFactor)
    : m_target(target), m_lightPosition(lightPosition)
{
    // Far above the cars, so that the projection never meets their height.
    m_lightPosition.y = heightFactor * std::fabs(lightPosition.x + lightPosition.z);
    m_shadowMaterial = GameEffects::LoadEffectMaterial(driver, "CustomEffects.bdae", "Car Projected Shadow");
    if (mesh != nullptr)
    {
        // Both lists grow together, one entry per buffer even where the mesh has no map, so a
        // buffer index addresses the same buffer in each. Their length is the limit the nodes
        // check against.
        for (std::uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
        {
            m_savedMaterials.push_back(mesh->getMaterial(i));
            m_savedMaps.push_back(mesh->getMaterialVertexAttributeMap(i));
        }
    }
}

// Writes the flattening matrix straight into the node's absolute transformation, so the node's own
// position, rotation and scale play no part. A ground triangle, when one is waiting, takes
// precedence over the car's heights; without a target the node keeps the matrix it has.
void ProjectedCarShadow::update(travik::scene::ISceneNode& node)
{
    if (m_target == nullptr)
    {
        return;
    }
    const travik::core::vector3df& light = m_lightPosition;
    if (m_hasGroundTriangle)
    {
        const travik::core::triangle3d<float>& ground = m_groundTriangle;
        // The winding decides which side the normal points to: A (0,0,0), B (1,0,0), C (0,0,1)
        // gives (0,1,0), straight up.
        travik::core::vector3df n = (ground.pointC - ground.pointA).crossProduct(ground.pointB - ground.pointA);
        // Three points on one line give a zero normal, which has no length to divide by.
        if (n.getLength() != 0.0f)
        {
            n.normalize();
        }
        // The plane holds the points with n·p + d = 0, so d is -n·A. Level ground at height 5
        // gives d = -5.
        const travik::core::plane3d<float> plane(n, -n.dotProduct(ground.pointA));
        travik::core::matrix4 shadow =
            travik::core::buildShadowMatrix(light, plane, 1.0f) * m_target->getAbsoluteTransformation();
        node.setAbsoluteTransformation(shadow);
        // A triangle serves a single update. The next one uses the car's heights unless
        // SetGroundTriangle has been called again.
        m_hasGroundTriangle = false;
        return;
    }
    travik::core::matrix4 t = m_target->getAbsoluteTransformation();
    t.pointer(); // no longer taken for the identity
    const travik::core::vector3df& c = m_car.Position;
    // Negative when the ground lies below the wheels; the model is then lowered by that amount.
    const float dy = m_car.GroundHeight - m_car.WheelHeight;
    // A light at the car's height has no projection: keep the last one.
    if (light.y == c.y)
    {
        return;
    }
    // Slides the model along the light ray while it is moved by dy, so the shadow stays in line
    // with the light. The point q lies on the ray at height c.y - dy, and mirroring it about the
    // car gives the ray's point at c.y + dy. With the light at x = 0, y = 100, the car at x = 10,
    // y = 0 and dy = -10, k is 0.9, q is at 9 and the new x is 11.
    const float k = (light.y - c.y + dy) / (light.y - c.y);
    const float qx = light.x + k * (c.x - light.x);
    const float qz = light.z + k * (c.z - light.z);
    const travik::core::vector3df translation = t.getTranslation();
    t.setTranslation({2.0f * c.x - qx, translation.y + dy, 2.0f * c.z - qz});
    // The moved model's origin and the tip of its local up axis span the plane's normal, so the
    // shadow plane tilts with the car. The normal keeps any scale of the transform, and the
    // plane's constant is scaled alike.
    travik::core::vector3df p0(0, 0, 0);
    travik::core::vector3df p1(0, 1, 0);
    t.transformVect(p0);
    t.transformVect(p1);
    const travik::core::vector3df n = p1 - p0;
    const travik::core::plane3d<float> plane(n, -n.dotProduct(p0));
    // The light and the plane are in world space, so the model has to be placed by t first and
    // flattened afterwards.
    travik::core::matrix4 shadow = travik::core::buildShadowMatrix(light, plane, 1.0f) * t;
    node.setAbsoluteTransformation(shadow);
}

// Requires a buffer index below savedBufferCount(), as the saved lists are read without a check.
// The mesh carries the shadow material only while draw runs, so the callback must do its drawing
// before it returns.
void ProjectedCarShadow::drawBuffer(travik::scene::IMesh& mesh, travik::video::IVideoDriver& driver,
                                    std::uint32_t buffer, const std::function<void()>& draw) const
{
    mesh.setMaterial(buffer, m_shadowMaterial, nullptr);
    driver.setStencilFunc(travik::video::ECF_EQUAL);
    driver.setStencilFuncRef(UnshadedStencil);
    // The first triangle to cover a pixel raises it from 127 to 128, and later ones fail the
    // equality test there. Overlapping parts of the mesh therefore darken a pixel once.
    driver.setStencilOpZPass(travik::video::ESO_INCREMENT);
    driver.setStencilTestEnable(true);
    draw();
    // Only the test is switched off; the function, reference and operation stay as set above.
    driver.setStencilTestEnable(false);
    // Puts back what the constructor read, so a material assigned to the mesh later lasts only
    // until this buffer's next shadow draw.
    mesh.setMaterial(buffer, m_savedMaterials[buffer], m_savedMaps[buffer]);
}

// ---- over an engine mesh ------------------------------------------------

ShadowMeshSceneNode::ShadowMeshSceneNode(travik::video::IVideoDriver* driver,
                                         const boost::intrusive_ptr<travik::scene::IMesh>& mesh,
                                         travik::scene::ISceneNode* target, travik::core::vector3df lightPosition,
                                         std::int32_t id, const travik::core::vector3df& position,
                                         const travik::core::quaternion& rotation,
                                         const travik::core::vector3df& scale)
    : CMeshSceneNode(mesh, id, position, rotation, scale), m_shadow(driver, mesh.get(), target, lightPosition, 3.0f)
{
    // The boxes reported below are the target's and not those of the flattened shadow, so culling
    // by them could drop a shadow that is still in view.
    setAutomaticCulling(travik::scene::EAC_OFF);
}

ShadowMeshSceneNode::~ShadowMeshSceneNode() = default;

const travik::core::aabbox3d<float>& ShadowMeshSceneNode::getBoundingBox() const
{
    return m_shadow.m_target != nullptr ? m_shadow.m_target->getBoundingBox() : CMeshSceneNode::getBoundingBox();
}

const travik::core::aabbox3d<float>& ShadowMeshSceneNode::getTransformedBoundingBox() const
{
    return m_shadow.m_target != nullptr ? m_shadow.m_target->getTransformedBoundingBox()
                                        : CMeshSceneNode::getTransformedBoundingBox();
}

void ShadowMeshSceneNode::SetGroundTriangle(travik::core::triangle3d<float> triangle)
{
    m_shadow.m_groundTriangle = triangle;
    m_shadow.m_hasGroundTriangle = true;
}

bool ShadowMeshSceneNode::onRegisterSceneNode()
{
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = getMesh();
    travik::scene::ISceneManager* manager = getSceneManager();
    if (mesh == nullptr || manager == nullptr)
    {
        return true;
    }
    // Only the buffers the node was built with have a saved material.
    const std::uint32_t count = std::min(mesh->getMeshBufferCount(), m_shadow.savedBufferCount());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Registers the mesh's own material; the shadow material is swapped in by drawBuffer at
        // render time.
        manager->registerNodeForRendering(this, mesh->getMaterial(i), entryOfBuffer(i), ShadowPass, nullptr,
                                          ShadowSortLayer);
    }
    return true;
}

void ShadowMeshSceneNode::render(void* renderData)
{
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = getMesh();
    travik::scene::ISceneManager* manager = getSceneManager();
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    const std::uint32_t buffer = bufferOfEntry(renderData);
    // The mesh may have a different buffer count than at construction, so the index has to fit
    // both the saved materials and the current mesh.
    if (mesh == nullptr || driver == nullptr || buffer >= m_shadow.savedBufferCount() ||
        buffer >= mesh->getMeshBufferCount())
    {
        return;
    }
    // Must come before the draw, since renderMesh takes the world matrix from the node's absolute
    // transformation.
    UpdateShadow();
    m_shadow.drawBuffer(*mesh, *driver, buffer, [&] { renderMesh(renderData); });
}

// Called from within drawBuffer, so the material it reads from the mesh is the shadow material and
// not the saved one.
void ShadowMeshSceneNode::renderMesh(void* renderData)
{
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = getMesh();
    travik::scene::ISceneManager* manager = getSceneManager();
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (mesh == nullptr || driver == nullptr)
    {
        return;
    }
    driver->setTransform(travik::video::ETS_WORLD, getAbsoluteTransformation());
    const std::uint32_t index = bufferOfEntry(renderData);
    const boost::intrusive_ptr<travik::scene::CMeshBuffer> buffer = mesh->getMeshBuffer(index);
    if (buffer == nullptr)
    {
        return;
    }
    const boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(index);
    const boost::intrusive_ptr<travik::video::CMaterialVertexAttributeMap> map =
        mesh->getMaterialVertexAttributeMap(index);
    const std::uint8_t technique = material != nullptr ? material->getTechnique() : 255;
    // The technique number indexes the map's table, so it has to be below the technique count of
    // the map's renderer: with 2 techniques, 0 and 1 are looked up and 2 goes without a map.
    const bool mapped = material != nullptr && map != nullptr &&
                        technique < map->getMaterialRenderer()->getTechniqueCount();
    driver->setMaterial(material, technique, mapped ? map->getMaps(technique) : nullptr);
    driver->draw(*buffer->vertexStreams, buffer->primitiveStream, &buffer->binding, buffer.get());
}

// ---- over a morphing database mesh ---------------------------------------

ShadowMorphingMeshSceneNode::ShadowMorphingMeshSceneNode(
    travik::video::IVideoDriver* driver, const boost::intrusive_ptr<travik::collada::IMesh>& mesh,
    travik::scene::ISceneNode* target, travik::core::vector3df lightPosition, const travik::collada::SNode* sourceNode,
    std::int32_t id, const travik::core::vector3df& position, const travik::core::quaternion& rotation,
    const travik::core::vector3df& scale)
    : CMeshSceneNode(mesh, sourceNode, id, position, rotation, scale),
      m_shadow(driver, mesh.get(), target, lightPosition, 4.8f)
{
    setAutomaticCulling(travik::scene::EAC_OFF);
}

ShadowMorphingMeshSceneNode::~ShadowMorphingMeshSceneNode() = default;

const travik::core::aabbox3d<float>& ShadowMorphingMeshSceneNode::getBoundingBox() const
{
    return m_shadow.m_target != nullptr ? m_shadow.m_target->getBoundingBox() : CMeshSceneNode::getBoundingBox();
}

const travik::core::aabbox3d<float>& ShadowMorphingMeshSceneNode::getTransformedBoundingBox() const
{
    return m_shadow.m_target != nullptr ? m_shadow.m_target->getTransformedBoundingBox()
                                        : CMeshSceneNode::getTransformedBoundingBox();
}

void ShadowMorphingMeshSceneNode::SetGroundTriangle(travik::core::triangle3d<float> triangle)
{
    m_shadow.m_groundTriangle = triangle;
    m_shadow.m_hasGroundTriangle = true;
}

// Queues only buffers that can be drawn this frame, because a morphing buffer may still need
// preparing.
bool ShadowMorphingMeshSceneNode::onRegisterSceneNode()
{
    travik::scene::ISceneManager* manager = getSceneManager();
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (m_mesh == nullptr || driver == nullptr || m_mesh->getMeshBufferCount() == 0)
    {
        return true;
    }
    const std::uint32_t count = std::min(m_mesh->getMeshBufferCount(), m_shadow.savedBufferCount());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Skipped buffers leave a gap in the numbering, so the entries that follow still match
        // their saved materials.
        if (m_mesh->getMeshBuffer(i) == nullptr)
        {
            continue;
        }
        const boost::intrusive_ptr<travik::video::CMaterial> material = m_mesh->getMaterial(i);
        const std::uint32_t result = m_mesh->onPrepareBufferForRendering(travik::collada::EPBS_REGISTER, driver, i);
        // With any other result the buffer is not queued, and its part of the shadow is absent
        // this frame.
        if (result == travik::collada::EPR_IN_USE || result == travik::collada::EPR_READY)
        {
            manager->registerNodeForRendering(this, material, entryOfBuffer(i), ShadowPass, nullptr,
                                              ShadowSortLayer);
        }
        else if (result == 5)
        {
            // As the database mesh node does for a buffer being rebuilt.
            m_mesh->getBoundingBox();
        }
    }
    return true;
}

void ShadowMorphingMeshSceneNode::render(void* renderData)
{
    travik::scene::ISceneManager* manager = getSceneManager();
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    const std::uint32_t buffer = bufferOfEntry(renderData);
    if (m_mesh == nullptr || driver == nullptr || buffer >= m_shadow.savedBufferCount() ||
        buffer >= m_mesh->getMeshBufferCount())
    {
        return;
    }
    UpdateShadow();
    // The base class draws the buffer here. The call has to name CMeshSceneNode, since a plain
    // render would dispatch back to this method and recurse without end.
    m_shadow.drawBuffer(*m_mesh, *driver, buffer, [&] { CMeshSceneNode::render(renderData); });
}
