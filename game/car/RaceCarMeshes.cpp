// The race car's model parts: found by name once, then shown or hidden
// every frame by level of detail, view, lights, damage and owner; the
// wheels turned and spun, the body placed, the shadow and the opponents'
// rank marker kept up to date; and the morph targets that damage and the
// rider's poses move.
#include "game/car/RaceCar.h"

#include "engine/collada/CColladaMorphingMesh.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/CVertexStreams.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/level/SceneHelper.h"

#include <cstring>

#include <algorithm>
#include <cmath>

using travik::core::quaternion;
using travik::core::vector3df;
using travik::scene::ISceneNode;

namespace
{
constexpr float MESH_PI = 3.14159265f;
constexpr std::uint32_t MESH_ANIMATE_ONLY_VISIBLE = 0x400;
// Whether hidden parts animate once more before they stop.
int EnableAnimateNotVisible = 1;

// A null node counts as hidden, so a part that the model lacks needs no test of its own.
bool meshVisible(const ISceneNode* node)
{
    return node != nullptr && (node->getFlags() & ISceneNode::ESNF_VISIBLE) != 0;
}

// Hiding takes two calls. The call that turns a visible node off also clears the 0x400 bit, so the
// node can still animate; the next call that finds it already hidden sets the bit. Showing a node
// leaves the bit as it was.
void meshApplyVisibility(ISceneNode* node, bool visible)
{
    if (node == nullptr)
        return;
    if (meshVisible(node) != visible)
    {
        node->setVisible(visible);
        if (!visible && EnableAnimateNotVisible != 0)
            node->setFlags(node->getFlags() & ~MESH_ANIMATE_ONLY_VISIBLE);
    }
    else if (!visible)
        node->setFlags(node->getFlags() | MESH_ANIMATE_ONLY_VISIBLE);
}

int meshRaceKind(const CarRaceWorld& world)
{
    return world.GetRaceKind();
}

// The position plus one of the name in the morph record's target names, 0
// when absent; the names are read from the database the root was built from.
std::uint32_t meshMorphTargetInDatabase(const travik::collada::CRootSceneNode& root,
                                        const travik::collada::CMorphingMesh& mesh, const std::string& name)
{
    const travik::collada::CResFile* file = root.getDatabase().getResFile();
    const travik::collada::SMorph* record = mesh.getMorphRecord();
    if (file == nullptr || record == nullptr)
        return 0;
    // Position k is returned as k + 1 because weight 0 belongs to the base shape and 0 also has to
    // mean "not found". With the names {"a", "b"}, a search for "b" gives 2.
    const auto names = file->get(record->targetNames);
    for (std::size_t k = 0; k < names.size(); ++k)
    {
        const char* text = file->getString(names[k]);
        if (text != nullptr && name == text)
            return static_cast<std::uint32_t>(k + 1);
    }
    return 0;
}

std::uint32_t meshMorphTarget(const travik::collada::CRootSceneNode& root,
                              const travik::collada::CMorphingMesh* mesh, const std::string& name)
{
    if (mesh == nullptr)
        return 0;
    // When s_findMorphTarget is set it replaces the database lookup completely. It must follow the
    // same numbering, as callers take 0 for a missing target.
    return RaceCar::s_findMorphTarget ? RaceCar::s_findMorphTarget(*mesh, name)
                                      : meshMorphTargetInDatabase(root, *mesh, name);
}
} // namespace

std::function<std::uint32_t(const travik::collada::CMorphingMesh&, const std::string&)> RaceCar::s_findMorphTarget;

// A name's position here is its index in m_MeshNodes, and InitMeshNodes and UpdateMeshes use those
// indices as bare numbers. Inserting or moving a name shifts every rule after it. Each group of
// four wheels runs FL, FR, BL, BR, which lets a base index plus 0 to 3 select a wheel.
const char* const RaceCar::CAR_MESH_NAMES[CAR_MESH_COUNT] = {
    "BoxRes",          "LowRes",          "FullRes",         "HiRes",           "Interior",
    "InteriorBack",    "Seats",           "SeatsBack",       "Driver",          "Rim_FL",
    "Rim_FR",          "Rim_BL",          "Rim_BR",          "Wheel_FL",        "Wheel_FR",
    "Wheel_BL",        "Wheel_BR",        "RimHiRes_FL",     "RimHiRes_FR",     "RimHiRes_BL",
    "RimHiRes_BR",     "WheelHiRes_FL",   "WheelHiRes_FR",   "WheelHiRes_BL",   "WheelHiRes_BR",
    "GlowHead",        "GlowReverse",     "GlowStop",        "LightsHeadOn",    "GlassLights",
    "LightsStopOn",    "ShadowPlane",     "ParticleWheelFL", "ParticleWheelFR", "ParticleWheelBL",
    "ParticleWheelBR", "ParticleFireL",   "ParticleFireR",   "BrakeL",          "BrakeR",
    "Rank",            "GlassLights",     "Damage_Effect",
};

