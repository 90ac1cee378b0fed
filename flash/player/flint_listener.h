// A list of objects that receive broadcast notifications: key presses and
// per-frame advances kept by the movie root, key registrations of display
// lists, the listener lists of the built-in objects. Members are held weakly,
// so registering never keeps an object alive; an owner that wants them kept
// through a collection marks them with alive().
#pragma once

#include "flash/script/flint_object.h"

namespace flint
{

class as_environment;
struct event_id;
struct fn_call;

class listener
{
public:
    listener() = default;
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    // Registers the object once; the highest free entry is reused.
    void add(as_object* object);
    // Clears every entry that holds the object.
    void remove(as_object* object);
    // The number of live members.
    int size();
    // The index-th live member; null when out of range.
    as_object* operator[](int index);
    // The leading digits of the name as the index ("x" reads as 0).
    as_object* operator[](const rt_stringi& name);
    // Pushes 0, 1, 2 ... for the live members (a for-in over the list).
    void enumerate(as_environment* env);

    // Broadcasts walk a copy of the entries taken before the first call, so
    // members added meanwhile are not called and members removed meanwhile
    // are still called while alive.
    void notify(const event_id& event);
    // Calls the named method of every member that has one, with the caller's
    // arguments; nothing happens when the call's player has no root movie.
    void notify(const rt_string& method_name, const fn_call& call);
    void advance(float seconds);
    // Marks every live member for the collection under way.
    void alive();

    // Entries in the array, empty and dead ones included.
    int capacity() const { return m_entries.size(); }

private:
    // Clears the entry when its object has died; true when it is live.
    bool check(int index);

    array<weak_ptr<as_object>> m_entries;
};

} // namespace flint
