/*
 * Prepares what a particle node draws with: index lists that repeat a template for each particle,
 * a billboard quad and the animation tracks of its materials. indexedParticles bounds the particle
 * count so that fillIndices can number vertices in 16 bits; fillMeshIndices applies that bound
 * itself, while SSharedBillboards::prepare leaves it to its caller. prepare keeps one quad and one
 * index buffer for the current driver and starts again when the driver changes. findMaterialTracks
 * works apart from these and fills its result from the database.
 */
#include "engine/ps/CParticleNodeParts.h"

#include "engine/collada/SColladaRecords.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <cstring>

namespace travik::collada::particle_node
{

// Two triangles that share the edge from corner 0 to corner 2, in the corner order
// makeBillboardQuad lays out.
const std::uint16_t QuadIndices[6] = {0, 1, 2, 0, 2, 3};

std::uint32_t indexedParticles(std::uint64_t limit, std::uint32_t verticesPerParticle)
{
    if (verticesPerParticle == 0)
    {
        return 0;
    }
    // A 16-bit index reaches 65536 vertices, so quads of 4 allow 16384 particles. A limit of 0
    // means no limit: 0 and 20000 both give 16384, while 1000 stays 1000.
    const std::uint64_t range = 65536u / verticesPerParticle;
    return static_cast<std::uint32_t>(limit > 0 ? std::min(limit, range) : range);
}

// Repeats the template once per particle, shifted to that particle's first vertex: for quads,
// particle 2 gets 8, 9, 10, 8, 10, 11. The product of particles and verticesPerParticle must not
// exceed 65536, or the cast to 16 bits wraps round to the vertices of earlier particles.
void fillIndices(video::IBuffer& out, const std::uint16_t* templateIndices, std::uint32_t indicesPerParticle,
                 std::uint32_t verticesPerParticle, std::uint32_t particles)
{
    const std::uint64_t count = std::uint64_t{particles} * indicesPerParticle;
    auto* indices = new std::uint16_t[count];
    for (std::uint32_t i = 0; i < particles; ++i)
    {
        for (std::uint32_t j = 0; j < indicesPerParticle; ++j)
        {
            indices[std::uint64_t{i} * indicesPerParticle + j] =
                static_cast<std::uint16_t>(templateIndices[j] + i * verticesPerParticle);
        }
    }
    out.reset(static_cast<std::uint32_t>(count * sizeof(std::uint16_t)), indices, true);
}

bool fillMeshIndices(video::IBuffer& out, const scene::CMeshBuffer& mesh, std::uint64_t limit)
{
    const video::CPrimitiveStream& primitives = mesh.primitiveStream;
    const std::uint32_t ipp = primitives.IndexCount;
    const std::uint32_t vpp = mesh.vertexStreams ? mesh.vertexStreams->VertexCount : 0;
    const std::uint64_t indexBytes = std::uint64_t{ipp} * sizeof(std::uint16_t);
    const video::IBuffer* source = primitives.IndexBuffer.get();
    const auto* bytes = source != nullptr && primitives.IndexType == video::EIT_16BIT
                            ? static_cast<const std::uint8_t*>(source->map(video::EBRMA_READ))
                            : nullptr;
    // Covers three cases at once: no index buffer, indices that are not 16-bit, and a map that
    // gave nothing. In none of them is there a mapping to undo.
    if (bytes == nullptr)
    {
        return false;
    }
    // The sum is taken in 64 bits, so a large offset cannot wrap round and pass the test.
    const bool held = std::uint64_t{primitives.Offset} + indexBytes <= source->getSize();
    if (held)
    {
        std::vector<std::uint16_t> indices(ipp);
        std::memcpy(indices.data(), bytes + primitives.Offset, indexBytes);
        fillIndices(out, indices.data(), ipp, vpp, indexedParticles(limit, vpp));
    }
    // Runs whether or not the range fitted, so that a successful map is paired with an unmap.
    source->unmap();
    return held;
}

boost::intrusive_ptr<scene::CMeshBuffer> makeBillboardQuad(video::IVideoDriver& driver,
                                                           std::uint32_t attributes)
{
    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = driver.createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, sizeof QuadIndices,
                                                 const_cast<std::uint16_t*>(QuadIndices), false);
    primitives.Offset = 0;
    primitives.IndexCount = 6;
    primitives.VertexStart = 0;
    primitives.VertexEnd = 4;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(attributes);
    const boost::intrusive_ptr<video::IBuffer> vertices =
        driver.createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
    // The stride is known only once the streams are laid out, which is why the vertex buffer is
    // created empty and filled further down.
    const std::uint16_t stride = streams->setupStreams(vertices, attributes);
    // The trailing parentheses zero the block, so attributes other than the texture coordinates
    // start at 0. With a stride of 20 it holds 80 bytes, and corner 3 begins at byte 60.
    auto* data = new std::uint8_t[4u * stride]();
    const video::SVertexStream* uv = streams->getStream(video::EVA_TEXCOORD0);
    if (uv != streams->getStreamsEnd())
    {
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            std::memcpy(data + uv->Offset + k * stride, corners[k], sizeof corners[k]);
        }
    }
    vertices->reset(4u * stride, data, true);
    streams->VertexCount = 4;
    return new scene::CMeshBuffer(streams, primitives);
}

