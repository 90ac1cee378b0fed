// The main-menu state, in its first form: its name, and the garage car it
// shows with its scene node (none until the garage is built).
#pragma once

#include "game/states/BaseState.h"

class RaceCar;

namespace travik::scene
{
class ISceneNode;
}

class GS_MenuMain : public BaseState
{
public:
    const char* GetName() const override { return "GS_MenuMain"; }
    RaceCar* GetGarageCar() const { return m_garageCar; }
    // The scene node of the car shown in the garage, or null.
    travik::scene::ISceneNode* GetGarageCarNode() const { return m_garageCarNode; }

    RaceCar* m_garageCar = nullptr;
    travik::scene::ISceneNode* m_garageCarNode = nullptr;
};
