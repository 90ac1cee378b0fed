// The batch of the Flash renderer: the transformed, coloured and textured
// vertices of many draw calls in one vertex array and one 16-bit index
// array, drawn with one driver draw call when the texture, blend mode,
// primitive type or mask state changes, when a line is drawn, when it is
// full, and at the end of a display. It also owns the blend-mode materials.
#pragma once

#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class CMaterialRenderer;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace flint
{

class player_context;

// The vertex of every Flash draw, 24 bytes: texture coordinates, colour
// bytes, then the position in movie twips after the shape matrix, z being
// the mask depth.
struct Vertex
{
    float u;
    float v;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t alpha;
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vertex) == 24);

// The vertex streams (Position, TexCoord0, Color0) laid over an array of
// Vertex held by buffer.
void setup_vertex_streams(travik::video::CVertexStreams& streams,
                          const boost::intrusive_ptr<travik::video::IBuffer>& buffer);

// A client-memory array of count zeroed vertices for buffer, which frees the
// array it held before.
Vertex* reset_vertex_array(travik::video::IBuffer& buffer, int count);

class BufferedRenderer
{
public:
    // Slots 0 to 14 are the movie's blend modes; 15 draws masks and 16 the
    // wireframe.
    static constexpr int slot_count = 17;
    static constexpr int mask_slot = 15;
    static constexpr int wireframe_slot = 16;
    // Indices are 16 bits and count from the batch's first vertex.
    static constexpr int max_batch_vertices = 65536;

    enum mask_state
    {
        MASK_OFF = 0,
        MASK_WRITE = 1,
        MASK_TEST = 2,
    };

    struct MaterialData
    {
        MaterialData() = default;
        MaterialData(const MaterialData&) = delete;
        MaterialData& operator=(const MaterialData&) = delete;
        ~MaterialData();

        boost::intrusive_ptr<travik::video::CMaterialRenderer> renderer;
        boost::intrusive_ptr<travik::video::CMaterial> material;
        std::uint16_t texture_parameter = 0xFFFF;
        std::uint16_t color_parameter = 0xFFFF;
    };

    explicit BufferedRenderer(travik::video::IVideoDriver* driver);
    ~BufferedRenderer();
    BufferedRenderer(const BufferedRenderer&) = delete;
    BufferedRenderer& operator=(const BufferedRenderer&) = delete;

    // Appends a run of vertices. Consecutive strips are joined by
    // degenerate triangles; runs longer than 16-bit indices reach are
    // queued in pieces.
    void queueBuffer(const Vertex* vertices, int count, travik::video::E_PRIMITIVE_TYPE primitive);
    // Appends vertices with a triangle index list counting from the run's
    // first vertex. A run whose indices point past its vertices, or that
    // 16-bit indices cannot reach, is refused with a log line.
    void queueIndexedTriangles(const Vertex* vertices, int count, const std::uint16_t* indices, int index_count);
    // Draws what is pending.
    void flush();
    // Flushes when the texture changes.
    void setTexture(const boost::intrusive_ptr<travik::video::ITexture>& texture);
    void createBlendModeMaterial(const boost::intrusive_ptr<travik::video::CMaterialRenderer>& renderer, int slot,
                                 const char* technique);
    // The depth and colour states of masks on the current slot's material.
    void applyMaskState(mask_state state);
    // Empties the batch without drawing.
    void discard();
    void grow(int capacity);

    // The slot's material, or slot 0's when the slot has none.
    MaterialData& getDrawSlot(int slot);
    MaterialData& getSlot(int slot) { return m_slots[slot]; }
    int getCurrentSlot() const { return m_current_slot; }
    void setCurrentSlot(int slot) { m_current_slot = slot; }
    const boost::intrusive_ptr<travik::video::ITexture>& getTexture() const { return m_texture; }
    void dropTexture() { m_texture = nullptr; }
    void setContext(player_context* context) { m_context = context; }
    void setWireframe(bool on) { m_wireframe = on; }
    void setMode(int mode) { m_mode = mode; }
    int getCapacity() const { return m_capacity; }
    int getVertexCount() const { return static_cast<int>(m_streams->VertexCount); }
    int getIndexCount() const { return static_cast<int>(m_primitives.IndexCount); }
    travik::video::E_PRIMITIVE_TYPE getPrimitiveType() const { return m_primitives.PrimitiveType; }

private:
    void queueRun(const Vertex* vertices, int count, travik::video::E_PRIMITIVE_TYPE primitive);
    void replaceArrays(int capacity);

    int m_mode = 0;
    bool m_wireframe = false;
    int m_first_vertex = 0;
    int m_capacity = 0;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_streams;
    travik::video::CPrimitiveStream m_primitives;
    boost::intrusive_ptr<travik::video::IBuffer> m_vertex_buffer;
    Vertex* m_vertices = nullptr;
    std::uint16_t* m_indices = nullptr;
    travik::video::IVideoDriver* m_driver;
    player_context* m_context = nullptr;
    MaterialData m_slots[slot_count];
    boost::intrusive_ptr<travik::video::ITexture> m_texture;
    int m_current_slot = 0;
};

// Fields of a pass's render state to change; negative ones stay.
struct state_change
{
    int blend = -1;
    int depth_test = -1;
    int depth_function = -1;
    int depth_write = -1;
    // Front and back.
    int polygon_mode = -1;
    float line_width = -1.0f;
};

// Changes the render state of every pass of the material's current
// technique, marking the passes whose state changed.
void edit_render_state(travik::video::CMaterial& material, const state_change& change);

} // namespace flint
