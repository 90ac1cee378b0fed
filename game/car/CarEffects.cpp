/*
 * Turns one frame's CarEffectState into emission volumes, skid colours and streak fades, and
 * writes volumes and colours into particle systems. UpdateCarParticles sets smoke and debris, then
 * calls UpdateCarSparks itself, so one call per frame fills the twelve slots. CarWheelEffects and
 * CarNitroStreaks keep timers and levels between frames, with dt in milliseconds, while
 * CarSkidMarkColor keeps nothing. Random choices draw on the CarEffectRandom passed in, so the
 * order of calls affects the sequence. A CarParticleSlot must be bound before its setters have any
 * effect.
 */
#include "game/car/CarEffects.h"

#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/core/math/vector3d.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Row order must match DebrisSurfaces in UpdateCarParticles, because debrisSurface indexes both.
const float CarWheelEffects::DebrisColors[4][4] = {
    {0.9f, 0.9f, 0.9f, 1.0f},
    {0.4f, 0.25f, 0.1f, 1.0f},
    {0.44f, 0.57f, 0.24f, 1.0f},
    {1.0f, 0.9f, 0.73f, 1.0f},
};

// Each pair is the start and end of a band 0.1171875 wide.
const float aNitroBoostOffsets[3][2] = {
    {0.1171875f, 0.234375f},
    {0.44921875f, 0.56640625f},
    {0.78125f, 0.8984375f},
};
const std::uint8_t aNitroTrailColors[3][4] = {
    {116, 80, 255, 255},
    {100, 255, 120, 255},
    {84, 157, 231, 255},
};
// The first two rows are the aNitroTrailColors bytes over 255 (116 / 255 is about 0.455). The
// third row is a different colour from its byte row, so neither table can be derived from the
// other.
const float aNitroBoostColors[3][4] = {
    {0.455f, 0.313f, 1.0f, 1.0f},
    {0.39f, 1.0f, 0.47f, 1.0f},
    {0.125f, 0.47f, 1.0f, 1.0f},
};

namespace
{

constexpr std::uint8_t FerovinSkidMark[4] = {200, 10, 10, 100};

bool effectsCrashMode(const CarEffectState& car)
{
    return (car.contactFlags & CONTACT_CRASH_MODE) != 0;
}

} // namespace

// The state must never be zero, since xorshift would then yield zero forever; the constructor
// replaces a zero seed with 1.
float CarEffectRandom::Float(float low, float high)
{
    // xorshift32
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    // The top 24 bits over 2^24 fit a float exactly, so unit stays below 1.
    const float unit = static_cast<float>(m_state >> 8) / 16777216.0f;
    return low + (high - low) * unit;
}

int CarEffectRandom::Int(int low, int high)
{
    if (high <= low)
        return low;
    // The upper bound is widened by one so that high is as likely as the others: Int(0, 99) draws
    // from 0 to 100, and 99.7 floors to 99. The min below catches a float that rounds up to high +
    // 1.
    const float value = Float(static_cast<float>(low), static_cast<float>(high) + 1.0f);
    return std::min(static_cast<int>(std::floor(value)), high);
}

void CarWheelEffects::SetCarSparkParticle(float value, int slot)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    volume[slot] = std::clamp(value, 0.0f, 100.0f);
}

