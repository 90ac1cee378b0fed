/*
 * Chooses the sounds of the player's car from plain per-frame state and sends them through a
 * CarSoundPort, which SoundManagerPort forwards to the sound manager. UpdateImpactSounds goes
 * through impacts, then the wall grind and its tail, then the surface, and hands the loop to
 * UseFloorSound or UpdateSkidSound. Both stop the other floor loops first and share
 * m_floorSoundHandle, the handle of the loop started last. SelectHeardCars stands apart: it keeps
 * no state and picks which cars' engines are heard.
 */
#include "game/sound/PlayerCarSounds.h"

#include "game/sound/SoundManager.h"

#include <algorithm>
#include <cmath>

bool SoundManagerPort::IsPlaying(int id, int handle) { return m_manager.IsSoundPlaying(id, handle); }
int SoundManagerPort::Play3D(int id, const travik::core::vector3df& position, bool loop, float rolloff)
{
    return m_manager.Play3D(id, position, loop, rolloff);
}
void SoundManagerPort::Stop(int id, int fadeMs, int handle) { m_manager.Stop(id, fadeMs, handle); }
void SoundManagerPort::Update3DPos(int id, const travik::core::vector3df& position, int handle)
{
    m_manager.Update3DPos(id, position, handle);
}
void SoundManagerPort::SetVolume(int id, int handle, float gain) { m_manager.SetSoundVolume(id, handle, gain); }
void SoundManagerPort::Play2D(int id) { m_manager.Play2D(id, false, 0, false); }

namespace
{
constexpr int FlagSlideFront = 0x1;
constexpr int FlagSlideShown = 0x2;
constexpr int FlagBrick = 0x8;
constexpr int FlagSand = 0x10;
constexpr int FlagGrass = 0x20;
constexpr int FlagSnow = 0x40;
constexpr int FlagThickSnow = 0x80;
constexpr int FlagIce = 0x100;
constexpr int FlagMud = 0x200;
constexpr int FlagWood = 0x400;
constexpr int FlagApron = 0x800;
constexpr int FlagApron2 = 0x1000;
constexpr int FlagGravel = 0x2000;
constexpr int FlagAirFront = 0x8000;
constexpr int FlagAirRear = 0x10000;
constexpr int FlagDrift = 0x20000;
constexpr int FlagLanded = 0x80000;
constexpr int CollisionScrape = 0x1000;
// Any one of these four bits counts as a hit.
constexpr int CollisionHits = 0xF0;

// Linear from y0 to y1 over x0..x1, clamped to the ends.
float impactVolumeRamp(float x0, float x1, float x, float y0, float y1)
{
    if (x <= x0)
        return y0;
    if (x >= x1)
        return y1;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}
} // namespace

void PlayerCarSounds::InitCarSounds()
{
    m_floorSoundHandle = -1;
    m_skidVolume = 0.0f;
    // -1 stands for no nitro, so the first real level counts as a change and starts its sound.
    m_nitroSoundLevel = -1;
}

void PlayerCarSounds::UpdateClutch(bool gearChanged, int clutchSoundId, const travik::core::vector3df& position)
{
    if (gearChanged && clutchSoundId != -1)
        m_port.Play3D(clutchSoundId, position, false, 1.0f);
}

void PlayerCarSounds::UpdatePlacesGained(int rank, int dt, bool driving)
{
    // A lower rank is better: from a base of 8, reaching 5 triggers the line. The base stays put
    // while the car is only one or two places up, so that single gains can add up.
    if (rank + 3 <= m_lastRank)
    {
        const int line = VFX_TAKEOVER_01 + m_random(0, 9);
        if (driving)
            m_port.Play2D(line);
        // The new base is taken even when not driving, so the gain is not announced later.
        m_lastRank = rank;
        m_rankTimer = 0;
    }
    else if (m_lastRank <= rank)
    {
        // Holding or losing places restarts the count from the current rank.
        m_lastRank = rank;
        m_rankTimer = 0;
    }
    else if (m_rankTimer > 1500)
    {
        // Too slow a gain becomes the new base: after 8 to 7 and more than 1500 ms, the line needs
        // rank 4.
        m_lastRank = rank;
        m_rankTimer = 0;
    }
    else
    {
        m_rankTimer += dt;
    }
}

