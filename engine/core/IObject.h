#pragma once

namespace travik
{

// Marks the scene manager, scene nodes and animators as engine objects; it holds
// no data and no virtual operations.
class IObject
{
public:
    IObject() = default;
    ~IObject() = default;
};

} // namespace travik