void CarWheelEffects::UpdateCarParticles(const CarEffectState& car, int dt, CarEffectRandom& random)
{
    debrisSurface = -1;
    // These cars get no effects at all. The return also skips UpdateCarSparks, so airTime and
    // landingTimer stand still meanwhile.
    if (car.controlType == 4 || car.lod < 1 || car.driverType == 0)
    {
        std::fill(volume, volume + SlotCount, 0.0f);
        return;
    }
    // Slides under 0.25 make no smoke; 0.4 gives 30. Front smoke also needs wheelie to be -1.
    float front = car.frontSlide >= 0.25f && car.wheelie == -1 ? car.frontSlide * 75.0f : 0.0f;
    float rear = car.rearSlide >= 0.25f ? car.rearSlide * 75.0f : 0.0f;
    // A crashing car smokes at random strength each frame, whatever its slides are.
    if (car.crashType != 0)
    {
        front = random.Float(0.0f, 100.0f);
        rear = random.Float(0.0f, 100.0f);
    }
    front = std::min(front, 100.0f);
    rear = std::min(rear, 100.0f);

    float debris = 0.0f;
    static const std::uint32_t DebrisSurfaces[4] = {ROAD_SNOW, ROAD_MUD, ROAD_GRASS, ROAD_SAND};
    for (int i = 0; i < 4; ++i)
    {
        if ((car.roadState & DebrisSurfaces[i]) != 0)
        {
            // Debris grows with speed from 10 up to full at 100, so 55 gives 50. Below 10 the
            // figure is negative and is stored as such; the floor at zero is applied in
            // CarParticleSlot::SetVolume.
            debris = std::min((std::fabs(car.speed) - 10.0f) * 100.0f / 90.0f, 100.0f);
            // The first matching surface wins, so snow hides mud, grass and sand when several bits
            // are set.
            debrisSurface = i;
            break;
        }
    }
    if (effectsCrashMode(car))
        front = rear = debris = 0.0f;

    if (!car.effectsSwitch)
    {
        for (int slot = 0; slot < SlotCount; ++slot)
            SetCarSparkParticle(0.0f, slot);
    }
    else
    {
        // The factors come after the cap at 100 and the slots are written directly, so smoke may
        // reach 150 in front and 300 at the rear, beyond the range SetCarSparkParticle allows.
        front *= 1.5f;
        rear *= 3.0f;
        if (car.motorbike)
        {
            front *= 0.5f;
            rear *= 0.5f;
            debris *= 0.5f;
        }
        volume[0] = volume[1] = front;
        volume[2] = volume[3] = rear;
        for (int slot = 4; slot < 8; ++slot)
            volume[slot] = debris;
    }
    // Runs even with the effects switched off, so that air time is still tracked; the spark
    // strength is then zero.
    UpdateCarSparks(car, dt);
}

void CarWheelEffects::UpdateCarSparks(const CarEffectState& car, int dt)
{
    if (car.raceKind != 2)
        return;
    for (int slot = 8; slot < 12; ++slot)
        volume[slot] = 0.0f;
    // Spark strength is speed as a percentage of top speed: 150 of 200 gives 75. A top speed of
    // zero or less gives none rather than a division by zero.
    float s = car.maxSpeed > 0 ? std::fabs(car.speed) / static_cast<float>(car.maxSpeed) * 100.0f : 0.0f;
    if (!car.effectsSwitch || effectsCrashMode(car))
        s = 0.0f;
    const std::uint32_t c = car.contactFlags;
    // A corner sparks on its own contact bit, or when both sides that meet there are touched, such
    // as front and left for slot 8.
    const auto both = [c](std::uint32_t a, std::uint32_t b) { return (c & a) != 0 && (c & b) != 0; };
    if ((c & CONTACT_FRONT_LEFT) != 0 || both(CONTACT_FRONT, CONTACT_LEFT))
        SetCarSparkParticle(s, 8);
    if ((c & CONTACT_FRONT_RIGHT) != 0 || both(CONTACT_FRONT, CONTACT_RIGHT))
        SetCarSparkParticle(s, 9);
    if ((c & CONTACT_REAR_LEFT) != 0 || both(CONTACT_REAR, CONTACT_LEFT))
        SetCarSparkParticle(s, 10);
    if ((c & CONTACT_REAR_RIGHT) != 0 || both(CONTACT_REAR, CONTACT_RIGHT))
        SetCarSparkParticle(s, 11);
    // The corner range check keeps the slot within 8 to 11.
    if ((c & CONTACT_WALL) != 0 && car.wallCorner >= 0 && car.wallCorner < 4 && car.wallHeight < 300.0f)
        SetCarSparkParticle(s, 8 + car.wallCorner);

    // Landing is handled before this frame's air time is added, so the test sees the whole flight
    // so far. Only flights over half a second arm the timer; shorter hops just reset the count.
    if ((car.roadState & ROAD_LANDED) != 0)
    {
        if (airTime > 0.5f)
            landingTimer = 0.2f;
        airTime = 0.0f;
    }
    if (landingTimer > 0.0f)
    {
        // Landing sparks use the rear wheels only. The timer is tested before it is reduced, so
        // with dt 60 the 0.2 seconds last four frames.
        SetCarSparkParticle(s, 10);
        SetCarSparkParticle(s, 11);
        landingTimer -= static_cast<float>(dt) * 0.001f;
    }
    else
    {
        landingTimer = 0.0f;
    }
    if ((car.roadState & (ROAD_FRONT_AIRBORNE | ROAD_REAR_AIRBORNE)) != 0)
        airTime += static_cast<float>(dt) * 0.001f;
}

