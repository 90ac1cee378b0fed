// Text fields: the definition read from DefineEditText (or made at run time
// for a script), the display object that shows, wraps and aligns its text,
// binds it to a script variable, takes keys while focused and draws its
// filter passes, and the reader of the small HTML subset fields accept.
#pragma once

#include "flash/text/flint_render_cache.h"

#include <memory>

#include "flash/base/container.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/loader/flint_character_def.h"
#include "flash/player/flint_character.h"
#include "flash/text/flint_font.h"
#include "flash/text/flint_text.h"

#include <string>

namespace flint
{

class movie_definition_sub;
struct fn_call;
class root;
class stream;

class edit_text_character_def : public character_def
{
public:
    static constexpr int type_code = TYPE_EDIT_TEXT_DEF;

    enum alignment
    {
        ALIGN_LEFT = 0,
        ALIGN_RIGHT = 1,
        ALIGN_CENTER = 2,
        ALIGN_JUSTIFY = 3,
    };

    edit_text_character_def(player* owner, movie_definition_sub* root_def);
    // A definition for a field a script makes: width and height in pixels,
    // a new font of the player's default face.
    edit_text_character_def(player* owner, int width, int height);

    bool is(int type) const override { return type == TYPE_EDIT_TEXT_DEF || type == TYPE_CHARACTER_DEF; }
    // The tag body after the character id.
    void read(stream* in, int tag_type, movie_definition_sub* m);
    void csm_textsetting(stream* in, int tag_type) override;
    void get_bound(rect* out) const override { *out = m_rect; }
    // Resolves the font from the movie on first use, then asks the player
    // for a field (new or recycled).
    character* create_character_instance(character* parent, int id);

    player* get_player() const { return m_player.get_ptr(); }

    movie_definition_sub* m_root_def = nullptr;
    rect m_rect;
    rt_string m_var_name;
    bool m_word_wrap = false;
    bool m_multiline = false;
    bool m_password = false;
    bool m_readonly = false;
    bool m_auto_size = false;
    bool m_no_select = false;
    bool m_border = false;
    bool m_html = false;
    bool m_use_outlines = false;
    int m_font_id = -1;
    // Not held: a movie font belongs to the movie's dictionary.
    font* m_font = nullptr;
    float m_text_height = 240.0f;
    rgba m_color{0, 0, 0, 255};
    int m_max_length = 0;
    alignment m_alignment = ALIGN_LEFT;
    float m_left_margin = 0;
    float m_right_margin = 0;
    float m_indent = 0;
    float m_leading = 0;
    rt_string m_default_text;
    bool m_use_flashtype = false;
    int m_grid_fit = 0;
    float m_thickness = 0;
    float m_sharpness = 0;

private:
    weak_ptr<player> m_player;
    // The font a run-time definition made for itself.
    smart_ptr<font> m_own_font;
};

// Keeps only the first innermost stretch of text of an HTML text: the bytes
// between the '>' before the first "</" and that "</".
void removeHTML(rt_string* text);

// The loader of DefineEditText.
void define_edit_text_loader(stream* in, int tag_type, movie_definition_sub* m);

class edit_text_character : public character
{
public:
    static constexpr int type_code = AS_EDIT_TEXT;

    // The style of a run being laid out.
    struct text_attributes
    {
        smart_ptr<font> m_font;
        int m_size = 240;
        rgba m_color;
        bool m_underline = false;
    };

    edit_text_character(player* owner, character* parent, edit_text_character_def* definition, int id);
    ~edit_text_character() override;

    bool is(int code) const override { return code == AS_EDIT_TEXT || code == AS_CHARACTER || code == AS_OBJECT; }
    const char* to_string() override;
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;
    bool on_event(const event_id& event) override;
    using character::on_event;
    void advance(float seconds) override;
    void recycle(character* parent, int id) override;
    character* get_topmost_mouse_entity(float x, float y) override;
    bool hit_test(float x, float y) override { return get_topmost_mouse_entity(x, y) == this; }
    void display() override;
    character_def* get_character_def() override { return get_definition(); }
    bool can_handle_mouse_event() override;
    void set_text_value(const char* text, bool html) override;

