#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/scene/ITextSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

class IBillboardSceneNode : public IBillboard, public ISceneNode
{
protected:
    using ISceneNode::ISceneNode;
};

// One textured, shaded quad that always faces the active camera. Its four
// corners are rebuilt on the CPU at each render from the camera and drawn
// as a triangle strip with the identity world transformation; the vertex
// buffer wraps the corners in client memory, so a render allocates nothing.
class CBillboardSceneNode : public IBillboardSceneNode
{
public:
    struct SCorner
    {
        core::vector3df position;
        float texCoord[2];
        core::vector3df normal;
        video::SColor color;
    };
    static_assert(sizeof(SCorner) == 36);

    CBillboardSceneNode(video::IVideoDriver* driver, std::int32_t id, const core::vector3df& position,
                        const core::dimension2d<float>& size, video::SColor top, video::SColor bottom);

    // "Width", "Height", "Shade_Top", "Shade_Down".
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    bool onRegisterSceneNode() override;
    // Null render data only moves the corners.
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t) const override { return m_material; }
    std::uint32_t getMaterialCount() const override { return 1; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_BILLBOARD; }
    // Same driver, id, position and size; white shades; the material shared.
    ISceneNode* clone() override;

    // A 0 width or height is kept as 1; the box is a cube of half side
    // (width + height) / 6 of the size as given.
    void setSize(const core::dimension2d<float>& size) override;
    const core::dimension2d<float>& getSize() const override { return m_size; }
    void setColor(video::SColor color) override;
    void setColor(video::SColor top, video::SColor bottom) override;
    void getColor(video::SColor& top, video::SColor& bottom) const override;

    void setMaterial(const boost::intrusive_ptr<video::CMaterial>& material) { m_material = material; }
    const SCorner* getCorners() const { return m_corners; }

private:
    core::dimension2d<float> m_size{0.0f, 0.0f};
    core::aabbox3d<float> m_box{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    boost::intrusive_ptr<video::CMaterial> m_material;
    SCorner m_corners[4] = {};
    boost::intrusive_ptr<video::CVertexStreams> m_cornerStreams;
    video::CPrimitiveStream m_strip;
    boost::intrusive_ptr<video::IVideoDriver> m_driver;
};

} // namespace travik::scene
