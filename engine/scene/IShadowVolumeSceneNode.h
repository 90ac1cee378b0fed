#pragma once

#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{
class IReadFile;
}

namespace travik::video
{
class CMaterial;
class CMaterialRenderer;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

class IMesh;

// The base of nodes that cast stencil shadows by drawing shadow volumes in
// the shadow-volume pass. All of them, and the scene manager's full-screen
// shadow quad, share one material built from the engine's shadow effect; it
// lives from the first node's setupMaterials to the last node's
// unSetupMaterials.
class IShadowVolumeSceneNode : public ISceneNode
{
public:
    // Builds the effect named effect of the asset file as a renderer of the
    // driver; null when the file or the effect is missing. The asset
    // database installs it: the scene graph cannot reach the database itself.
    using EffectLoader = boost::intrusive_ptr<video::CMaterialRenderer> (*)(video::IVideoDriver* driver,
                                                                            const char* file,
                                                                            const char* effect);

    static EffectLoader ShadowEffectLoader;
    static boost::intrusive_ptr<video::CMaterial> Material;
    static std::int32_t MaterialCount;
    // First and second pass of the depth-pass and depth-fail methods.
    static std::uint8_t TechniqueZPass[2];
    static std::uint8_t TechniqueZFail[2];
    // The full-screen quad that darkens the shadowed pixels.
    static std::uint8_t TechniqueDraw;

    // Counts one user of the shared material, building it for the first.
    // Without the effect the material stays null and nothing casts shadows.
    static void setupMaterials(video::IVideoDriver* driver);
    // Releases the material when its last user lets go.
    static void unSetupMaterials();

    ~IShadowVolumeSceneNode() override = default;

    virtual void setShadowMesh(const boost::intrusive_ptr<const IMesh>& mesh) = 0;
    virtual void updateShadowVolumes() = 0;
    virtual bool load(io::IReadFile* file) = 0;
    // The bytes written.
    virtual std::uint32_t save(const char* fileName, bool flag, const core::matrix4& transformation) = 0;

protected:
    explicit IShadowVolumeSceneNode(std::int32_t id)
        : ISceneNode(id, core::vector3df(0.0f, 0.0f, 0.0f), core::quaternion(0.0f, 0.0f, 0.0f, 1.0f),
                     core::vector3df(1.0f, 1.0f, 1.0f))
    {
    }

    // The node registers its second stencil pass only while this is false.
    bool m_onePass = false;
};

} // namespace travik::scene
