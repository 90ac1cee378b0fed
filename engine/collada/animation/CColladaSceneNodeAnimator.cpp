/*
 * Samples the animation tracks of a database at the playing time and writes the results into scene
 * objects. The constructor builds the timeline, addAnimationTrack appends a binding, and
 * bindTarget turns the channel's type and target name into a raw pointer stored through setTarget.
 * Each pass runs through forEachBound, which gets the time from currentTime and the key data from
 * getAnimationData, then visits the bindings that have both a target and data in the block. m_fits
 * runs parallel to m_bindings, so adding or erasing a binding must reset m_checkedData.
 * readAnimationEvents works apart from the animator and only reads the database.
 */
#include "engine/collada/animation/CColladaSceneNodeAnimator.h"

#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/IColladaMesh.h"
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/collada/animation/CColladaAnimationTrackParameter.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace travik::collada
{

namespace
{

// The particle-system parameter a channel type drives, and the node flag
// that keeps the animator off it (null for none).
struct SParticleParameter
{
    const char* name;
    // A pointer to member lets the table name the flag without a node at hand. bindTarget reads it
    // from the system it found, and a nonzero flag makes it leave the binding alone.
    std::uint8_t IParticleSystemSceneNode::*skip;
};

// Several channel types can share one parameter: 29 and 51 to 54 all give "TargetSize", so the
// type alone decides which track writes it. Every type from 28 to 88, the range bindTarget passes
// in, has a row here; the null name of the default is for numbers outside that range.
SParticleParameter particleParameter(std::uint32_t type)
{
    using P = IParticleSystemSceneNode;
    switch (type)
    {
    case 28:
    case 47:
        return {"BirthRate", nullptr};
    case 29:
    case 51:
    case 52:
    case 53:
    case 54:
        return {"TargetSize", nullptr};
    case 30:
    case 55:
    case 56:
    case 57:
    case 58:
        return {"SizeVariation", nullptr};
    case 31:
    case 63:
        return {"Speed", nullptr};
    case 32:
    case 64:
        return {"SpeedVariation", nullptr};
    case 33:
    case 66:
    case 67:
    case 68:
    case 69:
        return {"Direction", nullptr};
    case 34:
    case 70:
    case 71:
    case 72:
    case 73:
        return {"DirectionVariation", nullptr};
    case 35:
    case 79:
        return {"SpinTime", nullptr};
    case 36:
    case 80:
        return {"SpinVariation", nullptr};
    case 37:
    case 77:
        return {"SpinPhase", nullptr};
    case 38:
    case 78:
        return {"SpinPhaseVariation", nullptr};
    case 39:
        return {"SpinAxis", nullptr};
    case 40:
        return {"SpinAxisVariation", nullptr};
    case 41:
        return {"AnimOffset", nullptr};
    case 42:
        return {"AnimOffsetVariation", nullptr};
    case 43:
        return {"AnimLength", nullptr};
    case 44:
        return {"AnimLengthVariation", nullptr};
    case 45:
        return {"AnimScaleMultiplier", nullptr};
    case 46:
        return {"AnimScaleMultiplierVariation", nullptr};
    case 48:
        return {"BirthRateVariation", nullptr};
    case 49:
        return {"Life", nullptr};
    case 50:
        return {"LifeVariation", nullptr};
    case 59:
    case 60:
    case 61:
    case 62:
        return {"SizeScale", &P::sizeScaleFlag};
    case 65:
        return {"SpeedScale", &P::speedScaleFlag};
    case 74:
        return {"RadiusLength", nullptr};
    case 75:
        return {"Width", nullptr};
    case 76:
        return {"Height", nullptr};
    case 81:
        return {"SpinScale", &P::spinScaleFlag};
    case 82:
    case 83:
    case 84:
    case 85:
        return {"SpinPivotPoint", nullptr};
    case 86:
        return {"MotionRandom", nullptr};
    case 87:
        return {"MotionRandomVariation", nullptr};
    case 88:
        return {"MotionRandomScale", &P::motionRandomScaleFlag};
    default:
        return {nullptr, nullptr};
    }
}

// bindTarget asks this before it tests any other type, so a type accepted here is always looked up
// as a scene node by UID and never reaches the later branches.
bool isNodeType(std::uint32_t type)
{
    return (type >= 1 && type <= 5) || (type >= 9 && type <= 13) || type == SChannel::ECT_VISIBILITY;
}

} // namespace

// Without a root record the range stays 0 to 0. With clips the timeline plays clip 0 of the
// library, while m_start and m_end still hold the whole range of the database.
CSceneNodeAnimator::CSceneNodeAnimator(const CColladaDatabase& database, const Vector<SAnimationClip>* clips)
    : collada::IObject(database), m_clips(clips)
{
    const SCollada* root = database.getRoot();
    m_sharedKeyTimes = root && root->sharedKeyTimes != 0;
    if (root)
    {
        m_start = root->wholeRangeClip.start;
        m_end = root->wholeRangeClip.end;
    }
    auto* timeline = new CTimelineController();
    std::vector<STimelineClip> library;
    if (clips && database.getResFile())
    {
        // The library keeps the order of the file's clips, because getAnimationData uses the
        // timeline's clip index to fetch the clip from the database. Sorting or filtering here
        // would pair a playing time with another clip's key data. The names remain pointers into
        // the database image.
        for (const SAnimationClip& clip : database.getResFile()->get(*clips))
        {
            library.push_back({database.getResFile()->getString(clip.id), clip.start, clip.end});
        }
    }
    if (!library.empty())
    {
        // The library has to be in place before setClip(0), which ignores an index outside the
        // current library.
        timeline->setClipLibrary(std::move(library));
        timeline->setClip(0);
    }
    else
    {
        timeline->setRange(m_start, m_end, true);
    }
    // Times come from the file: a range longer than 32 bits hold keeps the
    // longest length that fits.
    m_length = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{m_end} - m_start, INT32_MIN, INT32_MAX));
    setTimelineCtrl(timeline);
    // Gives up the reference held since new. It comes after setTimelineCtrl so that the timeline
    // is already handed over when the constructor lets go.
    timeline->drop();
}

