/*
 * Drives Flash movies for a game: sets up the global player services, loads a movie into a handle,
 * advances and draws it, finds characters by path, changes them and calls their script handlers.
 * Initialize comes before Load, because Load falls back on the default context made there. Control
 * passes from the game through the handle to its root and player, and returns through the
 * listener. Such a callback may load or unload the movie in mid-call, so calls like Update and
 * SendEvent first take a movie_hold. Searches reuse buffers in the handle, so a new one overwrites
 * the last result.
 */
#include "flash/fx/menufx.h"

#include "flash/base/rt_file.h"
#include "flash/base/utf8.h"
#include "flash/flint_log.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_dlist.h"
#include "flash/player/flint_filter_engine.h"
#include "flash/player/flint_fscommand.h"
#include "flash/player/flint_render.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/abc/flint_disasm.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "flash/text/flint_bitmapfont.h"
#include "flash/text/flint_edit_text.h"
#include "flash/text/flint_freetype.h"
#include "flash/text/flint_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using flint::character;

// Stands in wherever a caller passes no context, and doubles as the mark that Initialize has
// already run.
flint::player_context* ZavovoZO::s_default_context = nullptr;
// One buffer for the formatted text of all handles: the next FormatText or FormatHTML overwrites
// it, so the text must be handed on before another is formatted.
char ZavovoZO::s_stringBuffer[ZavovoZO::k_string_buffer_size];

namespace
{

// Does not test whether the file could be opened; that can be learnt only from the returned
// object.
flint::rt_file* file_opener(const char* path)
{
    return new flint::rt_file(path, "rb");
}

// Finds the handle by going from the character to its player and on to the player's owner. Load
// and Unload clear that owner on the player they let go, so a late command from an old movie is
// dropped here.
void fscommand_callback_handler(character* movie, const char* command, const char* arguments)
{
    flint::player* owner = movie ? movie->get_player() : nullptr;
    ZavovoZO* fx = owner ? owner->get_owner_fx() : nullptr;
    if (fx)
        fx->FSCommand(command, arguments);
}

} // namespace

// ------------------------------------------------------------------ runtime

void ZavovoZO::Initialize(const InitializationParameters& parameters)
{
    // A second call changes nothing, and its parameters are ignored, until Finalize has cleared
    // the context.
    if (s_default_context)
        return;
    flint::register_file_opener_callback(file_opener);
    flint::register_fscommand_callback(fscommand_callback_handler);
    if (parameters.create_render_handler)
    {
        // Finalize deletes this handler, so the callback must return an object made with new and
        // leave its deletion to Finalize. A null result is accepted: setup goes on without
        // drawing.
        flint::render_handler* handler = parameters.create_render_handler(parameters.video_driver);
        flint::set_render_handler(handler);
        if (handler)
        {
            handler->open();
            handler->set_antialiased(true);
        }
    }
    if (parameters.m_texture_loader)
        flint::register_texture_loader_callback(parameters.m_texture_loader);
    flint::ensure_loaders_registered();
    flint::register_display_factories();
    flint::set_sprite_can_handle_mouse_event_callback(sprite_can_handle_mouse_event_callback);
    flint::standard_method_map_init();
    // Set last, since a non-null context makes later calls return at the top as if the whole setup
    // were done.
    s_default_context = CreateContext(parameters);
}

void ZavovoZO::Initialize(void* video_driver)
{
    flint::log_msg("%s", "ZavovoZO::Initialize(flint::video_driver* videoDriver) deprecated. Use "
                         "ZavovoZO::Initialize(InitializationParameters& parameters) instead.\n");
    InitializationParameters parameters;
    parameters.video_driver = video_driver;
    Initialize(parameters);
}

// The sizes are dropped: CreateContext takes the cache dimensions from its parameters when it
// builds the glyph providers.
void ZavovoZO::InitializeGlyphTextureCache(int, int)
{
    flint::log_msg("%s", "ZavovoZO::InitializeGlyphTextureCache(int width, int height) deprecated. Use "
                         "ZavovoZO::Initialize(InitializationParameters& parameters) instead.\n");
}

flint::player_context* ZavovoZO::CreateContext(const InitializationParameters& parameters)
{
    flint::player_context* context = new flint::player_context();
    // This reference belongs to the caller, who gives it back through DestroyContext.
    context->add_ref();
    context->set_glyph_provider(new flint::glyph_provider(parameters.glyph_cache_width, parameters.glyph_cache_height,
                                                          parameters.glyph_flag, parameters.glyph_scale));
    context->set_bitmap_glyph_provider(new flint::default_bitmap_glyph_provider(
        parameters.glyph_flag, parameters.bitmap_glyph_cache_width, parameters.bitmap_glyph_cache_height));
    return context;
}

void ZavovoZO::DestroyContext(flint::player_context* context)
{
    // Gives back one reference; the context lives on for as long as others are held.
    if (context)
        context->drop_ref();
}

void ZavovoZO::Finalize()
{
    DestroyContext(s_default_context);
    // With the pointer null again, a later Initialize runs the full setup instead of returning
    // early.
    s_default_context = nullptr;
    if (flint::render_handler* handler = flint::get_render_handler())
    {
        // The global pointer is cleared before the delete, so code that runs during the handler's
        // destruction cannot fetch it through get_render_handler.
        flint::set_render_handler(nullptr);
        delete handler;
    }
    flint::set_sprite_can_handle_mouse_event_callback(nullptr);
    flint::clear_known_fscommands();
    flint::clears_tag_loaders();
    flint::clear_shared_libs();
    flint::clear_standard_fnames();
    flint::clear_standard_method_map();
    flint::clear_standard_property_map();
    flint::clear_disasm();
}

