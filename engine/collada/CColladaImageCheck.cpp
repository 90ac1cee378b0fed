/*
 * Walks the records of an asset database image from its root and refuses the image when a
 * reference, count, string, file name or vertex value under test does not hold. run() finds the
 * root and calls one method per kind of record; these go down into nested records and end in the
 * small helpers for strings, names and arrays. The first failure is logged, and its false travels
 * up through the callers until run() returns null. Order matters: an array must pass its own test
 * before it is walked, because the walk tests nothing again.
 */
#include "engine/collada/CColladaImageCheck.h"

#include "engine/collada/CColladaMaterial.h"
#include "engine/collada/SColladaSkinRecords.h"
#include "engine/collada/animation/SColladaAnimationAccessor.h"

#include "engine/core/Printer.h"
#include "engine/io/CFileSystem.h"
#include "engine/video/EVertexAttribute.h"

#include <algorithm>

#include <cstring>
#include <type_traits>
#include <vector>

namespace travik::collada
{

namespace
{

constexpr const char* MisalignedVertexData = "vertex data is not aligned to its values";

// Vertex values are read in place, as whole values: each must start on a
// multiple of its size (words for anything wider).
std::uint64_t valueAlignment(std::uint64_t size)
{
    // Sizes 1, 2 and 4 give themselves and 8 gives 4. Size 0 would give 0 and a division by zero
    // in the remainders taken with it, so callers must refuse that size first.
    return std::min<std::uint64_t>(size, 4);
}

bool isAligned(const std::uint8_t* data, std::uint64_t alignment)
{
    // The address in memory is tested, not the offset in the image, so the place where the image
    // itself starts counts too.
    return reinterpret_cast<std::uintptr_t>(data) % alignment == 0;
}

} // namespace

// The result is false in every case, which lets callers write "test || fail(...)" or return the
// call directly. A null detail is allowed and leaves out the brackets, so an id that may be null
// can be passed as it is.
bool CColladaImageCheck::fail(const char* what, const char* detail) const
{
    if (detail)
    {
        os::Printer::logf(ELL_ERROR, "Asset database refused: %s (%s)", what, detail);
    }
    else
    {
        os::Printer::logf(ELL_ERROR, "Asset database refused: %s", what);
    }
    return false;
}

// A null string is allowed; any other must end inside the image.
bool CColladaImageCheck::text(String ref, const char* what) const
{
    return ref.isNull() || m_file.getString(ref) || fail("a string runs out of the image", what);
}

// A file name the system will open: relative and without a ".." part.
bool CColladaImageCheck::dataName(String ref, const char* what) const
{
    if (!text(ref, what))
    {
        return false;
    }
    // Only an absolute name or one holding ".." can leave the folder; the file
    // system's check decides those and logs a refused name itself.
    const char* name = m_file.getString(ref);
    // A null name makes this false and passes. "maps/a.png" passes without asking the file system,
    // while "a..b" is left to isDataName because it holds two dots in a row.
    const bool suspect = name && (name[0] == '/' || name[0] == '\\' || std::strstr(name, ".."));
    return !suspect || io::CFileSystem::isDataName(name);
}

template <class T> bool CColladaImageCheck::vector(const Vector<T>& v, const char* what) const
{
    // This has to come before the cast below, which would turn -1 into 4294967295.
    if (v.count < 0)
    {
        return fail("a negative count", what);
    }
    // An empty array passes without a look at its reference, so the reference may be null or hold
    // anything when the count is 0.
    return v.count == 0 || m_file.get(v.data, static_cast<std::uint32_t>(v.count)) ||
           fail("an array does not fit the image", what);
}

// Works for any record type with an id member. The array is tested first because the loop reads
// its records in place. Only the ids are covered; the other fields of a record are left to the
// method for its kind.
template <class T> bool CColladaImageCheck::ids(const Vector<T>& v, const char* what) const
{
    if (!vector(v, what))
    {
        return false;
    }
    for (const T& record : m_file.get(v))
    {
        if (!text(record.id, what))
        {
            return false;
        }
    }
    return true;
}

bool CColladaImageCheck::animations(const SCollada& root) const
{
    if (!ids(root.animations, "animations") || !ids(root.animationClips, "animation clips"))
    {
        return false;
    }
    for (const SAnimation& animation : m_file.get(root.animations))
    {
        // One count serves both arrays, so the samplers must be as many as the channels. Wrapping
        // each pair in a Vector reuses the tests for negative counts and for size.
        const Vector<SChannel> channels{animation.channelCount, animation.channels};
        const Vector<SAnimationSampler> samplers{animation.channelCount, animation.samplers};
        if (!vector(channels, "animation channels") || !vector(samplers, "animation samplers"))
        {
            return false;
        }
        // Both records are optional, so null passes. Otherwise the reference is given its record
        // type, which makes the lookup ask for room for the whole record and not just for its
        // start.
        if ((!animation.offsetScale.isNull() &&
             !m_file.get(Ref<SAnimationOffsetScale>{animation.offsetScale.value})) ||
            (!animation.defaultValue.isNull() &&
             !m_file.get(Ref<SAnimationDefaultValue>{animation.defaultValue.value})))
        {
            return fail("an animation's offsets or default value do not fit the image");
        }
        for (const SChannel& channel : m_file.get(channels))
        {
            // This range relies on the order of the enum: a type placed between the two ends
            // counts as having a parameter name. For types outside it parameterName() is not read
            // at all.
            const bool named = channel.type >= SChannel::ECT_MATERIAL_PARAMETER &&
                               channel.type <= SChannel::ECT_TEXTURE_SCALE_V;
            if (!text(channel.target, "channel target") ||
                (named && !text(channel.parameterName(), "channel parameter")))
            {
                return false;
            }
        }
    }
    // The segments come last because keyBlocks builds track information from the animation
    // records, whose channels and samplers the loop above has tested.
    return text(root.wholeRangeClip.id, "whole-range clip") && segments(root);
}

bool CColladaImageCheck::segments(const SCollada& root) const
{
    // An image without a segment table is valid and has no key blocks to test.
    if (root.animationData.isNull())
    {
        return true;
    }
    const Vector<SAnimationSegment>* table = m_file.get(root.animationData);
    // The chain stops at the first false, so the table is not dereferenced when it is null, and
    // its segments are not walked before the array is known to fit.
    return (table || fail("the segment table does not fit the image")) &&
           vector(*table, "animation segments") && keyBlocks(root, *table);
}

// Every key data block kept in the image holds, for each animation that gets
// a track, the key times and as many key values as its keys need: the tracks
// read them without further checks. Blocks read from the file later are
// checked when they are read.
bool CColladaImageCheck::keyBlocks(const SCollada& root, const Vector<SAnimationSegment>& table) const
{
    // Filled once, at the first segment whose data is in the image, and then used for all later
    // segments. An image that keeps no key blocks never builds it.
    std::vector<SAnimationInfo> animations;
    bool built = false;
    for (const SAnimationSegment& segment : m_file.get(table))
    {
        if (segment.data.isNull())
        {
            continue;
        }
        // Once the list is built the range is an empty span, so the loop body does not run again
        // and no animation is entered twice.
        for (const SAnimation& animation : built ? std::span<const SAnimation>() : m_file.get(root.animations))
        {
            SAnimationInfo info;
            if (!info.build(m_file, animation))
            {
                return fail("an animation's records do not fit the image");
            }
            if (info.track)
            {
                animations.push_back(info);
            }
        }
        built = true;
        CAnimationKeyData data;
        if (!data.resolve(m_file, segment.data))
        {
            return fail("an animation key block does not fit the image");
        }
        // Each block must suit all tracked animations, not just some of them: 3 blocks and 10
        // tracks make 30 tests.
        for (const SAnimationInfo& info : animations)
        {
            if (!info.fits(data))
            {
                return fail("animation keys do not fit their key block", m_file.getString(info.record->id));
            }
        }
    }
    return true;
}

std::uint32_t CColladaImageCheck::elementCount(const CImageView& file, bool hasDimensions,
                                               Ref<std::uint32_t> dimensions)
{
    // A parameter without dimensions is a single value. Otherwise only the first dimension word
    // gives the count, and a reference that cannot be read gives 0.
    if (!hasDimensions)
    {
        return 1;
    }
    const std::uint32_t* sizes = file.get(dimensions);
    return sizes ? *sizes : 0;
}

// The value block of a sampler holds one reference per element to a 32-bit
// image cell.
bool CColladaImageCheck::parameterValue(std::int32_t type, bool hasDimensions, Ref<std::uint32_t> dimensions,
                                        Ref<std::uint32_t> value, const char* what) const
{
    if (value.isNull())
    {
        return true;
    }
    // This must come before elementCount, which turns an unreadable reference into 0 elements. The
    // parameter would then pass as an empty one.
    if (hasDimensions && !m_file.get(dimensions))
    {
        return fail("parameter dimensions do not fit the image", what);
    }
    const std::uint32_t elements = elementCount(m_file, hasDimensions, dimensions);
    if (type == SParam::EPT_LIGHT || type == SParam::EPT_URL || type == SParam::EPT_TECHNIQUE)
    {
        // Light references hold one string per element; a technique names
        // itself in the block's second word.
        const std::uint32_t words = type == SParam::EPT_TECHNIQUE ? 2 : elements;
        // A light parameter of 3 elements needs three words, each a string reference. A technique
        // needs two whatever its dimensions, and the loop below starts at 1 so that its first word
        // is not taken for a string.
        const std::uint32_t* strings = words > 0 ? m_file.get(value, words) : nullptr;
        if (words > 0 && !strings)
        {
            return fail("a parameter value does not fit the image", what);
        }
        for (std::uint32_t i = type == SParam::EPT_TECHNIQUE ? 1 : 0; i < words; ++i)
        {
            if (!text(String{strings[i]}, what))
            {
                return false;
            }
        }
        return true;
    }
    if (!isSamplerType(type))
    {
        // Numbers: the block holds every element, counted in 64 bits.
        const std::uint64_t words = std::uint64_t{elements} * getParameterStride(type) / 4;
        // The lookup takes a 32-bit count, so a larger number of words is refused before the cast
        // can cut it down to a small one that fits. With a stride of 16 bytes, 5 elements come to
        // 5 * 16 / 4 = 20 words. Zero words need no block.
        if (words > 0 && (words > UINT32_MAX || !m_file.get(value, static_cast<std::uint32_t>(words))))
        {
            return fail("a parameter value does not fit the image", what);
        }
        return true;
    }
    const std::uint32_t* cells = m_file.get(value, elements);
    // With no elements the lookup's result does not matter, and the loop below does not run.
    if (elements > 0 && !cells)
    {
        return fail("a sampler value does not fit the image", what);
    }
    for (std::uint32_t i = 0; i < elements; ++i)
    {
        if (!m_file.get(Ref<std::int32_t>{cells[i]}))
        {
            return fail("a sampler cell lies outside the image", what);
        }
    }
    return true;
}

// Shader files are data names: relative, with no ".." part.
bool CColladaImageCheck::passFiles(const SPassGLES2& pass) const
{
    // The options are plain text and not names to open, so they only have to end inside the image.
    return dataName(pass.vertexShader, "vertex shader file") && dataName(pass.fragmentShader, "fragment shader file") &&
           text(pass.vertexOptions, "shader options") && text(pass.fragmentOptions, "shader options");
}

template <class Binding> bool CColladaImageCheck::bindings(const Vector<Binding>& v) const
{
    if (!vector(v, "pass bindings"))
    {
        return false;
    }
    for (const Binding& binding : m_file.get(v))
    {
        // A compile-time test, so that this template also builds for binding types that have no
        // symbol member.
        if constexpr (std::is_same_v<Binding, SBindingGLES2>)
        {
            if (!text(binding.symbol, "bind symbol"))
            {
                return false;
            }
        }
        // The global name is read only when bindKind says the binding refers to a global
        // parameter. Other kinds need no test of it.
        if (binding.bindKind == BindToGlobal && !text(binding.globalName(), "global parameter name"))
        {
            return false;
        }
    }
    return true;
}

template <class Pass> bool CColladaImageCheck::techniques(const Vector<STechnique>& v) const
{
    if (!vector(v, "effect techniques"))
    {
        return false;
    }
    for (const STechnique& technique : m_file.get(v))
    {
        // passesOf gives the technique's passes as the requested pass type, so one walk serves
        // both the GLES and the GLES2 lists of an effect. The array is tested before the loop
        // reads it.
        const Vector<Pass> passes = passesOf<Pass>(technique);
        if (!text(technique.name, "technique name") || !vector(passes, "technique passes"))
        {
            return false;
        }
        for (const Pass& pass : m_file.get(passes))
        {
            if (!passFiles(pass) || !bindings(pass.bindings))
            {
                return false;
            }
        }
    }
    return true;
}

bool CColladaImageCheck::attributeBindings(const SInstanceMaterial& binding) const
{
    // All lists are tested, whatever driver is running, because
    // CColladaFactory::createMaterialVertexAttributeMap picks one by driver type only when a map
    // is built.
    for (int list = 0; list < AttributeBindingListCount; ++list)
    {
        // The namespace is spelled out because this method has the same name and would hide the
        // free function.
        const Vector<STechniqueAttributeBinding> v = collada::attributeBindings(binding, list);
        if (!vector(v, "stream bindings"))
        {
            return false;
        }
        for (const STechniqueAttributeBinding& technique : m_file.get(v))
        {
            if (!text(technique.technique, "stream binding technique") ||
                !vector(technique.passes, "stream binding passes"))
            {
                return false;
            }
            for (const SPassAttributeBinding& pass : m_file.get(technique.passes))
            {
                // The pairs are later read in place with this count, so the whole table has to
                // fit. A count of 0 is fine and gives a map without pairs.
                if (!vector(Vector<SAttributePairRecord>{pass.count, pass.table}, "stream binding table"))
                {
                    return false;
                }
            }
        }
    }
    return true;
}

bool CColladaImageCheck::effects(const SCollada& root) const
{
    if (!ids(root.effects, "effects"))
    {
        return false;
    }
    for (const SEffect& effect : m_file.get(root.effects))
    {
        if (!techniques<SPassGLES>(effect.glesTechniques) || !techniques<SPassGLES2>(effect.gles2Techniques))
        {
            return false;
        }
        // Each list goes through the same two steps: first the array as a whole, then the name and
        // value of its parameters.
        for (int list = 0; list < SEffect::ParameterListCount; ++list)
        {
            if (!vector(effect.parameterList(list), "effect parameters"))
            {
                return false;
            }
            for (const SNewParam& p : m_file.get(effect.parameterList(list)))
            {
                // An effect parameter tells by its dimension count whether its dimensions are to
                // be read. With a count of 0 it is a single value and the reference is ignored.
                if (!text(p.name, "effect parameter name") ||
                    !parameterValue(p.type, p.dimensionCount > 0, p.dimensions, p.value, "effect parameter"))
                {
                    return false;
                }
            }
        }
    }
    return true;
}

bool CColladaImageCheck::materials(const SCollada& root) const
{
    if (!ids(root.materials, "materials"))
    {
        return false;
    }
    for (const SMaterial& material : m_file.get(root.materials))
    {
        // The effect file is a name to open and gets the stricter test. The URL only has to be
        // readable text: CColladaFactory::createMaterial makes an effect id of it.
        if (!dataName(material.effectFile, "material effect file") ||
            !text(material.effectUrl, "effect URL") || !vector(material.setParams, "material parameters"))
        {
            return false;
        }
        for (const SParam& p : m_file.get(material.setParams))
        {
            // A material value has no dimension count: its dimensions, when
            // present, give the element count.
            if (!text(p.name, "material parameter name") ||
                !parameterValue(p.type, !p.dimensions.isNull(), p.dimensions, p.value, "material parameter"))
            {
                return false;
            }
        }
    }
    return true;
}

bool CColladaImageCheck::controllers(const SCollada& root) const
{
    if (!ids(root.controllers, "controllers"))
    {
        return false;
    }
    for (const SController& controller : m_file.get(root.controllers))
    {
        // The type decides which record the content reference is read as, so each kind is tested
        // only as its own record. A controller that is neither skin nor morph passes with its id
        // tested and nothing else.
        if (controller.type == SController::Skin && !skin(controller))
        {
            return false;
        }
        if (controller.type != SController::Morph)
        {
            continue;
        }
        const SMorph* morph = m_file.get(controller.content.as<SMorph>());
        if (!morph)
        {
            return fail("a morph record does not fit the image");
        }
        if (!text(morph->source, "morph source") || !vector(morph->targetNames, "morph target names") ||
            !vector(morph->targets, "morph targets"))
        {
            return false;
        }
        for (const String& name : m_file.get(morph->targetNames))
        {
            if (!text(name, "morph target name"))
            {
                return false;
            }
        }
        // The weights have no count of their own and must be as many as the targets. The vector
        // test above has ruled out a negative count, so the cast keeps its value.
        if (morph->targets.count > 0 &&
            !m_file.get(morph->weights, static_cast<std::uint32_t>(morph->targets.count)))
        {
            return fail("morph weights do not fit the image");
        }
    }
    return true;
}

// A skin's counts as the skinned mesh uses them, each per-joint array inside
// the image. The joint limit comes first, so the array sizes fit 32 bits:
// 0x40000001 joints of 16 floats would otherwise come to 16 floats.
bool CColladaImageCheck::skin(const SController& controller) const
{
    // A skin without a record builds nothing, which is not a fault of the image.
    if (controller.content.isNull())
    {
        return true;
    }
    const char* id = m_file.getString(controller.id);
    const SSkin* s = m_file.get(controller.content.as<SSkin>());
    if (!s)
    {
        return fail("a skin record does not fit the image", id);
    }
    if (!text(s->source, "skin source"))
    {
        return false;
    }
    if (s->jointCount < 0 || static_cast<std::uint32_t>(s->jointCount) > SSkin::MaxJoints)
    {
        return fail("a skin's joint count is negative or above 65536", id);
    }
    if (s->maxInfluences > SSkin::MaxInfluences)
    {
        return fail("a skin has more than four influences a vertex", id);
    }
    const auto joints = static_cast<std::uint32_t>(s->jointCount);
    // A skin without joints has nothing in its per-joint arrays to read, so their references are
    // not looked at.
    if (joints == 0)
    {
        return true;
    }
    const String* names = m_file.get(s->joints, joints);
    // The sizes follow from the joint count: 30 joints need 480 matrix values and 180 box values.
    // The box count only tells whether there are boxes at all; if it is not 0, there must be one
    // for each joint.
    if (!m_file.get(s->inverseBindMatrices, joints * 16) || !names ||
        (s->jointBoxCount != 0 && !m_file.get(s->jointBoxes, joints * 6)))
    {
        return fail("a skin's joint arrays do not fit the image", id);
    }
    for (std::uint32_t i = 0; i < joints; ++i)
    {
        if (!text(names[i], "skin joint name"))
        {
            return false;
        }
    }
    return true;
}

bool CColladaImageCheck::geometries(const SCollada& root) const
{
    if (!ids(root.geometries, "geometries"))
    {
        return false;
    }
    for (const SGeometry& geometry : m_file.get(root.geometries))
    {
        // Geometry of another kind, or without a mesh, has no vertices to test and passes.
        if (geometry.nonMesh != 0 || geometry.mesh.isNull())
        {
            continue;
        }
        const SMesh* m = m_file.get(geometry.mesh.as<SMesh>());
        if (!m)
        {
            return fail("a mesh record does not fit the image");
        }
        if (!mesh(*m))
        {
            return false;
        }
    }
    return true;
}

// Every source of an interleaved block describes values inside one vertex,
// and the block holds every vertex.
bool CColladaImageCheck::interleavedSources(const SInterleavedVertices& v, std::uint32_t vertexCount,
                                            std::uint32_t& sourceCount) const
{
    if (!vector(v.offsets, "vertex offsets") || !vector(v.types, "vertex types") ||
        !vector(v.componentCounts, "vertex components") || !vector(v.scaleAndOffsets, "vertex quantisation"))
    {
        return false;
    }
    // The four arrays run side by side, and the shortest sets how many sources there are: lengths
    // 5, 5, 4 and 5 give 4. The caller gets this number back, and meshBuffer refuses a buffer that
    // names a source beyond it.
    const std::int32_t count = std::min({v.offsets.count, v.types.count, v.componentCounts.count,
                                         v.scaleAndOffsets.count});
    sourceCount = static_cast<std::uint32_t>(count);
    // Only the low 16 bits of the stride count, and the same goes for the component counts below:
    // 0x10020 is read as 32.
    const std::uint32_t stride = v.stride & 0xFFFFu;
    const std::span<const std::uint32_t> offsets = m_file.get(v.offsets);
    const std::span<const std::uint32_t> types = m_file.get(v.types);
    const std::span<const std::uint32_t> components = m_file.get(v.componentCounts);
    const std::span<const Ref<SScaleAndOffset>> quantisation = m_file.get(v.scaleAndOffsets);
    std::uint64_t alignment = 1;
    for (std::int32_t s = 0; s < count; ++s)
    {
        // The type word is limited before the cast so that no high bits can be lost on the way to
        // the enum and leave a different type.
        const std::uint64_t size = video::detail::getValueTypeSize(
            static_cast<video::E_VERTEX_ATTRIBUTE_VALUE_TYPE>(std::min<std::uint32_t>(types[s], 0xFFFF)));
        // Three values of 4 bytes at offset 12 end at 24, which fits a stride of 24 but not one of
        // 20. The sum is taken in 64 bits, as a large offset could wrap round in 32 and seem to
        // fit.
        if (size == 0 || std::uint64_t{offsets[s]} + size * (components[s] & 0xFFFFu) > stride)
        {
            return fail("a vertex attribute does not fit its vertex");
        }
        // Keeps the strictest alignment of all attributes. The test at the end applies it to the
        // stride and to the start of the block.
        alignment = std::max(alignment, valueAlignment(size));
        if (offsets[s] % valueAlignment(size) != 0)
        {
            return fail(MisalignedVertexData);
        }
        if (!quantisation[s].isNull() && !m_file.get(quantisation[s]))
        {
            return fail("a quantisation record does not fit the image");
        }
    }
    const std::uint64_t bytes = std::uint64_t{vertexCount} * stride;
    // With no vertices or a stride of 0 there is no data to read, so the data reference is not
    // looked at.
    if (bytes == 0)
    {
        return true;
    }
    // The size is compared in 64 bits before the cast. A product above 32 bits would otherwise
    // shrink to its low part and might fit.
    const std::uint8_t* data =
        bytes <= 0xFFFFFFFFu ? m_file.get(v.data, static_cast<std::uint32_t>(bytes)) : nullptr;
    if (!data)
    {
        return fail("vertex data does not fit the image");
    }
    // A value lies at the block's start plus vertex number times stride plus offset. The offsets
    // were tested in the loop, so start and stride complete the proof. A stride of 18 with 4-byte
    // values would put the second vertex 2 bytes off.
    return (stride % alignment == 0 && isAligned(data, alignment)) || fail(MisalignedVertexData);
}

bool CColladaImageCheck::mesh(const SMesh& m) const
{
    if (!vector(m.buffers, "mesh buffers"))
    {
        return false;
    }
    // What m.count means depends on the layout: in an interleaved mesh it is the number of
    // vertices, with separate sources it is the number of sources. Both branches therefore set
    // sourceCount in their own way.
    std::uint32_t sourceCount = 0;
    if (m.isInterleaved != 0)
    {
        const SInterleavedVertices* v = m_file.get(m.interleaved());
        if (!v)
        {
            return fail("a vertex block does not fit the image");
        }
        if (!interleavedSources(*v, m.count, sourceCount))
        {
            return false;
        }
    }
    else
    {
        // The first test keeps the count within the positive range of a signed 32-bit number, the
        // kind of count an array in the image has.
        if (m.count > 0x7FFFFFFFu || !vector(m.sources(), "vertex sources"))
        {
            return fail("vertex sources do not fit the image");
        }
        sourceCount = m.count;
    }
    for (const SMeshBuffer& buffer : m_file.get(m.buffers))
    {
        std::uint32_t vertexCount = m.count;
        if (m.isInterleaved == 0)
        {
            // Every source holds as many vertices as the position source.
            if (buffer.position < 0 || static_cast<std::uint32_t>(buffer.position) >= sourceCount)
            {
                return fail("a mesh buffer has no position source");
            }
            // The position index was tested just above, so it can be used here. A position takes
            // three values: a valueCount of 300 means 100 vertices.
            vertexCount = m_file.get(m.sources())[buffer.position].valueCount / 3;
        }
        if (!meshBuffer(buffer, m, sourceCount, vertexCount))
        {
            return false;
        }
    }
    return true;
}

// The source indices a buffer uses name sources, separate sources hold the
// vertices the position source gives, and every index names a vertex.
bool CColladaImageCheck::meshBuffer(const SMeshBuffer& buffer, const SMesh& m, std::uint32_t sourceCount,
                                    std::uint32_t vertexCount) const
{
    // A negative index means that the buffer does not use that attribute, so such entries are kept
    // here and skipped in the loop below.
    std::vector<std::int8_t> used{buffer.position, buffer.normal, buffer.color0, buffer.color1,
                                  buffer.skinWeights, buffer.skinIndices};
    for (const std::int8_t* sets : {buffer.texCoord, buffer.binormal, buffer.tangent})
    {
        // The sets in use stand at the front of each list and end at the first negative entry: 2,
        // 3, -1 adds sources 2 and 3.
        for (int l = 0; l < SMeshBuffer::SetCount && sets[l] >= 0; ++l)
        {
            used.push_back(sets[l]);
        }
    }
    // mesh() tests the position only for separate sources, so this is the test that covers
    // interleaved meshes.
    if (buffer.position < 0)
    {
        return fail("a mesh buffer has no position source");
    }
    // Empty for an interleaved mesh. The loop then tests only that each index names a source,
    // because interleavedSources has been over the data itself.
    const std::span<const SSource> sources = m.isInterleaved == 0 ? m_file.get(m.sources())
                                                                  : std::span<const SSource>();
    for (const std::int8_t s : used)
    {
        if (s < 0)
        {
            continue;
        }
        if (static_cast<std::uint32_t>(s) >= sourceCount)
        {
            return fail("a mesh buffer names a missing source");
        }
        if (sources.empty())
        {
            continue;
        }
        const SSource& source = sources[s];
        const std::uint64_t size = video::detail::getValueTypeSize(
            static_cast<video::E_VERTEX_ATTRIBUTE_VALUE_TYPE>(std::min<std::uint32_t>(source.type, 0xFFFF)));
        // Each source in use must reach as far as the positions do: 100 vertices of 3 components
        // at 4 bytes need 1200 bytes. The source's own valueCount is not relied on.
        const std::uint64_t bytes = std::uint64_t{vertexCount} * (source.componentCount & 0xFFFFu) * size;
        const std::uint8_t* data = size != 0 && bytes > 0 && bytes <= 0xFFFFFFFFu
                                       ? m_file.get(source.data, static_cast<std::uint32_t>(bytes))
                                       : nullptr;
        // The three ways to fail are a type without a size, a product too large for a 32-bit
        // count, and data outside the image. A product of 0 passes with a null pointer, which the
        // alignment test below then skips.
        if (size == 0 || bytes > 0xFFFFFFFFu || (bytes > 0 && !data))
        {
            return fail("vertex source data does not fit the image");
        }
        if (data && !isAligned(data, valueAlignment(size)))
        {
            return fail(MisalignedVertexData);
        }
    }
    // A buffer without indices has no index data to read, so its index range is not tested either.
    if (buffer.indexCount == 0)
    {
        return true;
    }
    // Together with the order test below this puts both ends of the range on existing vertices:
    // with 100 vertices the highest index may be 99.
    if (buffer.maxIndex >= vertexCount)
    {
        return fail("a mesh buffer's index range passes its vertices");
    }
    // The range is the buffer's lowest and highest index: drawing and the
    // per-vertex work for skins and morphs cover those vertices only.
    if (buffer.minIndex > buffer.maxIndex)
    {
        return fail("a mesh buffer's index range ends before it starts");
    }
    const std::uint64_t bytes = std::uint64_t{buffer.indexCount} * buffer.indexSize();
    const std::uint8_t* data =
        bytes <= 0xFFFFFFFFu ? m_file.get(buffer.indices, static_cast<std::uint32_t>(bytes)) : nullptr;
    if (!data)
    {
        return fail("mesh indices do not fit the image");
    }
    for (std::uint32_t i = 0; i < buffer.indexCount; ++i)
    {
        std::uint32_t index = 0;
        if (buffer.hasWideIndices())
        {
            // Copied byte by byte because the alignment of the index data has not been tested. The
            // offset cannot overflow, as the whole block was found to fit 32 bits above.
            std::memcpy(&index, data + 4 * i, 4);
        }
        else
        {
            std::uint16_t narrow = 0;
            std::memcpy(&narrow, data + 2 * i, 2);
            index = narrow;
        }
        if (index >= vertexCount)
        {
            return fail("a mesh index names a missing vertex");
        }
        // The range is stored next to the indices and could disagree with them. An index outside
        // it would name a vertex that the work on minIndex to maxIndex leaves out.
        if (index < buffer.minIndex || index > buffer.maxIndex)
        {
            return fail("a mesh index lies outside its buffer's index range");
        }
    }
    return true;
}

// Emitters whose particles are a node's mesh name the node in a render record.
template <class Emitter, class Render>
bool CColladaImageCheck::meshEmitters(const Vector<Emitter>& emitters, std::int32_t meshFromNode) const
{
    for (const Emitter& emitter : m_file.get(emitters))
    {
        if (emitter.renderType != meshFromNode)
        {
            continue;
        }
        // The render reference is read as this record type only for emitters of this render type.
        // For others it has been skipped above, as it may lead to something else.
        const Render* render = m_file.get(emitter.render.template as<Render>());
        if (!render || !text(render->nodeUrl, "emitter node"))
        {
            return fail("an emitter's render record does not fit the image");
        }
    }
    return true;
}

bool CColladaImageCheck::emitters(const SCollada& root) const
{
    // The ids tests come first because they also prove that both arrays fit, which meshEmitters
    // relies on when it walks them.
    return ids(root.emitters, "emitters") && ids(root.tnpsEmitters, "emitters") &&
           meshEmitters<SEmitter, SEmitterRender>(root.emitters, SEmitter::MeshFromNode) &&
           meshEmitters<STNPSEmitter, STNPSEmitterRender>(root.tnpsEmitters, STNPSEmitter::MeshFromNode);
}

bool CColladaImageCheck::instanceMaterials(const SInstance& head) const
{
    const Vector<SInstanceMaterial> bindings{head.materialCount, head.materials};
    if (!vector(bindings, "material bindings"))
    {
        return false;
    }
    for (const SInstanceMaterial& binding : m_file.get(bindings))
    {
        // The file is a name to open and gets the path test as well. The target is a URL and only
        // has to be readable.
        if (!dataName(binding.file, "material file") || !text(binding.target, "material URL") ||
            !attributeBindings(binding))
        {
            return false;
        }
    }
    return true;
}

bool CColladaImageCheck::instance(const SInstanceEntry& entry) const
{
    // The type says which record the reference leads to, and so how much of the image must be
    // there. Types that share a case share a record layout.
    switch (entry.type)
    {
    case SInstanceEntry::Geometry:
    case SInstanceEntry::Controller:
    case SInstanceEntry::Coronas:
    {
        // The instance's own file and URL are tested before its material bindings, and the null
        // test comes first because the rest reads through the pointer.
        const SInstance* head = m_file.get(entry.record.as<SInstance>());
        return (head || fail("an instance record does not fit the image")) &&
               dataName(head->file, "instance file") && text(head->url, "instance URL") &&
               instanceMaterials(*head);
    }
    case SInstanceEntry::Emitter:
    case SInstanceEntry::TNPSEmitter:
    {
        // An emitter's record holds a common instance head, followed up here like the others for
        // its URL and material bindings, and adds a list of force names.
        const SInstanceWithForces* record = m_file.get(entry.record.as<SInstanceWithForces>());
        if (!record)
        {
            return fail("an emitter instance does not fit the image");
        }
        if (!text(record->head.url, "instance URL") || !instanceMaterials(record->head) ||
            !vector(record->forceNames, "force names"))
        {
            return false;
        }
        for (const String& name : m_file.get(record->forceNames))
        {
            if (!text(name, "force name"))
            {
                return false;
            }
        }
        return true;
    }
    case SInstanceEntry::ModularSkin:
        return m_file.get(entry.record.as<SInstanceModularSkin>()) ||
               fail("a modular skin instance does not fit the image");
    case SInstanceEntry::Camera:
    case SInstanceEntry::Light:
    case SInstanceEntry::Force:
    case SInstanceEntry::VisualScene:
    {
        const SInstanceHead* head = m_file.get(entry.record.as<SInstanceHead>());
        return (head || fail("an instance record does not fit the image")) && text(head->url, "instance URL");
    }
    // Unknown types pass with nothing tested. A type added to the enum needs a case here before
    // code may rely on its record.
    default:
        return true;
    }
}

// Tests one node and the place of its child array, but not the children themselves. visualScenes
// puts those on its own list and brings them here one at a time.
bool CColladaImageCheck::node(const SNode& n) const
{
    if (!text(n.id, "node id") || !text(n.name, "node name") || !text(n.scopeId, "node scope id"))
    {
        return false;
    }
    // The user property is optional. When it is there, both the record and its text must lie
    // inside the image.
    if (!n.userProperty.isNull())
    {
        const SUserProperty* property = m_file.get(n.userProperty);
        if (!property || !text(property->text, "user property"))
        {
            return fail("a user property does not fit the image");
        }
    }
    const Vector<SInstanceEntry> entries{n.instanceCount, n.instances};
    if (!vector(entries, "node instances"))
    {
        return false;
    }
    for (const SInstanceEntry& entry : m_file.get(entries))
    {
        if (!instance(entry))
        {
            return false;
        }
    }
    return vector(Vector<SNode>{n.childCount, n.children}, "node children");
}

// Node trees are walked without recursion, and a walk that visits more nodes
// than the image could hold has met a loop or a tree shared many times over.
bool CColladaImageCheck::visualScenes(const SCollada& root) const
{
    if (!ids(root.visualScenes, "visual scenes"))
    {
        return false;
    }
    // If a node took 100 bytes, an image of 1000 bytes would allow 11 visits. The counter runs on
    // across all scenes, so a tree used by two scenes counts twice.
    const std::uint64_t limit = m_file.getContainer().getImageSize() / sizeof(SNode) + 1;
    std::uint64_t visited = 0;
    std::vector<std::span<const SNode>> pending;
    for (const SVisualScene& scene : m_file.get(root.visualScenes))
    {
        const Vector<SNode> top{scene.nodeCount, scene.nodes};
        if (!text(scene.name, "visual scene name") || !vector(top, "visual scene nodes"))
        {
            return false;
        }
        pending.push_back(m_file.get(top));
        while (!pending.empty())
        {
            // The span is copied out before it is popped, since the loop pushes to the same vector
            // and may move its contents.
            const std::span<const SNode> nodes = pending.back();
            pending.pop_back();
            for (const SNode& n : nodes)
            {
                if (++visited > limit)
                {
                    return fail("a node tree loops or is too large");
                }
                // This has to come before the push below, because it proves that the child array
                // fits the image and can be walked later.
                if (!node(n))
                {
                    return false;
                }
                // A node without children adds an empty span, which the outer loop takes off again
                // without a visit.
                pending.push_back(m_file.get(Vector<SNode>{n.childCount, n.children}));
            }
        }
    }
    return true;
}

bool CColladaImageCheck::sceneEntries(const SCollada& root) const
{
    if (!vector(root.scene, "scene entries"))
    {
        return false;
    }
    for (const SInstanceEntry& entry : m_file.get(root.scene))
    {
        // Only entries that name a visual scene are followed. Others in this list pass without a
        // look at their records.
        if (entry.type == SInstanceEntry::VisualScene && !instance(entry))
        {
            return false;
        }
    }
    return true;
}

const SCollada* CColladaImageCheck::run()
{
    // The root record starts where the header says the string table ends. All other records are
    // reached from it, so nothing can be tested if it does not fit.
    const SCollada* root = m_file.get(Ref<SCollada>{m_file.getContainer().getHeader().stringTableEnd});
    if (!root)
    {
        fail("no root record");
        return nullptr;
    }
    // The chain ends at the first failure, so one fault is reported and the later kinds are not
    // looked at. A new kind of record in the root needs its own link here.
    const bool valid = text(root->version, "version") && animations(*root) && ids(root->cameras, "cameras") &&
                       ids(root->lights, "lights") && ids(root->images, "images") && effects(*root) &&
                       materials(*root) && geometries(*root) && controllers(*root) &&
                       emitters(*root) && ids(root->forces, "forces") && ids(root->coronas, "coronas") &&
                       visualScenes(*root) && sceneEntries(*root);
    if (!valid)
    {
        return nullptr;
    }
    // The image array was proved to fit by the ids test in the chain, so it can be walked here.
    // That test covers only the ids, and the file names still need the path test.
    for (const SImage& image : m_file.get(root->images))
    {
        if (!dataName(image.file, "image file"))
        {
            return nullptr;
        }
    }
    return root;
}

} // namespace travik::collada
