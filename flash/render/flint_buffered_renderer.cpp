/*
 * Gathers vertices and 16-bit indices in two arrays and draws them in batches, to save draw calls.
 * queueBuffer cuts long runs, queueRun and queueIndexedTriangles append, and flush draws what has
 * gathered with the current slot's material and texture. A batch is drawn with the state in force
 * at the flush, so whatever changes the texture or primitive type flushes first. m_first_vertex
 * marks where the batch starts in the vertex array: indices and VertexEnd count from there, while
 * VertexCount, outside the draw itself, counts from the array's start.
 */
#include "flash/render/flint_buffered_renderer.h"

#include "engine/core/SColor.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"
#include "flash/flint_log.h"
#include "flash/text/flint_texture_cache.h"

#include <algorithm>
#include <cstring>

namespace flint
{

using namespace travik::video;

// All three attributes share one interleaved buffer: texture coordinates at bytes 0 to 7, colour
// at 8 to 11, position at 12 to 23. The offsets must match the members of Vertex. An attribute the
// streams do not have is skipped.
void setup_vertex_streams(CVertexStreams& streams, const boost::intrusive_ptr<IBuffer>& buffer)
{
    struct layout
    {
        E_VERTEX_ATTRIBUTE attribute;
        std::uint32_t offset;
        E_VERTEX_ATTRIBUTE_VALUE_TYPE type;
        std::uint16_t components;
    };
    static const layout layouts[] = {
        {EVA_POSITION, 12, EVAVT_FLOAT, 3},
        {EVA_TEXCOORD0, 0, EVAVT_FLOAT, 2},
        {EVA_COLOR0, 8, EVAVT_UBYTE, 4},
    };
    for (const layout& l : layouts)
    {
        SVertexStream* stream = streams.getStream(l.attribute);
        if (stream == streams.getStreamsEnd())
            continue;
        stream->Buffer = buffer;
        stream->Offset = l.offset;
        stream->ValueType = l.type;
        stream->ComponentCount = l.components;
        stream->Stride = sizeof(Vertex);
    }
    streams.updateHomogeneityInternal(true);
}

Vertex* reset_vertex_array(IBuffer& buffer, int count)
{
    const std::size_t bytes = sizeof(Vertex) * static_cast<std::size_t>(count);
    auto* data = new std::uint8_t[bytes]();
    buffer.reset(static_cast<std::uint32_t>(bytes), data, true);
    return reinterpret_cast<Vertex*>(data);
}

// A negative field leaves that state as it is; zero is a real value and switches a state off. Each
// pass of the material's current technique is read, changed and written back. The states belong to
// the renderer's passes, so other materials that share the renderer see the change too.
void edit_render_state(CMaterial& material, const state_change& change)
{
    CMaterialRenderer* renderer = material.getMaterialRenderer().get();
    if (!renderer)
        return;
    const std::uint8_t technique = material.getTechnique();
    if (technique >= renderer->getTechniqueCount())
        return;
    const std::uint8_t passes = renderer->getTechnique(technique).PassCount;
    for (std::uint8_t p = 0; p < passes; ++p)
    {
        detail::renderpass::SRenderState state = renderer->getPass(technique, p).RenderState;
        if (change.blend >= 0)
            state.BlendEnable = static_cast<std::uint32_t>(change.blend);
        if (change.depth_test >= 0)
            state.DepthTestEnable = static_cast<std::uint32_t>(change.depth_test);
        if (change.depth_function >= 0)
            state.DepthFunc = static_cast<std::uint32_t>(change.depth_function);
        if (change.depth_write >= 0)
            state.DepthMask = static_cast<std::uint32_t>(change.depth_write);
        if (change.polygon_mode >= 0)
        {
            state.PolygonModeFront = static_cast<std::uint32_t>(change.polygon_mode);
            state.PolygonModeBack = static_cast<std::uint32_t>(change.polygon_mode);
        }
        if (change.line_width >= 0.0f)
            state.LineWidth = change.line_width;
        renderer->setRenderState(technique, p, state);
    }
}

BufferedRenderer::MaterialData::~MaterialData()
{
    material = nullptr;
    renderer = nullptr;
}

// The driver must not be null. replaceArrays comes last because it resets both buffers, which have
// to exist by then.
BufferedRenderer::BufferedRenderer(IVideoDriver* driver) : m_driver(driver)
{
    m_streams = CVertexStreams::allocate(1, getAttributeBit(EVA_COLOR0));
    m_vertex_buffer = driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true);
    setup_vertex_streams(*m_streams, m_vertex_buffer);
    m_streams->VertexCount = 0;
    m_primitives.IndexBuffer = driver->createBuffer(EBT_INDEX, EBU_CLIENT_ONLY, 0, nullptr, true);
    m_primitives.IndexType = EIT_16BIT;
    m_primitives.PrimitiveType = EPT_TRIANGLE_STRIP;
    replaceArrays(1024);
}