void ZavovoZO::RegisterFSCommand(const char* command)
{
    flint::register_known_fscommand(command);
}

void ZavovoZO::SetOrientation(int orientation)
{
    // The value is not kept here: without a render handler the call has no effect, so it must come
    // after Initialize has installed one.
    if (flint::render_handler* handler = flint::get_render_handler())
        handler->set_orientation(orientation);
}

void ZavovoZO::SetWireFrame(bool on)
{
    if (flint::render_handler* handler = flint::get_render_handler())
        handler->set_wire_frame(on);
}

// ------------------------------------------------------------------ instance

void ZavovoZO::Controller::release_characters()
{
    focused = nullptr;
    hovered = nullptr;
    cursor_clip = nullptr;
    pending_click = nullptr;
    pressed = nullptr;
}

ZavovoZO::ZavovoZO() = default;

ZavovoZO::~ZavovoZO()
{
    // In a destructor a virtual call would reach this class's version in any case, and the
    // qualified name makes that plain. A derived class with more to release must do so in its own
    // destructor.
    ZavovoZO::Unload();
}

void ZavovoZO::release_controllers()
{
    for (Controller& c : m_controllers)
        c.release_characters();
    // This controller stands outside the array, so the loop above does not reach it.
    m_detached_controller.release_characters();
}

bool ZavovoZO::Load(const char* path, flint::player_context* context)
{
    if (!context)
        context = s_default_context;
    m_path = path ? path : "";
    // The focus, cursor and pressed characters belong to the movie being
    // replaced, whose definitions go with it. A script of that movie still
    // running (Load called from a callback) no longer reaches this handle.
    release_controllers();
    if (m_player)
        m_player->set_owner_fx(nullptr);
    m_root = nullptr;
    m_context = nullptr;
    m_player = new flint::player(context);
    // Set before loading, so that a command raised while the movie loads can already find its way
    // to this handle.
    m_player->set_owner_fx(this);

    // The working folder is the path up to its last separator of either kind.
    const char* text = m_path.c_str();
    // Stays null for a bare file name, and then no working folder is set.
    const char* last = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p;
    if (last)
    {
        flint::rt_string folder;
        // The extra one keeps the separator itself: in "movies/hud/main.swf" the last one is at
        // index 10, so 11 characters are copied and the folder is "movies/hud/".
        folder.resize(static_cast<int>(last - text) + 1);
        std::memcpy(folder.data(), text, static_cast<std::size_t>(last - text) + 1);
        m_player->set_workdir(folder.c_str());
    }

    m_root = flint::root::load(m_player.get_ptr(), m_path.c_str());
    if (!m_root)
    {
        // A movie that cannot be read leaves the object unloaded.
        flint::log_error("ZavovoZO::Load: can't load '%s'\n", m_path.c_str());
        m_player = nullptr;
        m_path = "";
        return false;
    }
    // Path searches begin at the root movie until SetContext names a narrower place; a new Load
    // resets that choice.
    m_context = m_root->get_root_movie();
    return true;
}

void ZavovoZO::SetContext(character* context)
{
    // Find tries this character's subtree before the whole movie, and GetSearchIndex covers
    // nothing else. With null, Find goes straight to the root movie and the index comes out empty.
    m_context = context;
}

character* ZavovoZO::GetFlashRoot() const
{
    return m_root ? m_root->get_root_movie() : nullptr;
}

void ZavovoZO::Unload()
{
    if (flint::render_handler* handler = flint::get_render_handler())
        handler->reset();
    release_controllers();
    m_root = nullptr;
    // Something else, such as a movie_hold further up the call stack, may keep the player alive
    // after this. Without its owner pointer it can no longer call into this handle.
    if (m_player)
        m_player->set_owner_fx(nullptr);
    m_player = nullptr;
    m_path = "";
    m_context = nullptr;
}

void ZavovoZO::Update(int ms, bool catch_up)
{
    // A script run by advance may call Load or Unload on this handle. Working through the hold
    // keeps the call on the movie it started with.
    const movie_hold hold(*this);
    if (!hold.root)
        return;
    // Milliseconds become seconds: 33 gives 0.033.
    hold.root->advance(static_cast<float>(ms) / 1000.0f, catch_up);
    // If the players differ, a script replaced or unloaded the movie during advance, and the click
    // step must not run on the newcomer. Bit 0x40 of the input behaviour turns the step off
    // altogether; it also stops SetEnabled from playing its animations.
    if (!(m_input_behavior & 0x40) && hold.player.get_ptr() == m_player.get_ptr())
        pending_click_step();
}

void ZavovoZO::BeginDisplay()
{
    const movie_hold hold(*this);
    if (hold.root)
        hold.root->begin_display();
}

void ZavovoZO::Render()
{
    const movie_hold hold(*this);
    if (hold.root)
        hold.root->display();
}

void ZavovoZO::EndDisplay()
{
    const movie_hold hold(*this);
    if (hold.root)
        hold.root->end_display();
}

void ZavovoZO::SetViewport(int x, int y, int width, int height)
{
    flint::smart_ptr<flint::root> root = m_root;
    if (root)
        root->set_display_viewport(x, y, width, height);
}

void ZavovoZO::SetBounds(int x, int y, int width, int height, int scale_mode)
{
    flint::smart_ptr<flint::root> root = m_root;
    if (root)
        root->set_display_bounds(x, y, width, height, static_cast<flint::scale_mode>(scale_mode));
}

void ZavovoZO::FSCommand(const char* command, const char* arguments)
{
    // Null strings are replaced by empty ones, so the listener can read both arguments without a
    // test.
    if (m_listener)
        m_listener->OnFSCommand(command ? command : "", arguments ? arguments : "");
}

