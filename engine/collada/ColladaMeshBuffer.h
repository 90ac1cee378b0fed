#pragma once

#include "engine/collada/SColladaMeshRecords.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::collada
{

class CResFile;

// How the hardware buffers of a geometry are used: a driver usage (4 keeps
// the data in client memory and never binds it), whether to upload at once,
// and whether the upload drops the client copy.
struct SBufferConfig
{
    std::uint32_t usage = 4;
    bool bind = false;
    bool discardClientData = false;
};

// The mesh buffer of part `index` of a mesh record. The hardware buffers are
// made once per record and kept in the file's side tables, so every mesh
// buffer built from the same record shares them; the last configuration
// applied wins. Null, with a warning, for a part whose primitive kind is
// unknown.
boost::intrusive_ptr<scene::CMeshBuffer> createMeshBuffer(video::IVideoDriver* driver, CResFile& file,
                                                          const SMesh& mesh, std::uint32_t index,
                                                          const SBufferConfig& vertexConfig,
                                                          const SBufferConfig& indexConfig);

} // namespace travik::collada