BufferedRenderer::~BufferedRenderer()
{
    m_texture = nullptr;
    for (int k = slot_count - 1; k >= 0; --k)
    {
        m_slots[k].material = nullptr;
        m_slots[k].renderer = nullptr;
    }
    m_primitives.IndexBuffer = nullptr;
    m_streams = nullptr;
    m_vertex_buffer = nullptr;
}

// The old contents are not copied, so queued vertices must be drawn first. One capacity serves
// both arrays, and m_vertices and m_indices are renewed along with the buffers.
void BufferedRenderer::replaceArrays(int capacity)
{
    m_vertices = reset_vertex_array(*m_vertex_buffer, capacity);
    auto* indices = new std::uint16_t[static_cast<std::size_t>(capacity)]();
    m_primitives.IndexBuffer->reset(static_cast<std::uint32_t>(sizeof(std::uint16_t) * capacity), indices, true);
    m_indices = indices;
    m_capacity = capacity;
}

void BufferedRenderer::grow(int capacity)
{
    if (capacity > m_capacity)
    {
        flush();
        replaceArrays(capacity);
    }
}

// Drops the batch without drawing it and returns to the start of the array, which flush does not
// do in mode 1.
void BufferedRenderer::discard()
{
    m_streams->VertexCount = 0;
    m_primitives.IndexCount = 0;
    m_primitives.VertexStart = 0;
    m_primitives.VertexEnd = 0;
    m_first_vertex = 0;
}

void BufferedRenderer::queueBuffer(const Vertex* vertices, int count, E_PRIMITIVE_TYPE primitive)
{
    if (!vertices || count <= 0)
        return;
    // A strip run takes two more vertices, and all must be reached by 16-bit
    // indices counted from the batch's first vertex.
    constexpr int longest = max_batch_vertices - 2;
    if (count <= longest)
    {
        queueRun(vertices, count, primitive);
        return;
    }
    if (primitive == EPT_TRIANGLE_STRIP)
    {
        // Pieces overlap by two vertices, so that no triangle is lost; an even
        // piece length keeps every triangle's winding.
        for (int start = 0; start + 2 < count; start += longest - 2)
        {
            // Were longest 10, a strip of 20 would go as vertices 0 to 9, 8 to 17 and 16 to 19: 8,
            // 8 and 2 triangles, the same 18 as the uncut strip.
            queueRun(vertices + start, std::min(longest, count - start), primitive);
            if (start + longest >= count)
                break;
        }
        return;
    }
    const int per_primitive = primitive == EPT_TRIANGLES ? 3 : primitive == EPT_LINES ? 2 : 1;
    // Pieces hold whole primitives: were longest 100, triangles would be cut every 99 vertices, so
    // that none is split between two runs.
    const int piece = longest - longest % per_primitive;
    for (int start = 0; start < count; start += piece)
        queueRun(vertices + start, std::min(piece, count - start), primitive);
}