bool SSharedBillboards::prepare(video::IVideoDriver* by, std::uint32_t wanted)
{
    // The quad and the index buffer were made by one driver, so a change of driver, to null
    // included, discards them first.
    if (driver != by)
    {
        release();
    }
    if (by == nullptr)
    {
        return false;
    }
    driver = by;
    if (!quad)
    {
        quad = makeBillboardQuad(*by, BillboardAttributes);
    }
    // The list grows but does not shrink before release: after 100, a request for 50 keeps the
    // longer one, whose first entries are the same. For quads, wanted must stay within 16384.
    if (wanted > static_cast<std::uint32_t>(maxParticles))
    {
        if (!indexBuffer)
        {
            indexBuffer = by->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        }
        maxParticles = static_cast<std::int32_t>(wanted);
        fillIndices(*indexBuffer, QuadIndices, 6, 4, wanted);
    }
    return true;
}

void SSharedBillboards::release()
{
    indexBuffer = nullptr;
    quad = nullptr;
    maxParticles = 0;
    driver = nullptr;
}

void findMaterialTracks(const CColladaDatabase& database,
                        const std::vector<boost::intrusive_ptr<video::CMaterial>>& materials,
                        SMaterialTracks& out)
{
    const CResFile* file = database.getResFile();
    const SCollada* root = database.getRoot();
    if (file == nullptr || root == nullptr)
    {
        return;
    }
    // The key data at clip time 0: of the first clip when the database has
    // clips, else of its whole range.
    SAnimationBlockSearchKey key{database, nullptr, 0};
    std::int32_t start = root->wholeRangeClip.start;
    std::int32_t end = root->wholeRangeClip.end;
    const Vector<SAnimationClip>* clips = database.getAnimationClipLibrary();
    if (clips != nullptr && clips->count > 0)
    {
        key.clip = database.getAnimationClip(0);
        if (key.clip != nullptr)
        {
            start = key.clip->start;
            end = key.clip->end;
        }
    }
    // Moves time 0 into the range: 10 to 50 gives 10, -30 to -5 gives -5, and a range containing 0
    // gives 0.
    key.time = std::max(start, std::min(0, end));
    // Kept rather than released: the system reads the block's key data
    // every frame, and a streamed slice lives only while its block is held.
    // The emitter's own scale tracks read it too, with or without materials.
    boost::intrusive_ptr<CAnimationBlock> block(CAnimationStreamingManager::get().getAnimationBlock(key));
    if (block && block->getData() != nullptr)
    {
        out.block = block;
    }

    for (const boost::intrusive_ptr<video::CMaterial>& material : materials)
    {
        if (!material)
        {
            continue;
        }
        const char* target = material->getName().c_str();

        const SAnimation* colour = nullptr;
        const video::CMaterialRenderer* renderer = material->getMaterialRenderer().get();
        // An id of 0xFFFF skips this lookup. The two further lookups are fallbacks, tried in order
        // while no colour animation has been found.
        if (renderer != nullptr && renderer->getParameterID("Diffuse Color") != 0xFFFF)
        {
            colour = database.getAnimation(target, SChannel::ECT_MATERIAL_PARAMETER, "Diffuse Color");
        }
        if (colour == nullptr)
        {
            colour = database.getAnimation(target, 25u, std::uint8_t{255});
        }
        if (colour == nullptr)
        {
            colour =
                database.getAnimation(target, SChannel::ECT_MATERIAL_PARAMETER, "__travik_Diffuse_color");
        }
        const SAnimationInfo* colourInfo = colour != nullptr ? file->getAnimationInfo(colour) : nullptr;
        // A missing animation, or one without info in the file, sets the track to null instead of
        // keeping the previous one.
        out.diffuseColor.reset(
            colourInfo != nullptr
                ? new CParticleMaterialTrack(colourInfo, CParticleMaterialTrack::EK_DIFFUSE_COLOR)
                : nullptr);

        // Any of the texture-transform channels.
        const SAnimation* transform = database.getAnimation(target, 256u, std::uint8_t{255});
        const SAnimationInfo* transformInfo =
            transform != nullptr ? file->getAnimationInfo(transform) : nullptr;
        out.textureTransform.reset(
            transformInfo != nullptr
                ? new CParticleMaterialTrack(transformInfo, CParticleMaterialTrack::EK_TEXTURE_TRANSFORM)
                : nullptr);
    }
}

} // namespace travik::collada::particle_node
