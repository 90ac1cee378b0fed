/*
 * Loads one track in numbered steps, holds its scene nodes and tears them down again. Step 2
 * builds the track root, and steps 3 and 5 use it: collision and navigation lines are made first,
 * then CreateLevelGeometry sorts the root's children into groups, compiles them into batch grids
 * and removes the root. Level objects follow in step 7, and LoadFinalize prepares materials over
 * both the batches and those objects, so the order of steps matters. A missing driver, pack or
 * scene manager makes the affected part of a step do nothing. The destructor releases scene
 * objects, shared managers and finally the resource files.
 */
#include "game/track/TrackScene.h"

#include "engine/batch/CBatchMesh.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CSkyBoxSceneNode.h"
#include "engine/scene/CTriangleSelector.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/CLight.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SRenderPass.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IShader.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/SceneHelper.h"
#include "game/level/SceneObjectManager.h"
#include "game/sound/PlayerCarSounds.h"
#include "game/sound/TrackEngineSounds.h"
#include "game/track/SoundTriggers.h"
#include "game/track/TrackFlashEffects.h"
#include "game/track/TrackLevelObjects.h"
#include "game/track/TrackRoadMaterials.h"
#include "game/fx/CustomSceneManager.h"
#include "game/level/NavLineManager.h"
#include "game/catalog/TrackManager.h"
#include "game/fx/BatchGridSceneNodes.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/CarsSceneNode.h"
#include "game/fx/LensFlareSceneNode.h"
#include "game/fx/PostEffects.h"
#include "game/fx/TrailManager.h"
#include "game/fx/SkyBoxSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

travik::collada::CColladaFactory* TrackScene::s_assetFactory = nullptr;

namespace
{

using travik::scene::ISceneNode;
using NodePtr = boost::intrusive_ptr<ISceneNode>;

travik::collada::CColladaFactory* trackSceneFactory()
{
    return TrackScene::s_assetFactory != nullptr ? TrackScene::s_assetFactory
                                                 : &travik::collada::CColladaDatabase::DefaultFactory;
}

// The scene built from a database of the data folder, or null.
ISceneNode* trackSceneConstruct(travik::video::IVideoDriver* driver, const std::string& name)
{
    if (driver == nullptr || name.empty())
    {
        return nullptr;
    }
    // The caller owns the reference it gets: LoadLevelGeometry drops it after attaching the node,
    // while the nitro line and the extra scene keep theirs until the destructor.
    return travik::collada::CColladaDatabase::constructScene(driver, name.c_str(), trackSceneFactory());
}

// Stops the scene graph's animation pass at the node: static track geometry
// costs nothing per frame.
void trackSceneFreeze(ISceneNode* node)
{
    node->setFlags(node->getFlags() & ~static_cast<std::uint32_t>(ISceneNode::ESNF_ANIMATED));
}

// The world-space triangles of every mesh under the node (whose absolute
// transformations are up to date).
void collectTriangles(const ISceneNode& node, std::vector<travik::core::triangle3df>& out)
{
    if (const auto* meshNode = dynamic_cast<const travik::scene::IMeshSceneNode*>(&node);
        meshNode != nullptr && meshNode->getMesh() != nullptr)
    {
        const travik::scene::CTriangleSelector triangles(meshNode->getMesh(), &node, true);
        out.insert(out.end(), triangles.getTriangleList().begin(), triangles.getTriangleList().end());
    }
    // Children are visited even if this node has no mesh, so meshes below plain grouping nodes are
    // found as well.
    for (const ISceneNode& child : node.getChildren())
        collectTriangles(child, out);
}

} // namespace

bool TrackScene::m_ForceOneCarModel = false;

TrackScene::TrackScene(int trackIndex) : BaseScene("TRACK_SCENE")
{
    Game* game = Game::s_pInstance;
    // Without a game or device neither pointer is set here; later steps test both for null before
    // using them.
    if (game != nullptr && game->GetDevice() != nullptr)
    {
        m_sceneManager = game->GetSceneManager();
        m_driver = game->GetDevice()->getVideoDriver();
    }
    // The road tables of the previous track let go of its materials.
    specRoadMats.clear();
    specRoadMats.shrink_to_fit();
    specRoadMatsDefaultID.clear();
    specRoadMatsDefaultID.shrink_to_fit();
    specRoadMatsTechID.clear();
    specRoadMatsTechID.shrink_to_fit();
    m_currentTrack = trackIndex;
    GetTexturesFilename();
    if (m_driver != nullptr)
    {
        // Comes after the tables are emptied, so materials and textures that only they still held
        // can count as unused.
        m_driver->removeUnused();
    }
}

