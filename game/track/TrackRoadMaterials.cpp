/*
 * Collects the materials below a scene node and prepares two effects on them: a combined-colour
 * technique recorded beside the material's own, and a road technique that reflects the sun.
 * constructMaterialInfo fills the global tables. SetupSpecularRoadMaterials must follow it,
 * because it works from specMaterials and empties that map. UpdateSpecularRoad then switches
 * between the recorded techniques frame by frame. The tables hold counted references, so
 * ClearTrackMaterialTables has to run before a track's materials can be freed.
 */
#include "game/track/TrackRoadMaterials.h"

#include "engine/scene/ISceneNode.h"
#include "engine/video/SRenderPass.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/ITexture.h"
#include "game/level/SceneHelper.h"
#include "game/track/TrackScene.h"

#include <cstring>
#include <string>

MaterialInfoMap origMaterialInfo;
// Used as a set of the materials found since the last setup; the value stored is true and is not
// read.
std::map<boost::intrusive_ptr<travik::video::CMaterial>, bool> specMaterials;
// Entry i of these three vectors belongs to one material, so they grow together and must be
// emptied together.
std::vector<boost::intrusive_ptr<travik::video::CMaterial>> specRoadMats;
std::vector<std::uint8_t> specRoadMatsDefaultID;
std::vector<std::uint8_t> specRoadMatsTechID;

const float positionOfReflection[3] = {0.7915792f, 0.0f, 0.46114928f};

namespace
{

using travik::scene::ISceneNode;
using travik::video::CMaterial;
using MaterialPtr = boost::intrusive_ptr<CMaterial>;

// Node types outside this list are skipped even if they carry materials.
bool roadMatNodeHasMaterials(const ISceneNode& node)
{
    switch (node.getType())
    {
    case travik::scene::ESNT_BATCH_GRID:
    case travik::scene::ESNT_BATCH:
    case travik::scene::ESNT_DAE_MESH:
    case travik::scene::ESNT_DAE_SKINNED_MESH:
    case travik::scene::ESNT_MESH:
        return node.getMaterialCount() > 0;
    default:
        return false;
    }
}

// The texture's file name without folder, upper case, cut at its first '.'.
std::string roadMatTextureKey(const travik::video::ITexture& texture)
{
    std::string name = texture.getName().c_str();
    // Dropping the folder first keeps a dot in a folder name from cutting the key:
    // "tex.d/Road_a.tga" gives "ROAD_A".
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    s_to_upper(name);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

void roadMatDetectSpecular(const MaterialPtr& material)
{
    const travik::video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
    std::vector<std::string> names;
    bool specular = false;
    // Starts at id 1 and goes on one past each hit until no texture parameter is left.
    for (std::uint16_t id = renderer.getParameterID(travik::video::ESPT_TEXTURE, 1);
         id != travik::video::InvalidParameterId;
         id = renderer.getParameterID(travik::video::ESPT_TEXTURE, id + 1))
    {
        boost::intrusive_ptr<travik::video::ITexture> texture;
        if (!material->getParameter(id, 0u, texture) || texture == nullptr)
            continue;
        names.push_back(roadMatTextureKey(*texture));
        specular = specular || SPECULAR_TEXTURES.count(names.back()) != 0;
    }
    // A match needs at least two bound textures, one of them listed in SPECULAR_TEXTURES. A
    // material shared by several nodes is met more than once; the count test keeps it to one entry
    // in the vectors.
    if (!specular || names.size() < 2 || specMaterials.count(material) != 0)
        return;
    specMaterials[material] = true;
    specRoadMats.push_back(material);
    // Read before SetupSpecularRoadMaterials changes the technique, so UpdateSpecularRoad has a
    // way back.
    specRoadMatsDefaultID.push_back(material->getTechnique());
    specRoadMatsTechID.push_back(renderer.getTechniqueID("road_lm"));
}

// The combined-colour technique takes over the blending of the material's
// own first pass; the material keeps its own technique.
void roadMatCombinedTechnique(const MaterialPtr& material, MaterialInfoMap& map)
{
    const char* name = material->getName().get();
    if (name != nullptr && std::strstr(name, "_reflection") != nullptr)
        return;
    const travik::video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
    const bool alphaTest = name != nullptr && std::strstr(name, "_alphatest") != nullptr;
    const std::uint8_t combined = renderer.getTechniqueID(alphaTest ? "col-tex-comb-alpha" : "col-tex-comb");
    if (combined == travik::video::InvalidTechnique)
        return;
    const std::uint8_t own = material->getTechnique();
    if (own < renderer.getTechniqueCount() && renderer.getTechnique(own).PassCount > 0 &&
        renderer.getTechnique(combined).PassCount > 0)
    {
        // The state is taken by value. It goes into the renderer's pass, not into the material, so
        // another material on the same renderer sees the blending too.
        const auto old = renderer.getPass(own, 0).RenderState;
        SceneHelper::CopyPassBlending(renderer.getPass(combined, 0), old);
    }
    // The combined technique is current only while its white env-color is set; the material leaves
    // with the technique it came with.
    material->setTechnique(combined);
    const std::uint16_t env = renderer.getParameterID("env-color");
    if (env != travik::video::InvalidParameterId)
        material->setParameter(env, 0u, travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f));
    material->setTechnique(own);
    MaterialInfo info;
    info.ferovinTechnique = combined;
    info.baseTechnique = own;
    map[material] = info;
}

} // namespace