void ZavovoZO::SetTextBufferingEnabled(bool on)
{
    // The setting goes to the loaded root and is not remembered by the handle. It has no effect
    // before Load and must be given again after another one, as Load makes a new root. The same
    // holds for glyph loading and, on the player, for render caching below.
    if (m_root)
        m_root->set_text_buffering(on);
}

void ZavovoZO::SetAutoLoadGlyphsEnabled(bool on)
{
    if (m_root)
        m_root->set_auto_load_glyphs(on);
}

void ZavovoZO::SetRenderCachingEnabled(bool on)
{
    if (m_player)
        m_player->set_render_caching(on);
}

void ZavovoZO::PreRender()
{
    if (flint::filter_engine::s_instance && m_root)
        flint::filter_engine::s_instance->run(m_root.get_ptr());
}

// Works on the whole context, not on one handle: the edit texts of its owned movies are emptied,
// then both glyph providers drop their fonts. The old texts are not put back, so the game has to
// set them again.
void ZavovoZO::ClearFonts(flint::player_context* context)
{
    if (!context)
        context = s_default_context;
    if (!context)
        return;
    const flint::array<flint::player*>& players = context->get_players();
    for (int k = 0; k < players.size(); ++k)
    {
        // A player whose handle has let it go has no owner and is passed over.
        ZavovoZO* owner = players[k]->get_owner_fx();
        character* start = owner ? owner->GetFlashRoot() : nullptr;
        if (!start)
            continue;
        CharacterIterator& list = owner->FindCharacters(start, nullptr, 0);
        for (int c = 0; c < list.size(); ++c)
        {
            // The result list holds weak pointers, so a character that goes away while earlier
            // texts are being emptied can come back as null.
            character* ch = list[c];
            if (ch && ch->is(flint::AS_EDIT_TEXT))
                ch->set_text_value("", false);
        }
    }
    if (flint::glyph_provider* provider = context->get_glyph_provider())
        provider->clear_fonts();
    if (flint::bitmap_glyph_provider* bitmaps = context->get_bitmap_glyph_provider())
        bitmaps->clear_fonts();
}

// Resets the two glyph atlases but, unlike ClearFonts, leaves the fonts and the texts in the
// movies alone.
void ZavovoZO::ClearGlyphTextureCaches(flint::player_context* context)
{
    if (!context)
        context = s_default_context;
    flint::glyph_provider* provider = context ? context->get_glyph_provider() : nullptr;
    if (flint::texture_cache* atlas = provider ? provider->get_texture_cache() : nullptr)
        atlas->reset();
    flint::bitmap_glyph_provider* bitmaps = context ? context->get_bitmap_glyph_provider() : nullptr;
    if (flint::texture_cache* atlas = bitmaps ? bitmaps->get_texture_cache() : nullptr)
        atlas->reset();
}

// Reaches the bitmaps of the movies on the context through their definitions. The glyph atlases
// are not touched; ClearGlyphTextureCaches deals with those.
void ZavovoZO::UnloadTextures(flint::player_context* context)
{
    if (!context)
        context = s_default_context;
    if (!context)
        return;
    const flint::array<flint::player*>& players = context->get_players();
    for (int k = 0; k < players.size(); ++k)
    {
        flint::root* movie_root = players[k]->get_root();
        flint::movie_def_impl* def = movie_root ? movie_root->get_movie_definition() : nullptr;
        for (int b = 0; def && b < def->get_bitmap_info_count(); ++b)
            if (flint::bitmap_info* bitmap = def->get_bitmap_info(b))
                bitmap->unlayout();
    }
}

// Lays out both glyph atlases and then the bitmaps of the movies on the context, so that this work
// is done now rather than during play. With draw set, each bitmap is also passed once to the
// render handler.
void ZavovoZO::ForceTexturesToVRAM(bool draw, flint::player_context* context)
{
    if (!context)
        context = s_default_context;
    if (!context)
        return;
    flint::glyph_provider* provider = context->get_glyph_provider();
    flint::texture_cache* atlas = provider ? provider->get_texture_cache() : nullptr;
    if (flint::bitmap_info* bitmap = atlas ? atlas->get_bitmap() : nullptr)
        bitmap->layout();
    flint::bitmap_glyph_provider* bitmaps = context->get_bitmap_glyph_provider();
    flint::texture_cache* bitmap_atlas = bitmaps ? bitmaps->get_texture_cache() : nullptr;
    if (flint::bitmap_info* bitmap = bitmap_atlas ? bitmap_atlas->get_bitmap() : nullptr)
        bitmap->layout();
    flint::render_handler* handler = flint::get_render_handler();
    const flint::array<flint::player*>& players = context->get_players();
    for (int k = 0; k < players.size(); ++k)
    {
        flint::smart_ptr<flint::root> movie_root = players[k]->get_root();
        flint::movie_def_impl* def = movie_root ? movie_root->get_movie_definition() : nullptr;
        if (!def)
            continue;
        // Drawing has to stand between begin_display and end_display of the same root, so the pair
        // encloses this movie's bitmaps.
        if (draw)
            movie_root->begin_display();
        for (int b = 0; b < def->get_bitmap_info_count(); ++b)
        {
            flint::bitmap_info* bitmap = def->get_bitmap_info(b);
            if (!bitmap)
                continue;
            bitmap->layout();
            if (draw && handler)
                handler->draw_bitmap(flint::matrix(), bitmap, flint::rect{}, flint::rect{0, 1, 0, 1},
                                     flint::rgba(255, 255, 255, 255));
        }
        if (draw)
            movie_root->end_display();
    }
}

