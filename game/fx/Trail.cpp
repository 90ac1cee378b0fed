/*
 * Draws ribbons behind moving scene nodes. On Trail::Update each listed node samples its absolute
 * position, and one that has moved far enough writes a pair of vertices across its path into a
 * ring and six indices into its own ordered list. The rings are slices of one vertex array owned
 * by the trail, and the indices are already offset to the slice, so Render can join the lists of
 * the visible nodes and draw them in one call. Adding a node rebuilds the shared arrays and hands
 * out the slices again.
 */
#include "game/fx/Trail.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Indices are 16 bits: a trail never holds more vertices than they reach.
constexpr std::uint64_t MaxTrailVertices = 0x10000;

constexpr const char* AdditiveTrailEffect = "Unlit Textured Additive Alpha Blend No Depth No Culling";

} // namespace

// ---------------------------------------------------------------- nodes

TrailSceneNode::TrailSceneNode()
    : ISceneNode(-1, travik::core::vector3df(0, 0, 0), travik::core::quaternion(), travik::core::vector3df(1, 1, 1))
{
}

TrailSceneNode::TrailSceneNode(float vStep, bool swapU) : TrailSceneNode()
{
    m_uA = 0.0f;
    m_uB = 0.0f;
    m_vStep = vStep;
    m_swapU = swapU;
}

// The old vertices stay in the slice, but no index is drawn from them any more. The restart flag
// makes the next Update write a lone first pair, so the ribbon does not stretch from the old place
// to the new one.
void TrailSceneNode::TrailSceneNodeReset()
{
    m_vertexWritePosition = 0;
    m_indexWriteCount = 0;
    m_drawnIndexCount = 0;
    m_restart = true;
}

travik::video::SColor TrailSceneNode::GetEffectiveColor(bool transparent) const
{
    const std::uint32_t a = transparent ? 0u : m_alpha;
    if (!m_premultiplied)
        return travik::video::SColor(m_red, m_green, m_blue, static_cast<std::uint8_t>(a));
    // Premultiplied colours carry the fade in the channels themselves: red 200 at alpha 128
    // becomes 100, the fraction being cut off. A clear point therefore turns black, which adds
    // nothing in additive blending.
    const float f = static_cast<float>(a) / 255.0f;
    auto scale = [f](std::uint8_t channel) {
        const auto value = static_cast<std::uint32_t>(static_cast<float>(channel) * f);
        return static_cast<std::uint8_t>(std::min(value, 255u));
    };
    return travik::video::SColor(scale(m_red), scale(m_green), scale(m_blue),
                                 static_cast<std::uint8_t>(std::min(a, 255u)));
}

// Writes the two edge points, centre plus side and centre minus side, and moves the write position
// on by two. The position may then equal the capacity; Update wraps it to 0 before the next pair,
// and code that uses it sooner takes it modulo the capacity.
void TrailSceneNode::AddVertexPair(const travik::core::vector3d<float>& centre,
                                   const travik::core::vector3d<float>& side, travik::video::SColor color)
{
    if (m_vertexSlice == nullptr || m_vertexWritePosition < 0 || m_vertexWritePosition + 2 > m_vertexCapacity)
        return;
    float uFirst = m_uB, uSecond = m_uA;
    if (m_swapU)
        std::swap(uFirst, uSecond);
    TrailVertex& a = m_vertexSlice[m_vertexWritePosition];
    TrailVertex& b = m_vertexSlice[m_vertexWritePosition + 1];
    a = {centre.x + side.x, centre.y + side.y, centre.z + side.z, uFirst, m_vTotal, 0.0f, 1.0f, 0.0f, color};
    b = {centre.x - side.x, centre.y - side.y, centre.z - side.z, uSecond, m_vTotal, 0.0f, 1.0f, 0.0f, color};
    m_vertexWritePosition = static_cast<std::int16_t>(m_vertexWritePosition + 2);
}

