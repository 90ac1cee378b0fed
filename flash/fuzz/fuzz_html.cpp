// Lays the bytes out as the HTML text of a field with a fixed-advance font,
// then edits it with keys and draws it: the first byte picks the box width,
// flags and alignment, the rest is the text.
#include "flash/flint_log.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_edit_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

class null_render_handler : public flint::render_handler
{
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        flint::register_log_callback(nullptr);
        flint::register_display_factories();
        static null_render_handler handler;
        flint::set_render_handler(&handler);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > (1u << 16))
        return 0;
    const std::uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    flint::smart_ptr<flint::player> owner = new flint::player();
    flint::smart_ptr<flint::edit_text_character_def> def(
        new flint::edit_text_character_def(owner.get_ptr(), 20 + (control & 0x0F) * 40, 100));
    def->m_multiline = (control & 0x10) != 0;
    def->m_alignment = static_cast<flint::edit_text_character_def::alignment>((control >> 5) & 3);
    def->m_max_length = (control & 0x80) ? 40 : 0;
    for (int code = 32; code < 127; ++code)
    {
        def->m_font->m_code_table.set(static_cast<std::uint16_t>(code), static_cast<std::int16_t>(code - 32));
        def->m_font->m_advance_table.push_back(static_cast<float>(256 + (code % 7) * 128));
    }
    flint::smart_ptr<flint::character> ch(def->create_character_instance(nullptr, 1));
    flint::edit_text_character* field = static_cast<flint::edit_text_character*>(ch.get_ptr());
    if (!field)
        return 0;
    field->set_text_value(text.c_str(), true);
    field->display();
    // Plain layout of the same bytes, then a few edits driven by the text.
    field->set_text_value((text + "x").c_str(), false);
    field->on_event(flint::event_id(flint::event_id::SETFOCUS));
    for (std::size_t k = 0; k < text.size() && k < 32; ++k)
        field->on_event(flint::event_id(flint::event_id::KEY_PRESS, static_cast<std::uint8_t>(text[k])));
    field->display();

    flint::html_reader::tag_map map;
    flint::html_reader::parse_tag(&map, text);
    flint::html_reader::parse_color(text.c_str());
    return 0;
}
