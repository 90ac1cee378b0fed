// The handle through which the game owns, drives and draws one movie: its
// lifecycle, finding and changing characters by name, script calls and
// events, the four touch controllers with focus, and the menu state stack
// built on top of it.
#pragma once

#include "flash/base/container.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/player/flint_root.h"
#include "flash/flint_types.h"
#include "flash/script/flint_value.h"

#include <cstdarg>
#include <cstdint>

namespace flint
{
class character;
class player;
class player_context;
class render_handler;
class root;
struct render_state;
struct filter;
} // namespace flint

class ZavovoZO
{
public:
    // Makes the render handler that draws through the game's video driver.
    using render_handler_factory = flint::render_handler* (*)(void* video_driver);
    // The texture to show instead of an exported movie bitmap, or null.
    using texture_loader = void* (*)(const char* name, int width, int height);

    struct InitializationParameters
    {
        void* video_driver = nullptr;
        texture_loader m_texture_loader = nullptr;
        int glyph_cache_width = 0;
        int glyph_cache_height = 0;
        int bitmap_glyph_cache_width = 0;
        int bitmap_glyph_cache_height = 0;
        bool glyph_flag = true;
        float glyph_scale = 1.0f;
        render_handler_factory create_render_handler = nullptr;
    };

    // One touch point as the game reports it: screen pixels, radians, and
    // 0 while up.
    struct Cursor
    {
        float x = 0;
        float y = 0;
        float rotation = 0;
        int state = 0;
    };

    struct Controller
    {
        float x = 0;
        float y = 0;
        float rotation = 0;
        int state = 0;
        flint::smart_ptr<flint::character> focused;
        flint::smart_ptr<flint::character> hovered;
        flint::smart_ptr<flint::character> cursor_clip;
        flint::smart_ptr<flint::character> pending_click;
        flint::smart_ptr<flint::character> pressed;
        bool enabled = true;
        void release_characters();
    };

    enum EventType
    {
        EVENT_FOCUS_IN = 0, EVENT_FOCUS_OUT, EVENT_CLICKED, EVENT_INPUT, EVENT_PRESS, EVENT_DRAG, EVENT_RELEASE,
        EVENT_RELEASE_OUTSIDE, EVENT_ROLL_OVER, EVENT_ROLL_OUT, EVENT_DRAG_OVER, EVENT_DRAG_OUT,
    };

    struct Event
    {
        flint::character* character = nullptr;
        const char* name = "";
        std::int32_t type = 0;
        float local_x = 0;
        float local_y = 0;
        std::int32_t reserved = 0;
        std::int32_t cursor_state = 0;
        std::int32_t input_flags = 0;
        std::int32_t controller = 0;
        std::uint8_t handled = 0;
        std::uint8_t reserved2 = 0;
    };

    class EventListener
    {
    public:
        virtual ~EventListener() = default;
        virtual void OnEvent(Event& event) = 0;
        virtual void OnFSCommand(const char* command, const char* arguments) = 0;
        virtual bool CanHandleEvent(Event&) { return true; }
    };

    // The reusable result of FindCharacters; each call overwrites it. A
    // character removed since the search reads null: removed instances are
    // recycled for new ones, so a plain pointer would name another clip.
    class CharacterIterator
    {
    public:
        int size() const { return m_list.size(); }
        flint::character* operator[](int index) const { return m_list[index].get_ptr(); }
        flint::array<flint::weak_ptr<flint::character>> m_list;
    };

    // A snapshot of the named characters under the context, by name; the
    // characters removed since it was taken are skipped.
    class SearchIndex
    {
    public:
        static constexpr int k_path_capacity = 256;
        static constexpr int k_max_levels = 32;
        static constexpr int k_max_component = 127;
        struct Entry
        {
            flint::weak_ptr<flint::character> character;
            char path[k_path_capacity] = {};
        };
        SearchIndex() = default;
        ~SearchIndex() { clear(); }
        SearchIndex(const SearchIndex&) = delete;
        SearchIndex& operator=(const SearchIndex&) = delete;
        void clear();
        void add(flint::character* ch);
        flint::character* Find(const char* path) const;
        int size() const { return m_table.size(); }

