/*
 * Plays a range of an animated mesh's frames by the engine clock and draws the frame reached. No
 * frame counter is stepped: the start time, the speed and the range together give the frame for a
 * clock value, so a jump to another frame is made by shifting the start time. onAnimate stores the
 * frame, onRegisterSceneNode enters the node for its passes, and render draws the buffers that
 * belong to the pass now running. Setting a mesh resets the range and restarts playback, so a
 * custom range has to be set after the mesh.
 */
#include "engine/scene/CAnimatedMeshSceneNode.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CShadowVolumeSceneNode.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/MeshNodeDrawing.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace travik::scene
{

namespace
{

// getBoundingBox returns a reference, so the box for a node without a mesh must outlive the call.
const core::aabbox3d<float> EmptyBox(0, 0, 0, 0, 0, 0);
// The driver option that allows stencil shadows.
constexpr std::uint32_t ShadowOption = 0x8;
// One of these two goes to the shadow node's constructor, chosen by zFailMethod.
constexpr std::uint32_t ShadowZPassFacing = 0x10;
constexpr std::uint32_t ShadowZFailFacing = 0x20;
// Speeds in frames per millisecond. Below the least one a frame takes over
// eleven days, and the loop's length in milliseconds would no longer fit the
// clock's integers: such a speed, and one that is not a number, stops the
// animation. Beyond the greatest one every loop is shorter than a
// millisecond anyway.
constexpr float MinFramesPerMs = 1e-9f;
// The bound holds for both signs, since a negative speed plays the range backwards.
constexpr float MaxFramesPerMs = 1e6f;

// Both setAnimationSpeed and deserializeAttributes pass their speeds through here, which lets the
// timing code divide by any speed other than 0 and fit the result in 64 bits.
float boundedSpeed(float framesPerMs)
{
    // The comparison is negated because one with NaN is false: written as a plain "less than", NaN
    // would slip through. 0.025 passes, 5e-10 becomes 0, and infinity is cut to 1e6 below.
    if (!(std::abs(framesPerMs) >= MinFramesPerMs))
    {
        return 0.0f;
    }
    return std::clamp(framesPerMs, -MaxFramesPerMs, MaxFramesPerMs);
}

} // namespace

// The start time is set in the initialiser list because setMesh returns early on a null mesh and
// would leave it without a value.
CAnimatedMeshSceneNode::CAnimatedMeshSceneNode(const boost::intrusive_ptr<IAnimatedMesh>& mesh, std::int32_t id,
                                               const core::vector3df& position, const core::quaternion& rotation,
                                               const core::vector3df& scale)
    : IAnimatedMeshSceneNode(id, position, rotation, scale), m_animStartTime(os::Timer::getTime())
{
    setMesh(mesh);
}

// Defined here because the header only forward-declares CShadowVolumeSceneNode, whose full type is
// needed to release m_shadowNode.
CAnimatedMeshSceneNode::~CAnimatedMeshSceneNode() = default;

void CAnimatedMeshSceneNode::setMesh(const boost::intrusive_ptr<IAnimatedMesh>& mesh)
{
    if (mesh == nullptr)
    {
        return;
    }
    m_animatedMesh = mesh;
    // The frame count is one past the last frame; setFrameLoop cuts it back, so 100 frames give
    // the range 0 to 99.
    setFrameLoop(0, static_cast<std::int32_t>(mesh->getFrameCount()));
}

void CAnimatedMeshSceneNode::setAnimationSpeed(float framesPerSecond)
{
    // Seconds to milliseconds: 25 frames per second are kept as 0.025.
    m_framesPerMs = boundedSpeed(framesPerSecond * 0.001f);
}

void CAnimatedMeshSceneNode::setAnimationEndCallback(IAnimationEndCallBack* callback)
{
    m_endCallback = callback;
}

// Accepts the ends in either order, limits them to the mesh's frames and restarts at the first
// one. With 100 frames, (120, 10) is swapped and becomes 10 to 99.
bool CAnimatedMeshSceneNode::setFrameLoop(std::int32_t begin, std::int32_t end)
{
    // Without a mesh there are no frames: the range is -1 to -1.
    const std::int32_t max =
        m_animatedMesh != nullptr ? static_cast<std::int32_t>(m_animatedMesh->getFrameCount()) - 1 : -1;
    // The upper limit is applied last and so wins when it lies below the lower one. That is the
    // case without a mesh, where lo is 0 and hi is -1; std::clamp does not allow such limits.
    const auto clamp = [](std::int32_t x, std::int32_t lo, std::int32_t hi) {
        if (x < lo)
        {
            x = lo;
        }
        if (x >= hi)
        {
            x = hi;
        }
        return x;
    };
    if (end < begin)
    {
        std::swap(begin, end);
    }
    m_firstFrame = clamp(begin, 0, max);
    // The lower limit is the first frame just stored, so the range cannot end before it begins.
    m_lastFrame = clamp(end, m_firstFrame, max);
    setCurrentFrame(static_cast<float>(m_firstFrame));
    return true;
}

// Limits the frame to the range, then moves the start time back by the time playback needs to get
// there. At 0.025 frames per millisecond in a range from 0, frame 10 puts the start 400 ms before
// now, and buildFrameNr finds 0 + 0.025 * 400 = 10 again.
void CAnimatedMeshSceneNode::setCurrentFrame(float frame)
{
    float current = frame;
    if (current < static_cast<float>(m_firstFrame))
    {
        current = static_cast<float>(m_firstFrame);
    }
    if (current > static_cast<float>(m_lastFrame))
    {
        current = static_cast<float>(m_lastFrame);
    }
    m_currentFrame = current;
    // At speed 0 every time shows the first frame: nothing to offset.
    const float offset =
        m_framesPerMs != 0.0f ? (m_currentFrame - static_cast<float>(m_firstFrame)) / m_framesPerMs : 0.0f;
    // The cast to unsigned wraps modulo 2^32, as does the subtraction in buildFrameNr, so an
    // offset greater than the present clock value still yields the right elapsed time.
    m_animStartTime = os::Timer::getTime() - static_cast<std::uint32_t>(static_cast<std::int64_t>(offset));
}

// Computes the frame for a time without storing it. In play-once mode it may run the end callback,
// which can change this node's state before the frame is returned.
float CAnimatedMeshSceneNode::buildFrameNr(std::uint32_t timeMs)
{
    // A range of one frame, or speed 0, has no progress to compute; returning here also keeps 0
    // out of the division below. The end callback is not run in this case.
    if (m_firstFrame == m_lastFrame || m_framesPerMs == 0.0f)
    {
        return static_cast<float>(m_firstFrame);
    }
    // Unsigned subtraction stays right when the clock wraps: start 0xFFFFFFF0 and time 0x10 are 32
    // ms apart.
    const std::uint32_t since = timeMs - m_animStartTime;
    if (m_looping)
    {
        // The length is negative for a negative speed, hence the absolute value below. With the
        // range 0 to 100 at 0.025 a loop takes 4000 ms, so 4100 ms after the start the remainder
        // is 100 and the frame 2.5; at -0.025 it counts down from 100 to 97.5.
        const float length = static_cast<float>(m_lastFrame - m_firstFrame) / m_framesPerMs;
        // A loop longer than the clock's span never wraps within it.
        const auto loopMs = static_cast<std::uint32_t>(
            std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(length)), UINT32_MAX));
        const float base = static_cast<float>(m_framesPerMs > 0.0f ? m_firstFrame : m_lastFrame);
        // A loop shorter than a millisecond has no position within it: the
        // base frame is shown.
        if (loopMs == 0)
        {
            return base;
        }
        return base + m_framesPerMs * static_cast<float>(since % loopMs);
    }
    const float elapsed = static_cast<float>(since);
    if (m_framesPerMs > 0.0f)
    {
        const float frame = static_cast<float>(m_firstFrame) + m_framesPerMs * elapsed;
        // Landing exactly on the last frame does not count as the end. For 0 to 100 at 0.025, 4000
        // ms gives frame 100 without a callback; 4040 ms gives 101, so the callback runs and 100
        // is returned.
        if (frame > static_cast<float>(m_lastFrame))
        {
            if (m_endCallback != nullptr)
            {
                // onAnimate stores the returned frame after this call, replacing a current frame
                // the callback has set; a start time set by it stays and counts from the next
                // update.
                m_endCallback->onAnimationEnd(this);
            }
            return static_cast<float>(m_lastFrame);
        }
        return frame;
    }
    // Backwards the range is entered at its last frame, and falling below the first one is the
    // end.
    const float frame = static_cast<float>(m_lastFrame) + m_framesPerMs * elapsed;
    if (frame < static_cast<float>(m_firstFrame))
    {
        if (m_endCallback != nullptr)
        {
            m_endCallback->onAnimationEnd(this);
        }
        return static_cast<float>(m_firstFrame);
    }
    return frame;
}

