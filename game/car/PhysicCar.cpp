/*
 * Turns a vehicle's pack into the constants of its driving model, and holds the resets and small
 * per-step updates that work on them. Pack words are kept twice, raw as integers and converted to
 * floats, and later code picks whichever form it needs. Construction runs in a fixed order:
 * defaults, pack, upgrades, derived constants, dimensions. The upgrades change the torque curve
 * and attributes in place, so what is derived from them has to be computed afterwards. A reset
 * returns the motion to standstill but leaves the pack data and the upgrades as they are.
 */
#include "game/car/PhysicCar.h"

#include "engine/io/IReadFile.h"
#include "game/car/CarControl.h"
#include "game/catalog/CarManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/net/NetworkManager.h"
#include "game/car/TrafficManager.h"

#include <algorithm>
#include <cmath>
#include <new>

using travik::core::vector3df;

namespace CarAttributes
{
// Integers: 8, 12, 15..18, 43, 66..68, 83..87, 89, 104, 109; attribute 20
// (the drive layout) stays unconverted; every other word is 20.12.
const std::uint8_t ATTRIB_TYPES[ATTRIB_COUNT + 1] = {
    1, 1, 1, 1, 1, 1, 1, 1, 0, 1, // 0
    1, 1, 0, 1, 1, 0, 0, 0, 0, 1, // 10
    3, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 30
    1, 1, 1, 0, 1, 1, 1, 1, 1, 1, // 40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 50
    1, 1, 1, 1, 1, 1, 0, 0, 0, 1, // 60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 70
    1, 1, 1, 0, 0, 0, 0, 0, 1, 0, // 80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 90
    1, 1, 1, 1, 0, 1, 1, 1, 1, 0, // 100
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 110
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 120
    1, 1, 1, 1, 0xFF,             // 130
};

// Division and remainder both round toward zero, so the two parts share a sign: 6144 gives 1 +
// 2048/4096 = 1.5 and -6144 gives -1.5. Each part fits a float exactly, which leaves only the sum
// to be rounded.
float FixedToFloat(std::int32_t word)
{
    return static_cast<float>(word / 4096) + static_cast<float>(word % 4096) / 4096.0f;
}
} // namespace CarAttributes

// Expects x0 below x1: with the ends swapped it returns a or b but never a blend. With a = 10, b =
// 20, x0 = 0 and x1 = 100, an x of 25 gives 12.5.
float InterpolateFloatClamp(float a, float b, float x0, float x, float x1)
{
    if (x < x0 || std::fabs(x1 - x0) < 0.0001f)
        return a;
    if (x > x1)
        return b;
    return a + (b - a) * (x - x0) / (x1 - x0);
}

// Runs on past both ends: with a = 10, b = 20, x0 = 0 and x1 = 100, an x of 150 gives 25.
float InterpolateFloat(float a, float b, float x0, float x, float x1)
{
    if (std::fabs(x1 - x0) < 0.0001f)
        return a;
    return a + (b - a) * (x - x0) / (x1 - x0);
}

namespace
{
constexpr float kCarPi = 3.1415927f;
constexpr int kMaxWalkedRpm = 100000;
// A torque word (N m) is kept within 0..kMaxTorqueWord: no engine comes near
// the bound, and with it the power figures (torque x rpm up to
// kMaxWalkedRpm) and the upgrades' scaling stay within the integer range.
constexpr std::int32_t kMaxTorqueWord = 100000;
// No car comes near this top speed (km/h); a pack's gearing can put the
// speed its walk reaches past the integer range.
constexpr float kMaxTopSpeedKmh = 10000.0f;

// a / b, or 0 where b is 0: a car whose pack lacks its attributes gets
// zero constants rather than infinities.
float carQuotient(float a, float b)
{
    return b != 0.0f ? a / b : 0.0f;
}

// Reads little-endian words whatever the byte order of the machine. On a short read the words
// already stored stay and the cut one is left untouched, which is how ReadPackEntries keeps the
// complete part of a cut entry.
bool readCarWords(travik::io::IReadFile* file, std::int32_t* words, int count)
{
    for (int i = 0; i < count; ++i)
    {
        std::uint8_t b[4];
        if (file->read(b, 4) != 4)
            return false;
        words[i] = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                             std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
    }
    return true;
}
} // namespace