CSceneNodeAnimator::~CSceneNodeAnimator()
{
    // SBinding holds its info as a bare pointer and has no destructor, so the copies made by
    // setTarget must be deleted by hand wherever a binding goes away.
    for (SBinding& binding : m_bindings)
    {
        delete binding.info;
    }
    m_block = nullptr;
}

// Appends an unbound binding; it is skipped by every pass until bindTarget or setTarget gives it a
// target. An animation that cannot be resolved, or has no track, is dropped silently, so the
// number of targets can be lower than the number of calls. The accessors below rely on this check
// when they use the track without testing it.
void CSceneNodeAnimator::addAnimationTrack(const SAnimation* animation)
{
    const CResFile* file = m_database.getResFile();
    const SAnimationInfo* info = file ? file->getAnimationInfo(animation) : nullptr;
    if (!info || !info->track)
    {
        return;
    }
    m_bindings.push_back({animation, info, nullptr, nullptr, 0});
    // Forces the next pass to rebuild m_fits. Comparing sizes is not enough: one removal followed
    // by one addition leaves the count equal while the entries describe other animations.
    m_checkedData = nullptr;
}

// Removes the first binding made from this record; an unknown record changes nothing. The bindings
// behind it move down by one, so indices held by a caller no longer match.
void CSceneNodeAnimator::removeAnimationTrack(const SAnimation* animation)
{
    const auto found = std::find_if(m_bindings.begin(), m_bindings.end(),
                                    [&](const SBinding& binding) { return binding.record == animation; });
    if (found != m_bindings.end())
    {
        delete found->info;
        m_bindings.erase(found);
        m_checkedData = nullptr;
    }
}

void CSceneNodeAnimator::removeAnimationTracks()
{
    for (SBinding& binding : m_bindings)
    {
        delete binding.info;
        binding.info = nullptr;
    }
}

const SChannel* CSceneNodeAnimator::getAnimationTrack(std::int32_t index) const
{
    return m_bindings[index].animation->channels;
}

const IAnimationTrackEx* CSceneNodeAnimator::getAnimationTrackEx(std::int32_t index) const
{
    return m_bindings[index].animation->track;
}

// The first channel of an animation stands for the whole binding: its target name, type and
// component decide what bindTarget looks up. The index is not checked here or in the similar
// getters, so it must lie below getTargetCount().
const char* CSceneNodeAnimator::getBindURI(std::int32_t index) const
{
    return getChannelTargetName(m_bindings[index].animation->channels[0]);
}

