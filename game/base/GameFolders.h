// The data folder (the working directory followed by "/app/native/data/")
// and the save folder (followed by "/data/"), set by the platform shell at
// start-up. The game reads its data below the first and writes only below
// the second.
#pragma once

#include <string>

extern std::string m_gAppPath;
extern std::string m_gSavPath;
