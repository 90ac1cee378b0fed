/*
 * Keeps a record of flags, data source and stored emitter for each sound id, and turns play, stop
 * and move requests into calls on the Melto engine. Init must run before any play, because it
 * opens the archive and fills the flags that LoadSound reads later. Looping or kept plays put
 * their emitter in the record's one slot and return index 0, which later calls use to reach it;
 * one-shots are found through their data source instead. Music is built on the same calls: a
 * current track, an on/off switch and a random mode, changed by switching the music off and on
 * again.
 */
#include "game/sound/SoundManager.h"

#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/base/GameTrace.h"

#include "audio/decoders/MeltoUtils.h"
#include "audio/engine/MeltoEngine.h"
#include "audio/io/FileSystem.h"
#include "engine/scene/ICameraSceneNode.h"

#include <cfloat>
#include <cstring>

using travik::core::vector3df;

namespace
{

constexpr int MaxEmittersOfOneSound = 10;
// Has all 32 group bits set, so an engine call given this mask reaches every gain group.
constexpr std::uint32_t AllGroups = 0xFFFFFFFFu;
constexpr int DecoderWav = 1;
constexpr int DecoderNative = 4;

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Maps an id to its gain group by fixed ranges that do not overlap. Ids in none of them count as
// effects, for example 0 to 89, 557 to 589 and 607 to 629.
int groupOf(int id)
{
    if (id >= 590 && id <= 606)
    {
        return SoundManager::GROUP_MUSIC;
    }
    if ((id >= 90 && id <= 255) || (id >= 631 && id <= 634))
    {
        return SoundManager::GROUP_VOICE;
    }
    if ((id >= 256 && id <= 556) || id == 630)
    {
        return SoundManager::GROUP_ENGINE;
    }
    return SoundManager::GROUP_EFFECTS;
}

// The decoder named by the file's extension, compared whole.
int decoderOf(const char* file)
{
    // The last dot counts, so "a.b.wav" yields ".wav". A result of 0 makes LoadSound refuse the
    // file.
    const char* dot = std::strrchr(file, '.');
    if (dot == nullptr)
    {
        return 0;
    }
    if (std::strcmp(dot, ".wav") == 0)
    {
        return DecoderWav;
    }
    return std::strcmp(dot, ".mln") == 0 ? DecoderNative : 0;
}

// Narrower than the voice group: 631 to 634 share that group's volume but are not held to one line
// at a time.
bool isVoiceLine(int id)
{
    return id >= 90 && id <= 255;
}

} // namespace

SoundManager::SoundManager()
    : m_engine(melto::MeltoEngine::GetMeltoEngine()), m_sounds(new SoundInfo[Audio::SOUND_COUNT]),
      m_randomSeed(GameRandom::State())
{
    m_engine->Initialize();
}

SoundManager::~SoundManager()
{
    // Handles are dropped while the engine still exists. Left to the member destructors, they
    // would be released after DestroyMeltoEngine, since members are destroyed after this body.
    for (int id = 0; id < m_soundCount; ++id)
    {
        m_sounds[id].m_emitters[0] = melto::EmitterHandle();
        m_sounds[id].m_data = melto::DataHandle();
    }
    m_sounds.reset();
    melto::MeltoEngine::DestroyMeltoEngine();
}

void SoundManager::Init()
{
    Init(m_gAppPath, DeviceConfig::s_useFullSounds);
}

