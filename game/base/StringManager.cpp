/*
 * Loads the game's text tables and looks strings up by number or name. There are two parallel sets
 * of packs: one from the current language's file, one from the file at index 0, which holds the
 * strings' names. A lookup by name finds the index in the second set and takes the text at that
 * index from the first. The wanted marks and the language index are only settings; RefreshPacks
 * must run before a change to them reaches the packs.
 */
#include "game/base/StringManager.h"

#include "engine/core/Printer.h"
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "flash/script/flint_function.h"
#include "game/base/Game.h"
#include "platform/hooks/AllocHooks.h"

#include <cstring>
#include <memory>
#include <new>

StringManager* StringManager::s_pStringManagerInstance = nullptr;

// The position in this list is the table number used by the files, the packs, the wanted marks and
// string ids, so the order must not change on its own.
const char* const StringManager::LocTableName[TABLE_COUNT] = {
    "TROPHY_EVENTS", "QuenloLoginMenu", "MENU_TEXTS", "CUP_NAME",   "Multiplayer",
    "TrackSelectionMenu", "General",   "Credits",    "PauseMenu",  "UNLOCKABLE",
    "UPGRADES",      "Tutorials",       "Car_Models", "GAMEPLAY_EVENTS", "QuenloTrophy",
};

// In the order of LocTableName, the limits for lookups by table and index: General is table 6 with
// 377 strings, so its last valid index is 376.
const int StringManager::LocTableStrCount[TABLE_COUNT] = {60, 11, 75, 11, 118, 48, 377, 126,
                                                          12, 11, 78, 92, 42,  28,  28};

// Index 0 is the file of names; the languages follow from 1 in the order in which the constructor
// numbers them.
const char* const StringManager::files[LANGUAGE_COUNT] = {"ID.bar", "UK.bar", "FR.bar", "DE.bar", "SP.bar",
                                                          "IT.bar", "JP.bar", "BR.bar", "SC.bar", "KR.bar"};

const char* const StringManager::ErrText = "ERR!!";
const char* const StringManager::ErrIndexText = "ERR: INDEX OVER LIMIT!!!";
const char* const StringManager::NotLoadedText = "!!NOT LOADED!!";

namespace
{

// The table count and one 32-bit size per table: 2 + 4 * 15 = 62 bytes.
constexpr int kHeaderBytes = 2 + 4 * StringManager::TABLE_COUNT;

bool readU16(travik::io::IReadFile* file, std::uint16_t& value)
{
    unsigned char bytes[2];
    if (file->read(bytes, 2) != 2)
        return false;
    value = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    return true;
}

void refuse(travik::io::IReadFile* file, const char* why)
{
    travik::os::Printer::log(why, file->getFileName(), travik::ELL_ERROR);
}

} // namespace

// ---------------------------------------------------------------- StringPack

int StringPack::Load(travik::io::IReadFile* file, std::uint32_t size, int mode)
{
    // A table of size 0 has no bytes in the file, not even a string count, so nothing is read and
    // the position already fits the next table.
    if (size == 0)
        return -1;
    std::uint16_t count = 0;
    readU16(file, count);
    // The first byte after this table: two bytes per offset and then the text block, counted from
    // behind the string count. The returns below for skipped, empty and refused tables seek here
    // because the caller reads the next table from wherever the file stands.
    const std::int64_t end = std::int64_t(file->getPos()) + 2 * std::int64_t(count) + size;
    // A pack kept loaded keeps the count of its offsets.
    if (mode == SKIP || IsLoaded())
    {
        // A skipped pack still learns its string count, so GetTableLength can answer for tables
        // whose texts are not in memory.
        if (!IsLoaded())
            m_count = count;
        file->seek(static_cast<std::int32_t>(end));
        return 0;
    }
    m_count = count;
    // A pack without strings may still carry a text block: it is passed
    // over, so that the tables after it are read from their own bytes.
    if (count == 0)
    {
        file->seek(static_cast<std::int32_t>(end));
        return 0;
    }
    std::unique_ptr<std::uint16_t[]> offsets(new (std::nothrow) std::uint16_t[count]);
    if (!offsets)
        return -1;
    std::unique_ptr<unsigned char[]> raw(new (std::nothrow) unsigned char[2 * std::size_t(count)]);
    std::unique_ptr<char[]> texts(new (std::nothrow) char[size]);
    if (!raw || !texts)
        return -2;
    file->read(raw.get(), 2 * std::uint32_t(count));
    file->read(texts.get(), size);
    // A zero in the last byte ends any string that starts inside the block. For a block of 300
    // bytes, offsets 0 to 299 are therefore valid, provided that byte 299 is zero.
    bool sound = texts[size - 1] == '\0';
    for (int i = 0; i < count; ++i)
    {
        offsets[i] = static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        sound = sound && offsets[i] < size;
    }
    if (!sound)
    {
        // Every string must start inside the block and end before its end.
        refuse(file, "String pack refused: a text lies outside its block or is not ended");
        // Refusing one pack leaves it empty and returns success, and the seek keeps the tables
        // behind it readable.
        m_count = 0;
        file->seek(static_cast<std::int32_t>(end));
        return 0;
    }
    // From here the pack owns both arrays, and Unload deletes them.
    m_offsets = offsets.release();
    m_texts = texts.release();
    return 0;
}

