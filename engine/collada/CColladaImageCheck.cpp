#include "engine/collada/CColladaImageCheck.h"

#include "engine/collada/animation/SColladaAnimationAccessor.h"

#include "engine/core/Printer.h"
#include "engine/io/CFileSystem.h"

#include <cstring>
#include <vector>

namespace travik::collada
{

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
    const bool suspect = name && (name[0] == '/' || name[0] == '\\' || std::strstr(name, ".."));
    return !suspect || io::CFileSystem::isDataName(name);
}

template <class T> bool CColladaImageCheck::vector(const Vector<T>& v, const char* what) const
{
    if (v.count < 0)
    {
        return fail("a negative count", what);
    }
    return v.count == 0 || m_file.get(v.data, static_cast<std::uint32_t>(v.count)) ||
           fail("an array does not fit the image", what);
}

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
        const Vector<SChannel> channels{animation.channelCount, animation.channels};
        const Vector<SAnimationSampler> samplers{animation.channelCount, animation.samplers};
        if (!vector(channels, "animation channels") || !vector(samplers, "animation samplers"))
        {
            return false;
        }
        if ((!animation.offsetScale.isNull() &&
             !m_file.get(Ref<SAnimationOffsetScale>{animation.offsetScale.value})) ||
            (!animation.defaultValue.isNull() &&
             !m_file.get(Ref<SAnimationDefaultValue>{animation.defaultValue.value})))
        {
            return fail("an animation's offsets or default value do not fit the image");
        }
        for (const SChannel& channel : m_file.get(channels))
        {
            const bool named = channel.type >= SChannel::ECT_MATERIAL_PARAMETER &&
                               channel.type <= SChannel::ECT_TEXTURE_SCALE_V;
            if (!text(channel.target, "channel target") ||
                (named && !text(channel.parameterName(), "channel parameter")))
            {
                return false;
            }
        }
    }
    return text(root.wholeRangeClip.id, "whole-range clip") && segments(root);
}

bool CColladaImageCheck::segments(const SCollada& root) const
{
    if (root.animationData.isNull())
    {
        return true;
    }
    const Vector<SAnimationSegment>* table = m_file.get(root.animationData);
    return (table || fail("the segment table does not fit the image")) &&
           vector(*table, "animation segments") && keyBlocks(root, *table);
}

// Every key data block kept in the image holds, for each animation that gets
// a track, the key times and as many key values as its keys need: the tracks
// read them without further checks. Blocks read from the file later are
// checked when they are read.
bool CColladaImageCheck::keyBlocks(const SCollada& root, const Vector<SAnimationSegment>& table) const
{
    std::vector<SAnimationInfo> animations;
    bool built = false;
    for (const SAnimationSegment& segment : m_file.get(table))
    {
        if (segment.data.isNull())
        {
            continue;
        }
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
    if (!isSamplerType(type) || value.isNull())
    {
        return true;
    }
    if (hasDimensions && !m_file.get(dimensions))
    {
        return fail("parameter dimensions do not fit the image", what);
    }
    const std::uint32_t elements = elementCount(m_file, hasDimensions, dimensions);
    const std::uint32_t* cells = m_file.get(value, elements);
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

bool CColladaImageCheck::effects(const SCollada& root) const
{
    if (!ids(root.effects, "effects"))
    {
        return false;
    }
    for (const SEffect& effect : m_file.get(root.effects))
    {
        for (int list = 0; list < SEffect::ParameterListCount; ++list)
        {
            if (!vector(effect.parameterList(list), "effect parameters"))
            {
                return false;
            }
            for (const SNewParam& p : m_file.get(effect.parameterList(list)))
            {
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
        if (morph->targets.count > 0 &&
            !m_file.get(morph->weights, static_cast<std::uint32_t>(morph->targets.count)))
        {
            return fail("morph weights do not fit the image");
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
        if (!dataName(binding.file, "material file") || !text(binding.target, "material URL"))
        {
            return false;
        }
    }
    return true;
}

bool CColladaImageCheck::instance(const SInstanceEntry& entry) const
{
    switch (entry.type)
    {
    case SInstanceEntry::Geometry:
    case SInstanceEntry::Controller:
    case SInstanceEntry::Coronas:
    {
        const SInstance* head = m_file.get(entry.record.as<SInstance>());
        return (head || fail("an instance record does not fit the image")) &&
               dataName(head->file, "instance file") && text(head->url, "instance URL") &&
               instanceMaterials(*head);
    }
    case SInstanceEntry::Emitter:
    case SInstanceEntry::TNPSEmitter:
    {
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
        return m_file.get(entry.record.as<SInstance>()) ||
               fail("a modular skin instance does not fit the image");
    case SInstanceEntry::Camera:
    case SInstanceEntry::Light:
    case SInstanceEntry::Force:
    case SInstanceEntry::VisualScene:
    {
        const SInstanceHead* head = m_file.get(entry.record.as<SInstanceHead>());
        return (head || fail("an instance record does not fit the image")) && text(head->url, "instance URL");
    }
    default:
        return true;
    }
}

bool CColladaImageCheck::node(const SNode& n) const
{
    if (!text(n.id, "node id") || !text(n.name, "node name") || !text(n.scopeId, "node scope id"))
    {
        return false;
    }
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
            const std::span<const SNode> nodes = pending.back();
            pending.pop_back();
            for (const SNode& n : nodes)
            {
                if (++visited > limit)
                {
                    return fail("a node tree loops or is too large");
                }
                if (!node(n))
                {
                    return false;
                }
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
        if (entry.type == SInstanceEntry::VisualScene && !instance(entry))
        {
            return false;
        }
    }
    return true;
}

const SCollada* CColladaImageCheck::run()
{
    const SCollada* root = m_file.get(Ref<SCollada>{m_file.getContainer().getHeader().stringTableEnd});
    if (!root)
    {
        fail("no root record");
        return nullptr;
    }
    const bool valid = text(root->version, "version") && animations(*root) && ids(root->cameras, "cameras") &&
                       ids(root->lights, "lights") && ids(root->images, "images") && effects(*root) &&
                       materials(*root) && ids(root->geometries, "geometries") && controllers(*root) &&
                       emitters(*root) && ids(root->forces, "forces") && ids(root->coronas, "coronas") &&
                       visualScenes(*root) && sceneEntries(*root);
    if (!valid)
    {
        return nullptr;
    }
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