PhysicCar::PhysicCar(int carIndex, eControlType type, CARTYPE kind, int* tuning, int)
{
    for (auto& ray : m_wallRays)
        ray.setLine(vector3df(0, 0, 0), vector3df(1, 1, 1));
    m_controlType = type;
    // Init has to come before the pack is read, since it frees the torque curve. The virtual calls
    // it makes reach PhysicCar's own versions even when a derived car is being built, because the
    // derived part does not exist yet.
    Init();
    readPack(carIndex, kind);
    // Comes before InitPhysics, whose power, torque and top speed figures are walked from the
    // upgraded curve.
    ApplyUpgrades(tuning, 0);
    InitPhysics();
    ComputeDimensions();

    m_driftVisualMaxAngle = 45;
    m_driftVisualMinAngle = 22;
    m_driftVisualCounterAngle = 22;
    m_driftVisualSpeed = 85;
    m_driftCounterSteerExitTime = 266;
    m_driftEnterSteerRatio = 0.5f;
    m_driftDampingMin = 0.05f;
    m_driftDampingMax = 0.07f;
    m_driftStartDamping = 0.12f;
    m_driftStartTime = 300;
    m_driftNitroDamping = 0.03f;
    m_driftSteerAssistValue = 0.12f;
    m_driftCounterSteerRatio = 0.1f;
    m_driftReturnTime = 280;
    m_driftMinSpeed = 40;
    m_driftCounterSteerYawFactor = 0;
    m_driftSteerBlendTime = 1500;
    m_wallDriftExitTime = 1800;
}

// The car owns its curve and its control; deleting the control needs the complete type, hence the
// include of CarControl.h.
PhysicCar::~PhysicCar()
{
    ReleaseCrashAnims();
    delete[] m_torqueCurve;
    delete m_carControl;
}

void PhysicCar::readPack(int carIndex, CARTYPE kind)
{
    BaseCarManager* manager = kind == CARTYPE_TRAFFIC ? static_cast<BaseCarManager*>(TrafficManager::GetInstance())
                                                      : static_cast<BaseCarManager*>(CarManager::GetInstance());
    // Without a catalogue the attributes stay 0 and the curve stays empty, and carQuotient keeps
    // the later divisions finite.
    if (manager == nullptr)
        return;
    travik::io::IReadFile* attributes = manager->GetPackFile(carIndex, manager->GetAttributeId());
    travik::io::IReadFile* torque = manager->GetPackFile(carIndex, manager->GetTorqueId());
    ReadPackEntries(attributes, torque);
    // The references from GetPackFile are released here; ReadPackEntries only borrows the files.
    if (attributes != nullptr)
        attributes->drop();
    if (torque != nullptr)
        torque->drop();
}