void PlayerCarSounds::UpdateNitroSound(int level, const travik::core::vector3df& position, bool ferovinActive)
{
    if (level == m_nitroSoundLevel)
    {
        // An unchanged level only moves its sound along with the car; playing it again would
        // restart it every frame.
        if (level >= 0 && level <= 2)
        {
            m_port.Update3DPos(SFX_NITRO_LV_1 + level, position, -1);
            if (ferovinActive)
                m_port.Update3DPos(SFX_NITRO_HYPER_SPEED, position, -1);
        }
        return;
    }
    if (level >= 0)
    {
        // Levels above 2 are not nitro levels: nothing plays for them.
        if (level <= 2)
            m_port.Play3D(SFX_NITRO_LV_1 + level, position, false, 1.0f);
        // Fades out the other levels over 200 ms while the new one starts.
        for (int other = 0; other < 3; ++other)
            if (other != level)
                m_port.Stop(SFX_NITRO_LV_1 + other, 200, -1);
    }
    else
    {
        m_port.Play3D(SFX_NITRO_STOP, position, false, 1.0f);
        for (int other = 0; other < 3; ++other)
            m_port.Stop(SFX_NITRO_LV_1 + other, 200, -1);
    }
    // Levels above 2 are stored too, so a repeated one takes the early return instead of stopping
    // the sounds again.
    m_nitroSoundLevel = level;
}

void PlayerCarSounds::StopFloorSoundsExcept(int id)
{
    // An id outside the table, such as -1, stops every floor loop.
    for (int floor : FloorSounds)
        if (floor != id)
            m_port.Stop(floor, 50, -1);
}

void PlayerCarSounds::UseFloorSound(const PlayerCarSoundInput& car, int id, bool surface)
{
    StopFloorSoundsExcept(id);
    // Speed is signed, so reversing counts like driving forward.
    const float s = std::fabs(car.speed);
    float volume;
    if (surface)
    {
        // Surfaces reach full volume at 200 km/h, the grind at 50. At 100 km/h a surface plays at
        // 0.5, or 0.25 while sliding.
        volume = std::clamp(s / 200.0f, 0.0f, 1.0f);
        if (car.flags & (FlagSlideFront | FlagSlideShown))
            volume *= 0.5f;
    }
    else
    {
        volume = std::clamp(s / 50.0f, 0.0f, 1.0f);
    }
    if (volume <= 0.0f)
    {
        // At zero volume the loop is stopped rather than kept running silently; it starts anew
        // once the car moves.
        m_port.Stop(id, 50, -1);
        return;
    }
    if (floorPlaying(id))
        m_port.Update3DPos(id, car.position, m_floorSoundHandle);
    else
        m_floorSoundHandle = m_port.Play3D(id, car.position, true, 1.0f);
    m_port.SetVolume(id, m_floorSoundHandle, volume);
}

