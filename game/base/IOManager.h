// The files the game keeps in the save folder outside the engine's file
// system (profiles, their backup, the player-name file, the main-menu
// marker), opened by full path with the C runtime.
#pragma once

#include "game/base/Singleton.h"

#include <cstdio>
#include <string>

class IOManager : public Singleton<IOManager>
{
public:
    // True when the path names anything, a folder as well as a file.
    bool fileExists(std::string path);
    std::FILE* open(const std::string& path, const std::string& mode);
    // Flushes and closes; null is ignored.
    void close(std::FILE* file);
    // Creates the file, or empties it when it exists.
    void createFile(std::string path);
};
