// Text-field layout: text into glyph runs with line breaks, wrapping at the
// field's width, alignment and shared baselines; inline pictures; and the
// HTML subset reader that feeds both.
#include "flash/base/utf8.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/text/flint_edit_text.h"
#include "flash/text/flint_freetype.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace flint
{

namespace
{

// Counted over all text fields together, so the log gets at most ten missing-glyph messages.
int s_log_count = 0;

float provider_scale(player* owner)
{
    player_context* context = owner ? owner->get_context() : nullptr;
    glyph_provider* provider = context ? context->get_glyph_provider() : nullptr;
    return provider ? provider->get_scale() : 1.0f;
}

// The leading decimal integer of an attribute value: spaces, a sign, digits.
// Bounded so that sizes computed from it cannot overflow.
int attribute_int(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long value = 0;
    while (*text >= '0' && *text <= '9')
    {
        // Digits past the ninth are read but dropped, so the result stays below 1000000000 and
        // fits an int: "12345678901px" gives 123456789.
        if (value < 100000000)
            value = value * 10 + (*text - '0');
        ++text;
    }
    return static_cast<int>(negative ? -value : value);
}

// Style of a run after a line ends: the attributes again, no glyphs.
void restart_run(text_glyph_record* run, const edit_text_character::text_attributes& a, float x, float y)
{
    run->m_glyphs.resize(0);
    run->m_style.m_font = a.m_font;
    run->m_style.m_color = a.m_color;
    run->m_style.m_underline = a.m_underline;
    run->m_style.m_text_height = static_cast<float>(a.m_size);
    run->m_style.m_x_offset = x;
    run->m_style.m_y_offset = y;
    run->m_style.m_has_x_offset = true;
    run->m_style.m_has_y_offset = true;
}

// Largest text size a tag may ask for: 65535 pixels.
constexpr int k_max_size = 0xFFFF * 20;

int clamp_size(double size)
{
    // The negated test sends NaN to 0 as well, along with zero and negative sizes.
    if (!(size > 0))
        return 0;
    return size > k_max_size ? k_max_size : static_cast<int>(size);
}

// Names a picture file may have: no folders above, no absolute paths, no
// schemes or drive letters. Exported bitmaps are looked up by any name.
bool is_safe_picture_name(const char* name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\')
        return false;
    if (std::strchr(name, ':') || std::strchr(name, '\\') || std::strstr(name, ".."))
        return false;
    return true;
}

} // namespace

// Rebuilds the runs from nothing. The pen, line and break members are cleared first, then
// append_text and append_image advance them piece by piece. Clearing before the early return
// leaves a field without font or definition with no runs instead of old ones.
void edit_text_character::format_text(bool html)
{
    invalidate_render_cache();
    m_text_glyph_records.resize(0);
    m_line_x = m_line_y = 0;
    m_line_start = 0;
    m_break_record = 0;
    m_break_glyph = -1;
    m_text_bounds = rect{0, 0, 0, 0};
    if (!m_font || !get_def())
        return;
    if (html)
    {
        html_reader reader;
        reader.parse(this);
    }
    else
    {
        text_attributes a;
        a.m_font = m_font;
        a.m_size = clamp_size(m_text_height);
        a.m_color = m_color;
        a.m_underline = false;
        append_text(m_text.c_str(), a, false);
    }
    // Other lines are aligned when a break ends them; the last one has no break after it.
    align_line(m_alignment, m_line_start, m_line_x);

    if (!get_def()->m_multiline && m_text_glyph_records.size() > 1)
    {
        float m = 0;
        for (int k = 0; k < m_text_glyph_records.size(); ++k)
        {
            const text_glyph_record::glyph_style& style = m_text_glyph_records[k].m_style;
            if (style.m_has_y_offset && style.m_y_offset > m)
                m = style.m_y_offset;
        }
        const text_glyph_record::glyph_style& first = m_text_glyph_records[0].m_style;
        // Runs with a y offset all move by d and so keep their relative baselines. With a first
        // baseline of 300, its height 240 and the lowest baseline 300, d is 300 - 120 - 150 = 30.
        const float d = first.m_y_offset - first.m_text_height / 2.0f - m / 2.0f;
        for (int k = 0; k < m_text_glyph_records.size(); ++k)
        {
            text_glyph_record::glyph_style& style = m_text_glyph_records[k].m_style;
            if (style.m_has_y_offset)
                style.m_y_offset += d;
        }
    }

    root* r = get_parent() ? get_movie_root() : nullptr;
    if (r && r->get_auto_load_glyphs())
        preload_glyphs();
}

// Adds text of a single style to the end of the current line. The HTML reader calls it once per
// piece between tags, so pen position, line start and last possible break are members that carry
// over between calls. Lengths are in twentieths of a pixel.
void edit_text_character::append_text(const char* text, const text_attributes& a, bool html)
{
    font* f = a.m_font.get_ptr();
    const edit_text_character_def* def = get_def();
    if (!f || !def || !text)
        return;
    const float z = static_cast<float>(a.m_size);
    // Turns font units into twentieths of a pixel. At size 240 (12 pixels) and a provider scale of
    // 1 it is 240 / 1024 = 0.234375, so an advance of 512 becomes 120, or 6 pixels.
    float s = z / (1024.0f * provider_scale(get_player()));
    if (f->has_zone_records())
        s /= 20.0f;
    const float units = f->get_units_per_em();
    float line_height = units != 0 ? z * f->get_height() / units : 0.0f;
    if (line_height == 0)
        line_height = z;
    const float gap = m_leading + s * f->m_leading;
    const float base_x = m_left_margin + m_indent > 0 ? m_left_margin + m_indent : 0.0f;
    // Pen position at which a line wraps: 1920 in a field 2000 wide without right margin.
    // align_line subtracts the same margin and the same 80, so the two must change together.
    const float width_limit = def->m_rect.m_x_max - def->m_rect.m_x_min - m_right_margin - 80.0f;
    const float baseline = z + m_line_y + (f->m_leading - f->m_descent) * s;

    array<text_glyph_record>& records = m_text_glyph_records;
    text_glyph_record run;
    if (records.size() > 0)
    {
        // The copied style supplies the baseline when the new text needs no lower one: small text
        // after large sits on the large text's baseline, while large text after small pulls the
        // small runs down. The exact comparison works because runs of one line got the same value
        // by assignment; the walk back stops at a different baseline.
        run.m_style = records.back().m_style;
        const float last_y = records.back().m_style.m_y_offset;
        if (baseline > last_y)
        {
            // The line's earlier runs move down to the new, lower baseline.
            for (int k = records.size() - 1; k >= 0 && records[k].m_style.m_y_offset == last_y; --k)
                records[k].m_style.m_y_offset = baseline;
            run.m_style.m_y_offset = baseline;
        }
    }
    else
        run.m_style.m_y_offset = baseline;
    run.m_style.m_x_offset = base_x + m_line_x;
    run.m_style.m_font = a.m_font;
    run.m_style.m_color = a.m_color;
    run.m_style.m_underline = a.m_underline;
    run.m_style.m_text_height = z;
    run.m_style.m_has_x_offset = true;
    run.m_style.m_has_y_offset = true;
    run.m_style.m_use_font = true;

    const float start_x = run.m_style.m_x_offset;
    const float start_y = run.m_style.m_y_offset;
    float pen_x = start_x;
    float pen_y = start_y;
    m_xcursor = pen_x;
    m_ycursor = pen_y;
    const int pixel_size = static_cast<int>(z / 20.0f);
    int previous = -1;
    const char* cursor = text;
    while (const std::uint32_t code = decode_next_unicode_character(&cursor))
    {
        const int code_int = code > 0xFFFF ? 0xFFFF : static_cast<int>(code);
        pen_x += f->get_kerning_adjustment(previous, code_int) * s;
        const int before = previous;
        previous = code_int;
        // A 13, 10 pair gives one line break, whereas 10, 13 or two 13s give two.
        if (code == 10 && before == 13)
            continue;
        if (code == 13 || code == 10)
        {
            // The run must be stored before align_line, which shifts stored runs only. The break
            // position is cleared afterwards because a space on a finished line cannot serve the
            // next wrap.
            records.push_back(run);
            align_line(m_alignment, m_line_start, pen_x);
            pen_x = base_x;
            pen_y += line_height + gap;
            restart_run(&run, a, base_x, pen_y);
            m_break_glyph = -1;
            m_line_start = m_break_record = records.size();
            continue;
        }
        if (code == 8)
        {
            // Takes back the width of the last glyph but keeps the glyph, so indexes into the run
            // stay valid. A second code 8 in a row finds an advance of 0 and changes nothing.
            if (run.m_glyphs.size() > 0)
            {
                pen_x -= run.m_glyphs.back().m_advance;
                run.m_glyphs.back().m_advance = 0;
            }
            continue;
        }

        float factor = 1.0f;
        bool break_here = false;
        std::uint32_t drawn = code;
        if (code == 17)
        {
            // A place to break without width: a space is stored, but the factor cancels its
            // advance and the letter spacing.
            drawn = 32;
            factor = 0;
            break_here = true;
        }
        else if (code == 32)
            break_here = true;
        else if (code == 160)
            drawn = 32;
        else if (html && code == '&' && std::strncmp(cursor, "nbsp;", 5) == 0)
        {
            // The cursor already stands behind the "&", so five characters complete the entity.
            // Like code 160 it is drawn as a space but offers no break.
            cursor += 5;
            drawn = 32;
        }
        if (break_here)
        {
            // Both indexes name places about to be filled: this glyph's position in the run, and
            // the index the run gets when it is stored.
            m_break_glyph = run.m_glyphs.size();
            m_break_record = records.size();
        }

        glyph g;
        // The range test comes first, because the cast would fold a code above 0xFFFF onto an
        // unrelated glyph.
        if (drawn > 0xFFFF || !f->get_glyph(&g, static_cast<std::uint16_t>(drawn), pixel_size))
        {
            g = glyph();
            if (s_log_count < 10)
            {
                ++s_log_count;
                log_error("edit_text_character::display() -- missing glyph for char %d -- make sure character "
                          "shapes for font %s are being exported into your SWF file!\n",
                          static_cast<int>(code), f->m_name.c_str());
            }
        }
        g.m_advance = (g.m_advance + m_letter_spacing) * factor * s;
        g.m_fontsize = static_cast<std::uint16_t>(pixel_size > 0 ? (pixel_size < 0xFFFF ? pixel_size : 0xFFFF) : 0);
        g.m_code = static_cast<std::uint16_t>(drawn > 0xFFFF ? 0xFFFF : drawn);
        run.m_glyphs.push_back(g);
        const float new_x = pen_x + g.m_advance;

        if (width_limit > new_x)
            pen_x = new_x;
        else
        {
            // The overflowing glyph is already in the run, so the run is stored whole and the
            // surplus is then taken back out. The reference to it is made after the push, which
            // may move the array. A wrapped line starts at the left margin, without the indent.
            records.push_back(run);
            const int finished = records.size() - 1;
            float end_x = new_x;
            pen_x = m_left_margin;
            pen_y += line_height + gap;
            restart_run(&run, a, m_left_margin, pen_y);
            text_glyph_record& done = records[finished];
            const bool has_break = m_break_glyph >= 0 && m_break_record >= 0 && m_break_record <= finished &&
                                   m_break_glyph < records[m_break_record].m_glyphs.size();
            if (!has_break)
            {
                // No space on the line: the word breaks between characters.
                if (done.m_glyphs.size() > 0)
                {
                    // The moved glyph is not measured again on the new line, so one wider than the
                    // field cannot wrap forever.
                    const glyph moved = done.m_glyphs.back();
                    done.m_glyphs.resize(done.m_glyphs.size() - 1);
                    run.m_glyphs.push_back(moved);
                    pen_x += moved.m_advance;
                    end_x -= moved.m_advance;
                }
            }
            else
            {
                end_x -= records[m_break_record].m_glyphs[m_break_glyph].m_advance;
                int first_moved = 0;
                // With the space in the run just finished, the glyphs after it move. If "ab cd"
                // overflows at "d", m_break_glyph is 2, glyphs 3 and 4 go to the new line, and
                // cutting the run to 2 glyphs leaves "ab" without the space. The copying must come
                // before the cut.
                if (m_break_record == finished)
                    first_moved = m_break_glyph + 1;
                for (int k = first_moved; k < done.m_glyphs.size(); ++k)
                {
                    run.m_glyphs.push_back(done.m_glyphs[k]);
                    pen_x += done.m_glyphs[k].m_advance;
                    end_x -= done.m_glyphs[k].m_advance;
                }
                done.m_glyphs.resize(m_break_record == finished ? m_break_glyph : 0);
            }
            // The new run is not stored yet and m_line_start still names the old line, so the
            // finished line alone is shifted.
            align_line(m_alignment, m_line_start, end_x);
            m_break_glyph = -1;
            m_line_start = m_break_record = records.size();
        }

        // The cursor follows the characters before its byte position.
        if (cursor - text <= m_cursor)
        {
            m_xcursor = pen_x;
            m_ycursor = pen_y;
        }
        const float yb = pen_y + s * f->m_descent;
        if (pen_x < m_text_bounds.m_x_min)
            m_text_bounds.m_x_min = pen_x;
        if (pen_x > m_text_bounds.m_x_max)
            m_text_bounds.m_x_max = pen_x;
        if (yb < m_text_bounds.m_y_min)
            m_text_bounds.m_y_min = yb;
        if (yb > m_text_bounds.m_y_max)
            m_text_bounds.m_y_max = yb;
    }
    m_xcursor += s * f->m_leading;
    // Takes off what was added to z and the line position for the baseline, which lifts the cursor
    // to the top of the text.
    m_ycursor -= z + (f->m_leading - f->m_descent) * s;
    // Stored even when empty: after a final line break this run carries the new line's baseline,
    // which the next piece reads from the last record.
    records.push_back(run);
    // Adding the distance moved lets the next piece start where the pen stopped, even after
    // breaks. With m_line_x at 500, base_x at 0 and the pen ending at 200 on a later line, it
    // becomes 500 + (200 - 500) = 200.
    m_line_x += pen_x - start_x;
    m_line_y += pen_y - start_y;
}

// Alignment 1 shifts by the whole free width, 2 by half of it. In a field 2000 wide without right
// margin, a line ending at 1000 moves by 920 or 460. The shift is added to the stored offsets of
// all runs from first_record on, so align a line once, before the next line's runs are stored.
void edit_text_character::align_line(int alignment, int first_record, float x)
{
    const edit_text_character_def* def = get_def();
    if (alignment == 0 || !def)
        return;
    const float extra = def->m_rect.m_x_max - def->m_rect.m_x_min - x - m_right_margin - 80.0f;
    float shift = 0;
    if (alignment == 1)
        shift = extra;
    else if (alignment == 2)
        shift = extra / 2.0f;
    for (int k = first_record < 0 ? 0 : first_record; k < m_text_glyph_records.size(); ++k)
        if (m_text_glyph_records[k].m_style.m_has_x_offset)
            m_text_glyph_records[k].m_style.m_x_offset += shift;
    m_xcursor += shift;
}

// Places a picture as a run of one glyph without a font, so that it shares baselines and alignment
// with text. A bitmap exported by the movie is preferred; any other name goes to the texture
// loader, if one is set. Without a bitmap the line stays as it was.
void edit_text_character::append_image(const char* source, int width, int height)
{
    if (!source)
        return;
    smart_ptr<bitmap_info> bitmap;
    root* r = get_movie_root();
    movie_def_impl* movie = r ? r->get_movie_definition() : nullptr;
    character_def* exported = movie ? movie->get_exported_resource(source) : nullptr;
    if (exported && exported->is(TYPE_BITMAP_CHARACTER))
        bitmap = static_cast<bitmap_character_def*>(exported)->get_bitmap_info();
    else if (texture_loader_callback loader = get_texture_loader_callback())
    {
        // HTML text comes from scripts and the game: it may name a picture
        // below the data folder, never any other file.
        if (!is_safe_picture_name(source))
        {
            log_error("text field: picture name \"%s\" refused\n", source);
            return;
        }
        render_handler* handler = get_render_handler();
        void* texture = loader(source, width, height);
        if (texture && handler)
            bitmap = handler->create_bitmap_info_texture(texture);
    }
    if (!bitmap)
        return;
    // Absent attributes arrive as 0 and take the bitmap's own size; the loader has seen the values
    // as given.
    if (width <= 0)
        width = bitmap->get_width();
    if (height <= 0)
        height = bitmap->get_height();

    // The picture stands on the baseline, so one 16 pixels high needs it 320 below m_line_y.
    // Earlier runs of the line move down as in append_text.
    const float baseline = m_line_y + static_cast<float>(height) * 20.0f;
    text_glyph_record run;
    array<text_glyph_record>& records = m_text_glyph_records;
    if (records.size() > 0)
    {
        run.m_style = records.back().m_style;
        const float last_y = records.back().m_style.m_y_offset;
        if (baseline > last_y)
        {
            for (int k = records.size() - 1; k >= 0 && records[k].m_style.m_y_offset == last_y; --k)
                records[k].m_style.m_y_offset = baseline;
            run.m_style.m_y_offset = baseline;
        }
    }
    else
        run.m_style.m_y_offset = baseline;
    const float base_x = m_left_margin + m_indent > 0 ? m_left_margin + m_indent : 0.0f;
    run.m_style.m_x_offset = base_x + m_line_x;
    run.m_style.m_font = nullptr;
    run.m_style.m_color = rgba{255, 255, 255, 255};
    run.m_style.m_underline = false;
    run.m_style.m_text_height = 1024.0f;
    run.m_style.m_has_x_offset = true;
    run.m_style.m_has_y_offset = true;
    run.m_style.m_use_font = false;
    glyph g;
    g.m_advance = static_cast<float>(width) * 20.0f;
    g.m_bitmap = bitmap;
    g.m_bounds = rect{0, static_cast<float>(width) * 20.0f, 0, static_cast<float>(height) * 20.0f};
    g.m_fontsize = 1024;
    g.m_glyph_index = -1;
    g.m_code = 0xFFFF;
    g.m_kind = 2;
    run.m_glyphs.push_back(g);
    records.push_back(run);
    m_line_x += static_cast<float>(width) * 20.0f;
}

// ---- HTML

rgba html_reader::parse_color(const char* value)
{
    // Digits are read from the right, so "#FF8000" is red 255, green 128, blue 0, but "#FF" is
    // blue 255. Characters that are not hex count as 0, and digits beyond the last eight are
    // ignored. Without "#" the value is decimal; null gives black.
    std::uint32_t bits = 0;
    if (value && value[0] == '#')
    {
        const int length = static_cast<int>(std::strlen(value + 1));
        int shift = 0;
        for (int k = length; k >= 1 && shift < 32; --k, shift += 4)
        {
            char c = value[k];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            bits |= digit << shift;
        }
    }
    else
        bits = static_cast<std::uint32_t>(attribute_int(value));
    return rgba{static_cast<std::uint8_t>((bits >> 16) & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
                static_cast<std::uint8_t>(bits & 0xFF), 255};
}

bool html_reader::parse_tag(tag_map* map, const std::string& tag)
{
    if (tag.empty() || tag[0] == '/')
        return false;
    std::size_t name_end = tag.find(' ');
    if (name_end == std::string::npos)
        name_end = tag.find('/');
    map->set(rt_stringi("name"), rt_string(tag.substr(0, name_end).c_str()));
    std::size_t equals = tag.find('=');
    while (equals != std::string::npos)
    {
        const std::size_t space = tag.rfind(' ', equals);
        const std::size_t name_start = space == std::string::npos ? 0 : space + 1;
        const std::size_t open = tag.find_first_of("\"'", equals + 1);
        // Values need quotes. Reading stops at one without them, but attributes stored before it
        // stay in the map, which parse uses whatever the result: in font color="#00FF00" size=3
        // the colour still counts.
        if (open == std::string::npos)
            return false;
        const std::size_t close = tag.find(tag[open], open + 1);
        if (close == std::string::npos)
            return false;
        const std::string name = tag.substr(name_start, equals - name_start);
        map->set(rt_stringi(name.c_str()), rt_string(tag.substr(open + 1, close - open - 1).c_str()));
        // Going on behind the closing quote keeps an "=" inside a value from being taken for
        // another attribute.
        equals = tag.find('=', close + 1);
    }
    return true;
}

// Walks the text once and sends what lies outside tags to append_text in the style on top of the
// stack. Style tags push a changed copy of the top entry.
void html_reader::parse(edit_text_character* field)
{
    if (!field)
        return;
    const std::string text(field->get_text().c_str());
    if (text.empty())
        return;
    m_stack.resize(0);
    edit_text_character::text_attributes first;
    first.m_font = field->get_font();
    first.m_size = clamp_size(field->get_text_height());
    first.m_color = field->get_color();
    first.m_underline = false;
    m_stack.push_back(first);
    int paragraphs = 0;
    player* owner = field->get_player();

    std::size_t at = 0;
    while (at < text.size())
    {
        if (text[at] != '<')
        {
            std::size_t next = text.find('<', at);
            if (next == std::string::npos)
                next = text.size();
            const edit_text_character::text_attributes top = m_stack.back();
            field->append_text(text.substr(at, next - at).c_str(), top, true);
            at = next;
            continue;
        }
        const std::size_t close = text.find('>', at);
        // A "<" without a later ">" ends the reading, and the text from there on is not laid out.
        if (close == std::string::npos || at + 1 >= text.size())
            break;
        if (text[at + 1] == '/')
        {
            // The bottom entry, the field's own style, must stay because what follows reads
            // m_stack.back().
            if (m_stack.size() > 1)
                m_stack.resize(m_stack.size() - 1);
            at = close + 1;
            continue;
        }
        tag_map map;
        parse_tag(&map, text.substr(at + 1, close - at - 1));
        at = close + 1;
        const edit_text_character::text_attributes top = m_stack.back();
        edit_text_character::text_attributes entry = top;
        rt_string name;
        map.get(rt_stringi("name"), &name);
        rt_string value;
        if (name == "p")
        {
            if (paragraphs > 0)
                field->append_text("\n", top, true);
            ++paragraphs;
        }
        else if (name == "font")
        {
            if (map.get(rt_stringi("face"), &value) && top.m_font)
            {
                // Stored runs share the old font through their smart pointers, so changing it in
                // place would restyle text already laid out.
                entry.m_font = new font(owner);
                entry.m_font->copy_from(*top.m_font);
                entry.m_font->m_name = value;
            }
            if (map.get(rt_stringi("color"), &value) && value.size() > 0)
                entry.m_color = parse_color(value.c_str());
            if (map.get(rt_stringi("size"), &value))
            {
                // From a current size of 240, "150%" gives 360, "+2" gives 280, "-2" gives 200 and
                // "12" gives 240. "0" or an empty value keeps the size. The wide type holds the
                // percentage product before it is clamped.
                const long long t = top.m_size;
                const char* v = value.c_str();
                const long long n = attribute_int(v);
                if (std::strchr(v, '%'))
                {
                    rt_string cut(v);
                    cut.resize(cut.size() - 1);
                    entry.m_size = clamp_size(static_cast<double>(t * attribute_int(cut.c_str()) / 100));
                }
                else if (v[0] == '+')
                    entry.m_size = clamp_size(static_cast<double>(t + n * 20));
                else if (v[0] == '-')
                    entry.m_size = clamp_size(static_cast<double>(t - (n < 0 ? -n : n) * 20));
                else if (n > 0)
                    entry.m_size = clamp_size(static_cast<double>(n * 20));
            }
            // Pushed even when no attribute was usable, so that the closing tag has an entry to
            // drop.
            m_stack.push_back(entry);
        }
        else if (name == "b" || name == "i")
        {
            if (top.m_font)
            {
                entry.m_font = new font(owner);
                entry.m_font->copy_from(*top.m_font);
                if (name == "b")
                    entry.m_font->m_is_bold = true;
                else
                    entry.m_font->m_is_italic = true;
            }
            m_stack.push_back(entry);
        }
        else if (name == "u")
        {
            entry.m_underline = true;
            m_stack.push_back(entry);
        }
        else if (name == "img")
        {
            rt_string source;
            rt_string width;
            rt_string height;
            map.get(rt_stringi("src"), &source);
            map.get(rt_stringi("width"), &width);
            map.get(rt_stringi("height"), &height);
            field->append_image(source.c_str(), attribute_int(width.c_str()), attribute_int(height.c_str()));
        }
    }
}

} // namespace flint
