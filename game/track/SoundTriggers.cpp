/*
 * Turns the player car's position and speed into sound and weather changes at places on the track.
 * The per-frame tests taking a car object reduce it to those two values and hand over to the tests
 * proper, which check the distance and then act through the sound port or the weather sink. A
 * sound trigger keeps its state per instance in two arrays that item init sizes, the tests update
 * and release empties. A sound switch keeps no such state and asks the port whether its loop is
 * playing.
 */
#include "game/track/SoundTriggers.h"

#include "game/sound/SoundManager.h"

int SoundManagerTriggerPort::GetSoundID(const char* name) { return name ? m_manager.GetSoundID(name) : -1; }
bool SoundManagerTriggerPort::IsPlaying(int id) { return m_manager.IsSoundPlaying(id, -1); }
void SoundManagerTriggerPort::Play2D(int id, bool loop) { m_manager.Play2D(id, loop, 0, false); }
void SoundManagerTriggerPort::Play3D(int id, const travik::core::vector3df& position, bool loop)
{
    m_manager.Play3D(id, position, loop, 1.0f);
}
void SoundManagerTriggerPort::Stop(int id, int fadeMs) { m_manager.Stop(id, fadeMs, -1); }
void SoundManagerTriggerPort::Update3DPos(int id, const travik::core::vector3df& position)
{
    m_manager.Update3DPos(id, position, -1);
}

namespace
{

// A null car yields default values that the tests would take for a real car, so the callers rule
// out null first.
TriggerCar triggerCarOf(const SceneObjectCar* car)
{
    TriggerCar out;
    if (car != nullptr)
    {
        out.position = car->GetPosition();
        out.speed = car->GetCurrentSpeed();
    }
    return out;
}

// Inside a sound instance: closer than 10 x its scale x.
bool insideSoundInstance(const TrackObject* object, const TriggerCar& car)
{
    if (!object)
        return false;
    // Squares are compared to spare the root: a scale x of 2 means a radius of 20, so the limit is
    // 400.
    const float d2 = (car.position - object->position).getLengthSQ();
    return d2 < 100.0f * object->scale.x * object->scale.x;
}

} // namespace

bool SoundSwitch::SceneObjTestPickup(int instance, const TriggerCar& car)
{
    if (!insideSoundInstance(SceneObjGetObject(instance), car))
        return false;
    const int id = m_sounds.GetSoundID(SceneObjGetAttributeString(instance, SOUND_ATTR_NAME));
    if (id < 0)
        return false;
    if (SceneObjGetAttributeBool(instance, SOUND_ATTR_LOOPING))
    {
        // The car stays inside for many frames; without this check the loop would be started again
        // on each of them.
        if (!m_sounds.IsPlaying(id))
            m_sounds.Play2D(id, true);
    }
    else
    {
        m_sounds.Stop(id, 100);
    }
    return false;
}

// Both arrays grow to the highest item seen, so items can be initialised in any order.
void SoundTrigger::SceneObjItemInit(int item)
{
    const std::size_t index = static_cast<std::size_t>(item);
    if (m_loopPlaying.size() <= index)
        m_loopPlaying.resize(index + 1, false);
    if (m_itemSound.size() <= index)
        m_itemSound.resize(index + 1, -1);
    m_loopPlaying[index] = false;
    m_itemSound[index] = m_sounds.GetSoundID(SceneObjGetAttributeString(item, SOUND_ATTR_NAME));
}

int SoundTrigger::GetItemSound(int instance) const
{
    return instance >= 0 && static_cast<std::size_t>(instance) < m_itemSound.size() ? m_itemSound[instance] : -1;
}

bool SoundTrigger::IsLoopPlaying(int instance) const
{
    return instance >= 0 && static_cast<std::size_t>(instance) < m_loopPlaying.size() && m_loopPlaying[instance];
}

