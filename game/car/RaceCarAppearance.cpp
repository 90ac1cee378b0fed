// The race car's looks: its body and rims textures (a private copy where
// the model's would be shared, a half-size "_low" body for opponents), the
// rank marker's texture, the wheel effects driven through their particle
// systems' emission, the damage and impact effects of a crash, the tint of
// the light the car drives through, the nitro flames' colour and flame
// particles, the body's road reflection, and the order of a frame's visual
// update. The skid marks, nitro streaks and the nodes of the game's
// effects are built with the race (game/race/RaceCarFx.cpp).
#include "game/car/RaceCar.h"

#include "engine/device/IDevice.h"
#include "engine/io/IReadFile.h"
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
#include "game/catalog/CarManager.h"
#include "game/car/CarMaterialWalk.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/level/CustomAnimator.h"
#include "game/level/SceneHelper.h"
#include "game/fx/CustomSceneManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using travik::scene::ISceneNode;
using travik::video::CMaterial;
using travik::video::ITexture;

// InitModelParts copies this pointer into the car's m_Look once, and the code here reads m_Look
// from then on. It therefore has to be set before a race car's parts are built; with a null look
// the car gets no wheel effects, no flames and no road reflection.
RaceCarSceneLook* RaceCarSceneLook::s_current = nullptr;
// Shared by all cars. AppearanceGraphicUpdate compares it with the value the car last applied, so
// a new number reaches the materials at that car's next visual update without being written again
// each frame.
float RaceCar::g_SpecularPower = 10.0f;
float RaceCar::g_Contrast = 1.0f;
bool RaceCar::EnableRaceSWF = true;

