#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/scene/ISceneNode.h"

namespace travik::scene
{

// Something that shows a line of text.
class IText
{
public:
    virtual ~IText() = default;
    virtual void setText(const wchar_t* text) = 0;
    virtual void setTextColor(video::SColor color) = 0;
};

// A scene node that shows a line of text.
class ITextSceneNode : public IText, public ISceneNode
{
protected:
    using ISceneNode::ISceneNode;
};

// A camera-facing rectangle of a size with a colour at its top and bottom.
class IBillboard
{
public:
    virtual ~IBillboard() = default;
    virtual void setSize(const core::dimension2d<float>& size) = 0;
    virtual const core::dimension2d<float>& getSize() const = 0;
    virtual void setColor(video::SColor color) = 0;
    virtual void setColor(video::SColor top, video::SColor bottom) = 0;
    virtual void getColor(video::SColor& top, video::SColor& bottom) const = 0;
};

} // namespace travik::scene
