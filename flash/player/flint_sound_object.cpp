#include "flash/player/flint_sound_object.h"

#include "flash/flint_log.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_standard.h"

namespace flint
{

namespace
{

// Gives null when a script has borrowed the method for an object that is not a Sound, so callers
// test the result before use.
as_sound* sound_this(const fn_call& call)
{
    return cast_to<as_sound>(call.this_ptr);
}

void add_sound_method(as_object* object, const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    object->builtin_member(name, value);
}

} // namespace

as_sound::as_sound(player* owner, character* target) : as_object(owner), m_target(target)
{
    add_sound_method(this, "attachSound", sound_attach);
    add_sound_method(this, "start", sound_start);
    add_sound_method(this, "stop", sound_stop);
    add_sound_method(this, "setVolume", sound_volume);
    add_sound_method(this, "loadSound", sound_load);
    // position is a property with a getter and an empty setter value, so each read asks the
    // handler for the current position.
    as_value getter;
    getter.set_as_c_function(get_position);
    smart_ptr<as_property> position = new as_property(getter, as_value());
    as_value position_value;
    position_value.set_property(position.get_ptr());
    builtin_member("position", position_value);
}

as_sound::~as_sound()
{
    // Releases a sample this object loaded; an attached one is only forgotten.
    take(-1, false);
    m_target = nullptr;
}

void as_sound::take(int id, bool owned)
{
    // The release needs the old id and flag, so it must come before both are overwritten.
    if (m_owned && m_id >= 0)
        if (sound_handler* handler = get_sound_handler())
            handler->release_sample(m_id);
    m_id = id;
    m_owned = owned;
}

character* as_sound::target()
{
    character* t = m_target.get_ptr();
    if (!t)
        m_target = nullptr;
    return t;
}

void as_global_sound_ctor(const fn_call& call)
{
    character* target = nullptr;
    // Without a resolvable argument the target stays null, and attachSound falls back to the
    // calling environment's target.
    if (call.nargs >= 1 && call.env)
        target = cast_to<character>(call.env->find_target(call.arg(0)));
    call.result->set_as_object(new as_sound(call.env ? call.env->get_player() : nullptr, target));
}

void sound_attach(const fn_call& call)
{
    if (call.nargs < 1)
    {
        log_error("attach sound needs one argument\n");
        return;
    }
    as_sound* sound = sound_this(call);
    if (!sound)
        return;
    character* movie = sound->target();
    if (!movie && call.env)
        movie = call.env->get_target();
    sprite_instance* clip = cast_to<sprite_instance>(movie);
    if (!clip)
        return;
    character_def* resource = clip->find_exported_resource(call.arg(0).to_string());
    if (!resource)
        return;
    if (!resource->is(TYPE_SOUND_SAMPLE))
    {
        log_error("sound sample is NULL\n");
        return;
    }
    // The handle comes from the movie's own sample definition, so it is taken as not owned and a
    // later take leaves it loaded.
    sound->take(static_cast<sound_sample*>(resource)->get_handle(), false);
}

void sound_start(const fn_call& call)
{
    sound_handler* handler = get_sound_handler();
    as_sound* sound = sound_this(call);
    if (!handler || !sound)
        return;
    // The loop count is the second argument; with fewer than two it is 0.
    const int loops = call.nargs >= 2 ? to_script_int(call.arg(1).to_number()) : 0;
    handler->play_sample(sound->get_id(), loops);
}

void sound_stop(const fn_call& call)
{
    sound_handler* handler = get_sound_handler();
    if (as_sound* sound = sound_this(call); handler && sound)
        handler->stop_sample(sound->get_id());
}

void sound_volume(const fn_call& call)
{
    if (call.nargs < 1)
    {
        log_error("set volume of sound needs one argument\n");
        return;
    }
    const int volume = to_script_int(call.arg(0).to_number());
    // The unsigned cast rejects both ends with one test: -1 becomes 4294967295 and fails like 101,
    // while 0 and 100 pass.
    if (static_cast<unsigned>(volume) > 100u)
        return;
    sound_handler* handler = get_sound_handler();
    if (as_sound* sound = sound_this(call); handler && sound)
        handler->set_sample_volume(sound->get_id(), volume);
}

void sound_load(const fn_call& call)
{
    sound_handler* handler = get_sound_handler();
    as_sound* sound = sound_this(call);
    if (call.nargs < 2 || !handler || !sound || !call.env)
        return;
    player* owner = call.env->get_player();
    rt_string url;
    if (!get_full_url(owner ? owner->get_workdir() : "", call.arg(0).to_string(), &url))
        return;
    // A negative id means the load failed; the object then keeps the sound it had.
    const int id = handler->load_sample_file(url.c_str());
    if (id >= 0)
        sound->take(id, true);
}

void get_position(const fn_call& call)
{
    sound_handler* handler = get_sound_handler();
    if (as_sound* sound = sound_this(call); handler && sound)
        call.result->set_int(handler->get_sample_position(sound->get_id()));
}

as_netconnection::as_netconnection(player* owner) : as_object(owner)
{
    as_value connect;
    connect.set_as_c_function(as_netconnection_connect);
    set_member("connect", connect);
}

void as_global_netconnection_ctor(const fn_call& call)
{
    call.result->set_as_object(new as_netconnection(call.env ? call.env->get_player() : nullptr));
}

void as_netconnection_connect(const fn_call& call)
{
    // True for exactly one null argument, as in connect(null); a call with a server address or
    // with no argument gives false.
    call.result->set_bool(call.nargs == 1 && call.arg(0).is_null());
}

void as_global_netstream_ctor(const fn_call&)
{
    log_error("video requires FFMPEG library\n");
}

} // namespace flint