// Joins the pair about to be written to the one before it, so it must run before AddVertexPair
// moves the write position. The earlier pair is found modulo the ring size: with 8 vertices and
// base 0, position 2 gives 2, 1, 0, 2, 3, 1 and position 0 gives 0, 7, 6, 0, 1, 7.
void TrailSceneNode::AddQuadIndices(bool gap)
{
    if (m_indexWriteCount < 0 || m_indexWriteCount + 6 > static_cast<std::int32_t>(m_indices.size()))
        return;
    const std::uint32_t b = m_vertexBase;
    const std::uint32_t c = static_cast<std::uint32_t>(m_vertexWritePosition);
    const std::uint32_t m = m_vertexCapacity;
    std::uint16_t* out = m_indices.data() + m_indexWriteCount;
    if (!gap)
    {
        const std::uint32_t previous = (c + m - 1) % m;
        const std::uint32_t beforePrevious = (c + m - 2) % m;
        const std::uint32_t quad[6] = {b + c, b + previous, b + beforePrevious, b + c, b + c + 1, b + previous};
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<std::uint16_t>(quad[i]);
    }
    else
    {
        // Each triangle repeats a vertex and so has no area. The ribbon shows a hole here, yet the
        // list still holds six indices for this step.
        const std::uint32_t quad[6] = {b + c, b + c + 1, b + c, b + c, b + c + 1, b + c};
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<std::uint16_t>(quad[i]);
    }
    m_indexWriteCount = static_cast<std::int16_t>(m_indexWriteCount + 6);
    if (m_drawnIndexCount < m_indexCapacity)
        m_drawnIndexCount = static_cast<std::uint16_t>(m_drawnIndexCount + 6);
}

void TrailSceneNode::Update()
{
    const std::int32_t m = m_vertexCapacity;
    // A node without a slice (no room in its trail) samples nothing.
    if (m < 4 || m_vertexSlice == nullptr || m_indexCapacity < 6)
        return;
    const travik::core::vector3d<float> p = getAbsolutePosition();
    if (m_vertexWritePosition >= m)
        m_vertexWritePosition = 0;
    // A trail of length 10 has 11 pairs in its ring and 10 quads in its list, so once the list is
    // full the next pair overwrites the oldest one, and the quad using it must go first: 60
    // indices become 54. This happens before the distance test, but a node standing still loses
    // just one quad, since 54 is below the limit on the next call.
    if (m_indexWriteCount >= static_cast<std::int32_t>(m_indexCapacity))
    {
        std::memmove(m_indices.data(), m_indices.data() + 6, (m_indices.size() - 6) * sizeof(std::uint16_t));
        m_indexWriteCount = static_cast<std::int16_t>(m_indexWriteCount - 6);
        m_drawnIndexCount = static_cast<std::uint16_t>(m_drawnIndexCount >= 6 ? m_drawnIndexCount - 6 : 0);
    }
    // The ribbon spreads along the node's own x axis, half the width to either side, so turning
    // the node turns the ribbon's edge with it.
    const float h = m_width * 0.5f;
    travik::core::vector3d<float> side(-1.0f, 0.0f, 0.0f);
    getAbsoluteTransformation().rotateVect(side);
    side = side * h;

    if (m_restart)
    {
        // One pair makes no surface, so no indices are added until the next accepted point joins
        // on to it. With the tail fade on, this pair starts out clear because it is the end of the
        // ribbon.
        m_restart = false;
        m_vTotal = 0.0f;
        AddVertexPair(p, side, GetEffectiveColor(m_tailFade));
        m_lastPoint = p;
        m_previousAlpha = m_alpha;
        m_previousGap = false;
        return;
    }
    // A distance equal to the minimum step counts as moved, so a minimum step of 0 accepts every
    // call, even from a node that stands still.
    const travik::core::vector3d<float> delta = p - m_lastPoint;
    if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z < m_minimumStep * m_minimumStep)
        return;
    travik::video::SColor color = GetEffectiveColor(false);
    m_vTotal += m_vStep;
    // It takes two invisible points in a row to make a gap. With alphas 255, 0, 0 the first 0
    // still gets a real quad that fades out, and the second gets an empty one.
    const bool gap = m_alpha == 0 && m_previousAlpha == 0;
    travik::core::vector3d<float> q = p;
    if (m_previousGap && gap)
    {
        // A run of invisible points keeps one degenerate quad whose newest
        // pair moves along.
        m_vertexWritePosition = static_cast<std::int16_t>(m_vertexWritePosition - 2);
        if (m_vertexWritePosition < 0)
            m_vertexWritePosition = static_cast<std::int16_t>(m_vertexWritePosition + m);
        m_indexWriteCount = static_cast<std::int16_t>(m_indexWriteCount - 6);
        // With a length of 1 the shift above has already taken the count from 6 to 0; stepping
        // back gives -6, and adding the capacity of 6 returns it to 0.
        if (m_indexWriteCount < 0)
            m_indexWriteCount = static_cast<std::int16_t>(m_indexWriteCount + m_indexCapacity);
        m_drawnIndexCount = static_cast<std::uint16_t>(m_drawnIndexCount >= 6 ? m_drawnIndexCount - 6 : 0);
    }
    else if (m_headSmoothing && m_drawnIndexCount > 6)
    {
        // The newest pair in the ring is moved to q, slightly behind the new point, and takes the
        // full colour, while the new point becomes a clear tip. The setback is half the width but
        // at most half the distance: a width of 4 gives 2 after a move of 10 units, and 1.5 after
        // a move of 3.
        const float d = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        const float k = std::min(h, d * 0.5f);
        travik::core::vector3d<float> u(0.0f, 0.0f, 0.0f);
        if (d > 0.0f)
            u = (m_lastPoint - p) * (1.0f / d);
        q = p + u * k;
        // AddVertexPair writes only at the write position, so that is set back for the rewrite and
        // then restored; the quad below is built from it.
        const std::int16_t head = m_vertexWritePosition;
        std::int32_t previous = head - 2;
        if (previous < 0)
            previous += m;
        m_vertexWritePosition = static_cast<std::int16_t>(previous);
        AddVertexPair(q, side, color);
        m_vertexWritePosition = head;
        color = GetEffectiveColor(true);
    }
    AddQuadIndices(gap);
    AddVertexPair(p, side, color);
    if (m_tailFade)
    {
        // In a full ring the pair at the write position is the oldest, and the one after it
        // becomes the tail when the next quad is dropped. Clearing that one now keeps the tail
        // from ever showing a hard end. With 22 vertices and position 22, slots 2 and 3 are
        // cleared.
        const std::int32_t c = m_vertexWritePosition;
        const travik::video::SColor clear = GetEffectiveColor(true);
        m_vertexSlice[(c + 2) % m].color = clear;
        m_vertexSlice[(c + 3) % m].color = clear;
    }
    // With head smoothing the next distance is measured from q, not from the tip of the ribbon.
    m_lastPoint = q;
    m_previousAlpha = m_alpha;
    m_previousGap = gap;
}

