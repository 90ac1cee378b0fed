// Instances of plain definitions (shapes, morph shapes, bitmaps): drawn by
// the render handler and hit-tested against their definition; nothing to
// advance.
#pragma once

#include "flash/script/flint_player.h"

namespace flint
{

class generic_character : public character
{
public:
    static constexpr int type_code = AS_GENERIC_CHARACTER;

    generic_character(player* owner, character_def* definition, character* parent, int id);
    bool is(int code) const override
    {
        return code == AS_GENERIC_CHARACTER || code == AS_CHARACTER || code == AS_OBJECT;
    }
    void display() override;
    character_def* get_character_def() override { return get_definition(); }
    // x and y in the parent's coordinates (twips).
    character* get_topmost_mouse_entity(float x, float y) override;
    bool hit_test(float x, float y) override { return get_topmost_mouse_entity(x, y) != nullptr; }
};

// Installs the instance makers of this layer in the player (movie clips,
// generic characters, a movie's root clip). Safe to call more than once.
void register_display_factories();

} // namespace flint