void PhysicCar::ReadPackEntries(travik::io::IReadFile* attributes, travik::io::IReadFile* torque)
{
    if (attributes != nullptr)
    {
        std::uint8_t count = 0;
        if (attributes->read(&count, 1) == 1)
        {
            // The count byte can say up to 255 but the array holds 134 words; the surplus is left
            // unread.
            const int kept = std::min<int>(count, CarAttributes::ATTRIB_COUNT);
            for (int i = 0; i < kept; ++i)
            {
                if (!readCarWords(attributes, &m_rawAttributes[i], 1))
                    break;
            }
        }
    }
    if (torque != nullptr)
    {
        std::uint8_t count = 0;
        // The old curve goes as soon as there is a torque entry, even one that turns out empty, so
        // a second read neither leaks nor mixes two curves.
        delete[] m_torqueCurve;
        m_torqueCurve = nullptr;
        m_torqueCurveCount = 0;
        if (torque->read(&count, 1) == 1 && count > 0)
        {
            m_torqueCurve = new (std::nothrow) int[count]();
            if (m_torqueCurve != nullptr)
            {
                int read = 0;
                std::int32_t word = 0;
                while (read < count && readCarWords(torque, &word, 1))
                    m_torqueCurve[read++] = std::clamp(word, std::int32_t{0}, kMaxTorqueWord);
                // The count is the number of whole words read, not what the entry promised: a
                // count byte of 90 followed by 60 words gives a curve of 60 entries.
                m_torqueCurveCount = read;
            }
        }
    }
    // Runs even without an attribute entry. Attribute 20 matches neither type and has to be read
    // from the raw words. Converting again after ApplyUpgrades would overwrite the scaled floats.
    for (int i = 0; i < CarAttributes::ATTRIB_COUNT; ++i)
    {
        if (CarAttributes::ATTRIB_TYPES[i] == 0)
            m_attributes[i] = static_cast<float>(m_rawAttributes[i]);
        else if (CarAttributes::ATTRIB_TYPES[i] == 1)
            m_attributes[i] = CarAttributes::FixedToFloat(m_rawAttributes[i]);
    }
}

// Clears the set-up as well as the motion: the gear tables, the curve and the upgrade factors go
// too. After it the car needs its pack, upgrades and InitPhysics again.
void PhysicCar::Init()
{
    m_wheelPosition = 1.5707964f;
    m_flags = 0;
    m_inputFlags = 0;
    m_brakeHoldTime = 0;
    m_reverseRequest = 0;
    m_stepMs = 0;
    m_stepsPerSecond = 0;
    m_stepSeconds = 0;
    m_lastStepSeconds = -1;
    delete[] m_torqueCurve;
    m_torqueCurve = nullptr;
    m_torqueCurveCount = 0;
    m_longitudinalTransfer = m_lateralTransfer = 0;
    m_frontGrip = m_rearGrip = 0;
    m_surfaceResistance = 0;
    m_steeringAngle = 0;
    // The stored cosine and sine must agree with the angle beside them, so an angle of 0 goes with
    // 1 and 0.
    m_steeringCos = 1;
    m_steeringSin = 0;
    m_yawRate = 0;
    m_groundPitch = m_groundRoll = 0;
    m_groundPitchCos = m_groundRollCos = 1;
    m_groundPitchSin = m_groundRollSin = 0;
    std::fill(std::begin(m_gearTorqueFactor), std::end(m_gearTorqueFactor), 0.0f);
    std::fill(std::begin(m_gearRpmFactor), std::end(m_gearRpmFactor), 0.0f);
    m_yawInertia = m_wheelInertia = 0;
    m_cgToFront = m_cgToRear = 0;
    m_gearTime = 750;
    m_wallCollisionEnabled = 1;
    m_lastAirTime = m_airTime = 0;
    m_crashType = CRASH_NONE;
    m_crashAnimIndex = -1;
    m_impactAccumulator = 0;
    m_impactSpin = 0;
    // The speed factors return to 1 here and not in the body of ResetPhysicValues, so a plain
    // reset keeps the upgrades.
    m_upgradeSpeedFactor = 1;
    m_nitroSpeedFactor = 1;
    m_recentRaceCarHit = 0;
    ResetPhysicValues();
    LoadCrashAnims();
}

// Fills, for each gear, the factor from engine to wheel torque and the engine rpm per m/s. With a
// final drive of 4, a gear of 1 and a radius of 0.3 m the latter is 240 / 1.885 = 127.3, so 10 m/s
// turns the engine at 1273 rpm.
void PhysicCar::fillGearTables()
{
    const float r = attr(CAR_ATTR_WHEEL_RADIUS);
    for (int i = 0; i < 8; ++i)
    {
        const float gear = attr(CAR_ATTR_GEAR_RATIO + i);
        m_gearTorqueFactor[i] = attr(CAR_ATTR_FINAL_DRIVE) * gear * attr(CAR_ATTR_DRIVETRAIN_TORQUE);
        m_gearRpmFactor[i] = carQuotient(attr(CAR_ATTR_FINAL_DRIVE) * gear * 60.0f, 2.0f * kCarPi * r);
    }
}

