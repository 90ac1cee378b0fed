// Glyph runs and static text: the runs every text is held as, the
// DefineText/DefineText2 definition, and the drawing of runs shared with
// text fields.
#pragma once

#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"
#include "flash/loader/flint_character_def.h"
#include "flash/text/flint_font.h"

#include <cstdint>

namespace flint
{

class character;
class player_context;
struct filter;
class movie_definition_sub;
class stream;

// A run of glyphs sharing font, colour, height and baseline.
struct text_glyph_record
{
    struct glyph_style
    {
        int m_font_id = -1;
        smart_ptr<font> m_font;
        rgba m_color;
        bool m_underline = false;
        float m_x_offset = 0;
        float m_y_offset = 0;
        float m_text_height = 1.0f;
        bool m_has_x_offset = false;
        bool m_has_y_offset = false;
        bool m_use_font = true;
    };
    glyph_style m_style;
    array<glyph> m_glyphs;
};

class text_character_def : public character_def
{
public:
    explicit text_character_def(movie_definition_sub* root_def);

    // The tag body after the character id.
    void read(stream* in, int tag_type, movie_definition_sub* m);
    void csm_textsetting(stream* in, int tag_type) override;
    void get_bound(rect* out) const override { *out = m_rect; }
    bool display(character* instance) override;

    movie_definition_sub* m_root_def;
    rect m_rect;
    matrix m_matrix;
    array<text_glyph_record> m_text_glyph_records;
    bool m_use_flashtype = false;
    int m_grid_fit = 0;
    float m_thickness = 0;
    float m_sharpness = 0;
};

// Draws the runs of an instance (through extra_matrix when given) with the
// colour override's colour when given; the three sizes pick filtered glyph
// images (0 for plain text).
void display_glyph_records(const matrix* extra_matrix, character* instance, array<text_glyph_record>& records,
                           movie_definition_sub* root_def, const rgba* color_override, std::uint8_t glow_size,
                           std::uint8_t blur_x, std::uint8_t blur_y);

// Draws the glyphs of the codes in the font and size (pixels) into the
// context's glyph atlas ahead of their first display, the filtered images
// too when a filter is given. Answers the count.
int preload_glyph_codes(player_context* context, const std::uint16_t* codes, int count, font* f, int size,
                        const filter* text_filter);

// The loader of DefineText and DefineText2.
void define_text_loader(stream* in, int tag_type, movie_definition_sub* m);

} // namespace flint
