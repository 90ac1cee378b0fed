// The game's Flash player: one per plane of the movie manager. It answers
// the natives that movie scripts call (sounds by name, localised texts, the
// language switch, the shared value table) and hands the player's events to
// the game, and it carries what the movie manager knows of the movie it
// holds: its plane, whether it is shown, its file and where it is drawn.
#pragma once

#include "flash/fx/flashfx.h"
#include "game/front/FlashConfig.h"

#include <cstdint>

class FlashFXHandler : public flint::FlashFX
{
public:
    static constexpr int NAME_SIZE = 256;

    FlashFXHandler();

    bool StartSound(const SoundEvent& event) override;
    bool StopSound(const SoundEvent& event) override;
    // The text of "TABLE:label" (the label runs to the end, further colons
    // included); null for a text without ":" or with a part of 64
    // characters or more. The first text is not used.
    const char* GetString(const char* first, const char* text) override;
    bool SetLanguage(const char* name) override;
    int GetKeyState(const KeyState&) override { return 0; }
    bool GetGameData(const char* title, Data& data) override;
    bool SetGameData(const char* title, Data& data) override;
    void OnEvent(ZavovoZO::Event& event) override;

    virtual void SetFlashInfo(const sFlashFileInfo* info) { m_flashInfo = info; }
    // The drawing area: the current render target for a flat movie, the
    // file's render-target size for a movie on a 3D screen.
    virtual int GetW() const;
    virtual int GetH() const;

    // Stores the file name (cut to 255 characters); null empties it.
    void SetFileName(const char* name);
    const char* GetFileName() const { return m_fileName; }
    bool IsFree() const { return m_fileName[0] == '\0'; }

    std::int32_t m_plane = -1;
    bool m_active = false;
    // Drawn on its screen but not the menu's own: it takes no touches or
    // keys and gets no controller states.
    bool m_showOnly = false;
    char m_fileName[NAME_SIZE] = {};
    bool m_2D = true;
    eFlashFiles m_fileId = FLASH_FILE_NONE;
    const sFlashFileInfo* m_flashInfo = nullptr;
};