void SoundManager::Init(const std::string& dataFolder, bool useFullSounds)
{
    GameTrace::Note("SoundManager::Init");
    m_useFullSounds = useFullSounds;
    const std::string archive = dataFolder + "file00a.bin";
    // A nonzero result counts as failure. This has to be known before the loop below, because
    // LoadSound gives up when the archive is missing.
    m_archiveMissing = melto::FileSystemInterface::GetInstance()->SetArchive(archive.c_str(), true, true, false) != 0;
    for (int id = 0; id < m_soundCount; ++id)
    {
        const char* file = Audio::AUDIO_FILENAME[id];
        const bool resident = startsWith(file, "mem_od") || (startsWith(file, "mem_gp") && !useFullSounds);
        SoundInfo& sound = m_sounds[id];
        // Plain assignment clears the flags of an earlier Init. The group fills the low four bits
        // and the decoder starts at bit 12, so a streamed ".mln" music file gets 0x20 | 1 | 0x4000
        // = 0x4021.
        sound.m_flags = resident ? FLAG_RESIDENT : FLAG_STREAMED;
        sound.m_flags |= static_cast<std::uint32_t>(groupOf(id));
        sound.m_flags |= static_cast<std::uint32_t>(decoderOf(file)) << FLAG_DECODER_SHIFT;
        // Resident sounds are not opened here; the first play, or an explicit LoadSound, loads
        // them.
        if (!resident)
        {
            LoadSound(id);
        }
    }
}

void SoundManager::SuspendEngine()
{
    GameTrace::Note("SoundManager::SuspendEngine");
    m_engineSuspended = true;
    m_engine->SuspendEngine();
}

void SoundManager::ResumeEngine()
{
    GameTrace::Note("SoundManager::ResumeEngine");
    m_engineSuspended = false;
    m_engine->ResumeEngine();
}

void SoundManager::Shutdown()
{
    GameTrace::Note("SoundManager::Shutdown");
    m_engine->Shutdown();
}

// Does nothing when the source is already valid, so callers may repeat it freely. It reports no
// failure: the play methods check IsValid and IsReady afterwards.
void SoundManager::LoadSound(int id)
{
    if (!validId(id))
    {
        return;
    }
    SoundInfo& sound = m_sounds[id];
    if (m_archiveMissing || m_engine->IsValid(sound.m_data))
    {
        return;
    }
    // Unpacks what Init stored: 0x4021 gives 4, the native decoder. Any value other than the two
    // known decoders leaves the sound without data.
    const int decoder = static_cast<int>((sound.m_flags & FLAG_DECODER_MASK) >> FLAG_DECODER_SHIFT);
    if (decoder != DecoderWav && decoder != DecoderNative)
    {
        return;
    }
    const auto loading = static_cast<melto::MeltoSourceLoadingFlags>((sound.m_flags & FLAG_RESIDENT) != 0 ? 1 : 0);
    sound.m_data = melto::MeltoUtils::LoadDataSourceFromFileEx(Audio::AUDIO_FILENAME[id], decoder, loading,
                                                               static_cast<int>(sound.m_flags & FLAG_GROUP_MASK));
}

void SoundManager::UnloadSound(int id)
{
    if (!validId(id))
    {
        return;
    }
    // The stop comes before the release because Stop finds the emitters through the data source
    // and returns early without a valid one. Streamed sounds are stopped too but keep their
    // source.
    Stop(id, 50, -1);
    if ((m_sounds[id].m_flags & FLAG_RESIDENT) != 0)
    {
        m_sounds[id].m_data = melto::DataHandle();
    }
}

void SoundManager::UnloadAllSounds()
{
    StopAllSounds();
    for (int id = 0; id < m_soundCount; ++id)
    {
        if ((m_sounds[id].m_flags & FLAG_RESIDENT) != 0)
        {
            m_sounds[id].m_data = melto::DataHandle();
        }
    }
}

melto::DataHandle SoundManager::GetMeltoDataHandle(int id)
{
    return validId(id) ? m_sounds[id].m_data : melto::DataHandle();
}

// The whole id-name table is searched before the file names, so an id name with a high number
// still wins over a file name with a low one. The comparison is case-sensitive.
int SoundManager::GetSoundID(const char* name) const
{
    if (name == nullptr)
    {
        return -1;
    }
    for (const auto* table : {Audio::AUDIO_ID_NAME, Audio::AUDIO_FILENAME})
    {
        for (int id = 0; id < Audio::SOUND_COUNT; ++id)
        {
            if (std::strcmp(table[id], name) == 0)
            {
                return id;
            }
        }
    }
    return -1;
}

