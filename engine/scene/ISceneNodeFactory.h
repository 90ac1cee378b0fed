#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/scene/ESceneNodeTypes.h"

#include <cstdint>

namespace travik::scene
{

class ISceneNode;

// Creates scene nodes by type code or type name under a parent; the scene
// manager asks its factories from the last registered to the first.
class ISceneNodeFactory : public IReferenceCounted
{
public:
    // The new node, or null for a type the factory does not make.
    virtual ISceneNode* addSceneNode(E_SCENE_NODE_TYPE type, ISceneNode* parent) = 0;
    virtual ISceneNode* addSceneNode(const char* typeName, ISceneNode* parent) = 0;
    virtual std::uint32_t getCreatableSceneNodeTypeCount() const = 0;
    virtual E_SCENE_NODE_TYPE getCreateableSceneNodeType(std::uint32_t index) const = 0;
    // Null for an index or type the factory does not make.
    virtual const char* getCreateableSceneNodeTypeName(std::uint32_t index) const = 0;
    virtual const char* getCreateableSceneNodeTypeName(E_SCENE_NODE_TYPE type) const = 0;
};

} // namespace travik::scene
