/*
 * Compares the generation of each of the context's glyph atlases with the stamp kept from the last
 * look, and empties the stored quads on request.
 */
#include "flash/text/flint_render_cache.h"

#include "flash/loader/flint_character_def.h"
#include "flash/player/flint_character.h"
#include "flash/text/flint_texture_cache.h"
#include "flash/script/flint_player.h"

namespace flint
{

bool render_cache::is_valid(const character* owner)
{
    const player* owning = owner ? owner->get_player() : nullptr;
    const player_context* context = owning ? owning->get_context() : nullptr;
    bool valid = true;
    const auto check = [&](texture_cache::context_role role, std::uint64_t* stamp) {
        const texture_cache* atlas = texture_cache::get_context_atlas(context, role);
        if (atlas && atlas->get_generation_id() != *stamp)
        {
            *stamp = atlas->get_generation_id();
            valid = false;
        }
    };
    // Both checks run even if the first fails, so one call refreshes both stamps; a missing atlas
    // leaves the answer as it was.
    check(texture_cache::GLYPH_ATLAS, &m_glyph_generation);
    check(texture_cache::BITMAP_GLYPH_ATLAS, &m_bitmap_glyph_generation);
    return valid;
}

// The generation stamps stay.
void render_cache::clear()
{
    m_entries.clear();
    m_positions.clear();
    m_uvs.clear();
    m_indices.clear();
}

} // namespace flint