int SoundManager::AvailableSlot(int id)
{
    SoundInfo& sound = m_sounds[id];
    sound.m_emitterIndex = 0;
    melto::EmitterHandle stored = sound.m_emitters[0];
    if (m_engine->IsAlive(stored))
    {
        // The flag read here belongs to the previous start, since StartSound writes the new one
        // only after Play2D has returned. A playing loop that is not interruptible therefore keeps
        // its slot.
        if (m_engine->IsPlaying(stored) && !sound.m_interruptible)
        {
            return -1;
        }
        m_engine->Stop(stored, 0);
    }
    return 0;
}

// Calls act(emitter) for every emitter playing the sound's data (at most
// ten), until act returns true; true when one did.
template <class Act> bool SoundManager::forEachEmitter(int id, Act&& act)
{
    melto::EmitterHandle handles[MaxEmittersOfOneSound];
    const int count = m_engine->GetEmitterHandles(m_sounds[id].m_data, handles, MaxEmittersOfOneSound);
    for (int i = 0; i < count; ++i)
    {
        // Callbacks that must reach every emitter return false; a search such as anyPlaying
        // returns true to end early.
        if (act(handles[i]))
        {
            return true;
        }
    }
    return false;
}

bool SoundManager::anyPlaying(int id)
{
    // The id check lets callers pass the initial -1 of m_lastVoice and get false.
    return validId(id) && forEachEmitter(id, [this](melto::EmitterHandle& h) { return m_engine->IsPlaying(h); });
}

// Returns 0 when the emitter was stored in the slot. The result -1 covers a refused play and also
// a one-shot that started, because its emitter is not kept.
int SoundManager::Play2D(int id, bool loop, int fadeMs, bool keep)
{
    if (isVoiceLine(id))
    {
        // One voice line at a time: a new one is refused, not queued, while the last one still
        // sounds. A line that fails to start blocks nothing, as it has no playing emitter.
        if (anyPlaying(m_lastVoice))
        {
            return -1;
        }
        m_lastVoice = id;
    }
    if (!validId(id))
    {
        return -1;
    }
    SoundInfo& sound = m_sounds[id];
    if (!m_engine->IsValid(sound.m_data))
    {
        LoadSound(id);
    }
    // Only looping or kept plays need the slot, so one-shots of the same sound may overlap.
    int index = -1;
    if (loop || keep)
    {
        index = AvailableSlot(id);
        if (index == -1)
        {
            return -1;
        }
    }
    if (!m_engine->IsValid(sound.m_data) || !m_engine->IsReady(sound.m_data))
    {
        return -1;
    }
    melto::EmitterHandle emitter = m_engine->CreateEmitterAsync(sound.m_data, 0, nullptr);
    // No distance ever attenuates a flat sound.
    m_engine->Set3DEmitterParameterf(emitter, 2, FLT_MAX);
    m_engine->SetGroup(emitter, static_cast<int>(sound.m_flags & FLAG_GROUP_MASK));
    // The engine takes seconds: a fadeMs of 500 becomes 0.5.
    m_engine->Play(emitter, loop, static_cast<float>(fadeMs / 1000.0));
    if (loop || keep)
    {
        sound.m_emitters[index] = emitter;
    }
    return index;
}

int SoundManager::Play3D(int id, const vector3df& position, bool loop, float rolloff)
{
    if (!validId(id))
    {
        return -1;
    }
    // With full sounds off, these two id ranges share a single place: each new start fades out the
    // previous one over 50 ms. The first time, the last id is -1 and Stop returns at once.
    if (!m_useFullSounds && ((id >= 31 && id <= 48) || (id >= 60 && id <= 71)))
    {
        Stop(m_lastExclusive3DSound, 50, -1);
        m_lastExclusive3DSound = id;
    }
    SoundInfo& sound = m_sounds[id];
    if (!m_engine->IsValid(sound.m_data))
    {
        LoadSound(id);
    }
    int index = -1;
    if (loop)
    {
        index = AvailableSlot(id);
        if (index < 0)
        {
            return -1;
        }
    }
    if (!m_engine->IsValid(sound.m_data) || !m_engine->IsReady(sound.m_data))
    {
        return -1;
    }
    melto::EmitterHandle emitter = m_engine->CreateEmitterAsync(sound.m_data, 0, nullptr);
    // The conversion happens once, at the start. A source or camera that moves later needs
    // Update3DPos to keep the emitter in place.
    const vector3df relative = GetRelativeToListener(position);
    m_engine->Set3DEmitterPosition(emitter, relative.x, relative.y, relative.z);
    m_engine->Set3DEmitterParameterf(emitter, 3, rolloff);
    m_engine->SetGroup(emitter, static_cast<int>(sound.m_flags & FLAG_GROUP_MASK));
    m_engine->Play(emitter, loop, 0);
    if (loop)
    {
        sound.m_emitters[index] = emitter;
    }
    return index;
}