TrackScene::~TrackScene()
{
    ClearTrackMaterialTables();
    // The same call as in initMaterialEffects, but with null nodes and an empty list, made while
    // the real nodes still exist.
    m_materialColors.Init({nullptr, nullptr, nullptr, nullptr, nullptr}, {});
    removeLevelObjects();
    // LoadFinalize writes a per-track factor into this shared setting; going back to 0.6 keeps it
    // from reaching the next user.
    DeviceConfig::s_GameplayFactorLOD = 0.6f;
    if (CWeatherManager* weather = CWeatherManager::Peek())
        weather->ClearCover();
    delete CCollisionManager::s_pInstance;
    CCollisionManager::s_pInstance = nullptr;
    NavLineManager* lines = NavLineManager::ManageInstance(false);
    lines->Uninit();
    NavLineManager::ManageInstance(true);

    // The batch, sky and lens flare nodes had their creating reference dropped right after attach,
    // so the parent holds them and remove is enough.
    if (m_lowResBatchNode != nullptr)
    {
        m_lowResBatchNode->remove();
    }
    if (m_roadBatchNode != nullptr)
    {
        m_roadBatchNode->remove();
    }
    if (m_skyNode != nullptr)
    {
        m_skyNode->remove();
    }
    if (m_lensFlareNode != nullptr)
    {
        m_lensFlareNode->remove();
    }
    removeTexture(m_lensFlareTexture);
    for (auto it = m_cars.rbegin(); it != m_cars.rend(); ++it)
    {
        delete *it;
    }
    m_cars.clear();
    auto* gameManager = dynamic_cast<CustomSceneManager*>(m_sceneManager);
    TrailManager* trails = gameManager != nullptr ? gameManager->GetTrailManager() : nullptr;
    // Three texture slots but two trails: slot 0 goes with the skid marks, slot 1 with the nitro
    // streaks, and slot 2 has a texture and no trail, hence the tests for i below 2.
    for (int i = 0; i < 3; ++i)
    {
        removeTexture(m_trailTextures[i]);
        Trail*& trail = i == 0 ? m_skidMarkTrail : m_nitroTrail;
        if (i < 2 && trail != nullptr && trails != nullptr)
        {
            trails->RemoveTrail(trail);
        }
        if (i < 2)
        {
            trail = nullptr;
        }
    }
    for (auto& texture : m_rankTextures)
    {
        removeTexture(texture);
    }
    if (m_carsNode != nullptr)
    {
        m_carsNode->remove();
    }
    m_flash.reset();
    m_playerSounds.reset();
    m_carSoundPort.reset();
    m_engineSounds.reset();
    // The camera animator comes off the extra scene before the scene goes.
    if (m_animator)
    {
        m_animator->removeAnimator(m_extraScene);
        m_animator.reset();
    }
    // The base scene's nodes: the extra scene and the nitro line keep their
    // creating reference as well.
    if (m_extraScene != nullptr)
    {
        m_extraScene->remove();
        m_extraScene->drop();
    }
    if (m_nitroLineNode != nullptr)
    {
        m_nitroLineNode->remove();
        m_nitroLineNode->drop();
    }
    if (m_trackRoot != nullptr)
    {
        m_trackRoot->remove();
    }
    if (m_otherBatchNode != nullptr)
    {
        m_otherBatchNode->remove();
    }
    if (m_lightNode != nullptr)
    {
        m_lightNode->remove();
    }
    // The driver's batching keeps a copy of the last material it drew,
    // with that material's renderer and textures: the track's, until now.
    if (m_driver != nullptr)
    {
        m_driver->clearBatchingState();
    }
    // The track's databases go with it: nothing of the race stays loaded.
    travik::collada::CResFileManager* files = travik::collada::CResFileManager::Inst;
    // m_baseName was stored by LoadLevelGeometry, so no pack has to be opened here. With "track3"
    // the names are "track3.bdae", "track3Col.bdae", "track3NitroLine.bdae" and
    // "track3Extra.bdae"; an empty name means that no pack was found.
    if (files != nullptr && !m_baseName.empty())
    {
        for (const char* suffix : {".bdae", "Col.bdae", "NitroLine.bdae", "Extra.bdae"})
        {
            files->unload((m_baseName + suffix).c_str());
        }
    }
}

// True means the step is done and the next may run. LoadCars gives false until its slots are
// counted, so step 10 is to be repeated; carCount matters in step 9 only. Step 3 needs the root
// from step 2, step 5 takes that root away, and step 8 reads what steps 5 and 7 made.
bool TrackScene::RunLoadingStep(int step, int carCount)
{
    switch (step)
    {
    case 1:
        return LoadTextures();
    case 2:
        LoadLevelGeometry();
        return true;
    case 3:
        LoadLevelCollision();
        return true;
    case 4:
        LoadNitroLine();
        return true;
    case 5:
        CreateLevelGeometry();
        return true;
    case 6:
        LoadRoadEffects();
        return true;
    case 7:
        LoadLevelObjects();
        return true;
    case 8:
        LoadFinalize();
        return true;
    case 9:
        InitLoadCars(carCount);
        return true;
    case 10:
        return LoadCars();
    case 11:
        InitTrackSound();
        LoadRankTextures();
        return true;
    default:
        return true;
    }
}

void TrackScene::RemoveCar(RaceCar* car, bool fromRace)
{
    if (car == nullptr)
    {
        return;
    }
    (void)fromRace;
    // The pointer leaves the list before the car is deleted, so GetCar cannot hand it out
    // afterwards; cars behind it move down one index. A car that is not in the list is deleted all
    // the same.
    auto it = std::find(m_cars.begin(), m_cars.end(), car);
    if (it != m_cars.end())
    {
        m_cars.erase(it);
    }
    delete car;
}

