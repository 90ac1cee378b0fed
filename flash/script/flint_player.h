// The parts of the player and of display characters that the script machine
// needs: the global object, the Stage, the root movie clip, the interned
// names, the object heap with its collector generation and the data folder.
// The loader, the display list and the collector fill in the rest.
#pragma once

#include "flash/script/flint_object.h"

namespace flint
{

// A display character as the script machine sees it: a script object with a
// parent, a depth, an id and a name, answering the path members ("_parent",
// "..", "_root" ...).
class character : public as_object
{
public:
    static constexpr int type_code = AS_CHARACTER;

    character(player* owner, character* parent, int id);
    bool is(int code) const override { return code == AS_CHARACTER || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool get_standard_member(int member, as_value* result) override;

    character* get_parent() const { return m_parent.get_ptr(); }
    void set_parent(character* parent) { m_parent = parent; }
    int get_depth() const { return m_depth; }
    void set_depth(int depth) { m_depth = depth; }
    int get_id() const { return m_id; }
    const rt_string& get_name() const { return m_name; }
    void set_name(const char* name) { m_name = name; }

    // Display-list operations used by loadMovie/unloadMovie.
    virtual void remove_display_object(character* /*child*/) {}
    virtual void clear_display_objects() {}
    // Puts an instance of the named movie in this character's place.
    virtual character* replace_me(const char* full_path);
    // The exported definition registerClass names gets the constructor; false
    // when there is no such export.
    virtual bool register_class(const char* export_name, as_function* constructor);

private:
    weak_ptr<character> m_parent;
    int m_depth = 0;
    int m_id;
    rt_string m_name;
};

// The texture an image file becomes; the engine's loader returns it, null
// when it has none.
using texture_loader_callback = void* (*)(const char* path, int width, int height);
void register_texture_loader_callback(texture_loader_callback callback);
texture_loader_callback get_texture_loader_callback();

class player : public ref_counted
{
public:
    player();
    ~player() override;

    as_object* get_global() const { return m_global.get_ptr(); }
    as_object* get_stage() const { return m_stage.get_ptr(); }
    character* get_root_movie() const { return m_root.get_ptr(); }
    void set_root_movie(character* root) { m_root = root; }

    // The interned copy of the name (case-sensitive), carrying the constant flag.
    const rt_string* get_const_string(const rt_string& name);

    int get_generation() const { return m_generation; }
    void next_generation() { ++m_generation; }
    void add_to_heap(as_object* object) { m_heap.push_back(object); }
    int heap_size() const { return m_heap.size(); }

    // The data folder movies are read from; ends with a separator.
    const char* get_workdir() const { return m_workdir.c_str(); }
    void set_workdir(const char* folder) { m_workdir = folder; }

    // The target's parent puts a display instance of the texture in place of
    // the target; null until bitmaps can be shown.
    virtual character* replace_with_image(character* target, void* texture);

private:
    smart_ptr<as_object> m_global;
    smart_ptr<as_object> m_stage;
    smart_ptr<character> m_root;
    string_hash<rt_string*> m_const_strings;
    array<smart_ptr<as_object>> m_heap;
    rt_string m_workdir;
    int m_generation = 1;
};

// The process-wide interned copy of the text, carrying the constant flag.
const rt_string* get_static_string(const rt_string& text);
void clear_static_strings();

} // namespace flint
