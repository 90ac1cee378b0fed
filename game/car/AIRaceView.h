// What the AI drivers read of the race around them: the race cars (index 0
// the local player's), the traffic cars, the race type, the human players
// of a network room, which car the camera follows and the collectibles of a
// collector race. The default view reads the Game (its scene's cars, the
// traffic manager, the race type); a race that holds its cars elsewhere, or
// a test, sets its own view.
#pragma once

#include "engine/core/math/vector3d.h"

class RaceCar;
class LogicCar;

// One collectible of a collector race as the AI sees it.
struct AICollectible
{
    int line = 0;
    int point = 0;
    int lane = 6;
    int lap = 0;
    travik::core::vector3df position;
};

class AIRaceView
{
public:
    virtual ~AIRaceView() = default;

    virtual int GetRaceCarCount() const;
    virtual RaceCar* GetRaceCar(int index) const;
    // Traffic cars 0 to 6, null past the last.
    virtual LogicCar* GetTrafficCar(int index) const;
    virtual int GetRaceType() const;
    // The human players of the network room (their cars come first in the
    // race); the default reads the multiplayer manager's player records.
    virtual int GetHumanPlayerCount() const;
    virtual bool IsCameraCar(const RaceCar*) const { return false; }
    // The collectibles of a collector race (the level's collectible items),
    // and the free one nearest ahead of the car on its navigation line with
    // its along-track distance (-1 and the largest float for none).
    virtual int GetCollectibleCount() const;
    virtual bool GetCollectible(int index, AICollectible& item) const;
    virtual int GetClosestCollectibleAhead(const RaceCar* car, float& distance) const;

    static AIRaceView& Current();
    // Null goes back to the default view.
    static void SetCurrent(AIRaceView* view);
};