// Takes the member by reference and always leaves it null, so a second call on the same member
// does nothing more. Without a driver just this reference is let go.
void TrackScene::removeTexture(boost::intrusive_ptr<travik::video::ITexture>& texture) const
{
    if (texture != nullptr && m_driver != nullptr)
    {
        m_driver->getTextureManager()->removeTexture(texture);
    }
    texture = nullptr;
}

// Hangs the node under the scene root. Callers that drop their own reference right afterwards
// count on the root having taken one, so the node must be attached before the drop.
void TrackScene::attach(ISceneNode* node) const
{
    if (node == nullptr || m_sceneManager == nullptr)
    {
        return;
    }
    m_sceneManager->getRootSceneNode()->addChild(node);
    node->setSceneManager(m_sceneManager);
}

// Cuts at the last dot: "t1.pak" gives "t1", "a.b.pak" gives "a.b", and a name without a dot comes
// back whole.
std::string TrackScene::CutExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Opens the track's pack just to learn its name, which the scene files share as a prefix. An empty
// result means there is no pack, and the callers then skip their files.
std::string TrackScene::GetBaseName() const
{
    travik::io::IReadFile* pack = TrackManager::GetInstance()->GetPackFile(m_currentTrack, 1);
    if (pack == nullptr)
    {
        return std::string();
    }
    // The name is copied before drop, because the file object may end with it.
    std::string base = CutExtension(pack->getFileName());
    pack->drop();
    return base;
}

void TrackScene::LoadLevelGeometry()
{
    const std::string base = GetBaseName();
    m_baseName = base;
    if (base.empty())
    {
        return;
    }
    travik::collada::CResFileManager* files = travik::collada::CResFileManager::Inst;
    // Auto-unload is off for this one construct call, and the former setting comes back before the
    // null check, so a failed load cannot leave it changed.
    const bool autoUnload = files != nullptr && files->getAutoUnload();
    if (files != nullptr)
    {
        files->setAutoUnload(false);
    }
    ISceneNode* root = trackSceneConstruct(m_driver, base + ".bdae");
    if (files != nullptr)
    {
        files->setAutoUnload(autoUnload);
    }
    if (root == nullptr)
    {
        return;
    }
    m_trackRoot = root;
    attach(root);
    // m_trackRoot is a plain pointer from here on; the scene root's reference keeps the node alive
    // until CreateLevelGeometry removes it.
    root->drop();
    // Fog on, lighting off (materials whose renderer lacks that technique
    // keep theirs).
    SceneHelper::SetNodeFogLightingEnabled(m_trackRoot, true, false);
}

void TrackScene::LoadLevelCollision()
{
    const std::string base = GetBaseName();
    if (base.empty() || m_trackRoot == nullptr)
    {
        return;
    }
    ISceneNode* collision = trackSceneConstruct(m_driver, base + "Col.bdae");
    NavLineManager* lines = NavLineManager::ManageInstance(false);
    // The navigation lines are set up in two halves around the collision world: the first half
    // gets the track root, the second runs once the new CCollisionManager, if there is one, is in
    // place.
    lines->NavLineInitPreCollInit(m_trackRoot);
    // HasTrackWorld goes by this flag, since s_pInstance alone does not tell whether the manager
    // belongs to this track.
    m_collisionLoaded = collision != nullptr;
    if (collision != nullptr)
    {
        delete CCollisionManager::s_pInstance;
        CCollisionManager::s_pInstance = new CCollisionManager(
            collision, m_sceneManager != nullptr ? m_sceneManager->getRootSceneNode() : nullptr);
    }
    lines->NavLineInitPostCollInit();
}

// True only between LoadLevelCollision and CreateLevelGeometry, because the latter sets
// m_trackRoot back to null; after that the answer is false even though the collision manager and
// the lines remain.
bool TrackScene::HasTrackWorld() const
{
    const NavLineManager* lines = NavLineManager::Peek();
    return m_trackRoot != nullptr && m_collisionLoaded && lines != nullptr && lines->IsValid();
}

void TrackScene::LoadNitroLine()
{
    const std::string base = GetBaseName();
    if (base.empty())
    {
        return;
    }
    m_nitroLineNode = trackSceneConstruct(m_driver, base + "NitroLine.bdae");
    if (m_nitroLineNode != nullptr)
    {
        m_nitroLineNode->setVisible(false);
    }
}

// The first match wins, so the order of the tests is part of the rule: "bridge_road_low" is road,
// "tree_low_node" is low, and "tree_node" is discarded. A null name is treated as empty and ends
// in GROUP_OTHER.
TrackScene::eGeometryGroup TrackScene::GroupOfNode(const char* name)
{
    const char* n = name != nullptr ? name : "";
    if (std::strstr(n, "_road") != nullptr)
        return GROUP_ROAD;
    if (std::strstr(n, "_skybox") != nullptr)
        return GROUP_DISCARD;
    if (std::strstr(n, "_sun") != nullptr)
        return GROUP_SUN;
    if (std::strstr(n, "_low") != nullptr)
        return GROUP_LOW;
    if (std::strstr(n, "_node") != nullptr)
        return GROUP_DISCARD;
    return GROUP_OTHER;
}

