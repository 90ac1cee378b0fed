/*
 * Runs the typing of the login and of the player's displayed name on the multiplayer page, and
 * keeps the device token. Pressing a field copies its stored text into a typing buffer, and key
 * presses from the movie or from a window keyboard change only that buffer. UpdateEditing has to
 * be called repeatedly: while the keyboard is up it serves the cursor and mask timers, and once
 * the keyboard is gone it copies the buffer back to the stored text and ends the edit. All of this
 * state is shared at namespace level, so one field is edited at a time.
 */
#include "game/ui/MenuSignIn.h"

#include "flash/script/flint_object.h"
#include "flash/script/flint_value.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/base/IOManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CQuenloProfile.h"
#include "game/front/Keyboard.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/T_SWFManager.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace MenuSignIn
{

char s_username[MAX_CREDENTIAL + 1] = {};
// Also takes the service's remember key, so its size follows that key's limit and not the one for
// typed text.
char s_password[MAX_REMEMBERED_KEY + 1] = {};
char loginString[20] = {};
char passwordString[20] = {};
// The password as the keyboard's text box shows it: at most 25 characters and the terminating
// zero.
char tmpPassword[26] = {};
// Selects the buffer that keys go to: passwordString when set, otherwise loginString, which the
// user name and the displayed name share.
bool inputPassword = false;
// The row of KeyboardChars in use: 0 capitals, 1 small letters, 2 signs. A key's character is at
// 26 * style + key - 1, so key 1 in style 1 is index 26, 'q'.
int keyboardStyle = 1;
// The characters of keys 1 to 26 in the three layouts; the signs go on past
// what any key reaches.
const char KeyboardChars[] = "QWERTYUIOPASDFGHJKLZXCVBNM"
                             "qwertyuiopasdfghjklzxcvbnm"
                             "1234567890-/:;()#*@_.,?!.$"
                             "%&+=<>[]{}";
// Holds two flags and a time. At 0 the next mask leaves the last character readable, at 1 it hides
// that one too, and anything larger is the clock time at which UpdateEditing hides it.
std::uint32_t mUpdatePasswordMask = 0;
// The clock time of the next cursor blink, with 0 for no blinking.
std::uint32_t mUpdateCursorTextBox = 0;
bool blink = false;
bool s_remember = false;

namespace
{

constexpr int kMultiplayerMovie = 4;
constexpr int kMaskedCap = 31;
constexpr int kCursorTextLimit = 15;
constexpr const char* kKeyboardField = "update_KeyboardUserName_txt";
constexpr const char* kTokenFile = "devtoken.txt";
constexpr int kTokenLength = kDeviceTokenLength;

std::uint32_t signInNow()
{
    return GameClock::Now();
}

// Copies at most the room of the destination less its terminating zero.
template <std::size_t N> void copyText(char (&to)[N], const char* from)
{
    // The length is bounded by the destination, so a longer source is cut and a null one gives an
    // empty text. The move below also copes with a source that overlaps the destination.
    const std::size_t length = from ? strnlen(from, N - 1) : 0;
    if (length > 0)
        std::memmove(to, from, length);
    to[length] = '\0';
}

// Overwrites a text that held a password.
template <std::size_t N> void wipe(char (&text)[N])
{
    // Writing through a volatile pointer keeps the compiler from dropping the writes when nothing
    // reads the text afterwards.
    volatile char* p = text;
    for (std::size_t i = 0; i < N; ++i)
        p[i] = 0;
}

char* typedText()
{
    return inputPassword ? passwordString : loginString;
}

GS_MenuMain* menuState()
{
    const Game* game = Game::s_pInstance;
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind("GS_MenuMain") ? static_cast<GS_MenuMain*>(state) : nullptr;
}

Keyboard* platformKeyboard()
{
    AppHost* app = AppHost::Current();
    return app ? app->GetKeyboard() : nullptr;
}

flint::player* multiplayerPlayer()
{
    T_SWFManager* movies = T_SWFManager::Peek();
    FlashFXHandler* fx = movies ? movies->GetFxByByFlashFile(kMultiplayerMovie) : nullptr;
    flint::character* root = fx && fx->IsLoaded() ? fx->GetFlashRoot() : nullptr;
    return root ? root->get_player() : nullptr;
}

char s_token[kTokenLength + 1] = {};

} // namespace

// Accepts a file only if it has exactly the token's length and consists of digits and capital
// letters. The caller's buffer is written after all checks have passed, so a refused file leaves
// it as it was.
bool ReadDeviceToken(const std::string& path, char (&token)[kDeviceTokenLength + 1])
{
    std::vector<std::uint8_t> bytes;
    bool valid = IOManager::GetInstance()->readWhole(path, bytes, kTokenLength) && bytes.size() == kTokenLength;
    for (std::size_t i = 0; valid && i < bytes.size(); ++i)
        valid = (bytes[i] >= '0' && bytes[i] <= '9') || (bytes[i] >= 'A' && bytes[i] <= 'Z');
    if (!valid)
        return false;
    std::memcpy(token, bytes.data(), kTokenLength);
    token[kTokenLength] = '\0';
    return true;
}

// Takes the token from memory, then from the save folder, and makes a new one only if both fail.
// The result of the write is not looked at: if the file cannot be kept, the token still holds for
// this run.
const char* DeviceToken()
{
    if (s_token[0] != '\0')
        return s_token;
    const std::string path = m_gSavPath + kTokenFile;
    IOManager* io = IOManager::GetInstance();
    if (ReadDeviceToken(path, s_token))
        return s_token;
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device source;
    std::uniform_int_distribution<int> pick(0, 35);
    // The 36 characters of the alphabet match the range 0 to 35, and ReadDeviceToken accepts each
    // of them. The byte behind the last one is already zero, because the buffer is static.
    for (int i = 0; i < kTokenLength; ++i)
        s_token[i] = kAlphabet[pick(source)];
    io->writeWhole(path, s_token, kTokenLength);
    return s_token;
}

// Hands the text to the movie's function as the only element of an array, and does nothing while
// the multiplayer movie is not loaded. A masked text is replaced by one star per character, at
// most 31, so the text itself does not reach the movie.
void SetTextField(const char* function, const char* text, bool masked)
{
    flint::player* player = multiplayerPlayer();
    if (!player || !function)
        return;
    char shown[kMaskedCap + 1] = {};
    if (masked)
    {
        std::size_t n = text ? std::strlen(text) : 0;
        if (n > kMaskedCap)
            n = kMaskedCap;
        std::memset(shown, '*', n);
    }
    flint::smart_ptr<flint::as_array> array(new flint::as_array(player));
    flint::as_value element;
    element.set_string(masked ? shown : (text ? text : ""));
    array->set_element(0, element);
    const flint::as_value argument(array.get_ptr());
    GS_MenuMain::CallMovie(kMultiplayerMovie, function, &argument, 1);
}

void SetKeyboardStyle(const char* function, int layout)
{
    const flint::as_value argument(static_cast<double>(layout));
    GS_MenuMain::CallMovie(kMultiplayerMovie, function, &argument, 1);
}

void UpdatePasswodMask()
{
    const std::size_t n = std::strlen(passwordString);
    std::memset(tmpPassword, 0, sizeof(tmpPassword));
    std::memset(tmpPassword, '*', n < sizeof(tmpPassword) - 1 ? n : sizeof(tmpPassword) - 1);
    // With the flag at 0 "abcd" is shown as "***d", otherwise as "****".
    if (mUpdatePasswordMask == 0 && n > 0)
        tmpPassword[n - 1] = passwordString[n - 1];
    // The flag is used up here, so a caller that wants a timer has to set it after this call.
    mUpdatePasswordMask = 0;
}

void UpdateCursorTextBox()
{
    char shown[32] = {};
    copyText(shown, inputPassword ? tmpPassword : loginString);
    if (std::strlen(shown) <= kCursorTextLimit)
    {
        // Each call flips the state, so "bob" is shown as "bob_" and "bob" in turn. Texts of more
        // than 15 characters go without the cursor.
        const bool wasOn = blink;
        blink = !blink;
        if (!wasOn)
            std::strcat(shown, "_");
    }
    SetTextField(kKeyboardField, shown, false);
    // Setting the next time here keeps the blinking going for as long as UpdateEditing is called.
    mUpdateCursorTextBox = signInNow() + CURSOR_BLINK_TIME;
}

void FillCredentials()
{
    if (GS_MenuMain* menu = menuState(); menu && menu->m_keyboardClosed)
    {
        // The flag works once: the first fill after the keyboard closed leaves the fields alone,
        // and the next one loads the remembered login again.
        menu->m_keyboardClosed = false;
        return;
    }
    // The remembered login of the save folder: the user name and, while the
    // player asked to be remembered, the service's remember key (never the
    // password), which signs in like one. Without one the fields keep what
    // was typed: a login kept without being remembered gives its name to
    // empty fields only, and never empties a typed password.
    CQuenloProfile remembered(m_gSavPath);
    if (remembered.Load())
    {
        s_remember = remembered.GetRemember();
        // A remembered name longer than the field is cut to it.
        if (s_remember || s_username[0] == '\0')
            copyText(s_username, remembered.GetUserName());
        if (s_remember)
            copyText(s_password, remembered.GetPassword());
    }
    SetTextField("update_Username_txt", s_username, false);
    SetTextField("update_Password_txt", s_password, true);
    UpdatePasswodMask();
    const flint::as_value remember(s_remember);
    GS_MenuMain::CallMovie(kMultiplayerMovie, "login_set_remember_me", &remember, 1);
}

const char* GetUsername()
{
    return s_username;
}

// Forgets the login along with the typing state and both timers. The device token stays, as it
// does not belong to the player.
void Reset()
{
    wipe(s_username);
    wipe(s_password);
    wipe(loginString);
    wipe(passwordString);
    wipe(tmpPassword);
    inputPassword = false;
    keyboardStyle = 1;
    mUpdatePasswordMask = 0;
    mUpdateCursorTextBox = 0;
    blink = false;
    s_remember = false;
}

void NativePressTextField(const char* field)
{
    GS_MenuMain* menu = menuState();
    if (menu)
        menu->SetTextFieldInEditMode(field);
    const std::uint32_t now = signInNow();
    if (field && std::strcmp(field, "UserName_txt") == 0)
    {
        inputPassword = false;
        copyText(loginString, s_username);
        // A time just ahead makes the next updates draw the cursor almost at once, and the added 1
        // keeps a clock reading of 0 from meaning that blinking is off.
        mUpdateCursorTextBox = now + 1;
        SetTextField(kKeyboardField, loginString, false);
    }
    else if (field && std::strcmp(field, "Password_txt") == 0)
    {
        inputPassword = true;
        copyText(passwordString, s_password);
        SetTextField(kKeyboardField, passwordString, false);
        mUpdateCursorTextBox = now + 1;
        // Any non-zero value makes the call below star the last character as well, so a stored
        // password opens without a readable letter. The same call then sets the value back to 0.
        mUpdatePasswordMask = now + 1;
        UpdatePasswodMask();
    }
    else if (field && std::strcmp(field, "ChangeName_txt") == 0)
    {
        inputPassword = false;
        const Game* game = Game::s_pInstance;
        const PlayerProfile* profile = game ? const_cast<Game*>(game)->GetCurrentProfile() : nullptr;
        copyText(loginString, profile ? profile->GetPlayerName().c_str() : "");
        mUpdateCursorTextBox = now + 1;
        SetTextField(kKeyboardField, loginString, false);
    }
    if (Keyboard* keyboard = platformKeyboard())
        keyboard->ShowKeyboard();
    keyboardStyle = 1;
}

// Applies one key of the on-screen keyboard to the buffer being edited, then refreshes the layout,
// the mask and the cursor box. Closing only hides the keyboard; the typed text is stored by the
// next UpdateEditing.
void NativePressKeyboardKey(int key)
{
    char* text = typedText();
    const std::size_t length = std::strlen(text);
    if (key >= 1 && key <= 26)
    {
        // A full buffer ignores further characters, which leaves room for the terminating zero.
        if (length <= static_cast<std::size_t>(MAX_CREDENTIAL - 1))
        {
            text[length] = KeyboardChars[26 * keyboardStyle + key - 1];
            text[length + 1] = '\0';
        }
    }
    else if (key == KEY_SHIFT)
        keyboardStyle = keyboardStyle == 1 ? 0 : 1;
    else if (key == KEY_BACKSPACE)
    {
        if (length > 0)
            text[length - 1] = '\0';
    }
    else if (key == KEY_SIGNS)
        keyboardStyle = 2;
    else if (key == KEY_CLOSE)
    {
        if (Keyboard* keyboard = platformKeyboard())
        {
            keyboard->HideKeyboard();
            // UpdateEditing waits until the keyboard is neither shown nor active, so both have to
            // end for the text to be stored.
            keyboard->m_active = false;
        }
    }
    SetKeyboardStyle("select_KeyboardStyle", keyboardStyle);
    if (!inputPassword)
        mUpdatePasswordMask = 0;
    else if (key != KEY_CLOSE)
    {
        // After a backspace the new last character is one that was already hidden, so it stays
        // starred, while a newly typed one is shown. The timer is set after the mask because
        // UpdatePasswodMask clears it.
        mUpdatePasswordMask = key == KEY_BACKSPACE ? 1 : 0;
        UpdatePasswodMask();
        mUpdatePasswordMask = signInNow() + PASSWORD_SHOW_TIME;
    }
    UpdateCursorTextBox();
}

// Answers whether the key is taken. Releases are taken without any effect, and Shift is left to
// others. Escape closes just like Enter and does not cancel: the typed text is stored either way.
bool TypeWindowKey(int keyCode, bool pressed)
{
    constexpr int kBackspace = 8;
    constexpr int kEnter = 13;
    constexpr int kEscape = 27;
    constexpr int kShift = 16;
    if (keyCode == kShift)
        return false;
    if (!pressed)
        return true;
    // The keys that type come back as the characters they typed: on any
    // keyboard layout, with Shift, '@' is '@' and not the key it lies on.
    if (keyCode == kBackspace)
        NativePressKeyboardKey(KEY_BACKSPACE);
    else if (keyCode == kEnter || keyCode == kEscape)
        NativePressKeyboardKey(KEY_CLOSE);
    return true;
}

bool TypeWindowCharacter(char32_t character)
{
    // The on-screen keys 1 to 26 of the capitals', small letters' and
    // signs' layouts carry every character a name or password may hold.
    constexpr int kLayouts = 3;
    if (character == 0 || character > 0x7E)
        return false;
    // Finds the first layout and key that type the character, then presses that key, so both ways
    // of typing share the same limits and mask handling. '@' is found as key 19 of layout 2, and
    // the keyboard stays on the signs afterwards. A character on none of the three layouts, such
    // as a space, is refused.
    for (int layout = 0; layout < kLayouts; ++layout)
    {
        for (int key = 1; key <= 26; ++key)
        {
            if (static_cast<char32_t>(static_cast<unsigned char>(KeyboardChars[26 * layout + key - 1])) == character)
            {
                keyboardStyle = layout;
                NativePressKeyboardKey(key);
                return true;
            }
        }
    }
    return false;
}

void NativeFillCredentials()
{
    FillCredentials();
}

void NativeConfirmName()
{
    if (GS_MenuMain* menu = menuState())
        menu->Login();
}

void NativeLoginRememberIsCheck(bool remember)
{
    // Kept here for the page in any case, and passed on to the online profile only when there is
    // one.
    s_remember = remember;
    if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
        online->Profile().SetRemember(remember);
}

void NativeRetrievePassword()
{
    if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
        online->SendRequestLostPassword(s_username);
}

std::string s_developerPassword = "kxq";

void NativePlayer(int slot)
{
#ifndef NDEBUG
    // Developer accounts of the test service; never in a release build.
    if (slot < 1 || slot > 4)
        return;
    GS_MenuMain::CallMovie(kMultiplayerMovie, "popMenu", nullptr, 0);
    std::snprintf(s_username, sizeof(s_username), "kxq%d", slot);
    copyText(s_password, s_developerPassword.c_str());
    SetTextField("update_Username_txt", s_username, false);
    SetTextField("update_Password_txt", s_password, true);
    UpdatePasswodMask();
#else
    (void)slot;
#endif
}

// Answers true just once per edit, in the call that stores the text; an empty field name means
// that nothing is being edited. Without a platform keyboard the text is stored on the first call.
bool UpdateEditing(char* editField)
{
    if (!editField || editField[0] == '\0')
        return false;
    const Keyboard* keyboard = platformKeyboard();
    if (keyboard && (keyboard->m_shown || keyboard->m_active))
    {
        const std::uint32_t now = signInNow();
        // Only values above 1 are times; 0 and 1 are flags. As the time is not 0, the mask now
        // hides the last character too, and the cursor box is redrawn to show it.
        if (mUpdatePasswordMask > 1 && now >= mUpdatePasswordMask && inputPassword)
        {
            UpdatePasswodMask();
            UpdateCursorTextBox();
        }
        if (mUpdateCursorTextBox != 0 && now >= mUpdateCursorTextBox)
            UpdateCursorTextBox();
        return false;
    }
    if (std::strcmp(editField, "UserName_txt") == 0)
    {
        copyText(s_username, loginString);
        SetTextField("update_Username_txt", s_username, false);
    }
    else if (std::strcmp(editField, "Password_txt") == 0)
    {
        copyText(s_password, passwordString);
        SetTextField("update_Password_txt", s_password, true);
        UpdatePasswodMask();
        // The typing copy is no longer needed, as the next press on the field fills it again from
        // s_password.
        wipe(passwordString);
    }
    else if (std::strcmp(editField, "ChangeName_txt") == 0)
    {
        // The name the other players see: kept with the profile and shown
        // on the page at once.
        Game* game = Game::s_pInstance;
        if (PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr)
        {
            // An empty entry does not replace the name. The field is then filled from the profile,
            // so the old name reappears on the page.
            if (loginString[0] != '\0')
                profile->SetPlayerName(loginString);
            if (ProfileManager* profiles = ProfileManager::Peek())
                profiles->SaveCurrentProfile();
            SetTextField("update_ChangeName_txt", profile->GetPlayerName().c_str(), false);
        }
    }
    // Emptying the caller's field name ends the edit, so later calls return at the top until a
    // field is named again.
    editField[0] = '\0';
    mUpdateCursorTextBox = 0;
    return true;
}

} // namespace MenuSignIn
