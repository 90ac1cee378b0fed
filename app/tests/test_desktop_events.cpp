// The desktop window's events as the game reads them: SDL's window events,
// pumped by the desktop backend, become the navigator's window states, and
// keys the game's key codes. No display is needed: the events are posted to
// SDL's queue.
#include "platform/Platform.h"
#include "platform/bps.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

constexpr int kNoEvent = -1;
constexpr int kExit = -2;

// What the next navigator read gives: a window state, the exit request or
// nothing.
int nextNavigatorEvent()
{
    bps_event_t* event = nullptr;
    if (bps_get_event(&event, 0) != BPS_SUCCESS || !event)
        return kNoEvent;
    int result = kNoEvent;
    if (bps_event_get_domain(event) == NAVIGATOR_DOMAIN)
    {
        if (bps_event_get_code(event) == NAVIGATOR_EXIT)
            result = kExit;
        else if (bps_event_get_code(event) == NAVIGATOR_WINDOW_STATE)
            result = nav_event_get_window_state(event);
    }
    bps_event_destroy(event);
    return result;
}

class DesktopWindowEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        nl::platform::reset();
        nl::platform::setBackend(nl::platform::Backend::Desktop);
        bps_initialize();
    }
    void TearDown() override
    {
        bps_shutdown();
        nl::platform::setBackend(nl::platform::Backend::Headless);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
};

TEST_F(DesktopWindowEvents, OnlyAMinimisedOrHiddenWindowStopsRunning)
{
    // A window that another one takes the keyboard focus from is still on
    // screen: it stays in the full-screen state, so two game windows on one
    // desktop both run. Minimised or hidden, it is the tablet's invisible
    // app; shown, restored or focused again, it is back in full screen.
    const struct
    {
        const char* name;
        Uint8 windowEvent;
        int expected;
    } cases[] = {
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, kNoEvent},
        {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, NAVIGATOR_WINDOW_FULLSCREEN},
        {"minimised", SDL_WINDOWEVENT_MINIMIZED, NAVIGATOR_WINDOW_INVISIBLE},
        {"restored", SDL_WINDOWEVENT_RESTORED, NAVIGATOR_WINDOW_FULLSCREEN},
        {"hidden", SDL_WINDOWEVENT_HIDDEN, NAVIGATOR_WINDOW_INVISIBLE},
        {"shown", SDL_WINDOWEVENT_SHOWN, NAVIGATOR_WINDOW_FULLSCREEN},
        {"covered and uncovered", SDL_WINDOWEVENT_EXPOSED, kNoEvent},
        {"moved", SDL_WINDOWEVENT_MOVED, kNoEvent},
        {"pointer left", SDL_WINDOWEVENT_LEAVE, kNoEvent},
        {"closed", SDL_WINDOWEVENT_CLOSE, kExit},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.name);
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = item.windowEvent;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        EXPECT_EQ(nextNavigatorEvent(), item.expected);
        EXPECT_EQ(nextNavigatorEvent(), kNoEvent);
    }
}

// Keys that type into the sign-in's fields reach the game in its key codes
// (the Windows virtual-key numbering): letters upper case, digits, and
// backspace, which deletes; and the main menu's keys, space (its quick
// race) and F7 (its bare menu).
TEST_F(DesktopWindowEvents, TypingKeysReachTheGameInItsKeyCodes)
{
    const struct
    {
        SDL_Keycode key;
        int code;
    } cases[] = {{SDLK_a, 'A'}, {SDLK_z, 'Z'}, {SDLK_7, '7'}, {SDLK_BACKSPACE, 8}, {SDLK_RETURN, 13},
                 {SDLK_SPACE, 32},  {SDLK_F7, 118}};
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.code);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = item.key;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        bps_event_t* read = nullptr;
        ASSERT_EQ(bps_get_event(&read, 0), BPS_SUCCESS);
        ASSERT_NE(read, nullptr) << "the key reaches the game";
        EXPECT_EQ(bps_event_get_domain(read), KEY_DOMAIN);
        EXPECT_EQ(static_cast<int>(bps_event_get_code(read)), item.code);
        EXPECT_EQ(key_event_is_pressed(read), 1);
        bps_event_destroy(read);
    }
}

// What the keys type reaches the game as characters, Shift and the
// keyboard's layout applied by the desktop's text input: "p@ss_1" typed on
// a US keyboard (Shift+2 for '@', Shift+minus for '_') comes as those six
// characters, each after its key's own event (the key under '@' is '2';
// minus and Shift's partner keys have no key code of the game's and send
// none). A character outside ASCII comes whole.
TEST_F(DesktopWindowEvents, TypedTextReachesTheGameAsCharacters)
{
    const struct
    {
        SDL_Keycode key;
        const char* text;
    } typed[] = {{SDLK_p, "p"}, {SDLK_2, "@"}, {SDLK_s, "s"}, {SDLK_s, "s"},
                 {SDLK_MINUS, "_"}, {SDLK_1, "1"}, {SDLK_e, "\xc3\xa9"}};
    for (const auto& item : typed)
    {
        SDL_Event down{};
        down.type = SDL_KEYDOWN;
        down.key.state = SDL_PRESSED;
        down.key.keysym.sym = item.key;
        ASSERT_EQ(SDL_PushEvent(&down), 1) << SDL_GetError();
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::snprintf(text.text.text, sizeof text.text.text, "%s", item.text);
        ASSERT_EQ(SDL_PushEvent(&text), 1) << SDL_GetError();
    }
    std::string keys;
    std::u32string characters;
    for (;;)
    {
        bps_event_t* read = nullptr;
        ASSERT_EQ(bps_get_event(&read, 0), BPS_SUCCESS);
        if (!read)
            break;
        if (bps_event_get_domain(read) == KEY_DOMAIN)
            keys += static_cast<char>(bps_event_get_code(read));
        else if (bps_event_get_domain(read) == TEXT_DOMAIN)
            characters += static_cast<char32_t>(bps_event_get_code(read));
        bps_event_destroy(read);
    }
    EXPECT_EQ(keys, "P2SS1E");
    EXPECT_EQ(characters, U"p@ss_1\u00e9");
}

} // namespace