// ---------------------------------------------------------------- trail

Trail::Trail(int length, const boost::intrusive_ptr<travik::video::ITexture>& texture, unsigned width,
             unsigned minimumStep, bool additive, travik::scene::ISceneManager* sceneManager)
    : m_sceneManager(sceneManager), m_length(std::max(length, 0)), m_width(static_cast<float>(width)),
      m_minimumStep(static_cast<float>(minimumStep)), m_premultiplied(additive)
{
    travik::video::IVideoDriver* driver = sceneManager != nullptr ? sceneManager->getVideoDriver() : nullptr;
    if (driver == nullptr)
        return;
    if (additive)
    {
        // There is no fallback to the blended material: if the effect is not found or cannot be
        // built, the material stays null and the setup below is skipped.
        const travik::collada::CColladaDatabase database("CustomEffects.bdae");
        if (database.isValid() && database.getEffect(AdditiveTrailEffect) != nullptr)
        {
            boost::intrusive_ptr<travik::video::CMaterialRenderer> renderer =
                database.constructEffect(driver, AdditiveTrailEffect);
            if (renderer != nullptr)
                m_material = travik::video::CMaterial::allocate(renderer, nullptr, 0);
        }
    }
    else if (driver->getMaterialRendererManager() != nullptr)
    {
        m_material = driver->getMaterialRendererManager()->createMaterialInstance(
            travik::video::EMT_UNLIT_TEXTURED_BLEND_NO_DEPTH);
    }
    if (m_material == nullptr || m_material->getMaterialRenderer() == nullptr)
        return;
    travik::video::CMaterialRenderer& renderer = *m_material->getMaterialRenderer();
    const std::uint16_t textureId = renderer.getParameterID(travik::video::ESPT_TEXTURE, 0);
    if (textureId != 0xFFFF)
        m_material->setParameter(textureId, 0u, texture);
    const std::uint8_t technique = m_material->getTechnique();
    if (technique < renderer.getTechniqueCount() && renderer.getTechnique(technique).PassCount > 0)
    {
        travik::video::SRenderPass& pass = renderer.getPass(technique, 0);
        // The ribbon is a single sheet whose winding flips when the node travels the other way
        // relative to its side axis, so both faces have to be drawn.
        if (pass.RenderState.CullFaceEnable)
        {
            pass.RenderState.CullFaceEnable = 0;
            pass.RenderStateDirty = 1;
            pass.HashCodeDirty = 1;
        }
    }
}

