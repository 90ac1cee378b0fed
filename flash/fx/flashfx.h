// The movie-to-game bridge: the natives movies call by name (sounds,
// localised strings, language, key and cursor state, shared game data),
// answered by virtual operations the game overrides, and the calls that pass
// key, controller and cursor state into the movie.
#pragma once

#include "flash/fx/menufx.h"
#include "flash/script/flint_value.h"

namespace flint
{

class as_object;

class FlashFX : public ZavovoZO, public ZavovoZO::EventListener
{
public:
    struct SoundEvent
    {
        // Empty when the script named no sound (stop all).
        const char* name = "";
        float number = 1.0f;
        bool flag = false;
    };
    struct KeyState
    {
        int a = 0, b = 0, c = 0;
    };
    struct ControllerState
    {
        int value = 0;
        bool flag = false;
    };
    // The value a script hands to getGameData/setGameData.
    struct Data
    {
        as_value value;
        struct Item
        {
            const char* name;
            as_value value;
            Data* data;
            // Sets the member of that name on the object the data holds.
            Item& operator=(const as_value& v);
        };
        Item operator[](const char* name) { return Item{name, as_value(), this}; }
    };

    FlashFX();
    ~FlashFX() override;

    void Unload() override;
    void UpdateCursor(ZavovoZO::Cursor& cursor, int index) override;

    virtual bool StartSound(const SoundEvent&) { return false; }
    virtual bool StopSound(const SoundEvent&) { return false; }
    virtual const char* GetString(const char*, const char*) { return nullptr; }
    virtual bool SetLanguage(const char*) { return false; }
    virtual int GetKeyState(const KeyState&) { return 0; }
    // The cursor-state object of a controller, the same one on every call;
    // null for an index outside 0 to 3.
    virtual as_object* GetCursorState(int index);
    virtual bool GetGameData(const char*, Data&) { return false; }
    virtual bool SetGameData(const char*, Data&) { return false; }
    void OnEvent(ZavovoZO::Event&) override {}
    void OnFSCommand(const char*, const char*) override {}
    bool CanHandleEvent(ZavovoZO::Event&) override { return true; }

    void SendKeyState(const KeyState& state);
    void SendControllerState(const ControllerState& state);

    // Enters the nine natives in the registry (again: one entry per name).
    static void register_natives();

private:
    void release_cursor_states();

    const rt_string* m_x_name = nullptr;
    const rt_string* m_y_name = nullptr;
    const rt_string* m_state_name = nullptr;
    array<smart_ptr<as_object>> m_cursor_states;
};

} // namespace flint
