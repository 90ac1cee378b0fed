#pragma once

// The first base of every car: its scene node, body ambient colour, wheel
// rotation, race and catalogue indices, level of detail, light flags, and
// the names by which the race car finds its morphing meshes.
#include <cstdint>
#include <string>

namespace travik::scene
{
class ISceneNode;
}

// Level of detail: -1 not drawn, 0 box, 1 low, 2 full, 3 high.
enum eLOD : int
{
    LOD_NONE = -1,
    LOD_BOX = 0,
    LOD_LOW = 1,
    LOD_FULL = 2,
    LOD_HIGH = 3,
};

// The two damage shapes of a body.
enum eCarDamage : int
{
    CAR_DAMAGE_FRONT = 0,
    CAR_DAMAGE_BACK = 1,
};

// The rider's poses of a motorbike.
enum eMotoDriver : int
{
    MOTO_DRIVER_STOPPED = 0,
    MOTO_DRIVER_ACCEL,
    MOTO_DRIVER_WILLY,
    MOTO_DRIVER_LEFT,
    MOTO_DRIVER_HARD_LEFT,
    MOTO_DRIVER_RIGHT,
    MOTO_DRIVER_HARD_RIGHT,
    MOTO_DRIVER_JUMP,
    MOTO_DRIVER_LF_STEP,
    MOTO_DRIVER_LB_STEP,
    MOTO_DRIVER_RF_STEP,
    MOTO_DRIVER_RB_STEP,
    MOTO_DRIVER_COUNT
};

class BaseCar
{
public:
    explicit BaseCar(int carIndex);
    // Takes the node out of its parent and drops the car's reference.
    virtual ~BaseCar();
    BaseCar(const BaseCar&) = delete;
    BaseCar& operator=(const BaseCar&) = delete;

    virtual void InitCar(int catalogueIndex);
    // Turns the wheels by their spin over dt ms, folding each angle once.
    virtual void UpdateCar(int dt);
    virtual void UpdateCarReplay(int dt);
    // Moves the ambient colour toward its target by a step that grows with |x|.
    virtual void UpdateCarAmbientColor(float x);
    virtual void SetDamageWeight(int damage, float weight) = 0;
    virtual float GetDamageWeight(int damage) = 0;
    virtual bool IsActive();
    virtual bool IsDisabled();
    // Draws the car alone with the scene's first light (the menus' car views).
    virtual void Render();

    void MoveToNode(travik::scene::ISceneNode* node);

    static std::string GetCarMorphingMeshName(eLOD lod);
    static std::string GetCarMorphingSubMeshName(eLOD lod, eCarDamage damage);
    static std::string GetCarMorphingSubMeshName(eMotoDriver pose);

    float m_baseAmbientColor[3];
    float m_ambientColor[3];
    float m_targetAmbientColor[3];
    travik::scene::ISceneNode* m_rootNode;
    float m_wheelSteerAngle;
    float m_frontWheelSpin;
    float m_rearWheelSpin;
    float m_rearWheelAngle;
    float m_frontWheelAngle;
    std::int32_t m_carIndex;
    std::int32_t m_catalogueIndex;
    std::int32_t m_lod;
    std::uint32_t m_lightFlags;
    bool m_showMeshes;
};
