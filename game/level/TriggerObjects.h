// Oriented trigger boxes of the collision world, and the jump camera
// trigger (kind 18) that sometimes cuts the race to the jump page.
#pragma once

#include "game/collision/CCollidable.h"
#include "game/level/BaseSceneObject.h"

#include <vector>

// One oriented box per registered item, in item order. Size A is the box's
// width (along x before the rotation), size B its length (along z); a
// negative size counts as 10. The box is placed where a physics object set
// on the floor at the position, with the rotation, ends up.
class BasicTriggerBox
{
public:
    void BaseTriggerBox_Init(int sizeA, int sizeB, const travik::core::vector3df& position,
                             const travik::core::vector3df& rotationDegrees, bool debugDisplay);
    // Whether the car's own collision body touches box i; throws
    // std::out_of_range for an index past the boxes.
    bool BaseTriggerBox_TestBody(int index, SceneObjectCar* car);
    void BaseTriggerBox_Release() { m_boxes.clear(); }
    int BaseTriggerBox_GetCount() const { return static_cast<int>(m_boxes.size()); }
    const CCollisionBody& BaseTriggerBox_GetBody(int index) const { return m_boxes.at(static_cast<std::size_t>(index)); }

    // The box of the sizes at the position and rotation, as the triggers of
    // scene objects build theirs too.
    static CCollisionBody MakeTriggerBody(int sizeA, int sizeB, const travik::core::vector3df& position,
                                          const travik::core::vector3df& rotationDegrees);

private:
    std::vector<CCollisionBody> m_boxes;
};

// Attributes: 0 mesh; 1, 2 unused strings; 3 minimum speed; 4 respawn wait
// (ms); 5 pick-up radius; 6 jump camera position id (-1 keeps the
// camera's). Taken by the local player only; no sound and no clips, so an
// item is hidden at once and comes back after its wait.
class JumpCamTrigger : public BaseSceneObject
{
public:
    static constexpr int JUMP_MENU = 32;

    int SceneObjGetAttributeMeshFile() override { return JUMP_TRIGGER_ATTR_MESH; }
    int SceneObjGetAttributeRespawnTime() override { return JUMP_TRIGGER_ATTR_RESPAWN; }
    float SceneObjGetRadius(int index) override;
    // Outside online play and the weekly challenge, with a chance of 15 in
    // 100 (the second of two draws) and at least the minimum speed: the
    // camera takes the last marker of the id, and the race goes to the jump
    // page.
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
};
