#pragma once
// The data files the game reads by name as it starts, and which of them it
// cannot start without: a menu the player can use needs the menu movies,
// their font and renderer effects, the garage they stand in, the string
// packs of the languages the options offer and the career. Without any of
// those the game showed a black box, a garage without buttons or labels
// without text, and said nothing; without one of the others it runs on and
// says once what the player misses.
#include <cstdio>
#include <string>
#include <vector>

namespace travik::io
{
class IFileSystem;
}

struct StartupFile
{
    const char* name;
    // Whether the game cannot start without it.
    bool required;
    // What it holds, and, for a file the game does without, what the player
    // then misses.
    const char* what;
};

const std::vector<StartupFile>& StartupFiles();

// Looks for every start-up file through the game's file system (loose,
// mapped or in a mounted archive) and writes one line to `out` for each one
// missing, naming it under `dataFolder`. False when a required one is
// missing.
bool CheckStartupFiles(travik::io::IFileSystem& files, const std::string& dataFolder, std::FILE* out);