void PhysicCar::InitPhysics()
{
    const float r = attr(CAR_ATTR_WHEEL_RADIUS);
    const float m = attr(CAR_ATTR_MASS);
    const float f = attr(CAR_ATTR_FRONT_WEIGHT);
    const float L = attr(CAR_ATTR_WHEELBASE);
    fillGearTables();
    // The front share is split over two wheels: 1200 kg with a share of 0.55 puts 330 on each
    // front wheel and 270 on each rear one.
    m_wheelLoad[0] = m_wheelLoad[1] = m * f / 2.0f;
    m_wheelLoad[2] = m_wheelLoad[3] = m * (1.0f - f) / 2.0f;
    m_gravityForce[0].y = 0;
    m_gravityForce[1].y = 0;
    // The centre of gravity lies nearer the heavier axle: a share of 0.55 on a 2.5 m wheelbase
    // gives 1.125 m to the front axle and 1.375 m to the rear.
    m_cgToFront = (1.0f - f) * L;
    m_cgToRear = f * L;
    m_halfTrackFront = attr(CAR_ATTR_FRONT_TRACK) / 2.0f;
    m_halfTrackRear = attr(CAR_ATTR_REAR_TRACK) / 2.0f;
    m_halfTrackDiff = attr(CAR_ATTR_REAR_TRACK) / 2.0f - attr(CAR_ATTR_FRONT_TRACK) / 2.0f;
    m_frontMass = m * f;
    m_rearMass = m * (1.0f - f);
    m_frontStaticMoment = f * L * m;
    m_rearStaticMoment = (1.0f - f) * L * m;
    m_rollMoment = m * (f * L * m_halfTrackFront + (1.0f - f) * L * m_halfTrackRear);
    m_invWheelbase = carQuotient(1.0f, L);
    // The inertia of a flat rectangle about its centre, m (w² + l²) / 12: 1200 kg, 1.8 m by 4.5 m,
    // gives 2349.
    m_yawInertia = (attr(CAR_ATTR_BODY_WIDTH) * attr(CAR_ATTR_BODY_WIDTH) +
                    attr(CAR_ATTR_BODY_LENGTH) * attr(CAR_ATTR_BODY_LENGTH)) *
                   m / 12.0f;
    // Must be set before the call below, which divides by it; while it is 0 the drive there comes
    // out as 0 and no top speed is found.
    m_wheelInertia = attr(CAR_ATTR_WHEEL_INERTIA) * r * r;
    RecalculateMaxPowerTorqueSpeed();
    m_heightHistoryIndex[0] = m_heightHistoryIndex[1] = 0;
    m_finalDrive = attr(CAR_ATTR_FINAL_DRIVE);
}

float PhysicCar::GetCurveTorque(int rpm) const
{
    return curveTorqueSum(rpm) / 100.0f;
}

// 100 x the torque at the engine speed: with e = rpm - 1000, i = e / 100
// and k = e - 100 i, k T[i] + (100 - k) T[i + 1]. The entries are taken
// within the curve: below its start the first entry, from its last entry on
// the last one; an empty curve gives 0.
float PhysicCar::curveTorqueSum(int rpm) const
{
    if (m_torqueCurveCount <= 0 || m_torqueCurve == nullptr)
        return 0.0f;
    const int e = rpm - 1000;
    // The curve starts at 1000 rpm, so a negative offset would index before it.
    if (e < 0)
        return 100.0f * static_cast<float>(m_torqueCurve[0]);
    const int i = e / 100;
    const int k = e - 100 * i;
    // Tested before the entry i + 1 is read. With three entries, 1200 rpm gives i = 2 and takes
    // the last one; a one-entry curve answers with that entry at any speed.
    if (i >= m_torqueCurveCount - 1)
        return 100.0f * static_cast<float>(m_torqueCurve[m_torqueCurveCount - 1]);
    return static_cast<float>(k) * static_cast<float>(m_torqueCurve[i]) +
           static_cast<float>(100 - k) * static_cast<float>(m_torqueCurve[i + 1]);
}

