#pragma once

#include "engine/collada/CColladaSkinnedMeshSceneNode.h"

namespace travik::collada
{

class CModularSkinnedMesh;

// Shows a modular skinned mesh; modules are chosen through it by category
// and module, and the choice is saved as one enumeration per category.
class CModularSkinnedMeshSceneNode : public CSkinnedMeshSceneNode
{
public:
    // The text saved for a category without a module.
    static constexpr const char* NotUsed = "not used (-1)";

    CModularSkinnedMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, const SNode* sourceNode,
                                 std::int32_t id, const core::vector3df& position,
                                 const core::quaternion& rotation, const core::vector3df& scale);
    ~CModularSkinnedMeshSceneNode() override;

    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_MODULAR_SKINNED_MESH; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Null when the node shows some other mesh.
    CModularSkinnedMesh* getModularMesh() const;

    bool setCategoryModule(std::int32_t slot, std::int32_t module);
    bool setCategoryModule(const char* category, const char* module);
    std::int32_t getCategoryCount() const;
    std::int32_t getCategoryModuleCount(std::int32_t category) const;
    const char* getCategoryName(std::int32_t category) const;
    const char* getModuleName(std::int32_t category, std::int32_t module) const;
    std::int32_t getCurrentModuleId(std::int32_t slot) const;
    const char* getCurrentModuleName(std::int32_t slot) const;
    std::int32_t getModuleId(const char* name) const;
    std::int32_t getCategoryId(const char* name) const;
};

} // namespace travik::collada
