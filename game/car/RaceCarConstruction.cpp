// The last steps of building a race car, after its model, textures, paint
// and effects: the road-surface reflection textures, the body's own root
// node that the body, glass, light (and for two-wheelers wheel) parts hang
// under, the driver's camera point, the window material in place of the
// body's on high-resolution meshes, and the sphere-map techniques the
// player's car shows in the menus. Each step skips the parts a model lacks.
#include "game/car/RaceCar.h"

#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/car/CarMaterialWalk.h"
#include "game/level/SceneHelper.h"
#include "game/catalog/TrackManager.h"

#include <cstring>
#include <string>
#include <vector>

using travik::core::vector3df;
using travik::scene::ISceneNode;
using travik::video::CMaterial;
using travik::video::ITexture;

// One reflection image per road surface, in the order of the collision's
// surface names ("molvan" to "killzone"); the unnamed surface is the one
// the ferovin mode shows.
const char* const RaceCar::SURFACE_TEXTURE_NAMES[SURFACE_TEXTURE_COUNT] = {
    "Reflection_molvan.tga",    "Reflection_brick.tga",   "Reflection_grass.tga",          "Reflection_sand.tga",
    "Reflection_snow.tga",      "Reflection_ice.tga",     "Reflection_apron.tga",          "Reflection_gravel.tga",
    "Reflection_thicksnow.tga", "Reflection_mud.tga",     "Reflection_wood.tga",           "Reflection_air.tga",
    "Reflection_tunnel.tga",    "Reflection_ferovin.tga", "Reflection_killzone.tga",
};
// Outside a race every surface reflects the garage.
const char* const RaceCar::GARAGE_SURFACE_TEXTURE_NAMES[SURFACE_TEXTURE_COUNT] = {
    "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga",
    "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga",
    "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga",
    "Reflection_garage.tga", "Reflection_garage.tga", "Reflection_garage.tga",
};

namespace
{
// Mesh-node indices of the parts moved under the body's root, in order.
constexpr int kConstructionBodyParts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 25, 26, 27, 28, 29, 30};
// Both ends are inclusive, so the range covers sixteen parts. They are moved for two-wheelers
// only.
constexpr int kConstructionFirstWheelPart = 9;
constexpr int kConstructionLastWheelPart = 24;
constexpr int kConstructionTailParts[] = {38, 39, 36, 37, 42};
constexpr int kConstructionHiRes = 3;
constexpr int kConstructionDriver = 8;
constexpr int kConstructionWheelFL = 13;
constexpr int kConstructionWheelFR = 14;
// Two blend factors packed into one byte: the low four bits hold the source, 1, and the high four
// the destination, 5.
constexpr std::uint8_t kMenuWindowBlend = 0x51;

// A case-sensitive substring test, so a longer material name that contains the part still matches.
// A material without a name never does.
bool constructionNamed(const CMaterial& material, const char* part)
{
    const char* name = material.getName().c_str();
    return name != nullptr && std::strstr(name, part) != nullptr;
}

// The texture of that name the texture manager holds or loads from the
// game's files; null when there is no such image.
boost::intrusive_ptr<ITexture> constructionFindTexture(travik::video::CTextureManager& textures,
                                                       travik::io::IFileSystem* files, const std::string& name)
{
    // A texture already held is returned without asking the file system, so it is found even when
    // no file system was passed.
    if (boost::intrusive_ptr<ITexture> held = textures.findTexture(name.c_str()))
        return held;
    // Callers probe several candidate names in turn, so a missing file has to come back as null
    // here for the next name to get its chance.
    if (files == nullptr || !files->existFile(name.c_str()))
        return nullptr;
    return textures.getTexture(name.c_str(), name.c_str());
}
} // namespace

