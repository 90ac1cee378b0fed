/*
 * Gathers the null checks that the pages would otherwise repeat. Many helpers start from GetGame,
 * step down to the profile, the sound manager or the current state, and answer null, 0, false or
 * an empty text when a link is missing. Movie calls meet in CallMovie and sounds in Play or
 * PlayKept; there the watch is told first, so it also sees requests that nothing then carries out.
 */
#include "game/front/MenuPageSupport.h"

#include "game/base/Game.h"
#include "game/career/PlayerProfile.h"
#include "game/sound/SoundManager.h"
#include "game/front/BaseState.h"
#include "game/front/FlashDataBase.h"
#include "game/front/T_SWFManager.h"
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"

namespace PageKit
{

Game* GetGame()
{
    return Game::s_pInstance;
}

void SelectMenu(int menu)
{
    if (Game* game = GetGame())
        game->SetCurrentMenu(menu, false);
}

int CurrentMenu()
{
    const Game* game = GetGame();
    return game ? game->GetCurrentMenu() : 0;
}

FlashDataBase* DB()
{
    return FlashDataBase::GetInstance();
}

PlayerProfile* Profile()
{
    Game* game = GetGame();
    return game ? game->GetCurrentProfile() : nullptr;
}

SoundManager* Sound()
{
    Game* game = GetGame();
    return game ? game->GetSoundManager() : nullptr;
}

int LabelInt(int label)
{
    // The cast drops the fraction toward zero: 2.9 reads as 2 and -2.9 as -2.
    const FlashDataBase* db = DB();
    return db ? static_cast<int>(db->ReadFromDBDouble(label)) : 0;
}

double LabelNumber(int label)
{
    const FlashDataBase* db = DB();
    return db ? db->ReadFromDBDouble(label) : 0.0;
}

bool CallMovie(int flashFile, const char* method, const flint::as_value* args, int count)
{
    if (s_movieCallWatch)
        s_movieCallWatch(flashFile, method, args, count);
    T_SWFManager* movies = T_SWFManager::Peek();
    return movies && movies->SWFInvokeASCallback(flashFile, "_root", method, args, count);
}

void Call(int flashFile, const char* method, const flint::as_value* args, int count)
{
    CallMovie(flashFile, method, args, count);
}

unsigned Released()
{
    const Game* game = GetGame();
    return game ? game->GetGamePadAction(GAMEPAD_RELEASED, 0) : 0u;
}

const char* PadCall(unsigned mask, bool exact)
{
    static const struct
    {
        unsigned bit;
        const char* call;
    } kCalls[] = {{PAD_UP, "onUp"}, {PAD_DOWN, "onDown"}, {PAD_LEFT, "onLeft"}, {PAD_RIGHT, "onRight"},
                  {PAD_CONFIRM, "onEnter"}};
    // The table's order decides between several held bits. Up with left is mask 5: it gives "onUp"
    // when not exact, and null when exact, since 5 equals no single bit.
    for (const auto& entry : kCalls)
        if (exact ? mask == entry.bit : (mask & entry.bit) != 0)
            return entry.call;
    return nullptr;
}

unsigned Pressed()
{
    const Game* game = GetGame();
    return game ? game->GetGamePadAction(GAMEPAD_PRESSED, 0) : 0u;
}

void (*s_soundWatch)(int) = nullptr;

void Play(int id)
{
    if (s_soundWatch)
        s_soundWatch(id);
    if (SoundManager* sound = Sound())
        sound->Play2D(id, false, 0, false);
}

int PlayKept(int id)
{
    if (s_soundWatch)
        s_soundWatch(id);
    SoundManager* sound = Sound();
    // A missing sound manager gives the same -1 as a sound that was not stored, so callers test
    // one value.
    return sound ? sound->Play2D(id, false, 0, true) : -1;
}

// Returns the caller's own buffer so that the call can stand as an argument; the text lasts as
// long as that buffer.
const char* Money(int amount, char* buffer)
{
    FormatMoney(amount, buffer, 2);
    return buffer;
}

const char* Text(int id)
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString(id) : nullptr;
    return text ? text : "";
}

bool StateIs(const char* name)
{
    const Game* game = GetGame();
    const BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind(name);
}

} // namespace PageKit

// Being static, these flags outlive the pages that set them and hold until they are written again
// or Reset clears them.
bool MenuReturn::m_openLogin = false;
bool MenuReturn::m_returnToLobby = false;
bool MenuReturn::m_openMultiMenu = false;
bool MenuReturn::m_openAcademyMenu = false;
bool MenuReturn::m_loginSaysLost = false;