// A track without a sun node gets the default position. Track 1 has a fixed position that replaces
// its node's, but that applies only if the node exists.
travik::core::vector3df TrackScene::SunPosition(bool hasSunNode, int trackIndex,
                                                const travik::core::vector3df& nodePosition)
{
    if (!hasSunNode)
        return {DEFAULT_SUN_X, DEFAULT_SUN_Y, DEFAULT_SUN_Z};
    if (trackIndex == 1)
        return {-50406.0f, 84342.2f, 291619.0f};
    return nodePosition;
}

// Gives the shortest turn between the z axis and the direction. With v normalised, s is twice the
// cosine of half the angle, so w is s / 2 and the axis part is (v.y, -v.x) / s. For (3, 0, 0) v is
// (1, 0, 0), s is 1.414 and the result is (0, -0.707, 0, 0.707), a quarter turn about y.
travik::core::quaternion TrackScene::LightRotation(const travik::core::vector3df& direction)
{
    travik::core::vector3df v = direction;
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length > 0.0f)
    {
        v = travik::core::vector3df(v.x / length, v.y / length, v.z / length);
    }
    if (v.z >= 1.0f)
    {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    // Straight down the negative z axis s would be 0 and the division below would fail, so the
    // half turn is built directly. For (0, 0, -1) it is (0, -1, 0, 0).
    if (v.z <= -1.0f)
    {
        // A half turn about (0, v.z, -v.y), normalised.
        float ay = v.z;
        float az = -v.y;
        const float axis = std::sqrt(ay * ay + az * az);
        if (axis > 0.0f)
        {
            ay /= axis;
            az /= axis;
        }
        return {0.0f, ay, az, 0.0f};
    }
    const float s = std::sqrt(2.0f * (1.0f + v.z));
    return {v.y / s, -v.x / s, 0.0f, s / 2.0f};
}

// Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7; the top byte is ignored and alpha set
// to 255. 0x00FF8040 becomes 255, 128, 64, 255.
void TrackScene::ColorFromWord(std::int32_t word, std::uint8_t (&out)[4])
{
    const auto w = static_cast<std::uint32_t>(word);
    out[0] = static_cast<std::uint8_t>(w >> 16);
    out[1] = static_cast<std::uint8_t>(w >> 8);
    out[2] = static_cast<std::uint8_t>(w);
    out[3] = 255;
}

void TrackScene::setRoadTechniques(ISceneNode* road) const
{
    ISceneNode* mesh = road->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH);
    if (mesh == nullptr)
    {
        return;
    }
    const std::uint32_t count = mesh->getMaterialCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(i);
        if (material == nullptr || material->getMaterialRenderer() == nullptr)
        {
            continue;
        }
        const travik::video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
        const std::uint8_t current = material->getTechnique();
        if (current >= renderer.getTechniqueCount() || renderer.getTechnique(current).PassCount == 0)
        {
            continue;
        }
        const travik::video::SRenderPass& pass = renderer.getTechnique(current).Passes[0];
        const std::uint32_t mask = pass.Shader != nullptr ? pass.Shader->getVertexAttributeMask() : 0u;
        // Counts how many of the three texture coordinate sets the pass's shader reads. Exactly
        // one selects the plain variant; any other count, 0 for a missing shader included, selects
        // the map variant. Two sets with blending on give "roadspecularmap_trans".
        int k = 0;
        for (int a :
             {travik::video::EVA_TEXCOORD0, travik::video::EVA_TEXCOORD1, travik::video::EVA_TEXCOORD2})
        {
            k += (mask >> a) & 1u;
        }
        const bool blended = pass.RenderState.BlendEnable != 0;
        const char* name = k == 1 ? (blended ? "roadspecular_trans" : "roadspecular_opaque")
                                  : (blended ? "roadspecularmap_trans" : "roadspecularmap_opaque");
        const std::uint8_t technique = renderer.getTechniqueID(name);
        // Assets without the technique keep their own.
        if (technique != travik::video::InvalidTechnique)
        {
            material->setTechnique(technique);
        }
    }
}