// Fills each surface slot with the most specific image available, then puts the first one on the
// car's materials. The result is 1 on both paths, so it does not tell whether textures were found;
// without a texture manager the slots keep their earlier contents.
int RaceCar::InitSurfaceTextures()
{
    Game* game = Game::s_pInstance;
    travik::IDevice* device = game != nullptr ? game->GetDevice() : nullptr;
    travik::video::IVideoDriver* driver = device != nullptr ? device->getVideoDriver() : nullptr;
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    if (textures == nullptr)
        return 1;
    // A texture manager can only have been reached through a device, so the device needs no second
    // check.
    travik::io::IFileSystem* files = device->getFileSystem();
    const bool inRace = m_scene != nullptr;
    std::string car = m_Name;
    std::string track;
    if (inRace)
    {
        // Opponents reflect as the player's car does.
        if (!IsPlayerCar())
            if (const auto* player = dynamic_cast<const RaceCar*>(World().GetRaceCarAt(0)))
                car = player->m_Name;
        // Without a track manager the track name stays empty, and the names built from it below
        // are left out.
        if (const TrackManager* tracks = TrackManager::Peek())
            track = tracks->GetTrackPathname(World().GetTrackIndex());
    }
    for (int i = 0; i < SURFACE_TEXTURE_COUNT; ++i)
    {
        boost::intrusive_ptr<ITexture> found;
        if (inRace)
        {
            const std::string surface = SURFACE_TEXTURE_NAMES[i];
            std::vector<std::string> names;
            // Candidates run from most to least specific. With car "a", track "b" and surface 1
            // they are a_b_Reflection_brick.tga, a_Reflection_brick.tga, b_Reflection_brick.tga
            // and Reflection_brick.tga, and the first that can be found wins.
            if (!car.empty() && !track.empty())
                names.push_back(car + "_" + track + "_" + surface);
            if (!car.empty())
                names.push_back(car + "_" + surface);
            if (!track.empty())
                names.push_back(track + "_" + surface);
            names.push_back(surface);
            for (const std::string& name : names)
                if ((found = constructionFindTexture(*textures, files, name)) != nullptr)
                    break;
        }
        else
        {
            found = constructionFindTexture(*textures, files, GARAGE_SURFACE_TEXTURE_NAMES[i]);
        }
        // A slot is overwritten with null when no candidate exists, so readers of the array must
        // allow for empty entries.
        m_SurfaceTextures[i] = found;
    }
    // The first surface shows in every material's second texture until the
    // car finds the road under it.
    if (m_SurfaceTextures[0] != nullptr)
        ForEachCarMeshMaterial(m_rootNode,
                                    [this](const boost::intrusive_ptr<CMaterial>& material)
                                    {
                                        const auto& renderer = material->getMaterialRenderer();
                                        if (renderer == nullptr)
                                            return;
                                        // The two lookups work as a chain: the first finds the
                                        // lowest texture parameter, the second resumes one past
                                        // it. With a first ID of 4 the search goes on from 5.
                                        const std::uint16_t first =
                                            renderer->getParameterID(travik::video::ESPT_TEXTURE, 0);
                                        // 0xFFFF means not found. Leaving here also matters for
                                        // the next lookup, since adding 1 would wrap round to 0 in
                                        // sixteen bits and restart the search from the beginning.
                                        if (first == 0xFFFF)
                                            return;
                                        const std::uint16_t second = renderer->getParameterID(
                                            travik::video::ESPT_TEXTURE, static_cast<std::uint16_t>(first + 1));
                                        // A material with a single texture parameter is left as it
                                        // is.
                                        if (second != 0xFFFF)
                                            material->setParameter(second, 0u, m_SurfaceTextures[0]);
                                    });
    AppHost::m_CheckForMipmap = DeviceConfig::s_isLowResScreen;
    return 1;
}

// Builds the body node once; a later call returns at the first test. The mesh nodes must already
// be in place, because parts that are null at this point are not moved afterwards.
void RaceCar::InitBodyRootNode()
{
    if (m_rootNode == nullptr || m_BodyRootNode != nullptr)
        return;
    auto* body = new travik::scene::CEmptySceneNode(-1);
    body->setName("m_BodyRootNode");
    m_rootNode->addChild(body);
    // The car's tree holds the node from here on.
    body->drop();
    m_BodyRootNode = body;
    // The root node may itself stand in the part table. Moving it under the body, which is its own
    // child, would close a loop in the tree, so it is skipped, as are null parts and those already
    // under the body.
    const auto move = [this, body](int part)
    {
        ISceneNode* node = m_MeshNodes[part];
        if (node != nullptr && node != m_rootNode && node->getParent() != body)
            body->addChild(node);
    };
    for (int part : kConstructionBodyParts)
        move(part);
    // On other cars this step leaves parts 9 to 24 under their present parents, so the wheels are
    // not tied to the body's movement here.
    if ((m_modelFeatures & CARFLAG_TWO_WHEELER) != 0)
        for (int part = kConstructionFirstWheelPart; part <= kConstructionLastWheelPart; ++part)
            move(part);
    for (int part : kConstructionTailParts)
        move(part);
    ISceneNode* left = m_MeshNodes[kConstructionWheelFL];
    ISceneNode* right = m_MeshNodes[kConstructionWheelFR];
    // Both wheels are needed for a midpoint. If either is missing, no camera node is made and
    // m_DriverCamNode is not assigned.
    if (left != nullptr && right != nullptr)
    {
        auto* cam = new travik::scene::CEmptySceneNode(-1);
        cam->setName("m_DriverCamNode");
        // The camera point is halfway between the two wheels, then raised by 100 and shifted by 50
        // along z. Wheels at (-80, 30, 120) and (80, 30, 120) give (0, 130, 170).
        vector3df at = (left->getPosition() + right->getPosition()) * 0.5f;
        at.y += 100.0f;
        at.z += 50.0f;
        cam->setPosition(at);
        body->addChild(cam);
        cam->drop();
        m_DriverCamNode = cam;
    }
    // Taken while the new node still stands where it was created, before anything can displace it,
    // so it serves as the height to compare with or return to.
    m_BodyRestHeight = body->getPosition().y;
}

