#pragma once

#include "engine/core/IEventReceiver.h"
#include "engine/core/IObject.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/ESceneNodeTypes.h"

#include <cstdint>

namespace travik::scene
{

class ISceneNode;
class ITimelineController;

// Changes a scene node over time. A node runs the animators of its animator
// list once per frame and only advances their time on frames that merely pass
// time; camera controllers also take the input events their camera hands on.
class ISceneNodeAnimator : public io::IAttributeExchangingObject, public IEventReceiver, public IObject
{
public:
    ISceneNodeAnimator() = default;
    ~ISceneNodeAnimator() override;

    // Called by the node's onAnimate with the node and the scene time.
    virtual void animateNode(ISceneNode* node, std::uint32_t timeMs) = 0;
    virtual void updateTime(std::uint32_t timeMs) {}
    // A copy with the count 1, owned by the caller, or null when the kind
    // cannot be copied.
    virtual ISceneNodeAnimator* createClone() = 0;
    virtual bool isEventReceiverEnabled() const { return false; }
    // True when the event was used.
    virtual bool onEvent(const SEvent& event) { return false; }
    virtual E_SCENE_NODE_ANIMATOR_TYPE getType() const { return ESNAT_UNKNOWN; }
    // Called when a node adds the animator to its animator list.
    virtual void onBind(ISceneNode* node) {}
    // Called when a node removes the animator from either of its lists.
    virtual void onUnbind(ISceneNode* node) {}

    // The clip operations go to the timeline controller; without one they do
    // nothing and answer -1.
    virtual void setAnimationClip(std::int32_t index);
    virtual std::int32_t setAnimationClip(const char* name);
    virtual std::int32_t getAnimationClipIndex(const char* name);

    // Holds one reference to the controller; null lets it go.
    virtual void setTimelineCtrl(ITimelineController* controller);
    virtual const ITimelineController* getTimelineCtrl() const { return m_timelineCtrl; }
    virtual ITimelineController* getTimelineCtrl() { return m_timelineCtrl; }

    virtual std::int32_t getLength() const { return 0; }
    virtual void computeAnimationValues(std::uint32_t timeMs) {}
    virtual void applyAnimationValues(std::uint32_t timeMs) {}

    bool OnEvent(const SEvent& event) final { return onEvent(event); }

private:
    ITimelineController* m_timelineCtrl = nullptr;
};

} // namespace travik::scene
