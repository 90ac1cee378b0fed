#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/scene/ESceneNodeTypes.h"

#include <cstdint>

namespace travik::scene
{

class ISceneNode;
class ISceneNodeAnimator;

// Creates animators by type or type name for a target node; the scene
// manager asks its animator factories from the first registered to the last.
class ISceneNodeAnimatorFactory : public IReferenceCounted
{
public:
    // The new animator (the caller holds its reference), or null.
    virtual ISceneNodeAnimator* createSceneNodeAnimator(E_SCENE_NODE_ANIMATOR_TYPE type,
                                                        ISceneNode* target) = 0;
    virtual ISceneNodeAnimator* createSceneNodeAnimator(const char* typeName, ISceneNode* target) = 0;
    virtual std::uint32_t getCreatableSceneNodeAnimatorTypeCount() const = 0;
    virtual E_SCENE_NODE_ANIMATOR_TYPE getCreateableSceneNodeAnimatorType(std::uint32_t index) const = 0;
    // Null for an index or type the factory does not make.
    virtual const char* getCreateableSceneNodeAnimatorTypeName(std::uint32_t index) const = 0;
    virtual const char* getCreateableSceneNodeAnimatorTypeName(E_SCENE_NODE_ANIMATOR_TYPE type) const = 0;
};

} // namespace travik::scene
