/*
 * Runs a movie's text fields: definitions read from the movie or made by script, and the fields
 * created from them. Text from scripts, key presses and a bound variable ends in set_text, which
 * trims it and calls format_text; display then draws the resulting glyph records. set_text_value
 * also pushes the text to the bound variable, while to_string, polled by advance, pulls it back.
 * Fields of one definition share its border, wrap, multiline and read-only flags. Layout lengths
 * are in twips, 20 to a pixel, and cursor positions are byte offsets into UTF-8 text.
 */
#include "flash/text/flint_edit_text.h"
#include "flash/text/flint_render_cache.h"

#include "flash/script/flint_environment.h"
#include "flash/script/flint_textformat.h"

#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_filter_engine.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "flash/text/flint_freetype.h"

#include <cmath>
#include <cstring>

namespace flint
{

namespace
{

// Key codes a focused field acts on.
enum field_key
{
    KEY_BACKSPACE = 8,
    KEY_PGDN = 33,
    KEY_PGUP = 34,
    KEY_END = 35,
    KEY_HOME = 36,
    KEY_LEFT = 37,
    KEY_UP = 38,
    KEY_RIGHT = 39,
    KEY_DOWN = 40,
    KEY_DELETE = 46,
};

// In UTF-8 every byte after the first of a character has the form 10xxxxxx. The cast keeps the
// mask test independent of whether char is signed.
bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the character that holds byte position pos.
int char_start(const std::string& text, int pos)
{
    // The end of the text is a valid cursor place and holds no byte to test, so a pos equal to the
    // size comes back unchanged.
    while (pos > 0 && pos < static_cast<int>(text.size()) && is_continuation_byte(text[pos]))
        --pos;
    return pos;
}

// Steps over one whole character and stops at the end of the text. In the three bytes of "aé",
// position 1 leads to 3, never to 2, which lies inside the second character.
int next_char(const std::string& text, int pos)
{
    const int size = static_cast<int>(text.size());
    if (pos >= size)
        return size;
    ++pos;
    while (pos < size && is_continuation_byte(text[pos]))
        ++pos;
    return pos;
}

// The mirror of next_char: steps back one byte, then on to the character's first byte. In "aé",
// position 3 gives 1; at 0 or below the answer is 0.
int previous_char(const std::string& text, int pos)
{
    if (pos <= 0)
        return 0;
    --pos;
    while (pos > 0 && is_continuation_byte(text[pos]))
        --pos;
    return pos;
}

// Unpacks 0xRRGGBB into an opaque color: 0xFF8000 gives 255, 128, 0. Anything above the low 24
// bits is dropped, so a number that carries alpha in its top byte, as getTextFormat returns, is
// accepted too.
rgba rgb_from_bits(int value)
{
    return rgba{static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                static_cast<std::uint8_t>(value & 0xFF), 255};
}

std::uint8_t filter_byte(float value)
{
    // Written as a negated comparison so that NaN also gives 0; converting NaN or a negative value
    // to an unsigned byte is not defined.
    if (!(value > 0))
        return 0;
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

// Builds a pure move, in twips. Filter values can yield infinite or NaN offsets; such an offset
// counts as 0, so the glyphs are drawn unmoved along that axis.
matrix translation(float x, float y)
{
    matrix m;
    m.set_identity();
    m.m_[0][2] = std::isfinite(x) ? x : 0.0f;
    m.m_[1][2] = std::isfinite(y) ? y : 0.0f;
    return m;
}

} // namespace

// ---- definitions

edit_text_character_def::edit_text_character_def(player* owner, movie_definition_sub* root_def)
    : m_root_def(root_def), m_player(owner)
{
}

// Used for fields that a script creates. The size comes in pixels and is stored in twips, so a
// width of 100 becomes 2000. No movie supplies a font here, so the definition makes its own and
// needs no lookup by id.
edit_text_character_def::edit_text_character_def(player* owner, int width, int height) : m_player(owner)
{
    m_rect = rect{0, static_cast<float>(width) * 20.0f, 0, static_cast<float>(height) * 20.0f};
    m_own_font = new font(owner);
    m_font = m_own_font.get_ptr();
}

// Decodes the record strictly in stream order: the rectangle, a run of one-bit flags, then only
// those values whose flag was set. Reading a value whose flag is clear, or swapping two reads,
// would shift everything after it.
void edit_text_character_def::read(stream* in, int, movie_definition_sub* m)
{
    m_root_def = m;
    m_rect.read(in);
    // The rectangle is bit-packed and may end inside a byte, while the flags begin on a fresh one.
    in->align();
    const bool has_text = in->read_bool();
    m_word_wrap = in->read_bool();
    m_multiline = in->read_bool();
    m_password = in->read_bool();
    m_readonly = in->read_bool();
    const bool has_color = in->read_bool();
    const bool has_max_length = in->read_bool();
    const bool has_font = in->read_bool();
    in->read_bool(); // font class: no string follows in this runtime's movies
    m_auto_size = in->read_bool();
    const bool has_layout = in->read_bool();
    m_no_select = in->read_bool();
    m_border = in->read_bool();
    // This bit is not kept, but it must be consumed so that the flags after it line up.
    in->read_bool();
    m_html = in->read_bool();
    m_use_outlines = in->read_bool();
    if (has_font)
    {
        m_font_id = in->read_u16();
        m_text_height = static_cast<float>(in->read_u16());
    }
    if (has_color)
        m_color.read_rgba(in);
    if (has_max_length)
        m_max_length = in->read_u16();
    if (has_layout)
    {
        // A byte past the four alignments lays out as left aligned.
        const int align = in->read_u8();
        m_alignment = align <= ALIGN_JUSTIFY ? static_cast<alignment>(align) : ALIGN_LEFT;
        m_left_margin = static_cast<float>(in->read_u16());
        m_right_margin = static_cast<float>(in->read_u16());
        // Indent and leading are signed, unlike the margins, so a hanging first line or tighter
        // line spacing can be expressed.
        m_indent = static_cast<float>(in->read_s16());
        m_leading = static_cast<float>(in->read_s16());
    }
    in->read_string(&m_var_name);
    if (has_text)
    {
        // The initial text comes last, after the variable name, although its flag was the first
        // one read. Markup is stripped here once, so fields start from plain text.
        in->read_string(&m_default_text);
        removeHTML(&m_default_text);
    }
}

void edit_text_character_def::csm_textsetting(stream* in, int)
{
    // These reads of 2, 3 and 3 bits use up exactly one byte, and the 32-bit values follow it.
    m_use_flashtype = in->read_uint(2) != 0;
    m_grid_fit = static_cast<int>(in->read_uint(3));
    in->read_uint(3);
    m_thickness = static_cast<float>(in->read_s32()) / 65536.0f;
    m_sharpness = static_cast<float>(in->read_s32()) / 65536.0f;
    in->read_u8();
}

// Resolves the font on the first instance rather than in read, and keeps it in the definition for
// later ones. A font that is not found is logged and looked up again next time; the field is still
// created, without a font.
character* edit_text_character_def::create_character_instance(character* parent, int id)
{
    if (!m_font && m_root_def)
    {
        m_font = m_root_def->get_font(m_font_id);
        if (!m_font)
            log_error("error: text style with undefined font; font_id = %d\n", m_font_id);
    }
    player* owner = get_player();
    return owner ? owner->create_edit_text_character(this, parent, id) : nullptr;
}

// Keeps just the text between the first closing tag and the nearest '>' before it:
// "<p><b>Hi</b></p>" becomes "Hi". Text without a closing tag, or with no '>' ahead of it, is left
// as it was.
void removeHTML(rt_string* text)
{
    if (!text)
        return;
    const std::string source(text->c_str());
    const std::size_t close = source.find("</");
    if (close == std::string::npos)
        return;
    // A closing tag at position 0 has nothing in front of it, and close - 1 would wrap around to
    // the largest size_t.
    const std::size_t open = close == 0 ? std::string::npos : source.rfind('>', close - 1);
    if (open == std::string::npos)
        return;
    // A stretch longer than the old fixed buffer is kept whole.
    *text = source.substr(open + 1, close - open - 1).c_str();
}

void define_edit_text_loader(stream* in, int tag_type, movie_definition_sub* m)
{
    // The id stands ahead of the body that read decodes, so it must be taken from the stream
    // first.
    const int id = in->read_u16();
    edit_text_character_def* text = new edit_text_character_def(m->get_player(), m);
    text->set_id(id);
    text->read(in, tag_type, m);
    m->add_character(id, text);
}

// ---- the field

character* make_edit_text_character(player* owner, character_def* definition, character* parent, int id)
{
    // A definition of another kind yields null instead of a field, so callers must allow for that.
    edit_text_character_def* def = cast_to<edit_text_character_def>(definition);
    return def ? new edit_text_character(owner, parent, def, id) : nullptr;
}

edit_text_character::edit_text_character(player* owner, character* parent, edit_text_character_def* definition,
                                         int id)
    : character(owner, parent, id)
{
    // init copies the starting values from get_def, so the definition has to be set before it
    // runs.
    set_definition(definition);
    init();
}

edit_text_character::~edit_text_character() = default;

void edit_text_character::invalidate_render_cache()
{
    // Stamps no atlas generation can equal: the next check re-records.
    m_cache_recorded = false;
    if (m_render_cache)
    {
        m_render_cache->m_glyph_generation = ~std::uint64_t(0);
        m_render_cache->m_bitmap_glyph_generation = ~std::uint64_t(0);
    }
}

// Glyph quads recorded under the old transform no longer fit, so a new one drops the recording.
// display also compares the values itself, for changes that arrive without this call.
void edit_text_character::update_world_matrix()
{
    character::update_world_matrix();
    invalidate_render_cache();
}

void edit_text_character::update_world_cxform()
{
    character::update_world_cxform();
    invalidate_render_cache();
}

// Puts the field back to the state its definition describes. Both the constructor and recycle use
// it, so any per-field state added later must be reset here, or a recycled field keeps what the
// previous use left.
void edit_text_character::init()
{
    edit_text_character_def* def = get_def();
    m_has_focus = false;
    m_cursor = 0;
    m_xcursor = m_ycursor = 0;
    m_line_x = m_line_y = 0;
    m_line_start = 0;
    m_break_record = 0;
    m_break_glyph = -1;
    m_letter_spacing = 0;
    m_background_color = rgba{255, 255, 255, 255};
    m_text_is_html = false;
    m_text = "";
    m_text_glyph_records.resize(0);
    m_text_bounds = rect{0, 0, 0, 0};
    if (def)
    {
        m_color = def->m_color;
        m_text_height = def->m_text_height;
        m_font = def->m_font;
        m_alignment = def->m_alignment;
        m_left_margin = def->m_left_margin;
        m_right_margin = def->m_right_margin;
        m_indent = def->m_indent;
        m_leading = def->m_leading;
        set_text(def->m_default_text.c_str(), false);
    }
    // to_string first lets an existing variable replace the default text, then set_text_value
    // writes the outcome back. A variable that does not exist yet therefore receives the default
    // text.
    set_text_value(to_string(), false);
    // Polling in advance only serves fields bound to a variable, so the others do not ask for it.
    set_need_advance(get_var_name().size() > 0);
}

// The base class resets first, because init then looks up the bound variable through the new
// parent.
void edit_text_character::recycle(character* parent, int id)
{
    character::recycle(parent, id);
    init();
}

const rt_string& edit_text_character::get_var_name() const
{
    // The function returns a reference, so a field without a definition needs an empty string that
    // outlives the call.
    static const rt_string s_none;
    const edit_text_character_def* def = get_def();
    return def ? def->m_var_name : s_none;
}

root* edit_text_character::get_movie_root() const
{
    player* owner = get_player();
    return owner ? owner->get_root() : nullptr;
}

// Finds the object that holds the bound variable and stores the member's name in name. A variable
// that parse_path can split is looked up from the parent; a plain one such as "score" is a member
// of the parent itself. Null means there is nothing to bind to: no variable name, no parent or no
// such target.
as_object* edit_text_character::find_variable_target(rt_string* name)
{
    const rt_string& var = get_var_name();
    character* parent = get_parent();
    if (var.size() == 0 || !parent)
        return nullptr;
    rt_string path;
    if (as_environment::parse_path(var, &path, name))
        return parent->find_target(path.c_str());
    *name = var;
    return parent;
}

// Not a plain getter: it first pulls the bound variable into the field, which may lay the text out
// again. It uses set_text, not set_text_value, so a pull never writes the variable back. The
// returned pointer is m_text's own buffer and lasts only until the text changes.
const char* edit_text_character::to_string()
{
    rt_string name;
    smart_ptr<as_object> target(find_variable_target(&name));
    if (target)
    {
        as_value value;
        // The variable's name can lead back to this very field, for instance when both share a
        // name. That is no text to show, and without the test it would empty the field.
        if (target->get_member(rt_stringi(name), &value) && value.to_object() != this)
        {
            // Only strings are shown; a number or an object empties the field.
            const char* text = value.is_string() ? value.to_string() : "";
            if (m_text != text)
                set_text(rt_string(text).c_str(), false);
        }
    }
    return m_text.c_str();
}

// Sets the text and passes it on to the bound variable. Script assignments and typed edits come
// through here; text pulled from the variable must not.
void edit_text_character::set_text_value(const char* text, bool html)
{
    // text may point into m_text, as it does when init passes on to_string's result, so a copy is
    // taken before anything can change that buffer.
    const rt_string copy(text ? text : "");
    set_text(copy.c_str(), html);
    // Two fields bound to each other's text would write back and forth
    // without end: a field writing its variable does not write it again.
    if (m_writing_variable)
        return;
    rt_string name;
    smart_ptr<as_object> target(find_variable_target(&name));
    if (target)
    {
        // Writing the variable can run a script setter that drops the last reference to this
        // field, and m_writing_variable is still written afterwards.
        smart_ptr<edit_text_character> hold(this);
        as_value value;
        value.set_string(copy.c_str());
        m_writing_variable = true;
        target->set_member(rt_stringi(name), value);
        m_writing_variable = false;
    }
}

// Stores and lays out new text without touching the bound variable. Null or unchanged text returns
// at once, which keeps the poll in advance from laying out the same text every frame.
void edit_text_character::set_text(const char* text, bool html)
{
    if (!text || text == m_text.c_str() || m_text == text)
        return;
    std::string copy(text);
    const edit_text_character_def* def = get_def();
    // The limit counts bytes, not characters. With a limit of 4, the five bytes of "abcé" would be
    // cut between the two bytes of "é"; the cut moves from 4 to 3 and leaves "abc".
    if (def && def->m_max_length > 0 && static_cast<int>(copy.size()) > def->m_max_length)
    {
        // Never cut inside a character: the cut moves back to its first byte.
        int cut = def->m_max_length;
        while (cut > 0 && is_continuation_byte(copy[cut]))
            --cut;
        copy.resize(cut);
    }
    m_text = copy.c_str();
    m_text_is_html = html;
    format_text(html);
}

void edit_text_character::advance(float)
{
    // Called for its side effect of pulling the bound variable; the returned text is not needed.
    to_string();
}

bool edit_text_character::can_handle_mouse_event()
{
    const edit_text_character_def* def = get_def();
    return def && !def->m_readonly;
}

// m_rect is in the field's own space, so the point goes through the inverse of the field's matrix
// first. The whole rectangle counts as hit, edges included, not just the glyphs.
character* edit_text_character::get_topmost_mouse_entity(float x, float y)
{
    const edit_text_character_def* def = get_def();
    if (!get_visible() || !def)
        return nullptr;
    point local;
    get_matrix().transform_by_inverse(&local, point(x, y));
    const rect& r = def->m_rect;
    if (local.m_x >= r.m_x_min && local.m_x <= r.m_x_max && local.m_y >= r.m_y_min && local.m_y <= r.m_y_max)
        return this;
    return nullptr;
}

// ---- script properties

bool edit_text_character::get_member(const rt_stringi& name, as_value* result)
{
    const edit_text_character_def* def = get_def();
    const int member = ::flint::get_standard_member(name);
    // The text and its extent are always the live values, whatever a script
    // stored under their names.
    switch (member)
    {
    case M_TEXT:
    case M_HTMLTEXT:
        result->set_string(m_text.c_str());
        return true;
    case M_TEXTWIDTH:
        result->set_double((m_text_bounds.m_x_max - m_text_bounds.m_x_min) / 20.0f);
        return true;
    case M_TEXTHEIGHT:
        result->set_double((m_text_bounds.m_y_max - m_text_bounds.m_y_min) / 20.0f);
        return true;
    default:
        break;
    }
    bool found = true;
    switch (member)
    {
    case M_TEXTCOLOR:
        // Packs the color as 0xRRGGBB without alpha: 255, 128, 0 gives 16744448.
        result->set_double(m_color.m_r * 65536 + m_color.m_g * 256 + m_color.m_b);
        break;
    case M_BORDER:
        result->set_bool(def && def->m_border);
        break;
    case M_MULTILINE:
        result->set_bool(def && def->m_multiline);
        break;
    case M_WORDWRAP:
        result->set_bool(def && def->m_word_wrap);
        break;
    case M_TYPE:
        result->set_string(def && def->m_readonly ? "dynamic" : "input");
        break;
    case M_BACKGROUNDCOLOR:
        result->set_double(m_background_color.m_r * 65536 + m_background_color.m_g * 256 + m_background_color.m_b);
        break;
    default:
        found = false;
        break;
    }
    // Built-in methods are tried before stored members, but only after the text and its extent
    // have been answered above.
    if (get_builtin(BUILTIN_EDIT_TEXT_METHOD, name, result))
        return true;
    if (found)
    {
        // A value a script stored under the name wins over the state.
        as_value stored;
        if (as_object::get_member(name, &stored))
            *result = stored;
        return true;
    }
    return character::get_member(name, result);
}

// Applies an assignment to the field's state, then also stores it as a plain member. Names that
// are not text properties go to the base class instead.
bool edit_text_character::set_member(const rt_stringi& name, const as_value& value)
{
    // set_text_value can run scripts that release the field, while the store at the end still
    // needs it.
    smart_ptr<edit_text_character> hold(this);
    edit_text_character_def* def = get_def();
    const int member = ::flint::get_standard_member(name);
    rt_string buffer;
    switch (member)
    {
    case M_TEXT:
        set_text_value(value.to_string(buffer).c_str(), false);
        break;
    case M_HTMLTEXT:
        set_text_value(value.to_string(buffer).c_str(), true);
        break;
    // The extent comes from the layout, so an assignment changes nothing visible: the value is
    // stored, but get_member answers these two names before it looks at stored members.
    case M_TEXTWIDTH:
    case M_TEXTHEIGHT:
        break;
    case M_TEXTCOLOR:
        m_color = rgb_from_bits(to_script_int(value.to_number()));
        format_text();
        break;
    case M_BORDER:
        // The flag belongs to the definition, so the change shows in each field made from it,
        // while only this one is laid out again here.
        if (def)
            def->m_border = value.to_bool();
        format_text();
        break;
    case M_MULTILINE:
        if (def)
            def->m_multiline = value.to_bool();
        format_text();
        break;
    case M_WORDWRAP:
        if (def)
            def->m_word_wrap = value.to_bool();
        format_text();
        break;
    case M_TYPE:
    {
        const char* type = value.to_string(buffer).c_str();
        // Case is ignored, and a string other than these two leaves the mode unchanged.
        if (def && rt_string::stricmp(type, "input") == 0)
            def->m_readonly = false;
        else if (def && rt_string::stricmp(type, "dynamic") == 0)
            def->m_readonly = true;
        break;
    }
    case M_BACKGROUNDCOLOR:
        m_background_color = rgb_from_bits(to_script_int(value.to_number()));
        format_text();
        break;
    default:
        return character::set_member(name, value);
    }
    // Each assignment is also kept as a member of the field.
    return as_object::set_member(name, value);
}

// Applies the members that the format object has and leaves the rest of the field's settings
// alone. Lengths arrive in pixels, so a size of 12 is stored as 240.
void edit_text_character::reset_format(as_object* format)
{
    if (!format)
        return;
    smart_ptr<edit_text_character> hold(this);
    as_value v;
    const auto number = [&](const char* name, float* target, float scale) {
        if (format->get_member(rt_stringi(name), &v))
            *target = static_cast<float>(v.to_number()) * scale;
    };
    number("leftMargin", &m_left_margin, 20.0f);
    number("indent", &m_indent, 20.0f);
    number("rightMargin", &m_right_margin, 20.0f);
    number("leading", &m_leading, 20.0f);
    number("letterSpacing", &m_letter_spacing, 20.0f);
    if (format->get_member(rt_stringi("color"), &v))
        m_color = rgb_from_bits(to_script_int(v.to_number()));
    number("size", &m_text_height, 20.0f);
    rt_string buffer;
    if (format->get_member(rt_stringi("align"), &v))
    {
        const rt_string& align = v.to_string(buffer);
        // The numbers must agree with the order of s_align_names in get_textformat, where right is
        // 1 and center is 2.
        if (align == "left")
            m_alignment = 0;
        else if (align == "center")
            m_alignment = 2;
        else if (align == "right")
            m_alignment = 1;
        else if (align == "justify")
            m_alignment = 3;
    }
    // Starts from the current font, so a format that sets only bold keeps the name and the italic
    // style.
    rt_string wanted_name = m_font ? m_font->m_name : rt_string("Times New Roman");
    bool bold = m_font && m_font->m_is_bold;
    bool italic = m_font && m_font->m_is_italic;
    if (format->get_member(rt_stringi("font"), &v))
        wanted_name = v.to_string(buffer);
    if (format->get_member(rt_stringi("bold"), &v))
        bold = v.to_bool();
    if (format->get_member(rt_stringi("italic"), &v))
        italic = v.to_bool();
    // The font is replaced only if name, bold or italic differs. A font the movie exports under
    // the wanted name is preferred; otherwise a new one is made that carries just the name and the
    // styles.
    if (!m_font || !(m_font->m_name == wanted_name) || m_font->m_is_bold != bold || m_font->m_is_italic != italic)
    {
        smart_ptr<font> taken;
        root* r = get_movie_root();
        movie_def_impl* movie = r ? r->get_movie_definition() : nullptr;
        character_def* exported = movie ? movie->get_exported_resource(wanted_name.c_str()) : nullptr;
        if (exported && exported->is(TYPE_FONT))
            taken = static_cast<font*>(exported);
        else
            taken = new font(get_player());
        taken->m_is_bold = bold;
        taken->m_is_italic = italic;
        taken->m_name = wanted_name;
        m_font = taken;
    }
    format_text();
}

// The reverse of reset_format: builds a format object and fills it with the field's values,
// converted from twips to pixels. If no object was constructed, the result stays as the
// constructor left it.
void get_textformat(const fn_call& call)
{
    edit_text_character* field = call.this_ptr && call.this_ptr->is(AS_EDIT_TEXT)
                                     ? static_cast<edit_text_character*>(call.this_ptr)
                                     : nullptr;
    if (!field || !call.result)
        return;
    // The call's own arguments become constructor parameters first; the
    // field's values then replace those of the same name.
    as_global_textformat_ctor(call);
    smart_ptr<as_object> format(call.result->to_object());
    if (!format)
        return;
    as_value v;
    const auto put_number = [&](const char* name, double number) {
        v.set_double(number);
        format->set_member(rt_stringi(name), v);
    };
    put_number("leftMargin", field->m_left_margin / 20.0f);
    put_number("indent", field->m_indent / 20.0f);
    put_number("rightMargin", field->m_right_margin / 20.0f);
    put_number("leading", field->m_leading / 20.0f);
    put_number("letterSpacing", field->m_letter_spacing / 20.0f);
    const rgba& c = field->get_color();
    // Alpha goes in the top byte and the whole is passed as a signed number, so opaque red,
    // 0xFFFF0000, reads as -65536. reset_format ignores the alpha and recovers the same red.
    const std::uint32_t argb = (std::uint32_t(c.m_a) << 24) | (std::uint32_t(c.m_r) << 16) |
                               (std::uint32_t(c.m_g) << 8) | std::uint32_t(c.m_b);
    put_number("color", static_cast<std::int32_t>(argb));
    put_number("size", field->get_text_height() / 20.0f);
    static const char* const s_align_names[] = {"left", "right", "center", "justify"};
    const int align = field->get_alignment();
    if (align >= 0 && align < 4)
    {
        v.set_string(s_align_names[align]);
        format->set_member(rt_stringi("align"), v);
    }
    // A field without a font leaves the font, bold and italic members as the constructor set them.
    if (font* f = field->get_font())
    {
        v.set_string(f->m_name.c_str());
        format->set_member(rt_stringi("font"), v);
        v.set_bool(f->m_is_bold);
        format->set_member(rt_stringi("bold"), v);
        v.set_bool(f->m_is_italic);
        format->set_member(rt_stringi("italic"), v);
    }
    call.result->set_as_object(format.get_ptr());
}

// Does nothing unless it is called on a text field with exactly one argument that is a text format
// object.
void set_textformat(const fn_call& call)
{
    edit_text_character* field = call.this_ptr && call.this_ptr->is(AS_EDIT_TEXT)
                                     ? static_cast<edit_text_character*>(call.this_ptr)
                                     : nullptr;
    if (!field || call.nargs != 1)
        return;
    as_object* format = call.arg(0).to_object();
    if (format && format->is(AS_TEXTFORMAT))
        field->reset_format(format);
}

// Creates a field with an empty rectangle, no parent and no bound variable. The result is left
// untouched when no player can be reached through the environment.
void as_global_textfield_ctor(const fn_call& call)
{
    player* owner = call.env ? call.env->get_player() : nullptr;
    if (!owner)
        return;
    smart_ptr<edit_text_character_def> def = new edit_text_character_def(owner, 0, 0);
    smart_ptr<character> field(make_edit_text_character(owner, def.get_ptr(), nullptr, 0));
    call.result->set_as_object(field.get_ptr());
}

// get_member finds these two through get_builtin under the same map id, so they must be registered
// before scripts use fields.
void register_edit_text_methods()
{
    as_value value;
    value.set_as_c_function(get_textformat);
    new_standard_method_map(BUILTIN_EDIT_TEXT_METHOD)->set(rt_stringi("getTextFormat"), value);
    value.set_as_c_function(set_textformat);
    new_standard_method_map(BUILTIN_EDIT_TEXT_METHOD)->set(rt_stringi("setTextFormat"), value);
}

// ---- keyboard and focus

bool edit_text_character::on_event(const event_id& event)
{
    const edit_text_character_def* def = get_def();
    if (!def || def->m_readonly)
        return false;
    // Handlers and bound variables run scripts that may drop the field.
    smart_ptr<edit_text_character> hold(this);
    root* r = get_movie_root();
    switch (event.m_id)
    {
    case event_id::SETFOCUS:
    {
        if (r)
            r->set_active_entity(this);
        // A repeated focus event must not run the script handler or add the key listener a second
        // time.
        if (m_has_focus)
            return true;
        as_value undefined;
        character::on_event("onSetFocus", &undefined, 1);
        if (r)
            r->get_keypress_listeners().add(this);
        m_has_focus = true;
        // Focus puts the cursor behind the last byte, and the layout call follows because display
        // now draws a cursor.
        m_cursor = m_text.size();
        format_text();
        return true;
    }
    case event_id::KILLFOCUS:
    {
        if (!m_has_focus)
            return true;
        as_value undefined;
        character::on_event("onKillFocus", &undefined, 1);
        m_has_focus = false;
        if (r)
            r->get_keypress_listeners().remove(this);
        format_text();
        return true;
    }
    case event_id::KEY_PRESS:
        insert_key(event.m_key_code);
        // The key has been applied, yet the event is reported as not handled, unlike the focus
        // events.
        return false;
    default:
        return false;
    }
}

void edit_text_character::edit(const std::string& text)
{
    set_text_value(text.c_str(), false);
}

// Applies one key to a copy of the text. Branches that change the text go through edit, so a bound
// variable follows the typing; those that only move the cursor call format_text themselves.
void edit_text_character::insert_key(int code)
{
    std::string text(m_text.c_str());
    const int size = static_cast<int>(text.size());
    // A script or the bound variable may have replaced the text since the last key, leaving the
    // cursor past the end or inside a character. With m_cursor at 7 and 3 bytes of text it becomes
    // 3.
    m_cursor = char_start(text, m_cursor < 0 ? 0 : (m_cursor > size ? size : m_cursor));
    switch (code)
    {
    case KEY_BACKSPACE:
        if (m_cursor > 0)
        {
            // Removes the whole character before the cursor: in "aé" with the cursor at 3, start
            // is 1 and two bytes go. The cursor is moved before edit, since that call lays the
            // text out and may run scripts.
            const int start = previous_char(text, m_cursor);
            text.erase(start, m_cursor - start);
            m_cursor = start;
            edit(text);
        }
        break;
    case KEY_PGDN:
    case KEY_END:
    case KEY_DOWN:
        m_cursor = size;
        format_text();
        break;
    case KEY_PGUP:
    case KEY_HOME:
    case KEY_UP:
        m_cursor = 0;
        format_text();
        break;
    case KEY_LEFT:
        m_cursor = previous_char(text, m_cursor);
        format_text();
        break;
    case KEY_RIGHT:
        m_cursor = next_char(text, m_cursor);
        format_text();
        break;
    case KEY_DELETE:
        if (m_cursor < size)
        {
            // Erases the character after the cursor, whose position therefore stays valid as it
            // is.
            text.erase(m_cursor, next_char(text, m_cursor) - m_cursor);
            edit(text);
        }
        break;
    default:
    {
        rt_string encoded;
        // The character may take more than one byte once encoded, so both the limit test and the
        // cursor use its encoded size. With a limit of 5 and 4 bytes present, a two-byte character
        // is refused.
        encoded.append_wide_char(static_cast<std::uint32_t>(code & 0xFF));
        const edit_text_character_def* def = get_def();
        // A full field takes no more characters.
        if (def && def->m_max_length > 0 && size + encoded.size() > def->m_max_length)
            break;
        text.insert(static_cast<std::size_t>(m_cursor), encoded.c_str());
        m_cursor += encoded.size();
        edit(text);
        break;
    }
    }
}

// ---- drawing

void edit_text_character::display()
{
    edit_text_character_def* def = get_def();
    render_handler* handler = get_render_handler();
    if (!def || !handler)
        return;
    root* r = get_movie_root();
    // While the root is buffering text, the field only queues itself and nothing is drawn by this
    // call.
    if (r && r->is_text_buffering())
    {
        r->add_buffered_text(this);
        return;
    }
    // The background is filled only together with the border. Both are drawn before recording
    // starts, so they are never part of the cache and are drawn again on replayed frames.
    if (def->m_border)
    {
        const rect& b = def->m_rect;
        handler->set_matrix(get_world_matrix());
        handler->fill_style_color(0, m_background_color);
        // The strip's corners run top left, top right, bottom left, bottom right; the outline
        // below goes around the rectangle and repeats its first point to close it.
        const float strip[8] = {b.m_x_min, b.m_y_min, b.m_x_max, b.m_y_min, b.m_x_min, b.m_y_max, b.m_x_max, b.m_y_max};
        handler->draw_mesh_strip(strip, 4);
        handler->line_style_color(rgba{0, 0, 0, 255});
        handler->line_style_width(0);
        const float outline[10] = {b.m_x_min, b.m_y_min, b.m_x_max, b.m_y_min, b.m_x_max,
                                   b.m_y_max, b.m_x_min, b.m_y_max, b.m_x_min, b.m_y_min};
        handler->draw_line_strip(outline, 5);
    }
    player* owner = get_player();
    player_context* context = owner ? owner->get_context() : nullptr;
    glyph_provider* provider = context ? context->get_glyph_provider() : nullptr;
    const float scale = provider ? provider->get_scale() : 1.0f;
    // Snapping needs both an unscaled glyph provider and a nonzero grid fit in the definition.
    handler->m_pixel_snap = scale == 1.0f && def->m_grid_fit != 0;

    // Step 4: with the player's switch on, a valid cache replays the glyph
    // quads; otherwise this frame records them.
    player* cache_owner = get_player();
    const bool caching = cache_owner && cache_owner->get_use_render_cache();
    if (caching)
    {
        if (!m_render_cache)
        {
            m_render_cache = std::make_unique<render_cache>();
            invalidate_render_cache();
        }
        // A parent's move updates this field's world values without a call
        // of its own: the values the cache was recorded with tell.
        const matrix& world = get_world_matrix();
        const cxform& world_cx = get_world_cxform();
        // A bytewise comparison can at worst report a difference where the values are equal, as
        // with 0 and -0, which costs one more recording but never replays a stale one.
        if (std::memcmp(&world, &m_cached_matrix, sizeof world) != 0 ||
            std::memcmp(&world_cx, &m_cached_cxform, sizeof world_cx) != 0)
        {
            invalidate_render_cache();
            m_cached_matrix = world;
            m_cached_cxform = world_cx;
        }
        // The stamps move with every check; a cache is replayed only after
        // a whole recording (with no atlas in use the stamps never change).
        const bool stamps_held = m_render_cache->is_valid(this);
        if (stamps_held && m_cache_recorded)
        {
            handler->draw(m_render_cache.get());
            if (m_has_focus)
                show_cursor();
            do_display_callback();
            return;
        }
        // Glyph drawing between here and the matching null call belongs to the recording; an early
        // return in between would leave the handler attached to the cache.
        handler->set_render_cache(m_render_cache.get());
    }
    bool blurred = false;
    // Without a filter engine the effects are imitated by drawing the glyph records extra times,
    // shifted and tinted. With one, only the plain pass further down runs.
    if (!filter_engine::s_instance)
    {
        // A field without filters of its own takes those of the nearest ancestor that has some;
        // the lists are not combined.
        const array<filter>* filters = &get_effect().m_filters;
        for (character* up = get_parent(); filters->size() == 0 && up; up = up->get_parent())
            filters = &up->get_effect().m_filters;
        // The list is drawn from last to first, and the plain text comes after the loop, on top of
        // the colored copies.
        for (int k = filters->size() - 1; k >= 0; --k)
        {
            const filter& f = (*filters)[k];
            rgba color{static_cast<std::uint8_t>((f.m_color >> 16) & 0xFF),
                       static_cast<std::uint8_t>((f.m_color >> 8) & 0xFF), static_cast<std::uint8_t>(f.m_color & 0xFF),
                       static_cast<std::uint8_t>((f.m_color >> 24) & 0xFF)};
            if (f.m_id == 2)
            {
                // Strength scales the opacity in tenths: alpha 255 with m_passes 2 gives 51. A
                // result of 0 or less is not drawn, and a large one is capped at 255 rather than
                // wrapping in the byte.
                const int alpha = static_cast<int>(color.m_a * f.m_passes / 10);
                if (alpha <= 0)
                    continue;
                color.m_a = alpha > 254 ? 255 : static_cast<std::uint8_t>(alpha);
                // This pass takes a single radius, so the larger of the two blur values is used,
                // while the offset keeps them separate.
                const std::uint8_t glow = filter_byte(f.m_blur_x > f.m_blur_y ? f.m_blur_x : f.m_blur_y);
                const matrix m = translation(-static_cast<float>(filter_byte(f.m_blur_x)) * 20.0f,
                                             -static_cast<float>(filter_byte(f.m_blur_y)) * 20.0f);
                display_glyph_records(&m, this, m_text_glyph_records, def->m_root_def, &color, glow, 0, 0);
            }
            else if (f.m_id == 0)
            {
                const std::uint8_t dx = filter_byte(f.m_blur_x);
                const std::uint8_t dy = filter_byte(f.m_blur_y);
                // Combines the blur offset with the shift along the angle, then converts to twips.
                // Blur 4 by 4, distance 10 and angle 0 give 120 across and -80 down.
                const matrix m = translation((-dx + f.m_distance * std::cos(f.m_angle)) * 20.0f,
                                             (-dy + f.m_distance * std::sin(f.m_angle)) * 20.0f);
                display_glyph_records(&m, this, m_text_glyph_records, def->m_root_def, &color, 0, dx, dy);
            }
            else if (f.m_id == 1)
            {
                const std::uint8_t bx = filter_byte(f.m_blur_x);
                const std::uint8_t by = filter_byte(f.m_blur_y);
                // A blur without a radius is skipped and leaves blurred unset, so the sharp text
                // still appears.
                if (bx == 0 && by == 0)
                    continue;
                const matrix m = translation(-bx * 20.0f, -by * 20.0f);
                display_glyph_records(&m, this, m_text_glyph_records, def->m_root_def, nullptr, 0, bx, by);
                // The blurred copy stands in for the text, so the plain pass below must not draw
                // sharp glyphs over it.
                blurred = true;
            }
        }
    }
    if (!blurred && m_text_glyph_records.size() > 0)
        display_glyph_records(nullptr, this, m_text_glyph_records, def->m_root_def, nullptr, 0, 0, 0);
    if (caching)
    {
        // Recording ends before the cursor is drawn, so the cursor never enters the cache; the
        // replay path draws it separately. Only now is the recording whole and m_cache_recorded
        // set.
        handler->set_render_cache(nullptr);
        m_cache_recorded = true;
    }
    if (m_has_focus)
        show_cursor();
    do_display_callback();
}

// Draws a red line, 40 twips or 2 pixels wide, from the cursor point down by one text height. It
// sets its own matrix, so it works after a replay as well as after normal drawing.
void edit_text_character::show_cursor()
{
    render_handler* handler = get_render_handler();
    if (!handler)
        return;
    handler->set_matrix(get_world_matrix());
    handler->line_style_color(rgba{255, 0, 0, 255});
    handler->line_style_width(40.0f);
    const float line[4] = {m_xcursor, m_ycursor, m_xcursor, m_ycursor + m_text_height};
    handler->draw_line_strip(line, 2);
}

// Prepares the glyphs once for each of the field's own filters and once without a filter, since
// display can need both filtered and plain images.
void edit_text_character::preload_glyphs()
{
    const array<filter>& filters = get_effect().m_filters;
    for (int k = 0; k < filters.size(); ++k)
        preload_glyphs(&filters[k]);
    preload_glyphs(nullptr);
}

void edit_text_character::preload_glyphs(const filter* text_filter)
{
    player* owner = get_player();
    player_context* context = owner ? owner->get_context() : nullptr;
    for (int r = 0; r < m_text_glyph_records.size(); ++r)
    {
        text_glyph_record& record = m_text_glyph_records[r];
        // An empty record has no first code, so taking the address of codes[0] below would be out
        // of range.
        if (record.m_glyphs.size() == 0)
            continue;
        array<std::uint16_t> codes;
        for (int k = 0; k < record.m_glyphs.size(); ++k)
            codes.push_back(record.m_glyphs[k].m_code);
        // The height is cut to whole pixels: 250 twips is 12.5 pixels and asks for size 12.
        preload_glyph_codes(context, &codes[0], codes.size(), record.m_style.m_font.get_ptr(),
                            static_cast<int>(record.m_style.m_text_height / 20.0f), text_filter);
    }
}

} // namespace flint