// Null means the whole movie. An edit text is handled by itself; for another character its subtree
// is searched for edit texts. True says that there was somewhere to start, even if no edit text
// was found.
bool ZavovoZO::PreloadGlyphs(character* ch)
{
    character* start = ch ? ch : GetFlashRoot();
    if (!start)
        return false;
    if (start->is(flint::AS_EDIT_TEXT))
    {
        static_cast<flint::edit_text_character*>(start)->preload_glyphs();
        return true;
    }
    CharacterIterator& list = FindCharacters(start, nullptr, 0);
    for (int c = 0; c < list.size(); ++c)
        if (list[c] && list[c]->is(flint::AS_EDIT_TEXT))
            static_cast<flint::edit_text_character*>(list[c])->preload_glyphs();
    return true;
}

int ZavovoZO::PreloadGlyphs(const std::uint16_t* codes, int count, const char* font, int size, bool bold,
                            bool italic, const flint::filter* filter)
{
    // The temporary font below is built for the player, so nothing can be preloaded before a
    // successful Load.
    if (!m_player)
        return 0;
    flint::smart_ptr<flint::font> f(new flint::font(m_player.get_ptr()));
    f->m_is_bold = bold;
    f->m_is_italic = italic;
    f->m_name = font ? font : "";
    return flint::preload_glyph_codes(m_player->get_context(), codes, count, f.get_ptr(), size, filter);
}

int ZavovoZO::PreloadGlyphs(const char* text, const char* font, int size, bool bold, bool italic,
                            const flint::filter* filter)
{
    flint::array<std::uint16_t> codes;
    const char* cursor = text ? text : "";
    // Decoding ends at code 0, the string's terminator. The count is of characters, not bytes: the
    // three UTF-8 bytes of "Aé" give two codes, 0x41 and 0xE9.
    while (const std::uint32_t code = flint::decode_next_unicode_character(&cursor))
        codes.push_back(static_cast<std::uint16_t>(code));
    if (codes.empty())
        return 0;
    return PreloadGlyphs(codes.data(), codes.size(), font, size, bold, italic, filter);
}

// Changes the bitmap in the movie's definition, found by its export name, so whatever draws from
// that bitmap gets the new texture. SetTexture instead replaces a single clip.
void ZavovoZO::ReplaceTexture(const char* name, void* texture)
{
    flint::movie_def_impl* def = m_root ? m_root->get_movie_definition() : nullptr;
    flint::character_def* resource = def && name ? def->get_exported_resource(name) : nullptr;
    if (!resource || !resource->is(flint::TYPE_BITMAP_CHARACTER))
        return;
    if (flint::bitmap_info* info = static_cast<flint::bitmap_character*>(resource)->get_bitmap_info())
        info->set_texture(texture);
}

void ZavovoZO::SetTexture(const char* path, void* texture, bool fit)
{
    flint::sprite_instance* clip = flint::cast_to<flint::sprite_instance>(Find(path));
    flint::render_handler* handler = flint::get_render_handler();
    if (!clip || !handler)
        return;
    flint::smart_ptr<flint::bitmap_info> info = handler->create_bitmap_info_texture(texture);
    if (!info)
        return;
    flint::rect bounds;
    if (fit)
    {
        // The clip's bounds in its own coordinates.
        flint::rect placed;
        // These bounds include the clip's own placement, which the inverse matrix takes out again:
        // a clip scaled by 2 with placed bounds 200 wide gives 100.
        clip->get_bound(&placed);
        flint::matrix inverse;
        inverse.set_inverse(clip->get_matrix());
        bounds.enclose_transformed_rect(inverse, placed);
    }
    flint::smart_ptr<flint::bitmap_character> bitmap = new flint::bitmap_character(info.get_ptr(), fit ? &bounds : nullptr);
    // The clip itself gives way to the bitmap character, so a pointer to the old clip should not
    // be used to reach the picture. Without fit, the bitmap character receives no bounds.
    clip->replace_me(bitmap.get_ptr());
}

// ------------------------------------------------------------------ finding

character* ZavovoZO::Find(const char* path)
{
    if (!path || !m_root)
        return nullptr;
    // The context goes first, so when a name occurs more than once in the movie, the one inside
    // the context is found.
    if (character* context = m_context.get_ptr())
        if (character* found = Find(path, context))
            return found;
    character* flash_root = GetFlashRoot();
    if (character* found = Find(path, flash_root))
        return found;
    // The last resort is the movie's own target lookup. It may yield an object that is no
    // character, which is refused here but accepted by member_target.
    flint::as_object* target = flash_root ? flash_root->find_target(path) : nullptr;
    return target && target->is(flint::AS_CHARACTER) ? static_cast<character*>(target) : nullptr;
}

