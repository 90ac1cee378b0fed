/*
 * Runs clip loads for scripts and reports their course to listeners. A load request creates the
 * movie at once, queues it with its target and announces the start; a failed one sends an error
 * and queues nothing. The root's advance then walks the queue, puts the movie in place of the
 * target once a frame is loaded, reports the byte counts and drops the record when all bytes are
 * in. The loader joins the root's advance list when a listener is added and leaves it on an
 * advance that finds the queue empty. Listeners run in the middle of these steps, so loaders are
 * held and positions checked again after calls out.
 */
#include "flash/player/flint_mcloader.h"

#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"

namespace flint
{

namespace
{

as_mcloader* loader_this(const fn_call& call)
{
    return cast_to<as_mcloader>(call.this_ptr);
}

root* root_of_player(player* owner)
{
    return owner ? owner->get_root() : nullptr;
}

} // namespace

as_mcloader::as_mcloader(player* owner) : as_object(owner)
{
    const struct
    {
        const char* name;
        as_c_function_ptr function;
    } methods[] = {
        {"addListener", as_mcloader_addlistener}, {"removeListener", as_mcloader_removelistener},
        {"loadClip", as_mcloader_loadclip},       {"unloadClip", as_mcloader_unloadclip},
        {"getProgress", as_mcloader_getprogress},
    };
    for (const auto& m : methods)
    {
        as_value value;
        value.set_as_c_function(m.function);
        builtin_member(m.name, value);
    }
}

// The event only points to the arguments, so the caller's array must outlive the broadcast; the
// local arrays used here do, as the members are called before this returns.
void as_mcloader::send(int event, array<as_value>& args)
{
    event_id id(event);
    id.m_args = &args;
    m_listeners.notify(id);
}

// The record is queued before the start event, so a listener already finds the load counted as
// pending. The one argument is undefined, as no clip has been made yet.
void as_mcloader::add_pending(movie_def_impl* movie, character* target)
{
    loadable_movie record;
    record.movie = movie;
    record.target = target;
    m_pending.push_back(record);
    array<as_value> args;
    args.push_back(as_value());
    send(event_id::LOAD_START, args);
}

void as_mcloader::advance(float)
{
    // Listeners run scripts that may drop every other holder of this loader.
    smart_ptr<as_mcloader> hold(this);
    // Leaving from inside the root's broadcast is possible because the broadcast walks a copy of
    // its list.
    if (m_pending.size() == 0)
    {
        if (root* r = root_of_player(get_player()))
            r->get_advance_listeners().remove(this);
        return;
    }
    int k = 0;
    while (k < m_pending.size())
    {
        // Copies: the listeners may change the pending list.
        smart_ptr<movie_def_impl> movie = m_pending[k].movie;
        array<as_value> args;
        args.push_back(as_value(static_cast<as_object*>(m_pending[k].clip)));
        // Replacement waits for the first loaded frame and is not repeated once the record has its
        // clip.
        if (movie && movie->get_loading_frame() > 0 && !m_pending[k].clip)
        {
            if (character* target = m_pending[k].target.get_ptr())
            {
                // Replacing takes the target out of its place, so it is held until the call is
                // over.
                smart_ptr<character> hold_target(target);
                character* made = nullptr;
                if (sprite_instance* clip = cast_to<sprite_instance>(target))
                    made = clip->replace_me(movie.get_ptr());
                // The replacement can run scripts that shorten the queue, so the position is
                // checked again before it is written.
                if (k < m_pending.size())
                    m_pending[k].clip = made;
            }
            else if (k < m_pending.size())
                m_pending[k].target = nullptr;
            send(event_id::LOAD_INIT, args);
        }
        // A record without a movie counts as 0 of 0 bytes, which passes as complete and so leaves
        // the queue.
        const int loaded = movie ? movie->get_loaded_bytes() : 0;
        const int total = movie ? movie->get_file_bytes() : 0;
        args.push_back(as_value(loaded));
        args.push_back(as_value(total));
        send(event_id::LOAD_PROGRESS, args);
        // With 300 of 1000 bytes the record stays for the next advance and the walk moves on. At
        // 1000 of 1000 it is removed and k stays put, since the next record slides into its place.
        if (loaded < total)
        {
            ++k;
            continue;
        }
        send(event_id::LOAD_COMPLETE, args);
        if (k < m_pending.size())
            m_pending.remove(k);
    }
}

// Works without an environment too, but the loader then has no player and so no root to advance
// it.
void as_global_mcloader_ctor(const fn_call& call)
{
    call.result->set_as_object(new as_mcloader(call.env ? call.env->get_player() : nullptr));
}

void as_mcloader_addlistener(const fn_call& call)
{
    as_mcloader* loader = loader_this(call);
    call.result->set_bool(false);
    if (!loader || call.nargs != 1)
        return;
    if (as_object* object = call.arg(0).to_object())
        loader->get_listeners().add(object);
    // True even when the argument is no object: the call then adds no listener, yet still puts the
    // loader on the advance list.
    call.result->set_bool(true);
    // This, not queuing a load, puts the loader on the root's advance list. Adding it again is
    // harmless, as the list keeps one entry per object.
    if (root* r = root_of_player(loader->get_player()))
        r->get_advance_listeners().add(loader);
}

void as_mcloader_removelistener(const fn_call& call)
{
    as_mcloader* loader = loader_this(call);
    call.result->set_bool(false);
    if (!loader || call.nargs != 1)
        return;
    loader->get_listeners().remove(call.arg(0).to_object());
    call.result->set_bool(true);
}

void as_mcloader_loadclip(const fn_call& call)
{
    call.result->set_bool(false);
    as_mcloader* loader = loader_this(call);
    if (!loader || call.nargs != 2 || !call.env)
        return;
    // The start and error events run scripts that may release the loader.
    smart_ptr<as_mcloader> hold(loader);
    player* owner = call.env->get_player();
    rt_string path;
    movie_definition_sub* def = nullptr;
    // Names stay inside the player's folder.
    if (owner && get_full_url(owner->get_workdir(), call.arg(0).to_string(), &path))
        def = owner->create_movie(path.c_str());
    movie_def_impl* movie = cast_to<movie_def_impl>(def);
    // Reached by a refused path, a failed creation and a definition of another type alike;
    // listeners get undefined and the error text, and the script gets false.
    if (!movie)
    {
        array<as_value> args;
        args.push_back(as_value());
        args.push_back(as_value("URLNotFound"));
        event_id id(event_id::LOAD_ERROR);
        id.m_args = &args;
        loader->get_listeners().notify(id);
        return;
    }
    // May be null; the movie is queued all the same, with an empty target.
    character* target = cast_to<character>(call.env->find_target(call.arg(1)));
    loader->add_pending(movie, target);
    call.result->set_bool(true);
}

void as_mcloader_unloadclip(const fn_call& call)
{
    call.result->set_bool(false);
    if (call.nargs != 1 || !call.env)
        return;
    // Goes to the environment's loader and not through the queue, so no event is sent from here,
    // and the true below does not tell whether a clip was found.
    call.env->load_file("", call.arg(0));
    call.result->set_bool(true);
}

void as_mcloader_getprogress(const fn_call& call)
{
    call.result->set_as_object(nullptr);
    sprite_instance* clip = call.nargs == 1 ? cast_to<sprite_instance>(call.arg(0).to_object()) : nullptr;
    if (!clip)
        return;
    // A new object for each call, holding the counts of this moment; it does not follow the load.
    // Null is the answer for anything but a sprite.
    smart_ptr<as_object> progress = new as_object(call.env ? call.env->get_player() : nullptr);
    progress->set_member("bytesLoaded", as_value(clip->get_loaded_bytes()));
    progress->set_member("bytesTotal", as_value(clip->get_file_bytes()));
    call.result->set_as_object(progress.get_ptr());
}

} // namespace flint