void BufferedRenderer::queueRun(const Vertex* vertices, int count, E_PRIMITIVE_TYPE primitive)
{
    int used = static_cast<int>(m_streams->VertexCount);
    // The capacity test counts from the array's start, the index limit from the batch's first
    // vertex. Both reserve two places for the joining vertices: with capacity 1024 and 1000 used,
    // a run of 22 already flushes.
    if (used + count + 2 >= m_capacity || primitive != m_primitives.PrimitiveType ||
        used - m_first_vertex + count + 2 > max_batch_vertices)
    {
        flush();
        m_primitives.PrimitiveType = primitive;
        used = static_cast<int>(m_streams->VertexCount);
    }
    // Reached only after the flush above, since the same sum fails its first test, so no undrawn
    // vertex is lost. A run of 2000 against a capacity of 1024 gets arrays of 2002.
    if (m_capacity < used + count + 2)
        replaceArrays(used + count + 2);
    int indices = static_cast<int>(m_primitives.IndexCount);
    const bool strip = primitive == EPT_TRIANGLE_STRIP;
    // Strips are joined by repeating each run's last vertex and the next run's first. Runs a0 to
    // a3 and b0 to b3 become a0 a1 a2 a3 a3 b0 b0 b1 b2 b3 b3; the triangles across the seam have
    // no area and draw nothing. The second run begins at position 6, an even one, so its winding
    // is kept.
    if (used > 0 && strip)
    {
        m_vertices[used] = vertices[0];
        m_indices[indices++] = static_cast<std::uint16_t>(used - m_first_vertex);
        ++used;
    }
    for (int k = 0; k < count; ++k)
        m_indices[indices + k] = static_cast<std::uint16_t>(used + k - m_first_vertex);
    std::memcpy(m_vertices + used, vertices, sizeof(Vertex) * static_cast<std::size_t>(count));
    used += count;
    indices += count;
    if (strip)
    {
        m_vertices[used] = vertices[count - 1];
        m_indices[indices++] = static_cast<std::uint16_t>(used - m_first_vertex);
        ++used;
    }
    m_primitives.IndexCount = static_cast<std::uint32_t>(indices);
    m_primitives.VertexEnd = static_cast<std::uint32_t>(used - m_first_vertex);
    m_streams->VertexCount = static_cast<std::uint32_t>(used);
}

void BufferedRenderer::queueIndexedTriangles(const Vertex* vertices, int count, const std::uint16_t* indices,
                                             int index_count)
{
    if (!vertices || count <= 0 || !indices || index_count <= 0)
        return;
    if (count > max_batch_vertices)
    {
        log_error("triangle list of %d vertices: 16-bit indices reach only %d; not drawn\n", count,
                  max_batch_vertices);
        return;
    }
    // The whole list is checked before anything is queued, so a bad index leaves the batch as it
    // was. Past this point an index could reach another shape's vertices.
    for (int k = 0; k < index_count; ++k)
    {
        if (indices[k] >= count)
        {
            log_error("triangle list: index %d points past its %d vertices; not drawn\n", indices[k], count);
            return;
        }
    }
    int used = static_cast<int>(m_streams->VertexCount);
    int queued = static_cast<int>(m_primitives.IndexCount);
    // Triangles need no joining vertices, but indices can outnumber vertices and are tested on
    // their own. With capacity 1024, 170 quads use 680 vertices and 1020 indices; one more quad
    // needs 1026 indices and flushes.
    if (used + count >= m_capacity || m_capacity < queued + index_count ||
        m_primitives.PrimitiveType != EPT_TRIANGLES || used - m_first_vertex + count > max_batch_vertices)
    {
        flush();
        m_primitives.PrimitiveType = EPT_TRIANGLES;
        used = static_cast<int>(m_streams->VertexCount);
        queued = static_cast<int>(m_primitives.IndexCount);
    }
    const int need = std::max(used + count, queued + index_count);
    if (m_capacity < need)
        replaceArrays(need);
    // The list's indices count from its own first vertex and are shifted to its place in the
    // batch: with base 680, index 2 becomes 682.
    const int base = used - m_first_vertex;
    for (int k = 0; k < index_count; ++k)
        m_indices[queued + k] = static_cast<std::uint16_t>(base + indices[k]);
    std::memcpy(m_vertices + used, vertices, sizeof(Vertex) * static_cast<std::size_t>(count));
    used += count;
    m_primitives.IndexCount = static_cast<std::uint32_t>(queued + index_count);
    m_primitives.VertexEnd = static_cast<std::uint32_t>(used - m_first_vertex);
    m_streams->VertexCount = static_cast<std::uint32_t>(used);
}

// An unknown slot or one without material falls back to slot 0. That one may lack a material too,
// so callers still test it.
BufferedRenderer::MaterialData& BufferedRenderer::getDrawSlot(int slot)
{
    if (slot >= 0 && slot < slot_count && m_slots[slot].material)
        return m_slots[slot];
    return m_slots[0];
}

