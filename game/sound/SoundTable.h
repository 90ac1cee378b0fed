#pragma once

// Every sound of the game by id: its id name and the name of its file in the
// sound archive. Both are lookup keys.
namespace Audio
{
inline constexpr int SOUND_COUNT = 635;
extern const char* const AUDIO_ID_NAME[SOUND_COUNT];
extern const char* const AUDIO_FILENAME[SOUND_COUNT];
} // namespace Audio
