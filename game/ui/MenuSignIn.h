// The online sign-in fields and the keyboard the multiplayer movie draws:
// the user name and password being typed, three key layouts, the password
// shown masked but for its last character for three seconds, the blinking
// cursor, the remembered login, and the sign-in handed to the online
// matching's sign-in chain.
// The movie reaches these through the menu natives (pressTextField, key
// presses, fill credentials, confirm name, remember, lost password, and the
// developer accounts of debug builds).
#pragma once

#include <cstdint>
#include <string>

namespace MenuSignIn
{

// Longest user name or password: 13 characters.
constexpr int MAX_CREDENTIAL = 13;
// The password field holds a remembered login's key too, which the service
// makes 15 characters long.
constexpr int MAX_REMEMBERED_KEY = 15;
constexpr int CURSOR_BLINK_TIME = 500;
constexpr int PASSWORD_SHOW_TIME = 3000;
// Key codes of the movie's keyboard: 1-26 letters, and these.
constexpr int KEY_SHIFT = 27;
constexpr int KEY_BACKSPACE = 28;
constexpr int KEY_SIGNS = 29;
constexpr int KEY_CLOSE = 31;

extern char s_username[MAX_CREDENTIAL + 1];
extern char s_password[MAX_REMEMBERED_KEY + 1];
extern char loginString[20];
extern char passwordString[20];
extern char tmpPassword[26];
extern bool inputPassword;
// 0 upper case, 1 lower case, 2 digits and signs.
extern int keyboardStyle;
extern const char KeyboardChars[];
// 0, 1, or the time at which the password is masked whole.
extern std::uint32_t mUpdatePasswordMask;
// 0 or the time of the next cursor blink.
extern std::uint32_t mUpdateCursorTextBox;
extern bool blink;
// The remember flag of the sign-in page: filled from "profile.sav", changed
// by the page's check box, handed to the online matching at each sign-in.
extern bool s_remember;

// The device token handed with the credentials: five characters chosen at
// random once per installation and kept in the save folder.
const char* DeviceToken();
constexpr int kDeviceTokenLength = 5;
// Reads a token file: true, and the token with its terminating zero, when
// the file holds exactly five digits or capital letters.
bool ReadDeviceToken(const std::string& path, char (&token)[kDeviceTokenLength + 1]);

// Calls the function under "_root" of the multiplayer movie with a new array
// holding the text, or one "*" per character (at most 31) when masked.
void SetTextField(const char* function, const char* text, bool masked);
void SetKeyboardStyle(const char* function, int layout);
void UpdatePasswodMask();
void UpdateCursorTextBox();
void FillCredentials();
const char* GetUsername();
// Clears every text and the editing state (a new game, or tests).
void Reset();

void NativePressTextField(const char* field);
void NativePressKeyboardKey(int key);
void NativeFillCredentials();
void NativeConfirmName();
void NativeLoginRememberIsCheck(bool remember);
void NativeRetrievePassword();
// The developer accounts 1 to 4; nothing in a release build. Their password
// is a setting of the test service (default "kxq"), not part of the code path.
extern std::string s_developerPassword;
void NativePlayer(int slot);

// A key of the window's keyboard (the engine's key codes) while the
// on-screen keyboard is up: backspace deletes, enter and escape close the
// keyboard; the keys that type (letters, digits, signs, space) type nothing
// here: what they type comes as a character (TypeWindowCharacter), with
// Shift and the keyboard's layout applied. True when the key belongs to the
// entry (then it does nothing else in the menus).
bool TypeWindowKey(int keyCode, bool pressed);
// A character the window's keyboard typed while the on-screen keyboard is
// up: typed as the on-screen key that carries it would type it (the keys
// then show that key's layout: capitals, small letters, or digits and
// signs). A character no key carries is not typed. True when typed.
bool TypeWindowCharacter(char32_t character);

// The menu's update while a field is edited: commits the typed text once
// the keyboard is down (true then), else refreshes the mask and cursor.
bool UpdateEditing(char* editField);

} // namespace MenuSignIn