void StringPack::Unload()
{
    delete[] m_offsets;
    delete[] m_texts;
    m_offsets = nullptr;
    m_texts = nullptr;
    m_count = 0;
}

const char* StringPack::GetString(int index) const
{
    if (!IsLoaded())
        return StringManager::NotLoadedText;
    // Index -1 asks for the start of the text block itself, without going through the offsets.
    if (index == -1)
        return m_texts;
    if (index < 0 || index >= m_count)
        return StringManager::ErrIndexText;
    return m_texts + m_offsets[index];
}

// ---------------------------------------------------------------- life

StringManager::StringManager()
{
    static const char* const names[] = {"english", "french",    "german",  "spanish", "italian",
                                        "japanese", "brazilian", "chinese", "korean"};
    for (int i = 0; i < 9; ++i)
        m_languages[names[i]] = i + 1;
}

StringManager::~StringManager()
{
    delete[] m_namePacks;
    delete[] m_languagePacks;
}

void StringManager::CreateStringManager()
{
    DestroyStringManager();
    GameTrace::Note("StringManager::CreateStringManager");
    void* block = CustomAlloc(sizeof(StringManager));
    if (block)
        s_pStringManagerInstance = new (block) StringManager;
}

void StringManager::DestroyStringManager()
{
    if (!s_pStringManagerInstance)
        return;
    GameTrace::Note("StringManager::DestroyStringManager");
    // The object was built in a block from CustomAlloc, so it takes an explicit destructor call
    // followed by CustomFree; delete would hand the block to the wrong allocator.
    s_pStringManagerInstance->~StringManager();
    CustomFree(s_pStringManagerInstance);
    s_pStringManagerInstance = nullptr;
}

// ---------------------------------------------------------------- loading

int StringManager::InitStrings(int language)
{
    GameTrace::Note("StringManager::InitStrings");
    m_language = language;
    for (int i = 0; i < TABLE_COUNT; ++i)
        m_wanted[i] = 1;
    // The flag forces a reload, as packs still loaded would otherwise keep the texts of the
    // previous language.
    return RefreshPacks(1) < 0 ? -1 : 0;
}

int StringManager::RefreshPacks(int flags)
{
    GameTrace::Note("StringManager::RefreshPacks");
    if (!m_languagePacks)
        m_languagePacks = new (std::nothrow) StringPack[TABLE_COUNT];
    if (!m_namePacks)
        m_namePacks = new (std::nothrow) StringPack[TABLE_COUNT];
    if (!m_languagePacks || !m_namePacks)
        return -1;
    // Only a damaged profile holds another index: English then.
    const char* file = m_language >= 0 && m_language < LANGUAGE_COUNT ? files[m_language] : files[1];
    // The language file goes first; if it fails, the name packs are not touched.
    if (const int result = RefreshFile(file, m_languagePacks, flags); result < 0)
        return result;
    return RefreshFile(files[0], m_namePacks, flags);
}