Trail::~Trail()
{
    m_streams = nullptr;
    m_material = nullptr;
    // The nodes stay alive; they only lose their slice of the arrays.
    for (TrailSceneNode* node : m_nodes)
    {
        node->m_indices.clear();
        node->m_indices.shrink_to_fit();
        node->m_vertexSlice = nullptr;
        node->m_vertexCapacity = 0;
        node->m_indexCapacity = 0;
        // The link back to the trail is cleared before the reference is given up, because drop may
        // destroy the node.
        node->m_trail = nullptr;
        node->drop();
    }
    m_nodes.clear();
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
}

void Trail::AddTrailSceneNode(TrailSceneNode* node)
{
    if (node == nullptr || std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end())
        return;
    node->m_restart = true;
    node->m_lastPoint = {0.0f, 0.0f, 0.0f};
    node->m_width = m_width;
    node->m_minimumStep = m_minimumStep;
    node->m_premultiplied = m_premultiplied;
    // The index count is 16 bits wide.
    const std::int64_t capacity = std::min<std::int64_t>(static_cast<std::int64_t>(m_length) * 6, 0x7FF8);
    node->m_indexCapacity = static_cast<std::uint16_t>(capacity);
    node->m_drawnIndexCount = 0;
    node->m_indices.assign(static_cast<std::size_t>(capacity), 0);
    node->m_trail = this;
    node->m_tailFade = m_tailFade;
    node->m_headSmoothing = m_headSmoothing;
    // Held while listed, so that a node dropped by its owner first cannot
    // leave the trail writing into freed memory.
    node->grab();
    m_nodes.push_back(node);
    // Slices depend on how many nodes there are, so they are all dealt out again and the ribbons
    // drawn so far start over empty.
    CalculateTrailBuffers();
}

// The shared arrays and the other nodes' slices stay as they are, so their ribbons carry on; the
// freed stretch lies unused until the next node is added. An unlisted node is ignored, which keeps
// grab and drop in balance.
void Trail::RemoveTrailSceneNode(TrailSceneNode* node)
{
    const auto found = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (found == m_nodes.end())
        return;
    node->m_indices.clear();
    node->m_indices.shrink_to_fit();
    node->m_vertexSlice = nullptr;
    node->m_vertexCapacity = 0;
    node->m_indexCapacity = 0;
    node->m_trail = nullptr;
    m_nodes.erase(found);
    node->drop();
}