bool SoundTrigger::SceneObjTestPickup(int instance, const TriggerCar& car)
{
    const bool inside = insideSoundInstance(SceneObjGetObject(instance), car);
    const bool looping = SceneObjGetAttributeBool(instance, SOUND_ATTR_LOOPING) != 0;
    // A looping trigger is updated even with the car outside, because leaving is what stops the
    // loop. It reports false, so it is not picked up.
    if (looping)
    {
        UpdateLoopingSound(instance, inside);
        return false;
    }
    if (!inside)
        return false;
    const int minSpeed = SceneObjGetAttributeInt(instance, SOUND_ATTR_MIN_SPEED);
    // A negative minimum switches the speed test off; with a minimum of 80 the car must go faster
    // than 80 for a new sound to be chosen.
    if ((minSpeed < 0 || car.speed > static_cast<float>(minSpeed)) && instance >= 0 &&
        static_cast<std::size_t>(instance) < m_itemSound.size())
    {
        int id = m_sounds.GetSoundID(SceneObjGetAttributeString(instance, SOUND_ATTR_NAME));
        const int variations = SceneObjGetAttributeInt(instance, SOUND_ATTR_VARIANTS);
        // Variants are consecutive ids starting at the named one: id 40 with 3 variants gives 40,
        // 41 or 42. A count of 0 must not reach the remainder, which would divide by zero.
        if (id >= 0 && variations > 0)
            id += static_cast<int>(m_random() % static_cast<unsigned>(variations));
        m_itemSound[static_cast<std::size_t>(instance)] = id;
    }
    return true;
}

void SoundTrigger::UpdateLoopingSound(int instance, bool inside)
{
    const TrackObject* object = SceneObjGetObject(instance);
    // A negative instance becomes a huge unsigned value in this comparison and is refused as well.
    if (!object || static_cast<std::size_t>(instance) >= m_loopPlaying.size())
        return;
    const int id = m_sounds.GetSoundID(SceneObjGetAttributeString(instance, SOUND_ATTR_NAME));
    if (id < 0)
        return;
    const std::size_t index = static_cast<std::size_t>(instance);
    // The flag turns the inside test into events: entering starts the loop, staying only updates
    // its position, and leaving stops it once with a 500 ms fade.
    if (inside)
    {
        if (m_loopPlaying[index])
        {
            m_sounds.Update3DPos(id, object->position);
        }
        else
        {
            m_loopPlaying[index] = true;
            m_sounds.Play3D(id, object->position, true);
        }
    }
    else if (m_loopPlaying[index])
    {
        m_loopPlaying[index] = false;
        m_sounds.Stop(id, 500);
    }
}

void SoundTrigger::SceneObjRelease()
{
    BaseSceneObject::SceneObjRelease();
    m_loopPlaying.clear();
    m_itemSound.clear();
}

bool WeatherTrigger::SceneObjTestPickup(int instance, const TriggerCar& car)
{
    const TrackObject* object = SceneObjGetObject(instance);
    if (!object)
        return false;
    const float radius = SceneObjGetRadius(instance);
    if (!((car.position - object->position).getLengthSQ() < radius * radius))
        return false;
    const int minSpeed = SceneObjGetAttributeInt(instance, SceneObjGetAttributeMinSpeed());
    // With a minimum of 0 a standing car is too slow; with -1 any speed will do.
    if (minSpeed >= 0 && !(car.speed > static_cast<float>(minSpeed)))
        return true;
    // Calling an empty std::function throws, so a trigger without a sink skips the change.
    if (m_weather)
        m_weather(SceneObjGetAttributeInt(instance, SceneObjGetAttributeWeatherType()),
                  SceneObjGetAttributeInt(instance, WEATHER_ATTR_VALUE_2),
                  SceneObjGetAttributeInt(instance, WEATHER_ATTR_VALUE_3),
                  SceneObjGetAttributeInt(instance, SceneObjGetAttributeWindRot()),
                  SceneObjGetAttributeInt(instance, SceneObjGetAttributeWindSpeed()));
    return true;
}

bool SoundSwitch::SceneObjTestPickup(int, int instance, sAnimatedObjectItem*, SceneObjectCar* car)
{
    return car != nullptr && SceneObjTestPickup(instance, triggerCarOf(car));
}

bool SoundTrigger::SceneObjTestPickup(int, int instance, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    // The test has to run before the item's sound is read, since it is the test that picks the
    // variant.
    if (car == nullptr || !SceneObjTestPickup(instance, triggerCarOf(car)))
        return false;
    // The base plays the item's sound on the pick-up: the one just chosen.
    if (item != nullptr)
        item->soundId = GetItemSound(instance);
    return true;
}

bool WeatherTrigger::SceneObjTestPickup(int, int instance, sAnimatedObjectItem*, SceneObjectCar* car)
{
    return car != nullptr && SceneObjTestPickup(instance, triggerCarOf(car));
}