int SoundManager::StartSound(int id, bool loop, float gain, float pitch, bool interruptible)
{
    // Index 0 comes back only for a stored emitter, which is the one the gain and pitch below are
    // set on.
    const int index = Play2D(id, loop, 0, false);
    if (index < 0)
    {
        return -1;
    }
    SoundInfo& sound = m_sounds[id];
    m_engine->SetGain(sound.m_emitters[index], gain, 0);
    m_engine->SetPitch(sound.m_emitters[index], pitch, 0);
    sound.m_interruptible = interruptible;
    return index;
}

// An emitterIndex of -1 fades out every emitter found for the sound, 0 only the stored one. The
// fade is in milliseconds, so 50 becomes 0.05 seconds.
void SoundManager::Stop(int id, int fadeMs, int emitterIndex)
{
    if (!validId(id))
    {
        return;
    }
    SoundInfo& sound = m_sounds[id];
    if (!m_engine->IsValid(sound.m_data) || !m_engine->IsReady(sound.m_data))
    {
        return;
    }
    const auto fade = static_cast<float>(fadeMs / 1000.0);
    if (emitterIndex == -1)
    {
        forEachEmitter(id, [&](melto::EmitterHandle& h) {
            m_engine->Stop(h, fade);
            return false;
        });
    }
    else if (emitterIndex == 0)
    {
        m_engine->Stop(sound.m_emitters[0], fade);
    }
    // The slot is free at once, even while the old emitter fades out.
    sound.m_emitters[0] = melto::EmitterHandle();
}

// Cuts the stored emitter without a fade. Unlike Stop it leaves the handle in the slot, where
// later calls test it with IsAlive.
void SoundManager::StopSound(int id, int emitterIndex)
{
    if (!validId(id) || emitterIndex != 0)
    {
        return;
    }
    if (m_engine->IsAlive(m_sounds[id].m_emitters[0]))
    {
        m_engine->Stop(m_sounds[id].m_emitters[0], 0);
    }
}

bool SoundManager::IsSoundPlaying(int id, int emitterIndex)
{
    if (!validId(id))
    {
        return false;
    }
    // Here -1 asks about any emitter of the sound, one-shots included, while 0 asks about the
    // stored one alone.
    if (emitterIndex == -1)
    {
        return anyPlaying(id);
    }
    if (emitterIndex != 0)
    {
        return false;
    }
    melto::EmitterHandle& stored = m_sounds[id].m_emitters[0];
    return m_engine->IsAlive(stored) && m_engine->IsPlaying(stored);
}

void SoundManager::Update3DPos(int id, const vector3df& position, int emitterIndex)
{
    if (!validId(id) || !m_engine->IsValid(m_sounds[id].m_data))
    {
        return;
    }
    // Converted once and shared, so every emitter moved by this call lands on the same point.
    const vector3df relative = GetRelativeToListener(position);
    if (emitterIndex != -1)
    {
        m_engine->Set3DEmitterPosition(m_sounds[id].m_emitters[0], relative.x, relative.y, relative.z);
        return;
    }
    forEachEmitter(id, [&](melto::EmitterHandle& h) {
        m_engine->Set3DEmitterPosition(h, relative.x, relative.y, relative.z);
        return false;
    });
}

// Acts on this sound alone and is not counted, unlike PauseAllSounds.
void SoundManager::Pause(int id)
{
    if (!validId(id) || !m_engine->IsValid(m_sounds[id].m_data))
    {
        return;
    }
    forEachEmitter(id, [this](melto::EmitterHandle& h) {
        m_engine->Pause(h, 0);
        return false;
    });
}