// A character that does not match hands the unchanged path to its children, so levels may be left
// out: "menu.ok" finds root > menu > panel > ok. A match hands on just the part after the dot. The
// start itself can match, and the entries point into the path, which must stay unchanged during
// the search.
character* ZavovoZO::Find(const char* path, character* start)
{
    if (!path || !start)
        return nullptr;
    flint::array<int>& starts = m_depth_search.level_starts;
    flint::array<DepthSearchEntry>& entries = m_depth_search.entries;
    starts.clear();
    entries.clear();
    starts.push_back(0);
    entries.push_back(DepthSearchEntry{start, path});
    // Breadth first: the shallowest match wins, and each entry carries the
    // part of the path its subtree still has to match.
    for (int level = 0; level < starts.size(); ++level)
    {
        // A level is the range from begin to end, and children are appended behind it. With one
        // start and three children, level 0 is entry 0 and level 1 is entries 1 to 3. An empty
        // range means that the previous level had no children.
        const int begin = starts[level];
        const int end = entries.size();
        if (begin == end)
            break;
        starts.push_back(end);
        for (int k = begin; k < end; ++k)
        {
            // Both values are copied out first, because the push_back below may move the array's
            // storage.
            character* ch = entries[k].character;
            const char* rest = entries[k].rest;
            const char* dot = std::strchr(rest, '.');
            const std::size_t length = dot ? static_cast<std::size_t>(dot - rest) : std::strlen(rest);
            const flint::rt_string& name = ch->get_name();
            const char* child_rest = rest;
            // Length and bytes must both agree, so "menu" does not match "menu2", and upper and
            // lower case differ.
            if (static_cast<std::size_t>(name.size()) == length && std::memcmp(name.c_str(), rest, length) == 0)
            {
                if (!dot)
                    return ch;
                child_rest = dot + 1;
            }
            if (!ch->is(flint::AS_SPRITE))
                continue;
            flint::display_list* list = ch->get_display_list();
            for (int c = 0; list && c < list->size(); ++c)
                entries.push_back(DepthSearchEntry{list->get_character(c), child_rest});
        }
    }
    return nullptr;
}

// Flag 1 skips invisible characters and flag 2 disabled clips, in both cases with everything below
// them. Flag 4 leaves out unnamed characters but still visits their children. The pattern may
// occur anywhere in the name, and null accepts all names. The returned list is a member, emptied
// by the next call on this handle.
ZavovoZO::CharacterIterator& ZavovoZO::FindCharacters(character* start, const char* pattern, int flags)
{
    flint::array<flint::weak_ptr<character>>& out = m_characters.m_list;
    out.clear();
    if (!start)
        return m_characters;
    // Pre-order with an explicit stack: movies can nest deeply.
    flint::array<character*> stack;
    stack.push_back(start);
    while (!stack.empty())
    {
        character* ch = stack.back();
        stack.resize(stack.size() - 1);
        if ((flags & 1) && !ch->get_visible())
            continue;
        const bool is_clip = ch->is(flint::AS_SPRITE);
        if ((flags & 2) && is_clip && !is_enabled_clip(ch))
            continue;
        const char* name = ch->get_name().c_str();
        if ((!pattern || std::strstr(name, pattern)) && !((flags & 4) && !*name))
            out.push_back(ch);
        if (!is_clip)
            continue;
        flint::display_list* list = ch->get_display_list();
        // Pushed from last to first so that they are popped in display order: with children a and
        // b, a and its subtree come out before b.
        for (int c = list ? list->size() - 1 : -1; c >= 0; --c)
            stack.push_back(list->get_character(c));
    }
    return m_characters;
}

void ZavovoZO::SearchIndex::clear()
{
    // The table holds plain pointers to arrays made in add, so they must be destroyed before the
    // table forgets them.
    for (auto it = m_table.begin(); it != m_table.end(); ++it)
        flint::destruct(it->second);
    m_table.clear();
}

void ZavovoZO::SearchIndex::add(character* ch)
{
    flint::array<Entry>* list = nullptr;
    // Characters of the same name share one array, in the order they were added; Find tells them
    // apart by their paths.
    if (!m_table.get(ch->get_name(), &list) || !list)
    {
        list = new (swf::MemHint_None) flint::array<Entry>();
        if (!list)
            return;
        m_table.set(ch->get_name(), list);
    }
    Entry entry;
    entry.character = ch;
    const char* names[k_max_levels];
    int count = 0;
    // Collected from the character upwards, leaving out unnamed ancestors. At k_max_levels names
    // the walk stops, so the outermost ones are lost and the character's own name is kept.
    for (character* c = ch; c && count < k_max_levels; c = c->get_parent())
        if (c->get_name().size() > 0)
            names[count++] = c->get_name().c_str();
    int used = 0;
    // Written from the outermost name inwards: the names "ok" and "menu" become "menu.ok", with
    // used going from 0 to 4 and then to 7.
    for (int k = count - 1; k >= 0; --k)
    {
        const int written = std::snprintf(entry.path + used, sizeof entry.path - static_cast<std::size_t>(used),
                                          "%s%s", used ? "." : "", names[k]);
        if (written < 0)
            break;
        used += written;
        // snprintf returns the length it wanted to write, which may exceed the room left. Pulling
        // used back to the last index keeps the terminator below inside the array.
        if (used >= k_path_capacity - 1)
        {
            used = k_path_capacity - 1;
            break;
        }
    }
    entry.path[used] = 0;
    list->push_back(entry);
}

character* ZavovoZO::SearchIndex::Find(const char* path) const
{
    if (!path)
        return nullptr;
    const char* last_dot = std::strrchr(path, '.');
    // The last component is the key, as add files a character under its own name; the components
    // before it are then checked against the stored path.
    const char* key = last_dot ? last_dot + 1 : path;
    flint::array<Entry>* list = nullptr;
    if (!m_table.get(flint::rt_string(key), &list) || !list)
        return nullptr;
    for (int e = 0; e < list->size(); ++e)
    {
        const Entry& entry = (*list)[e];
        character* const ch = entry.character.get_ptr();
        // The index does not follow the movie, so a character may have gone since it was built.
        if (!ch)
            continue;
        const std::size_t path_length = std::strlen(entry.path);
        const char* at = entry.path;
        const char* query = path;
        // Every component is searched after the previous one's match; the
        // scan stops at the query's end.
        while (*query)
        {
            const char* dot = std::strchr(query, '.');
            std::size_t length = dot ? static_cast<std::size_t>(dot - query) : std::strlen(query);
            // A longer component is cut to what the local buffer holds beside its terminator.
            if (length > static_cast<std::size_t>(k_max_component))
                length = k_max_component;
            char component[k_max_component + 1];
            std::memcpy(component, query, length);
            component[length] = 0;
            const char* match = std::strstr(at, component);
            if (!match)
                break;
            at = match + length;
            // A hit must end exactly where the stored path ends. For "menu.ok" against
            // "menu.panel.ok", "menu" moves at to 4 and "ok" moves it to 13, the full length, so
            // the character is returned.
            if (static_cast<std::size_t>(at - entry.path) == path_length)
                return ch;
            if (!dot)
                break;
            query = dot + 1;
        }
    }
    return nullptr;
}