const char* CSceneNodeAnimator::getChannelTargetName(const SChannel& channel) const
{
    const CResFile* file = m_database.getResFile();
    return file ? file->getString(channel.target) : nullptr;
}

std::uint32_t CSceneNodeAnimator::getTargetType(std::int32_t index) const
{
    return m_bindings[index].animation->channels[0].type;
}

std::uint8_t CSceneNodeAnimator::getTargetComponent(std::int32_t index) const
{
    return m_bindings[index].animation->channels[0].componentIndex();
}

// Stores the target as a bare pointer, so the scene must keep the object alive while it is bound.
// The info is cloned, which lets bindTarget pass one from its own stack; the binding owns the
// clone. A null target unbinds, and an index out of range is ignored.
void CSceneNodeAnimator::setTarget(std::int32_t index, void* target, const animation_track::CApplicatorInfo* info)
{
    if (index < 0 || index >= getTargetCount())
    {
        return;
    }
    SBinding& binding = m_bindings[index];
    binding.target = target;
    delete binding.info;
    binding.info = info ? info->clone() : nullptr;
}

std::int32_t CSceneNodeAnimator::getTargetSize(std::int32_t index) const
{
    return m_bindings[index].animation->track->getValueSize();
}

std::int32_t CSceneNodeAnimator::getTargetsSize() const
{
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < getTargetCount(); ++i)
    {
        total += getTargetSize(i);
    }
    return total;
}

// Picks the target by channel type, testing the groups in order. When the root is not a
// CRootSceneNode, or the channel has no name, the lookups by name in the morph, light, material
// and particle branches find nothing and the binding ends up without a target.
void CSceneNodeAnimator::bindTarget(std::int32_t index)
{
    SBinding& binding = m_bindings[index];
    const SChannel& channel = binding.animation->channels[0];
    const std::uint32_t type = channel.type;
    const char* name = getBindURI(index);
    auto* root = dynamic_cast<CRootSceneNode*>(m_rootNode);
    if (isNodeType(type))
    {
        scene::ISceneNode* node = name ? m_rootNode->getSceneNodeFromUID(name) : nullptr;
        setTarget(index, node, nullptr);
        if (node)
        {
            // The node is told about this animator only once it was found; the other kinds of
            // target get no such call.
            node->addBindedAnimator(this);
        }
        return;
    }
    if (type == SChannel::ECT_MORPH_WEIGHT)
    {
        // Entry 0 of a morph's weights is its base mesh; a target index
        // from the file past the mesh's targets leaves the channel unbound.
        IMesh* mesh = root && name ? root->getMorphingMesh(name) : nullptr;
        float* weights = mesh ? mesh->getMorphWeights() : nullptr;
        // With 3 weights, component 0 selects entry 1 and component 1 entry 2, while component 2
        // gives entry 3, which is outside the array and leaves the channel unbound.
        const std::uint32_t entry = std::uint32_t{channel.componentIndex()} + 1;
        setTarget(index, weights && entry < mesh->getMorphWeightCount() ? weights + entry : nullptr, nullptr);
        return;
    }
    // This type drives the root node itself, so it needs no name and works with any kind of root.
    if (type == 15)
    {
        setTarget(index, m_rootNode, nullptr);
        return;
    }
    if (type == SChannel::ECT_LIGHT_COLOR)
    {
        scene::CLightSceneNode* light = root && name ? root->getLight(name) : nullptr;
        setTarget(index, light ? light->getLightData().get() : nullptr, nullptr);
        return;
    }
    if (type == 26)
    {
        setTarget(index, root && name ? root->hasMaterial(name).get() : nullptr, nullptr);
        return;
    }
    if (type >= 28 && type <= 88)
    {
        auto* system = dynamic_cast<IParticleSystemSceneNode*>(root && name ? root->getParticleSystem(name)
                                                                            : nullptr);
        if (!system)
        {
            setTarget(index, nullptr, nullptr);
            return;
        }
        const SParticleParameter parameter = particleParameter(type);
        // Returns without calling setTarget, so the binding keeps whatever target and info it had
        // before, unlike the failure paths, which clear them.
        if (parameter.skip && system->*parameter.skip)
        {
            return;
        }
        // The channel type from the file picks the track, and with it how
        // much is written: a parameter smaller than that stays unbound.
        const SBinding& binding = m_bindings[index];
        const std::int32_t written =
            binding.animation && binding.animation->track ? binding.animation->track->getValueSize() : 0;
        // A track without a value size is refused as well. For example, a value size of 12 against
        // a parameter size of 4 leaves the target null, since writing it would run over the memory
        // behind the parameter.
        const bool fits = written > 0 && static_cast<std::uint32_t>(written) <=
                                             system->getParticleSystemParameterSize(parameter.name);
        setTarget(index, fits ? system->getParticleSystemParameter(parameter.name) : nullptr, nullptr);
        return;
    }
    if (type >= SChannel::ECT_MATERIAL_PARAMETER && type <= SChannel::ECT_TEXTURE_SCALE_V)
    {
        const boost::intrusive_ptr<video::CMaterial> material = root && name ? root->hasMaterial(name) : nullptr;
        const CResFile* file = m_database.getResFile();
        const char* parameter = file ? file->getString(channel.parameterName()) : nullptr;
        if (!material || !parameter)
        {
            setTarget(index, nullptr, nullptr);
            return;
        }
        const auto& renderer = material->getMaterialRenderer();
        // The parameter's id is looked up once at binding time and travels in the info, with
        // 0xFFFF standing in when the material has no renderer. Binding must be repeated if the
        // material gets another renderer whose ids differ.
        const std::uint16_t id = renderer ? renderer->getParameterID(parameter, 0) : 0xFFFF;
        const animation_track::CMaterialApplicatorInfo info(parameter, id);
        setTarget(index, material.get(), &info);
        return;
    }
    // Types that no branch claims are unbound explicitly, which also drops a target left from an
    // earlier binding.
    setTarget(index, nullptr, nullptr);
}