void TrackScene::CreateLevelGeometry()
{
    using travik::scene::CEmptySceneNode;
    const std::string base = GetBaseName();
    // The false tells intrusive_ptr to take over the reference from new instead of adding another,
    // so these temporary groups end with their pointers.
    NodePtr road(new CEmptySceneNode(-1), false);
    NodePtr other(new CEmptySceneNode(-1), false);
    NodePtr low(new CEmptySceneNode(-1), false);
    NodePtr discard(new CEmptySceneNode(-1), false);

    if (m_nitroLineNode != nullptr)
    {
        attach(m_nitroLineNode);
    }

    // The extra scene, which may carry the sky box.
    NodePtr skyBox;
    if (!base.empty())
    {
        const std::string extra = base + "Extra.bdae";
        m_extraScene = trackSceneConstruct(m_driver, extra);
        if (travik::collada::CResFileManager::Inst != nullptr)
        {
            travik::collada::CResFileManager::Inst->get(extra.c_str(), true);
        }
    }
    if (m_extraScene != nullptr)
    {
        attach(m_extraScene);
        // The scene's camera receives the extra scene's animator.
        m_animator = CustomAnimator::createAnimator(m_extraScene, (base + "Extra.bdae").c_str());
        // The walk only remembers the sky box, the last match if there are several; it is taken
        // out after the loop so the child list does not change under the iterator.
        for (const ISceneNode& constChild : m_extraScene->getChildren())
        {
            auto& child = const_cast<ISceneNode&>(constChild);
            if (std::strstr(child.getName(), "_skybox") != nullptr)
            {
                trackSceneFreeze(&child);
                skyBox = &child;
            }
        }
        if (skyBox != nullptr)
        {
            m_extraScene->removeChild(skyBox.get());
        }
    }

    // Sort the track root's top-level nodes.
    NodePtr sun;
    if (m_trackRoot != nullptr)
    {
        // The children are copied first because addChild moves them to new parents, which would
        // disturb a walk over the root's own list.
        std::vector<NodePtr> children;
        for (const ISceneNode& child : m_trackRoot->getChildren())
        {
            children.emplace_back(const_cast<ISceneNode*>(&child));
        }
        for (const NodePtr& child : children)
        {
            trackSceneFreeze(child.get());
            switch (GroupOfNode(child->getName()))
            {
            case GROUP_ROAD:
                if (DeviceConfig::s_useRoadReflexion)
                {
                    setRoadTechniques(child.get());
                }
                road->addChild(child.get());
                break;
            case GROUP_DISCARD:
                discard->addChild(child.get());
                break;
            case GROUP_SUN:
                // Stays under the root for now; its position is read further down. If several
                // nodes match, the last one is kept.
                sun = child;
                break;
            case GROUP_LOW:
                low->addChild(child.get());
                break;
            case GROUP_OTHER:
                other->addChild(child.get());
                break;
            }
        }
    }
    if (sun != nullptr)
    {
        m_trackRoot->removeChild(sun.get());
    }
    discard->removeAll();
    discard = nullptr;

    // The road and the level's scenery keep the weather off what lies under
    // them (a tunnel's roof, a bridge); the distant low-detail scenery and
    // the sky do not.
    if (CWeatherManager* weather = CWeatherManager::Peek())
    {
        // Taken here because the groups are emptied after compiling. The nodes have just changed
        // parents, so their absolute positions are brought up to date before collectTriangles
        // reads them.
        std::vector<travik::core::triangle3df> cover;
        for (const NodePtr& group : {road, other})
        {
            group->updateAbsolutePosition(true);
            collectTriangles(*group, cover);
        }
        weather->SetCover(cover);
    }

    // Compile the kept groups into batch grids.
    const travik::core::dimension2d<std::uint32_t> gridSize(16, 16);
    // Cells are 12000 units in x and z, and FLT_MAX in y keeps height from splitting them; 16
    // cells make 192000 units a side.
    const travik::core::vector3df cellSize(12000.0f, FLT_MAX, 12000.0f);
    // Compiles one group into a new grid node, attaches it and returns it, or null for an empty
    // group or no scene manager. The node argument is a null pointer that serves just to name the
    // grid's class.
    auto compileGroup = [&](const NodePtr& group, auto* node, bool fogLighting) -> decltype(node)
    {
        if (group->getChildren().empty() || m_sceneManager == nullptr)
        {
            return nullptr;
        }
        boost::intrusive_ptr<travik::scene::CBatchMesh> mesh(new travik::scene::CBatchMesh());
        using Node = std::remove_pointer_t<decltype(node)>;
        auto* grid = new Node(gridSize, 1, -1, mesh);
        attach(group.get());
        // Fog on, lighting off for the road and level groups (materials
        // whose renderer lacks that technique keep theirs).
        if (fogLighting)
        {
            SceneHelper::SetNodeFogLightingEnabled(group.get(), true, false);
        }
        // The game's manager keeps its lists between frames; the compile
        // draws through them, so they must not name nodes sorted away.
        if (auto* game = dynamic_cast<CustomSceneManager*>(m_sceneManager))
        {
            game->ClearRenderList();
        }
        // Compiling draws the group, and with culling on, parts outside the camera's view could be
        // missing from the batch. It is switched on again right after.
        m_sceneManager->setCullingEnabled(false);
        m_sceneManager->compile(group.get(), grid, false, nullptr, nullptr, cellSize);
        m_sceneManager->setCullingEnabled(true);
        attach(grid);
        grid->drop();
        return grid;
    };
    m_roadBatchNode = compileGroup(road, static_cast<RoadBatchGridSceneNode*>(nullptr), true);
    // The batch now stands in for the source nodes, so they are released and the emptied group
    // comes off the root; the next two groups go the same way.
    road->removeAll();
    road->remove();
    m_otherBatchNode = compileGroup(other, static_cast<CustomBatchGridSceneNode*>(nullptr), true);
    other->removeAll();
    other->remove();
    m_lowResBatchNode = compileGroup(low, static_cast<LowResBatchGridSceneNode*>(nullptr), false);
    low->removeAll();
    low->remove();

    // The sky, from the extra scene's sky box. (The level objects, which
    // could name a sky texture instead, are read later.)
    if (skyBox != nullptr)
    {
        auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(
            skyBox->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH));
        if (meshNode != nullptr && meshNode->getMesh() != nullptr)
        {
            m_skyNode =
                new SkyBoxSceneNode(meshNode->getMesh(), -1, {0.0f, 0.0f, 0.0f},
                                    travik::core::quaternion(0.0f, 0.0f, 0.0f, 1.0f), {1.0f, 1.0f, 1.0f});
            attach(m_skyNode);
            m_skyNode->drop();
        }
    }
    else if (const SceneObjectManager* objects = SceneObjectManager::Peek();
             objects != nullptr && objects->GetSkyTexture() != nullptr && *objects->GetSkyTexture() != '\0' &&
             m_driver != nullptr)
    {
        // A sky texture named by level objects already held: a textured box
        // open at the bottom.
        const boost::intrusive_ptr<travik::video::ITexture> sky =
            SceneHelper::GetTexture(m_driver, objects->GetSkyTexture(), true,
                                    static_cast<travik::video::E_TEXTURE_FILTER_TYPE>(1),
                                    static_cast<travik::video::E_TEXTURE_FILTER_TYPE>(1));
        if (sky != nullptr)
        {
            m_skyNode = new travik::scene::CSkyBoxSceneNode(m_driver, sky, nullptr, sky, sky, sky, sky, -1);
            attach(m_skyNode);
            m_skyNode->drop();
        }
    }

    // Must be read while sun still holds its node, and before the lens flare and createLight,
    // which both use m_sunPosition.
    m_sunPosition = SunPosition(sun != nullptr, m_currentTrack,
                                sun != nullptr ? sun->getPosition() : travik::core::vector3df());
    skyBox = nullptr;
    sun = nullptr;

    // The lens flare; a track without its image has none.
    if (m_driver != nullptr)
    {
        travik::video::CTextureManager& textures = *m_driver->getTextureManager();
        boost::intrusive_ptr<travik::video::CImage> image = textures.createImageFromFile("lens_flare.tga");
        if (image != nullptr)
        {
            m_lensFlareTexture = textures.addTexture("LensFlareTexture", image, true);
        }
        if (m_lensFlareTexture != nullptr)
        {
            m_lensFlareNode = new LensFlareSceneNode(m_driver, m_lensFlareTexture, m_sunPosition);
            attach(m_lensFlareNode);
            m_lensFlareNode->drop();
        }
    }

    if (m_sceneManager != nullptr)
    {
        // Clears lights already under the scene root; done before createLight, or the new light
        // would go too.
        SceneHelper::RemoveChildNodeType(m_sceneManager->getRootSceneNode(), travik::scene::ESNT_LIGHT);
    }
    // createLight reads the fog colour from the track record and setFog passes it on, so the two
    // cannot be swapped.
    createLight();
    setFog();

    if (m_trackRoot != nullptr)
    {
        m_trackRoot->remove();
        m_trackRoot = nullptr;
    }
    if (Game::s_pInstance != nullptr && Game::s_pInstance->m_postEffects != nullptr)
    {
        Game::s_pInstance->m_postEffects->ActivateEffect(PostEffects::EPE_NULL);
    }
}