// Rebuilds the index with a full walk of the context, so fetch it once for a series of lookups and
// again after the movie has changed. It is one object per handle: an earlier reference sees the
// new contents.
ZavovoZO::SearchIndex& ZavovoZO::GetSearchIndex()
{
    m_search_index.clear();
    if (character* context = m_context.get_ptr())
    {
        // Flag 4 drops unnamed characters, which have no key to be filed under.
        CharacterIterator& list = FindCharacters(context, nullptr, 4);
        for (int k = 0; k < list.size(); ++k)
            m_search_index.add(list[k]);
    }
    return m_search_index;
}

// ------------------------------------------------------------------ changing

void ZavovoZO::SetText(character* ch, const char* text, bool html)
{
    // Other kinds of character are ignored, so a path leading to a clip changes nothing. Null text
    // empties the field.
    if (ch && ch->is(flint::AS_EDIT_TEXT))
        ch->set_text_value(text ? text : "", html);
}

void ZavovoZO::SetText(const char* path, const char* text, bool html)
{
    SetText(Find(path), text, html);
}

void ZavovoZO::format_into_buffer(const char* format, std::va_list args)
{
    // Truncates at the buffer's end instead of writing past it.
    const int written = std::vsnprintf(s_stringBuffer, sizeof s_stringBuffer, format ? format : "", args);
    // A formatting error gives an empty text rather than what an earlier call left in the buffer.
    if (written < 0)
        s_stringBuffer[0] = 0;
}

void ZavovoZO::FormatText(character* ch, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    format_into_buffer(format, args);
    va_end(args);
    SetText(ch, s_stringBuffer, false);
}

void ZavovoZO::FormatHTML(character* ch, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    format_into_buffer(format, args);
    va_end(args);
    SetText(ch, s_stringBuffer, true);
}

const char* ZavovoZO::GetText(character* ch)
{
    // Null means that this is no edit text, which keeps it apart from a field whose text is empty.
    if (!ch || !ch->is(flint::AS_EDIT_TEXT))
        return nullptr;
    // Shared by all handles: the returned pointer is good until the next GetText, so copy the text
    // to keep it longer.
    static flint::rt_string s_text;
    flint::as_value value;
    ch->get_member("text", &value);
    flint::rt_string buffer;
    s_text = value.to_string(buffer);
    return s_text.c_str();
}

namespace
{

// Falls back on the root's target lookup without asking for a character, so members can also be
// set on plain script objects that Find refuses.
flint::as_object* member_target(ZavovoZO& fx, const char* path)
{
    if (character* found = fx.Find(path))
        return found;
    character* root = fx.GetFlashRoot();
    return root && path ? root->find_target(path) : nullptr;
}

} // namespace

void ZavovoZO::SetMember(const char* path, const char* member, const flint::as_value& value)
{
    // Setting a member can run script, which may unload the movie before the call returns.
    const movie_hold hold(*this);
    flint::as_object* target = member_target(*this, path);
    if (target && member)
        target->set_member(flint::rt_stringi(member), value);
}

void ZavovoZO::SetMember(const char* path, const char* member, int value)
{
    SetMember(path, member, flint::as_value(value));
}

void ZavovoZO::SetMember(const char* path, const char* member, const char* value)
{
    SetMember(path, member, flint::as_value(value ? value : ""));
}

void ZavovoZO::SetLocalVariable(const char* path, const char* name, const flint::as_value& value)
{
    flint::as_object* target = member_target(*this, path);
    // Locals live in a clip's environment, so a target that is not a sprite is left alone.
    if (!target || !name || !target->is(flint::AS_SPRITE))
        return;
    if (flint::as_environment* env = target->get_environment())
        env->set_local(flint::rt_string(name), value);
}

// Returns the character so that the caller can see whether the path was found, and use it without
// a second search.
character* ZavovoZO::SetVisible(const char* path, bool visible)
{
    character* ch = Find(path);
    if (ch)
        ch->set_visible(visible);
    return ch;
}

void ZavovoZO::SetEnabled(character* ch, bool enabled)
{
    if (!ch || !ch->is(flint::AS_SPRITE))
        return;
    const movie_hold hold(*this);
    // Animations play only on a real change, so repeating the same state does not restart them.
    // They also need bit 0x40 of the input behaviour to be clear. A clip without an "activated"
    // label plays "focus_out" instead.
    if (is_enabled_clip(ch) != enabled && !(m_input_behavior & 0x40))
    {
        if (!enabled)
            PlayAnim(ch, "disabled");
        else if (!PlayAnim(ch, "activated"))
            PlayAnim(ch, "focus_out");
    }
    // Applied after the animation choice, which compares with the old state, and also when the
    // animations are turned off.
    set_clip_enabled(ch, enabled);
}

void ZavovoZO::SetEnabled(const char* path, bool enabled)
{
    SetEnabled(Find(path), enabled);
}