// The timeline has priority. Without one the clock repeats over the range: with start 1000 and
// length 2000, a clock of 4500 gives 4500 % 2000 + 1000 = 1500. A zero length returns the start
// and avoids a division by zero.
std::int32_t CSceneNodeAnimator::currentTime(std::uint32_t timeMs)
{
    if (CTimelineController* timeline = getTimeline())
    {
        return timeline->getCurrentTime();
    }
    const std::uint32_t length = static_cast<std::uint32_t>(m_length);
    return length ? static_cast<std::int32_t>(timeMs % length + static_cast<std::uint32_t>(m_start)) : m_start;
}

// Asks the streaming manager for the block of the current clip that covers the time and keeps it
// in m_block, so the returned pointer depends on that block staying held. A later call for another
// time may replace it. Without clips, or when the clip is not found, the whole range is used.
const CAnimationKeyData* CSceneNodeAnimator::getAnimationData(std::int32_t time)
{
    CTimelineController* timeline = getTimeline();
    const std::int32_t clipIndex = timeline ? timeline->getCurrentClipIndex() : 0;
    const SCollada* root = m_database.getRoot();
    if (!root)
    {
        return nullptr;
    }
    const SAnimationClip* clip =
        m_clips && m_clips->count > 0 ? m_database.getAnimationClip(clipIndex) : &root->wholeRangeClip;
    if (!clip)
    {
        clip = &root->wholeRangeClip;
    }
    // A clip may be stored with its end before its start, and std::clamp requires ordered bounds.
    // A clip from 3000 to 1000 is clamped to 1000 through 3000.
    const std::int32_t low = std::min(clip->start, clip->end);
    const std::int32_t high = std::max(clip->start, clip->end);
    CAnimationStreamingManager::get().getAnimationBlock({m_database, clip, std::clamp(time, low, high)}, m_block);
    return m_block ? m_block->getData() : nullptr;
}

