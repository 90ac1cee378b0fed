// Packs: a 16-bit entry count, then one 6-byte record per entry (a 32-bit
// offset counted from the end of the table and two bytes nobody reads), then
// the entries' data; little-endian. The table stores no sizes: each reader
// reads only what its own format needs.
#pragma once

namespace travik::io
{
class IFileSystem;
class IReadFile;
} // namespace travik::io

// Positions an open pack at the first byte of the entry; false (the
// position then undefined) when the table is cut, the entry is not below the
// entry count or the entry would begin past the end of the file.
bool SeekPackEntry(travik::io::IReadFile* file, int entry);

// Opens the pack named `name` through the engine file system and positions
// it at the first byte of entry `entry`. The caller owns the file and drops
// it. Null when the pack cannot be opened, when its table is cut, when the
// entry is not below the pack's entry count, or when the entry would begin
// past the end of the file.
travik::io::IReadFile* OpenPackEntry(travik::io::IFileSystem* fileSystem, const char* name, int entry);

// The same through the game's file system, after its working directory has
// been set back to the data folder. Null without a game.
travik::io::IReadFile* OpenGamePackEntry(const char* name, int entry);