void CAnimatedMeshSceneNode::onAnimate(std::uint32_t timeMs)
{
    // The callback may drop this node's last outside reference.
    const boost::intrusive_ptr<CAnimatedMeshSceneNode> keep(this);
    m_currentFrame = buildFrameNr(timeMs);
    IAnimatedMeshSceneNode::onAnimate(timeMs);
}

bool CAnimatedMeshSceneNode::onRegisterSceneNode()
{
    // render counts its calls from here, so that the first one after a registration can be told
    // from the later ones.
    m_renderCallCount = 0;
    ISceneManager* manager = getSceneManager();
    if (manager == nullptr || m_animatedMesh == nullptr)
    {
        return true;
    }
    registerMeshPasses(*manager, this, *m_animatedMesh);
    return true;
}

void CAnimatedMeshSceneNode::render(void*)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (m_animatedMesh == nullptr || driver == nullptr)
    {
        return;
    }
    // A mesh with both kinds of material is rendered once in each pass; each call draws the
    // buffers whose material fits the pass.
    const bool transparentPass = manager->getSceneNodeRenderPass() == ESNRP_TRANSPARENT;
    ++m_renderCallCount;
    const boost::intrusive_ptr<IMesh> frameMesh =
        m_animatedMesh->getMesh(static_cast<std::int32_t>(getFrameNr()), 255, m_firstFrame, m_lastFrame);
    driver->setTransform(video::ETS_WORLD, getAbsoluteTransformation());
    // The shadow volumes are brought up to date once per registration, not again when the node is
    // rendered in a second pass.
    if (m_shadowNode != nullptr && m_renderCallCount == 1)
    {
        m_shadowNode->updateShadowVolumes();
    }
    if (frameMesh == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < frameMesh->getMeshBufferCount(); ++i)
    {
        // Materials come from the animated mesh and geometry from the frame's mesh under the same
        // index, so both must list their buffers in the same order.
        const boost::intrusive_ptr<video::CMaterial> material = m_animatedMesh->getMaterial(i);
        if (material == nullptr || isTransparentMaterial(*material) != transparentPass)
        {
            continue;
        }
        const boost::intrusive_ptr<CMeshBuffer> buffer = frameMesh->getMeshBuffer(i);
        if (m_identityWorld)
        {
            driver->setTransform(video::ETS_WORLD, core::matrix4());
        }
        setBufferMaterial(*driver, *m_animatedMesh, i, material);
        if (buffer != nullptr)
        {
            driver->draw(*buffer->vertexStreams, buffer->primitiveStream, &buffer->binding, buffer.get());
        }
    }
}

