/*
 * Keeps a clip's children in depth order and drives them: it places, moves, replaces and removes
 * them, then advances, constructs and draws them in list order. Lookups by depth rest on that
 * order, so insert positions come from find_display_index. The name index is a second view of the
 * same children, holding raw pointers that adding and removing keep in step with the list. Placing
 * a child runs its frame tags and removing it fires events, either of which may reshape the list,
 * so the code holds references, works on snapshots or searches again after such calls.
 */
#include "flash/player/flint_dlist.h"

#include "flash/flint_log.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"

namespace flint
{

display_list::~display_list()
{
    member_layout_changed();
    // The index is a heap object made on demand by index_name, so it is destroyed by hand; the
    // children go with m_list's own destructor, without unload events.
    destruct(m_name_index);
}

// Lower bound: the first index whose depth is not below the one asked for, or size() when there is
// none. With depths 1, 5, 5, 9, depth 5 gives 1, depth 6 gives 3 and depth 10 gives 4.
int display_list::find_display_index(int depth) const
{
    int lo = 0;
    int hi = m_list.size();
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        if (m_list[mid]->get_depth() < depth)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int display_list::get_display_index(int depth) const
{
    const int index = find_display_index(depth);
    // The search also answers for a free depth, so the entry found must be compared: with depths
    // 1, 5, 9, depth 6 lands on the 9 and yields -1.
    return index < m_list.size() && m_list[index]->get_depth() == depth ? index : -1;
}

character* display_list::get_character_at_depth(int depth) const
{
    const int index = get_display_index(depth);
    return index < 0 ? nullptr : m_list[index].get_ptr();
}

// Compares pointers rather than using the binary search, because a child's depth may no longer
// match its place: remove sets it to 0 while the child is still listed.
int display_list::get_character_by_ptr(const character* ch) const
{
    for (int k = 0; k < m_list.size(); ++k)
        if (m_list[k].get_ptr() == ch)
            return k;
    return -1;
}

// Gives the next depth above the children, but at least 16384: a top child at 20000 gives 20001,
// an empty list 16384. The sum is formed in 64 bits and clamped, so a child at 2147483647 does not
// overflow.
int display_list::get_highest_depth() const
{
    // A script can place a clip at the top depth; nothing lies above it.
    long long highest = 16384;
    for (int k = 0; k < m_list.size(); ++k)
        if (m_list[k]->get_depth() + 1LL > highest)
            highest = m_list[k]->get_depth() + 1LL;
    return highest > 2147483647LL ? 2147483647 : static_cast<int>(highest);
}

character* display_list::get_character_by_name(const rt_string& name) const
{
    for (int k = 0; k < m_list.size(); ++k)
        if (m_list[k]->get_name() == name)
            return m_list[k].get_ptr();
    return nullptr;
}

// When several children share a name, this returns the one indexed first, while
// get_character_by_name returns the first in list order; the two can differ.
character* display_list::get_character_by_name_i(const rt_stringi& name) const
{
    character* found = nullptr;
    if (m_name_index)
        m_name_index->get(name, &found);
    return found;
}

void display_list::index_name(character* ch)
{
    // A child's name hides the clip's members of that name.
    member_layout_changed();
    if (ch->get_name().length() == 0)
        return;
    if (!m_name_index)
    {
        m_name_index = new (swf::MemHint_None) stringi_hash<character*>;
        if (!m_name_index)
            return;
        m_name_index->set_capacity(8);
    }
    const rt_stringi key(ch->get_name().c_str());
    // The first child indexed under a name keeps the entry. The key ignores case, so a later
    // "ball" does not displace "Ball".
    if (!m_name_index->get(key, nullptr))
        m_name_index->add(key, ch);
}

// The key comes from the child's current name, so a rename has to call this before the new name is
// set and index_name after it.
void display_list::unindex_name(character* ch, bool only_own)
{
    member_layout_changed();
    // On removal the entry of that name goes, whichever child it maps to: the
    // list keeps no second candidate for a name.
    if (!m_name_index || ch->get_name().length() == 0)
        return;
    const rt_stringi key(ch->get_name().c_str());
    character* indexed = nullptr;
    if (only_own && (!m_name_index->get(key, &indexed) || indexed != ch))
        return;
    m_name_index->remove(key);
}

// Grows the list by one empty slot and shifts the tail up, last entry first so that none is
// overwritten: putting ch at 1 in a, b, c gives a, ch, b, c. An index equal to the size appends.
void display_list::insert(int index, character* ch)
{
    m_list.push_back(smart_ptr<character>());
    for (int k = m_list.size() - 1; k > index; --k)
        m_list[k] = m_list[k - 1];
    m_list[index] = ch;
}

void display_list::add_display_object(character* ch, int depth, bool replace_if_occupied, const cxform* cx,
                                      const matrix* m, const effect* e, float ratio, int clip_depth)
{
    if (!ch)
        return;
    // Keeps the new child alive while the removal below fires the old one's events and before the
    // list owns it.
    smart_ptr<character> hold(ch);
    int index = find_display_index(depth);
    if (replace_if_occupied && index < m_list.size() && m_list[index]->get_depth() == depth)
    {
        remove(index);
        // The events fired by remove may have added or dropped other children, so the earlier
        // index is stale.
        index = find_display_index(depth);
    }
    ch->set_depth(depth);
    ch->set_cxform_ref(cx);
    ch->set_matrix_ref(m);
    ch->set_ratio(ratio);
    ch->set_clip_depth(clip_depth);
    ch->set_effect_ref(e);
    // The depth is already set, as the binary search reads it from listed children. Listing and
    // indexing come before the frame tags, so whatever frame 0 runs can already find the child.
    insert(index, ch);
    index_name(ch);
    ch->execute_frame_tags(0, false);
    add_keypress_listener(ch);
}

void display_list::move_display_object(int depth, const cxform* cx, const matrix* m, const effect* e, float ratio,
                                       int)
{
    if (m_list.empty())
    {
        log_error("error: move_display_object() -- no objects on display list\n");
        return;
    }
    const int index = find_display_index(depth);
    if (index >= m_list.size())
        return;
    character* ch = m_list[index].get_ptr();
    if (ch->get_depth() != depth)
    {
        log_error("error: move_display_object() -- no object at depth %d\n", depth);
        return;
    }
    // A child that refuses these moves keeps its ratio as well as its transforms.
    if (!ch->get_accept_anim_moves())
        return;
    // A null argument means unchanged, and the same holds for the matrix and the effect; the ratio
    // is always written.
    if (cx && cx != ch->get_cxform_ref())
        ch->set_cxform_ref(cx);
    if (m && m != ch->get_matrix_ref())
        ch->set_matrix_ref(m);
    if (e && e != ch->get_effect_ref())
        ch->set_effect_ref(e);
    ch->set_ratio(ratio);
}

void display_list::replace_display_object(character* ch, int depth, const cxform* cx, const matrix* m,
                                          const effect* e, float ratio, int clip_depth)
{
    if (!ch)
        return;
    character* old = get_character_at_depth(depth);
    if (!old)
    {
        add_display_object(ch, depth, true, cx, m, e, ratio, clip_depth);
        return;
    }
    // The old character's own values die with it: keep copies.
    const character::custom* own = old->get_custom();
    const cxform old_cx = old->get_cxform();
    const matrix old_m = old->get_matrix();
    const effect old_e = old->get_effect();
    // Tells whether the reference points into the old child's own storage. Such a value must be
    // passed on as a copy, while a reference to storage elsewhere can be handed over as it is.
    const bool own_cx = own && old->get_cxform_ref() == &own->m_cxform;
    const bool own_m = own && old->get_matrix_ref() == &own->m_matrix;
    const bool own_e = own && old->get_effect_ref() == &own->m_effect;
    const cxform* shared_cx = old->get_cxform_ref();
    const matrix* shared_m = old->get_matrix_ref();
    const effect* shared_e = old->get_effect_ref();

    smart_ptr<character> hold(ch);
    add_display_object(ch, depth, true, cx, m, e, ratio, clip_depth);
    // Adding stored the null reference in the new child; what the caller left out is now inherited
    // from the old one. The matrix and the effect follow the same pattern.
    if (!cx)
    {
        if (own_cx)
            ch->set_cxform(old_cx);
        else
            ch->set_cxform_ref(shared_cx);
    }
    if (!m)
    {
        if (own_m)
            ch->set_matrix(old_m);
        else
            ch->set_matrix_ref(shared_m);
    }
    if (!e)
    {
        if (own_e)
            ch->set_effect(old_e);
        else
            ch->set_effect_ref(shared_e);
    }
}

// The child's own children are cleared first, then its events fire while it is still listed and
// indexed by name, and then it is unhooked. The local reference keeps it alive to the end.
void display_list::remove(int index)
{
    smart_ptr<character> hold(m_list[index].get_ptr());
    character* ch = hold.get_ptr();
    ch->clear_display_objects();
    ch->on_event("onKillFocus");
    ch->on_event("onUnload");
    ch->set_depth(0);
    remove_keypress_listener(ch);
    unindex_name(ch);
    // The unload handlers may have changed the list: find the entry again.
    const int now = get_character_by_ptr(ch);
    // Negative when a handler has already taken the child out.
    if (now >= 0)
        m_list.remove(now);
    // The count includes the local reference above, so the test allows for one further holder.
    if (ch->get_ref_count() <= 2)
        if (player* owner = ch->get_player())
            owner->notify_unused_instance(ch);
}

void display_list::remove_display_object(int depth, int id)
{
    if (m_list.empty())
        return;
    const int first = get_display_index(depth);
    if (first < 0)
        return;
    // An id of -1 takes the first entry at the depth, which is the latest one inserted there;
    // other ids are searched among the entries sharing that depth.
    if (id == -1)
    {
        remove(first);
        return;
    }
    for (int k = first; k < m_list.size() && m_list[k]->get_depth() == depth; ++k)
    {
        if (m_list[k]->get_id() == id)
        {
            remove(k);
            return;
        }
    }
    log_error("remove_display_object: no character at depth %d with id %d\n", depth, id);
}

int display_list::remove_display_object(character* ch)
{
    const int index = get_character_by_ptr(ch);
    if (index >= 0)
        remove(index);
    return index;
}

void display_list::clear()
{
    while (!m_list.empty())
        remove(0);
}

void display_list::clear_unaffected(const array<int>& keep_depths)
{
    int k = 0;
    while (k < m_list.size())
    {
        const int depth = m_list[k]->get_depth();
        bool keep = false;
        for (int j = 0; j < keep_depths.size() && !keep; ++j)
            keep = keep_depths[j] == depth;
        // The index moves on just for a kept child; after a removal the next entry has slid into
        // the same slot.
        if (keep)
            ++k;
        else
        {
            character* ch = m_list[k].get_ptr();
            remove(k);
            // Unload handlers may reshape the list; resume at the next entry.
            const int at = get_character_by_ptr(ch);
            if (at >= 0)
                k = at + 1;
        }
    }
}

// Trades the two slots and leaves both depths alone, so the list stays sorted when the depths are
// exchanged as well.
void display_list::swap_characters(character* a, character* b)
{
    if (a == b)
        return;
    const int ia = get_character_by_ptr(a);
    const int ib = get_character_by_ptr(b);
    if (ia < 0 || ib < 0)
        return;
    smart_ptr<character> t = m_list[ia];
    m_list[ia] = m_list[ib];
    m_list[ib] = t;
}

void display_list::change_character_depth(character* ch, int depth)
{
    const int index = get_character_by_ptr(ch);
    if (index < 0)
        return;
    smart_ptr<character> hold(ch);
    ch->set_depth(depth);
    // The child leaves the list before the search, so its new depth cannot disturb the binary
    // search. It then stands before others already at that depth.
    m_list.remove(index);
    insert(find_display_index(depth), ch);
}

bool display_list::advance(float seconds)
{
    if (m_list.empty())
        return false;
    player* owner = m_list[0]->get_player();
    if (!owner)
        return false;
    // A snapshot on the player's shared stack: scripts may change the list
    // while its children advance.
    array<smart_ptr<character>>& stack = owner->get_advance_stack();
    const int n = m_list.size();
    // Pushed last to first, so that the first child is on top and the children advance in list
    // order.
    for (int k = n - 1; k >= 0; --k)
        stack.push_back(m_list[k]);
    bool busy = false;
    for (int k = 0; k < n; ++k)
    {
        character* ch = stack.back().get_ptr();
        if (ch && ch->get_need_advance())
        {
            ch->advance(seconds);
            // Asked again after the call, since advancing may have settled the child.
            busy |= ch->get_need_advance();
        }
        // Popped after the call, so the stack's reference keeps the child alive meanwhile. A
        // nested list pushes above this entry and pops its own entries before returning, which
        // leaves the right child on top.
        stack.resize(stack.size() - 1);
    }
    return busy;
}

void display_list::construct()
{
    if (m_list.empty())
        return;
    player* owner = m_list[0]->get_player();
    if (!owner)
        return;
    // The same snapshot scheme as in advance, but without asking whether a child needs it.
    array<smart_ptr<character>>& stack = owner->get_advance_stack();
    const int n = m_list.size();
    for (int k = n - 1; k >= 0; --k)
        stack.push_back(m_list[k]);
    for (int k = 0; k < n; ++k)
    {
        if (character* ch = stack.back().get_ptr())
            ch->construct();
        stack.resize(stack.size() - 1);
    }
}

void display_list::display()
{
    render_handler* handler = get_render_handler();
    bool mask_active = false;
    int mask_depth = 0;
    for (int k = 0; k < m_list.size(); ++k)
    {
        character* ch = m_list[k].get_ptr();
        if (!ch->get_visible())
            continue;
        const cxform& cx = ch->get_cxform();
        // With both the alpha factor and the alpha offset at zero nothing would show; a non-zero
        // offset alone still gets the child drawn.
        if (cx.m_[3][0] == 0.0f && cx.m_[3][1] == 0.0f)
            continue;
        // A mask covers the depths up to its clip depth: one at depth 5 with clip depth 10 clips
        // children at 6 to 10 and is switched off before a child at 11.
        if (mask_active && ch->get_depth() > mask_depth)
        {
            if (handler)
                handler->disable_mask();
            mask_active = false;
        }
        const bool is_mask = ch->get_clip_depth() != 0;
        int blend = 0;
        if (is_mask)
        {
            player* owner = ch->get_player();
            // Remembers the blend mode in force, to set it again once the mask is submitted; 0
            // means there is nothing to set.
            if (owner && !owner->get_blend_mode_stack().empty())
                blend = owner->get_blend_mode_stack().back();
            if (handler)
                handler->begin_submit_mask();
        }
        ch->display();
        if (is_mask)
        {
            if (handler)
            {
                handler->end_submit_mask();
                if (blend != 0)
                    handler->set_blend_mode(blend);
            }
            mask_depth = ch->get_clip_depth();
            mask_active = true;
        }
    }
    // A mask reaching past the last child would otherwise stay on for whatever is drawn next.
    if (mask_active && handler)
        handler->disable_mask();
}

void display_list::release_all()
{
    m_list.clear();
    member_layout_changed();
    // The index holds raw pointers, which must not outlive the references just dropped.
    if (m_name_index)
        m_name_index->clear();
}

void display_list::append_children(array<as_object*>* out) const
{
    for (int k = 0; k < m_list.size(); ++k)
        out->push_back(m_list[k].get_ptr());
}

} // namespace flint
