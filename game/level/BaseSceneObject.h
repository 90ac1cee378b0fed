// The base of every level-object kind: one object holds all items of its
// kind in file order, each item a record of the level-object file, and
// answers attribute look-ups by position in the item's list. This first
// form creates no meshes, sounds, respawns or animations: SceneObjCreate
// only hands each item to the kind's SceneObjItemInit.
#pragma once

#include "game/level/TrackObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class BaseSceneObject
{
public:
    explicit BaseSceneObject(std::vector<std::unique_ptr<TrackObject>> items);
    virtual ~BaseSceneObject();
    BaseSceneObject(const BaseSceneObject&) = delete;
    BaseSceneObject& operator=(const BaseSceneObject&) = delete;

    // Which attribute position holds each common property; -1 for none.
    virtual int SceneObjGetAttributeMeshFile() { return -1; }
    virtual int SceneObjGetAttributeValue() { return -1; }
    virtual int SceneObjGetAttributeRespawnTime() { return -1; }
    virtual int SceneObjGetAttributePinnedOnGround() { return -1; }
    virtual int SceneObjGetAttributeSoundPickup() { return -1; }
    virtual int SceneObjGetAnimIndex(int /*behaviour*/) { return -1; }
    virtual float SceneObjGetRadius(int /*item*/) { return -1.0f; }
    // Binds one item once it is placed.
    virtual void SceneObjItemInit(int /*item*/) {}

    void SceneObjCreate();
    int SceneObjGetCount() const { return static_cast<int>(m_items.size()); }
    // The value of the item's attribute at a position: the int (-1 for a
    // position of -1), the bool's stored byte 0 to 255 (0 for -1), the string
    // (null for -1). An item outside the list, a position past its
    // attributes or an attribute of another kind gives the same answers.
    std::int32_t SceneObjGetAttributeInt(int item, int position) const;
    std::uint8_t SceneObjGetAttributeBool(int item, int position) const;
    const char* SceneObjGetAttributeString(int item, int position) const;

protected:
    const TrackObject* item(int index) const;

    std::vector<std::unique_ptr<TrackObject>> m_items;
};
