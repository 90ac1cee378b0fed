#pragma once

#include "engine/scene/IAnimatedMeshSceneNode.h"

namespace travik::scene
{

class CShadowVolumeSceneNode;

// Shows one frame of an animated mesh: a frame range played at a speed in a
// loop or once (telling a callback on every update past the end), each
// buffer drawn with the mesh's material in the solid or the transparent
// pass as that material asks. It may own one shadow-volume child.
class CAnimatedMeshSceneNode : public IAnimatedMeshSceneNode
{
public:
    CAnimatedMeshSceneNode(const boost::intrusive_ptr<IAnimatedMesh>& mesh, std::int32_t id,
                           const core::vector3df& position, const core::quaternion& rotation,
                           const core::vector3df& scale);
    ~CAnimatedMeshSceneNode() override;

    // "Mesh" (the mesh cache's name), "Looping", "FramesPerSecond" (frames
    // per millisecond, as kept).
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    bool onRegisterSceneNode() override;
    void onAnimate(std::uint32_t timeMs) override;
    void render(void* renderData) override;
    // Without a mesh: an empty box at the origin.
    const core::aabbox3d<float>& getBoundingBox() const override;
    bool removeChild(ISceneNode* child) override;
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_ANIMATED_MESH; }
    // The clone has no shadow of its own and shares the end callback.
    ISceneNode* clone() override;

    void setCurrentFrame(float frame) override;
    bool setFrameLoop(std::int32_t begin, std::int32_t end) override;
    // A speed whose frames would take more than eleven days, or that is not
    // a number, stops the animation; speeds beyond a million frames per
    // millisecond are taken as that. Files are read with the same bounds.
    void setAnimationSpeed(float framesPerSecond) override;
    IShadowVolumeSceneNode* addShadowVolumeSceneNode(const boost::intrusive_ptr<const IMesh>& shadowMesh,
                                                     std::int32_t id, bool zFailMethod, float extrusion) override;
    float getFrameNr() const override { return m_currentFrame; }
    std::int32_t getStartFrame() const override { return m_firstFrame; }
    std::int32_t getEndFrame() const override { return m_lastFrame; }
    void setLoopMode(bool looping) override { m_looping = looping; }
    void setAnimationEndCallback(IAnimationEndCallBack* callback) override;
    // A null mesh changes nothing.
    void setMesh(const boost::intrusive_ptr<IAnimatedMesh>& mesh) override;
    boost::intrusive_ptr<IAnimatedMesh> getMesh() override { return m_animatedMesh; }
    void setRenderFromIdentity(bool identity) override { m_identityWorld = identity; }

private:
    float buildFrameNr(std::uint32_t timeMs);
    const char* meshFilename() const;

    boost::intrusive_ptr<IAnimatedMesh> m_animatedMesh;
    std::uint32_t m_animStartTime;
    std::int32_t m_firstFrame = 0;
    std::int32_t m_lastFrame = 0;
    float m_framesPerMs = 0.025f;
    float m_currentFrame = 0.0f;
    bool m_looping = true;
    boost::intrusive_ptr<IAnimationEndCallBack> m_endCallback;
    std::uint32_t m_renderCallCount = 0;
    // Also a child, which holds the node alive; this reference keeps it
    // alive until this node lets go of it, so it is never used after its
    // release.
    boost::intrusive_ptr<CShadowVolumeSceneNode> m_shadowNode;
    bool m_identityWorld = false;
};

} // namespace travik::scene