CarSkidColor CarSkidMarkColor(const CarEffectState& car, int wheel, CarEffectRandom& random)
{
    // A drifting car of control type 0 marks with all wheels and is exempt from the speed cut-off
    // below.
    const bool playerDrift = (car.roadState & ROAD_DRIFT) != 0 && car.controlType == 0;
    const int surface = wheel >= 0 && wheel < 4 ? car.wheelSurface[wheel] : 0;
    int a = 0;
    if (surface == SURFACE_SAND || surface == SURFACE_MUD)
        a = 50;
    else if (surface == SURFACE_SNOW || surface == SURFACE_THICK_SNOW)
        a = 25;
    else if (surface == SURFACE_AIR)
        a = 0;
    else
    {
        // Wheels 0 and 1 are front, 2 and 3 rear. Opacity peaks at 220 once the slide reaches a
        // third; 0.25 gives 165. In a player drift both tests can apply, and the rear one runs
        // last, so its value replaces the front's, even with 0.
        if ((((car.roadState & ROAD_FRONT_SLIDING) != 0 && wheel <= 1) || playerDrift) && car.wheelie != -1 &&
            car.frontSlide >= 0.1f)
            a = static_cast<int>(220.0f * std::min(car.frontSlide * 3.0f, 1.0f));
        if (((car.roadState & ROAD_REAR_SLIDING) != 0 && wheel >= 2) || playerDrift)
            a = car.rearSlide < 0.1f ? 0 : static_cast<int>(220.0f * std::min(car.rearSlide * 3.0f, 1.0f));
    }
    if (car.crashType != 0 && car.crashOnGround)
        a = random.Int(0, 99);
    if (car.motorbike)
        a /= 2;
    if (car.speed > 200.0f && !playerDrift)
        a = 0;
    CarSkidColor color;
    if (car.ferovin)
    {
        color.r = FerovinSkidMark[0];
        color.g = FerovinSkidMark[1];
        color.b = FerovinSkidMark[2];
        // Set after the crash, motorbike and speed rules, so this fixed opacity overrides them.
        // Only the crash mode and airborne test below can still clear it.
        a = car.motorbike ? 50 : 100;
        color.setColor = true;
    }
    if (effectsCrashMode(car) || (car.roadState & (ROAD_FRONT_AIRBORNE | ROAD_REAR_AIRBORNE)) != 0)
        a = 0;
    color.a = static_cast<std::uint8_t>(std::clamp(a, 0, 255));
    return color;
}

CarStreakFrame CarNitroStreaks::Update(int side, bool boosting, const CarEffectState& car, int dt,
                                       CarEffectRandom& random)
{
    CarStreakFrame frame;
    if (side < 0 || side > 1)
        return frame;
    // The player's car shows streaks from speed 15, other cars only from 150.
    const bool fast = car.playerCar ? car.speed >= 15.0f : car.speed >= 150.0f;
    const float target = boosting && fast ? 1.0f : 0.0f;
    float& l = level[side];
    if (l < target)
        l = std::min(l + static_cast<float>(dt) * 0.003f, target);
    else if (l > target)
        l = std::max(l - static_cast<float>(dt) * 0.001f, target);
    if (l >= 1.0f)
    {
        l = 1.0f;
        frame.alpha = 255;
        frame.flameVolume = 100.0f;
    }
    else if (l <= 0.0f)
    {
        l = 0.0f;
        frame.cleared = true;
        // A fully faded streak returns before the flicker code, so it does not use up
        // flickerTimer.
        return frame;
    }
    else
    {
        frame.alpha = static_cast<int>(l * 255.0f);
        frame.flameVolume = l * 100.0f;
    }
    // The timer is shared by both sides: the first visible streak to see -1 starts the flicker,
    // and each visible streak's update then runs it down.
    if (flickerTimer == -1.0f)
    {
        frame.flameVolume = 100.0f;
        flickerTimer = 2000.0f;
    }
    else
    {
        flickerTimer = std::max(flickerTimer - static_cast<float>(dt), 0.0f);
        // The chance of a dropped flame is the time left over 2000: 75 % at 1500, 25 % at 500. At
        // zero the test cannot succeed, so the flame burns steadily.
        if (random.Float(0.0f, 2000.0f) < flickerTimer)
            frame.flameVolume = 0.0f;
    }
    return frame;
}