void ZavovoZO::SetAlpha(character* ch, float alpha)
{
    if (!ch)
        return;
    // Starts from a fresh transform, so colour multipliers and addends set earlier on the
    // character are replaced too, not just its alpha.
    flint::cxform cx;
    // 0 is transparent and 1 opaque, with no clamping; infinity and NaN become 0.
    cx.m_[3][0] = std::isfinite(alpha) ? alpha : 0.0f;
    ch->set_cxform(cx);
}

void ZavovoZO::SetAlpha(const char* path, float alpha)
{
    SetAlpha(Find(path), alpha);
}

float ZavovoZO::GetAlpha(character* ch)
{
    // Null gives 0, the same as a fully transparent character.
    return ch ? ch->get_cxform().m_[3][0] : 0.0f;
}

void ZavovoZO::SetColorTransform(character* ch, std::uint32_t m, std::uint32_t a)
{
    if (!ch)
        return;
    flint::cxform cx;
    // Both values are packed with alpha in the top byte, then red, green and blue. The first
    // column multiplies on a scale of 0 to 1: 0xFF804020 gives red 0.50, green 0.25, blue 0.13 and
    // alpha 1.
    cx.m_[0][0] = static_cast<float>((m >> 16) & 255) / 255.0f;
    cx.m_[1][0] = static_cast<float>((m >> 8) & 255) / 255.0f;
    cx.m_[2][0] = static_cast<float>(m & 255) / 255.0f;
    cx.m_[3][0] = static_cast<float>(m >> 24) / 255.0f;
    // The second column is added and stays on the scale of 0 to 255: 0x00100000 adds 16 to red.
    cx.m_[0][1] = static_cast<float>((a >> 16) & 255);
    cx.m_[1][1] = static_cast<float>((a >> 8) & 255);
    cx.m_[2][1] = static_cast<float>(a & 255);
    cx.m_[3][1] = static_cast<float>(a >> 24);
    ch->set_cxform(cx);
}

void ZavovoZO::SetColorFilter(character* ch, int index, std::uint32_t colour)
{
    if (!ch)
        return;
    const flint::effect& current = ch->get_effect();
    if (index < 0 || index >= current.m_filters.size())
        return;
    flint::effect copy;
    // The current effect is read-only, so a copy is changed and handed back whole. Blend mode and
    // the other filters must be carried over or they would be lost.
    copy.m_blend_mode = current.m_blend_mode;
    copy.m_filters = current.m_filters;
    flint::filter& f = copy.m_filters[index];
    // The colour is written for these two filter ids; a filter with another id goes back
    // unchanged.
    if (f.m_id == 0 || f.m_id == 2)
        f.m_color = colour;
    ch->set_effect(copy);
}

void ZavovoZO::SetPosition(character* ch, int x, int y)
{
    if (!ch)
        return;
    const flint::matrix& current = ch->get_matrix();
    flint::matrix m;
    // Scale and rotation are taken over from the current matrix; the translation alone is
    // replaced.
    m.set_scale_rotation(current.get_x_scale(), current.get_y_scale(), current.get_rotation());
    // Positions are stored in twips, 20 to a pixel, so x = 10 becomes 200. Multiplying as float
    // avoids the integer overflow that a very large x would cause.
    const float tx = 20.0f * static_cast<float>(x);
    const float ty = 20.0f * static_cast<float>(y);
    m.m_[0][2] = std::isfinite(tx) ? tx : 0.0f;
    m.m_[1][2] = std::isfinite(ty) ? ty : 0.0f;
    ch->set_matrix(m);
}

void ZavovoZO::SetPosition(const char* path, int x, int y)
{
    SetPosition(Find(path), x, y);
}

void ZavovoZO::GotoFrame(character* ch, int frame, bool play)
{
    if (!ch || !ch->is(flint::AS_SPRITE))
        return;
    ch->goto_frame(frame);
    // Set after the jump, so the requested state holds whatever the jump itself did to it.
    ch->set_play_state(play ? character::PLAY : character::STOP);
}

bool ZavovoZO::GotoFrame(character* ch, const char* label, bool play)
{
    if (!ch || !ch->is(flint::AS_SPRITE) || !label)
        return false;
    flint::sprite_instance* clip = static_cast<flint::sprite_instance*>(ch);
    int frame = -1;
    flint::movie_definition_sub* def = clip->get_movie_definition();
    // The label is looked up before anything moves, so false means that the clip is still where it
    // was.
    if (!def || !def->get_labeled_frame(label, &frame))
        return false;
    clip->goto_labeled_frame(label);
    clip->set_play_state(play ? character::PLAY : character::STOP);
    return true;
}

// The last argument is ignored. The result tells the caller whether the label exists, which
// SetEnabled uses to try a second one.
bool ZavovoZO::PlayAnim(character* ch, const char* label, int)
{
    return GotoFrame(ch, label, true);
}

bool ZavovoZO::has_label(character* ch, const char* label)
{
    if (!ch || !ch->is(flint::AS_SPRITE))
        return false;
    flint::movie_definition_sub* def = static_cast<flint::sprite_instance*>(ch)->get_movie_definition();
    int frame = -1;
    return def && def->get_labeled_frame(label, &frame);
}

int ZavovoZO::GetFrameCount(character* ch)
{
    return ch && ch->is(flint::AS_SPRITE) ? ch->get_frame_count() : 0;
}

bool ZavovoZO::IsAnimOver(character* ch)
{
    // Frames count from 0, so a clip of 10 frames is over at frame 9, and a clip of one frame from
    // the start. For null or a character that is no clip the answer is false.
    return ch && ch->is(flint::AS_SPRITE) && ch->get_current_frame() >= ch->get_frame_count() - 1;
}

// ------------------------------------------------------------------ scripts and events