void TrackScene::initMaterialEffects()
{
    // The index matters below: 2, 3 and 4 are the batches. The track root is null by now when the
    // steps ran in order.
    ISceneNode* const nodes[5] = {m_trackRoot, m_extraScene, m_roadBatchNode, m_lowResBatchNode, m_otherBatchNode};
    std::vector<ISceneNode*> levelNodes;
    if (const SceneObjectManager* objects = SceneObjectManager::Peek())
    {
        // Nodes of these three kinds join the batches in both effects; an absent kind, an empty
        // item or an item without a node is skipped.
        for (int kind : {TOT_BREAKABLE_OBJECT, TOT_SCENE_OBJECT, TOT_ANIMATED_SCENE_OBJECT})
        {
            const BaseSceneObject* object = objects->GetObj(kind);
            for (int i = 0; object != nullptr && i < object->SceneObjGetCount(); ++i)
            {
                if (const sAnimatedObjectItem* item = object->SceneObjGetItem(i); item != nullptr && item->node)
                {
                    levelNodes.push_back(item->node.get());
                }
            }
        }
    }
    m_materialColors.Init(nodes, levelNodes);
    origMaterialInfo.clear();
    for (int i : {4, 3, 2})
    {
        constructMaterialInfo(nodes[i], origMaterialInfo);
    }
    for (ISceneNode* node : levelNodes)
    {
        constructMaterialInfo(node, origMaterialInfo);
    }
    boost::intrusive_ptr<travik::video::ITexture> noise;
    // The noise texture is fetched only if the walk above found specular materials, and before
    // SetupSpecularRoadMaterials empties that list.
    if (m_driver != nullptr && !specMaterials.empty())
    {
        noise = m_driver->getTextureManager()->getTexture("fakespec.tga", "fakespec.tga");
    }
    SetupSpecularRoadMaterials(noise);
    initFlash();
}