const core::aabbox3d<float>& CAnimatedMeshSceneNode::getBoundingBox() const
{
    return m_animatedMesh != nullptr ? m_animatedMesh->getBoundingBox() : EmptyBox;
}

// An index out of range gives null. Without a mesh the count is 0, so the same test keeps the null
// mesh from being used.
boost::intrusive_ptr<video::CMaterial> CAnimatedMeshSceneNode::getMaterial(std::uint32_t index) const
{
    return index < getMaterialCount() ? m_animatedMesh->getMaterial(index) : nullptr;
}

std::uint32_t CAnimatedMeshSceneNode::getMaterialCount() const
{
    return m_animatedMesh != nullptr ? m_animatedMesh->getMeshBufferCount() : 0;
}

// Returns null if there is no driver, the driver lacks the shadow option or a shadow exists
// already. A null shadowMesh makes the node's own mesh cast the shadow. The node keeps its
// reference; the caller gets a plain pointer.
IShadowVolumeSceneNode*
CAnimatedMeshSceneNode::addShadowVolumeSceneNode(const boost::intrusive_ptr<const IMesh>& shadowMesh, std::int32_t id,
                                                 bool zFailMethod, float extrusion)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (driver == nullptr || !driver->hasOption(ShadowOption))
    {
        return nullptr;
    }
    if (m_shadowNode != nullptr)
    {
        os::Printer::log("This node already has a shadow.", ELL_WARNING);
        return nullptr;
    }
    const boost::intrusive_ptr<const IMesh> mesh =
        shadowMesh != nullptr ? shadowMesh : boost::intrusive_ptr<const IMesh>(m_animatedMesh);
    m_shadowNode = adopt(new CShadowVolumeSceneNode(driver, mesh, id,
                                                    zFailMethod ? ShadowZFailFacing : ShadowZPassFacing, extrusion));
    addChild(m_shadowNode.get());
    m_shadowNode->setSceneManager(manager);
    return m_shadowNode.get();
}

