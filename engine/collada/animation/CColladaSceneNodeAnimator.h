#pragma once

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/IColladaObject.h"
#include "engine/collada/animation/CColladaAnimationStreamingManager.h"
#include "engine/collada/animation/IColladaSceneNodeAnimator.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::collada
{

// Plays the animations of one database on a scene: one binding per
// animated channel, a timeline over the database's clips, its events, and
// every frame each bound track sampled and applied at the timeline's time
// from key data the streaming manager provides.
class CSceneNodeAnimator : public ISceneNodeAnimator, public IObject
{
public:
    struct SBinding
    {
        const SAnimation* record = nullptr;
        const SAnimationInfo* animation = nullptr;
        void* target = nullptr;
        animation_track::CApplicatorInfo* info = nullptr;
        std::int32_t hint = 0;
    };

    CSceneNodeAnimator(const CColladaDatabase& database, const Vector<SAnimationClip>* clips);
    ~CSceneNodeAnimator() override;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void animateNode(scene::ISceneNode* node, std::uint32_t timeMs) override;
    void updateTime(std::uint32_t timeMs) override;
    void applyAnimationValues(std::uint32_t timeMs) override;
    void computeAnimationValues(std::uint32_t timeMs) override;

    const SChannel* getAnimationTrack(std::int32_t index) const override;
    const IAnimationTrackEx* getAnimationTrackEx(std::int32_t index) const override;
    using ISceneNodeAnimator::setTarget;
    void setTarget(std::int32_t index, void* target, const animation_track::CApplicatorInfo* info) override;
    const char* getBindURI(std::int32_t index) const override;
    std::int32_t getTargetCount() const override { return static_cast<std::int32_t>(m_bindings.size()); }
    std::int32_t getTargetSize(std::int32_t index) const override;
    std::int32_t getTargetsSize() const override;
    void getAnimationValue(std::int32_t index, std::int32_t time, void* out) override;

    virtual void addAnimationTrack(const SAnimation* animation);
    virtual void removeAnimationTrack(const SAnimation* animation);
    virtual void removeAnimationTracks();

    // The key data for a time of the current clip, or null.
    const CAnimationKeyData* getAnimationData(std::int32_t time);

    const SBinding& getBinding(std::int32_t index) const { return m_bindings[index]; }
    CAnimationBlock* getCurrentBlock() const { return m_block.get(); }
    std::int32_t getStart() const { return m_start; }
    std::int32_t getEnd() const { return m_end; }

protected:
    std::uint32_t getTargetType(std::int32_t index) const override;
    std::uint8_t getTargetComponent(std::int32_t index) const override;
    void bindTarget(std::int32_t index) override;
    void* getTarget(std::int32_t index) const override { return m_bindings[index].target; }
    const char* getChannelTargetName(const SChannel& channel) const override;

private:
    // The playing time: the timeline's, else the clock wrapped into the range.
    std::int32_t currentTime(std::uint32_t timeMs);
    // Runs `visit` (binding, accessor, time, interpolate) over every bound
    // binding whose key data the current block holds.
    template <class Visit> void forEachBound(std::uint32_t timeMs, Visit visit);

    float m_blendOutWeight = 1.0f;
    bool m_sharedKeyTimes = false;
    std::int32_t m_start = 0;
    std::int32_t m_end = 0;
    const Vector<SAnimationClip>* m_clips = nullptr;
    std::vector<SBinding> m_bindings;
    boost::intrusive_ptr<CAnimationBlock> m_block;
    // Which bindings the current block's key data holds, checked once per block.
    const CAnimationKeyData* m_checkedData = nullptr;
    std::vector<char> m_fits;
    // Whether one key search serves every binding in the checked block.
    bool m_shareKeySearch = false;
};

// The events of a database as the events manager reads them; empty (no
// keys) when the database has none or they do not fit the image.
bool readAnimationEvents(const CColladaDatabase& database, SEventTable& out);

} // namespace travik::collada