template <class Visit> void CSceneNodeAnimator::forEachBound(std::uint32_t timeMs, Visit visit)
{
    if (m_bindings.empty())
    {
        return;
    }
    // The clock is passed to the base class before currentTime reads the timeline, so an advance
    // made there already counts in this pass. The qualified call bypasses this class's override,
    // whose test for empty bindings was just made.
    ISceneNodeAnimator::updateTime(timeMs);
    const std::int32_t time = currentTime(timeMs);
    const bool interpolate = m_mode != EIM_STEP;
    const CAnimationKeyData* data = getAnimationData(time);
    if (!data)
    {
        // A slice that failed to load animates nothing.
        return;
    }
    // The checks are tied to the key data pointer and repeated only when another block arrives or
    // the bindings changed, which keeps them out of the ordinary frame.
    if (data != m_checkedData || m_fits.size() != m_bindings.size())
    {
        m_fits.resize(m_bindings.size());
        const SAnimationSampler* reference = nullptr;
        m_shareKeySearch = m_sharedKeyTimes;
        for (std::size_t i = 0; i < m_bindings.size(); ++i)
        {
            const SAnimationInfo& animation = *m_bindings[i].animation;
            // Once sharing is ruled out the loop still runs to the end, because every binding
            // needs its own m_fits entry. Animations that do not fit take no part in the
            // comparison, so the first fitting one becomes the reference.
            m_fits[i] = animation.fits(*data) ? 1 : 0;
            if (!m_fits[i] || !m_shareKeySearch)
            {
                continue;
            }
            // The flag promises key times alike; a block that breaks the
            // promise is searched animation by animation.
            reference = reference ? reference : &animation.samplers[0];
            m_shareKeySearch = animation.searchesLike(*reference, *data);
        }
        m_checkedData = data;
    }
    // The cache lives for one pass only, since a search result is valid for just this time and
    // this block.
    SKeySearchCache cache;
    cache.enabled = m_shareKeySearch;
    for (std::size_t i = 0; i < m_bindings.size(); ++i)
    {
        SBinding& binding = m_bindings[i];
        if (!binding.target || !m_fits[i])
        {
            continue;
        }
        const SAnimationAccessor accessor{binding.animation, data, &cache};
        // With a shared search all bindings use the hint of binding 0, even if that one is
        // unbound, so the search position carries over to the next frame in a single place.
        std::int32_t& hint = m_shareKeySearch ? m_bindings[0].hint : binding.hint;
        visit(binding, accessor, time, hint, interpolate);
    }
}

void CSceneNodeAnimator::applyAnimationValues(std::uint32_t timeMs)
{
    forEachBound(timeMs, [](SBinding& binding, const SAnimationAccessor& accessor, std::int32_t time,
                            std::int32_t& hint, bool interpolate) {
        accessor.applyValue(time, binding.target, binding.info, hint, interpolate);
    });
}

// Differs from applyAnimationValues in that the sampled value is written straight to the target
// and binding.info is not used. The target must therefore have room for the track's value, as
// given by getTargetSize.
void CSceneNodeAnimator::computeAnimationValues(std::uint32_t timeMs)
{
    forEachBound(timeMs, [](SBinding& binding, const SAnimationAccessor& accessor, std::int32_t time,
                            std::int32_t& hint, bool interpolate) {
        accessor.getValue(time, binding.target, hint, interpolate);
    });
}

void CSceneNodeAnimator::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    if (!out)
    {
        return;
    }
    out->addFloat("BlendOutWeight", m_blendOutWeight, false);
    out->addFloat("Start", static_cast<float>(m_start) / 1000.0f, true);
    out->addFloat("End", static_cast<float>(m_end) / 1000.0f, true);
    out->addFloat("Length", static_cast<float>(m_length) / 1000.0f, true);
    out->addEnum("Interpolation Type", static_cast<std::int32_t>(m_mode), getInterpolationModeNames(), false);
    out->addString("Binded to", m_rootNode ? m_rootNode->getUID() : "", true);
    const CResFile* file = m_database.getResFile();
    out->addString("Source", file ? file->getPath().c_str() : "", true);
}

// The node argument is ignored because the bindings already know their targets; one call updates
// all of them, not just that node.
void CSceneNodeAnimator::animateNode(scene::ISceneNode*, std::uint32_t timeMs)
{
    applyAnimationValues(timeMs);
}

void CSceneNodeAnimator::updateTime(std::uint32_t timeMs)
{
    if (!m_bindings.empty())
    {
        ISceneNodeAnimator::updateTime(timeMs);
    }
}

