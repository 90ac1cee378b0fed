#pragma once

#include "engine/io/IAttributes.h"

namespace travik::scene
{

class ISceneNode;

// The caller's hooks into scene files: told of every node read, given each
// node's user data as it is read, and asked for it when a node is written.
class ISceneUserDataSerializer
{
public:
    virtual ~ISceneUserDataSerializer() = default;

    virtual void nodeLoaded(ISceneNode* node) = 0;
    virtual void userDataLoaded(ISceneNode* node, io::IAttributes* userData) = 0;
    // A list the caller hands over with one reference, or null for none.
    virtual io::IAttributes* userDataToSave(ISceneNode* node) = 0;
};

} // namespace travik::scene