bool RaceCar::isMotorbikeWithRider() const
{
    const CarManager* cars = CarManager::Peek();
    // The catalogue index is checked against both ends before the lookup, so a car without a
    // catalogue entry counts as having no rider.
    return cars != nullptr && m_catalogueIndex >= 0 && m_catalogueIndex < cars->GetCarCount() &&
           cars->GetCarInfo(m_catalogueIndex, 18) == 1;
}

int RaceCar::InitMeshNodes()
{
    // Without a root, or for a name that is not found, the slot is null; later code tests each
    // slot before using it.
    for (int i = 0; i < CAR_MESH_COUNT; ++i)
        m_MeshNodes[i] = m_rootNode != nullptr ? m_rootNode->getSceneNodeFromName(CAR_MESH_NAMES[i]) : nullptr;
    // The shadow plane, soft shadow and head glow of the game's effects.
    InitMeshFxNodes();
    // Rendering layers of the parts' meshes.
    for (int i = 0; i < CAR_MESH_COUNT; ++i)
    {
        ISceneNode* node = m_MeshNodes[i];
        ISceneNode* mesh = node != nullptr ? node->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH) : nullptr;
        if (mesh == nullptr)
            continue;
        // Parts outside the cases below stay on layer -1, the rims among them. The interior, seats
        // and driver (4 to 8) get 1, the wheels but not their rims get 0, and the rank marker (40)
        // gets -2.
        int layer = -1;
        if (i >= 4 && i <= 8)
            layer = 1;
        else if ((i >= 13 && i <= 16) || (i >= 21 && i <= 24))
            layer = 0;
        mesh->setRenderingLayer(i == 40 ? -2 : layer);
    }
    const int menu = World().GetCurrentMenu();
    // The wheel set is chosen once, from the level of detail at this moment, so m_lod must be set
    // before this call.
    const bool hiResWheels = m_lod == 3 && !(menu >= MENU_RACE_TRACK_PREVIEW && menu <= MENU_RACE_JUMP);
    // The bases select the matching rim and wheel in either set: for i = 2 the high-detail pair is
    // 17 + 2 = 19 and 21 + 2 = 23, both BL, and the normal pair is 11 and 15.
    const int rimBase = hiResWheels ? 17 : 9;
    const int wheelBase = hiResWheels ? 21 : 13;
    for (int i = 0; i < 4; ++i)
    {
        ISceneNode* wheel = m_MeshNodes[wheelBase + i];
        m_wheels[i].wheelNode = wheel;
        m_WheelRimNodes[i] = m_MeshNodes[rimBase + i];
        // The model's own wheel height is kept because UpdateMeshes writes it back to the node
        // every frame.
        m_wheels[i].nodeHeight = wheel != nullptr ? wheel->getPosition().y : 0.0f;
    }
    return 1;
}

int RaceCar::InitMeshMorph()
{
    // Having no morphs is not a failure: these early exits also return 1 and leave the morph slots
    // as they were.
    if ((m_carFlags & 8u) == 0 || !DeviceConfig::s_useCarMorphMesh)
        return 1;
    auto* root = dynamic_cast<travik::collada::CRootSceneNode*>(m_rootNode);
    if (root == nullptr)
        return 1;
    for (int lod = 1; lod <= 3; ++lod)
    {
        // The cast gives null for a mesh that is absent or of another type, and UpdateCarDamage
        // then skips that level. Level 0 is not looked up, so the simplest body shows no damage.
        auto* mesh = dynamic_cast<travik::collada::CMorphingMesh*>(
            root->getMorphingMesh(GetCarMorphingMeshName(static_cast<eLOD>(lod)).c_str()));
        m_MorphMeshes[lod] = mesh;
        if (mesh == nullptr)
            continue;
        for (int part = 0; part < 2; ++part)
            m_DamageMorphTargets[lod][part] = static_cast<int>(
                meshMorphTarget(*root, mesh, GetCarMorphingSubMeshName(static_cast<eLOD>(lod), static_cast<eCarDamage>(part))));
    }
    if (isMotorbikeWithRider())
    {
        auto* rider = dynamic_cast<travik::collada::CMorphingMesh*>(root->getMorphingMesh("Driver-mesh-morpher"));
        m_MorphMeshes[MORPH_RIDER_SLOT] = rider;
        if (rider != nullptr)
            for (int pose = 0; pose < 12; ++pose)
                m_DriverMorphTargets[pose] =
                    static_cast<int>(meshMorphTarget(*root, rider, GetCarMorphingSubMeshName(static_cast<eMotoDriver>(pose))));
    }
    return 1;
}

