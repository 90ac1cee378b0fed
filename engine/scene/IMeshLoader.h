#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/scene/IAnimatedMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{
class IReadFile;
}

namespace travik::scene
{

// Makes meshes of one file kind for the scene manager's getMesh, which asks
// its loaders from the last added to the first.
class IMeshLoader : public IReferenceCounted
{
public:
    // Whether the (lower-cased) file name is of this loader's kind.
    virtual bool isALoadableFileExtension(const char* fileName) const = 0;
    // The mesh of the open file, read from its start; null when none.
    virtual boost::intrusive_ptr<IAnimatedMesh> createMesh(io::IReadFile* file) = 0;
};

// The kinds of mesh writer; the engine has none, so every request for a
// writer answers null.
enum E_MESH_WRITER_TYPE : std::uint32_t
{
    EMWT_UNKNOWN = 0
};

class IMeshWriter;

} // namespace travik::scene