int StringManager::RefreshFile(const char* name, StringPack* packs, int flags)
{
    Game* game = Game::s_pInstance;
    travik::io::IFileSystem* fileSystem = game && game->m_device ? game->m_device->getFileSystem() : nullptr;
    if (!fileSystem)
        return -2;
    fileSystem->grab();
    travik::io::IReadFile* file = fileSystem->createAndOpenFile(name);
    // This balances the grab, which holds the file system only while the file is being opened; the
    // file itself is dropped after reading.
    fileSystem->drop();
    if (!file)
        return -2;
    const int result = ReadPackFile(file, packs, m_wanted, flags);
    file->drop();
    return result;
}

int StringManager::ReadPackFile(travik::io::IReadFile* file, StringPack* packs, const std::uint8_t* wanted, int flags)
{
    std::uint16_t count = 0;
    if (!readU16(file, count) || count != TABLE_COUNT)
    {
        refuse(file, "String pack file refused: not 15 tables");
        return -3;
    }
    std::unique_ptr<std::uint32_t[]> sizes(new (std::nothrow) std::uint32_t[TABLE_COUNT]);
    if (!sizes)
        return -4;
    unsigned char raw[4 * TABLE_COUNT];
    if (file->read(raw, sizeof raw) != sizeof raw)
    {
        refuse(file, "String pack file refused: cut in its header");
        return -3;
    }
    // The whole layout is checked before any pack changes, so a cut or
    // damaged file leaves the tables as they were.
    const std::int64_t fileSize = file->getSize();
    // Walks the tables by their sizes: a first table with 10 strings and 300 bytes of text takes 2
    // + 20 + 300 = 322 bytes, so the next one begins at 62 + 322 = 384. A table of size 0 does not
    // move the position.
    std::int64_t at = kHeaderBytes;
    for (int i = 0; i < TABLE_COUNT; ++i)
    {
        sizes[i] = std::uint32_t(raw[4 * i]) | std::uint32_t(raw[4 * i + 1]) << 8 |
                   std::uint32_t(raw[4 * i + 2]) << 16 | std::uint32_t(raw[4 * i + 3]) << 24;
        if (sizes[i] == 0)
            continue;
        std::uint16_t strings = 0;
        if (at + 2 > fileSize || !file->seek(static_cast<std::int32_t>(at)) || !readU16(file, strings))
        {
            refuse(file, "String pack file refused: a table lies past the end of the file");
            return -3;
        }
        at += 2 + 2 * std::int64_t(strings) + sizes[i];
        if (at > fileSize)
        {
            refuse(file, "String pack file refused: a table lies past the end of the file");
            return -3;
        }
    }
    // The check has moved the file position, so the second pass starts again right behind the
    // header and then relies on Load to advance from table to table.
    file->seek(kHeaderBytes);
    for (int i = 0; i < TABLE_COUNT; ++i)
    {
        if (wanted[i])
        {
            // Without this flag a pack already in memory is passed over by Load and keeps its
            // strings; with it the pack is emptied first and read anew.
            if (flags & 1)
                packs[i].Unload();
            packs[i].Load(file, sizes[i], StringPack::LOAD);
        }
        else
        {
            packs[i].Unload();
            // Load still has to run for an unwanted table, to step over its bytes and note its
            // string count.
            packs[i].Load(file, sizes[i], StringPack::SKIP);
        }
    }
    return 0;
}

namespace
{

// The tables that stay as they are when the menu strings come and go.
bool isMenuTable(int table)
{
    // These are positions in LocTableName, for example 6 for General and 8 for PauseMenu, and must
    // follow any change of that list.
    return table == 1 || table == 2 || table == 6 || table == 8 || table == 14;
}

} // namespace

int StringManager::LoadMenuStrings()
{
    for (int i = 0; i < TABLE_COUNT; ++i)
        if (!isMenuTable(i))
            m_wanted[i] = 1;
    // The flag rereads every wanted table, including those whose mark has not changed, so text
    // pointers fetched earlier must not be used after this call.
    return RefreshPacks(1);
}

int StringManager::FreeMenuStrings()
{
    for (int i = 0; i < TABLE_COUNT; ++i)
        if (!isMenuTable(i))
            m_wanted[i] = 0;
    return RefreshPacks(1);
}

void StringManager::FreeAllPack()
{
    // Clears the marks only; the packs keep their memory until the next RefreshPacks unloads them.
    std::memset(m_wanted, 0, sizeof m_wanted);
}