bool CarParticleSlot::Bind(travik::scene::ISceneNode* root)
{
    // Cleared first so that a failed bind leaves the slot unbound instead of holding the previous
    // system.
    m_system = nullptr;
    m_baseRate = 0.0f;
    if (root == nullptr)
        return false;
    travik::scene::ISceneNode* found =
        root->getType() == travik::scene::ESNT_DAE_PARTICLE_SYSTEM
            ? root
            : root->getSceneNodeFromType(travik::scene::ESNT_DAE_PARTICLE_SYSTEM);
    auto* system = dynamic_cast<travik::collada::IParticleSystemSceneNode*>(found);
    if (system == nullptr)
        return false;
    m_system = system;
    // The size check confirms a single float before the raw copy. The rate held at this moment
    // becomes the base, so bind before SetVolume has changed it.
    if (system->getParticleSystemParameterSize("BirthRate") == sizeof(float))
    {
        const void* rate = system->getParticleSystemParameter("BirthRate");
        if (rate != nullptr)
            std::memcpy(&m_baseRate, rate, sizeof(float));
    }
    return true;
}

void CarParticleSlot::SetVolume(float value, float multiplier)
{
    if (m_system == nullptr || m_system->getParticleSystemParameterSize("BirthRate") != sizeof(float))
        return;
    void* rate = m_system->getParticleSystemParameter("BirthRate");
    if (rate == nullptr)
        return;
    // Scaling starts from the stored base, not the current rate, so repeated calls do not
    // compound: base 40 at volume 150 and multiplier 1 gives 60.
    const float emitted = std::max(m_baseRate * (value * multiplier * 0.01f), 0.0f);
    std::memcpy(rate, &emitted, sizeof(float));
}

void CarParticleSlot::InvertX()
{
    if (m_system == nullptr ||
        m_system->getParticleSystemParameterSize("Direction") != sizeof(travik::core::vector3df))
        return;
    void* address = m_system->getParticleSystemParameter("Direction");
    if (address == nullptr)
        return;
    travik::core::vector3df direction;
    std::memcpy(&direction, address, sizeof(direction));
    direction.x = -direction.x;
    // A zero vector cannot be normalized, so it is written back unscaled. Each call flips the sign
    // again, so a second call undoes the first.
    if (direction.getLength() > 0.0f)
        direction.normalize();
    std::memcpy(address, &direction, sizeof(direction));
}

bool CarSetDiffuseColor(travik::video::CMaterial& material, const float rgba[4])
{
    const boost::intrusive_ptr<travik::video::CMaterialRenderer>& renderer = material.getMaterialRenderer();
    if (renderer == nullptr)
        return false;
    const std::uint16_t id = renderer->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
    // 0xFFFF is the renderer's answer for no such parameter.
    const travik::video::SShaderParameterDef* definition =
        id != 0xFFFF ? renderer->getParameterDef(id) : nullptr;
    if (definition == nullptr)
        return false;
    if (definition->ValueType == travik::video::ESPVT_FLOAT4)
        return material.setParameter(id, 0u,
                                     travik::core::vector4d<float>(rgba[0], rgba[1], rgba[2], rgba[3]));
    // Only this byte path clamps, and it truncates, so 0.5 becomes 127; float4 parameters receive
    // the values unchanged.
    const auto channel = [](float v)
    { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return material.setParameterCvt(
        id, 0u,
        travik::video::SColor(channel(rgba[0]), channel(rgba[1]), channel(rgba[2]), channel(rgba[3])));
}

bool CarParticleSlot::SetDiffuseColor(const float rgba[4])
{
    if (m_system == nullptr || m_system->getMaterialCount() == 0)
        return false;
    const boost::intrusive_ptr<travik::video::CMaterial> material = m_system->getMaterial(0);
    return material != nullptr && CarSetDiffuseColor(*material, rgba);
}
