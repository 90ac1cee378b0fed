/*
 * Defines the two folder paths, both empty until start-up sets them.
 */
#include "game/base/GameFolders.h"

std::string m_gAppPath;
std::string m_gSavPath;
