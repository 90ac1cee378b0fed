#include "game/camera/CameraScriptObject.h"

#include "game/level/SceneObjectManager.h"

#include <memory>

void CameraScriptObject::SceneObjItemInit(int index)
{
    // Attribute positions of a camera point in the level file; 6 and 9 are
    // not used.
    sCameraPointAttributes item;
    item.id = SceneObjGetAttributeInt(index, 1);
    const char* name = SceneObjGetAttributeString(index, 2);
    item.name = name ? name : "";
    item.lookAtPlayer = SceneObjGetAttributeBool(index, 3) != 0;
    item.raceCamera = SceneObjGetAttributeBool(index, 4) != 0;
    item.previewAnimation = SceneObjGetAttributeBool(index, 5) != 0;
    item.duration = SceneObjGetAttributeInt(index, 7);
    item.blendPercent = SceneObjGetAttributeInt(index, 8);
    item.blendFrom = SceneObjGetAttributeBool(index, 10) != 0;
    m_script.SceneObjItemInit(item);
}

void CameraScriptObject::SceneObjCreate(bool active, int kindCode)
{
    m_script.SceneObjRelease();
    BaseSceneObject::SceneObjCreate(active, kindCode);
    m_script.SceneObjCreate();
}

void CameraScriptObject::SceneObjRelease()
{
    BaseSceneObject::SceneObjRelease();
    m_script.SceneObjRelease();
}

void CameraScriptObject::Install(SceneObjectManager& manager)
{
    manager.SetKind(KIND_CODE, std::make_unique<CameraScriptObject>());
}

const CameraScript* CameraScriptObject::Current()
{
    const SceneObjectManager* manager = SceneObjectManager::Peek();
    const auto* kind = manager ? dynamic_cast<const CameraScriptObject*>(manager->GetObj(KIND_CODE)) : nullptr;
    return kind ? &kind->Script() : nullptr;
}
