#pragma once

#include "engine/collada/SColladaRecords.h"
#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/line3d.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <functional>

namespace travik::video
{
class CMaterial;
class CVertexStreams;
class IVideoDriver;
} // namespace travik::video

namespace travik::collada
{

class CColladaDatabase;
class CRootSceneNode;

// The fields of a coronas record after its id.
struct SCoronasFields
{
    String name;
    float width;
    float height;
    float rotationSpeed;
    // Radians.
    float rotationOffset;
    float extra[2];
    std::uint8_t flag;
    std::uint8_t padding[3];
};
static_assert(sizeof(SCoronasFields) == sizeof(SCoronas::fields));

// A glow sprite over a light: a screen-facing quad that spins as the viewer
// moves away and is drawn over everything in front of it. A callback may hide
// it while something blocks the line to the camera.
class CCoronasSceneNode : public scene::ISceneNode
{
public:
    struct SVertex
    {
        float position[3];
        float texCoord[2];
        float normal[3];
        video::SColor color;
    };
    static_assert(sizeof(SVertex) == 36);

    CCoronasSceneNode(const CColladaDatabase& database, video::IVideoDriver* driver, const SCoronas* record,
                      CRootSceneNode* root);
    CCoronasSceneNode(video::IVideoDriver* driver, std::int32_t id, const core::vector3df& position,
                      const boost::intrusive_ptr<video::CMaterial>& material, const core::dimension2d<float>& size,
                      video::SColor color);

    // "Width", "Height" and "VColor" (the colour of the first corner) only.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;
    ~CCoronasSceneNode() override;

    // Registers for the automatic pass unless blocked; true in any case.
    bool onRegisterSceneNode() override;
    // Places the quad in front of the camera; draws it when renderData is not
    // null, over everything.
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_boundingBox; }
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_CORONAS; }
    // A width or height of exactly 0 becomes 1.
    virtual void setSize(const core::dimension2d<float>& size);

    // False without a callback; else its answer for the line from this node
    // to the active camera.
    bool isBlocked() const;

    std::function<bool(const core::line3d<float>&)> isBlockedCallback;

    const core::dimension2d<float>& getSize() const { return m_size; }
    const boost::intrusive_ptr<video::CMaterial>& getCoronaMaterial() const { return m_material; }
    void setCoronaMaterial(const boost::intrusive_ptr<video::CMaterial>& material) { m_material = material; }
    const SVertex* getVertices() const { return m_vertices; }
    const boost::intrusive_ptr<video::CVertexStreams>& getVertexStreams() const { return m_vertexStreams; }
    float getRotationSpeed() const { return m_rotationSpeed; }
    float getRotationOffset() const { return m_rotationOffset; }
    CRootSceneNode* getRoot() const { return m_root; }

private:
    void initVertices(video::IVideoDriver* driver, video::SColor color);

    float m_rotationSpeed = 0.0f;
    float m_rotationOffset = 0.0f;
    // Kept from the record; nothing reads them.
    float m_extra[2] = {0.0f, 0.0f};
    bool m_flag = false;
    core::dimension2d<float> m_size;
    core::aabbox3d<float> m_boundingBox{-1, -1, -1, 1, 1, 1};
    boost::intrusive_ptr<video::CMaterial> m_material;
    SVertex m_vertices[4];
    boost::intrusive_ptr<video::CVertexStreams> m_vertexStreams;
    CRootSceneNode* m_root = nullptr;
};

} // namespace travik::collada
