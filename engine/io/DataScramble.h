#pragma once

#include <cstddef>
#include <cstdint>

// The one definition of how data files are stored: the file-name map is
// scrambled with a keyed running transform and ends in a fixed trailer, and the
// first four bytes of every data file opened through the map are altered. The
// loader undoes what the packing tool (tools/datapack) does, so both use only
// the functions below.
namespace travik::io::datascramble
{

// The key byte that belongs to the stored map; the game passes it when it
// registers the map.
inline constexpr std::uint8_t MapKey = 0xA7;

// The map's unscrambled text ends in these six characters.
inline constexpr char MapTrailer[] = "#NLMAP";
inline constexpr std::size_t MapTrailerLength = sizeof(MapTrailer) - 1;

// The name under which the map is stored in the data folder.
inline constexpr char MapFileName[] = "file000000.dat";

// Bytes of a data file whose values are altered in storage.
inline constexpr std::uint32_t AlteredHeadLength = 4;

void scrambleMap(std::uint8_t* bytes, std::size_t count, std::uint8_t key);
void unscrambleMap(std::uint8_t* bytes, std::size_t count, std::uint8_t key);

// `bytes` hold the file's bytes from `filePosition` on; only those that lie in
// the altered head are changed.
void alterHead(std::uint8_t* bytes, std::size_t count, std::uint32_t filePosition);
void restoreHead(std::uint8_t* bytes, std::size_t count, std::uint32_t filePosition);

} // namespace travik::io::datascramble
