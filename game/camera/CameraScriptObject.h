// The camera points of a track's level file as a level-object kind (code
// 20): each record becomes one point of the kind's CameraScript, which the
// scripted camera plays when no script was given to it.
#pragma once

#include "game/camera/CameraScript.h"
#include "game/level/BaseSceneObject.h"

class SceneObjectManager;

class CameraScriptObject : public BaseSceneObject
{
public:
    static constexpr int KIND_CODE = 20;

    void SceneObjItemInit(int index) override;
    void SceneObjCreate(bool active, int kindCode) override;
    void SceneObjRelease() override;

    const CameraScript& Script() const { return m_script; }

    // Puts the kind into the manager before the level file is read.
    static void Install(SceneObjectManager& manager);
    // The script of the level loaded in the manager; null without one.
    static const CameraScript* Current();

private:
    CameraScript m_script;
};