void RaceCar::UpdateCarDamage()
{
    for (int part = 0; part < 2; ++part)
    {
        // Bit 0 marks part 0 and bit 1 marks part 1. The bits are only read here, not cleared.
        if ((m_damageChanged & (1u << part)) == 0)
            continue;
        // All three levels get the weight, not just the one on show, so a later change of level
        // finds the damage already applied.
        for (int lod = 1; lod <= 3; ++lod)
        {
            // Target 0 is the body's base: a missing target changes nothing.
            const int target = m_DamageMorphTargets[lod][part];
            if (m_MorphMeshes[lod] != nullptr && target > 0)
                m_MorphMeshes[lod]->setWeight(static_cast<std::uint32_t>(target), m_damageWeight[part]);
        }
    }
}

// Here d is a squared distance, as UpdateLOD passes it, so the table must hold squared limits,
// largest first. With limits of 90000, 40000 and 10000, a car 200 units away gives d = 40000,
// which is not above the second limit, and gets level 1. The result runs from -1, which hides the
// car, to 2; level 3 never comes from distance.
int RaceCar::CalculateLOD(float d)
{
    // An unknown device type is clamped to the nearest row, which keeps the table index in range.
    const int row = std::clamp(DeviceConfig::s_DeviceType, 0, DeviceConfig::DEVICE_TYPE_COUNT - 1);
    const float* lod = DeviceConfig::aLODTable[row];
    if (d > lod[0])
        return -1;
    if (d > lod[1])
        return 0;
    if (d > lod[2])
        return 1;
    return 2;
}

void RaceCar::UpdateLOD()
{
    // A car without a race keeps its level; the main menu sets its car's.
    if (m_scene == nullptr)
        return;
    const Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
    // Without a camera there is no distance to measure, so the previous level stays.
    if (camera == nullptr || camera->GetCameraNode() == nullptr)
        return;
    // The player's car takes a fixed level per device. A car in crash mode that last collided with
    // the player gets level 2 at any distance, so the wreck stays detailed. The rest go by
    // distance.
    if (IsPlayerCar())
        m_lod = DeviceConfig::s_GameplayCarLOD;
    else if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0 && m_lastCollidedCar != nullptr &&
             m_lastCollidedCar->IsPlayerCar())
        m_lod = 2;
    else
        m_lod = CalculateLOD(m_position.getDistanceFromSQ(camera->GetCameraNode()->getAbsolutePosition()));
}

// This is the product of a spin about x and a turn about y, written out with half angles in the
// order x, y, z, w. With steer 0 it reduces to BackRimRotation, and with spin 0 to
// FrontWheelRotation, so rim and wheel agree on the steering.
quaternion RaceCar::FrontRimRotation(float frontSpin, float steer)
{
    const float a = -frontSpin / 2.0f;
    const float b = steer / 2.0f;
    return quaternion(std::sin(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a) * std::sin(b),
                      std::cos(a) * std::cos(b));
}

quaternion RaceCar::BackRimRotation(float rearSpin)
{
    const float c = -rearSpin / 2.0f;
    return quaternion(std::sin(c), 0.0f, 0.0f, std::cos(c));
}

quaternion RaceCar::FrontWheelRotation(float steer)
{
    const float b = steer / 2.0f;
    return quaternion(0.0f, std::sin(b), 0.0f, std::cos(b));
}

