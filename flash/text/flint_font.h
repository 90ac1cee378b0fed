// Movie fonts: the name and style a movie gives a font, its code table,
// layout metrics, kerning and alignment zones, read from the font tags; and
// the one place text asks for a glyph: the bitmap-font provider, then the
// FreeType provider (both find the font file by name and style), then the
// movie's own table.
#pragma once

#include "flash/base/container.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/loader/flint_character_def.h"

#include <cstdint>

namespace flint
{

class player;
class stream;
class movie_definition_sub;

// One glyph: as get_glyph fills it (advance in font units), or placed in a
// run of text (advance in twips).
struct glyph
{
    float m_advance = 512.0f;
    smart_ptr<bitmap_info> m_bitmap;
    // For a provider glyph: origin x, right edge, origin y, bottom edge, as
    // fractions of its atlas cell. For an inline image: 0, width, 0, height.
    rect m_bounds;
    // The provider entity asked; with the code and size it names the cell.
    void* m_fontlib = nullptr;
    std::uint16_t m_fontsize = 0;
    std::int16_t m_glyph_index = -1;
    std::uint16_t m_code = 0;
    // 0 font glyph, 2 inline image.
    std::uint8_t m_kind = 0;
};

class font : public character_def
{
public:
    static constexpr int type_code = TYPE_FONT;

    struct kerning_pair
    {
        std::uint16_t m_char0 = 0;
        std::uint16_t m_char1 = 0;
        bool operator==(const kerning_pair& other) const
        {
            return m_char0 == other.m_char0 && m_char1 == other.m_char1;
        }
    };

    struct zone_record
    {
        array<float> m_zone_data;
        bool m_zone_mask_x = false;
        bool m_zone_mask_y = false;
    };

    // The hash of a code is the code itself.
    struct simple_code_hash
    {
        int operator()(std::uint16_t code) const { return code; }
    };

    explicit font(player* owner = nullptr);
    ~font() override;

    bool is(int type) const override { return type == TYPE_FONT || type == TYPE_CHARACTER_DEF; }

    // Body of DefineFont, DefineFont2 or DefineFont3 after the font id.
    void read(stream* in, int tag_type, movie_definition_sub* owner);
    // Body of DefineFontInfo or DefineFontInfo2 after the font id.
    void read_font_info(stream* in, int tag_type);
    // Body of DefineFontAlignZones after the font id.
    void read_font_alignzones(stream* in, int tag_type);
    void read_code_table(stream* in);

    // Fills the glyph of the code at size (pixels); false when no provider
    // and no table knows it.
    bool get_glyph(glyph* g, std::uint16_t code, int size) const;
    shape_character_def* get_glyph_by_index(int index) const;
    // The code the movie maps to the glyph index, or -1.
    int get_code_by_index(int index) const;
    float get_kerning_adjustment(int first, int second) const;
    float get_units_per_em() const;
    float get_height() const;
    void copy_from(const font& other);

    int get_glyph_count() const { return m_glyphs.size(); }
    bool has_zone_records() const { return m_zone_table.size() > 0; }
    player* get_player() const { return m_player.get_ptr(); }

    rt_string m_name = "Times New Roman";
    bool m_is_small_text = false;
    bool m_is_shift_jis = false;
    bool m_is_ansi = true;
    bool m_is_italic = false;
    bool m_is_bold = false;
    bool m_wide_codes = false;
    float m_ascent = 0;
    float m_descent = 0;
    float m_leading = 0;
    std::uint8_t m_table_hint = 0;
    array<float> m_advance_table;
    hash<std::uint16_t, std::int16_t, simple_code_hash> m_code_table;
    hash<kerning_pair, float> m_kerning_pairs;
    array<zone_record> m_zone_table;

private:
    weak_ptr<player> m_player;
    array<smart_ptr<shape_character_def>> m_glyphs;
    // The code table turned around, built when first asked for (static
    // text asks once per glyph drawn).
    mutable array<std::int32_t> m_codes_by_index;
    mutable bool m_codes_by_index_valid = false;
    movie_definition_sub* m_owning_movie = nullptr;
};

} // namespace flint
