#include "game/level/BaseSceneObject.h"

#include <utility>

BaseSceneObject::BaseSceneObject(std::vector<std::unique_ptr<TrackObject>> items) : m_items(std::move(items))
{
}

BaseSceneObject::~BaseSceneObject() = default;

void BaseSceneObject::SceneObjCreate()
{
    for (int i = 0; i < SceneObjGetCount(); ++i)
    {
        SceneObjItemInit(i);
    }
}

const TrackObject* BaseSceneObject::item(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_items.size()
               ? m_items[static_cast<std::size_t>(index)].get()
               : nullptr;
}

std::int32_t BaseSceneObject::SceneObjGetAttributeInt(int index, int position) const
{
    const TrackObject* object = item(index);
    return object != nullptr ? object->GetAttributeInt(position) : -1;
}

std::uint8_t BaseSceneObject::SceneObjGetAttributeBool(int index, int position) const
{
    const TrackObject* object = item(index);
    if (object == nullptr || position < 0 || static_cast<std::size_t>(position) >= object->attributes.size())
    {
        return 0;
    }
    const Attribute& attribute = *object->attributes[static_cast<std::size_t>(position)];
    return attribute.kind() == ATTRIBUTE_BOOL ? static_cast<const AttributeBool&>(attribute).value : 0;
}

const char* BaseSceneObject::SceneObjGetAttributeString(int index, int position) const
{
    const TrackObject* object = item(index);
    return object != nullptr ? object->GetAttributeString(position) : nullptr;
}