// Walks the engine speeds in steps of 100 rpm, reading one curve entry a step without blending,
// and keeps the best torque and power and the top speed in the highest gear. It refills the gear
// tables but not the wheel inertia, which stays as InitPhysics left it.
void PhysicCar::RecalculateMaxPowerTorqueSpeed()
{
    fillGearTables();
    m_maxPower = -1;
    m_maxTorque = -1;
    m_maxSpeed = -1;
    // The gear count is used as an index into eight ratios, so a pack value outside 0..7 is held
    // at the nearer end.
    const int topGear = std::clamp(m_rawAttributes[CAR_ATTR_GEAR_COUNT], 0, 7);
    const float top = attr(CAR_ATTR_GEAR_RATIO + topGear);
    const float K = top * attr(CAR_ATTR_FINAL_DRIVE) * attr(CAR_ATTR_DRIVETRAIN_TORQUE);
    const float S =
        carQuotient(attr(CAR_ATTR_FINAL_DRIVE) * top * 60.0f, 2.0f * kCarPi * attr(CAR_ATTR_WHEEL_RADIUS));
    // The walk goes to the maximum engine speed, which comes from the pack:
    // no engine turns near this bound, and it keeps a hostile word from
    // running the loop for minutes or past the integer range.
    const int maxRpm = std::min(m_rawAttributes[CAR_ATTR_MAX_RPM], kMaxWalkedRpm);
    if (maxRpm >= 1000)
    {
        bool speedTesting = true;
        for (int rpm = 1000; rpm <= maxRpm; rpm += 100)
        {
            const int entry = (rpm - 1000) / 100;
            // The entry for 3000 rpm is 20. Past the end of the curve the last entry holds, and an
            // empty curve gives no torque.
            const int T = m_torqueCurveCount > 0 && m_torqueCurve != nullptr
                              ? m_torqueCurve[std::min(entry, m_torqueCurveCount - 1)]
                              : 0;
            m_maxTorque = std::max(m_maxTorque, T);
            // 0.7375621 turns N m into lb ft, and lb ft times rpm over 5252 is horsepower: 300 N m
            // at 6000 rpm gives 252.78, cut to 252.
            const int hp = static_cast<int>(static_cast<float>(T) * 0.7375621f * static_cast<float>(rpm) / 5252.0f);
            m_maxPower = std::max(m_maxPower, hp);
            if (speedTesting)
            {
                const float v = carQuotient(static_cast<float>(rpm), S);
                const float v2 = v * v;
                const float drive = carQuotient(K * static_cast<float>(T), m_wheelInertia) * 1400.0f;
                // The top speed is the last one at which the drive still beat the resistance. The
                // first failure ends the test for good, so a later torque peak cannot raise it; a
                // failure at 1000 rpm leaves -1.
                if (drive > (v2 * attr(CAR_ATTR_FRONT_DOWNFORCE) + attr(CAR_ATTR_AIR_DRAG) * v2 +
                             v2 * attr(CAR_ATTR_REAR_DOWNFORCE)) *
                                42.0f)
                    m_maxSpeed = static_cast<int>(std::clamp(v * 3.6f, -kMaxTopSpeedKmh, kMaxTopSpeedKmh));
                else
                    speedTesting = false;
            }
        }
    }
    // Converted only after the walk, since the power sum needs N m. If the walk did not run, -1
    // becomes -0.74 and is cut to 0, while power and top speed stay at -1.
    m_maxTorque = static_cast<int>(static_cast<float>(m_maxTorque) * 0.7375621f);
}

