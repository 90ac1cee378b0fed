#pragma once

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

class IMesh;
class ISceneManager;
class ISceneNode;

// What the nodes that draw a mesh's buffers with the mesh's materials share.

// Whether the first pass of the material's current technique blends: such
// buffers are drawn in the transparent pass.
bool isTransparentMaterial(const video::CMaterial& material);

// Registers the node for the solid pass and the transparent pass as the
// mesh's materials need (buffers without a material count for neither), and
// for the shadow-caster pass when the node is flagged as a caster.
void registerMeshPasses(ISceneManager& manager, ISceneNode* node, const IMesh& mesh);

// Makes the material current with its technique and the mesh's vertex-
// attribute map of buffer index, when the map knows that technique.
void setBufferMaterial(video::IVideoDriver& driver, const IMesh& mesh, std::uint32_t index,
                       const boost::intrusive_ptr<video::CMaterial>& material);

} // namespace travik::scene