void Trail::CalculateTrailBuffers()
{
    const std::uint64_t n = m_nodes.size();
    const std::uint64_t l = static_cast<std::uint64_t>(m_length);
    if (n * l == 0)
        return;
    // A ribbon of l quads needs l + 1 pairs. Two nodes of length 10 take 22 vertices each, 44 in
    // all, and 60 indices each, 120 in all.
    const std::uint64_t perNode = (l + 1) * 2;
    // Nodes past what 16-bit indices reach get no slice.
    const std::uint64_t fitting = std::min<std::uint64_t>(n, MaxTrailVertices / perNode);
    const std::uint64_t v = fitting * perNode;
    const std::uint64_t i = fitting * std::min<std::uint64_t>(l * 6, 0x7FF8);
    // Assigning may move the arrays, so the old slice pointers are no longer valid; the buffers
    // and every node's slice are renewed below.
    m_vertices.assign(static_cast<std::size_t>(v), TrailVertex{});
    m_indexArray.assign(static_cast<std::size_t>(i), 0);

    travik::video::IVideoDriver* driver = m_sceneManager != nullptr ? m_sceneManager->getVideoDriver() : nullptr;
    if (driver != nullptr && v > 0)
    {
        using namespace travik::video;
        m_vertexBuffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY,
                                              static_cast<std::uint32_t>(v * sizeof(TrailVertex)), m_vertices.data(),
                                              false);
        m_indexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT_ONLY,
                                             static_cast<std::uint32_t>(i * sizeof(std::uint16_t)),
                                             m_indexArray.data(), false);
        // The offsets follow TrailVertex, 36 bytes in all: position at 0, texture coordinates at
        // 12, normal at 20 and colour at 32. A change to that struct must be made here too.
        const SVertexStreamData records[] = {{m_vertexBuffer, 0, EVAVT_FLOAT, 3, 36},
                                             {m_vertexBuffer, 20, EVAVT_FLOAT, 3, 36},
                                             {m_vertexBuffer, 32, EVAVT_UBYTE, 4, 36},
                                             {m_vertexBuffer, 12, EVAVT_FLOAT, 2, 36}};
        // Attribute order: position, normal, colour, texture coordinates.
        struct Entry
        {
            E_VERTEX_ATTRIBUTE attribute;
            SVertexStreamData record;
        };
        Entry entries[] = {{EVA_POSITION, records[0]},
                           {EVA_NORMAL, records[1]},
                           {EVA_COLOR0, records[2]},
                           {EVA_TEXCOORD0, records[3]}};
        // Sorting by attribute value makes the order of the streams independent of the order in
        // which the entries are listed.
        std::sort(std::begin(entries), std::end(entries),
                  [](const Entry& a, const Entry& b) { return a.attribute < b.attribute; });
        SVertexStreamData ordered[4];
        std::uint32_t mask = 0;
        for (int k = 0; k < 4; ++k)
        {
            ordered[k] = entries[k].record;
            mask |= getAttributeBit(entries[k].attribute);
        }
        m_streams = CVertexStreams::allocate(mask);
        m_streams->setupStreams(ordered, mask, false);
        m_streams->updateHomogeneityInternal(true);
        m_streams->VertexCount = static_cast<std::uint32_t>(v);
    }

    std::uint64_t base = 0;
    for (std::size_t k = 0; k < m_nodes.size(); ++k)
    {
        TrailSceneNode* node = m_nodes[k];
        node->m_vertexWritePosition = 0;
        node->m_drawnIndexCount = 0;
        node->m_indexWriteCount = 0;
        if (k < fitting)
        {
            node->m_vertexSlice = m_vertices.data() + base;
            // The base is added to each index the node writes, so its list addresses the shared
            // array directly: the second node of length 10 starts at 22.
            node->m_vertexBase = static_cast<std::uint16_t>(base);
            node->m_vertexCapacity = static_cast<std::uint16_t>(perNode);
            base += perNode;
        }
        else
        {
            node->m_vertexSlice = nullptr;
            node->m_vertexBase = 0;
            node->m_vertexCapacity = 0;
        }
    }
}

void Trail::Update()
{
    for (TrailSceneNode* node : m_nodes)
        node->Update();
}

void Trail::TrailReset()
{
    for (TrailSceneNode* node : m_nodes)
        node->TrailSceneNodeReset();
}

// Packs the drawn indices of the visible nodes one after another into the shared array and returns
// their number. A hidden node is left out here but is still sampled by Update, so its ribbon is up
// to date when it shows again.
std::uint32_t Trail::GatherIndices()
{
    std::size_t total = 0;
    for (TrailSceneNode* node : m_nodes)
    {
        if (!node->IsVisibleNode() || node->m_vertexSlice == nullptr)
            continue;
        const std::size_t count = std::min<std::size_t>(node->m_drawnIndexCount, node->m_indices.size());
        if (total + count > m_indexArray.size())
            break;
        std::copy_n(node->m_indices.data(), count, m_indexArray.data() + total);
        total += count;
    }
    return static_cast<std::uint32_t>(total);
}

void Trail::Render()
{
    const std::uint32_t count = GatherIndices();
    travik::video::IVideoDriver* driver = m_sceneManager != nullptr ? m_sceneManager->getVideoDriver() : nullptr;
    if (count == 0 || driver == nullptr || m_sceneManager->getActiveCamera() == nullptr || m_streams == nullptr)
        return;
    // The vertices were built from absolute positions, so the world transformation must be the
    // identity or the ribbons would be moved twice.
    driver->setTransform(travik::video::ETS_WORLD, travik::core::matrix4());
    driver->setMaterial(m_material, m_material != nullptr ? m_material->getTechnique() : 255, nullptr);
    travik::video::CPrimitiveStream primitives;
    primitives.IndexBuffer = m_indexBuffer;
    primitives.IndexType = travik::video::EIT_16BIT;
    primitives.IndexCount = count;
    primitives.VertexStart = 0;
    // The range spans all slices, since the gathered indices may refer to any of them.
    primitives.VertexEnd = static_cast<std::uint32_t>(m_vertices.size());
    primitives.PrimitiveType = travik::video::EPT_TRIANGLES;
    driver->draw(*m_streams, primitives, nullptr, nullptr);
}
