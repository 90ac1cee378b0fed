// The remembered online login ("profile.sav", 64 bytes): the header text
// and its zero (31 bytes), the remember flag (1 byte), the user name (16
// bytes) and the password field (16 bytes), each text zero-terminated.
//
// The password field never holds the player's password: the game stores in
// it the remember key the service issued at the last sign-in (a secret that
// signs this user in again and that the service replaces at every login),
// and only while the remember flag is set. The file lives in the save
// folder, is created with mode 0600 and is written whole to a temporary file
// that is then renamed over the old one.
#pragma once

#include <cstdint>
#include <string>

class CQuenloProfile
{
public:
    static constexpr const char* kFileName = "profile.sav";
    static constexpr const char* kHeader = "_Quenlo_Profile_Head_V_0.0.0.1";
    static constexpr uint32_t kHeaderSize = 31;
    static constexpr uint32_t kFieldSize = 16;
    static constexpr uint32_t kFileSize = kHeaderSize + 1 + 2 * kFieldSize;

    // folder: the save folder, ending in '/' (empty: the working directory).
    explicit CQuenloProfile(std::string folder = {}) : m_folder(std::move(folder)) {}

    void SetFolder(const std::string& folder) { m_folder = folder; }
    std::string Path() const { return m_folder + kFileName; }

    // A text of at most 15 characters is taken with its zero; a longer one
    // (or none) is ignored and the previous value stays.
    void SetUserName(const char* text) { SetField(m_userName, text); }
    void SetPassword(const char* text) { SetField(m_password, text); }
    void SetRemember(bool remember) { m_remember = remember ? 1 : 0; }

    const char* GetUserName() const { return m_userName; }
    const char* GetPassword() const { return m_password; }
    bool GetRemember() const { return m_remember != 0; }

    // Writes the file. With the remember flag 0 the password field is
    // cleared first, in memory and in the file. False when the file cannot
    // be written (memory keeps its values).
    bool Save();
    // Reads the file; every field is zero first. False (nothing remembered)
    // for no file, a file of 31 bytes or fewer, or a header that differs.
    // A file that ends early leaves the unread fields zero.
    bool Load();

private:
    static void SetField(char (&field)[kFieldSize], const char* text);

    std::string m_folder;
    char m_userName[kFieldSize] = {};
    uint8_t m_remember = 0;
    char m_password[kFieldSize] = {};
};
