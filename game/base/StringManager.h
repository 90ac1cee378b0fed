// The localised strings: one ".bar" file per language holds the texts of 15
// string tables, and "ID.bar" holds the same tables with the name of every
// string. The manager keeps the wanted tables of the current language and of
// "ID.bar" loaded and answers lookups by string id, by table and index, and
// by table name and string name. Lookups return pointers into the loaded
// text blocks; bad lookups answer fixed error texts.
#pragma once

#include "game/base/GameTrace.h"

#include <cstdint>
#include <map>
#include <string>

namespace travik::io
{
class IReadFile;
}

namespace flint
{
struct fn_call;
}

// One loaded string table.
class StringPack
{
public:
    enum Mode
    {
        LOAD = 1,
        SKIP = 2,
    };

    StringPack() = default;
    virtual ~StringPack() { Unload(); }
    StringPack(const StringPack&) = delete;
    StringPack& operator=(const StringPack&) = delete;

    // Reads the pack at the file's position (its text block has size bytes):
    // loads it, or in skip mode (or when it is already loaded) moves past
    // it. A pack of size 0 occupies no bytes: -1, nothing read. A pack whose
    // offsets leave its text block or whose last text is not ended inside it
    // is refused with a log line and stays not loaded (0: the file goes on).
    int Load(travik::io::IReadFile* file, std::uint32_t size, int mode);
    void Unload();
    // "!!NOT LOADED!!" when not loaded; the text block's start for -1.
    const char* GetString(int index) const;
    bool IsLoaded() const { return m_texts != nullptr; }

    std::uint16_t m_count = 0;
    std::uint16_t* m_offsets = nullptr;
    char* m_texts = nullptr;
};

class StringManager
{
public:
    static constexpr int TABLE_COUNT = 15;
    static constexpr int WANTED_FLAGS = 21;
    static constexpr int LANGUAGE_COUNT = 10;

    static const char* const LocTableName[TABLE_COUNT];
    static const int LocTableStrCount[TABLE_COUNT];
    // The file of each language index; 0 is "ID.bar".
    static const char* const files[LANGUAGE_COUNT];

    static const char* const ErrText;
    static const char* const ErrIndexText;
    static const char* const NotLoadedText;

    StringManager();
    ~StringManager();
    StringManager(const StringManager&) = delete;
    StringManager& operator=(const StringManager&) = delete;

    static void CreateStringManager();
    static void DestroyStringManager();
    static StringManager* GetInstance() { return s_pStringManagerInstance; }

    // ---- loading
    int InitStrings(int language);
    // 0, or -1 (no memory for the packs), -2 (no file), -3 (not a string
    // pack file, or a damaged one: nothing of it is taken), -4 (no memory).
    int RefreshPacks(int flags);
    int LoadMenuStrings();
    int FreeMenuStrings();
    void FreeAllPack();
    void SetLanguage(const char* name);

    // ---- lookups
    const char* GetString(int id) const;
    const char* GetString(int table, int index) const;
    const char* GetString(const char* table, int index) const;
    const char* GetString(const char* table, const char* name) const;
    const char* GetStringPath(int id) const;
    const char* GetStringPath(int table, int index) const;
    const char* GetStringPath(const char* table, int index) const;
    int GetTableID(const char* table) const;
    int GetIdxInTable(int table, const char* name) const;
    int GetTableLength(const char* table) const;
    const char* GetLanguageString() const;
    int GetStringID(const char*) const { return 0; }

    // The native "getLanguage": the current language's name.
    static void NativeGetLanguage(const flint::fn_call& call);

    // Reads one string pack file into 15 packs by the wanted flags; the
    // file's layout is checked whole before any pack changes. Returns 0 or
    // -3 (-4 without memory).
    static int ReadPackFile(travik::io::IReadFile* file, StringPack* packs, const std::uint8_t* wanted, int flags);

    // The current language index: 1 English ... 9 Korean, 0 the names.
    int m_language = 0;
    std::uint8_t m_wanted[WANTED_FLAGS] = {};
    StringPack* m_languagePacks = nullptr;
    StringPack* m_namePacks = nullptr;
    std::map<std::string, int> m_languages;

private:
    int RefreshFile(const char* file, StringPack* packs, int flags);
    static const char* FromPacks(const StringPack* packs, int table, int index, bool checkCount);

    static StringManager* s_pStringManagerInstance;
};