namespace
{
// The index is the effect kind, and an effect's slot is kind * 4 + wheel: smoke takes slots 0 to
// 3, debris 4 to 7, sparks 8 to 11. The spark of wheel 2 (back left) is 2 * 4 + 2 = slot 10. Loops
// below rely on these ranges, so the order of the files must not change.
const char* const kWheelEffectFiles[3] = {"TireSmoke.bdae", "TireDebris.bdae", "Spark.bdae"};
constexpr int kWheelAnchor = 32; // "ParticleWheelFL", then FR, BL, BR
constexpr int kMeshDriver = 8;
constexpr int kMeshRank = 40;
// Like the other kMesh constants an index into m_MeshNodes; it is the last valid one, as that
// array has 43 entries.
constexpr int kMeshDamageEffect = 42;
// The catalogue's info word of the chosen decal, and the largest decal
// entry read from a pack.
constexpr int kInfoChosenDecal = 43;
// In bytes: 1,048,576. It caps the buffer PaintCar allocates, whatever size the pack reports.
constexpr std::int32_t kMaxDecalEntry = 1 << 20;
// Flames come in left and right pairs, the even index on the left. Pair (0, 1) is the intro, and
// level n uses 2n and 2n + 1, so level 2 owns flames 4 and 5. kNitroParents is read with the same
// index, so the two tables must be changed together.
const char* const kNitroFiles[RaceCar::NITRO_FLAME_COUNT] = {
    "Nitrointro.bdae",        "Nitrointro.bdae",       "nitrostage1purple.bdae", "nitrostage1purple.bdae",
    "nitrostage2green.bdae",  "nitrostage2green.bdae", "nitrostage3blue.bdae",   "nitrostage3blue.bdae",
};
// "BrakeL", "BrakeR", then "ParticleFireL"/"ParticleFireR" for each level.
constexpr int kNitroParents[RaceCar::NITRO_FLAME_COUNT] = {38, 39, 36, 37, 36, 37, 36, 37};

// Null without a game, without a scene manager, or when the manager is of another type.
// InitParticles and InitNitroEffects test for it and then build no effects.
CustomSceneManager* appearanceSceneManager()
{
    Game* game = Game::s_pInstance;
    return dynamic_cast<CustomSceneManager*>(game != nullptr ? game->GetSceneManager() : nullptr);
}

// Every material of the meshes at and below node, each once per buffer.
template <class Visit> void forEachCarMaterial(ISceneNode* node, Visit visit)
{
    ForEachCarMeshMaterial(node, [&](const boost::intrusive_ptr<CMaterial>& material) { visit(*material); });
}

// The materials of the first mesh at or below node only.
template <class Visit> void forEachMeshMaterial(ISceneNode* node, Visit visit)
{
    // A null node, a node without a mesh and a mesh node holding no mesh all end in a silent
    // return, so callers can pass parts the model may lack.
    ISceneNode* found = node != nullptr ? SceneHelper::GetMeshFromNode(node) : nullptr;
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(found);
    // The counted pointer keeps the mesh alive while the visitor changes its materials.
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = meshNode != nullptr ? meshNode->getMesh() : nullptr;
    if (mesh == nullptr)
        return;
    for (std::uint32_t i = 0; i < mesh->getMeshBufferCount(); ++i)
        if (const boost::intrusive_ptr<CMaterial> material = mesh->getMaterial(i))
            visit(*material);
}

// A case-sensitive substring test, so text around the part does not matter. A material without a
// name matches nothing.
bool materialNamed(const CMaterial& material, const char* part)
{
    const char* name = material.getName().c_str();
    return name != nullptr && std::strstr(name, part) != nullptr;
}

// Picks the materials that take the shininess, contrast and minReflection values; the other
// materials keep their own.
bool isReflective(const CMaterial& material)
{
    return materialNamed(material, "Body_Refl") || materialNamed(material, "Window_Refl");
}

void setMaterialFloat(CMaterial& material, const char* parameter, float value)
{
    const boost::intrusive_ptr<travik::video::CMaterialRenderer>& renderer = material.getMaterialRenderer();
    if (renderer == nullptr)
        return;
    // 0xFFFF means the renderer has no parameter of that name. Such a material is left alone,
    // which lets callers walk mixed materials without sorting them first.
    const std::uint16_t id = renderer->getParameterID(parameter, 0);
    if (id != 0xFFFF)
        material.setParameter(id, 0u, value);
}

// The first texture of a mesh's materials whose name holds the marker.
boost::intrusive_ptr<ITexture> findMarkedTexture(ISceneNode* node, const char* marker)
{
    boost::intrusive_ptr<ITexture> found;
    forEachMeshMaterial(node,
                        [&](CMaterial& material)
                        {
                            // The walk cannot be stopped from inside the visitor, so later
                            // materials are skipped here; without this test the last match would
                            // win instead of the first.
                            if (found != nullptr)
                                return;
                            const boost::intrusive_ptr<travik::video::CMaterialRenderer>& renderer =
                                material.getMaterialRenderer();
                            if (renderer == nullptr)
                                return;
                            // Looks at the first texture parameter of each material, so a marked
                            // texture bound in a later one is not found.
                            const std::uint16_t id = renderer->getParameterID(travik::video::ESPT_TEXTURE, 0);
                            boost::intrusive_ptr<ITexture> texture;
                            if (id == 0xFFFF || !material.getParameter(id, 0u, texture) || texture == nullptr)
                                return;
                            const char* name = texture->getName().c_str();
                            if (name != nullptr && std::strstr(name, marker) != nullptr)
                                found = texture;
                        });
    return found;
}

std::string beforeBody(const std::string& name)
{
    // "X_Body.tga" gives "X", to which the callers add a mask suffix. A name without the marker
    // comes back whole.
    const std::size_t at = name.find("_Body");
    return at == std::string::npos ? name : name.substr(0, at);
}

void showEffect(ISceneNode* node, bool visible)
{
    if (node != nullptr)
        node->setVisible(visible);
}

// The Hamilton product a x b of quaternions (x, y, z, w).
travik::core::quaternion appearanceQuatMul(const travik::core::quaternion& a, const travik::core::quaternion& b)
{
    // The order of the factors matters: a x b is in general not b x a. With b as the identity (0,
    // 0, 0, 1) only the b.w terms remain and the result is a.
    return travik::core::quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                    a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                                    a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

void playEffect(CustomAnimator* animator, const char* clip)
{
    if (animator != nullptr)
        animator->setAnimation(clip, false, false);
}
} // namespace

// --- scenes held for the car ---------------------------------------------

void RaceCar::AppearanceNodes::Hold(ISceneNode* node, CustomAnimator* animator)
{
    // Ownership of both passes to this list. With no node there is nothing to animate, so the
    // animator is deleted at once; callers can hand over a construction result without testing it.
    if (node != nullptr)
        held.push_back({node, animator});
    else
        delete animator;
}

// Trails go first, then the held scenes. The list is empty afterwards, so a second call finds no
// scene to free twice. The car's own pointers to these nodes, such as m_WheelEffectRoots, are not
// cleared in this function and must not be followed after it.
void RaceCar::AppearanceNodes::ReleaseAll()
{
    if (owner != nullptr)
        owner->ReleaseTrails();
    // Newest first: an effect never outlives a scene it hangs in.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
    {
        if (it->animator != nullptr)
        {
            // Must come before the node is removed and dropped, since the animator is detached
            // from a node that still has to exist, and the node must not keep an animator that is
            // about to be deleted.
            it->animator->removeAnimator(it->node);
            delete it->animator;
        }
        // remove takes the node out of its parent; drop then gives up the reference this list was
        // holding.
        it->node->remove();
        it->node->drop();
    }
    held.clear();
}

RaceCar::AppearanceNodes::~AppearanceNodes()
{
    // Members are destroyed in reverse order of declaration: those declared after
    // m_AppearanceNodes, such as m_SurfaceTextures, are already gone here, while m_Trails and the
    // others before it can still be used by ReleaseTrails.
    ReleaseAll();
}

// --- set-up -----------------------------------------------------------------

void RaceCar::InitModelParts(int index, bool meshCached)
{
    // Stored first because InitBodyTexture and InitWheelTexture read it to decide whether the car
    // needs its own texture copies. The calls below depend on each other: nodes are found before
    // the textures and effects that hang on them, and the paint comes last.
    m_CarMeshCached = meshCached;
    m_AppearanceNodes.owner = this;
    // A car without a race scene gets a null look even while another race's look is current, which
    // is what keeps effects off the garage car.
    m_Look = m_scene != nullptr ? RaceCarSceneLook::s_current : nullptr;
    // The model's features that the physics and the parts read.
    m_carFlags |= m_modelFeatures;
    // Keeps the two flame bits and drops the rest: features 0x17 leave 0x14.
    m_nitroFlameFeatures = m_modelFeatures & (NITRO_FEATURE_KEEP_START_FLAMES | NITRO_FEATURE_FLAME_CLIPS);
    InitMeshNodes();
    InitMeshMorph();
    InitBodyTexture(index);
    InitWheelTexture(index);
    // The car's own textures are found: the effects load theirs under the
    // usual upper-case names.
    AppHost::m_TextureHashnameUpper = true;
    InitParticles();
    // Both copies of the volume start at zero. UpdateCarParticles pushes m_WheelEffects.volume
    // into the particle slots, so clearing just the slots would let an old value return on the
    // next frame.
    for (int slot = 0; slot < WHEEL_EFFECT_SLOTS; ++slot)
    {
        SetParticleVolume(slot, 0.0f);
        m_WheelEffects.volume[slot] = 0.0f;
    }
    InitNitroEffects();
    SetNitroParticleVolume(0, 0.0f);
    SetNitroParticleVolume(1, 0.0f);
    InitTrails();
    // Needs the body texture and file system that InitBodyTexture stored, and paints into the
    // private copy if one was made; painting earlier could colour a texture shared with other
    // cars.
    PaintCar();
}

// Finds the texture to paint and makes sure this car owns it. An opponent gets its smaller
// version; another car gets a private copy if its mesh was cached, because an earlier car already
// shows the same texture; the first car of a model keeps the one it loaded. Returns 1 on every
// path, including those that change nothing.
int RaceCar::InitBodyTexture(int index)
{
    Game* game = Game::s_pInstance;
    if (m_Appearance.m_Driver == nullptr && game != nullptr && game->GetSceneManager() != nullptr)
        m_Appearance.m_Driver = game->GetSceneManager()->getVideoDriver();
    if (m_Appearance.m_FileSystem == nullptr && game != nullptr && game->GetDevice() != nullptr)
        m_Appearance.m_FileSystem = game->GetDevice()->getFileSystem();
    // Part 3 is preferred over part 2. InitWheelTexture and UpdateEffects make the same test, and
    // the choices have to agree so that body, wheels and tint belong to the same model variant.
    ISceneNode* node = m_MeshNodes[3] != nullptr ? m_MeshNodes[3] : m_MeshNodes[2];
    const boost::intrusive_ptr<ITexture> found = findMarkedTexture(node, "_Body");
    m_Appearance.m_BodyTexture = found;
    // A model without a marked body texture keeps its materials and is
    // never repainted.
    if (found == nullptr)
        return 1;
    m_Appearance.m_BodyTextureName = found->getName().c_str();
    // "X_Body.tga" gives the mask "X_mask.tga". The name is taken from the texture the model came
    // with, before any copy replaces it.
    m_Appearance.m_BodyMaskName = beforeBody(m_Appearance.m_BodyTextureName) + "_mask.tga";
    travik::video::CTextureManager* textures =
        m_Appearance.m_Driver != nullptr ? m_Appearance.m_Driver->getTextureManager() : nullptr;
    if (textures == nullptr)
        return 1;
    // Stays null for a non-opponent whose mesh was not cached, and then nothing is swapped. The
    // copy's name ends in the car's index, for instance "X_Body.tga3" for index 3, which keeps
    // copies of one model apart.
    boost::intrusive_ptr<ITexture> made;
    if (m_IsOpponent)
        made = m_Appearance.MakeOpponentBodyTexture(*textures, index, m_CarMeshCached);
    else if (m_CarMeshCached)
        made = CarAppearance::MakePrivateTexture(*textures, *found,
                                                 m_Appearance.m_BodyTextureName + std::to_string(index));
    if (made != nullptr && made != found)
    {
        // Replaces the texture from the root node down, not just on the part where it was found,
        // so other parts showing it follow the new paint too.
        SceneHelper::SetNodeTexture(m_rootNode, found.get(), made);
        m_Appearance.m_BodyTexture = made;
    }
    return 1;
}

// Runs after InitBodyTexture, from which it takes the driver and the body's name. Body
// "X_Body.tga" gives the rims mask "X_wheelMask.tga". Unlike the body, the rims have no special
// case for opponents: a cached mesh alone decides whether a copy is made.
int RaceCar::InitWheelTexture(int index)
{
    ISceneNode* node = m_MeshNodes[3] != nullptr ? m_MeshNodes[19] : m_MeshNodes[9];
    const boost::intrusive_ptr<ITexture> found = findMarkedTexture(node, "_wheel");
    m_Appearance.m_RimsTexture = found;
    if (found == nullptr)
        return 1;
    m_Appearance.m_RimsTextureName = found->getName().c_str();
    m_Appearance.m_RimsMaskName = beforeBody(m_Appearance.m_BodyTextureName) + "_wheelMask.tga";
    travik::video::CTextureManager* textures =
        m_Appearance.m_Driver != nullptr ? m_Appearance.m_Driver->getTextureManager() : nullptr;
    if (!m_CarMeshCached || textures == nullptr)
        return 1;
    const boost::intrusive_ptr<ITexture> made = CarAppearance::MakePrivateTexture(
        *textures, *found, m_Appearance.m_RimsTextureName + std::to_string(index));
    if (made != nullptr && made != found)
    {
        SceneHelper::SetNodeTexture(m_rootNode, found.get(), made);
        m_Appearance.m_RimsTexture = made;
    }
    return 1;
}

void RaceCar::PaintCar()
{
    // Without a paintable texture or a file system the model keeps the look it was loaded with.
    if (m_Appearance.m_BodyTexture == nullptr || m_Appearance.m_FileSystem == nullptr)
        return;
    m_Appearance.m_ColorTriplets = {{static_cast<std::uint32_t>(m_Colors[0]), static_cast<std::uint32_t>(m_Colors[1]),
                                     static_cast<std::uint32_t>(m_Colors[2])}};
    // The core has already prepared the catalogue's colours.
    m_Appearance.m_ExactColors = true;
    m_Appearance.m_InRaceState = m_Look != nullptr && m_Look->raceState;
    // The car pack's decal entry and the decal the catalogue keeps chosen
    // (set x 6 + position - 1; -1 for none).
    int decal = -1;
    const CarManager* cars = CarManager::Peek();
    // If any of these tests fails the decal stays -1 and the car gets its plain colours below. The
    // range check comes before the catalogue is read with the index.
    if (m_Decals && cars != nullptr && m_catalogueIndex >= 0 && m_catalogueIndex < cars->GetCarCount())
    {
        decal = cars->GetCarInfo(m_catalogueIndex, kInfoChosenDecal);
        if (travik::io::IReadFile* file = cars->GetPackFile(m_catalogueIndex, cars->GetDecalId()))
        {
            // The entry runs to the pack's end at most; bounded all the same.
            const std::int32_t left = std::clamp(file->getSize() - file->getPos(), 0, kMaxDecalEntry);
            // The buffer is sized for the bytes left, then cut to what was really read. With size
            // 5000 and position 1200 that is 3800 bytes. An empty remainder skips the read, and a
            // failed read (negative count) leaves an empty entry, which leads to the plain
            // colours.
            m_Appearance.m_DecalEntry.assign(static_cast<std::size_t>(left), 0);
            const std::int32_t got = left > 0 ? file->read(m_Appearance.m_DecalEntry.data(), static_cast<std::uint32_t>(left)) : 0;
            m_Appearance.m_DecalEntry.resize(static_cast<std::size_t>(std::max(got, 0)));
            // The file returned by GetPackFile is released here, after its bytes have been copied
            // into m_DecalEntry.
            file->drop();
        }
    }
    if (decal >= 0 && !m_Appearance.m_DecalEntry.empty())
    {
        m_Appearance.BeginCarCustomize();
        // Undoes the packing of the catalogue value: 14 gives set 14 / 6 = 2 and position 14 % 6 +
        // 1 = 3. Positions thus run from 1 to 6, while sets start at 0.
        m_Appearance.SetCarDecal(decal / 6, decal % 6 + 1, false);
        m_Appearance.EndCarCustomize();
    }
    else
    {
        m_Appearance.SetCarColor(0, true);
    }
}

// Rewrites two bits from this frame's input and leaves the others as they are: flags 5 with the
// brake alone held become 3. AppearanceGraphicUpdate calls it before UpdateMeshes, which shows the
// light parts.
void RaceCar::UpdateLights()
{
    // Reversing lights with the reverse input, brake lights with the brake.
    if ((m_inputFlags & INPUT_REVERSE) != 0)
        m_lightFlags |= 4u;
    else
        m_lightFlags &= ~4u;
    if ((m_inputFlags & INPUT_BRAKE) != 0)
        m_lightFlags |= 2u;
    else
        m_lightFlags &= ~2u;
}

std::size_t RaceCar::GetTextureDataSize(const boost::intrusive_ptr<ITexture>& texture) const
{
    return SceneHelper::GetTextureDataSize(texture.get());
}

int RaceCar::GetTextureDataBytesPerPixel(const boost::intrusive_ptr<ITexture>& texture) const
{
    return SceneHelper::GetTextureDataBytesPerPixel(texture.get());
}

void RaceCar::UpdateRankTexture()
{
    ISceneNode* marker = m_MeshNodes[kMeshRank];
    ISceneNode* mesh = marker != nullptr ? SceneHelper::GetMeshFromNode(marker) : nullptr;
    CarRaceWorld& world = World();
    // Car 0 stands for the player. If the world has no car there, the player's car uses itself;
    // another car then goes on without a player and counts as not crashed.
    const LogicCar* player = world.GetRaceCarAt(0);
    if (player == nullptr && IsPlayerCar())
        player = this;
    const bool playerCrashed = player != nullptr && (player->m_collisionFlags & COLLISION_CRASH_MODE) != 0;
    // It is the player's crash that matters here, not this car's own: while the player is in crash
    // mode the markers of all cars are hidden.
    if (world.GetRaceKind() == 2 && !playerCrashed)
    {
        if (mesh != nullptr)
        {
            mesh->setVisible(true);
            // Ranks outside the six textures keep the shown one.
            if (m_ShownRank != m_Rank && m_Look != nullptr && m_Rank >= 1 &&
                m_Rank <= RaceCarSceneLook::RANK_TEXTURES && m_Look->rankTextures[m_Rank - 1] != nullptr)
                SceneHelper::SetNodeTexture(mesh, m_Look->rankTextures[m_Rank - 1]);
        }
        // Also recorded for a rank without a texture, so coming back to the earlier rank counts as
        // a change. It is not updated while the marker is hidden, so a rank gained meanwhile is
        // applied when the marker returns.
        m_ShownRank = m_Rank;
    }
    else if (mesh != nullptr)
    {
        mesh->setVisible(false);
    }
}

// --- wheel effects ----------------------------------------------------------

int RaceCar::InitParticles()
{
    // Unbinds all slots before the early return, so a car without effects has slot 0 unbound, the
    // sign by which AppearanceGraphicUpdate skips the particle work.
    for (int slot = 0; slot < WHEEL_EFFECT_SLOTS; ++slot)
    {
        m_WheelEffectRoots[slot] = nullptr;
        m_WheelParticles[slot].Bind(nullptr);
    }
    // The player's car and the others have separate device switches. A switched-off car also goes
    // without the damage and impact effects built further down.
    const bool player = IsPlayerCar();
    CustomSceneManager* manager = appearanceSceneManager();
    // The garage's car (no race scene) has no wheel effects.
    if (m_Look == nullptr || manager == nullptr || (player && !DeviceConfig::s_usePlayerParticules) ||
        (!player && !DeviceConfig::s_useAIParticules))
        return 1;
    for (int wheel = 0; wheel < 4; ++wheel)
    {
        // A model lacking this anchor leaves the wheel's three slots (wheel, wheel + 4, wheel + 8)
        // unbound.
        ISceneNode* anchor = m_MeshNodes[kWheelAnchor + wheel];
        if (anchor == nullptr)
            continue;
        for (int kind = 0; kind < 3; ++kind)
        {
            const int slot = kind * 4 + wheel;
            ISceneNode* node =
                manager->SceneMng_Construct(anchor, kWheelEffectFiles[kind], true, nullptr, nullptr, nullptr, true);
            m_AppearanceNodes.Hold(node, nullptr);
            m_WheelEffectRoots[slot] = node;
            m_WheelParticles[slot].Bind(node);
        }
    }
    // Even slots are the left wheels in each group of four (front left, back left), so their
    // particles are mirrored against the right side.
    for (int slot = 0; slot < WHEEL_EFFECT_SLOTS; slot += 2)
        InvertParticleX(slot);
    // The damage effect on the car and the impact flash in the scene.
    if (ISceneNode* anchor = m_MeshNodes[kMeshDamageEffect])
    {
        // The anchor itself has to be visible for its child to be drawn; from here on the effect
        // is shown and hidden through its own node.
        anchor->setVisible(true);
        ISceneNode* node =
            manager->SceneMng_Construct(anchor, "Damage_effect_01.bdae", true, nullptr, nullptr, nullptr, false);
        if (node != nullptr)
        {
            // release gives up the smart pointer's ownership; the Hold call below takes it over,
            // so m_DamageEffectAnimator only refers to it.
            m_DamageEffectAnimator = CustomAnimator::createAnimator(node, "Damage_effect_01.bdae").release();
            m_DamageEffectNode = node;
            m_AppearanceNodes.Hold(node, m_DamageEffectAnimator);
            node->setVisible(false);
        }
    }
    // Hangs under the scene's effects root, not under the car, so the flash stays at the point of
    // impact while the car moves on.
    ISceneNode* impact =
        manager->SceneMng_Construct(m_Look->effectsRoot, "FX_Impact.bdae", true, nullptr, nullptr, nullptr, false);
    if (impact != nullptr)
    {
        m_ImpactEffectAnimator = CustomAnimator::createAnimator(impact, "FX_Impact.bdae").release();
        m_ImpactEffectNode = impact;
        m_AppearanceNodes.Hold(impact, m_ImpactEffectAnimator);
        impact->setVisible(false);
    }
    return 1;
}

void RaceCar::InvertParticleX(int slot)
{
    if (slot >= 0 && slot < WHEEL_EFFECT_SLOTS)
        m_WheelParticles[slot].InvertX();
}

void RaceCar::SetParticleVolume(int slot, float volume)
{
    // The device's multiplier is applied at this point, so the volumes kept in m_WheelEffects stay
    // independent of the device.
    if (slot >= 0 && slot < WHEEL_EFFECT_SLOTS)
        m_WheelParticles[slot].SetVolume(volume, DeviceConfig::s_carParticleMultiplier);
}

void RaceCar::UpdateParticle(int, int slot)
{
    if (slot >= 0 && slot < WHEEL_EFFECT_SLOTS)
        SetParticleVolume(slot, m_WheelEffects.volume[slot]);
}

// Gathers the inputs of the particle rules in one value, so that CarWheelEffects can work without
// reaching into the car or the race.
CarEffectState RaceCar::GetEffectState() const
{
    CarEffectState state;
    CarRaceWorld& world = World();
    state.controlType = m_controlType;
    state.lod = m_lod;
    state.driverType = AppHost::m_DriverType;
    state.motorbike = (m_modelFeatures & CARFLAG_TWO_WHEELER) != 0;
    state.playerCar = IsPlayerCar();
    state.speed = GetCurrentSpeed(false);
    state.maxSpeed = m_maxSpeed;
    state.frontSlide = m_visualSlide[0];
    state.rearSlide = m_visualSlide[1];
    state.wheelie = -1;
    state.crashType = m_crashType;
    state.crashOnGround = m_crashOnFloor;
    state.roadState = m_flags;
    state.contactFlags = m_collisionFlags;
    state.effectsSwitch = m_EffectsOn;
    state.raceKind = world.GetRaceKind();
    // The wall hit means something only while this contact flag is set; otherwise both fields keep
    // their defaults. The height is measured from the ground: a hit at y 1.2 over ground at 0.5
    // gives 0.7.
    if ((m_collisionFlags & COLLISION_WALL_IMPACT) != 0)
    {
        state.wallCorner = m_collidable.GetClosestContactPoint(m_wallHit.point);
        state.wallHeight = m_wallHit.point.y - m_groundHeight;
    }
    for (int w = 0; w < 4; ++w)
        state.wheelSurface[w] = m_wheels[w].surface;
    state.ferovin = world.IsFerovinMode();
    return state;
}

void RaceCar::UpdateCarParticles(int dt)
{
    const CarEffectState state = GetEffectState();
    // Smoke and debris, then the sparks of this frame.
    m_WheelEffects.UpdateCarParticles(state, dt, m_EffectRandom);
    // A negative surface means no debris colour was chosen, and it would index outside the table.
    // Slots 4 to 7 are the debris systems of the four wheels.
    if (m_WheelEffects.debrisSurface >= 0)
        for (int slot = 4; slot < 8; ++slot)
            m_WheelParticles[slot].SetDiffuseColor(CarWheelEffects::DebrisColors[m_WheelEffects.debrisSurface]);
    if (state.raceKind == 2)
        UpdateCarSparks(dt);
    // Comes last, so that the particle systems receive the volumes computed in this same frame.
    for (int slot = 0; slot < WHEEL_EFFECT_SLOTS; ++slot)
        UpdateParticle(dt, slot);
}

travik::core::quaternion RaceCar::GetEffectLean(int dt)
{
    travik::core::quaternion tilt;
    GetBankTiltRotation(tilt, true, true);
    travik::core::quaternion tremble;
    GetSurfaceTrembleRotation(dt, tremble, 1.0f);
    return appearanceQuatMul(tilt, tremble);
}

void RaceCar::UpdateCarSparks(int dt)
{
    // The volumes come with the particles' rules; a motorbike's sparks
    // lean with the bike.
    if ((m_modelFeatures & CARFLAG_TWO_WHEELER) == 0)
        return;
    // Computed once so that the four spark roots lean alike.
    const travik::core::quaternion lean = GetEffectLean(dt);
    for (int slot = 8; slot < WHEEL_EFFECT_SLOTS; ++slot)
        if (m_WheelEffectRoots[slot] != nullptr)
            m_WheelEffectRoots[slot]->setRotation(lean);
}

// --- damage, ambient --------------------------------------------------------

void RaceCar::UpdateDamageEffects(int)
{
    // Works on the change of state: m_DamageShown remembers whether the effects have been started,
    // so entering crash mode starts them once and leaving it stops them once.
    const bool crash = (m_collisionFlags & COLLISION_CRASH_MODE) != 0;
    if (!crash)
    {
        if (m_DamageShown)
        {
            playEffect(m_DamageEffectAnimator, "idle");
            playEffect(m_ImpactEffectAnimator, "idle");
            showEffect(m_DamageEffectNode, false);
            showEffect(m_ImpactEffectNode, false);
            m_DamageShown = false;
        }
        return;
    }
    // Without this return the start clips would restart on each frame of the crash.
    if (m_DamageShown)
        return;
    // The position is taken once, at the start of the crash; later changes of m_wallHit do not
    // move the flash.
    if (m_ImpactEffectNode != nullptr)
    {
        m_ImpactEffectNode->setPosition(m_wallHit.point);
        const travik::core::vector3df& direction = m_wallHit.normal;
        m_ImpactEffectNode->setRotation(
            travik::core::quaternion(travik::core::vector3df(0.0f, std::atan2(direction.y, direction.x), 0.0f)));
    }
    showEffect(m_DamageEffectNode, true);
    showEffect(m_ImpactEffectNode, true);
    playEffect(m_DamageEffectAnimator, "start");
    playEffect(m_ImpactEffectAnimator, "start");
    m_DamageShown = true;
}

void RaceCar::UpdateEffects(int)
{
    if (m_Look != nullptr && m_Look->raceState)
    {
        // Called before the shade test and the light colour below, which read m_ambientColor.
        UpdateCarAmbientColor(GetCurrentSpeed(false));
        // One channel under 0.95 is enough to count as shade, so a strongly coloured light counts
        // as well as a dark one.
        const bool shade = m_ambientColor[0] < 0.95f || m_ambientColor[1] < 0.95f || m_ambientColor[2] < 0.95f;
        float k = shade ? 0.75f : 1.0f;
        if (IsPlayerCar())
        {
            // Without a car light the shade is passed on as a switch with two fixed factors: 0.75
            // and 0 in the shade, 1 and 1 outside it.
            if (!m_Look->carLight)
            {
                if (m_Look->setCarInShadow)
                    m_Look->setCarInShadow(shade, shade ? 0.75f : 1.0f, shade ? 0.0f : 1.0f);
            }
            else
            {
                // With a car light the two-step factor gives way to a gradual one between 0.75 and
                // 1: a mean of 0.1 gives 0.85, and a mean of 0.25 or more gives 1.
                const float mean = (m_ambientColor[0] + m_ambientColor[1] + m_ambientColor[2]) / 3.0f;
                k = 0.75f + std::clamp(mean, 0.0f, 0.25f);
                if (m_Look->setLightColor)
                {
                    unsigned char color[4];
                    // Channels are clamped before scaling so that the byte cannot overflow; 0.5
                    // becomes 127, as the fraction is cut off.
                    for (int i = 0; i < 3; ++i)
                        color[i] = static_cast<unsigned char>(std::clamp(m_ambientColor[i], 0.0f, 1.0f) * 255.0f);
                    color[3] = 255;
                    m_Look->setLightColor(color, k);
                }
            }
        }
        // Scales the base ambient colour, not the current one, which enters only through k: a base
        // of 0.8 in the shade gives 0.8 * 0.75 = 0.6.
        const float tint[4] = {m_baseAmbientColor[0] * k, m_baseAmbientColor[1] * k, m_baseAmbientColor[2] * k,
                               1.0f};
        forEachMeshMaterial(m_MeshNodes[3] != nullptr ? m_MeshNodes[3] : m_MeshNodes[2],
                            [&](CMaterial& material) { CarSetDiffuseColor(material, tint); });
    }
    // Outside the race state check, so the driver is tinted in menus too. While the damage effect
    // is shown the driver turns white; UpdateDamageEffects sets that flag earlier in the same
    // frame.
    if (m_MeshNodes[kMeshDriver] != nullptr)
    {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float base[4] = {m_baseAmbientColor[0], m_baseAmbientColor[1], m_baseAmbientColor[2], 1.0f};
        forEachMeshMaterial(m_MeshNodes[kMeshDriver],
                            [&](CMaterial& material) { CarSetDiffuseColor(material, m_DamageShown ? white : base); });
    }
}

// --- nitro ------------------------------------------------------------------

int RaceCar::InitNitroEffects()
{
    CustomSceneManager* manager = appearanceSceneManager();
    if (m_Look != nullptr && manager != nullptr)
    {
        for (int i = 0; i < NITRO_FLAME_COUNT; ++i)
        {
            ISceneNode* parent = m_MeshNodes[kNitroParents[i]];
            // A flame that already exists is skipped, so calling this again does not stack a
            // second one on the same parent.
            if (parent == nullptr || m_nitroFlameNodes[i] != nullptr)
                continue;
            ISceneNode* node =
                manager->SceneMng_Construct(parent, kNitroFiles[i], true, nullptr, nullptr, nullptr, false);
            if (node == nullptr)
                continue;
            CustomAnimator* animator = CustomAnimator::createAnimator(node, kNitroFiles[i]).release();
            m_AppearanceNodes.Hold(node, animator);
            node->setVisible(false);
            m_nitroFlameNodes[i] = node;
            m_nitroFlameAnimators[i] = animator;
        }
    }
    // Comes after the flames are built, because it colours the nodes that exist at that moment.
    SetNitroColor(static_cast<eNitroLevel>(GetNitroLevel(false)));
    for (int side = 0; side < 2; ++side)
    {
        m_FlameParticles[side].Bind(nullptr);
        // Nodes 36 and 37 also carry the level flames (see kNitroParents), so fire particles and
        // flames leave the same exhausts.
        ISceneNode* parent = m_MeshNodes[36 + side];
        if (parent == nullptr || m_Look == nullptr || manager == nullptr)
            continue;
        ISceneNode* node = manager->SceneMng_Construct(parent, "Fire.bdae", true, nullptr, nullptr, nullptr, false);
        m_AppearanceNodes.Hold(node, nullptr);
        m_FlameParticles[side].Bind(node);
    }
    return 1;
}

void RaceCar::SetNitroColor(eNitroLevel level)
{
    static const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The range test guards the table index. Level 0, or a value outside the three levels, gets a
    // colour of all zeros.
    const float* color = level >= NITRO_LEVEL_1 && level <= NITRO_LEVEL_3 ? aNitroBoostColors[level] : none;
    for (ISceneNode* node : m_nitroFlameNodes)
        forEachCarMaterial(node, [&](CMaterial& material) { CarSetDiffuseColor(material, color); });
}

void RaceCar::SetNitroParticleVolume(int index, float volume)
{
    if (index >= 0 && index < 2)
        m_FlameParticles[index].SetVolume(volume, DeviceConfig::s_carParticleMultiplier);
}

// --- the frame --------------------------------------------------------------

void RaceCar::UpdateBodyReflection()
{
    if (m_Look == nullptr)
        return;
    const int kind = World().GetRaceKind();
    if (kind != 1 && kind != 2 && kind != 4)
        return;
    // The index last applied serves as a memory: the materials are walked when it changes, not on
    // each call.
    const int previous = m_BodyReflectionIndex;
    int index = previous;
    // Negative means that minReflection is left as it is. It is set to 0.8 when the car comes back
    // from the ferovin reflection and to 0.65 when it takes it on.
    float minReflection = -1.0f;
    if (!World().IsFerovinMode())
    {
        const int surface = m_wheels[0].surface;
        if (surface == previous)
            return;
        index = surface;
        if (previous == RaceCarSceneLook::FEROVIN_REFLECTION)
            minReflection = 0.8f;
    }
    else
    {
        // In ferovin mode the reflection does not depend on the road. It is applied once, not to
        // the player's car, and waits until a crashing car has recovered.
        if (IsPlayerCar() || previous == RaceCarSceneLook::FEROVIN_REFLECTION || m_crashType != CRASH_NONE)
            return;
        index = RaceCarSceneLook::FEROVIN_REFLECTION;
        minReflection = 0.65f;
    }
    // Stored before the range check, so a surface without a texture is remembered too and the next
    // call on it returns early.
    m_BodyReflectionIndex = index;
    // A surface without a reflection texture keeps the shown one.
    if (index < 0 || index >= RaceCarSceneLook::REFLECTION_TEXTURES)
        return;
    // The car's own surface textures; the scene's where the car has none.
    const boost::intrusive_ptr<ITexture>& reflection =
        m_SurfaceTextures[index] != nullptr ? m_SurfaceTextures[index] : m_Look->reflectionTextures[index];
    forEachCarMaterial(m_BodyRootNode != nullptr ? m_BodyRootNode : m_rootNode,
                       [&](CMaterial& material)
                       {
                           const boost::intrusive_ptr<travik::video::CMaterialRenderer>& renderer =
                               material.getMaterialRenderer();
                           if (renderer == nullptr)
                               return;
                           // The reflection goes into the second texture parameter, the first
                           // being the one findMarkedTexture reads for the paint. The search
                           // resumes right after the first: if that has id 2, it starts at 3. A
                           // material with a single texture is left as it is.
                           const std::uint16_t first = renderer->getParameterID(travik::video::ESPT_TEXTURE, 0);
                           const std::uint16_t second =
                               first != 0xFFFF
                                   ? renderer->getParameterID(travik::video::ESPT_TEXTURE,
                                                              static_cast<std::uint16_t>(first + 1))
                                   : 0xFFFF;
                           if (second != 0xFFFF && reflection != nullptr)
                               material.setParameter(second, 0u, reflection);
                           if (minReflection >= 0.0f && isReflective(material))
                               setMaterialFloat(material, "minReflection", minReflection);
                       });
}

void RaceCar::AppearanceGraphicUpdate(int dt)
{
    ISceneNode* body = m_BodyRootNode != nullptr ? m_BodyRootNode : m_rootNode;
    // The value stored per car starts at -1, so the first update writes the default of 10. The
    // contrast below works the same way.
    if (g_SpecularPower != m_SpecularPowerSet)
    {
        forEachCarMaterial(body,
                           [](CMaterial& material)
                           {
                               if (isReflective(material))
                                   setMaterialFloat(material, "SpecularPower", g_SpecularPower);
                           });
        m_SpecularPowerSet = g_SpecularPower;
    }
    if (g_Contrast != m_ContrastSet)
    {
        forEachCarMaterial(body,
                           [](CMaterial& material)
                           {
                               if (isReflective(material))
                                   setMaterialFloat(material, "Contrast", g_Contrast);
                           });
        m_ContrastSet = g_Contrast;
    }
    LogicCar::GraphicUpdate(dt);
    // InitParticles leaves all slots unbound when the car has no wheel effects, so slot 0 is
    // tested for the whole set.
    if (m_WheelParticles[0].IsBound())
        UpdateCarParticles(dt);
    // Has to run before UpdateEffects, which picks the driver's tint from m_DamageShown.
    UpdateDamageEffects(dt);
    if (EnableRaceSWF)
        UpdateCarTrails(dt);
    UpdateNitro(dt);
    UpdateLights();
    // The level of detail and the light flags are settled before UpdateMeshes, which chooses the
    // visible parts from them.
    UpdateLOD();
    UpdateMeshes(dt);
    // Needs both the device setting and a model with damage morphs.
    if (DeviceConfig::s_useCarMorphMesh && (m_carFlags & CARFLAG_DAMAGE_MORPH) != 0)
        UpdateCarDamage();
    UpdateEffects(dt);
    if ((m_carFlags & CARFLAG_RIDER_ANIMATION) != 0)
        UpdateMotoDriver(dt);
    UpdateRankTexture();
}
