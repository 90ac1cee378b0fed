// A traffic car, in its first form: a logic car of the traffic catalogue
// that drives its lane at a steady speed and can be taken down.
#pragma once

#include "game/car/LogicCar.h"

class TrafficCar : public LogicCar
{
public:
    TrafficCar(int model, CarRaceWorld* scene, int index, int line);

    void SetDamageWeight(int, float) override {}
    float GetDamageWeight(int) override { return 0; }
    bool IsTrafficCar() const override { return true; }
    void UpdateCar(int dt) override;
    void ManageCollisions(int ms) override;
    void TakeDown();

    int m_line = 0;
    float m_cruiseSpeed = 60; // km/h
    int m_crashTime = 0;      // ms left in the take-down
    static constexpr int TAKEDOWN_TIME = 3000;
};
