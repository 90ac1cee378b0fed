/*
 * Fills a CameraScript from level-object records and hands it out through the object manager. Each
 * record is read into a plain attribute struct and appended to the script, which is sorted at the
 * end of creation. Current looks up the installed kind again at every call and caches nothing.
 */
#include "game/camera/CameraScriptObject.h"

#include "game/level/SceneObjectManager.h"

#include <memory>

void CameraScriptObject::SceneObjItemInit(int index)
{
    // Attribute positions of a camera point in the level file; 6 and 9 are
    // not used.
    sCameraPointAttributes item;
    item.id = SceneObjGetAttributeInt(index, CAMERA_SCRIPT_ATTR_ID);
    const char* name = SceneObjGetAttributeString(index, CAMERA_SCRIPT_ATTR_NAME);
    // A std::string must not be assigned a null pointer, so a null name becomes an empty one.
    item.name = name ? name : "";
    item.lookAtPlayer = SceneObjGetAttributeBool(index, CAMERA_SCRIPT_ATTR_LOOK_AT_PLAYER) != 0;
    item.raceCamera = SceneObjGetAttributeBool(index, CAMERA_SCRIPT_ATTR_RACE_CAMERA) != 0;
    item.previewAnimation = SceneObjGetAttributeBool(index, CAMERA_SCRIPT_ATTR_PREVIEW) != 0;
    item.duration = SceneObjGetAttributeInt(index, CAMERA_SCRIPT_ATTR_DURATION);
    item.blendPercent = SceneObjGetAttributeInt(index, CAMERA_SCRIPT_ATTR_BLEND_PERCENT);
    item.blendFrom = SceneObjGetAttributeBool(index, CAMERA_SCRIPT_ATTR_BLEND_FROM) != 0;
    m_script.SceneObjItemInit(item);
}

void CameraScriptObject::SceneObjCreate(bool active, int kindCode)
{
    // Items are only ever appended, so the list is emptied first or a second creation would keep
    // the old points. The sort comes last to cover whatever the base call adds.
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
    // The cast gives null for an empty slot as well as for an object of another type.
    const auto* kind = manager ? dynamic_cast<const CameraScriptObject*>(manager->GetObj(KIND_CODE)) : nullptr;
    return kind ? &kind->Script() : nullptr;
}
