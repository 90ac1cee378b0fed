// The ordered children of a movie clip: sorted by depth (a later insertion
// stands before earlier ones at the same depth), found by depth with a
// binary search and by name without case through an index.
#pragma once

#include "flash/script/flint_player.h"

namespace flint
{

class display_list
{
public:
    display_list() = default;
    ~display_list();
    display_list(const display_list&) = delete;
    display_list& operator=(const display_list&) = delete;

    int size() const { return m_list.size(); }
    character* get_character(int index) const { return m_list[index].get_ptr(); }

    int find_display_index(int depth) const;
    int get_display_index(int depth) const;
    character* get_character_at_depth(int depth) const;
    int get_character_by_ptr(const character* ch) const;
    int get_highest_depth() const;
    // Exact, case-sensitive; linear.
    character* get_character_by_name(const rt_string& name) const;
    // Without case, through the index.
    character* get_character_by_name_i(const rt_stringi& name) const;

    void add_display_object(character* ch, int depth, bool replace_if_occupied, const cxform* cx, const matrix* m,
                            const effect* e, float ratio, int clip_depth);
    void move_display_object(int depth, const cxform* cx, const matrix* m, const effect* e, float ratio,
                             int clip_depth);
    void replace_display_object(character* ch, int depth, const cxform* cx, const matrix* m, const effect* e,
                                float ratio, int clip_depth);
    void remove_display_object(int depth, int id);
    int remove_display_object(character* ch);
    void remove(int index);
    void clear();
    // Removes, in list order, every character whose depth is not listed.
    void clear_unaffected(const array<int>& keep_depths);
    void swap_characters(character* a, character* b);
    void change_character_depth(character* ch, int depth);

    // True when an advanced child still needs advancing.
    bool advance(float seconds);
    void construct();
    void display();

    // Name index upkeep, also when a child is renamed. The index keys are
    // copies: a name may change or die while the entry lives.
    void index_name(character* ch);
    // Erases the entry of the child's name; with only_own, only when the
    // entry is this child's (a rename must not drop another child's entry).
    void unindex_name(character* ch, bool only_own = false);

    // Drops every entry without events (the player is going away).
    void release_all();
    // Appends every child (for the collector's walks).
    void append_children(array<as_object*>* out) const;

private:
    void insert(int index, character* ch);

    array<smart_ptr<character>> m_list;
    stringi_hash<character*>* m_name_index = nullptr;
};

} // namespace flint