void PlayerCarSounds::UpdateImpactSounds(const PlayerCarSoundInput& car, int dt)
{
    const bool impactPlaying = m_lastImpactSoundId != -1 && m_port.IsPlaying(m_lastImpactSoundId, -1);
    const bool scraping = (car.collisionFlags & CollisionScrape) != 0;
    // Contact counts as a start only in the frame where its bit appears, so a lasting scrape does
    // not replay the impact.
    const bool scrapeStart = scraping && !(car.previousCollisionFlags & CollisionScrape);
    const bool hitStart = (car.collisionFlags & CollisionHits) && !(car.previousCollisionFlags & CollisionHits);
    if ((scrapeStart || hitStart) && car.impactStrength > 10.0f)
    {
        const int id = scrapeStart ? SFX_IMPACT_WALL : SFX_IMPACT_1 + m_random(0, 2);
        const float k = car.impactStrength;
        // Each strength band has its own ramp up to 1.0: 20 gives 0.55, 90 gives 0.7, and 220 or
        // more gives 1.0.
        const float volume = k < 30.0f    ? impactVolumeRamp(10.0f, 30.0f, k, 0.1f, 1.0f)
                             : k < 150.0f ? impactVolumeRamp(30.0f, 150.0f, k, 0.4f, 1.0f)
                                          : impactVolumeRamp(150.0f, 220.0f, k, 0.7f, 1.0f);
        // A sounding impact is not cut off by a new one. The return also leaves the surface loops
        // alone until it has ended.
        if (impactPlaying)
        {
            if (!scraping)
                m_port.Stop(SFX_GRIND, 50, -1);
            return;
        }
        const int handle = m_port.Play3D(id, car.position, false, 1.0f);
        m_port.SetVolume(id, handle, volume);
        m_lastImpactSoundId = id;
    }
    else if (impactPlaying)
    {
        if (!scraping)
            m_port.Stop(SFX_GRIND, 50, -1);
        return;
    }

    // -1 means no grind tail; 0 or more is the time spent without contact since the grind began.
    // Contact pauses the timer but does not rewind it. With 16 ms frames the grind outlasts
    // contact by 12 frames, and the 13th, at 208 ms, goes on to the surface choice.
    if (m_grindTimer >= 0)
    {
        if (scraping)
        {
            UseFloorSound(car, SFX_GRIND, false);
            return;
        }
        m_grindTimer += dt;
        if (m_grindTimer > 200)
        {
            m_grindTimer = -1;
        }
        else
        {
            UseFloorSound(car, SFX_GRIND, false);
            return;
        }
    }

    // The first matching branch below wins, so their order is the priority. Grass with gravel, for
    // example, skips the grass branch and, unless another comes first, reaches gravel.
    const int f = car.flags;
    const bool inAir = (f & (FlagAirFront | FlagAirRear)) != 0;
    if (f & FlagLanded)
    {
        // After a hop of 300 ms or less, the landing frame plays nothing and leaves the loops as
        // they are.
        if (car.lastAirTime > 300)
        {
            StopFloorSoundsExcept(-1);
            m_port.Play3D(SFX_CAR_LAND, car.position, false, 1.0f);
        }
    }
    else if (scraping)
    {
        UseFloorSound(car, SFX_GRIND, false);
        // Arms the tail, so the grind survives short breaks in contact.
        m_grindTimer = 0;
    }
    else if (car.menuIndex == 29 || car.menuIndex == 30)
        StopFloorSoundsExcept(-1);
    else if ((f & FlagGrass) && !(f & FlagGravel))
        UseFloorSound(car, SFX_CAR_OFFROAD_GRASS, true);
    else if ((f & (FlagSand | FlagMud)) && !(f & FlagWood))
        UseFloorSound(car, SFX_CAR_OFFROAD_SAND, true);
    else if (f & (FlagSnow | FlagThickSnow))
        UseFloorSound(car, SFX_CAR_OFFROAD_SNOW, true);
    else if ((((f & FlagDrift) && car.controlType == 0) || car.brake > 0.0f) && !inAir)
        UpdateSkidSound(car, dt);
    else if (f & FlagGravel)
        UseFloorSound(car, SFX_CAR_OFFROAD_TRACK_EDGE, true);
    else if (f & FlagWood)
        UseFloorSound(car, SFX_CAR_OFFROAD_WOOD, true);
    else if (f & FlagIce)
        UseFloorSound(car, SFX_CAR_OFFROAD_SNOW, true);
    else if (f & (FlagApron | FlagApron2))
    {
        // The curb hit sounds only on entering the apron. This must be asked before UseFloorSound
        // starts the concrete loop.
        if (!floorPlaying(SFX_CAR_OFFROAD_CONCRETE))
            m_port.Play3D(SFX_CAR_HIT_CURB_1 + m_random(0, 2), car.position, false, 1.0f);
        UseFloorSound(car, SFX_CAR_OFFROAD_CONCRETE, true);
    }
    else if (f & FlagBrick)
        UseFloorSound(car, SFX_CAR_OFFROAD_CONCRETE, true);
    else if (inAir)
        StopFloorSoundsExcept(-1);
    else
    {
        // Looks for a surface loop still running from the frames before, which marks a return to
        // the road. It has to come before UseFloorSound, which stops those loops.
        bool offRoad = false;
        for (int id = SFX_CAR_OFFROAD_GRASS; id <= SFX_CAR_OFFROAD_WOOD && !offRoad; ++id)
            offRoad = floorPlaying(id);
        if (offRoad)
            m_port.Play3D(SFX_CAR_ENTER_MOLVAN_1 + m_random(0, 2), car.position, false, 1.0f);
        UseFloorSound(car, SFX_ROLL, true);
    }
}

