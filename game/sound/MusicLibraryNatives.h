#pragma once

// The menus' browser of the player's music library. This platform offers the
// game no music library: a fixed placeholder library answers, and the
// browsing position lives in the sound manager.
namespace flint
{
struct fn_call;
}

namespace MusicLibrary
{
// The placeholder library.
bool iPod_IsAvailable();
int iPod_GetSongCount();
int iPod_GetArtistCount();
int iPod_GetAlbumCount();
int iPod_GetPlaylistCount();
// "Song 01" to "Song 30" and so on; "" outside the library.
const char* iPod_GetSongName(int index);
const char* iPod_GetArtistName(int index);
const char* iPod_GetAlbumName(int index);
const char* iPod_GetPlaylistName(int index);
int iPod_GetPlaybackStateAsync();

// The seven natives under their script names ("IpodSelectCollectionType",
// "IpodSelectItem", "IpodPlayStopClicked", "IpodGetPage", "IpodGetNext",
// "IpodGetPrevious", "IpodGetInfo"); the main menu registers them.
void RegisterNatives();

void NativeIPodSelectCollectionType(const flint::fn_call& call);
void NativeIPodSelectItem(const flint::fn_call& call);
void NativeIPodPlayStopClicked(const flint::fn_call& call);
void NativeIPodGetPage(const flint::fn_call& call);
void NativeIPodGetNext(const flint::fn_call& call);
void NativeIPodGetPrevious(const flint::fn_call& call);
void NativeIPodGetInfo(const flint::fn_call& call);
} // namespace MusicLibrary
