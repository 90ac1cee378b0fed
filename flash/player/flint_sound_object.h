// The script's Sound, NetConnection and NetStream. Every sound operation
// goes through the host's sound handler; without one (the game registers
// none) Sound objects exist and stay silent. NetConnection and NetStream
// exist so that movies using them run on.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"

namespace flint
{

class as_sound : public as_object
{
public:
    static constexpr int type_code = AS_SOUND;
    as_sound(player* owner, character* target);
    ~as_sound() override;
    bool is(int code) const override { return code == AS_SOUND || code == AS_OBJECT; }

    // Takes another sound: a loaded one this object owns is deleted first.
    void take(int id, bool owned);
    int get_id() const { return m_id; }
    // The target while it lives; a dead one is forgotten.
    character* target();

private:
    int m_id = -1;
    bool m_owned = false;
    weak_ptr<character> m_target;
};

class as_netconnection : public as_object
{
public:
    static constexpr int type_code = AS_NETCONNECTION;
    explicit as_netconnection(player* owner);
    bool is(int code) const override { return code == AS_NETCONNECTION || code == AS_OBJECT; }
};

void as_global_sound_ctor(const fn_call& call);
void sound_attach(const fn_call& call);
void sound_start(const fn_call& call);
void sound_stop(const fn_call& call);
void sound_volume(const fn_call& call);
void sound_load(const fn_call& call);
void get_position(const fn_call& call);
void as_global_netconnection_ctor(const fn_call& call);
void as_netconnection_connect(const fn_call& call);
void as_global_netstream_ctor(const fn_call& call);

} // namespace flint
