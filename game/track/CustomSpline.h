// Level-object kinds 15 and 16: items without a mesh that configure
// navigation lines by name once, when the level objects are created (the
// lines exist by then). An item naming no line of the track changes
// nothing; of two items naming one line the later one wins.
#pragma once

#include "game/level/BaseSceneObject.h"

// Item attributes: 0 the line's name, 1 the AI's percent chance to take the
// shortcut (the bool's whole byte, not clamped), 2 the scripted event that
// must have launched first (a string; any other kind means none), 3 whether
// riding the line is kept out of the taken-shortcut record.
class CustomSpline : public BaseSceneObject
{
public:
    using BaseSceneObject::BaseSceneObject;

    int SceneObjGetAttributeMeshFile() override { return -1; }
    int SceneObjGetAttributeValue() override { return -1; }
    int SceneObjGetAttributeRespawnTime() override { return -1; }
    int SceneObjGetAttributePinnedOnGround() override { return -1; }
    int SceneObjGetAttributeSoundPickup() override { return -1; }
    int SceneObjGetAnimIndex(int) override { return -1; }
    float SceneObjGetRadius(int) override { return -1.0f; }
    void SceneObjItemInit(int item) override;
};

// Item attributes: 0 the traffic line's name, 1 the most traffic cars on it
// (below 1 meaning 7), 2 the traffic model (-1 any), 3 whether the line is
// open, replacing what its points gave.
class CustomTraffic : public BaseSceneObject
{
public:
    using BaseSceneObject::BaseSceneObject;

    int SceneObjGetAttributeMeshFile() override { return -1; }
    int SceneObjGetAttributeValue() override { return -1; }
    int SceneObjGetAttributeRespawnTime() override { return -1; }
    int SceneObjGetAttributePinnedOnGround() override { return -1; }
    int SceneObjGetAttributeSoundPickup() override { return -1; }
    int SceneObjGetAnimIndex(int) override { return -1; }
    float SceneObjGetRadius(int) override { return -1.0f; }
    void SceneObjItemInit(int item) override;
};