// Samples one binding at a time chosen by the caller, whether or not it has a target. It tests the
// fit directly, since m_fits describes the block of the last pass and this time may load another.
// On failure the output is left untouched, so a caller should initialize it; it must hold
// getTargetSize(index).
void CSceneNodeAnimator::getAnimationValue(std::int32_t index, std::int32_t time, void* out)
{
    if (index < 0 || index >= getTargetCount())
    {
        return;
    }
    const CAnimationKeyData* data = getAnimationData(time);
    SBinding& binding = m_bindings[index];
    if (!data || !binding.animation->fits(*data))
    {
        return;
    }
    SKeySearchCache cache;
    const SAnimationAccessor accessor{binding.animation, data, &cache};
    accessor.getValue(time, out, binding.hint, m_mode != EIM_STEP);
}

// ---- events records -------------------------------------------------------------------

namespace
{

// Laid over the bytes of the database image, so field order and sizes must not change. The key
// times are typed as bytes because their real width depends on timeEncoding.
struct SAnimationEvents
{
    std::uint32_t timeEncoding;
    std::uint32_t reserved;
    std::int32_t keyCount;
    Ref<std::uint8_t> keyTimes;
    std::int32_t nameListCount;
    Ref<std::uint32_t> nameLists;
};

struct SNameList
{
    std::int32_t count;
    Ref<String> names;
};

static_assert(sizeof(SAnimationEvents) == 24 && sizeof(SNameList) == 8);

} // namespace

// Clears the output first and fills it only after every check passed, so a failure leaves an empty
// table. A record with zero keys is valid and returns true. The names point into the image and are
// usable only as long as it is.
bool readAnimationEvents(const CColladaDatabase& database, SEventTable& out)
{
    out = {};
    const CResFile* file = database.getResFile();
    const SCollada* root = database.getRoot();
    if (!file || !root || root->animationEvents.isNull())
    {
        return false;
    }
    const auto* events = file->get(Ref<SAnimationEvents>{root->animationEvents.value});
    // More name lists than keys are accepted and the surplus is ignored; fewer would leave a key
    // without its list.
    if (!events || events->keyCount < 0 || events->nameListCount < events->keyCount)
    {
        return false;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(events->keyCount);
    const std::uint32_t width = events->timeEncoding == EKT_FRAMES_U8    ? 1
                                : events->timeEncoding == EKT_FRAMES_U16 ? 2
                                                                         : 4;
    // Multiplied in 64 bits because the file supplies the count: 1073741825 keys of 4 bytes make
    // 4294967300, which would wrap to 4 in 32 bits and let a tiny block pass the bounds check.
    const std::uint64_t bytes = std::uint64_t{count} * width;
    if (bytes > 0xFFFFFFFFu)
    {
        return false;
    }
    const std::uint8_t* times = count ? file->get(events->keyTimes, static_cast<std::uint32_t>(bytes)) : nullptr;
    const SNameList* lists = count ? file->get(Ref<SNameList>{events->nameLists.value}, count) : nullptr;
    if (count && (!times || !lists))
    {
        return false;
    }
    SEventTable table;
    table.timeEncoding = events->timeEncoding;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        float t = 0.0f;
        if (width == 1)
        {
            t = static_cast<float>(times[k]);
        }
        else if (width == 2)
        {
            std::uint16_t v;
            // Copied with memcpy because the times are addressed as bytes and need not be aligned
            // for a wider type. Values stay in the stored unit, which timeEncoding tells the
            // reader.
            std::memcpy(&v, times + 2 * k, 2);
            t = static_cast<float>(v);
        }
        else
        {
            std::int32_t v;
            std::memcpy(&v, times + 4 * k, 4);
            t = static_cast<float>(v);
        }
        table.keyTimes.push_back(t);
        std::vector<const char*> names;
        // A negative count is treated as an empty list, and names that do not resolve are left
        // out. The list is still appended for its key, which keeps names and keyTimes equally long
        // and index k meaning the same key in both.
        const std::uint32_t n = lists[k].count > 0 ? static_cast<std::uint32_t>(lists[k].count) : 0;
        const String* strings = n ? file->get(lists[k].names, n) : nullptr;
        for (std::uint32_t i = 0; strings && i < n; ++i)
        {
            if (const char* name = file->getString(strings[i]))
            {
                names.push_back(name);
            }
        }
        table.names.push_back(std::move(names));
    }
    out = std::move(table);
    return true;
}

} // namespace travik::collada
