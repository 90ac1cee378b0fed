// The bitmap quads a text field drew, kept so that they can be drawn again
// without laying the text out anew, for as long as the glyph atlases they
// sample keep their generation.
#pragma once

#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"

#include <cstdint>

namespace flint
{

class bitmap_info;
class character;

class render_cache
{
public:
    struct entry
    {
        smart_ptr<bitmap_info> m_bitmap;
        rgba m_color;
        int m_first_vertex = 0;
        int m_vertex_count = 0;
        int m_first_index = 0;
        int m_index_count = 0;
    };

    // True when neither glyph atlas of the character's context changed its
    // generation since the last call; the new generations are kept, so the
    // call after a false answer is true.
    bool is_valid(const character* owner);
    void clear();

    std::uint64_t m_glyph_generation = 0;
    std::uint64_t m_bitmap_glyph_generation = 0;
    array<entry> m_entries;
    // x, y, z of each vertex (twips after the matrix).
    array<float> m_positions;
    // u, v of each vertex.
    array<float> m_uvs;
    // Per entry, counting from the entry's first vertex.
    array<std::uint16_t> m_indices;
};

} // namespace flint
