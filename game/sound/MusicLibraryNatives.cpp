/*
 * Answers the menu scripts' music-library calls with generated placeholder names. A script picks a
 * collection, which rewinds the browsing position, then pages or steps through it and receives
 * objects built by IPodGetIndex. The natives share the collection, position and selected item
 * through the SoundManager singleton, so the result of one call depends on those before it. After
 * a page or a next step, the position stands one past the last item handed out.
 */
#include "game/sound/MusicLibraryNatives.h"

#include "game/sound/SoundManager.h"

#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_standard.h"

#include <algorithm>
#include <string>

namespace MusicLibrary
{
namespace
{

constexpr int SongCount = 30;
constexpr int ArtistCount = 3;
constexpr int AlbumCount = 4;
constexpr int PlaylistCount = 2;

// "Name 01": the library's names are numbered from 1 with two digits.
const char* numbered(std::string (&names)[SongCount], const char* stem, int index, int count)
{
    if (index < 0 || index >= count)
    {
        return "";
    }
    // A slot is filled on first use and then kept, so the returned pointer stays valid after the
    // call. Index 8 gives "Song 09", index 9 "Song 10".
    std::string& name = names[index];
    if (name.empty())
    {
        name = std::string(stem) + (index + 1 < 10 ? " 0" : " ") + std::to_string(index + 1);
    }
    return name.c_str();
}

// A missing argument reads as 0, so scripts may leave out trailing ones.
int argInt(const flint::fn_call& call, int k)
{
    if (k >= call.nargs)
    {
        return 0;
    }
    const double value = call.arg(k).to_number();
    // Truncated toward zero; what no int holds is 0.
    if (!(value > -2147483649.0 && value < 2147483648.0))
    {
        return 0;
    }
    return static_cast<int>(value);
}

// The item count of the current collection.
int collectionCount(int collection)
{
    switch (collection)
    {
    case 0:
        return SongCount;
    case 1:
        return ArtistCount;
    case 2:
        return PlaylistCount;
    // An unknown collection counts as empty, so NativeIPodGetPrevious finds no valid index in it.
    default:
        return 0;
    }
}

SoundManager* manager()
{
    return SoundManager::GetInstance();
}

flint::as_object* IPodGetIndex(int index, flint::player* owner)
{
    SoundManager* sound = manager();
    auto* item = new flint::as_object(owner);
    item->set_member("index", flint::as_value(index));
    const char* name;
    // Entries are artists or playlists only while nothing is selected; once an item is selected,
    // the same indices name songs.
    if (sound->m_selectedIndex == -1 && sound->m_browseCollection != 0)
    {
        item->set_member("type", flint::as_value(sound->m_browseCollection));
        name = sound->m_browseCollection == 1   ? iPod_GetArtistName(index)
               : sound->m_browseCollection == 2 ? iPod_GetPlaylistName(index)
                                                : "";
    }
    else
    {
        item->set_member("type", flint::as_value(0));
        name = iPod_GetSongName(index);
    }
    item->set_member("name", flint::as_value(name));
    return item;
}

// Null when the call carries no environment; the browsing natives then return without a result,
// since new script objects need an owner.
flint::player* callerPlayer(const flint::fn_call& call)
{
    return call.env != nullptr ? call.env->get_player() : nullptr;
}

} // namespace

bool iPod_IsAvailable()
{
    return true;
}
int iPod_GetSongCount()
{
    return SongCount;
}
int iPod_GetArtistCount()
{
    return ArtistCount;
}
int iPod_GetAlbumCount()
{
    return AlbumCount;
}
int iPod_GetPlaylistCount()
{
    return PlaylistCount;
}
const char* iPod_GetSongName(int index)
{
    static std::string names[SongCount];
    return numbered(names, "Song", index, SongCount);
}
const char* iPod_GetArtistName(int index)
{
    // Each getter has its own array, so that equal indices of different kinds do not share a
    // cached name. The length is SongCount because numbered() takes an array of exactly that size.
    static std::string names[SongCount];
    return numbered(names, "Artist", index, ArtistCount);
}
const char* iPod_GetAlbumName(int index)
{
    static std::string names[SongCount];
    return numbered(names, "Album", index, AlbumCount);
}
const char* iPod_GetPlaylistName(int index)
{
    static std::string names[SongCount];
    return numbered(names, "Playlist", index, PlaylistCount);
}
int iPod_GetPlaybackStateAsync()
{
    return 0;
}

void NativeIPodSelectCollectionType(const flint::fn_call& call)
{
    SoundManager* sound = manager();
    sound->m_browseCollection = argInt(call, 0);
    sound->m_browseIndex = 0;
    // -1 means no selection, which makes IPodGetIndex name the entries after the collection again.
    sound->m_selectedIndex = -1;
}

void NativeIPodSelectItem(const flint::fn_call& call)
{
    manager()->m_selectedIndex = argInt(call, 0);
}

void NativeIPodPlayStopClicked(const flint::fn_call& call)
{
    const int state = iPod_GetPlaybackStateAsync();
    if (call.result != nullptr)
    {
        // State 0 answers 1, state 4 answers 4 and other states 0. With the fixed state above, the
        // script gets 1.
        call.result->set_int(state == 0 ? 1 : state == 4 ? 4 : 0);
    }
}

void NativeIPodGetPage(const flint::fn_call& call)
{
    SoundManager* sound = manager();
    const int collection = sound->m_browseCollection;
    flint::player* owner = callerPlayer(call);
    if (collection < 0 || collection > 2 || owner == nullptr)
    {
        // The result and the browsing position both stay as they were.
        return;
    }
    const int mode = argInt(call, 0);
    const int size = argInt(call, 1);
    const int n = collectionCount(collection);
    // The examples below take b = 20, size = 5 and the 30 songs, with items 15 to 19 as the page
    // last shown.
    const int b = sound->m_browseIndex;
    int start;
    switch (mode)
    {
    case 0:
        // Next page: 19 to 23, repeating the last item shown.
        start = b - 1;
        break;
    case 1:
        // Previous page: 11 to 15, ending on the first item shown.
        start = b + 1 - 2 * size;
        break;
    case 3:
        // Last page: 25 to 29.
        start = n - size;
        break;
    case 4:
        // One item forward: 16 to 20.
        start = b + 1 - size;
        break;
    case 5:
        // One item back: 14 to 18.
        start = b - 1 - size;
        break;
    default:
        start = 0;
        break;
    }
    int end = start + size;
    if (start >= 0 && end > n)
    {
        // Slides a page that runs past the end back to a full one: 26..31 becomes 25..30. If the
        // page is larger than the collection, start turns negative and the next test corrects it:
        // 3 artists with size 5 give -2, then 0..3.
        start = n - size;
        end = n;
    }
    if (start < 0)
    {
        start = 0;
        end = size > n ? n : size;
    }
    if (end < 0)
    {
        end = 0;
    }
    auto* page = new flint::as_array(owner);
    if (call.result != nullptr)
    {
        call.result->set_as_object(page);
    }
    if (end < start)
    {
        // A negative size can put the end before the start; the script then gets an empty array.
        sound->m_browseIndex = end;
        return;
    }
    sound->m_browseIndex = std::max(start, 0);
    int slot = 0;
    for (int index = sound->m_browseIndex; index < end; ++index)
    {
        page->set_element(slot++, flint::as_value(IPodGetIndex(index, owner)));
        sound->m_browseIndex = index + 1;
    }
    // Leaves the position just past the page, where NativeIPodGetNext goes on.
    sound->m_browseIndex = end;
}

void NativeIPodGetNext(const flint::fn_call& call)
{
    SoundManager* sound = manager();
    flint::player* owner = callerPlayer(call);
    if (owner == nullptr || sound->m_browseIndex >= collectionCount(sound->m_browseCollection))
    {
        // At the end of the collection the result is not set and the position does not move.
        return;
    }
    flint::as_object* item = IPodGetIndex(sound->m_browseIndex, owner);
    if (call.result != nullptr)
    {
        call.result->set_as_object(item);
    }
    ++sound->m_browseIndex;
}

void NativeIPodGetPrevious(const flint::fn_call& call)
{
    SoundManager* sound = manager();
    flint::player* owner = callerPlayer(call);
    // Subtracted in a wider type, so that an extreme step from the script cannot overflow. As the
    // position is one past the item last handed out, a step of 1 returns that item again and 2 the
    // one before it: from position 5, step 2 gives item 3 and leaves the position at 4.
    const long long index = static_cast<long long>(sound->m_browseIndex) - argInt(call, 0);
    if (owner == nullptr || index < 0 || index >= collectionCount(sound->m_browseCollection))
    {
        return;
    }
    flint::as_object* item = IPodGetIndex(static_cast<int>(index), owner);
    if (call.result != nullptr)
    {
        call.result->set_as_object(item);
    }
    // One step back, whatever the step asked.
    --sound->m_browseIndex;
}

void NativeIPodGetInfo(const flint::fn_call& call)
{
    // The script passes in the object to fill; the call's own result is not used.
    flint::as_object* info = call.nargs > 0 ? call.arg(0).to_object() : nullptr;
    if (info == nullptr)
    {
        return;
    }
    SoundManager* sound = manager();
    const int state = iPod_GetPlaybackStateAsync();
    info->set_member("collection_type", flint::as_value(sound->m_browseCollection));
    info->set_member("current_collection_count", flint::as_value(collectionCount(sound->m_browseCollection)));
    info->set_member("browse_index", flint::as_value(sound->m_browseIndex));
    info->set_member("selected_index", flint::as_value(sound->m_selectedIndex));
    info->set_member("player_state", flint::as_value(state));
    if (state == 0)
    {
        info->set_member("current_song_title", flint::as_value("Now Playing Title"));
        info->set_member("current_song_artist", flint::as_value("Now Playing Artist"));
        info->set_member("current_song_album", flint::as_value("Now Playing Album"));
        info->set_member("current_song_time", flint::as_value(0));
        info->set_member("current_song_duration", flint::as_value(10));
    }
}

void RegisterNatives()
{
    flint::register_as_native_function("IpodSelectCollectionType", NativeIPodSelectCollectionType);
    flint::register_as_native_function("IpodSelectItem", NativeIPodSelectItem);
    flint::register_as_native_function("IpodPlayStopClicked", NativeIPodPlayStopClicked);
    flint::register_as_native_function("IpodGetPage", NativeIPodGetPage);
    flint::register_as_native_function("IpodGetNext", NativeIPodGetNext);
    flint::register_as_native_function("IpodGetPrevious", NativeIPodGetPrevious);
    flint::register_as_native_function("IpodGetInfo", NativeIPodGetInfo);
}

} // namespace MusicLibrary