    private:
        flint::string_hash<flint::array<Entry>*> m_table;
    };

    struct DepthSearchEntry
    {
        flint::character* character;
        const char* rest;
    };
    struct DepthSearchData
    {
        flint::array<int> level_starts;
        flint::array<DepthSearchEntry> entries;
    };

    ZavovoZO();
    virtual ~ZavovoZO();
    ZavovoZO(const ZavovoZO&) = delete;
    ZavovoZO& operator=(const ZavovoZO&) = delete;

    // ---- the whole runtime
    static void Initialize(const InitializationParameters& parameters);
    static void Initialize(void* video_driver);
    static void InitializeGlyphTextureCache(int width, int height);
    static flint::player_context* CreateContext(const InitializationParameters& parameters);
    static void DestroyContext(flint::player_context* context);
    static void Finalize();
    static flint::player_context* GetDefaultContext() { return s_default_context; }
    static void SetWireFrame(bool on);
    static void SetOrientation(int orientation);
    // Names a movie command (a getURL of "FSCommand:" and the name) that the
    // listener's OnFSCommand takes; movies' other commands are dropped with a
    // log line. Names are exact and last until Finalize.
    static void RegisterFSCommand(const char* command);

    // ---- lifecycle and drawing
    virtual bool Load(const char* path, flint::player_context* context = nullptr);
    virtual void Unload();
    virtual void Update(int ms, bool catch_up);
    virtual void UpdateCursor(Cursor& cursor, int index);
    bool IsLoaded() const { return m_root.get_ptr() != nullptr; }
    void BeginDisplay();
    void Render();
    void EndDisplay();
    void SetViewport(int x, int y, int width, int height);
    void SetBounds(int x, int y, int width, int height, int scale_mode);
    flint::root* GetRoot() const { return m_root.get_ptr(); }
    // The root's movie clip.
    flint::character* GetFlashRoot() const;
    flint::player* GetPlayer() const { return m_player.get_ptr(); }
    void SetContext(flint::character* context);
    // Null once a script has removed the context clip.
    flint::character* GetContext() const { return m_context.get_ptr(); }
    const char* GetPath() const { return m_path.c_str(); }
    void FSCommand(const char* command, const char* arguments);
    void SetTextBufferingEnabled(bool on);
    void SetAutoLoadGlyphsEnabled(bool on);
    // Text fields record their glyph quads and replay them while unchanged.
    void SetRenderCachingEnabled(bool on);
    // Runs the software filter engine on the root when one exists.
    void PreRender();

    // ---- fonts, glyphs and textures; a null context is the default one
    // Empties every text field of the context's movies, closes the font
    // faces and empties the glyph atlas (after a language change).
    static void ClearFonts(flint::player_context* context);
    static void ClearGlyphTextureCaches(flint::player_context* context);
    // Lets go of the textures of the bitmaps of the context's movies.
    static void UnloadTextures(flint::player_context* context);
    // Makes every bitmap of the context's movies a texture now (and draws
    // each once into an empty rectangle when asked), so that the first
    // frames showing them upload nothing.
    static void ForceTexturesToVRAM(bool draw, flint::player_context* context);
    // Draws the glyphs the text fields below the character need (null: the
    // whole movie) into the glyph atlas ahead of their display.
    bool PreloadGlyphs(flint::character* ch);
    int PreloadGlyphs(const std::uint16_t* codes, int count, const char* font, int size, bool bold,
                      bool italic, const flint::filter* filter);
    // UTF-8 text; 0 for an empty text.
    int PreloadGlyphs(const char* text, const char* font, int size, bool bold, bool italic,
                      const flint::filter* filter);
    // The engine texture is drawn in place of the exported bitmap of that name.
    void ReplaceTexture(const char* name, void* texture);
    // The movie clip found at path gives its place to a bitmap of the texture,
    // fitted to the clip's own bounds with fit.
    void SetTexture(const char* path, void* texture, bool fit);