bool CAnimatedMeshSceneNode::removeChild(ISceneNode* child)
{
    if (child != nullptr && child == m_shadowNode.get())
    {
        // Unlinked as well, so that the shadow stops drawing with its caster.
        const boost::intrusive_ptr<CShadowVolumeSceneNode> shadow = std::move(m_shadowNode);
        IAnimatedMeshSceneNode::removeChild(child);
        return true;
    }
    return IAnimatedMeshSceneNode::removeChild(child);
}

// Never returns null: a missing manager, cache, mesh or name gives the fallback string, which
// callers can write or compare directly.
const char* CAnimatedMeshSceneNode::meshFilename() const
{
    ISceneManager* manager = getSceneManager();
    IMeshCache* cache = manager != nullptr ? manager->getMeshCache() : nullptr;
    const char* name =
        cache != nullptr && m_animatedMesh != nullptr ? cache->getMeshFilename(m_animatedMesh.get()) : nullptr;
    return name != nullptr ? name : "";
}

void CAnimatedMeshSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IAnimatedMeshSceneNode::serializeAttributes(out, options);
    out->addString("Mesh", meshFilename(), false);
    out->addBool("Looping", m_looping, false);
    out->addFloat("FramesPerSecond", m_framesPerMs, false);
}

void CAnimatedMeshSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IAnimatedMeshSceneNode::deserializeAttributes(in, options);
    m_looping = in->getBool("Looping");
    m_framesPerMs = boundedSpeed(in->getFloat("FramesPerSecond"));
    const core::stringc name = in->getString("Mesh");
    ISceneManager* manager = getSceneManager();
    // A mesh that is already shown is not set again, as setMesh would reset the range and restart
    // the animation. If the manager finds no mesh, the old one stays.
    if (!name.empty() && name != meshFilename() && manager != nullptr)
    {
        if (const boost::intrusive_ptr<IAnimatedMesh> mesh = manager->getMesh(name.c_str()))
        {
            setMesh(mesh);
        }
    }
}

ISceneNode* CAnimatedMeshSceneNode::clone()
{
    auto* copy = new CAnimatedMeshSceneNode(m_animatedMesh, getID(), getPosition(), getRotation(), getScale());
    copy->cloneMembers(this);
    // The constructor has gone through setMesh, which resets the range, frame and start time, so
    // the playback state is copied after it. With the same start time the copy runs in step with
    // this node.
    copy->m_animStartTime = m_animStartTime;
    copy->m_firstFrame = m_firstFrame;
    copy->m_lastFrame = m_lastFrame;
    copy->m_framesPerMs = m_framesPerMs;
    copy->m_currentFrame = m_currentFrame;
    copy->m_looping = m_looping;
    copy->m_renderCallCount = m_renderCallCount;
    copy->m_identityWorld = m_identityWorld;
    copy->m_endCallback = m_endCallback;
    return copy;
}

} // namespace travik::scene
