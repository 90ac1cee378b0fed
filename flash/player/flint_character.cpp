/*
 * Gives the nodes of the display tree their place, color, name and script properties, and draws
 * plain definitions. The local matrix, color transform and effect are pointers to a shared
 * identity, to values owned elsewhere, or to the character's own custom block, which is allocated
 * on first use. A matrix or color change only raises a flag; world values are worked out when
 * asked for, starting at the highest flagged ancestor. Script reads and writes pass through
 * get_member and set_member to the standard properties, which use the same setters as other code.
 * Mouse and drag state are asked of the root movie.
 */
#include "flash/player/flint_character.h"

#include "flash/flint_log.h"
#include "flash/player/flint_dlist.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_standard.h"

#include <cfloat>
#include <cmath>

namespace flint
{

namespace
{

// Not owned: whoever sets a handler keeps it alive while it is set. Null is allowed; generic
// characters then draw through their definition, and display callbacks run without the begin and
// end calls.
render_handler* s_render_handler = nullptr;

const effect& shared_identity_effect()
{
    static const effect e;
    return e;
}

// Tests after narrowing to float, so a finite double too large for one, such as 1e300, gives 0 as
// well as infinities and NaN.
float finite_or_zero(double value)
{
    const float f = static_cast<float>(value);
    return std::isfinite(f) ? f : 0.0f;
}

float size_or_zero(float value)
{
    return (value < FLT_MIN || std::isnan(value)) ? 0.0f : value;
}

// Where the mouse is, in pixels of the root movie; a character shown on a
// 3D surface, or inside one, finds it on that surface.
void root_mouse(character* ch, int* x, int* y)
{
    for (character* c = ch; c; c = c->get_parent())
        if (scene_link* surface = c->get_scene_node())
        {
            surface->get_world_mouse(x, y);
            return;
        }
    int buttons = 0;
    ch->get_mouse_state(x, y, &buttons);
}

} // namespace

void set_render_handler(render_handler* handler)
{
    s_render_handler = handler;
}

render_handler* get_render_handler()
{
    return s_render_handler;
}

const effect& identity_effect()
{
    return shared_identity_effect();
}

character::character(player* owner, character* parent, int id)
    : as_object(owner), m_parent(parent), m_id(id), m_effect_ref(&shared_identity_effect())
{
}

character::~character()
{
    delete m_custom;
}

void character::set_name(const char* name)
{
    const char* text = name ? name : "";
    if (m_name == text)
        return;
    // The parent's name index keys on the name: it must learn of the change.
    character* parent = get_parent();
    display_list* list = parent ? parent->get_display_list() : nullptr;
    if (list && list->get_character_by_ptr(this) >= 0)
    {
        // unindex_name must run while m_name still holds the old name, the key of the entry;
        // index_name then files the character under the new one.
        list->unindex_name(this, true);
        m_name = text;
        list->index_name(this);
        return;
    }
    m_name = text;
}

character::custom* character::get_or_create_custom()
{
    if (!m_custom)
        m_custom = new custom;
    return m_custom;
}

void character::set_matrix_ref(const matrix* m)
{
    const matrix* target = m ? m : &matrix::identity;
    // Compares addresses, not contents: writing new values into the matrix already pointed to
    // raises no flag, and the world matrix stays as it was. The pointer is not owned, so its
    // target must outlive its use here.
    if (target != m_matrix_ref)
    {
        m_matrix_ref = target;
        m_matrix_changed = true;
    }
}

void character::set_cxform_ref(const cxform* cx)
{
    const cxform* target = cx ? cx : &cxform::identity;
    if (target != m_cxform_ref)
    {
        m_cxform_ref = target;
        m_cxform_changed = true;
    }
}

void character::set_effect_ref(const effect* e)
{
    m_effect_ref = e ? e : &shared_identity_effect();
}

// Copies m into the custom block and raises the flag without a comparison, because the pointer may
// already aim at that block while its contents are new.
void character::set_matrix(const matrix& m)
{
    custom* c = get_or_create_custom();
    if (!c)
        return;
    c->m_matrix = m;
    m_matrix_ref = &c->m_matrix;
    m_matrix_changed = true;
}

void character::set_cxform(const cxform& cx)
{
    custom* c = get_or_create_custom();
    if (!c)
        return;
    c->m_cxform = cx;
    m_cxform_ref = &c->m_cxform;
    m_cxform_changed = true;
}

void character::set_effect(const effect& e)
{
    custom* c = get_or_create_custom();
    if (!c)
        return;
    if (&c->m_effect != &e)
        c->m_effect = e;
    m_effect_ref = &c->m_effect;
}

// Walks to the top instead of stopping at the first flag, since a change higher up outdates the
// world matrix of what lies below it. Null means nothing on the path has changed.
character* character::get_world_matrix_root_change()
{
    character* highest = nullptr;
    for (character* ch = this; ch; ch = ch->get_parent())
        if (ch->m_matrix_changed)
            highest = ch;
    return highest;
}

character* character::get_world_cxform_root_change()
{
    character* highest = nullptr;
    for (character* ch = this; ch; ch = ch->get_parent())
        if (ch->m_cxform_changed)
            highest = ch;
    return highest;
}

const matrix& character::get_world_matrix()
{
    if (character* changed = get_world_matrix_root_change())
        changed->update_world_matrix();
    return m_world_matrix;
}

const cxform& character::get_world_cxform()
{
    if (character* changed = get_world_cxform_root_change())
        changed->update_world_cxform();
    return m_world_cxform;
}

void character::update_world_matrix()
{
    // When reached from get_world_matrix, this is the highest flagged character, so the call on
    // the parent finds no flag and returns its stored matrix. Parent first, then local: with plain
    // translations, a parent at 200 and a local 100 give 300.
    character* parent = get_parent();
    m_world_matrix = parent ? parent->get_world_matrix() : matrix::identity;
    m_world_matrix.concatenate(*m_matrix_ref);
    m_matrix_changed = false;
}

void character::update_world_cxform()
{
    character* parent = get_parent();
    m_world_cxform = parent ? parent->get_world_cxform() : cxform::identity;
    if (m_cxform_ref != &cxform::identity)
        m_world_cxform.concatenate(*m_cxform_ref);
    m_cxform_changed = false;
}

void character::notify_need_advance()
{
    // Iterative: a script can nest clips deeply.
    for (character* ch = this; ch; ch = ch->get_parent())
        ch->m_need_advance = true;
}

void character::get_bound(rect* bound)
{
    character_def* def = get_character_def();
    if (!def)
        return;
    def->get_bound(bound);
    m_matrix_ref->transform(bound);
}

float character::get_width()
{
    rect r;
    get_bound(&r);
    return size_or_zero(r.m_x_max - r.m_x_min);
}

float character::get_height()
{
    rect r;
    get_bound(&r);
    return size_or_zero(r.m_y_max - r.m_y_min);
}

character* character::get_root_movie()
{
    // Walk up rather than recurse; the top of the tree is the root clip.
    character* ch = this;
    while (character* parent = ch->get_parent())
        ch = parent;
    // The top character answers through its own get_root_movie. When this is the top, the result
    // is null, as calling itself here would recurse without end.
    return ch == this ? nullptr : ch->get_root_movie();
}

void character::get_mouse_state(int* x, int* y, int* buttons)
{
    character* root = get_root_movie();
    if (root && root != this)
        root->get_mouse_state(x, y, buttons);
    else
        *x = *y = *buttons = 0;
}

void character::get_drag_state(drag_state* state)
{
    character* root = get_root_movie();
    if (root && root != this)
        root->get_drag_state(state);
    else
        *state = drag_state();
}

void character::set_display_callback(display_callback callback, void* data)
{
    custom* c = get_or_create_custom();
    if (!c)
        return;
    c->m_callback = callback;
    c->m_callback_data = data;
}

void character::do_display_callback()
{
    if (!m_custom || !m_custom->m_callback)
        return;
    // Fetched once, so the begin and end calls go to the same handler even if the callback sets
    // another.
    render_handler* handler = get_render_handler();
    if (handler)
        handler->begin_display_callback();
    render_state state{this, get_world_matrix(), get_world_cxform()};
    m_custom->m_callback(state, m_custom->m_callback_data);
    if (handler)
        handler->end_display_callback();
}

void character::do_mouse_drag()
{
    drag_state st;
    get_drag_state(&st);
    if (st.m_character != this)
        return;
    m_need_advance = true;
    int mx = 0, my = 0;
    root_mouse(this, &mx, &my);
    const point mouse(static_cast<float>(mx) * 20.0f, static_cast<float>(my) * 20.0f);
    point translation;
    if (st.m_lock_center)
    {
        character* parent = get_parent();
        const matrix parent_world = parent ? parent->get_world_matrix() : matrix::identity;
        // Puts the character's origin under the mouse, converted to the parent's space, where the
        // local translation lives. The pixels were multiplied by 20 above to match the matrix
        // units.
        parent_world.transform_by_inverse(&translation, mouse);
    }
    else
    {
        // The first call notes how far the mouse is from the character: mouse 2000 and character
        // 1500 give an offset of 500, so a mouse at 2100 later puts it at 1600. st is a copy, so
        // without set_drag_state the offset would be taken anew on each call and the character
        // would not follow.
        if (!st.m_origin_set)
        {
            st.m_offset_x = mouse.m_x - m_matrix_ref->m_[0][2];
            st.m_offset_y = mouse.m_y - m_matrix_ref->m_[1][2];
            st.m_origin_set = true;
            if (character* root = get_root_movie())
                root->set_drag_state(st);
        }
        translation = point(mouse.m_x - st.m_offset_x, mouse.m_y - st.m_offset_y);
    }
    translation.m_x = finite_or_zero(translation.m_x);
    translation.m_y = finite_or_zero(translation.m_y);
    if (st.m_bound)
    {
        translation.m_x = finite_or_zero(fclamp(translation.m_x, st.m_bound_x0 * 20, st.m_bound_x1 * 20));
        translation.m_y = finite_or_zero(fclamp(translation.m_y, st.m_bound_y0 * 20, st.m_bound_y1 * 20));
    }
    matrix m = *m_matrix_ref;
    m.m_[0][2] = translation.m_x;
    m.m_[1][2] = translation.m_y;
    set_matrix(m);
}

// ---- standard properties

bool character::get_member(const rt_stringi& name, as_value* result)
{
    // Own members first: a member a script made under a read-only standard
    // name hides the standard meaning.
    if (as_object::get_member(name, result))
        return true;
    // The qualified call reaches the free function that maps a name to an id; the member function
    // of the same name would hide it otherwise.
    const int member = ::flint::get_standard_member(name);
    return member != M_INVALID_MEMBER && get_standard_member(member, result);
}

bool character::set_member(const rt_stringi& name, const as_value& value)
{
    // The order is the reverse of get_member: a writable standard property takes the value first.
    // For a read-only one such as M_XMOUSE, set_standard_member gives false, so the value goes to
    // the own members, where get_member looks first.
    const int member = ::flint::get_standard_member(name);
    if (member != M_INVALID_MEMBER && set_standard_member(member, value))
        return true;
    return as_object::set_member(name, value);
}

bool character::get_standard_member(int member, as_value* result)
{
    player* owner = get_player();
    const matrix& m = *m_matrix_ref;
    switch (member)
    {
    // Translations are held in twentieths of a pixel: 250 gives 12.5.
    case M_X:
        result->set_double(m.m_[0][2] / 20.0f);
        return true;
    case M_Y:
        result->set_double(m.m_[1][2] / 20.0f);
        return true;
    case M_XSCALE:
        result->set_double(m.get_x_scale() * 100.0f);
        return true;
    case M_YSCALE:
        result->set_double(m.get_y_scale() * 100.0f);
        return true;
    case M_ALPHA:
        result->set_double(m_cxform_ref->m_[3][0] * 100.0f);
        return true;
    case M_VISIBLE:
        result->set_bool(m_visible);
        return true;
    case M_WIDTH:
        result->set_double(std::trunc(get_width() / 20.0f));
        return true;
    case M_HEIGHT:
        result->set_double(std::trunc(get_height() / 20.0f));
        return true;
    case M_ROTATION:
        result->set_double(m.get_rotation() * 57.295776f);
        return true;
    case M_TARGET:
    {
        character* parent = get_parent();
        if (!parent)
        {
            result->set_string("/");
            return true;
        }
        // Built from the top down without recursion: the chain of names.
        array<character*> chain;
        // This character comes first in the list and the top one is left out, so the list is read
        // backwards: b inside a nameless clip under the root gives /noname/b.
        for (character* ch = this; ch->get_parent(); ch = ch->get_parent())
            chain.push_back(ch);
        rt_string path;
        for (int k = chain.size() - 1; k >= 0; --k)
        {
            path += "/";
            path += chain[k]->m_name.length() ? chain[k]->m_name.c_str() : "noname";
        }
        result->set_tu_string(path);
        return true;
    }
    case M_NAME:
        result->set_tu_string(m_name);
        return true;
    case M_DROPTARGET:
        result->set_string("/_root");
        return true;
    case M_URL:
        result->set_string("flint");
        return true;
    case M_HIGHQUALITY:
        result->set_bool(true);
        return true;
    case M_FOCUSRECT:
        result->set_bool(false);
        return true;
    case M_SOUNDBUFTIME:
        result->set_double(0);
        return true;
    case M_XMOUSE:
    case M_YMOUSE:
    {
        // The mouse goes from pixels to matrix units, back through the world matrix into this
        // character's own space, and to pixels again, so the scale and rotation of its ancestors
        // count.
        int x = 0, y = 0;
        root_mouse(this, &x, &y);
        point local;
        get_world_matrix().transform_by_inverse(&local, point(x * 20.0f, y * 20.0f));
        result->set_double((member == M_XMOUSE ? local.m_x : local.m_y) / 20.0f);
        return true;
    }
    case M_PARENT:
    case M_DOT_DOT:
        result->set_as_object(get_parent());
        return true;
    case M_ROOT:
    case M_LEVEL0:
    {
        character* root = get_root_movie();
        result->set_as_object(root ? root : (owner ? owner->get_root_movie() : nullptr));
        return true;
    }
    case M_THIS_SHORTCUT:
    case M_DOT:
        result->set_as_object(this);
        return true;
    case M_GLOBAL:
        result->set_as_object(owner ? owner->get_global() : nullptr);
        return true;
    case M_STAGE:
        result->set_as_object(owner ? owner->get_stage() : nullptr);
        return true;
    default:
        return false;
    }
}

// True means the property is dealt with, even if the value is ignored; false lets set_member store
// the value as an own member.
bool character::set_standard_member(int member, const as_value& value)
{
    const matrix current = *m_matrix_ref;
    switch (member)
    {
    case M_X:
    case M_Y:
    {
        matrix m = current;
        m.m_[member == M_X ? 0 : 1][2] = finite_or_zero(value.to_number() * 20.0);
        set_matrix(m);
        return true;
    }
    case M_XSCALE:
    case M_YSCALE:
    {
        matrix m = current;
        // A percentage: 50 becomes 0.5. The other axis and the rotation are read back from the
        // current matrix, because set_scale_rotation takes all three.
        const float scale = static_cast<float>(value.to_number() / 100.0);
        if (member == M_XSCALE)
            m.set_scale_rotation(scale, current.get_y_scale(), current.get_rotation());
        else
            m.set_scale_rotation(current.get_x_scale(), scale, current.get_rotation());
        set_matrix(m);
        return true;
    }
    case M_ALPHA:
    {
        cxform c = *m_cxform_ref;
        c.m_[3][0] = finite_or_zero(value.to_number() / 100.0);
        set_cxform(c);
        return true;
    }
    case M_VISIBLE:
        m_visible = value.to_bool();
        return true;
    case M_WIDTH:
    case M_HEIGHT:
    {
        const float wanted = static_cast<float>(value.to_number());
        // Written as a negation so that NaN is refused together with 0 and negative sizes.
        if (!(wanted > 0))
            return true;
        // The present scale is divided by now / wanted: at scale 1, with 100 pixels now and 50
        // wanted, 1 / (100 / 50) gives 0.5. The size is not truncated here, unlike the one a
        // script reads.
        const float now = (member == M_WIDTH ? get_width() : get_height()) / 20.0f;
        matrix m = current;
        if (member == M_WIDTH)
            m.set_scale_rotation(current.get_x_scale() / (now / wanted), current.get_y_scale(),
                                 current.get_rotation());
        else
            m.set_scale_rotation(current.get_x_scale(), current.get_y_scale() / (now / wanted),
                                 current.get_rotation());
        set_matrix(m);
        return true;
    }
    case M_ROTATION:
    {
        matrix m = current;
        m.set_scale_rotation(current.get_x_scale(), current.get_y_scale(),
                             static_cast<float>(value.to_number()) * 3.1415927f / 180.0f);
        set_matrix(m);
        return true;
    }
    case M_NAME:
        set_name(value.to_tu_string());
        return true;
    // Accepted and dropped, so no own member is made that would hide the constant the getter
    // gives.
    case M_HIGHQUALITY:
    case M_FOCUSRECT:
    case M_SOUNDBUFTIME:
        return true;
    default:
        return false;
    }
}

// ---- reuse

void character::recycle(character* parent, int id)
{
    m_id = id;
    m_depth = 0;
    m_clip_depth = 0;
    m_ratio = 0;
    m_parent = parent;
    // Set directly, not by set_name: m_parent already names the new parent, and the old parent's
    // name index is not told, so the character must have left that index before.
    m_name = "";
    // The extra block keeps its values (and the display callback); only the
    // references stop pointing into it.
    m_matrix_ref = &matrix::identity;
    m_cxform_ref = &cxform::identity;
    m_effect_ref = &shared_identity_effect();
    m_visible = true;
    m_mouse_handler = false;
    m_need_advance = true;
    // The references were set without their setters and the world values still come from the old
    // place, so both flags are raised by hand.
    m_matrix_changed = true;
    m_cxform_changed = true;
}

// ---- generic characters

generic_character::generic_character(player* owner, character_def* definition, character* parent, int id)
    : character(owner, parent, id)
{
    set_definition(definition);
    set_need_advance(false);
}

void generic_character::display()
{
    // The render handler decides: its default lets a definition that draws
    // itself (shapes, morphs, texts) do so.
    character_def* definition = get_definition();
    // The handler is called even when the definition is null, so it must accept that. With no
    // handler a null definition draws nothing, yet the display callback still runs.
    if (render_handler* handler = get_render_handler())
        handler->draw_character(this, definition, get_world_matrix(), get_world_cxform());
    else if (definition)
        definition->display(this);
    do_display_callback();
}

character* generic_character::get_topmost_mouse_entity(float x, float y)
{
    character_def* def = get_definition();
    if (!def)
        return nullptr;
    matrix inverse;
    inverse.set_inverse(get_matrix());
    point local;
    inverse.transform(&local, point(x, y));
    return def->point_test_local(local.m_x, local.m_y) ? this : nullptr;
}

} // namespace flint
