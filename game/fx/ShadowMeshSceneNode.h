// The projected car shadow: the car's mesh drawn a second time, flattened
// onto the ground by a planar projection from a raised sun, with the
// material "Car Projected Shadow" of "CustomEffects.bdae". A stencil test
// shades every covered pixel once however many flattened triangles overlap
// on it (the game scene manager clears the stencil buffer to 127). Two
// kinds: over an engine mesh, and over a database mesh of the morphing kind.
#pragma once

#include "engine/collada/CColladaMeshSceneNode.h"
#include "engine/core/math/triangle3d.h"
#include "engine/scene/CMeshSceneNode.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace travik::video
{
class CMaterial;
class CMaterialVertexAttributeMap;
class IVideoDriver;
} // namespace travik::video

// What both kinds share: the saved buffer materials, the shadow material,
// the light, the ground triangle and the projection.
class ProjectedCarShadow
{
public:
    // What the shadow reads of the player's car each frame: its position,
    // the average ground height under its wheels and the average height of
    // its wheels.
    struct SCarState
    {
        travik::core::vector3df Position;
        float GroundHeight = 0.0f;
        float WheelHeight = 0.0f;
    };

    // The light's height is replaced by heightFactor x |x + z|.
    ProjectedCarShadow(travik::video::IVideoDriver* driver, const travik::scene::IMesh* mesh,
                       travik::scene::ISceneNode* target, travik::core::vector3df lightPosition, float heightFactor);

    // Sets the node's absolute transformation to the shadow projection.
    void update(travik::scene::ISceneNode& node);
    // Swaps the shadow material into the buffer, draws under the stencil
    // test and puts the buffer's material and attribute map back.
    void drawBuffer(travik::scene::IMesh& mesh, travik::video::IVideoDriver& driver, std::uint32_t buffer,
                    const std::function<void()>& draw) const;
    std::uint32_t savedBufferCount() const { return static_cast<std::uint32_t>(m_savedMaterials.size()); }

    std::vector<boost::intrusive_ptr<travik::video::CMaterial>> m_savedMaterials;
    // The buffers' attribute maps go back with their materials.
    std::vector<boost::intrusive_ptr<travik::video::CMaterialVertexAttributeMap>> m_savedMaps;
    boost::intrusive_ptr<travik::video::CMaterial> m_shadowMaterial;
    travik::scene::ISceneNode* m_target;
    travik::core::vector3df m_lightPosition;
    travik::core::triangle3d<float> m_groundTriangle;
    bool m_hasGroundTriangle = false;
    SCarState m_car;
};

class ShadowMeshSceneNode : public travik::scene::CMeshSceneNode
{
public:
    using SCarState = ProjectedCarShadow::SCarState;

    // The light's height is replaced by 3 x |x + z|.
    ShadowMeshSceneNode(travik::video::IVideoDriver* driver, const boost::intrusive_ptr<travik::scene::IMesh>& mesh,
                        travik::scene::ISceneNode* target, travik::core::vector3df lightPosition, std::int32_t id,
                        const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                        const travik::core::vector3df& scale);
    ~ShadowMeshSceneNode() override;

    travik::scene::E_SCENE_NODE_TYPE getType() const override { return travik::scene::ESNT_SHADOW_VOLUME; }
    const travik::core::aabbox3d<float>& getBoundingBox() const override;
    const travik::core::aabbox3d<float>& getTransformedBoundingBox() const override;
    // One entry per buffer in the game's shadow pass, user value buffer + 1.
    bool onRegisterSceneNode() override;
    // Draws buffer (user value - 1) with the shadow material under the
    // stencil test, then gives the buffer its own material back.
    void render(void* renderData) override;
    virtual void renderMesh(void* renderData);

    // Used for the next update only (a crashing car's floor).
    void SetGroundTriangle(travik::core::triangle3d<float> triangle);
    void SetCarState(const SCarState& car) { m_shadow.m_car = car; }
    void UpdateShadow() { m_shadow.update(*this); }

    const travik::core::vector3df& getLightPosition() const { return m_shadow.m_lightPosition; }
    const boost::intrusive_ptr<travik::video::CMaterial>& getShadowMaterial() const { return m_shadow.m_shadowMaterial; }

private:
    ProjectedCarShadow m_shadow;
};

class ShadowMorphingMeshSceneNode : public travik::collada::CMeshSceneNode
{
public:
    using SCarState = ProjectedCarShadow::SCarState;

    // The light's height is replaced by 4.8 x |x + z|.
    ShadowMorphingMeshSceneNode(travik::video::IVideoDriver* driver,
                                const boost::intrusive_ptr<travik::collada::IMesh>& mesh,
                                travik::scene::ISceneNode* target, travik::core::vector3df lightPosition,
                                const travik::collada::SNode* sourceNode, std::int32_t id,
                                const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                                const travik::core::vector3df& scale);
    ~ShadowMorphingMeshSceneNode() override;

    travik::scene::E_SCENE_NODE_TYPE getType() const override { return travik::scene::ESNT_SHADOW_VOLUME; }
    const travik::core::aabbox3d<float>& getBoundingBox() const override;
    const travik::core::aabbox3d<float>& getTransformedBoundingBox() const override;
    // Buffers the mesh prepares (in use or ready) get an entry in the
    // game's shadow pass.
    bool onRegisterSceneNode() override;
    void render(void* renderData) override;

    void SetGroundTriangle(travik::core::triangle3d<float> triangle);
    void SetCarState(const SCarState& car) { m_shadow.m_car = car; }
    void UpdateShadow() { m_shadow.update(*this); }

    const travik::core::vector3df& getLightPosition() const { return m_shadow.m_lightPosition; }

private:
    ProjectedCarShadow m_shadow;
};
