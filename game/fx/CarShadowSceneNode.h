// The soft shadow and underglow under the player's car: a flat ring mesh in
// the car's frame whose inner rectangle stays under the body while the outer
// ring is pushed away from the sun every frame. Drawn with the effect
// "ShadowNeon-fx" of "ShadowNeon.bdae" in the game's car-shadow pass.
#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IBuffer;
class IVideoDriver;
} // namespace travik::video

class CarShadowSceneNode : public travik::scene::ISceneNode
{
public:
    struct SVertex
    {
        float x, y, z, u, v;
    };
    static_assert(sizeof(SVertex) == 20);

    static constexpr int VertexCount = 12;
    static constexpr int IndexCount = 42;
    static const float m_vtxUV[VertexCount][2];
    static const std::uint16_t m_vtxIdx[IndexCount];

    // The driver makes the buffers and the effect; the width and length are
    // those of the car's "ShadowPlane" box.
    CarShadowSceneNode(travik::video::IVideoDriver* driver, float width, float length);
    ~CarShadowSceneNode() override;

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    // Takes no part in culling: an empty box.
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_box; }

    // Moves the outer ring for the sun (world position) as seen from the car
    // whose root node has the given absolute transformation.
    void UpdateBuffers(const travik::core::vector3df& sunPosition, const travik::core::matrix4& carTransform);
    // One outer coordinate: rest value plus offset, kept on its own side.
    static float ClampVtx(float rest, float offset, float low, float high);
    void SetNeonColor(travik::core::vector4d<float> color);

    const SVertex* getVertices() const { return m_vertices; }
    float getSunOffsetX() const { return m_sunOffsetX; }
    float getSunOffsetZ() const { return m_sunOffsetZ; }
    const boost::intrusive_ptr<travik::video::CMaterial>& getShadowMaterial() const { return m_material; }
    float getWidth() const { return m_width; }
    float getLength() const { return m_length; }

private:
    SVertex m_vertices[VertexCount];
    travik::core::vector3df m_restPositions[VertexCount];
    float m_width;
    float m_length;
    float m_outerWidth;
    float m_outerLength;
    float m_minHalfWidth;
    float m_minHalfLength;
    float m_maxHalfWidth;
    float m_maxHalfLength;
    boost::intrusive_ptr<travik::video::IBuffer> m_vertexBuffer;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_vertexStreams;
    boost::intrusive_ptr<travik::video::IBuffer> m_indexBuffer;
    boost::intrusive_ptr<travik::video::CMaterial> m_material;
    float m_sunOffsetX = 0.0f;
    float m_sunOffsetZ = 0.0f;
    travik::core::vector4d<float> m_neonColor{0.0f, 0.0f, 0.0f, 0.0f};
    travik::core::aabbox3d<float> m_box{0, 0, 0, 0, 0, 0};
};