void BufferedRenderer::flush()
{
    const int total = static_cast<int>(m_streams->VertexCount);
    if (total == m_first_vertex)
        return;
    // Atlases written since the last draw hand their pixels over first.
    if (m_context)
        texture_cache::unlock_all(m_context);
    // For the draw, the streams are narrowed to this batch and moved to its first vertex, which is
    // what the indices count from. The offset is taken back afterwards, or the next batch would be
    // shifted twice.
    m_streams->VertexCount = static_cast<std::uint32_t>(total - m_first_vertex);
    m_streams->addOffset(m_first_vertex);
    MaterialData* slot = &getDrawSlot(m_current_slot);
    if (m_wireframe)
    {
        slot = &m_slots[wireframe_slot];
        if (slot->material)
        {
            state_change change;
            change.line_width = 1.0f;
            change.blend = 0;
            change.depth_test = 0;
            change.polygon_mode = EPM_LINE;
            edit_render_state(*slot->material, change);
            setColorMask(*slot->material, true, true, true, true);
        }
    }
    // Without a material nothing is drawn, yet the batch is still cleared below.
    if (slot->material)
    {
        slot->material->setParameter(slot->texture_parameter, 0u, m_texture);
        if (slot->color_parameter != 0xFFFF && m_texture)
        {
            // Coverage textures give only alpha: the colour comes from the
            // vertices alone.
            const bool coverage = m_texture->getPixelFormat() == EPF_A8;
            const SColorf add = coverage ? SColorf(1.0f, 1.0f, 1.0f, 0.0f) : SColorf(0.0f, 0.0f, 0.0f, 0.0f);
            slot->material->setParameterCvt(slot->color_parameter, 0u, add);
        }
        m_driver->setMaterial(slot->material, slot->material->getTechnique(), nullptr);
        CDriverBinding* binding = nullptr;
        m_driver->draw(*m_streams, m_primitives, &binding, nullptr);
        delete binding;
    }
    m_streams->addOffset(-m_first_vertex);
    // In mode 1 drawn vertices keep their place and the next batch starts behind them: after 40
    // vertices, index 0 means vertex 40. Otherwise the array is filled again from its start.
    if (m_mode == 1)
    {
        m_first_vertex = total;
        m_streams->VertexCount = static_cast<std::uint32_t>(total);
    }
    else
        m_streams->VertexCount = 0;
    m_primitives.IndexCount = 0;
    m_primitives.VertexStart = 0;
    m_primitives.VertexEnd = 0;
}

void BufferedRenderer::setTexture(const boost::intrusive_ptr<ITexture>& texture)
{
    if (texture != m_texture)
    {
        flush();
        m_texture = texture;
    }
}

// If no material can be allocated, the slot stays empty and getDrawSlot uses slot 0 in its place.
// An unknown technique is only logged, and the material keeps the technique it was allocated with.
void BufferedRenderer::createBlendModeMaterial(const boost::intrusive_ptr<CMaterialRenderer>& renderer, int slot,
                                               const char* technique)
{
    if (!renderer || slot < 0 || slot >= slot_count)
        return;
    MaterialData& data = m_slots[slot];
    data.material = CMaterial::allocate(renderer, nullptr, 0);
    if (!data.material)
        return;
    data.renderer = data.material->getMaterialRenderer();
    data.texture_parameter = data.renderer->getParameterID(ESPT_TEXTURE, 0);
    data.color_parameter = data.renderer->getParameterID(ESPT_DIFFUSE_COLOR, 0);
    const std::uint8_t id = data.renderer->getTechniqueID(technique);
    if (id == 255)
        log_msg("unsupported blend mode technique: %s\n", technique);
    else
        data.material->setTechnique(id);
}

// Changes the current slot's passes at once and does not flush: vertices still queued would be
// drawn with the new state, so they have to be flushed beforehand.
void BufferedRenderer::applyMaskState(mask_state state)
{
    MaterialData& slot = getDrawSlot(m_current_slot);
    if (!slot.material)
        return;
    state_change change;
    bool colour = true;
    switch (state)
    {
    case MASK_OFF:
        change.depth_test = 0;
        change.depth_write = 0;
        break;
    case MASK_WRITE:
        // The mask's shape goes into the depth buffer alone, with colour writes off. Less-or-equal
        // lets overlapping mask shapes of the same depth pass.
        change.depth_test = 1;
        change.depth_function = ECF_LESS_OR_EQUAL;
        change.depth_write = 1;
        change.blend = 0;
        colour = false;
        break;
    case MASK_TEST:
        // Only pixels whose depth equals the stored one are drawn, so content has to lie at the
        // mask's depth. Depth writes are off, which keeps the mask for later draws.
        change.depth_test = 1;
        change.depth_function = ECF_EQUAL;
        change.depth_write = 0;
        change.blend = 1;
        break;
    }
    edit_render_state(*slot.material, change);
    setColorMask(*slot.material, colour, colour, colour, colour);
}

} // namespace flint