void constructMaterialInfo(ISceneNode* node, MaterialInfoMap& map)
{
    SceneHelper::ForEachNode(node,
                       [&map](ISceneNode* current)
                       {
                           if (!roadMatNodeHasMaterials(*current))
                               return;
                           for (std::uint32_t i = 0; i < current->getMaterialCount(); ++i)
                           {
                               const MaterialPtr material = current->getMaterial(i);
                               if (material == nullptr || material->getMaterialRenderer() == nullptr)
                                   continue;
                               roadMatDetectSpecular(material);
                               roadMatCombinedTechnique(material, map);
                           }
                       });
}

void SetupSpecularRoadMaterials(const boost::intrusive_ptr<travik::video::ITexture>& noise)
{
    for (const auto& [material, found] : specMaterials)
    {
        (void)found;
        const travik::video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
        const std::uint8_t technique = renderer.getTechniqueID("road_lm");
        // Such a material stays in specRoadMats, where UpdateSpecularRoad passes over the invalid
        // id.
        if (technique == travik::video::InvalidTechnique)
            continue;
        material->setTechnique(technique);
        const std::uint16_t sampler = renderer.getParameterID("noise-sampler");
        if (sampler != travik::video::InvalidParameterId)
            material->setParameter(sampler, 0u, noise);
    }
    // specRoadMats holds its own references, so the materials outlive this map.
    specMaterials.clear();
}

void UpdateSpecularRoad(bool lensFlareDisabled)
{
    for (std::size_t i = 0; i < specRoadMats.size(); ++i)
    {
        CMaterial& material = *specRoadMats[i];
        const std::uint8_t technique = lensFlareDisabled ? specRoadMatsDefaultID[i] : specRoadMatsTechID[i];
        // A renderer without "road_lm" keeps the material's own technique.
        if (technique != travik::video::InvalidTechnique && material.getTechnique() != technique)
            material.setTechnique(technique);
        if (lensFlareDisabled)
            continue;
        const std::uint16_t sun = material.getMaterialRenderer()->getParameterID("sun-position");
        if (sun != travik::video::InvalidParameterId)
            material.setParameter(sun, 0u,
                                  travik::core::vector3df(positionOfReflection[0], positionOfReflection[1],
                                                          positionOfReflection[2]));
    }
}

// clear lets go of the references; shrink_to_fit then asks for the vectors' storage back as well,
// which the standard leaves as a request.
void ClearTrackMaterialTables()
{
    specRoadMats.clear();
    specRoadMats.shrink_to_fit();
    specRoadMatsDefaultID.clear();
    specRoadMatsDefaultID.shrink_to_fit();
    specRoadMatsTechID.clear();
    specRoadMatsTechID.shrink_to_fit();
    specMaterials.clear();
    origMaterialInfo.clear();
}
