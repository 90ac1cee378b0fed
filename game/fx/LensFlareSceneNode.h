// The sun's glow and, while the sun is near the view direction, six flare
// elements strung along the line from the sun through the centre of the
// view: seven camera-facing billboards in one vertex array, rebuilt at each
// draw and drawn with one call in the game's last pass.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IBuffer;
class ITexture;
class IVideoDriver;
} // namespace travik::video

class LensFlareSceneNode : public travik::scene::ISceneNode
{
public:
    struct SVertex
    {
        float x, y, z;
        float u, v;
        float nx, ny, nz;
        travik::video::SColor color;
    };
    static_assert(sizeof(SVertex) == 36);

    static constexpr int BillboardCount = 7;
    static constexpr int VertexCount = BillboardCount * 4;
    static constexpr int IndexCount = BillboardCount * 6;
    // Indices drawn while the sun is outside the view cone: the glow alone.
    static constexpr int GlowIndexCount = 6;

    LensFlareSceneNode(travik::video::IVideoDriver* driver, const boost::intrusive_ptr<travik::video::ITexture>& texture,
                       const travik::core::vector3df& sunPosition);
    ~LensFlareSceneNode() override;

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    travik::scene::E_SCENE_NODE_TYPE getType() const override { return travik::scene::ESNT_BILLBOARD; }

    // Fills the four corners of one billboard facing the active camera.
    void buildBillboard(SVertex* vertices, travik::video::SColor color, const travik::core::vector3df& position,
                        const travik::core::dimension2d<float>& size);

    const SVertex* getVertices() const { return m_vertices; }
    // Indices given to the last draw: 6 or 42.
    std::uint32_t getLastIndexCount() const { return m_lastIndexCount; }
    const travik::core::vector3df& getSunPosition() const { return m_sunPosition; }
    const boost::intrusive_ptr<travik::video::CMaterial>& getFlareMaterial() const { return m_material; }

private:
    travik::core::aabbox3d<float> m_box{0, 0, 0, 0, 0, 0};
    boost::intrusive_ptr<travik::video::CMaterial> m_material;
    SVertex m_vertices[VertexCount];
    std::uint16_t m_indices[IndexCount];
    boost::intrusive_ptr<travik::video::CVertexStreams> m_streams;
    boost::intrusive_ptr<travik::video::IBuffer> m_indexBuffer;
    travik::core::vector3df m_sunPosition;
    std::uint32_t m_lastIndexCount = 0;
};
