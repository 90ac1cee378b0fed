/*
 * Builds one engine sound model per car and drives it each frame from the car's state.
 * InitTrackSound reads a sound set for each car and hands the built result to AddCar, which
 * appends to several lists that share the car's index. UpdateCarSounds then turns rpm, gear,
 * throttle and position into the parameters kept for each car and passes them to its model. Cars
 * must therefore be added in the same order in which their states arrive later.
 */
#include "game/sound/TrackEngineSounds.h"

#include "engine/io/IReadFile.h"
#include "game/base/PackFile.h"

#include <algorithm>
#include <cstdint>

void TrackEngineSounds::AddCar(EngineSoundBuild build)
{
    auto model = std::make_unique<CarSounds>();
    if (build.init)
    {
        // Init comes before the turbo sounds, and a turbo record without an init record is
        // ignored.
        model->Init(build.init.get());
        if (build.turbo)
            model->AddTurboSounds(build.turbo.get());
    }
    m_models.push_back(std::move(model));
    CSUpdateParameters params;
    params.state = 2;
    params.gear = 1;
    m_params.push_back(params);
    m_speeds.push_back(build.speeds);
    m_previousPositions.emplace_back();
}

bool TrackEngineSounds::UpdateCarSounds(const std::vector<EngineSoundCar>& cars, const std::vector<bool>& heard,
                                        int menuIndex, int raceKind, int dt)
{
    // The shortest list sets the limit, so a car without a state, a heard flag or a model is left
    // out.
    const std::size_t n = std::min({cars.size(), heard.size(), m_models.size()});
    m_limiterBounce = false;
    // Compared before the loop, which overwrites the stored gear with the new one.
    bool gearChanged = n > 0 && m_params[0].gear != cars[0].gear;
    for (std::size_t i = 0; i < n; ++i)
    {
        const EngineSoundCar& car = cars[i];
        CSUpdateParameters& p = m_params[i];
        // The model still gets an update with state 0, so it learns that it should no longer run.
        // This exit comes before the filter is switched on, so the filter is never left on.
        if (!heard[i] || car.disabled)
        {
            p.state = 0;
            m_models[i]->Update(&p);
            continue;
        }
        const bool filtered = i == 0 && car.controlType == 0 && m_playerFilter;
        if (filtered)
            m_playerFilter(true);
        // In menus 29 and 30 the state stays as the last frame left it; a car at 0 then gets no
        // update.
        if (menuIndex != 29 && menuIndex != 30)
            p.state = 2;
        if (p.state == 2)
        {
            // In the air the last rpm is kept, and the held top-gear speed does not step.
            if (!car.inAir)
            {
                int r = car.engineRpm;
                if (i == 0 && car.localPlayer && car.forwardGears > 1)
                {
                    if (car.topGear || menuIndex == 24)
                    {
                        const HeldTopGearRpm::Result held =
                            m_held.Step(car.engineRpm, car.revLimit, car.bounceDrop, car.maxRpm, car.nitroBoosting, m_random);
                        r = held.rpm;
                        if (held.bounced)
                        {
                            m_limiterBounce = true;
                            gearChanged = true;
                        }
                    }
                    else if (m_held.held != 0)
                    {
                        m_held.Reset();
                    }
                }
                p.rpm = MapSoundEngineRpm(m_speeds[i], r, car.revLimit);
                // In top gear, or with a nitro level of 0 or more, the mapped speed is capped:
                // with a limiter of 8000, 8300 becomes 8000. In a lower gear with level -1 it
                // stays 8300.
                if (p.rpm > m_speeds[i].limiter && (car.topGear || car.nitroLevel >= 0))
                    p.rpm = m_speeds[i].limiter;
            }
            p.gear = car.gear;
            // The load drops to 0 while a shift is under way; otherwise the throttle loses its
            // fraction.
            p.load = car.shiftTimer != 0 ? 0 : static_cast<int>(car.throttle);
            // A dt of zero or less counts as 1, which avoids a division by zero. Moving 6 units
            // with a dt of 3 gives a velocity of 2.
            const float seconds = dt > 0 ? static_cast<float>(dt) : 1.0f;
            p.velocity = (car.position - m_previousPositions[i]) / seconds;
            p.position = car.position;
            m_previousPositions[i] = car.position;
            // Silenced only after the position is stored, so the next frame measures its movement
            // from here.
            if (raceKind == 3 || raceKind == 4)
                p.state = 0;
            m_models[i]->Update(&p);
        }
        if (filtered)
            m_playerFilter(false);
    }
    return gearChanged;
}

void TrackEngineSounds::InitTrackSound(travik::io::IFileSystem* files, const char* packName,
                                       const std::vector<int>& soundTypes,
                                       const std::function<EngineSoundSetFacts(int, int)>& facts, bool fullSounds,
                                       float group2Gain, SoundManager* manager)
{
    for (std::size_t k = 0; k < soundTypes.size(); ++k)
    {
        // Types 5, 5 and -1 give the sets 5, 6 and 9: the first car uses its type directly, the
        // others add one, and -1 stands for 8.
        const int type = soundTypes[k] == -1 ? 8 : soundTypes[k];
        // A type from the catalogue past the last set gives no set (a
        // silent model) rather than an overflowing one.
        const int set = k == 0 ? type : (type < INT32_MAX ? type + 1 : -1);
        m_sets.push_back(set);
        EngineSoundSet layers;
        if (travik::io::IReadFile* file = OpenPackEntry(files, packName, set))
        {
            ReadEngineSoundSet(file, layers);
            // Releases the reference held on the opened file once its layers have been read.
            file->drop();
        }
        const EngineSoundSetFacts setFacts = facts ? facts(set, static_cast<int>(k)) : EngineSoundSetFacts();
        AddCar(BuildEngineSound(layers, static_cast<int>(k), fullSounds, setFacts, group2Gain, manager));
    }
}
