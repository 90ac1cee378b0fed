/*
 * Puts a scene node face on the module choices of the mesh it shows, and saves and restores those
 * choices. The accessors look the mesh up through getModularMesh() on each call and forward to it,
 * so the node keeps no copy of the choices and follows a change of m_mesh at once. With a null
 * mesh or one of another type they fall back to false, 0, null or -1. Saving writes one
 * enumeration per category, and loading turns the saved text back into a module id by name.
 */
#include "engine/collada/CColladaModularSkinnedMeshSceneNode.h"

#include "engine/collada/CColladaModularSkinnedMesh.h"
#include "engine/io/IAttributes.h"

#include <vector>

namespace travik::collada
{

CModularSkinnedMeshSceneNode::CModularSkinnedMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh,
                                                           const SNode* sourceNode, std::int32_t id,
                                                           const core::vector3df& position,
                                                           const core::quaternion& rotation,
                                                           const core::vector3df& scale)
    : CSkinnedMeshSceneNode(mesh, sourceNode, id, position, rotation, scale)
{
}

CModularSkinnedMeshSceneNode::~CModularSkinnedMeshSceneNode() = default;

CModularSkinnedMesh* CModularSkinnedMeshSceneNode::getModularMesh() const
{
    // The cast gives null both for a null m_mesh and for a mesh of another class, so callers have
    // a single test to make.
    return dynamic_cast<CModularSkinnedMesh*>(m_mesh.get());
}

void CModularSkinnedMeshSceneNode::serializeAttributes(io::IAttributes* out,
                                                       io::SAttributeReadWriteOptions* options) const
{
    // The qualified call runs ISceneNode's version directly and skips whatever the skinned node in
    // between may define. Loading does the same, so the two sides stay in step; change them
    // together.
    scene::ISceneNode::serializeAttributes(out, options);
    const CModularSkinnedMesh* mesh = getModularMesh();
    for (std::int32_t i = 0; mesh && i < mesh->getCategoryCount(); ++i)
    {
        const std::int32_t count = mesh->getCategoryModuleCount(i);
        std::vector<const char*> literals;
        for (std::int32_t j = 0; j < count; ++j)
        {
            const char* name = mesh->getModuleName(i, j);
            // The list handed to addEnum ends at the first null pointer. An unnamed module
            // therefore gets an empty string, or the later names would be cut off and their
            // positions would no longer equal their module ids.
            literals.push_back(name ? name : "");
        }
        literals.push_back(NotUsed);
        literals.push_back(nullptr);
        // An empty slot is saved as the last literal, so that it reads back
        // as "not used (-1)".
        const std::int32_t id = mesh->getCurrentModuleId(i);
        // With three modules the literals are the three names, NotUsed at index 3 and the closing
        // null. Id 1 is saved as 1; id -1, or a stale id such as 7, is saved as 3.
        out->addEnum(mesh->getCategoryName(i), id >= 0 && id < count ? id : count, literals.data(), false);
    }
}

void CModularSkinnedMeshSceneNode::deserializeAttributes(io::IAttributes* in,
                                                         io::SAttributeReadWriteOptions* options)
{
    scene::ISceneNode::deserializeAttributes(in, options);
    CModularSkinnedMesh* mesh = getModularMesh();
    for (std::int32_t i = 0; mesh && i < mesh->getCategoryCount(); ++i)
    {
        const char* text = in->getEnum(mesh->getCategoryName(i));
        // Text, not a number, links the saved choice to the module, so reordering modules within a
        // category does no harm. A category absent from the input gives -1.
        mesh->setCategoryModule(i, text ? mesh->getModuleId(text) : -1, true);
    }
}

bool CModularSkinnedMeshSceneNode::setCategoryModule(std::int32_t slot, std::int32_t module)
{
    CModularSkinnedMesh* mesh = getModularMesh();
    return mesh && mesh->setCategoryModule(slot, module, true);
}

bool CModularSkinnedMeshSceneNode::setCategoryModule(const char* category, const char* module)
{
    CModularSkinnedMesh* mesh = getModularMesh();
    return mesh && mesh->setCategoryModule(category, module, true);
}

std::int32_t CModularSkinnedMeshSceneNode::getCategoryCount() const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getCategoryCount() : 0;
}

std::int32_t CModularSkinnedMeshSceneNode::getCategoryModuleCount(std::int32_t category) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getCategoryModuleCount(category) : 0;
}

const char* CModularSkinnedMeshSceneNode::getCategoryName(std::int32_t category) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getCategoryName(category) : nullptr;
}

const char* CModularSkinnedMeshSceneNode::getModuleName(std::int32_t category, std::int32_t module) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getModuleName(category, module) : nullptr;
}

std::int32_t CModularSkinnedMeshSceneNode::getCurrentModuleId(std::int32_t slot) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    // This is the value deserializeAttributes() passes for no module, so a caller who must tell
    // the two cases apart should test getModularMesh() first.
    return mesh ? mesh->getCurrentModuleId(slot) : -1;
}

const char* CModularSkinnedMeshSceneNode::getCurrentModuleName(std::int32_t slot) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getCurrentModuleName(slot) : nullptr;
}

std::int32_t CModularSkinnedMeshSceneNode::getModuleId(const char* name) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getModuleId(name) : -1;
}

std::int32_t CModularSkinnedMeshSceneNode::getCategoryId(const char* name) const
{
    const CModularSkinnedMesh* mesh = getModularMesh();
    return mesh ? mesh->getCategoryId(name) : -1;
}

} // namespace travik::collada
