#pragma once

#include "engine/collada/IColladaMesh.h"
#include "engine/collada/SColladaRecords.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterial;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::collada
{

class CRootSceneNode;

// The mesh a controller deforms: the geometry its URL names or, without one,
// the controller of that id. A controller that is already being built
// further up (a chain that leads back to itself) builds nothing, so a
// looping database cannot recurse without end.
boost::intrusive_ptr<IMesh> constructControllerSource(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                      const SController* owner, const char* url,
                                                      CRootSceneNode* root);

// The vertex attribute mask of the first pass of the material's current
// technique; every attribute without a material or shader.
std::uint32_t firstPassAttributeMask(const video::CMaterial* material);

// Whether the stream's buffer holds three floats for each vertex first up
// to end, at the stream's offset and stride, each vertex's on a word.
bool holdsFloat3(const video::SVertexStream& stream, std::uint32_t first, std::uint32_t end);

// A stream of vertices first up to end that can be read or written as
// three floats a vertex; null otherwise.
const video::SVertexStream* float3Stream(const scene::CMeshBuffer* buffer, video::E_VERTEX_ATTRIBUTE attribute,
                                         std::uint32_t first, std::uint32_t end);

} // namespace travik::collada
