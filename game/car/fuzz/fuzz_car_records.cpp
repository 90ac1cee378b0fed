// Feeds a pack to the car's attribute and torque readers: the first byte
// picks a player car's pack (attributes in entry 1, torque curve in entry 2)
// or a traffic pack (entries 0 and 1); the rest is the pack. The car is then
// set up from what was read as the race sets it up (gear tables, masses,
// power, torque and top speed, its collision box), its torque curve is read
// across the engine speeds, and it drives for a second on no ground with the
// pedals and steering the first byte's other bits give.
#include "engine/io/CMemoryReadFile.h"
#include "game/base/PackFile.h"
#include "game/car/PhysicCar.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const bool traffic = (data[0] & 1) != 0;
    const int attributeEntry = traffic ? 0 : 1;
    const int torqueEntry = traffic ? 1 : 2;
    ++data;
    --size;
    travik::io::CMemoryReadFile attributes(data, static_cast<std::int32_t>(size), "fuzz.car", false);
    travik::io::CMemoryReadFile torque(data, static_cast<std::int32_t>(size), "fuzz.car", false);
    // No catalogue holds car -1: the constructor reads nothing.
    PhysicCar car(-1, CONTROL_TYPE_AI, traffic ? CARTYPE_TRAFFIC : CARTYPE_CAR, nullptr, 0);
    car.Init();
    car.ReadPackEntries(SeekPackEntry(&attributes, attributeEntry) ? &attributes : nullptr,
                        SeekPackEntry(&torque, torqueEntry) ? &torque : nullptr);
    car.ApplyUpgrades(nullptr, 0);
    car.InitPhysics();
    car.ComputeDimensions();
    // Entries are clamped to 0..100000 N m: no speed reads a negative one.
    for (int rpm = -100; rpm <= 30000; rpm += 37)
    {
        if (!(car.GetCurveTorque(rpm) >= 0.0f))
            std::abort();
    }
    const std::uint8_t controls = data[-1];
    if (controls & 2)
        car.m_inputFlags |= PhysicCar::INPUT_ACCELERATE;
    if (controls & 4)
        car.m_inputFlags |= PhysicCar::INPUT_BRAKE;
    if (controls & 8)
        car.m_inputFlags |= PhysicCar::INPUT_REVERSE;
    car.SetCurrentThrottle(controls & 16 ? 100.0f : 50.0f);
    car.SetCurrentBrake(controls & 4 ? 100.0f : 0.0f);
    car.SetSteeringAngle(static_cast<float>(static_cast<int>(controls >> 5) - 3) * 0.1f);
    for (int frame = 0; frame < 30; ++frame)
        car.UpdatePhysics(33, (controls & 128) != 0);
    return 0;
}
