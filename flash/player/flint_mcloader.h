// "MovieClipLoader": loads a movie for a display object and tells its
// listeners how the load goes (start, error, init, progress, complete). The
// movie is read at once; the target is replaced during a later root advance.
#pragma once

#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_listener.h"
#include "flash/script/flint_function.h"

namespace flint
{

class as_mcloader : public as_object
{
public:
    static constexpr int type_code = AS_MCLOADER;
    struct loadable_movie
    {
        smart_ptr<movie_def_impl> movie;
        weak_ptr<character> target;
        // Not held: the display list keeps the clip made from the movie.
        character* clip = nullptr;
    };

    explicit as_mcloader(player* owner);
    bool is(int code) const override { return code == AS_MCLOADER || code == AS_OBJECT; }
    // Replaces the targets of movies with a loaded frame and reports each
    // pending load; leaves the root's advance list once none is pending.
    void advance(float seconds) override;

    listener& get_listeners() { return m_listeners; }
    // Queues the movie for the target (empty when the target is no display
    // object) and sends onLoadStart.
    void add_pending(movie_def_impl* movie, character* target);
    int pending_count() const { return m_pending.size(); }

private:
    void send(int event, array<as_value>& args);

    listener m_listeners;
    array<loadable_movie> m_pending;
};

void as_global_mcloader_ctor(const fn_call& call);
void as_mcloader_addlistener(const fn_call& call);
void as_mcloader_removelistener(const fn_call& call);
void as_mcloader_loadclip(const fn_call& call);
void as_mcloader_unloadclip(const fn_call& call);
void as_mcloader_getprogress(const fn_call& call);

} // namespace flint
