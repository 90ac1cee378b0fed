// Skid marks and nitro streaks: strips of textured quads that follow moving
// scene nodes. A Trail is one family of strips sharing a material and one
// vertex and index array, drawn with one call; each TrailSceneNode samples
// its world position every update and writes a ring of vertex pairs into its
// slice of the trail's array, with its own list of quad indices. A trail holds
// a reference to each of its nodes while they are listed.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace travik::scene
{
class ISceneManager;
}

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IBuffer;
class ITexture;
class IVideoDriver;
} // namespace travik::video

// 0 skid marks, 1 nitro streaks.
enum TRAIL_TYPE : int
{
    TRAIL_SKIDMARK = 0,
    TRAIL_NITRO = 1,
    TRAIL_TYPE_COUNT = 2
};

// 36 bytes: world position, uv, normal (0, 1, 0), colour (r, g, b, a).
struct TrailVertex
{
    float x, y, z;
    float u, v;
    float nx, ny, nz;
    travik::video::SColor color;
};
static_assert(sizeof(TrailVertex) == 36);

class Trail;

class TrailSceneNode : public travik::scene::ISceneNode
{
public:
    TrailSceneNode();
    TrailSceneNode(float vStep, bool swapU);

    void render(void*) override {}
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_box; }

    // The next update starts a new strip.
    void TrailSceneNodeReset();
    // Samples the node's world position; called once per frame by its trail.
    void Update();
    void AddVertexPair(const travik::core::vector3d<float>& centre, const travik::core::vector3d<float>& side,
                       travik::video::SColor color);
    void AddQuadIndices(bool gap);
    travik::video::SColor GetEffectiveColor(bool transparent) const;

    bool IsVisibleNode() const { return (getFlags() & ESNF_VISIBLE) != 0; }

    // Written by the owner before each update.
    std::uint8_t m_red = 255, m_green = 255, m_blue = 255, m_alpha = 255;
    float m_uA = 0.0f, m_uB = 1.0f;

    // State, read by the trail and by tests.
    Trail* m_trail = nullptr;
    std::uint8_t m_previousAlpha = 0;
    bool m_previousGap = false;
    float m_vTotal = 0.0f;
    bool m_restart = false;
    travik::core::vector3d<float> m_lastPoint;
    std::uint16_t m_vertexBase = 0;
    std::uint16_t m_indexCapacity = 0;
    std::uint16_t m_drawnIndexCount = 0;
    std::int16_t m_indexWriteCount = 0;
    std::vector<std::uint16_t> m_indices;
    TrailVertex* m_vertexSlice = nullptr;
    std::int16_t m_vertexWritePosition = 0;
    std::uint16_t m_vertexCapacity = 0;
    float m_width = 0.0f;
    float m_minimumStep = 0.0f;
    float m_vStep = 1.0f;
    bool m_swapU = false;
    bool m_tailFade = false;
    bool m_headSmoothing = false;
    bool m_premultiplied = false;

private:
    travik::core::aabbox3d<float> m_box;
};

class Trail
{
public:
    Trail(int length, const boost::intrusive_ptr<travik::video::ITexture>& texture, unsigned width,
          unsigned minimumStep, bool additive, travik::scene::ISceneManager* sceneManager);
    ~Trail();
    Trail(const Trail&) = delete;
    Trail& operator=(const Trail&) = delete;

    void AddTrailSceneNode(TrailSceneNode* node);
    void RemoveTrailSceneNode(TrailSceneNode* node);
    void CalculateTrailBuffers();
    void Update();
    void Render();
    void TrailReset();

    // The indices the next Render draws, gathered from the visible nodes;
    // the count gathered.
    std::uint32_t GatherIndices();

    void SetTailFade(bool on) { m_tailFade = on; }
    void SetHeadSmoothing(bool on) { m_headSmoothing = on; }
    const boost::intrusive_ptr<travik::video::CMaterial>& GetMaterial() const { return m_material; }
    const std::vector<TrailSceneNode*>& GetNodes() const { return m_nodes; }
    std::int32_t GetLength() const { return m_length; }
    const std::vector<TrailVertex>& GetVertices() const { return m_vertices; }
    const std::vector<std::uint16_t>& GetIndices() const { return m_indexArray; }
    bool HasBuffers() const { return m_vertexBuffer != nullptr; }

private:
    travik::scene::ISceneManager* m_sceneManager;
    std::vector<TrailSceneNode*> m_nodes;
    std::int32_t m_length;
    boost::intrusive_ptr<travik::video::CMaterial> m_material;
    float m_width;
    float m_minimumStep;
    std::vector<TrailVertex> m_vertices;
    std::vector<std::uint16_t> m_indexArray;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_streams;
    boost::intrusive_ptr<travik::video::IBuffer> m_vertexBuffer;
    boost::intrusive_ptr<travik::video::IBuffer> m_indexBuffer;
    bool m_tailFade = false;
    bool m_headSmoothing = false;
    bool m_premultiplied;
};