bool ZavovoZO::left_display_list(character* ch)
{
    // Without a parent, or with a parent that has no display list, a character does not count as
    // removed; this lets the root movie through.
    character* parent = ch->get_parent();
    flint::display_list* list = parent ? parent->get_display_list() : nullptr;
    return list && list->get_character_by_ptr(ch) < 0;
}

bool ZavovoZO::InvokeASCallback(character* ch, const char* method, const flint::as_value* args, int count)
{
    if (!ch || !method)
        return false;
    // A clip its script removed (the game may still hold it, as a focus or a
    // press) runs no handler: it may have left the object heap, and an
    // environment made for it now would hold it in a cycle nothing collects.
    if (left_display_list(ch))
        return false;
    // Script runs in a clip's environment. Another kind of character borrows its parent's, and the
    // parent must still be on display as well.
    character* owner = ch;
    if (!ch->is(flint::AS_SPRITE))
    {
        owner = ch->get_parent();
        if (!owner || !owner->is(flint::AS_SPRITE) || left_display_list(owner))
            return false;
    }
    flint::as_environment* env = owner->get_environment();
    if (!env)
        return false;
    const movie_hold movie(*this);
    // The handler may remove this very character, so a reference is held until the call is over.
    flint::smart_ptr<character> hold(ch);
    // The method is called on the character itself, even when the environment is its parent's.
    flint::call_method(env, ch, method, args, count);
    // True says that the call was made; whether the character has such a method is not reported.
    return true;
}

bool ZavovoZO::InvokeASCallback(const char* path, const char* method, const flint::as_value* args, int count)
{
    return InvokeASCallback(Find(path), method, args, count);
}

void ZavovoZO::SendEvent(Event& event)
{
    // Indexed by the event's type, so the order must match the type values. A null entry has no
    // script handler and goes to the listener alone.
    static const char* const handlers[] = {
        "on_focus_in", "on_focus_out", "on_clicked", nullptr, "onPress", nullptr,
        "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut",
    };
    // Without a listener the script handlers are not called either.
    if (!m_listener)
        return;
    const movie_hold hold(*this);
    const flint::weak_ptr<flint::player> movie = m_player.get_ptr();
    // The listener comes first and can set handled to keep the event from the script.
    m_listener->OnEvent(event);
    // A listener that unloaded or replaced the movie leaves no script to run.
    if (event.handled || !same_movie(movie))
        return;
    // Types outside the table are left to the listener.
    if (event.type >= 0 && event.type < static_cast<int>(sizeof handlers / sizeof handlers[0]) &&
        handlers[event.type])
        InvokeASCallback(event.character, handlers[event.type], nullptr, 0);
}

bool ZavovoZO::RegisterDisplayCallback(character* ch, void (*callback)(flint::render_state&, void*), void* data)
{
    if (!ch)
        return false;
    // The data pointer is passed on as it is, so what it points to must last for as long as the
    // callback can run.
    ch->set_display_callback(callback, data);
    return true;
}

void ZavovoZO::DBG_TraceContextInformation(character* ch)
{
    CharacterIterator& list = FindCharacters(ch, nullptr, 0);
    for (int k = 0; k < list.size(); ++k)
    {
        std::printf("Found child named %s\n", list[k]->get_name().c_str());
        if (list[k]->is(flint::AS_SPRITE))
            std::printf("child is a sprite ...\n");
    }
}

// Null starts at the root movie. Flag 1 skips characters that are invisible or have a world alpha
// of 0, and flag 8 those that need no advance, in both cases with their subtrees. The heading is
// logged for depth 0 only.
void ZavovoZO::TraceHierarchy(character* ch, int flags, int depth)
{
    if (!ch)
        ch = GetFlashRoot();
    if (!ch)
        return;
    if (depth == 0)
        flint::log_msg("Hierarchy:\n");
    // Walked with an explicit stack of (character, depth).
    struct item
    {
        character* ch;
        int depth;
    };
    flint::array<item> stack;
    stack.push_back(item{ch, depth});
    while (!stack.empty())
    {
        item it = stack.back();
        stack.resize(stack.size() - 1);
        character* c = it.ch;
        if ((flags & 1) && (!c->get_visible() || c->get_world_cxform().m_[3][0] == 0.0f))
            continue;
        if ((flags & 8) && !c->get_need_advance())
            continue;
        char indent[3 * 64 + 1];
        // Three spaces a level, so depth 2 gives 6. From depth 64 on it stays at 192, which with
        // the terminator fills the buffer exactly.
        const int spaces = it.depth < 64 ? 3 * it.depth : 3 * 64;
        std::memset(indent, ' ', static_cast<std::size_t>(spaces));
        indent[spaces] = 0;
        // Cut to what %x prints, so on a 64-bit platform it helps to tell characters apart but is
        // not a full address.
        const unsigned address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(c));
        if (c->is(flint::AS_EDIT_TEXT))
            flint::log_msg("%s edit: '%s' text='%s' @ 0x%x\n", indent, c->get_name().c_str(), GetText(c), address);
        else if (c->is(flint::AS_SPRITE))
        {
            flint::log_msg("%s sprite: '%s' f=%d %s @ 0x%x\n", indent, c->get_name().c_str(),
                           c->get_current_frame(), c->get_play_state() == character::STOP ? "STOP" : "PLAY",
                           address);
            flint::display_list* list = c->get_display_list();
            // Pushed from last to first, so that the log lists children in display order, each
            // followed by its own subtree.
            for (int k = list ? list->size() - 1 : -1; k >= 0; --k)
                stack.push_back(item{list->get_character(k), it.depth + 1});
        }
        else
            flint::log_msg("%s ch: '%s' @ 0x%x\n", indent, c->get_name().c_str(), address);
    }
}
