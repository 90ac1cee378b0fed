/*
 * Finds or builds the mesh that a controller deforms, and checks that vertex streams can be used
 * as plain float triples. constructControllerSource tries geometries, then controllers, and keeps
 * the chain under construction in a per-thread list, so nested calls on the thread see their
 * ancestors. float3Stream picks an attribute's stream and leaves the byte arithmetic to
 * holdsFloat3. firstPassAttributeMask stands apart and works from a material alone.
 */
#include "engine/collada/ColladaControllerSource.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/ColladaNodeSearch.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IShader.h"

#include <algorithm>
#include <vector>

namespace travik::collada
{
namespace
{

// The controllers whose meshes are being built on this thread.
thread_local std::vector<const SController*> t_building;

} // namespace

bool holdsFloat3(const video::SVertexStream& stream, std::uint32_t first, std::uint32_t end)
{
    // Offsets are signed: process buffers hold vertices from `first` on and
    // their streams start before the buffer.
    if (!stream.Buffer || first >= end || stream.Stride < 12)
    {
        // An empty range needs no bytes, so it passes with any stride as long as there is a
        // buffer; a reversed range fails.
        return stream.Buffer && first == end;
    }
    const std::int64_t offset = static_cast<std::int32_t>(stream.Offset);
    // In 64 bits the products cannot wrap. With offset -120, stride 12 and vertices 10 up to 14,
    // begin is 0 and last is 48, so a 48-byte buffer is just enough.
    const std::int64_t begin = offset + std::int64_t{first} * stream.Stride;
    const std::int64_t last = offset + std::int64_t{end - 1} * stream.Stride + 12;
    // Floats are read in place: every vertex's must start on a word.
    return begin >= 0 && last <= static_cast<std::int64_t>(stream.Buffer->getSize()) && offset % 4 == 0 &&
           stream.Stride % 4 == 0;
}

boost::intrusive_ptr<IMesh> constructControllerSource(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                      const SController* owner, const char* url,
                                                      CRootSceneNode* root)
{
    const char* id = urlId(url);
    if (!id)
    {
        return nullptr;
    }
    // A geometry wins over a controller of the same id.
    if (boost::intrusive_ptr<IMesh> mesh = database.constructGeometry(driver, id))
    {
        return mesh;
    }
    const SController* controller = database.getController(id);
    if (!controller || std::find(t_building.begin(), t_building.end(), controller) != t_building.end())
    {
        return nullptr;
    }
    // The owner is listed too, because the outermost one was not entered by any call here; a
    // deeper source that names either of them then stops.
    t_building.push_back(owner);
    t_building.push_back(controller);
    boost::intrusive_ptr<IMesh> mesh = database.constructController(driver, controller, root);
    t_building.pop_back();
    t_building.pop_back();
    return mesh;
}

std::uint32_t firstPassAttributeMask(const video::CMaterial* material)
{
    const video::CMaterialRenderer* renderer = material ? material->getMaterialRenderer().get() : nullptr;
    const std::uint8_t technique = material ? material->getTechnique() : 0;
    if (!renderer || technique >= renderer->getTechniqueCount() ||
        renderer->getTechnique(technique).PassCount == 0 || !renderer->getPass(technique, 0).Shader)
    {
        return 0xFFFFFFFFu;
    }
    return renderer->getPass(technique, 0).Shader->getVertexAttributeMask();
}

const video::SVertexStream* float3Stream(const scene::CMeshBuffer* buffer, video::E_VERTEX_ATTRIBUTE attribute,
                                         std::uint32_t first, std::uint32_t end)
{
    if (!buffer || !buffer->vertexStreams)
    {
        return nullptr;
    }
    const video::CVertexStreams& streams = *buffer->vertexStreams;
    const video::SVertexStream* stream = streams.getStream(attribute);
    // An absent attribute yields the end marker, which must be ruled out before the stream is
    // read.
    if (stream == streams.getStreamsEnd() || !stream->Buffer || stream->ValueType != video::EVAVT_FLOAT ||
        stream->ComponentCount < 3 || !holdsFloat3(*stream, first, end))
    {
        return nullptr;
    }
    return stream;
}

} // namespace travik::collada