void PlayerCarSounds::UpdateSkidSound(const PlayerCarSoundInput& car, int dt)
{
    // The skid sound is chosen only when none is playing, so a change of speed during a skid does
    // not switch samples.
    bool skidPlaying = false;
    for (int id = 0; id < 3 && !skidPlaying; ++id)
        skidPlaying = floorPlaying(id);
    if (!skidPlaying)
    {
        const float speed = car.speed;
        // 180 km/h picks sound 1; reversing gives a negative speed and picks 0.
        m_skidSoundId = speed > 200.0f ? 2 : (speed < 150.0f ? 0 : 1);
    }
    StopFloorSoundsExcept(m_skidSoundId);
    // The same fade as StepSkidVolume, so a change to one belongs in the other. Going from silence
    // to full volume takes 1000 ms.
    const float target = std::min((car.visualSlide[0] + car.visualSlide[1]) * 2.5f, 1.0f);
    const float step = static_cast<float>(dt) * 0.001f;
    m_skidVolume = m_skidVolume < target ? std::min(m_skidVolume + step, target) : std::max(m_skidVolume - step, target);
    if (m_skidVolume > 0.0f)
    {
        if (floorPlaying(m_skidSoundId))
            m_port.Update3DPos(m_skidSoundId, car.position, m_floorSoundHandle);
        else
            m_floorSoundHandle = m_port.Play3D(m_skidSoundId, car.position, true, 1.0f);
        m_port.SetVolume(m_skidSoundId, m_floorSoundHandle, m_skidVolume);
    }
    else
    {
        m_port.Stop(m_skidSoundId, 50, -1);
    }
}

std::vector<bool> SelectHeardCars(const std::vector<travik::core::vector3df>& positions,
                                  const travik::core::vector3df& camera, int nbRaceCarAudio, int menuIndex,
                                  bool useFullSounds)
{
    const int n = static_cast<int>(positions.size());
    std::vector<bool> heard(positions.size(), false);
    if (n == 0)
        return heard;
    heard[0] = true;
    // The limit applies only when it is set, is smaller than the field and menuIndex is above 26;
    // otherwise distance plays no part.
    const bool active = nbRaceCarAudio != 0 && nbRaceCarAudio < n && menuIndex > 26;
    // These defaults serve a field of two cars, where there is nothing to rank.
    int nearest = 1;
    int second = 2;
    if (active && n >= 3)
    {
        nearest = -1;
        second = -1;
        float dNearest = 0.0f;
        float dSecond = 0.0f;
        for (int i = 1; i < n; ++i)
        {
            // Squared distances order the cars just as well and save the root.
            const float d = (positions[static_cast<std::size_t>(i)] - camera).getLengthSQ();
            if (nearest < 0 || d < dNearest)
            {
                // The old nearest car moves down to second. Squared distances 9, 4, 6 for cars 1
                // to 3 end with car 2 nearest and car 3 second; on a tie the lower index stays
                // ahead.
                second = nearest;
                dSecond = dNearest;
                nearest = i;
                dNearest = d;
            }
            else if (second < 0 || d < dSecond)
            {
                second = i;
                dSecond = d;
            }
        }
    }
    for (int i = 1; i < n; ++i)
    {
        // At menuIndex 26 or below without full sounds, only car 0 is heard.
        if (menuIndex <= 26 && !useFullSounds)
            continue;
        if (active)
            heard[static_cast<std::size_t>(i)] = (i == nearest && nbRaceCarAudio > 1) || (i == second && nbRaceCarAudio > 2);
        else
            heard[static_cast<std::size_t>(i)] = true;
    }
    return heard;
}