void SoundManager::Resume(int id)
{
    if (!validId(id) || !m_engine->IsValid(m_sounds[id].m_data))
    {
        return;
    }
    forEachEmitter(id, [this](melto::EmitterHandle& h) {
        m_engine->Resume(h, 0);
        return false;
    });
}

void SoundManager::PauseAllSounds()
{
    GameTrace::Note("SoundManager::PauseAllSounds");
    // Only the outermost pause reaches the engine; nested ones just raise the count.
    if (m_pauseCount == 0)
    {
        m_engine->PauseAllEmitters(AllGroups, 0);
    }
    ++m_pauseCount;
    // A paused track must not be replaced by the next random one.
    m_randomMusic = false;
}

void SoundManager::ResumeAllSounds()
{
    GameTrace::Note("SoundManager::ResumeAllSounds");
    // The count never drops below zero. After two pauses the first resume leaves 1 and everything
    // stays paused; the second reaches 0 and restarts the emitters.
    if (m_pauseCount > 0)
    {
        --m_pauseCount;
    }
    if (m_pauseCount == 0)
    {
        m_engine->ResumeAllEmitters(AllGroups, 0);
        // The pause cleared the random flag, so the mode is worked out again from the track
        // number: 590 to 601 turns it on, while the win track 604 does not.
        if (m_currentMusic >= MUSIC_FIRST_RANDOM && m_currentMusic < MUSIC_FIRST_RANDOM + MUSIC_RANDOM_COUNT)
        {
            m_randomMusic = true;
        }
    }
}

void SoundManager::StopAllSounds()
{
    GameTrace::Note("SoundManager::StopAllSounds");
    m_engine->StopAllEmitters(AllGroups, 0);
    for (int id = 0; id < m_soundCount; ++id)
    {
        m_sounds[id].m_emitters[0] = melto::EmitterHandle();
    }
    // Clears the track and the random mode but leaves the music switch as it was, so a later
    // SetMusicTrack can start playing straight away. With the count at zero, the next
    // PauseAllSounds reaches the engine again.
    SetMusicTrack(-1);
    m_pauseCount = 0;
}

void SoundManager::SetSoundVolume(int id, int emitterIndex, float gain)
{
    if (validId(id) && emitterIndex == 0 && m_engine->IsAlive(m_sounds[id].m_emitters[0]))
    {
        m_engine->SetGain(m_sounds[id].m_emitters[0], gain, 0);
    }
}

void SoundManager::SetSoundPitch(int id, int emitterIndex, float pitch)
{
    if (validId(id) && emitterIndex == 0 && m_engine->IsAlive(m_sounds[id].m_emitters[0]))
    {
        m_engine->SetPitch(m_sounds[id].m_emitters[0], pitch, 0);
    }
}

void SoundManager::SetVolume(int group, float gain)
{
    // Keeps the shift below defined for a 32-bit value. The engine takes a mask here, so group 3
    // becomes 8.
    if (group < 0 || group > 31)
    {
        return;
    }
    m_engine->SetGroupGain(1u << group, gain, 0);
}

float SoundManager::GetVolume(int group)
{
    return m_engine->GetGroupGain(group);
}

void SoundManager::SetMasterVolume(float volume)
{
    // Full volume, 1.0, reaches the engine as a gain of 0.5.
    m_engine->SetMasterGain(volume * 0.5f, 0);
}

float SoundManager::GetMasterVolume()
{
    return m_engine->GetMasterGain();
}

vector3df SoundManager::GetRelativeToListener(const vector3df& position) const
{
    const Game* game = Game::s_pInstance;
    const travik::scene::ICameraSceneNode* camera = game ? game->GetCameraNode() : nullptr;
    return camera ? RelativeToCamera(*camera, position) : position;
}