void PhysicCar::ComputeDimensions()
{
    m_frontLength = static_cast<float>(m_rawAttributes[CAR_ATTR_FRONT_LENGTH]);
    m_rearLength = static_cast<float>(m_rawAttributes[CAR_ATTR_REAR_LENGTH]);
    m_halfWidth = static_cast<float>(m_rawAttributes[CAR_ATTR_WIDTH]) / 2.0f;
    const float front = std::sqrt(m_halfWidth * m_halfWidth + m_frontLength * m_frontLength);
    const float rear = std::sqrt(m_halfWidth * m_halfWidth + m_rearLength * m_rearLength);
    // The angles from straight ahead to the corners: 200 units forward and 90 to the side give
    // 0.423 rad, and the same lengths behind give 2.719. The clamp keeps a ratio rounded past 1
    // from making acos return NaN.
    m_frontCornerAngle = std::acos(std::clamp(carQuotient(m_frontLength, front), -1.0f, 1.0f));
    m_rearCornerAngle = kCarPi - std::acos(std::clamp(carQuotient(m_rearLength, rear), -1.0f, 1.0f));
    CCollidable& c = m_collidable;
    c.m_frontLength = m_frontLength;
    c.m_backLength = m_rearLength;
    c.m_rightWidth = c.m_leftWidth = m_halfWidth;
    c.m_height = static_cast<float>(m_rawAttributes[CAR_ATTR_HEIGHT]);
    // The contact box reaches half the wheelbase each way, in game units: 2.5 m gives 115. The
    // outer box uses the pack's lengths, which are not scaled.
    c.m_contactFrontLength = c.m_contactBackLength = attr(CAR_ATTR_WHEELBASE) * 0.5f * UNITS_PER_METRE;
    c.m_contactRightWidth = c.m_contactLeftWidth = m_halfWidth;
    // The extents are written straight into the collidable, so both groups must be flagged as
    // changed here.
    c.m_dirtyFlags |= CCollidable::DIRTY_BOX_EXTENTS | CCollidable::DIRTY_CONTACT_EXTENTS;
}

// Scales the curve and the attributes in place, so a second call on the same pack data would
// compound them. Tuning applies first, then the sponsor's bonuses on top of it.
void PhysicCar::ApplyUpgrades(int* tuning, int)
{
    // One factor raises the torque and shortens the shift: 0.25 turns an entry of 300 into 375 and
    // a shift time of 400 into 300. Only the raw shift time changes; its float copy keeps the
    // pack's value.
    const auto scaleCurve = [this](float factor) {
        for (int i = 0; i < m_torqueCurveCount; ++i)
            m_torqueCurve[i] = static_cast<int>(static_cast<float>(m_torqueCurve[i]) * (1.0f + factor));
        m_rawAttributes[CAR_ATTR_SHIFT_TIME] =
            static_cast<int>(static_cast<float>(m_rawAttributes[CAR_ATTR_SHIFT_TIME]) * (1.0f - factor));
    };
    if (tuning != nullptr)
    {
        // Starts at zero, so without a tuning manager no part has an effect.
        float t[TuningManager::VALUE_COUNT] = {};
        if (TuningManager* tm = TuningManager::GetInstance())
            tm->GetTuningValues(t, tuning);
        if (t[0] != 0.0f)
            scaleCurve(t[0]);
        if (t[1] != 0.0f)
            m_upgradeSpeedFactor = 1.0f + t[1];
        if (t[2] != 0.0f)
            m_attributes[CAR_ATTR_NITRO_CONSUMPTION] *= 1.0f + t[2];
        if (t[3] != 0.0f)
            m_nitroSpeedFactor = 1.0f + t[3];
        if (t[4] != 0.0f)
        {
            m_attributes[CAR_ATTR_DRIFT_STEERING_A2] *= 1.0f + t[4];
            m_attributes[CAR_ATTR_STEERING_A2] *= 1.0f + t[4];
        }
        if (t[5] != 0.0f)
            m_attributes[CAR_ATTR_WALL_TOLERANCE] *= 1.0f + t[5];
    }
    // Online races keep the tuning but get no sponsor bonus. The network manager must already
    // exist, as it is used without a null test.
    if (NetworkManager::GetInstance()->m_online)
        return;
    SponsorMng* sponsor = SponsorMng::GetInstance();
    if (sponsor == nullptr || sponsor->GetSponsor() == -1)
        return;
    for (int kind = 0; kind <= 4; ++kind)
    {
        const float b = sponsor->GetBonus(kind);
        if (b <= 0.0f)
            continue;
        // The bonus kinds are numbered differently from the tuning values: steering is kind 0 here
        // but value 4 above.
        switch (kind)
        {
        case 0:
            m_attributes[CAR_ATTR_DRIFT_STEERING_A2] *= 1.0f + b;
            m_attributes[CAR_ATTR_STEERING_A2] *= 1.0f + b;
            break;
        case 1:
            scaleCurve(b);
            break;
        case 2:
            m_attributes[CAR_ATTR_WALL_TOLERANCE] *= 1.0f + b;
            break;
        case 3:
            // Added to the tuned factor, not multiplied: tuning of 0.05 and a bonus of 0.03 give
            // 1.08.
            m_upgradeSpeedFactor += b;
            break;
        default:
            m_nitroSpeedFactor += b;
            break;
        }
    }
}

