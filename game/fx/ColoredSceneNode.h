// Mesh nodes that colour their first material while they draw, and the
// road-effect kind drawn without depth testing in the game's road-effect
// passes (the dark plane under the player's car).
#pragma once

#include "engine/scene/CMeshSceneNode.h"

#include <cstdint>

class ColoredSceneNode : public travik::scene::CMeshSceneNode
{
public:
    ColoredSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                     const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                     const travik::core::vector3df& scale);

    // Meant as 0 to 255 each; used at the next draw.
    virtual void setDiffuseColor(std::int32_t red, std::int32_t green, std::int32_t blue, std::int32_t alpha);
    // Draws with the colour in material 0's "Diffuse Color", then puts white
    // back.
    void render(void* renderData) override;

    const std::int32_t* getDiffuseColor() const { return m_diffuseColor; }

private:
    std::int32_t m_diffuseColor[4] = {255, 255, 255, 255};
};

class RoadEffectSceneNode : public ColoredSceneNode
{
public:
    // Switches the depth test off in the first pass of every buffer
    // material's current technique (shared by every material on that
    // renderer).
    RoadEffectSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                        const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                        const travik::core::vector3df& scale);
    // Switches the depth test on again.
    ~RoadEffectSceneNode() override;

    // Pass 12 when a buffer is opaque, pass 13 when one blends.
    bool onRegisterSceneNode() override;

private:
    void setDepthTest(bool on);
};