// The two factors are 20 and 45 degrees in radians. A drifting player's wheels use the larger one
// unless counter-steering, and the shown drift angle is then subtracted. With a ratio of 1, no
// counter-steer and a drift angle of 30 degrees, the result is 45 - 30 = 15 degrees, about 0.262.
float RaceCar::ComputeMeshSteeringAngle() const
{
    if (World().GetCurrentMenu() == MENU_RACE_COUNTDOWN)
        return 0.0f;
    const float r = GetSteeringAngleRatio();
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER)
    {
        const float base = IsDriftCounterSteer() ? r * 0.34906587f : r * 0.7853982f;
        // The shown drift angle is in degrees.
        return base + m_driftVisualRotation * MESH_PI / -180.0f;
    }
    return r * 0.34906587f;
}

void RaceCar::DisplayDriver(bool show)
{
    // The flag must be stored as well as applied, because UpdateMeshes works out the driver's
    // visibility again from it on its next full pass.
    m_DriverVisible = show;
    if (m_MeshNodes[8] != nullptr)
        m_MeshNodes[8]->setVisible(show);
}

void RaceCar::UpdateMeshes(int dt)
{
    CarRaceWorld& world = World();
    const int kind = meshRaceKind(world);
    const bool raceView = kind == 1 || kind == 2 || kind == 4;
    bool visible = m_Shown != 0;
    if (raceView && visible)
    {
        const Camera* camera = Game::s_pInstance != nullptr ? Game::s_pInstance->GetCamera() : nullptr;
        // The view test is made only in the race views; elsewhere m_Shown alone decides.
        if (camera != nullptr && m_rootNode != nullptr)
            visible = camera->IsInViewFrustrum(m_rootNode->getTransformedBoundingBox());
    }
    if (m_lod == -1 || !visible)
    {
        // A car too far away or out of view has its parts hidden and skips all the placing below,
        // so wheels, body and marker keep their last transforms until it is drawn again.
        for (ISceneNode* node : m_MeshNodes)
            if (node != nullptr && meshVisible(node))
                node->setVisible(false);
        return;
    }
    const bool player = IsPlayerCar();
    const bool detailed = m_lod == 2 || m_lod == 3;
    const bool hiResWheels = m_lod == 3 && !raceView;
    const bool normalWheels = detailed && !hiResWheels;
    // Bits 16 and 32 override bits 1 and 2: flags of 1 light the head lamps, while 17 keeps them
    // dark.
    const bool headLights = (m_lightFlags & 1u) != 0 && (m_lightFlags & 16u) == 0;
    const bool brakeLights = (m_lightFlags & 2u) != 0 && (m_lightFlags & 32u) == 0;
    const bool interior = (m_lightFlags & 8u) != 0 || (m_carFlags & 16u) != 0;
    const bool hasShadow = m_ShadowNode != nullptr || m_ShadowMorphNode != nullptr;
    const int raceType = world.GetRaceType();
    const bool rankRaces = raceType == RACE_NORMAL || raceType == RACE_LAST_MAN_STANDING;
    // The track's record keeps the stop lamps lit (and the soft shadow off).
    const bool trackStopLights = m_Look != nullptr && m_Look->stopLightsOn;
    // This must be read before the loop, which overwrites the marker's visibility; the rank code
    // at the end needs the state of the previous frame.
    const bool rankWasVisible = m_MeshNodes[40] != nullptr && meshVisible(m_MeshNodes[40]);
    for (int i = 0; i < CAR_MESH_COUNT; ++i)
    {
        // At most one of the bodies 0 to 3 passes, the one whose index equals the level. The chain
        // depends on its order, since each upper bound relies on the tests before it to exclude
        // lower indices.
        bool rule = false;
        if (i <= 3)
            rule = m_lod == i;
        else if (i <= 7)
            rule = detailed && (interior || player);
        else if (i == 8)
            rule = (raceView && m_DriverVisible) || (detailed && m_DriverVisible && interior) || (player && m_lod == 2);
        else if (i <= 16)
            rule = normalWheels;
        else if (i <= 24)
            rule = hiResWheels;
        else if (i == 25 || i == 28)
            rule = detailed && headLights;
        else if (i == 26)
            rule = false;
        else if (i == 27)
            rule = detailed && brakeLights;
        else if (i == 29)
            rule = m_lod == 3;
        else if (i == 30)
            rule = detailed && (brakeLights || (m_meshInRaceState && trackStopLights));
        else if (i == 31)
            rule = detailed && !hasShadow;
        else if (i <= 37)
            rule = detailed;
        else if (i <= 39)
            rule = m_lod >= 1;
        else if (i == 40)
            rule = raceView && !player && rankRaces;
        else
            rule = detailed;
        // This is not final for every part: the shadow step can still change 31 and the rank step
        // can show 40 again.
        meshApplyVisibility(m_MeshNodes[i], rule);
    }

    // Steering and body.
    const float steer = ComputeMeshSteeringAngle();
    if (m_BodyRootNode != nullptr)
    {
        // The position is rebuilt from the rest height each frame, so the offset does not add up
        // over time.
        m_BodyRootNode->setPosition(vector3df(0.0f, m_BodyRestHeight + m_BodyVerticalOffset, 0.0f));
        m_BodyRootNode->setRotation(m_displayTilt);
    }
    if (raceView && normalWheels)
    {
        const quaternion frontRim = FrontRimRotation(m_frontWheelSpin, steer);
        const quaternion backRim = BackRimRotation(m_rearWheelSpin);
        const quaternion frontWheel = FrontWheelRotation(steer);
        // Front rims both spin and steer, rear rims only spin, and the front wheels only steer.
        // The rear wheels, 15 and 16, get no rotation here.
        for (int i : {9, 10})
            if (m_MeshNodes[i] != nullptr)
                m_MeshNodes[i]->setRotation(frontRim);
        for (int i : {11, 12})
            if (m_MeshNodes[i] != nullptr)
                m_MeshNodes[i]->setRotation(backRim);
        for (int i : {13, 14})
            if (m_MeshNodes[i] != nullptr)
                m_MeshNodes[i]->setRotation(frontWheel);
        for (int w = 0; w < 4; ++w)
        {
            auto* wheel = static_cast<ISceneNode*>(m_wheels[w].wheelNode);
            if (wheel == nullptr)
                continue;
            // Only the height is reset; x and z stay as the node has them. The rim then takes the
            // whole position, which keeps it centred in its wheel.
            vector3df pos = wheel->getPosition();
            pos.y = m_wheels[w].nodeHeight;
            wheel->setPosition(pos);
            if (m_WheelRimNodes[w] != nullptr)
                m_WheelRimNodes[w]->setPosition(pos);
        }
    }

    // Shadow.
    const bool rootVisible = m_rootNode != nullptr && meshVisible(m_rootNode);
    if (hasShadow && detailed && rootVisible)
    {
        ISceneNode* shadow = m_ShadowNode != nullptr ? m_ShadowNode : m_ShadowMorphNode;
        shadow->setVisible(true);
    }
    else if (m_MeshNodes[31] != nullptr)
    {
        // The plane shows only while the car is less than 150 units above the ground and not in
        // crash mode. This replaces the loop's result, and it also covers a car with a soft shadow
        // whose level is below 2, since the branch above asks for a detailed car.
        const bool near = m_position.y - m_groundHeight < 150.0f && (m_collisionFlags & COLLISION_CRASH_MODE) == 0;
        m_MeshNodes[31]->setVisible(near);
        if (kind != 0 && !trackStopLights && m_CarShadowNode != nullptr && player)
        {
            m_CarShadowNode->setVisible(m_lod >= 2 && near);
            // The shadow node is refreshed only when it has just been shown, which saves the work
            // for a car in the air or at low detail.
            if (m_lod >= 2 && near)
                UpdateCarShadowNode();
        }
        else if (m_CarShadowNode != nullptr)
            m_CarShadowNode->setVisible(false);
    }

    // Rank marker.
    ISceneNode* rank = m_MeshNodes[40];
    // A marker whose rule has just turned false is not dropped at once: while the timer is above
    // 0, the code below shows it again and takes dt off. After 3000 ms this test succeeds, the
    // marker stays hidden and the timer is refilled for the next time. Leaving the race view or
    // being the player's car ends it immediately.
    if (rank == nullptr || (!meshVisible(rank) && (!rankWasVisible || m_RankChangeTimer <= 0)) || !raceView ||
        player)
    {
        m_RankChangeTimer = 3000;
        return;
    }
    if (rankWasVisible && !meshVisible(rank))
    {
        rank->setVisible(true);
        m_RankChangeTimer -= dt;
    }
    Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* scene = game != nullptr ? game->GetSceneManager() : nullptr;
    const travik::scene::ICameraSceneNode* camera = scene != nullptr ? scene->getActiveCamera() : nullptr;
    if (camera != nullptr)
        PlaceRankMarker(camera->getAbsolutePosition(), camera->getTarget());
}

