#pragma once

#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class CMaterial;
class CMaterialVertexAttributeMap;
class CVertexStreams;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

// Six textured squares of side 20 around the active camera: the box takes
// its position from the camera and its rotation and scale from the node, so
// the sky never comes nearer. An orthogonal camera sees the one face it
// looks at, drawn flat over the whole target. A face without a texture is
// not drawn; without the built-in renderer the node draws nothing.
class CSkyBoxSceneNode : public ISceneNode
{
public:
    static constexpr std::uint32_t FaceCount = 6;

    // The textures go to the faces y+, y-, x+, x-, z- and z+ in this order;
    // any may be null.
    CSkyBoxSceneNode(video::IVideoDriver* driver, const boost::intrusive_ptr<video::ITexture>& top,
                     const boost::intrusive_ptr<video::ITexture>& bottom,
                     const boost::intrusive_ptr<video::ITexture>& left,
                     const boost::intrusive_ptr<video::ITexture>& right,
                     const boost::intrusive_ptr<video::ITexture>& front,
                     const boost::intrusive_ptr<video::ITexture>& back, std::int32_t id);
    ~CSkyBoxSceneNode() override;

    E_SCENE_NODE_TYPE getType() const override { return ESNT_SKY_BOX; }
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    std::uint32_t getMaterialCount() const override { return FaceCount; }
    // Null outside 0 to 5.
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    // Shares this node's six materials; not attached to any parent.
    ISceneNode* clone() override;

    // The face an orthogonal camera looking along the direction shows: the
    // largest absolute component wins, x before y before z on ties.
    static std::uint32_t getFaceForDirection(const core::vector3df& direction);

private:
    boost::intrusive_ptr<video::ITexture> getFaceTexture(std::uint32_t face) const;

    core::aabbox3d<float> m_box;
    boost::intrusive_ptr<video::CVertexStreams> m_streams;
    boost::intrusive_ptr<video::CMaterial> m_materials[FaceCount];
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap> m_attributeMap;
    std::uint16_t m_textureParameter = 0xFFFF;
};

} // namespace travik::scene
