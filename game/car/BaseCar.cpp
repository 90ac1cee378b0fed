/*
 * Holds what a car shows: the angles its wheels have turned, an ambient colour that steps toward
 * its target, and the scene node it draws through. UpdateCar and UpdateCarAmbientColor change
 * plain fields, while Render and MoveToNode work on the root node and do nothing until one is set.
 * The static name builders turn a level of detail, damage side or rider pose into a mesh name
 * through tables indexed by the enums.
 */
#include "game/car/BaseCar.h"

#include "game/base/Game.h"

#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kWheelTurn = 6.2831855f;

// Indexed by eLOD from LOD_BOX (0) up, so the order must match the enum; LOD_NONE has no entry.
const char* const kLodNames[] = {"BoxRes", "LowRes", "FullRes", "HiRes"};

const char* const kRiderPoses[MOTO_DRIVER_COUNT] = {
    "Driver_Stopped-mesh", "Driver_Accel-mesh",   "Driver_Willy-mesh",     "Driver_Left-mesh",
    "Driver_HardLeft-mesh", "Driver_Right-mesh",  "Driver_HardRight-mesh", "Driver_Jump-mesh",
    "Driver_LFStep-mesh",   "Driver_LBStep-mesh", "Driver_RFStep-mesh",    "Driver_RBStep-mesh",
};

// One fold is enough while a step turns the wheel by less than a full turn: 7.0 becomes about
// 0.717.
void foldWheelAngle(float& angle)
{
    if (angle > kWheelTurn)
    {
        angle -= kWheelTurn;
    }
    else if (angle < -kWheelTurn)
    {
        angle += kWheelTurn;
    }
}

float approach(float value, float target, float step)
{
    if (value < target)
    {
        return std::min(value + step, target);
    }
    if (value > target)
    {
        return std::max(value - step, target);
    }
    return value;
}
} // namespace

BaseCar::BaseCar(int carIndex)
    : m_baseAmbientColor{1.0f, 1.0f, 1.0f}, m_ambientColor{1.0f, 1.0f, 1.0f}, m_targetAmbientColor{1.0f, 1.0f, 1.0f},
      m_rootNode(nullptr), m_wheelSteerAngle(0), m_frontWheelSpin(0), m_rearWheelSpin(0), m_rearWheelAngle(0),
      m_frontWheelAngle(0), m_carIndex(carIndex), m_catalogueIndex(0), m_lod(LOD_HIGH), m_lightFlags(1),
      m_showMeshes(true)
{
}

BaseCar::~BaseCar()
{
    if (m_rootNode == nullptr)
    {
        return;
    }
    // The car's own reference keeps the node alive while it leaves its parent, so the drop comes
    // second.
    m_rootNode->remove();
    m_rootNode->drop();
    m_rootNode = nullptr;
}

void BaseCar::InitCar(int catalogueIndex)
{
    m_catalogueIndex = catalogueIndex;
}

void BaseCar::UpdateCar(int dt)
{
    // The spin is in radians per second and dt in milliseconds: 16 ms at a spin of 100 adds 1.6
    // radians.
    m_rearWheelAngle += static_cast<float>(dt) * 0.001f * m_rearWheelSpin;
    m_frontWheelAngle += static_cast<float>(dt) * 0.001f * m_frontWheelSpin;
    foldWheelAngle(m_rearWheelAngle);
    foldWheelAngle(m_frontWheelAngle);
}

void BaseCar::UpdateCarReplay(int)
{
}

void BaseCar::UpdateCarAmbientColor(float x)
{
    const float magnitude = std::fabs(x);
    // Up to 10 the share stays at 0.1, then it grows to 1 at 100: an x of -50 gives 0.5 and a step
    // of 45.
    const float s = magnitude <= 10.0f ? 0.1f : std::min(magnitude / 100.0f, 1.0f);
    const float step = s * 90.0f;
    for (int i = 0; i < 3; ++i)
    {
        m_ambientColor[i] = approach(m_ambientColor[i], m_targetAmbientColor[i], step);
    }
}

bool BaseCar::IsActive()
{
    return true;
}

bool BaseCar::IsDisabled()
{
    return false;
}

void BaseCar::Render()
{
    Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* manager = game != nullptr ? game->GetSceneManager() : nullptr;
    if (m_rootNode == nullptr || manager == nullptr)
    {
        return;
    }
    travik::scene::ISceneNode* light = manager->getRootSceneNode()->getSceneNodeFromType(travik::scene::ESNT_LIGHT);
    if (light == nullptr)
    {
        manager->drawAll(m_rootNode);
        return;
    }
    // The light changes parents twice; the car keeps it alive meanwhile.
    light->grab();
    // Read before addChild gives the light a new parent, so that it can be put back after drawing.
    travik::scene::ISceneNode* parent = light->getParent();
    m_rootNode->addChild(light);
    manager->drawAll(m_rootNode);
    if (parent != nullptr)
    {
        parent->addChild(light);
    }
    light->drop();
}

void BaseCar::MoveToNode(travik::scene::ISceneNode* node)
{
    if (m_rootNode == nullptr || node == nullptr)
    {
        return;
    }
    m_rootNode->setPosition(node->getPosition());
    m_rootNode->setRotation(node->getRotation());
}

std::string BaseCar::GetCarMorphingMeshName(eLOD lod)
{
    if (lod < LOD_BOX || lod > LOD_HIGH)
    {
        return std::string();
    }
    return std::string(kLodNames[lod]) + "-mesh-morpher";
}

std::string BaseCar::GetCarMorphingSubMeshName(eLOD lod, eCarDamage damage)
{
    std::string name;
    // A level outside the table adds no prefix here and leaves the suffix alone; LOD_LOW with
    // CAR_DAMAGE_BACK gives "LowRes_B-mesh".
    if (lod >= LOD_BOX && lod <= LOD_HIGH)
    {
        name = kLodNames[lod];
    }
    if (damage == CAR_DAMAGE_FRONT)
    {
        name += "_F-mesh";
    }
    else if (damage == CAR_DAMAGE_BACK)
    {
        name += "_B-mesh";
    }
    return name;
}

std::string BaseCar::GetCarMorphingSubMeshName(eMotoDriver pose)
{
    if (pose < 0 || pose >= MOTO_DRIVER_COUNT)
    {
        return std::string();
    }
    return kRiderPoses[pose];
}