void RaceCar::PlaceRankMarker(const vector3df& cameraPos, const vector3df& cameraTarget)
{
    ISceneNode* rank = m_MeshNodes[40];
    if (rank == nullptr)
        return;
    vector3df d = cameraTarget - cameraPos;
    d.y = 0.0f;
    // A camera looking straight down leaves no horizontal direction, so the zero vector is kept
    // rather than normalized.
    if (d.x != 0.0f || d.z != 0.0f)
        d.normalize();
    vector3df v = GetWorldToLocalVec(vector3df(0.0f, 0.0f, -1.0f));
    v.y = 0.0f;
    if (v.x != 0.0f || v.z != 0.0f)
        v.normalize();
    // Rounding can push the product of two unit vectors just past 1, for which acos would return
    // NaN; the clamp prevents that.
    const float s = std::clamp(v.z * d.x + v.x * d.z, -1.0f, 1.0f);
    const float angle = std::acos(s);
    // The marker grows with distance to stay readable: the scale is 1 at 1000 units and 7000 * 1.5
    // / 7000 + 1 = 2.5 at 8000. Closer than 1000 it drops below 1, to about 0.79 at the camera.
    const float k = (m_position.getDistanceFrom(cameraPos) - 1000.0f) * 1.5f / 7000.0f + 1.0f;
    rank->setScale(vector3df(k, k, 0.0f));
    // As acos gives 0 to pi, the yaw stays within a quarter turn either way; s = 0 gives no turn
    // and s = 1 gives pi / 2.
    rank->setRotation(quaternion(vector3df(0.0f, MESH_PI / 2.0f - angle, 0.0f)));
}