    edit_text_character_def* get_def() const { return cast_to<edit_text_character_def>(get_definition()); }
    const rt_string& get_var_name() const;

    // Copies the text (cut to the maximum length at a character boundary)
    // and lays it out; equal text does nothing.
    void set_text(const char* text, bool html);
    const rt_string& get_text() const { return m_text; }
    // Lays the whole text out again; html false repeats the kind of the last
    // set_text.
    void format_text(bool html);
    void format_text() { format_text(m_text_is_html); }
    void append_text(const char* text, const text_attributes& attributes, bool html);
    void append_image(const char* source, int width, int height);
    void align_line(int alignment, int first_record, float x);
    // Applies the members a TextFormat object has.
    void reset_format(as_object* format);

    void show_cursor();
    void preload_glyphs();
    void preload_glyphs(const filter* text_filter);

    array<text_glyph_record>& get_records() { return m_text_glyph_records; }
    // The next display records its glyph quads anew (layout, world matrix
    // and colour transform changes call it).
    void invalidate_render_cache();
    void update_world_matrix() override;
    void update_world_cxform() override;
    const render_cache* get_render_cache() const { return m_render_cache.get(); }
    const rect& get_text_bounds() const { return m_text_bounds; }
    bool has_focus() const { return m_has_focus; }
    int get_cursor() const { return m_cursor; }
    float get_cursor_x() const { return m_xcursor; }
    float get_cursor_y() const { return m_ycursor; }
    font* get_font() const { return m_font.get_ptr(); }
    const rgba& get_color() const { return m_color; }
    float get_text_height() const { return m_text_height; }
    int get_alignment() const { return m_alignment; }

    // Margins, indent, leading and letter spacing in twips.
    float m_left_margin = 0;
    float m_right_margin = 0;
    float m_indent = 0;
    float m_leading = 0;
    float m_letter_spacing = 0;

private:
    void init();
    root* get_movie_root() const;
    // The object the bound variable lives in and its name there.
    as_object* find_variable_target(rt_string* name);
    void insert_key(int code);
    void edit(const std::string& text);

    array<text_glyph_record> m_text_glyph_records;
    std::unique_ptr<render_cache> m_render_cache;
    bool m_cache_recorded = false;
    matrix m_cached_matrix;
    cxform m_cached_cxform;
    rect m_text_bounds;
    rt_string m_text;
    bool m_text_is_html = false;
    bool m_writing_variable = false;
    bool m_has_focus = false;
    int m_cursor = 0;
    float m_xcursor = 0;
    float m_ycursor = 0;
    float m_line_x = 0;
    float m_line_y = 0;
    int m_line_start = 0;
    int m_break_record = 0;
    int m_break_glyph = -1;
    rgba m_color;
    float m_text_height = 240.0f;
    smart_ptr<font> m_font;
    int m_alignment = 0;
    rgba m_background_color{255, 255, 255, 255};
};

// Lays out the HTML text of a field: p, font (face, color, size), b, i, u
// and img; any other tag only pops the style stack with its closing tag.
class html_reader
{
public:
    using tag_map = stringi_hash<rt_string>;

    void parse(edit_text_character* field);
    // Fills the map from the text between '<' and '>' (the name under
    // "name"); false for a closing tag or an attribute without quotes.
    static bool parse_tag(tag_map* map, const std::string& tag);
    // The colour of a "color" value ("#rrggbb" or a decimal number), alpha 255.
    static rgba parse_color(const char* value);

private:
    array<edit_text_character::text_attributes> m_stack;
};

// The text-field methods "getTextFormat" and "setTextFormat", entered in the
// built-in method table of text fields by register_edit_text_methods.
void get_textformat(const fn_call& call);
void set_textformat(const fn_call& call);
void register_edit_text_methods();

// Makes the field the player hands out for text definitions; installed with
// the other display factories.
character* make_edit_text_character(player* owner, character_def* definition, character* parent, int id);
// "TextField": a field of 0 x 0 pixels on a run-time definition, with no
// parent.
void as_global_textfield_ctor(const fn_call& call);

} // namespace flint
