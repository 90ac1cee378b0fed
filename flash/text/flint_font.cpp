/*
 * Reads a movie font's style, code table, metrics, kerning and alignment zones from its tags, and
 * answers glyph and metric lookups from them. The order of calls matters: read sizes the glyph
 * array, and the code-table and zone readers loop over that size, so they find nothing to fill
 * before it. Lookups prefer the player's providers, reached through a weak reference that may be
 * gone, and fall back on the tables read here. Loading zones also changes the unit of the advances
 * that get_glyph returns.
 */
#include "flash/text/flint_font.h"

#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_bitmapfont.h"
#include "flash/text/flint_freetype.h"

namespace flint
{

namespace
{

bool font_tag_has_room(stream* in)
{
    return in->get_position() < in->get_tag_end_position();
}

// The player is held weakly, so a font can outlive it; the null result then makes both provider
// lookups below give null and the movie tables answer alone.
const player_context* context_of(const font& f)
{
    const player* owner = f.get_player();
    return owner ? owner->get_context() : nullptr;
}

glyph_provider* provider_of(const font& f)
{
    const player_context* context = context_of(f);
    return context ? context->get_glyph_provider() : nullptr;
}

bitmap_glyph_provider* bitmap_provider_of(const font& f)
{
    const player_context* context = context_of(f);
    return context ? context->get_bitmap_glyph_provider() : nullptr;
}

} // namespace

font::font(player* owner) : m_player(owner) {}

font::~font() = default;

void font::read(stream* in, int tag_type, movie_definition_sub* owner)
{
    // These are DefineFont, DefineFont2 and DefineFont3; any other tag leaves the font as it was.
    if (tag_type != 10 && tag_type != 48 && tag_type != 75)
        return;
    m_owning_movie = owner;
    m_codes_by_index_valid = false;
    // Glyph outlines are never loaded: every movie definition is made with
    // font shapes off, so text draws from font files. The offsets are read
    // to find the code table.
    if (tag_type == 10)
    {
        const int table_start = in->get_position();
        // DefineFont stores no glyph count. Its first offset is the distance from the table start
        // to the first shape, which is the table's size at two bytes an entry: an offset of 20
        // means 10 glyphs. That entry is already consumed, so the loop starts at 1.
        const int first = in->read_u16();
        const int count = first >> 1;
        for (int k = 1; k < count && font_tag_has_room(in); ++k)
            in->read_u16();
        m_glyphs.resize(0);
        m_glyphs.resize(count);
        (void)table_start;
        // This tag carries no codes; read_font_info fills them in later, using the glyph count set
        // here.
        return;
    }

    const bool has_layout = in->read_bool();
    m_is_shift_jis = in->read_bool();
    m_is_small_text = in->read_bool();
    m_is_ansi = in->read_bool();
    const bool wide_offsets = in->read_bool();
    m_wide_codes = in->read_bool();
    m_is_italic = in->read_bool();
    m_is_bold = in->read_bool();
    in->read_u8(); // language code
    in->read_string_with_length(&m_name);
    const int count = in->read_u16();
    // The code table offset counts from here, so the position has to be taken before the offsets
    // are read.
    const int table_start = in->get_position();
    for (int k = 0; k < count && font_tag_has_room(in); ++k)
    {
        if (wide_offsets)
            in->read_u32();
        else
            in->read_u16();
    }
    const std::uint32_t code_table_offset = wide_offsets ? in->read_u32() : in->read_u16();
    m_glyphs.resize(0);
    m_glyphs.resize(count);

    // The sum is made in 64 bits so that a large 32-bit offset cannot wrap before the comparison.
    // An offset at or past the tag's end leaves the glyph count set but codes, metrics and kerning
    // unread.
    const long long code_table = static_cast<long long>(table_start) + code_table_offset;
    if (code_table >= in->get_tag_end_position())
        return;
    in->set_position(static_cast<int>(code_table));
    read_code_table(in);
    if (!has_layout)
        return;

    m_ascent = in->read_s16();
    m_descent = in->read_s16();
    m_leading = in->read_s16();
    m_advance_table.resize(count);
    // A tag that ends early gives zero advances, so the table still has one entry for each glyph.
    for (int k = 0; k < count; ++k)
        m_advance_table[k] = font_tag_has_room(in) ? static_cast<float>(in->read_s16()) : 0.0f;
    for (int k = 0; k < count && font_tag_has_room(in); ++k)
    {
        // The glyph bounds are read only to bring the stream to the kerning count behind them.
        rect dropped;
        dropped.read(in);
    }
    if (!font_tag_has_room(in))
        return;
    const int kerning_count = in->read_u16();
    for (int k = 0; k < kerning_count && font_tag_has_room(in); ++k)
    {
        kerning_pair pair;
        pair.m_char0 = m_wide_codes ? in->read_u16() : in->read_u8();
        pair.m_char1 = m_wide_codes ? in->read_u16() : in->read_u8();
        const float adjustment = in->read_s16();
        m_kerning_pairs.set(pair, adjustment);
    }
}

void font::read_code_table(stream* in)
{
    m_codes_by_index_valid = false;
    const int count = m_glyphs.size();
    // Codes stand in glyph order, so the counter is the glyph index: if the third code is 65, the
    // table maps 65 to 2.
    for (int k = 0; k < count && font_tag_has_room(in); ++k)
    {
        const std::uint16_t code = m_wide_codes ? in->read_u16() : in->read_u8();
        m_code_table.set(code, static_cast<std::int16_t>(k));
    }
}

void font::read_font_info(stream* in, int tag_type)
{
    if (tag_type != 13 && tag_type != 62)
        return;
    in->read_string_with_length(&m_name);
    const int flags = in->read_u8();
    m_is_small_text = (flags & 0x20) != 0;
    m_is_shift_jis = (flags & 0x10) != 0;
    m_is_ansi = (flags & 0x08) != 0;
    m_is_italic = (flags & 0x04) != 0;
    m_is_bold = (flags & 0x02) != 0;
    m_wide_codes = (flags & 0x01) != 0;
    if (tag_type == 62)
        in->read_u8(); // language code
    // This has to follow the flags, because m_wide_codes decides whether a code takes one byte or
    // two.
    read_code_table(in);
}

void font::read_font_alignzones(stream* in, int tag_type)
{
    if (tag_type != 73)
        return;
    m_table_hint = static_cast<std::uint8_t>(in->read_uint(2));
    in->read_uint(6);
    const int count = m_glyphs.size();
    m_zone_table.resize(0);
    // A table with entries makes has_zone_records true, and from then on get_glyph scales provider
    // advances by 20.
    m_zone_table.resize(count);
    for (int k = 0; k < count; ++k)
    {
        zone_record& zone = m_zone_table[k];
        in->align();
        const int pairs = font_tag_has_room(in) ? in->read_u8() : 0;
        // Each pair is two half-precision floats, so 2 pairs give 4 values.
        zone.m_zone_data.resize(pairs * 2);
        for (int p = 0; p < pairs * 2; ++p)
            zone.m_zone_data[p] = in->read_float16();
        zone.m_zone_mask_x = in->read_bool();
        zone.m_zone_mask_y = in->read_bool();
        in->read_uint(6);
    }
}

bool font::get_glyph(glyph* g, std::uint16_t code, int size) const
{
    // These defaults stand when only the code table knows the glyph and no advance was read for
    // it.
    g->m_glyph_index = -1;
    g->m_advance = 512.0f;
    if (bitmap_glyph_provider* bitmaps = bitmap_provider_of(*this))
    {
        g->m_kind = 0;
        bitmap_font_entity* entity = bitmaps->get_font_entity(m_name, m_is_bold, m_is_italic);
        // The entity is kept even when it has no image for the code; a FreeType provider, if there
        // is one, then replaces it.
        g->m_fontlib = entity;
        rect bounds;
        float advance = 0;
        if (entity && (g->m_bitmap = entity->get_char_image(code, size, &bounds, &advance)))
        {
            g->m_bounds = bounds;
            // A provider advance is on a 1024-unit em; with zones it becomes 20 times finer, so
            // 512 turns into 10240.
            g->m_advance = has_zone_records() ? advance * 20.0f : advance;
            return true;
        }
    }
    if (glyph_provider* provider = provider_of(*this))
    {
        g->m_kind = 0;
        rect bounds;
        float advance = 0;
        g->m_bitmap = provider->get_char_image(code, m_name, m_is_bold, m_is_italic, size, &bounds, &advance);
        g->m_fontlib = provider->get_face_entity(m_name, m_is_bold, m_is_italic);
        if (g->m_bitmap)
        {
            g->m_bounds = bounds;
            g->m_advance = has_zone_records() ? advance * 20.0f : advance;
            return true;
        }
    }
    std::int16_t index = -1;
    // No provider gave an image. A code found here returns true with an index and an advance, so
    // true does not promise a bitmap.
    if (!m_code_table.get(code, &index))
        return false;
    g->m_glyph_index = index;
    if (index >= 0 && index < m_advance_table.size())
        g->m_advance = m_advance_table[index];
    else if (has_zone_records())
        g->m_advance *= 20.0f;
    return true;
}

shape_character_def* font::get_glyph_by_index(int index) const
{
    if (index < 0 || index >= m_glyphs.size())
        return nullptr;
    return m_glyphs[index].get_ptr();
}

// The reverse map starts at -1 everywhere and is filled on the first call after a read. When
// several codes share a glyph, the one visited last in the hash stays.
int font::get_code_by_index(int index) const
{
    if (!m_codes_by_index_valid)
    {
        m_codes_by_index.resize(m_glyphs.size());
        for (int k = 0; k < m_codes_by_index.size(); ++k)
            m_codes_by_index[k] = -1;
        for (auto it = m_code_table.begin(); it != m_code_table.end(); ++it)
        {
            const int glyph_index = it.get_value();
            if (glyph_index >= 0 && glyph_index < m_codes_by_index.size())
                m_codes_by_index[glyph_index] = it.get_key();
        }
        m_codes_by_index_valid = true;
    }
    return index >= 0 && index < m_codes_by_index.size() ? m_codes_by_index[index] : -1;
}

// The order of the two codes matters, and both are cut to 16 bits to match the stored keys. An
// unlisted pair adjusts by 0.
float font::get_kerning_adjustment(int first, int second) const
{
    kerning_pair pair;
    pair.m_char0 = static_cast<std::uint16_t>(first);
    pair.m_char1 = static_cast<std::uint16_t>(second);
    float adjustment = 0;
    return m_kerning_pairs.get(pair, &adjustment) ? adjustment : 0.0f;
}

float font::get_units_per_em() const
{
    if (bitmap_glyph_provider* bitmaps = bitmap_provider_of(*this))
        if (bitmaps->get_font_entity(m_name, m_is_bold, m_is_italic))
            return 1024.0f;
    glyph_provider* provider = provider_of(*this);
    face_entity* face = provider ? provider->get_face_entity(m_name, m_is_bold, m_is_italic) : nullptr;
    // Without a face the answer is 1 and not 0, so dividing by it stays defined.
    return face ? face->get_units_per_em() : 1.0f;
}

float font::get_height() const
{
    if (bitmap_glyph_provider* bitmaps = bitmap_provider_of(*this))
        if (bitmap_font_entity* entity = bitmaps->get_font_entity(m_name, m_is_bold, m_is_italic))
            return entity->get_scale() * 20.0f;
    glyph_provider* provider = provider_of(*this);
    face_entity* face = provider ? provider->get_face_entity(m_name, m_is_bold, m_is_italic) : nullptr;
    return face ? face->get_height() : 0.0f;
}

// Only name, style flags and metrics are copied. Glyphs, codes, advances, kerning, zones and the
// player stay this font's own, so its advance scaling does not change either.
void font::copy_from(const font& other)
{
    if (&other == this)
        return;
    m_name = other.m_name;
    m_is_small_text = other.m_is_small_text;
    m_is_shift_jis = other.m_is_shift_jis;
    m_is_ansi = other.m_is_ansi;
    m_is_italic = other.m_is_italic;
    m_is_bold = other.m_is_bold;
    m_wide_codes = other.m_wide_codes;
    m_ascent = other.m_ascent;
    m_descent = other.m_descent;
    m_leading = other.m_leading;
    m_table_hint = other.m_table_hint;
}

} // namespace flint