    // ---- finding
    flint::character* Find(const char* path);
    flint::character* Find(const char* path, flint::character* start);
    CharacterIterator& FindCharacters(flint::character* start, const char* pattern, int flags);
    SearchIndex& GetSearchIndex();

    // ---- changing
    void SetText(flint::character* ch, const char* text, bool html);
    void SetText(const char* path, const char* text, bool html);
    void FormatText(flint::character* ch, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void FormatHTML(flint::character* ch, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const char* GetText(flint::character* ch);
    void SetMember(const char* path, const char* member, const flint::as_value& value);
    void SetMember(const char* path, const char* member, int value);
    void SetMember(const char* path, const char* member, const char* value);
    void SetLocalVariable(const char* path, const char* name, const flint::as_value& value);
    flint::character* SetVisible(const char* path, bool visible);
    void SetEnabled(flint::character* ch, bool enabled);
    void SetEnabled(const char* path, bool enabled);
    void SetAlpha(flint::character* ch, float alpha);
    void SetAlpha(const char* path, float alpha);
    float GetAlpha(flint::character* ch);
    void SetColorTransform(flint::character* ch, std::uint32_t multiply, std::uint32_t add);
    void SetColorFilter(flint::character* ch, int index, std::uint32_t colour);
    void SetPosition(flint::character* ch, int x, int y);
    void SetPosition(const char* path, int x, int y);
    void GotoFrame(flint::character* ch, int frame, bool play);
    bool GotoFrame(flint::character* ch, const char* label, bool play);
    bool PlayAnim(flint::character* ch, const char* label, int unused = 0);
    int GetFrameCount(flint::character* ch);
    bool IsAnimOver(flint::character* ch);

    // ---- scripts and events
    bool InvokeASCallback(flint::character* ch, const char* method, const flint::as_value* args, int count);
    bool InvokeASCallback(const char* path, const char* method, const flint::as_value* args, int count);
    void SetEventListener(EventListener* listener) { m_listener = listener; }
    EventListener* GetEventListener() const { return m_listener; }
    void SendEvent(Event& event);
    bool RegisterDisplayCallback(flint::character* ch, void (*callback)(flint::render_state&, void*), void* data);
    void TraceHierarchy(flint::character* ch, int flags, int depth);
    void DBG_TraceContextInformation(flint::character* ch);

    // ---- input, cursors and focus
    // Controllers are numbered 0 to 3; every operation ignores other indexes.
    void UpdateInput(int flags, int index);
    void SetCursor(const char* path, int index);
    // For an index outside 0 to 3, a detached controller reset on each call:
    // what is written into it reaches nothing.
    Controller& GetController(int index);
    void SetControllerEnabled(int index, bool enabled);
    flint::character* GetCurrentCharacter(int index);
    void SetInputBehavior(int bits) { m_input_behavior = bits; }
    int GetInputBehavior() const { return m_input_behavior; }
    void SetFocus(flint::character* ch, int index);
    void SetFocus(const char* path, int index);
    void ResetFocus(int index);
    void SetFocusManual(flint::character* ch, int index);
    void ResetFocusManual(flint::character* ch, int index);
    static bool CanHandleMouseEvent(flint::character* ch);
    static bool sprite_can_handle_mouse_event_callback(flint::character* ch) { return CanHandleMouseEvent(ch); }
    flint::point GetLocalPosition(flint::character* ch, float x, float y);

    // The text buffer the format operations write into.
    static constexpr int k_string_buffer_size = 8192;
    static const char* GetStringBuffer() { return s_stringBuffer; }

protected:
    // The controllers' character references (Unload and the destructor).
    void release_controllers();
    // Whether a character is a movie clip that is enabled.
    static bool is_enabled_clip(flint::character* ch);
    static void set_clip_enabled(flint::character* ch, bool enabled);
    static bool has_label(flint::character* ch, const char* label);
    // Whether a script removed the character from its parent's display list.
    static bool left_display_list(flint::character* ch);

private:
    static constexpr int k_controller_count = 4;
    static bool is_controller_index(int index) { return index >= 0 && index < k_controller_count; }
    // Keeps the movie at play alive for one call into it. The game may unload
    // or replace the movie from a callback (a native, OnFSCommand, an event)
    // while its script still runs; the movie goes when the outermost call
    // into it returns. The root is let go before its player.
    struct movie_hold
    {
        explicit movie_hold(const ZavovoZO& fx) : player(fx.m_player), root(fx.m_root) {}
        flint::smart_ptr<flint::player> player;
        flint::smart_ptr<flint::root> root;
    };
    // Whether the movie that had player movie is still the one loaded: the
    // game's listener may unload or replace it from inside an event.
    bool same_movie(const flint::weak_ptr<flint::player>& movie) const
    {
        return movie.get_ptr() && movie.get_ptr() == m_player.get_ptr();
    }
    void send_focus_event(flint::character* ch, int type, int index);
    Event make_event(flint::character* ch, int type, int index);
    void pending_click_step();
    void format_into_buffer(const char* format, std::va_list args);

    CharacterIterator m_characters;
    SearchIndex m_search_index;
    DepthSearchData m_depth_search;
    flint::smart_ptr<flint::player> m_player;
    flint::smart_ptr<flint::root> m_root;
    flint::weak_ptr<flint::character> m_context;
    flint::rt_string m_path;
    Controller m_controllers[k_controller_count];
    Controller m_detached_controller;
    int m_input_behavior = 0;

protected:
    EventListener* m_listener = nullptr;

private:
    static flint::player_context* s_default_context;
    static char s_stringBuffer[k_string_buffer_size];
};

// The menu pages of one movie as a stack of named states.
class MenuFX : public ZavovoZO, public ZavovoZO::EventListener
{
public:
    enum Status
    {
        STATUS_NONE = 0,
        STATUS_ENTERED = 1,
        STATUS_HIDING = 2,
        STATUS_UNCOVERED = 3,
        STATUS_COVERED = 4,
    };

    class State
    {
    public:
        State(const char* name);
        virtual ~State() = default;
        virtual void OnRegister() {}
        virtual void OnEnter() {}
        virtual void OnLeave() {}
        virtual void OnShow() {}
        virtual void OnDeactivate() {}
        virtual void Update(int) {}
        virtual void UpdateCovered(int) {}
        virtual void OnEvent(ZavovoZO::Event&) {}
        virtual void OnFSCommand(const char*, const char*) {}
        virtual bool CanHandleEvent(ZavovoZO::Event&) { return true; }

        MenuFX* owner = nullptr;
        char name[64] = {};
        flint::weak_ptr<flint::character> clip;
        flint::weak_ptr<flint::character> saved_focus;
        int status = STATUS_NONE;
    };

    MenuFX();
    ~MenuFX() override;

    void Unload() override;
    void Update(int ms, bool catch_up) override;
    void OnEvent(ZavovoZO::Event& event) override;
    void OnFSCommand(const char* command, const char* arguments) override;
    bool CanHandleEvent(ZavovoZO::Event& event) override;
    virtual void SetFocusDefault();
    virtual void PushMenu(const char* name) { SetMenu(name, true); }
    virtual void SwitchMenu(const char* name) { SetMenu(name, false); }
    virtual void PopMenu();

    void RegisterState(State* state, const char* clip_path);
    void RegisterStates(State** states, int count);
    State* GetState(const char* name) const;
    State* GetCurrentState() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    bool IsStateInStack(const State* state) const;
    State* GetStateHandler(flint::character* ch) const;
    void SetMenu(const char* name, bool push);
    void PopAll();
    int GetStackSize() const { return m_stack.size(); }

private:
    flint::array<State*> m_states;
    flint::array<State*> m_stack;
    // Counts the menu changes, so a change can tell that a page's callback
    // made another one meanwhile.
    unsigned m_changes = 0;
};