void TrackScene::createLight()
{
    const TrackRecord* record = TrackManager::GetInstance()->GetTrackRecord(m_currentTrack);
    const TrackRecord none{};
    const TrackRecord& r = record != nullptr ? *record : none;
    m_lightDirection = travik::core::vector3df(static_cast<float>(r.m_lightDirection[0]),
                                               static_cast<float>(r.m_lightDirection[1]),
                                               static_cast<float>(r.m_lightDirection[2]));
    // Three zeros mean that the record gives no direction; the sun's position then serves as one,
    // its length being of no account since LightRotation normalises it.
    if (r.m_lightDirection[0] == 0 && r.m_lightDirection[1] == 0 && r.m_lightDirection[2] == 0)
    {
        m_lightDirection = m_sunPosition;
    }
    ColorFromWord(r.m_ambientColor, m_ambientColor);
    ColorFromWord(r.m_diffuseColor, m_diffuseColor);
    m_specularColor[0] = 164;
    m_specularColor[1] = 117;
    m_specularColor[2] = 77;
    m_specularColor[3] = 255;
    ColorFromWord(r.m_fogColor, m_fogColor);

    // Brings bytes to the range 0 to 1: the fixed specular 164, 117, 77 becomes about 0.643,
    // 0.459, 0.302.
    auto colorf = [](const std::uint8_t(&c)[4])
    { return travik::video::SColorf(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f); };
    auto* light = new travik::scene::CLightSceneNode(0, {0.0f, 0.0f, 0.0f},
                                                     travik::video::SColorf(m_diffuseColor[0] / 255.0f,
                                                                            m_diffuseColor[1] / 255.0f,
                                                                            m_diffuseColor[2] / 255.0f, 1.0f),
                                                     100000.0f);
    travik::video::CLight& data = *light->getLightData();
    data.Type = travik::video::ELT_DIRECTIONAL;
    data.AmbientColor = colorf(m_ambientColor);
    data.DiffuseColor = colorf(m_diffuseColor);
    data.SpecularColor = colorf(m_specularColor);
    data.Attenuation = travik::core::vector3df(1.0f, 0.0f, 0.0f);
    travik::core::matrix4 rotation;
    // The direction reaches the light through the node's rotation rather than as a vector.
    LightRotation(m_lightDirection).getMatrix(rotation);
    light->setAbsoluteTransformation(rotation);
    m_lightNode = light;
    attach(light);
    light->drop();
}

void TrackScene::setFog() const
{
    if (m_driver == nullptr)
    {
        return;
    }
    // Fog is written to the driver's global parameters, not to single materials. Its range ends at
    // the default far clip distance.
    travik::video::CGlobalMaterialParameterManager& globals = *m_driver->getGlobalMaterialParameterManager();
    globals.setParameter(globals.getId("FogDensity0"), 0u, FOG_DENSITY);
    globals.setParameter(globals.getId("FogColor0"), 0u,
                         travik::video::SColor(m_fogColor[0], m_fogColor[1], m_fogColor[2], m_fogColor[3]));
    globals.setParameter(globals.getId("FogStartEnd0"), 0u,
                         travik::core::vector2d<float>(FOG_START, DeviceConfig::DEFAULT_FAR_CLIP_FIXED));
}

void TrackScene::LoadRoadEffects()
{
    m_carsNode = new CarsSceneNode();
    attach(m_carsNode);
    m_carsNode->drop();
    if (m_driver == nullptr)
    {
        return;
    }
    struct TrailImage
    {
        const char* file;
        const char* name;
        int slot;
    };
    // slot is the index into m_trailTextures and differs from the order here, which goes 0, 2, 1.
    // The destructor pairs slots and trails in the same way.
    static const TrailImage images[] = {{"Car_Skidmark.tga", "CarSkidMarkTexture", 0},
                                        {"Car_SkidmarkTurbo.tga", "CarSkidMarkNitroTexture", 2},
                                        {"Car_Nitro_Streak.tga", "CarNitroTrailTexture", 1}};
    travik::video::CTextureManager& textures = *m_driver->getTextureManager();
    auto* gameManager = dynamic_cast<CustomSceneManager*>(m_sceneManager);
    TrailManager* trails = gameManager != nullptr ? gameManager->GetTrailManager() : nullptr;
    for (const TrailImage& t : images)
    {
        boost::intrusive_ptr<travik::video::CImage> image = textures.createImageFromFile(t.file);
        if (image != nullptr)
        {
            m_trailTextures[t.slot] = textures.addTexture(t.name, image, true);
        }
        if (trails == nullptr || m_trailTextures[t.slot] == nullptr)
        {
            continue;
        }
        // The skid marks after the first image, the nitro streaks after the
        // third; each colours its segments from its first option byte.
        if (t.slot == 0)
        {
            m_skidMarkTrail = trails->AddTrail(DeviceConfig::s_skidMarksTrailLength, m_trailTextures[0], 48, 24,
                                               TRAIL_SKIDMARK, false);
            if (m_skidMarkTrail != nullptr)
            {
                m_skidMarkTrail->SetTailFade(true);
            }
        }
        else if (t.slot == 1)
        {
            m_nitroTrail = trails->AddTrail(DeviceConfig::s_nitroTrailLength, m_trailTextures[1], 60, 32,
                                            TRAIL_NITRO, true);
            if (m_nitroTrail != nullptr)
            {
                m_nitroTrail->SetTailFade(true);
            }
        }
    }
}

