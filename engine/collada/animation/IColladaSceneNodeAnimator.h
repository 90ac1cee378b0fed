#pragma once

#include "engine/collada/animation/CColladaEventsManager.h"
#include "engine/scene/ISceneNodeAnimator.h"

#include <cstdint>

namespace travik::collada
{

class CTimelineController;
class IAnimationTrackEx;
struct SChannel;

namespace animation_track
{
class CApplicatorInfo;
}

// The binding half of an animator over database channels: targets named by
// the channels' target strings, bound automatically below a root node, by
// name or by a compatible channel; and the time update that drives the
// timeline and the events.
class ISceneNodeAnimator : public scene::ISceneNodeAnimator
{
public:
    enum E_INTERPOLATION_MODE : std::uint32_t
    {
        EIM_DEFAULT = 0,
        EIM_STEP = 1,
        EIM_LINEAR = 2,
    };

    ISceneNodeAnimator() = default;
    ~ISceneNodeAnimator() override;

    void serializeAttributes(io::IAttributes*, io::SAttributeReadWriteOptions*) const override {}
    void deserializeAttributes(io::IAttributes*, io::SAttributeReadWriteOptions*) override {}
    void updateTime(std::uint32_t timeMs) override;
    scene::ISceneNodeAnimator* createClone() override { return nullptr; }
    void onBind(scene::ISceneNode* node) override;
    void onUnbind(scene::ISceneNode* node) override;
    std::int32_t getLength() const override { return m_length; }

    virtual const SChannel* getAnimationTrack(std::int32_t index) const = 0;
    virtual const IAnimationTrackEx* getAnimationTrackEx(std::int32_t index) const = 0;
    virtual bool hasCompatibleTarget(const SChannel& channel) const;
    virtual bool setCompatibleTarget(const SChannel& channel, void* target);
    virtual void setTarget(const char* name, void* target);
    virtual void setTarget(std::int32_t index, void* target, const animation_track::CApplicatorInfo* info) = 0;
    virtual const char* getBindURI(std::int32_t index) const = 0;
    virtual std::int32_t getTargetCount() const = 0;
    virtual std::int32_t getTargetSize(std::int32_t index) const = 0;
    virtual std::int32_t getTargetsSize() const = 0;
    virtual void getAnimationValue(std::int32_t index, std::int32_t time, void* out) = 0;
    virtual bool isTrackEnabled(std::int32_t) const { return true; }
    virtual void onUnbindAll() { forceUnbindAll(); }

    void forceBind();
    void forceUnbind(const char* name);
    void forceUnbindAll();

    void setInterpolationMode(E_INTERPOLATION_MODE mode) { m_mode = mode; }
    E_INTERPOLATION_MODE getInterpolationMode() const { return m_mode; }
    scene::ISceneNode* getRootNode() const { return m_rootNode; }
    // The callback that later events managers of this animator copy.
    void setEventsCallback(EventsCallback callback, void* userData)
    {
        m_eventsCallback = callback;
        m_eventsUserData = userData;
    }
    EventsCallback getEventsCallback() const { return m_eventsCallback; }
    void* getEventsUserData() const { return m_eventsUserData; }
    // Holds one reference; null lets the manager go.
    void setEventsManager(IEventsManager* manager);
    IEventsManager* getEventsManager() const { return m_eventsManager; }
    // The timeline as this runtime's controller, or null.
    CTimelineController* getTimeline();

    static const char* const* getInterpolationModeNames();

protected:
    // The channel type and morph target index of target i's first channel.
    virtual std::uint32_t getTargetType(std::int32_t index) const = 0;
    virtual std::uint8_t getTargetComponent(std::int32_t index) const = 0;
    // Binds target i automatically below the root node.
    virtual void bindTarget(std::int32_t index) = 0;
    virtual void* getTarget(std::int32_t index) const = 0;
    // The text a channel's target string holds.
    virtual const char* getChannelTargetName(const SChannel& channel) const = 0;
    bool setCompatibleTargetImpl(const SChannel& channel, void* target, bool bind);

    E_INTERPOLATION_MODE m_mode = EIM_DEFAULT;
    scene::ISceneNode* m_rootNode = nullptr;
    std::int32_t m_length = 0;
    IEventsManager* m_eventsManager = nullptr;
    EventsCallback m_eventsCallback = FxEchoNotHandledEvents;
    void* m_eventsUserData = nullptr;
};

// Which channel types may drive a target of another type: each type itself,
// and the position, rotation, scale, texture-transform and reserved groups.
bool areChannelTypesCompatible(std::uint32_t targetType, std::uint32_t channelType);

} // namespace travik::collada
