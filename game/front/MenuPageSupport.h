// What the menu and result pages share: the menu choice, the value table,
// movie calls by Flash file, the pad masks of the frame, money texts and the
// game's managers, each answering safely when the game or the manager is not
// there.
#pragma once

#include "flash/script/flint_value.h"

class Game;
class FlashDataBase;
class PlayerProfile;
class SoundManager;

namespace PageKit
{

// Pad 0 bits the pages read.
constexpr unsigned PAD_UP = 1;
constexpr unsigned PAD_DOWN = 2;
constexpr unsigned PAD_LEFT = 4;
constexpr unsigned PAD_RIGHT = 8;
constexpr unsigned PAD_CONFIRM = 0x8000;

Game* GetGame();
// Game::SetCurrentMenu (menu, false).
void SelectMenu(int menu);
int CurrentMenu();
FlashDataBase* DB();
PlayerProfile* Profile();
SoundManager* Sound();
// A label read as an integer (truncated) or as a number.
int LabelInt(int label);
double LabelNumber(int label);
// Calls a script function under "_root" of a Flash file's movie.
// Calls a script function under "_root" of the movie of a file; every call
// the menus make goes through here, and the watch (tests) sees each one.
// False without the movie manager or when the call fails.
using MovieCallWatch = void (*)(int flashFile, const char* method, const flint::as_value* args, int count);
inline MovieCallWatch s_movieCallWatch = nullptr;
bool CallMovie(int flashFile, const char* method, const flint::as_value* args, int count);
void Call(int flashFile, const char* method, const flint::as_value* args = nullptr, int count = 0);
// The pad-0 mask of buttons released (action 2) or pressed (action 0) this
// frame.
unsigned Released();
unsigned Pressed();
// The movie call of a pad mask: "onUp", "onDown", "onLeft", "onRight" or
// "onEnter", the first bit in that order that the mask holds (exact: the
// mask is that bit alone); null for none.
const char* PadCall(unsigned mask, bool exact);
// Play2D (id, false, 0, false) when there is a sound manager.
void Play(int id);
// Play2D (id, false, 0, true): the sound's stored emitter, whose index it
// returns (-1 when nothing was stored), so that its gain can be set.
int PlayKept(int id);
// Told of every sound the pages play, in order (tests listen here).
extern void (*s_soundWatch)(int sound);
// FormatMoney (amount, sign mode 2) into a buffer of at least 96 bytes.
const char* Money(int amount, char* buffer);
// The text of a string id; "" when there is none.
const char* Text(int id);
// The current state's name is that.
bool StateIs(const char* name);

} // namespace PageKit

// Where the multiplayer menu goes when it shows again: the sign-in screen,
// the lobby after a race, the first multiplayer screen or the
// weekly-challenge screen. The result pages set them, the multiplayer page
// reads them.
struct MenuReturn
{
    static bool m_openLogin;
    static bool m_returnToLobby;
    static bool m_openMultiMenu;
    static bool m_openAcademyMenu;
    // The sign-in, when it opens, says that the connection was lost.
    static bool m_loginSaysLost;
    static void Reset()
    {
        m_openLogin = m_returnToLobby = m_openMultiMenu = m_openAcademyMenu = m_loginSaysLost = false;
    }
};
