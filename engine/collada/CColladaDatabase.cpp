/*
 * Gives typed access to the records of one loaded resource file and keeps that file alive through
 * a counted reference. Constructors obtain the file from the manager or from the caller and take
 * the reference through hold; the destructor gives it back and may ask the manager to unload the
 * file. Lookups start at the file's root record and search its libraries by index, by id or by
 * what an animation drives, and they give null when there is no root. The default values are built
 * on those lookups and hand out pointers into the records. Making materials and finding external
 * lights is passed on to the factory.
 */
#include "engine/collada/CColladaDatabase.h"

#include "engine/collada/ColladaNodeSearch.h"
#include "engine/core/Printer.h"

#include <strings.h>

#include <string>
#include <utility>

namespace travik::collada
{
namespace
{

// Bounds-checked access to one library: with three entries, index 2 gives the last one, while 3
// and -1 give null.
template <class T> const T* atIndex(const CResFile* file, const Vector<T>& library, std::int32_t index)
{
    if (!file || index < 0)
    {
        return nullptr;
    }
    const std::span<const T> all = file->get(library);
    return static_cast<std::size_t>(index) < all.size() ? &all[static_cast<std::size_t>(index)] : nullptr;
}

bool positionType(std::uint32_t type)
{
    // A range test, so the position types must stay next to each other in the enumeration.
    return type >= SChannel::ECT_POSITION && type <= SChannel::ECT_POSITION_Z;
}

bool rotationType(std::uint32_t type)
{
    // Accepts just these two values. Any type between them is left to the exact comparison in
    // getAnimation, which also checks the component.
    return type == SChannel::ECT_ROTATION || type == SChannel::ECT_ROTATION_ANGLE;
}

bool textureTransformType(std::uint32_t type)
{
    return type >= SChannel::ECT_TEXTURE_OFFSET_U && type <= SChannel::ECT_TEXTURE_SCALE_V;
}

// Any texture-transform channel, as the particle systems ask for it.
constexpr std::uint32_t kAnyTextureTransform = 256;

} // namespace

CColladaFactory CColladaDatabase::DefaultFactory;

CColladaDatabase::CColladaDatabase(const char* name, CColladaFactory* factory) : m_factory(factory)
{
    // Without a manager no file is loaded, and the database stays empty instead of failing.
    if (CResFileManager::Inst)
    {
        hold(CResFileManager::Inst->load(name, false, nullptr));
    }
}

CColladaDatabase::CColladaDatabase(io::IReadFile* file, bool inMemory, CColladaFactory* factory)
    : m_factory(factory)
{
    if (CResFileManager::Inst)
    {
        hold(CResFileManager::Inst->load(file, false, nullptr, inMemory));
    }
}

CColladaDatabase::CColladaDatabase(io::IReadFile* file, CColladaFactory* factory)
    : CColladaDatabase(file, false, factory)
{
}

CColladaDatabase::CColladaDatabase(const CColladaDatabase& other, const char* name, CColladaFactory* factory)
    : m_factory(factory)
{
    // The other database's file goes along with the name, so the manager can resolve the name in
    // its context.
    if (CResFileManager::Inst)
    {
        hold(CResFileManager::Inst->get(other.m_file, name, true));
    }
}

CColladaDatabase::CColladaDatabase(CResFile* file, CColladaFactory* factory) : m_factory(factory)
{
    // Takes a reference of its own; the caller's reference is left as it was.
    hold(file);
}

// A copy made while the file is being destroyed must not revive it.
CColladaDatabase::CColladaDatabase(const CColladaDatabase& other) : m_factory(other.m_factory)
{
    // If the count has already reached zero, the copy keeps the factory but has no file.
    if (other.m_file && other.m_file->getReferenceCount() > 0)
    {
        hold(other.m_file);
    }
}

CColladaDatabase& CColladaDatabase::operator=(const CColladaDatabase& other)
{
    // The new file is taken before the old one is let go, so assigning a database to itself is
    // harmless. After the swap the old file belongs to the copy, whose destructor releases it on
    // return and may unload it.
    CColladaDatabase copy(other);
    swap(copy);
    return *this;
}

CColladaDatabase::~CColladaDatabase()
{
    // The member is cleared first, so this object no longer refers to the file while it is being
    // released.
    CResFile* file = std::exchange(m_file, nullptr);
    // A true result from drop means the file is gone, so it must not be touched after that; a
    // count already at zero means it is being destroyed and must not be dropped again.
    if (!file || file->getReferenceCount() <= 0 || file->drop())
    {
        return;
    }
    CResFileManager* manager = CResFileManager::Inst;
    // A count of 1 is taken to be the manager's own reference. With two databases on one file the
    // count is 3: the first to go leaves 2 and the file stays, the second leaves 1 and the file is
    // unloaded.
    if (manager && manager->getAutoUnload() && file->getReferenceCount() == 1)
    {
        manager->unload(file, false);
    }
}

void CColladaDatabase::hold(CResFile* file)
{
    // Overwrites the member without dropping what it held, so it may be called only on a database
    // that has no file yet.
    m_file = file;
    if (file)
    {
        file->grab();
    }
}

void CColladaDatabase::swap(CColladaDatabase& other)
{
    // References change owner along with the pointers, so no count needs adjusting.
    std::swap(m_file, other.m_file);
    std::swap(m_factory, other.m_factory);
}

const char* CColladaDatabase::getVersion() const
{
    const SCollada* root = getRoot();
    return root ? m_file->getString(root->version) : nullptr;
}

const Vector<SInstanceEntry>* CColladaDatabase::getScene() const
{
    const SCollada* root = getRoot();
    return root ? &root->scene : nullptr;
}

const Vector<SAnimationClip>* CColladaDatabase::getAnimationClipLibrary() const
{
    const SCollada* root = getRoot();
    return root ? &root->animationClips : nullptr;
}

// Defines the two lookups for one library, by index and by id. A root exists only when there is a
// file, which is why m_file is used without a test of its own once the root is known.
#define NL_DATABASE_LIBRARY(Type, getter, field)                                                             \
    const Type* CColladaDatabase::getter(std::int32_t index) const                                           \
    {                                                                                                        \
        const SCollada* root = getRoot();                                                                    \
        return root ? atIndex(m_file, root->field, index) : nullptr;                                         \
    }                                                                                                        \
    const Type* CColladaDatabase::getter(const char* id) const                                               \
    {                                                                                                        \
        const SCollada* root = getRoot();                                                                    \
        return root ? findById(*m_file, root->field, id) : nullptr;                                          \
    }

NL_DATABASE_LIBRARY(SAnimation, getAnimation, animations)
NL_DATABASE_LIBRARY(SAnimationClip, getAnimationClip, animationClips)
NL_DATABASE_LIBRARY(SCamera, getCamera, cameras)
NL_DATABASE_LIBRARY(SLight, getLight, lights)
NL_DATABASE_LIBRARY(SImage, getImage, images)
NL_DATABASE_LIBRARY(SEffect, getEffect, effects)
NL_DATABASE_LIBRARY(SMaterial, getMaterial, materials)
NL_DATABASE_LIBRARY(SGeometry, getGeometry, geometries)
NL_DATABASE_LIBRARY(SController, getController, controllers)
NL_DATABASE_LIBRARY(SEmitter, getEmitter, emitters)
NL_DATABASE_LIBRARY(STNPSEmitter, getTNPSEmitter, tnpsEmitters)
NL_DATABASE_LIBRARY(SForce, getForce, forces)
NL_DATABASE_LIBRARY(SCoronas, getCoronas, coronas)
NL_DATABASE_LIBRARY(SVisualScene, getVisualScene, visualScenes)

#undef NL_DATABASE_LIBRARY

const SMaterial* CColladaDatabase::getMaterial(const char* file, const char* id) const
{
    // A short-lived database is opened on the named file just for this lookup. The factory plays
    // no part in finding a record, so the shared default one is enough.
    const CColladaDatabase other(*this, file, &DefaultFactory);
    return other.getMaterial(id);
}

// On entry `kinds` is the set of libraries to search; on success it is cut down to the single bit
// of the library that matched, which tells the caller what type the result has. On failure it is
// left unchanged.
const void* CColladaDatabase::find(const char* id, std::uint32_t& kinds) const
{
    const SCollada* root = getRoot();
    if (!root)
    {
        return nullptr;
    }
    const void* found = nullptr;
    std::uint32_t kind = 0;
    // Libraries are tried in the order of the calls below and the first match ends the search. If
    // an image and a material share an id and both bits are set, the image is returned and `kinds`
    // becomes EK_IMAGE. The lookup is passed as a callable so that skipped libraries cost nothing.
    const auto search = [&](std::uint32_t bit, auto lookup)
    {
        if (!found && (kinds & bit))
        {
            found = lookup();
            kind = bit;
        }
    };
    search(EK_ANIMATION, [&] { return static_cast<const void*>(findById(*m_file, root->animations, id)); });
    search(EK_ANIMATION_CLIP,
           [&] { return static_cast<const void*>(findById(*m_file, root->animationClips, id)); });
    search(EK_IMAGE, [&] { return static_cast<const void*>(findById(*m_file, root->images, id)); });
    search(EK_EFFECT, [&] { return static_cast<const void*>(findById(*m_file, root->effects, id)); });
    search(EK_MATERIAL, [&] { return static_cast<const void*>(findById(*m_file, root->materials, id)); });
    search(EK_GEOMETRY, [&] { return static_cast<const void*>(findById(*m_file, root->geometries, id)); });
    search(EK_CONTROLLER, [&] { return static_cast<const void*>(findById(*m_file, root->controllers, id)); });
    search(EK_VISUAL_SCENE,
           [&] { return static_cast<const void*>(findById(*m_file, root->visualScenes, id)); });
    if (found)
    {
        kinds = kind;
    }
    return found;
}

const SNode* CColladaDatabase::getNode(const char* id) const
{
    // Looks only in the first visual scene. Its count and node pointer are wrapped in a Vector so
    // that the file can turn them into a span.
    const SVisualScene* scene = getVisualScene(0);
    return scene ? findNode(*m_file, m_file->get(Vector<SNode>{scene->nodeCount, scene->nodes}), id)
                 : nullptr;
}

const SNode* CColladaDatabase::getNode(const char* id, const SNode* from) const
{
    // A span of one element makes `from` itself the top of the search.
    return m_file && from ? findNode(*m_file, std::span<const SNode>(from, 1), id) : nullptr;
}

const SChannel* CColladaDatabase::getFirstChannel(const SAnimation* animation) const
{
    // The animation searches below judge an animation by this channel alone; further channels are
    // not looked at.
    return m_file && animation && animation->channelCount > 0 ? m_file->get(animation->channels) : nullptr;
}

const SAnimation* CColladaDatabase::getAnimation(const char* target, std::uint32_t type,
                                                 std::uint8_t component) const
{
    const SCollada* root = getRoot();
    if (!root)
    {
        return nullptr;
    }
    // Animations are tried in library order, and the first match wins even if later ones drive the
    // same target.
    for (const SAnimation& animation : m_file->get(root->animations))
    {
        const SChannel* channel = getFirstChannel(&animation);
        if (!channel)
        {
            continue;
        }
        bool matches = false;
        // Position, rotation and texture-transform requests match by family and ignore the
        // component: asking for ECT_POSITION also finds an animation whose first channel is
        // ECT_POSITION_Z. Other types need the same type and the same component.
        if (positionType(type))
        {
            matches = positionType(channel->type);
        }
        else if (rotationType(type))
        {
            matches = rotationType(channel->type);
        }
        else if (textureTransformType(type) || type == kAnyTextureTransform)
        {
            matches = textureTransformType(channel->type);
        }
        else
        {
            matches = channel->type == type && channel->componentIndex() == component;
        }
        // The text comparison comes last, so it runs only for channels of a fitting type.
        if (matches && sameText(m_file->getString(channel->target), target))
        {
            return &animation;
        }
    }
    return nullptr;
}

const SAnimation* CColladaDatabase::getAnimation(const char* target, std::uint32_t type,
                                                 const char* parameter) const
{
    const SCollada* root = getRoot();
    // A null parameter has to be turned away here, because strcasecmp cannot take one.
    if (!root || !parameter)
    {
        return nullptr;
    }
    for (const SAnimation& animation : m_file->get(root->animations))
    {
        const SChannel* channel = getFirstChannel(&animation);
        const char* name = channel ? m_file->getString(channel->parameterName()) : nullptr;
        // The type must be equal here, with no matching by family, and the parameter name is
        // compared without regard to letter case.
        if (channel && channel->type == type && name && strcasecmp(name, parameter) == 0 &&
            sameText(m_file->getString(channel->target), target))
        {
            return &animation;
        }
    }
    return nullptr;
}

const SAnimation* CColladaDatabase::getBlendableAnimation(const SChannel* channel) const
{
    // Searches this database for the first animation that drives the same target in the same way.
    // If the channel comes from this same database, the result may be the animation it belongs to.
    return channel && m_file
               ? getAnimation(m_file->getString(channel->target), channel->type, channel->componentIndex())
               : nullptr;
}

const SAnimation* CColladaDatabase::getBlendableAnimation(const SAnimation* animation) const
{
    return getBlendableAnimation(getFirstChannel(animation));
}

const SAnimationSegment* CColladaDatabase::getAnimationSegment(std::int32_t timeMs) const
{
    const SCollada* root = getRoot();
    const Vector<SAnimationSegment>* table = root ? m_file->get(root->animationData) : nullptr;
    const std::span<const SAnimationSegment> segments =
        table ? m_file->get(*table) : std::span<const SAnimationSegment>();
    if (segments.empty())
    {
        return nullptr;
    }
    for (const SAnimationSegment& segment : segments)
    {
        // The end is exclusive: with segments 0 to 1000 and 1000 to 2000, time 1000 falls in the
        // second.
        if (segment.start <= timeMs && timeMs < segment.end)
        {
            return &segment;
        }
    }
    // A time outside every segment, whether before the first, in a gap or past the end, gets the
    // last one; null is returned only when there are no segments.
    return &segments.back();
}

bool CColladaDatabase::getDefaultValue(const char* target, std::uint32_t type, const void*& out,
                                       const void* extra) const
{
    // Cleared first, so a caller never sees an old pointer after a false result. On success it
    // points into the file's record, not at a copy, so it must not outlive the file.
    out = nullptr;
    if (!m_file)
    {
        return false;
    }
    const SNode* node = nullptr;
    // Finding the node up front lets the transform and visibility branches below use it without a
    // test. That holds only while the rotation and scale types lie between ECT_POSITION and
    // ECT_SCALE_Z.
    if ((type >= SChannel::ECT_POSITION && type <= SChannel::ECT_SCALE_Z) || type == SChannel::ECT_VISIBILITY)
    {
        node = getNode(target);
        if (!node)
        {
            return false;
        }
    }
    if (positionType(type))
    {
        // Every position type yields the vector from its start, while the scale types below point
        // at their own component.
        out = node->position;
    }
    else if (type >= SChannel::ECT_ROTATION && type <= SChannel::ECT_ROTATION_ANGLE)
    {
        out = node->rotation;
    }
    else if (type == SChannel::ECT_SCALE || type == SChannel::ECT_SCALE_X)
    {
        out = &node->scale[0];
    }
    else if (type == SChannel::ECT_SCALE_Y)
    {
        out = &node->scale[1];
    }
    else if (type == SChannel::ECT_SCALE_Z)
    {
        out = &node->scale[2];
    }
    else if (type == SChannel::ECT_VISIBILITY)
    {
        out = &node->visible;
    }
    else if (type == SChannel::ECT_MORPH_WEIGHT)
    {
        const SController* controller = getController(target);
        const SMorph* morph = controller && controller->type == SController::Morph
                                  ? m_file->get(controller->content.as<SMorph>())
                                  : nullptr;
        // For morph weights `extra` points at a one-byte target index, and null stands for index
        // 0. With three targets, index 2 yields the third weight and index 3 yields none.
        const std::uint8_t index = extra ? *static_cast<const std::uint8_t*>(extra) : 0;
        // A target index outside the morph names no weight.
        const float* weights =
            morph && index < morph->targets.count
                ? m_file->get(morph->weights, static_cast<std::uint32_t>(morph->targets.count))
                : nullptr;
        out = weights ? weights + index : nullptr;
    }
    else if (type == SChannel::ECT_LIGHT_COLOR)
    {
        const SLight* light = getLight(target);
        out = light ? light->color : nullptr;
    }
    else if (type == SChannel::ECT_MATERIAL_PARAMETER)
    {
        const SMaterial* material = getMaterial(target);
        if (!material)
        {
            // A null target is logged as an empty name, since a std::string cannot be built from a
            // null pointer.
            os::Printer::log(("Material \"" + std::string(target ? target : "") + "\" not found.").c_str(),
                             ELL_WARNING);
            return false;
        }
        const std::uint32_t name = extra ? *static_cast<const std::uint32_t*>(extra) : 0;
        for (const SParam& p : m_file->get(material->setParams))
        {
            if (p.name.value == name)
            {
                os::Printer::log("TODO - SetParam Default Values", ELL_INFORMATION);
            }
        }
    }
    // A type that no branch handles leaves the pointer null and so reports false.
    return out != nullptr;
}

bool CColladaDatabase::getDefaultValue(const SChannel* channel, const void*& out) const
{
    out = nullptr;
    // The channel's component field goes along as `extra`; its first byte is what the morph branch
    // reads as the target index.
    return channel && m_file &&
           getDefaultValue(m_file->getString(channel->target), channel->type, out, &channel->component);
}

bool CColladaDatabase::getDefaultValue(const SAnimation* animation, const void*& out) const
{
    // Only the first channel counts; a null or empty animation gives a null channel, which the
    // overload answers with false.
    return getDefaultValue(getFirstChannel(animation), out);
}

void CColladaDatabase::linkInstanceMaterial(const SInstanceMaterial* binding) const
{
    if (m_file && binding)
    {
        m_file->linkInstanceMaterial(binding);
    }
}

scene::ISceneNode* CColladaDatabase::getExternalLightSceneNode(video::CMaterial* material,
                                                               std::uint16_t parameter, std::uint32_t index,
                                                               const char* url) const
{
    // The database passes itself along so that the factory can look up records in it; without a
    // factory there is no light.
    return m_factory ? m_factory->getExternalLightSceneNode(*this, material, parameter, index, url) : nullptr;
}

scene::ISceneNode* CColladaDatabase::getExternalLightSceneNode(video::CMaterialRenderer* renderer,
                                                               std::uint16_t parameter, std::uint32_t index,
                                                               const char* url) const
{
    return m_factory ? m_factory->getExternalLightSceneNode(*this, renderer, parameter, index, url) : nullptr;
}

boost::intrusive_ptr<video::CMaterial> CColladaDatabase::constructMaterial(const SMaterial* record,
                                                                           video::IVideoDriver* driver) const
{
    // Null without a factory or a record; the driver is handed on unchecked.
    return m_factory && record ? m_factory->createMaterial(*this, record, driver) : nullptr;
}

} // namespace travik::collada