// Puts the car at rest in first gear. The torque curve, attributes, gear tables and upgrade
// factors are not touched, so the set-up need not be repeated.
void PhysicCar::ResetPhysicValues()
{
    PhysicObject::ResetPhysicValues();
    m_gear = 1;
    m_shiftTimer = 0;
    m_speed = 0;
    m_wheelSpeed = m_frontWheelSpeed = m_rearWheelSpeed = 0;
    m_throttle = 0;
    m_maxThrottle = 100;
    m_brake = 0;
    m_engineRpm = 2000;
    m_engineTorque = 0;
    m_nitroLevel = NITRO_NONE;

    m_localVelocity = vector3df(0, 0, 0);
    for (int a = 0; a < 2; ++a)
    {
        m_axleForce[a] = m_gravityForce[a] = m_tractionForce[a] = vector3df(0, 0, 0);
        m_rollingResistance[a] = m_surfaceSideForce[a] = vector3df(0, 0, 0);
    }
    m_surfaceDrag = m_airDrag = m_downforce = vector3df(0, 0, 0);
    m_driftAngle = 0;
    m_steeringAngle = 0;
    m_steeringCos = 1;
    m_steeringSin = 0;
    m_yawRate = 0;
    m_driftTime = 0;
    m_driftSteerTime = 0;
    m_driftStartSteerSin = 0;
    m_suspensionAverage = 0;
    m_tilt = m_roll = 0;
    m_bodyPitch = m_bodyRoll = 0;
    m_lastLongitudinalForce = 0;
    m_gearTime = 750;
    m_previousShiftTimer = 0;
    // Heights, index and full mark are cleared together, or the history would claim samples it no
    // longer holds.
    for (int a = 0; a < 2; ++a)
    {
        std::fill(std::begin(m_heightHistory[a]), std::end(m_heightHistory[a]), 0.0f);
        m_heightHistoryIndex[a] = 0;
        m_heightHistoryFull[a] = 0;
    }
    for (Wheel& w : m_wheels)
    {
        // Both marks say the wheel is on the ground, so the reset itself does not look like a
        // change from air to ground.
        w.onGround = 1;
        w.wasOnGround = 1;
        w.springTravel = 0;
        w.springSpeed = 0;
    }

    m_flags = 0;
    m_groundPitch = 0;
    m_groundPitchCos = 1;
    m_groundPitchSin = 0;
    m_airTime = m_lastAirTime = 0;
    m_bumpCameraTime = m_landingCameraTime = 0;
    m_impactAccumulator = 0;
    m_wreckPassed = nullptr;
    m_previousCollisionFlags = 0;
    m_collisionFlags = 0;
    m_timeSinceCarContact = 0;
    // A large time, so that the reset does not look like a recent impact.
    m_timeSinceCarImpact = 9999;
    m_crashOnFloor = 0;
    m_crashHitWall = 0;
    m_crashBounced = 0;
    SetCrashType(CRASH_NONE, false);
    m_navLineSide = 0;
    m_turnRoll = 0;
    m_wallSpin = 0;
    m_impactSpin = 0;
    ResetDriftValues(true);
    ResetCarDamage(0);
    m_recentRaceCarHit = 0;
}

