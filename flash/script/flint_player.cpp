#include "flash/script/flint_player.h"

#include "flash/script/flint_standard.h"

namespace flint
{

namespace
{

texture_loader_callback s_texture_loader = nullptr;
string_hash<rt_string*>* s_static_strings = nullptr;

const rt_string* intern_into(string_hash<rt_string*>& table, const rt_string& text)
{
    rt_string* found = nullptr;
    if (table.get(text, &found))
        return found;
    rt_string* copy = new (swf::MemHint_None) rt_string(text);
    if (!copy)
        return nullptr;
    copy->set_constant(true);
    table.add(*copy, copy);
    return copy;
}

} // namespace

character::character(player* owner, character* parent, int id) : as_object(owner), m_parent(parent), m_id(id) {}

bool character::get_member(const rt_stringi& name, as_value* result)
{
    const int member = ::flint::get_standard_member(name);
    if (member != M_INVALID_MEMBER && get_standard_member(member, result))
        return true;
    return as_object::get_member(name, result);
}

bool character::get_standard_member(int member, as_value* result)
{
    player* owner = get_player();
    switch (member)
    {
    case M_PARENT:
    case M_DOT_DOT:
        result->set_as_object(get_parent());
        return true;
    case M_ROOT:
    case M_LEVEL0:
        result->set_as_object(owner ? owner->get_root_movie() : nullptr);
        return true;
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
    case M_NAME:
        result->set_tu_string(m_name);
        return true;
    default:
        return false;
    }
}

character* character::replace_me(const char*)
{
    return nullptr;
}

bool character::register_class(const char*, as_function*)
{
    return false;
}

void register_texture_loader_callback(texture_loader_callback callback)
{
    s_texture_loader = callback;
}

texture_loader_callback get_texture_loader_callback()
{
    return s_texture_loader;
}

player::player()
{
    m_global = new as_object(this);
    m_stage = new as_object(this);
}

player::~player()
{
    // Everything in the heap dies with the player: each object lets go of
    // every object it holds, which breaks the cycles scripts made.
    m_global = nullptr;
    m_stage = nullptr;
    m_root = nullptr;
    for (int k = 0; k < m_heap.size(); ++k)
        m_heap[k]->drop_all_refs();
    m_heap.clear();
    for (auto it = m_const_strings.begin(); it != m_const_strings.end(); ++it)
        destruct(it->second);
    m_const_strings.clear();
}

const rt_string* player::get_const_string(const rt_string& name)
{
    return intern_into(m_const_strings, name);
}

character* player::replace_with_image(character*, void*)
{
    return nullptr;
}

const rt_string* get_static_string(const rt_string& text)
{
    if (!s_static_strings)
        s_static_strings = new (swf::MemHint_None) string_hash<rt_string*>;
    return s_static_strings ? intern_into(*s_static_strings, text) : nullptr;
}

void clear_static_strings()
{
    if (!s_static_strings)
        return;
    for (auto it = s_static_strings->begin(); it != s_static_strings->end(); ++it)
        destruct(it->second);
    destruct(s_static_strings);
    s_static_strings = nullptr;
}

} // namespace flint
