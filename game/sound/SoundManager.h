#pragma once

// The game's sound layer over the audio engine: one record per sound id
// (its data source and one stored emitter), plays flat or in the camera's
// frame, group and master volumes, one voice line at a time, the music (a
// fixed track or a random playlist of 12) and nested pauses.
#include "game/base/Singleton.h"
#include "game/sound/SoundTable.h"

#include "audio/engine/Handle.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace melto
{
class MeltoEngine;
}
namespace travik::scene
{
class ICameraSceneNode;
}

class SoundManager : public Singleton<SoundManager>
{
public:
    // Gain groups of the audio engine.
    enum EGroup
    {
        GROUP_MUSIC = 1,
        GROUP_EFFECTS = 2,
        GROUP_VOICE = 3,
        GROUP_ENGINE = 4,
    };
    enum : std::uint32_t
    {
        FLAG_GROUP_MASK = 0xF,
        FLAG_RESIDENT = 0x10,
        FLAG_STREAMED = 0x20,
        FLAG_DECODER_SHIFT = 12,
        FLAG_DECODER_MASK = 0xFF000,
    };
    static constexpr int MUSIC_FIRST_RANDOM = 590;
    static constexpr int MUSIC_RANDOM_COUNT = 12;
    static constexpr int MUSIC_WIN = 604;
    static constexpr int MUSIC_LOSE = 605;

    struct SoundInfo
    {
        std::uint32_t m_flags = 0;
        melto::DataHandle m_data;
        melto::EmitterHandle m_emitters[1];
        bool m_interruptible = false;
        int m_emitterIndex = 0;
    };

    SoundManager();
    ~SoundManager() override;
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Opens "file00a.bin" in the data folder as the sound archive and derives
    // every sound's flags; streamed sounds open at once. With full sounds off
    // the "mem_gp" files are resident too.
    void Init();
    // The same with a data folder (ending in "/") and setting of its own.
    void Init(const std::string& dataFolder, bool useFullSounds);
    void SuspendEngine();
    void ResumeEngine();
    void Shutdown();

    void LoadSound(int id);
    void UnloadSound(int id);
    void UnloadAllSounds();
    melto::DataHandle GetMeltoDataHandle(int id);
    // The first id whose id name, else whose file name, is name; -1 for none.
    int GetSoundID(const char* name) const;

    int Play2D(int id, bool loop, int fadeMs, bool keep);
    int Play3D(int id, const travik::core::vector3df& position, bool loop, float rolloff);
    int StartSound(int id, bool loop, float gain, float pitch, bool interruptible);
    void Stop(int id, int fadeMs, int emitterIndex);
    void StopSound(int id, int emitterIndex);
    bool IsSoundPlaying(int id, int emitterIndex);
    void Update3DPos(int id, const travik::core::vector3df& position, int emitterIndex);
    void Pause(int id);
    void Resume(int id);
    void PauseAllSounds();
    void ResumeAllSounds();
    void StopAllSounds();

    void SetSoundVolume(int id, int emitterIndex, float gain);
    void SetSoundPitch(int id, int emitterIndex, float pitch);
    void SetVolume(int group, float gain);
    float GetVolume(int group);
    void SetMasterVolume(float volume);
    float GetMasterVolume();

    // The position in the frame of the game's current camera: right, up and
    // forward distances. Without a camera the position stays as it is.
    travik::core::vector3df GetRelativeToListener(const travik::core::vector3df& position) const;
    // The same in the frame of the camera node given.
    static travik::core::vector3df RelativeToCamera(const travik::scene::ICameraSceneNode& camera,
                                                     const travik::core::vector3df& position);
    void SetListener(const travik::core::vector3df& position, const travik::core::vector3df& velocity,
                     const travik::core::vector3df& forward, const travik::core::vector3df& up);

    void SetMusicTrack(int id);
    void SetRandomMusic();
    void SetMusicPlaying(bool on);
    // Once a frame: a finished random track is followed by another.
    void RandomMusicUpdate();
    // The seed of the random playlist.
    void SetRandomSeed(std::uint32_t seed) { m_randomSeed = seed; }

    void addTestFilter(int bits) { m_testFilter |= static_cast<std::uint32_t>(bits); }
    void removeTestFilter(int bits) { m_testFilter &= ~static_cast<std::uint32_t>(bits); }
    std::uint32_t GetTestFilter() const { return m_testFilter; }
    void SetInterruptableGroup(unsigned) {}
    void ApplicationDidBecomeActive() {}
    void ApplicationWillResignActive() {}

    const SoundInfo& GetSoundInfo(int id) const { return m_sounds[id]; }
    int GetCurrentMusic() const { return m_currentMusic; }
    bool IsMusicPlaying() const { return m_musicOn; }
    bool IsRandomMusic() const { return m_randomMusic; }
    const std::deque<int>& GetRecentRandomTracks() const { return m_recentRandomTracks; }

    // Nesting depth of PauseAllSounds; whether the engine is suspended.
    int m_pauseCount = 0;
    bool m_engineSuspended = false;

    // The music-library browser's state, kept here for the menus.
    int m_browseCollection = 4;
    int m_browseIndex = 0;
    int m_selectedIndex = -1;

private:
    static bool validId(int id) { return id >= 0 && id < Audio::SOUND_COUNT; }
    // 0 when the stored slot may take a new emitter (stopping a finished or
    // interruptible one), -1 when it is busy.
    int AvailableSlot(int id);
    bool anyPlaying(int id);
    template <class Act> bool forEachEmitter(int id, Act&& act);
    int ChooseRandomTrack();
    std::uint32_t getRand();

    int m_currentMusic = -1;
    int m_musicEmitterIndex = -1;
    bool m_musicOn = true;
    bool m_randomMusic = false;
    std::deque<int> m_recentRandomTracks;
    melto::MeltoEngine* m_engine;
    std::unique_ptr<SoundInfo[]> m_sounds;
    int m_soundCount = Audio::SOUND_COUNT;
    std::uint32_t m_testFilter = 0;
    int m_lastExclusive3DSound = -1;
    int m_lastVoice = -1;
    bool m_useFullSounds = true;
    // The sound archive did not open: every sound is in it, so none is
    // looked for (the start-up says once that the archive is missing;
    // each sound's failed load would say so again at every play).
    bool m_archiveMissing = false;
    std::uint32_t m_randomSeed = 0;
};
