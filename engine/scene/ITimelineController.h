#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdint>

namespace travik::scene
{

// The time line of an animator's clips, as far as animators choose clips
// through it; the animation runtime supplies the implementations.
class ITimelineController : public virtual IReferenceCounted
{
public:
    // The first clip whose name matches ignoring letter case, or -1.
    virtual std::int32_t getClipIndex(const char* name) const = 0;
    // Makes the clip current; its start and end become the playing range.
    virtual void setClip(std::int32_t index) = 0;
    // Selects the clip of that name and answers its index; -1, changing
    // nothing, when no clip has the name.
    virtual std::int32_t setClip(const char* name) = 0;
};

} // namespace travik::scene