// Gives the largest positive x and z over all vertices, enlarged by a fifth, as half sizes
// measured from the model's origin. Negative coordinates never count, so the result suits a model
// centred on that origin. A vertex at x = 80 gives 96; a node without a mesh gives 0 for both.
void getCarShadowBox(ISceneNode* node, float& x, float& z)
{
    x = 0.0f;
    z = 0.0f;
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(SceneHelper::GetMeshFromNode(node));
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = meshNode != nullptr ? meshNode->getMesh() : nullptr;
    if (mesh == nullptr)
        return;
    for (std::uint32_t b = 0; b < mesh->getMeshBufferCount(); ++b)
    {
        const boost::intrusive_ptr<travik::scene::CMeshBuffer> buffer = mesh->getMeshBuffer(b);
        if (buffer == nullptr || buffer->vertexStreams == nullptr)
            continue;
        const travik::video::CVertexStreams& streams = *buffer->vertexStreams;
        const travik::video::SVertexStream* stream = streams.getStream(travik::video::EVA_POSITION);
        // Only float positions with at least three components can be read as below, and a stride
        // of 0 would divide by zero further down. Other buffers are skipped and the rest still
        // count.
        if (stream == streams.EndOfStreams || stream->Buffer == nullptr ||
            stream->ValueType != travik::video::EVAVT_FLOAT || stream->ComponentCount < 3 || stream->Stride == 0)
            continue;
        // Only the vertices that lie inside the buffer are read.
        const std::uint64_t size = stream->Buffer->getSize();
        const std::uint64_t need = stream->Offset + 3 * sizeof(float);
        // The sizes are unsigned, so without this test size - need would wrap to a huge count.
        if (need > size)
            continue;
        // The last vertex needs only its 12 bytes, not a full stride. With size 100, offset 0 and
        // stride 32, (100 - 12) / 32 + 1 = 3 vertices fit, the last ending at byte 76.
        const std::uint64_t readable = (size - need) / stream->Stride + 1;
        const std::uint64_t count = std::min<std::uint64_t>(readable, streams.VertexCount);
        const travik::video::SVertexStream::SMapBuffer<const void> data(*stream, travik::video::EBRMA_READ);
        const auto* bytes = static_cast<const std::uint8_t*>(data.get());
        if (bytes == nullptr)
            continue;
        for (std::uint64_t i = 0; i < count; ++i)
        {
            float p[3];
            std::memcpy(p, bytes + i * stream->Stride, sizeof p);
            x = std::max(x, p[0]);
            z = std::max(z, p[2]);
        }
    }
    x *= 1.2f;
    z *= 1.2f;
}