// The rate is whole steps per second, rounded down: 16 ms gives 62, and a step longer than a
// second gives 0. The time in seconds keeps its fraction, 0.016.
void PhysicCar::SetPhysicsTimeFactor(int ms)
{
    PhysicObject::SetPhysicsTimeFactor(ms);
    m_stepMs = ms;
    // A zero step comes from a paused or frozen frame; nothing divides by it.
    m_stepsPerSecond = ms != 0 ? 1000 / ms : 0;
    m_stepSeconds = static_cast<float>(ms) / 1000.0f;
    m_lastStepSeconds = m_stepSeconds;
}

// Control types 2 and 6 go by the nitro level alone; the others must also hold the accelerator.
// Levels count from 0, with -1 for no nitro.
bool PhysicCar::IsNitroBoosting(bool) const
{
    if (m_controlType == 2 || static_cast<int>(m_controlType) == 6)
        return m_nitroLevel >= 0;
    return (m_inputFlags & INPUT_ACCELERATE) != 0 && m_nitroLevel >= 0;
}

// The two factors replace each other and are not combined: at 200 km/h with an upgrade factor of
// 1.05 and a nitro factor of 1.2 it gives 210, or 240 while boosting.
float PhysicCar::GetCurrentSpeed(bool raw) const
{
    if (raw)
        return m_speed;
    return m_speed * (IsNitroBoosting(false) ? m_nitroSpeedFactor : m_upgradeSpeedFactor);
}

void PhysicCar::ComputeCollisionBody()
{
    const vector3df F = GetLocalToWorldVec(vector3df(0, 0, -1));
    const vector3df R = GetLocalToWorldVec(vector3df(1, 0, 0));
    const float d = m_frontLength - m_rearLength;
    // The box takes the position with x and z negated and y as it is, so anything tested against
    // it must use the same form.
    const vector3df centre(d * F.x - m_position.x, m_position.y + d * F.y, d * F.z - m_position.z);
    m_carBody.SetBox(centre, F, R, (m_frontLength + m_rearLength) / 2.0f, m_halfWidth);
}

// Only lowers the weights: one already at or below the value keeps it and is not marked as
// changed.
void PhysicCar::ResetCarDamage(float value)
{
    for (int i = 0; i < 2; ++i)
    {
        if (m_damageWeight[i] > value)
            UpdateDamageWeight(i, value);
    }
}

// Each index marks its own bit, so index 1 sets 0x2, and earlier marks stay set. An index out of
// range is ignored.
void PhysicCar::UpdateDamageWeight(int i, float w)
{
    if (i < 0 || i >= 2)
        return;
    m_damageWeight[i] = w;
    m_damageChanged |= 1u << i;
}

// Works as the damage weights do, for twelve weights: index 11 sets 0x800.
void PhysicCar::UpdateDriverWeight(int i, float w)
{
    if (i < 0 || i >= 12)
        return;
    m_driverWeight[i] = w;
    m_driverChanged |= 1u << i;
}

void PhysicCar::UpdateCollisionCarImpact(int ms)
{
    m_timeSinceCarImpact += ms;
    const float rate = m_isPlayerCar != 0 ? 0.0295f : 0.009f;
    const float step = rate * std::fabs(m_impactSpin) * static_cast<float>(m_stepMs);
    // A long step would take off more than is left, for the player's car from 34 ms on; stopping
    // at 0 keeps the spin from changing sign.
    if (step > std::fabs(m_impactSpin))
        m_impactSpin = 0;
    else
        m_impactSpin -= m_impactSpin >= 0.0f ? step : -step;
}