void StringManager::SetLanguage(const char* name)
{
    // Null keeps the current language. Otherwise only the index changes here, and the loaded texts
    // stay in the old language until the packs are refreshed.
    if (!name)
        return;
    // An unknown name joins the map with the index of the names.
    m_language = m_languages.try_emplace(name, 0).first->second;
}

// ---------------------------------------------------------------- lookups

const char* StringManager::FromPacks(const StringPack* packs, int table, int index, bool checkCount)
{
    // The table is checked first because it indexes both the count list and the packs. Failures
    // come back as visible marker texts rather than null, so callers can display the result
    // directly.
    if (table < 0 || table >= TABLE_COUNT)
        return ErrText;
    if (checkCount && (index < 0 || index >= LocTableStrCount[table]))
        return ErrIndexText;
    if (!packs)
        return NotLoadedText;
    return packs[table].GetString(index);
}

const char* StringManager::GetString(int id) const
{
    if (id == -1)
        return nullptr;
    // An id carries the table in its upper 16 bits and the string in its lower 16: 0x00060005 is
    // string 5 of table 6. The fixed count list is not consulted, so the pack's own count is the
    // limit.
    return FromPacks(m_languagePacks, id >> 16, id & 0xFFFF, false);
}

const char* StringManager::GetString(int table, int index) const
{
    return FromPacks(m_languagePacks, table, index, true);
}

const char* StringManager::GetString(const char* table, int index) const
{
    // An unknown table name becomes -1, which ends in the ErrText marker.
    return GetString(GetTableID(table), index);
}

const char* StringManager::GetString(const char* table, const char* name) const
{
    if (!name || !*name)
        return nullptr;
    const int t = GetTableID(table);
    if (t < 0)
        return nullptr;
    const int index = GetIdxInTable(t, name);
    if (index < 0)
        return nullptr;
    // Both files must list a table's strings in the same order, since the index found among the
    // names is used on the language pack. Unlike the lookups by number, this one answers null for
    // an unknown table or name.
    return m_languagePacks ? m_languagePacks[t].GetString(index) : nullptr;
}

const char* StringManager::GetStringPath(int id) const
{
    if (id == -1)
        return nullptr;
    // Takes the same ids as GetString but reads the name packs, so it gives a string's name and
    // not its translation.
    return FromPacks(m_namePacks, id >> 16, id & 0xFFFF, false);
}

const char* StringManager::GetStringPath(int table, int index) const
{
    return FromPacks(m_namePacks, table, index, true);
}

const char* StringManager::GetStringPath(const char* table, int index) const
{
    return GetStringPath(GetTableID(table), index);
}

int StringManager::GetTableID(const char* table) const
{
    if (!table)
        return -1;
    for (int i = 0; i < TABLE_COUNT; ++i)
        if (std::strcmp(LocTableName[i], table) == 0)
            return i;
    return -1;
}

int StringManager::GetIdxInTable(int table, const char* name) const
{
    if (!name || table < 0 || table >= TABLE_COUNT || !m_namePacks)
        return -1;
    const StringPack& names = m_namePacks[table];
    // The first match wins when a name occurs twice. For a table that was skipped the count may be
    // above 0, but each step then compares with the not-loaded marker.
    for (int i = 0; i < names.m_count; ++i)
        if (std::strcmp(names.GetString(i), name) == 0)
            return i;
    return -1;
}

int StringManager::GetTableLength(const char* table) const
{
    const int t = GetTableID(table);
    // Counts the strings of the name file, not those of the current language; 0 also stands for an
    // unknown table or packs not yet created.
    return t < 0 || !m_namePacks ? 0 : m_namePacks[t].m_count;
}

const char* StringManager::GetLanguageString() const
{
    // Searches the map backwards from index to name. Index 0 has no name until SetLanguage has
    // been given an unknown one, so null is a possible answer.
    for (const auto& [name, index] : m_languages)
        if (index == m_language)
            return name.c_str();
    return nullptr;
}

void StringManager::NativeGetLanguage(const flint::fn_call& call)
{
    const StringManager* strings = GetInstance();
    const char* name = strings ? strings->GetLanguageString() : nullptr;
    // The script receives an empty string when there is no manager or no matching name.
    call.result->set_string(name ? name : "");
}