// Applies only in a scene, when the game uses high-resolution meshes for this kind of car and the
// interior is not drawn during play. Otherwise materials and part visibility stay untouched.
void RaceCar::UseHiResBodyMaterials()
{
    Game* game = Game::s_pInstance;
    if (m_rootNode == nullptr || m_scene == nullptr || game == nullptr ||
        !game->UseHiResCarMeshType(!m_IsOpponent) || DeviceConfig::s_DrawInteriorIngameplay)
        return;
    boost::intrusive_ptr<CMaterial> body;
    boost::intrusive_ptr<CMaterial> window;
    // One walk collects both materials. The null tests keep the first match of each kind, so later
    // materials with similar names do not displace it.
    ForEachCarMeshMaterial(m_rootNode,
                                [&](const boost::intrusive_ptr<CMaterial>& material)
                                {
                                    if (body == nullptr && constructionNamed(*material, "Body_Refl"))
                                        body = material;
                                    if (window == nullptr && constructionNamed(*material, "Window_Refl"))
                                        window = material;
                                });
    // The swap is confined to the node of part 3 and needs both materials. The hiding of parts
    // below does not depend on it and happens even when no swap was possible.
    if (body != nullptr && window != nullptr && m_MeshNodes[kConstructionHiRes] != nullptr)
        SceneHelper::ReplaceMaterial(m_MeshNodes[kConstructionHiRes], window, body.get());
    for (int part = 4; part <= 7; ++part)
        if (m_MeshNodes[part] != nullptr)
            m_MeshNodes[part]->setVisible(false);
    // On a two-wheeler part 8 stays visible.
    if ((m_modelFeatures & CARFLAG_TWO_WHEELER) == 0 && m_MeshNodes[kConstructionDriver] != nullptr)
        m_MeshNodes[kConstructionDriver]->setVisible(false);
}

// Goes through the player car's materials and switches body and window ones to their menu
// techniques. Body materials also feed m_MenuBodyMaterial, which setActiveReflectionOnCar uses
// later; window materials go on to have their blending changed.
void RaceCar::InitMenuBodyMaterials()
{
    if (!IsPlayerCar() || m_rootNode == nullptr)
        return;
    ForEachCarMeshMaterial(
        m_rootNode,
        [this](const boost::intrusive_ptr<CMaterial>& material)
        {
            const bool isBody = constructionNamed(*material, "Body_Refl");
            // A name containing both words counts as body, so a material takes exactly one of the
            // two techniques.
            const bool isWindow = !isBody && constructionNamed(*material, "Window_Refl");
            const auto& renderer = material->getMaterialRenderer();
            if ((!isBody && !isWindow) || renderer == nullptr)
                return;
            const std::uint8_t technique =
                renderer->getTechniqueID(isBody ? "customspheremap_opaque_menu" : "customspheremap_trans_menu");
            // Materials whose effect lacks the menu technique keep theirs.
            if (technique == travik::video::InvalidTechnique)
                return;
            material->setTechnique(technique);
            const std::uint16_t parameter = renderer->getParameterID("minReflection", 0);
            // The reflection minimum is optional: an effect without the parameter still keeps the
            // technique set above.
            if (parameter != 0xFFFF)
                material->setParameter(parameter, 0u, isBody ? 1.0f : 0.8f);
            if (isBody)
            {
                // Each body material with the parameter overwrites the previous one, so the last
                // one walked is the one remembered. One without it leaves the earlier entry
                // standing.
                if (parameter != 0xFFFF)
                    m_MenuBodyMaterial = {material, technique, parameter};
                return;
            }
            // Pass 0 is read next, so a technique without passes has to be ruled out first.
            if (renderer->getTechnique(technique).PassCount == 0)
                return;
            // Source one, destination one minus the source's alpha.
            travik::video::detail::renderpass::SRenderState state = renderer->getPass(technique, 0).RenderState;
            // The state is a copy, so only the two blend factors differ when it is written back
            // and the pass's other settings survive. 0x51 splits into 1 for the source and 5 for
            // the destination. The change is made on the renderer, not on the single material.
            state.BlendFactorSrc = kMenuWindowBlend & 0x0F;
            state.BlendFactorDest = kMenuWindowBlend >> 4;
            renderer->setRenderState(technique, 0, state);
        });
}

// Switches the remembered body material's reflection minimum between 1 and 0. It does nothing
// until InitMenuBodyMaterials has stored a material, and window materials keep their 0.8.
void RaceCar::setActiveReflectionOnCar(bool active)
{
    if (m_MenuBodyMaterial.material != nullptr)
        m_MenuBodyMaterial.material->setParameter(m_MenuBodyMaterial.parameter, 0u, active ? 1.0f : 0.0f);
}

RaceCar::SurfaceTextureSet::SurfaceTextureSet() = default;
RaceCar::SurfaceTextureSet::~SurfaceTextureSet() = default;
