/*
 * Runs a movie clip's timeline and keeps its display list in step with it. Each advance constructs
 * the clip if needed, runs actions left by a seek, steps one frame if playing, then runs the
 * queued frame actions and finally advances the children. Frame tags call back into the clip to
 * place, move, replace or remove children, while their actions are only queued in m_action_list
 * and run later through run_buffers. Seeking replays or undoes tags between the two frames and
 * leaves its actions in m_goto_action_list for the advance loop. Scripts can drop or change the
 * clip while it works, so the methods that run them hold a reference and work on copies of the
 * queues.
 */
#include "flash/player/flint_sprite.h"

#include "flash/flint_log.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_button.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_transform.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/text/flint_edit_text.h"

#include <cstring>

namespace flint
{

namespace
{

// Goto rounds per advance: a script that seeks on every frame must not hold
// the advance for ever.
constexpr int k_max_goto_rounds = 12;
// Levels of clips inside clips that tags may build.
constexpr int k_max_nesting = 256;

// A frame number from a script as an index; numbers no frame can have
// (NaN, beyond the integers) give -1.
int frame_index(double number)
{
    // Written as a negated range test because comparisons with NaN are false, so NaN also ends up
    // here. Inside the range the cast drops the fraction: 2.9 gives 2.
    if (!(number > -2147483648.0 && number < 2147483647.0))
        return -1;
    return static_cast<int>(number);
}

character* make_sprite(player* owner, character_def* def, character* parent, int id)
{
    // The root is taken from the parent, so a clip made without a parent starts with none and
    // make_movie_root sets it afterwards.
    movie_definition_sub* movie = cast_to<movie_definition_sub>(def);
    character* root = parent ? parent->get_root_movie() : nullptr;
    return new sprite_instance(owner, movie, root, parent, id);
}

character* make_generic(player* owner, character_def* def, character* parent, int id)
{
    return new generic_character(owner, def, parent, id);
}

smart_ptr<character> make_movie_root(player* owner, movie_definition_sub* def)
{
    smart_ptr<sprite_instance> root(new sprite_instance(owner, def, nullptr, nullptr, -1));
    if (!root)
        return nullptr;
    // The root clip is its own root. This must be set before frame 0 runs, because the tags there
    // create children that are handed m_root.
    root->set_root(root.get_ptr());
    root->execute_frame_tags(0, false);
    return root.get_ptr();
}

} // namespace

// Hooks the instance makers into player, which create_character_instance goes through for sprites
// and generic characters. Buttons and text fields are made there directly from their definitions.
void register_display_factories()
{
    player::set_instance_factory(AS_SPRITE, make_sprite);
    player::set_instance_factory(AS_GENERIC_CHARACTER, make_generic);
    player::set_instance_factory(AS_EDIT_TEXT, make_edit_text_character);
    register_edit_text_methods();
    player::set_movie_instance_factory(make_movie_root);
    register_sprite_methods();
}

character* create_character_instance(player* owner, character_def* def, character* root, character* parent, int id)
{
    if (!owner || !def)
        return nullptr;
    // A whole movie used as a character runs as a clip too. The tests go from special to general,
    // and whatever matches none of them becomes a generic character.
    if (def->is(TYPE_SPRITE_DEFINITION) || def->is(TYPE_MOVIE_DEF_IMPL))
        return owner->create_sprite_instance(def, root, parent, id);
    if (button_character_definition* button = button_character_definition::from(def))
        return create_button_instance(owner, button, parent, id);
    if (edit_text_character_def* text = cast_to<edit_text_character_def>(def))
        return text->create_character_instance(parent, id);
    return owner->create_generic_character(def, parent, id);
}

sprite_instance::sprite_instance(player* owner, movie_definition_sub* definition, character* root,
                                 character* parent, int id)
    : character(owner, parent, id), m_def(definition), m_root(root)
{
    // The list exists only for definitions with init actions, so other code must test it for null.
    // The flags, one per frame, let execute_frame_tags collect a frame's init actions once however
    // often the frame plays.
    if (m_def && m_def->has_init_actions())
    {
        m_init_action_list = new (swf::MemHint_None) array<action_buffer>;
        m_init_actions_done.resize(m_def->get_frame_count());
        for (int k = 0; k < m_init_actions_done.size(); ++k)
            m_init_actions_done[k] = false;
    }
    if (owner)
        set_mark(owner->get_generation());
}

sprite_instance::~sprite_instance()
{
    // These containers and the environment are plain pointers the clip owns; recycle and
    // clear_own_refs free them too and reset them to null, so nothing is freed twice.
    destruct(m_frame_scripts);
    delete m_env;
    destruct(m_init_action_list);
}

as_environment* sprite_instance::get_environment()
{
    // Made on first use. recycle and clear_own_refs delete it, so don't keep the pointer across
    // them; the next call here makes a fresh one with this clip as target.
    if (!m_env)
    {
        m_env = new as_environment(get_player());
        if (m_env)
            m_env->set_target(this);
    }
    return m_env;
}

void sprite_instance::set_play_state(play_state state)
{
    // The handler hears whether the clip was playing before the change.
    if (sound_handler* sound = get_sound_handler())
        if (m_def && m_def->m_stream_sound_handle >= 0)
            sound->set_sample_playing(m_def->m_stream_sound_handle, m_play_state == PLAY);
    m_play_state = state;
    // A changed state has to reach the next advance, so the clip marks itself and tells its
    // parent, which would otherwise have no reason to visit it.
    set_need_advance(true);
    if (character* parent = get_parent())
        parent->notify_need_advance();
}

character* sprite_instance::get_root_movie()
{
    return get_parent() ? character::get_root_movie() : this;
}

void sprite_instance::get_mouse_state(int* x, int* y, int* buttons)
{
    // Only the clip without a parent keeps the mouse state; a nested clip passes the question on,
    // and its own three fields are not read.
    if (get_parent())
    {
        character::get_mouse_state(x, y, buttons);
        return;
    }
    *x = m_mouse_x;
    *y = m_mouse_y;
    *buttons = m_mouse_buttons;
}

void sprite_instance::set_mouse_state(int x, int y, int buttons)
{
    m_mouse_x = x;
    m_mouse_y = y;
    m_mouse_buttons = buttons;
}

void sprite_instance::get_drag_state(drag_state* state)
{
    if (get_parent())
        character::get_drag_state(state);
    else
        *state = m_drag;
}

void sprite_instance::set_drag_state(const drag_state& state)
{
    if (get_parent())
    {
        if (character* root = get_root_movie())
            if (root != this)
                root->set_drag_state(state);
        return;
    }
    m_drag = state;
    // The dragged character may be idle, and the drag is applied while advancing, so it has to be
    // woken.
    if (state.m_character)
        state.m_character->notify_need_advance();
}

// Executes the buffers in order in this clip's environment. The list holds pointers into the
// array, so the array must not change while the scripts run; callers therefore pass a local copy
// and never a member queue.
void sprite_instance::run_buffers(array<action_buffer>& buffers)
{
    as_environment* env = get_environment();
    if (!env || buffers.empty())
        return;
    array<action_buffer*> list;
    list.reserve(buffers.size());
    for (int k = 0; k < buffers.size(); ++k)
        list.push_back(&buffers[k]);
    execute_actions(env, list);
}

void sprite_instance::advance(float seconds)
{
    // A script run below may remove this clip from its parent; the reference keeps it alive until
    // the method returns.
    smart_ptr<sprite_instance> hold(this);
    // m_loaded is set at the very end, so this block and the other tests of it below tell the
    // first advance from later ones.
    if (!m_loaded)
    {
        construct();
        on_event("onLoad");
    }
    // A hidden clip gets its first advance in full, then stands still with its children and queues
    // until it is visible again.
    if (!get_visible() && m_loaded)
        return;
    // Starts the flag afresh from the waiting seek work; the steps below raise it again when they
    // leave something to do.
    set_need_advance(!m_goto_action_list.empty());
    do_mouse_drag();

    int rounds = 0;
    while (!m_goto_action_list.empty())
    {
        if (++rounds > k_max_goto_rounds)
        {
            log_error("stop recursive loop gotoAndPlay/gotoAndStop (more than 10)\n");
            break;
        }
        // The queue is copied and emptied before it runs, so a script that seeks again fills it
        // for the next round. If the limit ends the loop, the rest stays queued for the next
        // advance.
        array<action_buffer> round;
        round = m_goto_action_list;
        m_goto_action_list.clear();
        run_buffers(round);
    }

    if (m_play_state == PLAY)
    {
        const int frame_count = get_frame_count();
        if (frame_count > 1)
            set_need_advance(true);
        // The first advance does not step, so the frame the clip already stands on is not skipped.
        if (m_loaded)
        {
            int next = static_cast<std::int16_t>(m_current_frame + 1);
            if (next >= frame_count)
                next = 0;
            // A clip with one frame wraps from 0 to 0 and stops here, so its tags are not played
            // again.
            if (next != m_current_frame)
            {
                // Looping back keeps the children at depths that frame 0 places again, so they can
                // carry on with their state. The definition is known to exist, since the frame
                // count is 0 without one.
                if (next == 0 && frame_count > 1)
                {
                    const movie_definition_sub::frame_list* tags = m_def->get_playlist(0);
                    if (!tags || tags->empty())
                        m_display_list.clear();
                    else
                    {
                        array<int> depths;
                        // The key holds the depth in its upper 16 bits and the character id in the
                        // lower. The cast keeps large depths positive: 40000 is stored as 0x9C40
                        // in the upper half, and a signed shift would give a negative number.
                        for (int k = 0; k < tags->size(); ++k)
                            depths.push_back(static_cast<unsigned>((*tags)[k]->get_depth_id_of_replace_or_add_tag()) >> 16);
                        m_display_list.clear_unaffected(depths);
                    }
                }
                m_current_frame = next;
                execute_frame_tags(m_current_frame, false);
                set_need_advance(true);
            }
        }
    }
    if (m_on_enter_frame)
    {
        // The event starts with the second advance; on the first the clip only asks to be visited
        // again.
        if (m_loaded)
            on_event("onEnterFrame");
        set_need_advance(true);
    }
    do_actions();
    // Children advance after this clip's own actions, so they see what those actions changed.
    if (m_display_list.advance(seconds))
        set_need_advance(true);
    m_loaded = true;
}

// Plays one frame: collects its init actions the first time, applies its tags in order and queues
// its actions. With state_only just the display changes are made, which is how goto_frame passes
// over frames in between. It does not set m_current_frame; callers do.
void sprite_instance::execute_frame_tags(int frame, bool state_only)
{
    if (!m_def)
        return;
    smart_ptr<sprite_instance> hold(this);
    if (m_init_action_list && frame >= 0 && frame < m_init_actions_done.size() && !m_init_actions_done[frame])
    {
        if (const movie_definition_sub::frame_list* init = m_def->get_init_actions(frame))
        {
            if (!init->empty())
            {
                for (int k = 0; k < init->size(); ++k)
                    if (execute_tag* tag = (*init)[k]; tag->is_action_tag())
                        m_init_action_list->push_back(
                            action_buffer(static_cast<do_action_tag*>(tag)->m_actions.get_ptr()));
                m_init_actions_done[frame] = true;
            }
        }
    }
    const movie_definition_sub::frame_list* tags = m_def->get_playlist(frame);
    if (tags)
        for (int k = 0; k < tags->size(); ++k)
        {
            execute_tag* tag = (*tags)[k];
            if (tag->is_action_tag())
            {
                // Frame actions queue; a state-only pass skips them.
                if (!state_only)
                    add_action_buffer(action_buffer(static_cast<do_action_tag*>(tag)->m_actions.get_ptr()));
            }
            else if (state_only)
                tag->execute_state(this);
            else
                tag->execute(this);
        }
    // The movie's streamed sound starts again whenever its first frame plays.
    sound_handler* sound = state_only ? nullptr : get_sound_handler();
    if (sound && frame == m_def->m_stream_sound_start_frame && m_def->m_stream_sound_handle >= 0)
    {
        // Stopping first keeps a second copy from playing over one still running from the last
        // pass.
        sound->stop_sample(m_def->m_stream_sound_handle);
        sound->play_sample(m_def->m_stream_sound_handle, 0);
    }
    // A seek calls this for the frames it passes too; the target frame comes last, so its script
    // is the one left to run.
    set_frame_script(frame);
}

void sprite_instance::add_script(int frame, as_function* function)
{
    if (frame < 0 || frame >= get_frame_count())
        return;
    if (!m_frame_scripts)
        m_frame_scripts = new (swf::MemHint_None) hash<int, smart_ptr<as_function>>;
    if (!m_frame_scripts)
        return;
    m_frame_scripts->set(frame, function);
    // The frame is already showing and its tags will not run again now, so the script is set
    // directly and runs at the next do_actions.
    if (frame == m_current_frame)
        m_frame_script = function;
}

void sprite_instance::set_frame_script(int frame)
{
    // Cleared first, so a frame without a script also drops one still waiting from the frame
    // before.
    m_frame_script = nullptr;
    smart_ptr<as_function> function;
    if (m_frame_scripts && m_frame_scripts->get(frame, &function))
        m_frame_script = function;
}

void sprite_instance::execute_frame_tags_reverse(int frame)
{
    smart_ptr<sprite_instance> hold(this);
    const movie_definition_sub::frame_list* tags = m_def ? m_def->get_playlist(frame) : nullptr;
    if (!tags)
        return;
    // Undoes the frame's display changes, last tag first, because a later tag may build on an
    // earlier one. Action tags change no display state and are left out.
    for (int k = tags->size() - 1; k >= 0; --k)
        if (!(*tags)[k]->is_action_tag())
            (*tags)[k]->execute_state_reverse(this, frame);
}

execute_tag* sprite_instance::find_previous_replace_or_add_tag(int frame, int depth, int character_id)
{
    // Depths reach 65535: build the key as the tags do, in 32 unsigned bits.
    const int wanted = static_cast<int>((static_cast<std::uint32_t>(depth) << 16) |
                                        (static_cast<std::uint32_t>(character_id) & 0xFFFF));
    // Walks back from the frame before, and within each frame from the last tag, so the first
    // match is the latest placement of that character at that depth. Gives null when there is
    // none, as for frame 0. As an example, depth 16385 with id 7 is looked up as 0x40010007.
    for (int f = frame - 1; f >= 0; --f)
    {
        const movie_definition_sub::frame_list* tags = m_def ? m_def->get_playlist(f) : nullptr;
        if (!tags)
            continue;
        for (int k = tags->size() - 1; k >= 0; --k)
            if ((*tags)[k]->get_depth_id_of_replace_or_add_tag() == wanted)
                return (*tags)[k];
    }
    return nullptr;
}

// Moves the timeline to a frame index counted from 0 and leaves the clip stopped, even when the
// target is refused for being out of range or already current. A caller that wants the clip to
// play on must set PLAY afterwards.
bool sprite_instance::goto_frame(int target)
{
    if (target >= get_frame_count() || target < 0 || target == m_current_frame)
    {
        set_play_state(STOP);
        return false;
    }
    // Actions already queued for the old frame are put ahead of the target's. m_action_list must
    // then be empty, since playing the target fills it again.
    m_goto_action_list = m_action_list;
    m_action_list.clear();
    if (target < m_current_frame)
    {
        // From frame 5 to frame 2 this undoes 5, 4 and 3, then plays 2 in full.
        for (int f = m_current_frame; f > target; --f)
            execute_frame_tags_reverse(f);
        m_action_list.clear();
        execute_frame_tags(target, false);
    }
    else
    {
        // From frame 2 to frame 5 this applies only the display changes of 3 and 4, then plays 5
        // in full.
        for (int f = m_current_frame + 1; f < target; ++f)
            execute_frame_tags(f, true);
        m_action_list.clear();
        execute_frame_tags(target, false);
    }
    m_current_frame = target;
    set_play_state(STOP);
    // The target's actions join the seek queue instead of running here, because the seek is often
    // called from a script that is itself still running.
    for (int k = 0; k < m_action_list.size(); ++k)
        m_goto_action_list.push_back(m_action_list[k]);
    m_action_list.clear();
    notify_need_advance();
    return true;
}

bool sprite_instance::goto_labeled_frame(const char* label)
{
    int frame = -1;
    // An unknown label leaves the play state alone, unlike an out-of-range index, which stops the
    // clip.
    if (!m_def || !label || !m_def->get_labeled_frame(label, &frame))
        return false;
    return goto_frame(frame);
}

bool sprite_instance::goto_frame(const char* text)
{
    double number = 0;
    // Text "3" goes to index 2, while text that is no number, such as "intro", is tried as a
    // label. "0" becomes -1, which goto_frame refuses.
    if (text && string_to_number(&number, text))
        return goto_frame(frame_index(number - 1));
    return goto_labeled_frame(text);
}

void sprite_instance::call_frame_actions(const as_value& value)
{
    int frame = -1;
    if (value.is_string())
    {
        if (!m_def || !m_def->get_labeled_frame(value.to_string(), &frame))
        {
            double number = 0;
            frame = string_to_number(&number, value.to_string()) ? frame_index(number) : -1;
        }
    }
    else
    {
        const double number = value.to_number();
        // Script frame numbers count from 1, so the number 3 means index 2.
        frame = frame_index(number - 1);
    }
    // Without a definition the frame count is 0, so this test also guards the use of m_def below.
    if (frame < 0 || frame >= get_frame_count())
    {
        log_error("error: call_frame('%s') -- unknown frame\n", value.to_string());
        return;
    }
    const movie_definition_sub::frame_list* tags = m_def->get_playlist(frame);
    if (!tags)
        return;
    const int before = m_action_list.size();
    for (int k = 0; k < tags->size(); ++k)
        if ((*tags)[k]->is_action_tag())
            add_action_buffer(action_buffer(static_cast<do_action_tag*>((*tags)[k])->m_actions.get_ptr()));
    // Run the newly queued buffers only; those queued before stay.
    while (m_action_list.size() > before)
    {
        // With two buffers queued before and three added, the index stays 2 while entries are
        // removed there until two remain. Each one is copied out and removed before it runs,
        // because its script may change the queue.
        action_buffer buffer = m_action_list[before];
        m_action_list.remove(before);
        array<action_buffer> one;
        one.push_back(buffer);
        run_buffers(one);
    }
}

void sprite_instance::do_actions()
{
    smart_ptr<sprite_instance> hold(this);
    if (!m_action_list.empty())
    {
        set_need_advance(true);
        // Emptied before running, so actions that these scripts queue wait for the next call
        // instead of changing the list in use.
        array<action_buffer> list = m_action_list;
        m_action_list.clear();
        run_buffers(list);
    }
    if (m_frame_script)
    {
        smart_ptr<as_function> script = m_frame_script;
        // Cleared before the call, so the script runs once each time its frame plays, and one set
        // during the call is not lost.
        m_frame_script = nullptr;
        if (as_environment* env = get_environment())
        {
            as_value result;
            ::flint::call_method(as_value(script.get_ptr()), env, as_value(this), 0, env->get_top_index(), &result, "???");
        }
    }
}

void sprite_instance::do_init_actions()
{
    if (!m_init_action_list || m_init_action_list->empty())
        return;
    smart_ptr<sprite_instance> hold(this);
    // Works on a copy like do_actions; the list object stays for init actions of frames reached
    // later.
    array<action_buffer> list = *m_init_action_list;
    m_init_action_list->clear();
    run_buffers(list);
}

void sprite_instance::construct()
{
    if (m_constructed)
        return;
    // Set before the class is instantiated, because its constructor is script code and may lead
    // back here.
    m_constructed = true;
    if (m_def)
        m_def->instanciate_registered_class(this);
    m_display_list.construct();
}

void sprite_instance::display()
{
    // Shown on a 3D surface instead.
    if (!get_visible() || get_scene_node())
        return;
    // A clip placed after its parent advanced would otherwise be drawn before it was constructed
    // and had its onLoad.
    if (!m_loaded)
        advance(1.0f);
    if (m_display_list.size() > 0)
    {
        player* owner = get_player();
        const int blend = get_effect().m_blend_mode;
        render_handler* handler = get_render_handler();
        // Only the outermost clip with a blend mode sets it. While the stack is not empty, clips
        // below draw under that mode and leave it alone; the outer one resets the renderer to 0
        // when done.
        if (blend != 0 && owner && owner->get_blend_mode_stack().empty())
        {
            owner->get_blend_mode_stack().push_back(blend);
            if (handler)
                handler->set_blend_mode(blend);
            m_display_list.display();
            owner->get_blend_mode_stack().resize(owner->get_blend_mode_stack().size() - 1);
            if (handler)
                handler->set_blend_mode(0);
        }
        else
            m_display_list.display();
    }
    do_display_callback();
}

void sprite_instance::update_world_matrix()
{
    // The whole subtree is refreshed with a work list, not recursion.
    character::update_world_matrix();
    array<character*> pending;
    for (int k = 0; k < m_display_list.size(); ++k)
        pending.push_back(m_display_list.get_character(k));
    while (!pending.empty())
    {
        character* ch = pending.back();
        pending.resize(pending.size() - 1);
        // The qualified call skips the sprite override, which would start a walk of its own for
        // every nested clip. A character is updated before its children are added, since their
        // matrices build on its result.
        ch->character::update_world_matrix();
        if (display_list* list = ch->get_display_list())
            for (int k = 0; k < list->size(); ++k)
                pending.push_back(list->get_character(k));
    }
}

void sprite_instance::update_world_cxform()
{
    character::update_world_cxform();
    array<character*> pending;
    for (int k = 0; k < m_display_list.size(); ++k)
        pending.push_back(m_display_list.get_character(k));
    while (!pending.empty())
    {
        character* ch = pending.back();
        pending.resize(pending.size() - 1);
        // Same walk as for the matrix, again with the parent's colour transform ready before its
        // children need it.
        ch->character::update_world_cxform();
        if (display_list* list = ch->get_display_list())
            for (int k = 0; k < list->size(); ++k)
                pending.push_back(list->get_character(k));
    }
}

// Returns a used clip to the state of a new one, so it can serve again under another parent and
// id. A field added to the class that changes during play needs its reset here as well.
void sprite_instance::recycle(character* parent, int id)
{
    character::recycle(parent, id);
    m_play_state = PLAY;
    m_current_frame = 0;
    m_on_enter_frame = false;
    m_enabled = true;
    // With both flags cleared, the next advance constructs the clip and sends onLoad again.
    m_constructed = false;
    m_loaded = false;
    destruct(m_init_action_list);
    m_init_action_list = nullptr;
    delete m_env;
    m_env = nullptr;
    m_action_list.clear();
    m_goto_action_list.clear();
    destruct(m_frame_scripts);
    m_frame_scripts = nullptr;
    m_frame_script = nullptr;
    m_transform = nullptr;
    release_members();
    // The base class may now hold another definition; the timeline must follow it, or the clip
    // would play the old frames.
    if (get_definition() && get_definition() != m_def.get_ptr())
        m_def = cast_to<movie_definition_sub>(get_definition());
}

// ---- frame tag targets

bool sprite_instance::is_ancestor_definition(const character_def* def) const
{
    // A sprite that places itself, directly or through others, would nest
    // without end: every placement plays the new clip's first frame at once.
    // A long chain of distinct sprites is cut too: advancing and drawing walk
    // the tree level by level on the stack.
    int levels = 0;
    for (const character* ch = this; ch; ch = ch->get_parent())
    {
        // The count includes this clip, so a placement passes with 255 characters from here up to
        // the root and is refused with 256.
        if (++levels >= k_max_nesting)
            return true;
        if (const sprite_instance* clip = cast_to<sprite_instance>(ch); clip && clip->m_def.get_ptr() == def)
            return true;
    }
    return false;
}

void sprite_instance::add_display_object(int character_id, const rt_string& name,
                                         const array<swf_event*>& events, int depth, bool replace_if_occupied, const cxform* cx, const matrix* m,
                                         const effect* e, float ratio, int clip_depth)
{
    character_def* def = m_def ? m_def->get_character_def(character_id) : nullptr;
    if (!def)
    {
        log_error("sprite::add_display_object(): unknown cid = %d\n", character_id);
        return;
    }
    // The same character met again (a loop back to frame 0, a backward seek
    // that kept it) keeps its own state and is only moved.
    if (character* existing = m_display_list.get_character_at_depth(depth))
    {
        // The name must match too: the same character under another name is treated as a new
        // placement.
        if (existing->get_id() == character_id && existing->get_name() == name)
        {
            m_display_list.move_display_object(depth, cx, m, e, ratio, clip_depth);
            return;
        }
    }
    // Tested before the instance is made, since by then the new clip could already be placing
    // children.
    if (is_ancestor_definition(def))
    {
        log_error("sprite::add_display_object(): cid = %d would contain itself or nest too deep\n", character_id);
        return;
    }
    smart_ptr<character> ch(create_character_instance(get_player(), def, m_root, this, character_id));
    if (!ch)
        return;
    ch->set_name(name);
    // Each clip-event handler becomes the member its event calls, run with
    // the new character as target.
    for (int k = 0; k < events.size(); ++k)
    {
        const swf_event* ev = events[k];
        if (!ev || !ev->m_handler)
            continue;
        const action_buffer code(ev->m_handler.get_ptr());
        // The handler covers the whole buffer, from offset 0 to its size. Its target is the new
        // character, so the code acts on that one and not on this clip.
        smart_ptr<as_s_function> handler = new as_s_function(get_player(), code, 0, with_stack());
        handler->set_length(code.size());
        handler->set_target(ch.get_ptr());
        ch->set_member(event_id(ev->m_event).get_function_name(), as_value(handler.get_ptr()));
    }
    m_display_list.add_display_object(ch.get_ptr(), depth, replace_if_occupied, cx, m, e, ratio, clip_depth);
    // Sent last, when the handlers are members and the character is in the display list, so a
    // handler can already find it there.
    ch->on_event("onConstruct");
}

void sprite_instance::move_display_object(int depth, const cxform* cx, const matrix* m, const effect* e,
                                          float ratio, int clip_depth)
{
    m_display_list.move_display_object(depth, cx, m, e, ratio, clip_depth);
}

void sprite_instance::replace_display_object(int character_id, const char* name, int depth, const cxform* cx,
                                             const matrix* m, const effect* e, float ratio, int clip_depth)
{
    character_def* def = m_def ? m_def->get_character_def(character_id) : nullptr;
    if (!def)
    {
        log_error("sprite::replace_display_object(): unknown cid = %d\n", character_id);
        return;
    }
    if (is_ancestor_definition(def))
    {
        log_error("sprite::replace_display_object(): cid = %d would contain itself\n", character_id);
        return;
    }
    smart_ptr<character> ch(create_character_instance(get_player(), def, m_root, this, character_id));
    if (!ch)
        return;
    // Without a name the new character's name is not touched here.
    if (name && name[0])
        ch->set_name(name);
    m_display_list.replace_display_object(ch.get_ptr(), depth, cx, m, e, ratio, clip_depth);
}

void sprite_instance::remove_display_object(int depth, int character_id)
{
    m_display_list.remove_display_object(depth, character_id);
}

// ---- collector

void sprite_instance::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    character::clear_own_refs(dying, reached);
    // Called with null for teardown, or with the object being destroyed. If that is this clip,
    // everything it holds is let go; for another object only the reference to it is dropped and
    // the objects held here are reported.
    if (!dying || dying == this)
    {
        // Teardown, or this clip is unreachable: the environment holds the
        // clip as its target, a cycle only this breaks.
        m_display_list.release_all();
        delete m_env;
        m_env = nullptr;
        m_action_list.clear();
        m_goto_action_list.clear();
        destruct(m_frame_scripts);
        m_frame_scripts = nullptr;
        m_frame_script = nullptr;
        m_transform = nullptr;
        return;
    }
    if (m_transform && m_transform.get_ptr() == dying)
        m_transform = nullptr;
    // reached may be null here, when the caller wants no report; mark_own_refs expects a real
    // array.
    if (reached)
    {
        if (m_transform)
            reached->push_back(m_transform.get_ptr());
        m_display_list.append_children(reached);
        if (m_frame_scripts)
            for (auto it = m_frame_scripts->begin(); it != m_frame_scripts->end(); ++it)
                reached->push_back((*it).second.get_ptr());
    }
}

// Reports the transform, the children and the frame scripts so the collector can follow them.
// clear_own_refs reports the same ones, so an addition here belongs there too.
void sprite_instance::mark_own_refs(array<as_object*>* reached)
{
    character::mark_own_refs(reached);
    if (m_transform)
        reached->push_back(m_transform.get_ptr());
    m_display_list.append_children(reached);
    if (m_frame_scripts)
        for (auto it = m_frame_scripts->begin(); it != m_frame_scripts->end(); ++it)
            reached->push_back((*it).second.get_ptr());
}

} // namespace flint