// Builds right, up and forward axes from the camera and projects the offset on each. With the
// camera at the origin looking along -z and y up, the point (0, 0, -10) becomes (0, 0, 10): ten
// units ahead.
vector3df SoundManager::RelativeToCamera(const travik::scene::ICameraSceneNode& camera, const vector3df& position)
{
    const vector3df c = camera.getAbsolutePosition();
    vector3df f = camera.getTarget() - c;
    f.normalize();
    // The camera's up vector may lean towards the view line, so up is rebuilt from right and
    // forward. It must not be parallel to the view line, or right has no direction.
    vector3df r = f.crossProduct(camera.getUpVector());
    r.normalize();
    const vector3df u = r.crossProduct(f);
    const vector3df d = position - c;
    return vector3df(r.dotProduct(d), u.dotProduct(d), f.dotProduct(d));
}

void SoundManager::SetListener(const vector3df& position, const vector3df& velocity, const vector3df& forward,
                               const vector3df& up)
{
    m_engine->Set3DListenerPosition(position.x, position.y, position.z);
    m_engine->Set3DListenerVelocity(velocity.x, velocity.y, velocity.z);
    m_engine->Set3DListenerOrientation(forward.x, forward.y, forward.z, up.x, up.y, up.z);
}

// A linear congruential generator that relies on unsigned wrap-around. The upper half is returned
// because the low bits of such a generator repeat after short cycles. From seed 0 it gives 15470,
// and 15470 % 12 = 2 selects track 592.
std::uint32_t SoundManager::getRand()
{
    m_randomSeed = m_randomSeed * 1664525u + 1013904223u;
    return m_randomSeed >> 16;
}

// A random track that is none of the last three chosen.
int SoundManager::ChooseRandomTrack()
{
    int track;
    do
    {
        track = MUSIC_FIRST_RANDOM + static_cast<int>(getRand() % MUSIC_RANDOM_COUNT);
    } while (std::find(m_recentRandomTracks.begin(), m_recentRandomTracks.end(), track) !=
             m_recentRandomTracks.end());
    // The newest track sits at the front and the oldest drops off the back. With at most three of
    // twelve excluded, the loop above always has nine or more tracks to land on.
    if (m_recentRandomTracks.size() == 3)
    {
        m_recentRandomTracks.pop_back();
    }
    m_recentRandomTracks.push_front(track);
    return track;
}

void SoundManager::SetMusicPlaying(bool on)
{
    // Calling with the current state does nothing, which is why a track change has to switch off
    // and then on.
    if (on == m_musicOn)
    {
        return;
    }
    if (on)
    {
        if (m_randomMusic)
        {
            m_currentMusic = ChooseRandomTrack();
        }
        if (m_currentMusic != -1)
        {
            // Keep is passed as true so that the win and lose tracks, which play once, also get
            // the stored slot and a usable index.
            const bool loop = m_currentMusic != MUSIC_WIN && m_currentMusic != MUSIC_LOSE;
            m_musicEmitterIndex = Play2D(m_currentMusic, loop, 0, true);
        }
    }
    else if (m_currentMusic != -1)
    {
        Stop(m_currentMusic, 100, -1);
    }
    m_musicOn = on;
}

void SoundManager::SetMusicTrack(int id)
{
    m_randomMusic = false;
    if (m_musicOn)
    {
        // The old track must be stopped before m_currentMusic changes, because switching off stops
        // whatever that field names. With the music off, the id is only remembered until it is
        // switched on.
        SetMusicPlaying(false);
        m_currentMusic = id;
        SetMusicPlaying(true);
        return;
    }
    m_currentMusic = id;
}

// Switching on is what draws the track, so with the music off only the mode is set.
void SoundManager::SetRandomMusic()
{
    m_randomMusic = true;
    if (m_musicOn)
    {
        SetMusicPlaying(false);
        SetMusicPlaying(true);
    }
}

void SoundManager::RandomMusicUpdate()
{
    // If the last start failed, the stored index is -1 and the test covers every emitter of the
    // track; when none plays, another track is drawn.
    if (m_randomMusic && m_musicOn && m_currentMusic != -1 && !IsSoundPlaying(m_currentMusic, m_musicEmitterIndex))
    {
        SetRandomMusic();
    }
}