void TrackScene::LoadLevelObjects()
{
    // The level-object file is entry 1 of the pack; the track's own kinds
    // go into the manager first, and the objects see this scene's race.
    SceneObjectManager* objects = SceneObjectManager::GetInstance();
    if (objects == nullptr)
    {
        return;
    }
    // Both helpers are made once and kept in members, because the manager goes on using them after
    // this call returns.
    if (m_levelRace == nullptr)
    {
        m_levelRace = std::make_unique<TrackLevelObjectRace>(*this);
    }
    if (m_triggerSounds == nullptr)
    {
        m_triggerSounds = MakeTrackTriggerSoundPort();
    }
    // A race state that set its own race view (its cars, its checkpoints)
    // keeps it; a scene loaded on its own gives the objects this one.
    if (&objects->GetRace() == &SceneObjectRace::Neutral())
        objects->SetRace(m_levelRace.get());
    InstallTrackLevelKinds(*objects, *m_triggerSounds);
    travik::io::IReadFile* pack = TrackManager::GetInstance()->GetPackFile(m_currentTrack, 1);
    if (pack == nullptr)
    {
        return;
    }
    // A pack without level objects has an empty entry: nothing to read.
    if (pack->getSize() > 0 && !objects->LoadLevel(pack))
    {
        std::printf("The level objects of \"%s\" are damaged; the objects read before the damage are kept.\n",
                    pack->getFileName());
    }
    pack->drop();
}

void TrackScene::removeLevelObjects()
{
    // The objects hold this scene's race view and the triggers' sounds:
    // they go first.
    if (SceneObjectManager::Peek() != nullptr)
    {
        SceneObjectManager::ManageInstance(true);
    }
    m_levelRace.reset();
    m_triggerSounds.reset();
}

void TrackScene::LoadFinalize()
{
    const TrackRecord* record = TrackManager::GetInstance()->GetTrackRecord(m_currentTrack);
    if (record != nullptr)
    {
        // Record value 0 selects type 1 and 1 selects type 2. Other values leave m_weatherType as
        // it was, and type 0 sets no weather.
        if (record->m_weather == 0)
            m_weatherType = 1;
        else if (record->m_weather == 1)
            m_weatherType = 2;
        if (m_weatherType != 0)
            CWeatherManager::GetInstance()->SetWeatherType(m_weatherType, 15, 500, 90, 3);
        m_lensFlareDisabled = record->m_lensFlareOff == 1 ? 1 : 0;
    }
    if (m_lensFlareNode != nullptr)
    {
        m_lensFlareNode->setVisible(m_lensFlareDisabled == 0);
    }
    initMaterialEffects();
    const float factor = DeviceConfig::GetDeviceFactorLOD();
    // -1 means the device prescribes no factor; the record's percentage is used then, so 60 gives
    // 0.6 and no record gives 0. Dividing by 100.0 keeps the fraction.
    if (factor != -1.0f)
    {
        DeviceConfig::s_GameplayFactorLOD = factor;
    }
    else
    {
        DeviceConfig::s_GameplayFactorLOD =
            static_cast<float>((record != nullptr ? record->m_lodPercentage : 0) / 100.0);
    }
}

void TrackScene::InitLoadCars(int count)
{
    // A negative count becomes 0, and LoadCars then reports true on its first call.
    m_carsToLoad = count > 0 ? count : 0;
    m_carsLoaded = 0;
    m_aiCarCandidates.clear();
}

// With three slots the calls return false, false, true; once the target is reached further calls
// change nothing and stay true.
bool TrackScene::LoadCars()
{
    // The race cars are not built here yet: each call counts one slot.
    if (m_carsLoaded < m_carsToLoad)
    {
        ++m_carsLoaded;
    }
    return m_carsLoaded >= m_carsToLoad;
}

void TrackScene::LoadRankTextures()
{
    if (m_driver == nullptr)
    {
        return;
    }
    for (int n = 1; n <= RANK_TEXTURE_COUNT; ++n)
    {
        char name[32];
        // File numbers begin at 1 and slots at 0, so rank_1.tga lands in slot 0. The longest int
        // still fits the 32 bytes.
        std::snprintf(name, sizeof name, "rank_%d.tga", n);
        m_rankTextures[n - 1] = m_driver->getTextureManager()->getTexture(name, name);
    }
}

RaceCar* TrackScene::GetCar(int index) const
{
    // An index below 0 or past the end gives null. The check relies on GetCarCount not exceeding
    // the size of m_cars, and an index is good only until RemoveCar shifts the list.
    return index >= 0 && index < GetCarCount() ? m_cars[static_cast<std::size_t>(index)] : nullptr;
}
