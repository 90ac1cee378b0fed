#include "game/car/RaceCar.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/device/IDevice.h"
#include "engine/io/CLimitReadFile.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/base/GameConstants.h"
#include "game/car/CarControl.h"
#include "game/catalog/CarManager.h"
#include "game/car/CarPaint.h"
#include "game/car/TrafficCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/TrophyManager.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/SceneHelper.h"
#include "game/level/NavLineManager.h"
#include "game/level/CollectibleItem.h"
#include "game/level/SceneObjectManager.h"
#include "game/catalog/TrackManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using travik::core::vector3df;

namespace
{
// The catalogue's info words read here.
constexpr int INFO_CHOSEN_COLOR = 42;
constexpr int INFO_COLOR_COUNT = 58;
constexpr int INFO_FIRST_COLOR = 59;
// The paint page's custom scheme: its colours are info 89 to 91, the words
// of triplet 10, whatever number of preset triplets the record has.
constexpr int CUSTOM_COLOR_INDEX = 10;

// The record's words hold triplets 0 to 10 (59 to 91) only: a colour count
// above that (a damaged pack) opens no triplet past the record's end.
bool readableColorIndex(int index, int count)
{
    return count > 0 && index >= 0 && index <= CUSTOM_COLOR_INDEX && (index < count || index == CUSTOM_COLOR_INDEX);
}
// The car whose catalogue colours are painted as they stand.
constexpr int UNPREPARED_COLOR_CAR_ID = 22;

bool raceCarAborted(const std::atomic<bool>* abort)
{
    return abort != nullptr && abort->load(std::memory_order_acquire);
}

// The car's model is loaded with the texture names as its files give them
// (the paint finds its body texture by the "_Body" in its name and names
// the mask after it) and without the mipmap-free variants. The usual
// upper-case names come back once the textures are found; a construction
// that stops early puts both switches back as well.
struct RaceCarTextureNaming
{
    RaceCarTextureNaming()
    {
        AppHost::m_TextureHashnameUpper = false;
        AppHost::m_CheckForMipmap = false;
    }
    ~RaceCarTextureNaming()
    {
        AppHost::m_TextureHashnameUpper = true;
        AppHost::m_CheckForMipmap = DeviceConfig::s_isLowResScreen;
    }
    RaceCarTextureNaming(const RaceCarTextureNaming&) = delete;
    RaceCarTextureNaming& operator=(const RaceCarTextureNaming&) = delete;
};


} // namespace

RaceCar::RaceCar(int catalogueIndex, CarRaceWorld* scene, int slot, bool player, eControlType control, int* tuning,
                 int sponsor)
    : RaceCar(catalogueIndex, scene, slot, player, control, !player, true, tuning, sponsor, nullptr, nullptr)
{
}

RaceCar::RaceCar(int catalogueIndex, CarRaceWorld* scene, int slot, bool player, eControlType control,
                 bool opponent, bool decals, int* tuning, int sponsor, const RaceCarNetInfo* netInfo,
                 const std::atomic<bool>* abort)
    : LogicCar(CARTYPE_CAR, catalogueIndex, scene, slot, control, tuning, 0), m_slot(slot), m_sponsor(sponsor),
      m_IsOpponent(opponent), m_Decals(decals)
{
    m_isPlayerCar = player ? 1 : 0;
    m_catalogueIndex = catalogueIndex;
    InitLives();
    if (netInfo != nullptr)
    {
        const std::size_t n = std::min<std::size_t>(netInfo->name.size(), sizeof m_PlayerName - 1);
        std::memcpy(m_PlayerName, netInfo->name.data(), n);
        m_PlayerName[n] = '\0';
    }
    const RaceCarTextureNaming naming;
    // Step by step; a set abort flag ends the construction at once.
    InitCar(catalogueIndex);
    if (raceCarAborted(abort))
    {
        m_constructionAborted = true;
        return;
    }
    const CarManager* cars = CarManager::Peek();
    const int count = cars != nullptr ? cars->GetCarInfo(catalogueIndex, INFO_COLOR_COUNT) : 0;
    if (count <= 0)
    {
        std::copy(std::begin(DEFAULT_COLORS), std::end(DEFAULT_COLORS), m_Colors);
    }
    else
    {
        // Menu cars have no race scene.
        const bool oneModel = scene != nullptr && scene->ForcesOneCarModel();
        m_ColorIndex = ChooseColorIndex(catalogueIndex, slot, player, scene != nullptr, oneModel);
        GetCatalogueColors(catalogueIndex, m_ColorIndex, m_Colors);
        if (netInfo != nullptr && netInfo->hasColors)
            std::copy(std::begin(netInfo->colors), std::end(netInfo->colors), m_Colors);
        const int id = cars->GetCarInfo(catalogueIndex, 0);
        if (id != UNPREPARED_COLOR_CAR_ID)
            for (std::int32_t& c : m_Colors)
                c = PrepareCarColor(c);
    }
    if (raceCarAborted(abort))
    {
        m_constructionAborted = true;
        return;
    }
    // The model's parts, textures, effects and paint; a car without a model
    // has none of them.
    if (m_rootNode != nullptr)
        InitModelParts(slot, m_CarMeshCached);
    // The steps after the paint, each ended early by the abort flag.
    const std::function<void()> steps[] = {
        [this] { InitCarShadow(); },         [this] { InitSurfaceTextures(); },
        [this] { InitBodyRootNode(); },      [this] { UseHiResBodyMaterials(); },
        [this] { InitMenuBodyMaterials(); },
    };
    for (const std::function<void()>& step : steps)
    {
        if (raceCarAborted(abort))
        {
            m_constructionAborted = true;
            return;
        }
        step();
    }
    if (raceCarAborted(abort))
        m_constructionAborted = true;
}

RaceCar::RaceCar() : LogicCar(CARTYPE_CAR, 0, nullptr, 0, CONTROL_TYPE_NONE, nullptr, 0) {}

int RaceCar::ChooseColorIndex(int catalogueIndex, int slot, bool player, bool inRace, bool oneCarModel)
{
    const CarManager* cars = CarManager::Peek();
    const int count = cars != nullptr ? cars->GetCarInfo(catalogueIndex, INFO_COLOR_COUNT) : 0;
    int index = count > 0 ? getRand(0, count - 1) : 0;
    if (!inRace || player)
        index = 0;
    if (oneCarModel)
        index = slot;
    if (slot == 0)
        index = cars != nullptr ? cars->GetCarInfo(catalogueIndex, INFO_CHOSEN_COLOR) : 0;
    // A colour index is read only within the record's list or as the
    // custom scheme.
    if (!readableColorIndex(index, count))
        index = 0;
    return index;
}

void RaceCar::GetCatalogueColors(int catalogueIndex, int k, std::int32_t (&out)[3])
{
    const CarManager* cars = CarManager::Peek();
    const int count = cars != nullptr ? cars->GetCarInfo(catalogueIndex, INFO_COLOR_COUNT) : 0;
    if (!readableColorIndex(k, count))
    {
        std::copy(std::begin(DEFAULT_COLORS), std::end(DEFAULT_COLORS), out);
        return;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = cars->GetCarInfo(catalogueIndex, INFO_FIRST_COLOR + 3 * k + i) & 0xFFFFFF;
}

std::int32_t RaceCar::PrepareCarColor(std::int32_t rgb)
{
    std::uint8_t c[3] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                         static_cast<std::uint8_t>(rgb)};
    PreparePaintColor(c);
    return (c[0] << 16) | (c[1] << 8) | c[2];
}

void RaceCar::RepaintScheme(int k)
{
    const CarManager* cars = CarManager::Peek();
    if (cars == nullptr || k < 0 || k > 10 || m_catalogueIndex < 0 || m_catalogueIndex >= cars->GetCarCount())
        return;
    const bool prepared = cars->GetCarInfo(m_catalogueIndex, 0) != UNPREPARED_COLOR_CAR_ID;
    for (int i = 0; i < 3; ++i)
    {
        const std::int32_t c = cars->GetCarInfo(m_catalogueIndex, INFO_FIRST_COLOR + 3 * k + i) & 0xFFFFFF;
        m_Colors[i] = prepared ? PrepareCarColor(c) : c;
    }
    m_ColorIndex = k;
    PaintCar();
}

void RaceCar::InitCar(int catalogueIndex)
{
    BaseCar::InitCar(catalogueIndex);
    const CarManager* cars = CarManager::Peek();
    const auto info = [&](int word) { return cars != nullptr ? cars->GetCarInfo(catalogueIndex, word) : 0; };
    m_modelFeatures = 0;
    if (info(12) == 1)
        m_modelFeatures |= 2;
    if (info(15) == 1)
        m_modelFeatures |= 4;
    if (info(13) == 1)
        m_modelFeatures |= 1;
    if (info(18) == 1)
        m_modelFeatures |= 32;
    if (info(17) == 1)
        m_modelFeatures |= 16;
    if (info(16) != 0)
        m_modelFeatures |= 8;
    // The short name: the pack's file name without folders and extension.
    if (cars != nullptr)
    {
        std::string name = cars->GetPackFilename(catalogueIndex);
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
        const std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name.erase(dot);
        m_Name = name;
        // The mesh files lie beside the pack: its path without extension.
        std::string base = cars->GetPackFilename(catalogueIndex);
        const std::size_t baseSlash = base.find_last_of("/\\");
        const std::size_t baseDot = base.find_last_of('.');
        if (baseDot != std::string::npos && (baseSlash == std::string::npos || baseDot > baseSlash))
            base.erase(baseDot);
        m_MeshBasePath = base;
    }
    LoadCarModel();
}

std::string RaceCar::MeshFileName(const std::string& basePath, bool hiRes, bool inRace, bool morphing)
{
    if (hiRes)
        return basePath + (inRace && morphing ? "_HiRes.bdae" : "_HiResNoMorph.bdae");
    return basePath + (inRace && morphing ? ".bdae" : "_NoMorph.bdae");
}

void RaceCar::LoadCarModel()
{
    Game* game = Game::s_pInstance;
    travik::IDevice* device = game != nullptr ? game->GetDevice() : nullptr;
    travik::io::IFileSystem* files = device != nullptr ? device->getFileSystem() : nullptr;
    if (m_MeshBasePath.empty() || files == nullptr || device->getVideoDriver() == nullptr)
        return;
    travik::collada::CResFileManager* held = travik::collada::CResFileManager::Inst;
    if (m_IsOpponent && held != nullptr)
        m_CarMeshCached = held->get((m_MeshBasePath + ".bdae").c_str(), false) != nullptr ||
                          held->get((m_MeshBasePath + "_NoMorph.bdae").c_str(), false) != nullptr;
    // A race names its look while it builds its cars; the menus have none.
    const RaceCarSceneLook* look = m_scene != nullptr ? RaceCarSceneLook::s_current : nullptr;
    const bool inRace = look != nullptr && look->raceState;
    const bool hiRes = game->UseHiResCarMeshType(!m_IsOpponent);
    const bool morphing =
        (m_modelFeatures & 32u) != 0 || (DeviceConfig::s_useCarMorphMesh && (m_modelFeatures & 8u) != 0);
    std::string fileName = MeshFileName(m_MeshBasePath, hiRes, inRace, morphing);
    travik::io::IReadFile* opened = files->createAndOpenFile(fileName.c_str());
    // A car shipped without high-resolution meshes shows its usual model.
    if (opened == nullptr && hiRes)
    {
        fileName = MeshFileName(m_MeshBasePath, false, inRace, morphing);
        opened = files->createAndOpenFile(fileName.c_str());
    }
    if (!hiRes || fileName.find("_HiRes") == std::string::npos)
        m_lod = 2;
    if (opened == nullptr)
        return;
    // The model from the file's current position to its end, under its name.
    auto* window = new travik::io::CLimitReadFile(opened, opened->getSize() - opened->getPos(), fileName.c_str());
    opened->drop();
    // The body's textures follow the detail the car is built for.
    const bool wasLowDetail = game->m_resFactory.m_lowDetailCar;
    // Full detail unless the car is an opponent, or a car of lesser quality
    // on a low-resolution platform.
    game->m_resFactory.m_lowDetailCar = m_IsOpponent || (!IsPlayerCar() && DeviceConfig::s_isLowResPlatform);
    AppHost* app = AppHost::Current();
    travik::scene::ISceneNode* model = travik::collada::CColladaDatabase::constructScene(
        device->getVideoDriver(), window, false, app != nullptr ? &app->m_colladaFactory : nullptr);
    game->m_resFactory.m_lowDetailCar = wasLowDetail;
    window->drop();
    if (model == nullptr)
        return;
    SceneHelper::RemoveChildNodeType(model, travik::scene::ESNT_LIGHT);
    // The car keeps the one reference the build gave it (released by the
    // base); a race hangs the model in its scene's branch of cars.
    if (m_scene != nullptr)
    {
        travik::scene::ISceneNode* parent = look != nullptr ? look->carsNode : nullptr;
        if (parent == nullptr && game->GetSceneManager() != nullptr)
            parent = game->GetSceneManager()->getRootSceneNode();
        if (parent != nullptr)
        {
            parent->addChild(model);
            model->setSceneManager(game->GetSceneManager());
        }
    }
    m_rootNode = model;
}

void RaceCar::InitLives()
{
    m_disqualified = false;
    const Game* game = Game::s_pInstance;
    if (game == nullptr)
        return;
    const bool ai = m_controlType == CONTROL_TYPE_AI;
    m_livesMode = ai ? game->m_opponentLives : game->m_playerLives;
    m_lives = ai ? game->m_opponentSecondCounter : game->m_playerSecondCounter;
}

void RaceCar::SetLives(int lives)
{
    if (m_livesMode == 0)
        m_lives = lives;
}

void RaceCar::ExtraLife()
{
    if (m_livesMode == 0)
        ++m_lives;
}

void RaceCar::SetRank(int rank)
{
    if (rank != m_Rank)
        m_RankChangeTimer = RANK_CHANGE_TIME;
    m_Rank = rank;
}

void RaceCar::ResetCar()
{
    InitLives();
    // A car eliminated in the last race comes back into this one.
    if (m_Disabled != 0)
        m_active = 1;
    m_Disabled = 0;
    SetVisible(true);
    m_Chrono.Reset();
    m_NitroTakedownSpeed = 0;
    m_NitroTakedownTime = 0;
    m_Rank = 1;
    m_TakedownCount = 0;
    m_checkpointCount = 0;
    m_BumpTimer = 0;
    m_ShownRank = -1;
    m_CrashCount = 0;
    m_collectedItems = 0;
    m_cashBonus = 0;
    m_CrashedCar = nullptr;
    m_PoweredUp = 0;
    for (PowerUpEffectSlot& slot : m_PowerUpSlots)
        slot = PowerUpEffectSlot();
    std::fill(std::begin(m_VisitedNavLines), std::end(m_VisitedNavLines), false);
    // The control type again: the player keeps 0; in a network race the
    // players' slots are remote players, the rest AI on the host and
    // mirrored AI elsewhere.
    CarRaceWorld& world = World();
    if (!IsPlayerCar())
    {
        eControlType type = CONTROL_TYPE_AI;
        if (world.IsOnlineRace())
            type = m_carIndex < world.GetNetworkPlayerCount()
                       ? CONTROL_TYPE_NETWORK
                       : (world.IsHost() ? CONTROL_TYPE_AI : CONTROL_TYPE_NETWORK_AI);
        if (m_controlType != CONTROL_TYPE_NONE && m_controlType != CONTROL_TYPE_SCRIPTED)
            SetCarControlType(type);
    }
    LogicCar::ResetCar();
    m_ai.AIReset(true);
    ResetRewards();
    // A race starts with a third of the nitro gauge.
    m_nitroGauge = 32.1f;
    m_nitroGaugeKept = 0;
}

std::string RaceCar::GetLocalizedCarName() const
{
    const CarManager* cars = CarManager::Peek();
    if (cars == nullptr)
        return " ";
    return std::string(cars->GetCarString(m_catalogueIndex, 1, 0)) + " " + cars->GetCarString(m_catalogueIndex, 1, 1);
}

std::string RaceCar::GetDriverName() const
{
    if (m_PlayerName[0] != '\0')
        return std::string(m_PlayerName, strnlen(m_PlayerName, sizeof m_PlayerName));
    return GetLocalizedCarName();
}

std::string RaceCar::GetRankAsString() const
{
    // 1st, 2nd, 3rd, then th.
    static const char* const suffixes[4] = {"th", "st", "nd", "rd"};
    const int r = m_Rank;
    const int last = r % 10;
    const bool teen = r % 100 >= 11 && r % 100 <= 13;
    return std::to_string(r) + suffixes[!teen && last >= 1 && last <= 3 ? last : 0];
}

void RaceCar::OnNewLap()
{
    CarRaceWorld& world = World();
    if (world.GetRaceKind() == 1)
        return;
    const std::int32_t t = m_Chrono.GetElapsedRaceTime();
    m_Chrono.m_lastLapTime = t - m_Chrono.m_lapStart;
    m_Chrono.m_lapMark = t;
    m_Chrono.m_lapStart = t;
    if (IsPlayerCar())
    {
        Game* game = Game::s_pInstance;
        if (PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr)
        {
            const TrackManager* tracks = TrackManager::Peek();
            const TrackRecord* record =
                tracks != nullptr ? tracks->GetTrackRecord(game->m_raceTrackIndex) : nullptr;
            if (record != nullptr && m_Chrono.m_lastLapTime > 0)
                profile->DoBestLapTime(record->m_id, static_cast<unsigned>(m_Chrono.m_lastLapTime));
        }
        // The logic base has already moved the lap on.
        const int completed = m_currentLap - 1;
        if (completed >= 1 && completed <= 3)
            TrophyManager::GetInstance()->SetLapRank(completed, m_Rank);
        world.SetLapMessage(SceneHelper::TimeToStrMSC(m_Chrono.GetElapsedRaceTime()));
    }
    const int raceType = world.GetRaceType();
    if (raceType == RACE_TIME_ATTACK)
        world.RespawnCheckpoints();
    else if (raceType == RACE_COLLECTOR)
        ReleaseCollectedItems();
    LogicCar::OnNewLap();
}

void RaceCar::ReleaseCollectedItems() const
{
    const SceneObjectManager* objects = SceneObjectManager::Peek();
    auto* items = objects != nullptr ? dynamic_cast<CollectibleItem*>(objects->GetObj(TOT_COLLECTIBLE_ITEM)) : nullptr;
    if (items == nullptr)
        return;
    // The items know the car as the level objects see it: the race's view
    // of the car with this car's index.
    const SceneObjectRace& race = objects->GetRace();
    const int index = IsPlayerCar() ? 0 : m_carIndex;
    for (int i = 0; i < race.GetCarCount(); ++i)
        if (const SceneObjectCar* car = race.GetCar(i); car != nullptr && car->GetPlayerIndex() == index)
        {
            items->ReleaseCollectedItems(car);
            return;
        }
}

void RaceCar::discoverShortcut()
{
    const NavLineManager* nav = NavLineManager::Peek();
    const NavLine* line = nav != nullptr ? nav->GetNavLine(m_navLineIndex) : nullptr;
    if (line == nullptr || line->m_type != NAVLINE_CUSTOM || line->m_noShortcutRecord)
        return;
    Game* game = Game::s_pInstance;
    PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr;
    CarRaceWorld& world = World();
    const int track = world.GetTrackIndex();
    if (profile == nullptr || profile->IsShortcutTaken(track, line->m_indexInType))
        return;
    profile->SetShortcutTaken(track, line->m_indexInType);
    world.FireScriptedEvent(SCRIPT_EVENT_SHORTCUT, this, 0);
}

void RaceCar::Die()
{
    if (m_livesMode == 0 && World().GetRaceKind() != 1)
        --m_lives;
}

void RaceCar::OnCrash()
{
    Die();
    if (IsPlayerCar())
    {
        Game* game = Game::s_pInstance;
        if (PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr)
            ++profile->m_crashes;
        ++m_CrashCount;
        return;
    }
    const LogicCar* hitter = m_lastCollidedCar;
    if (hitter == nullptr || !hitter->IsPlayerCar())
        return;
    TrophyManager* trophies = TrophyManager::GetInstance();
    trophies->TakedownOpponent(static_cast<unsigned>(Chronometer::Now()), m_carIndex);
    trophies->TakedownOpponentHyperSpeed();
    if ((hitter->m_flags & PhysicCar::FLAG_DRIFT) != 0 && hitter->m_controlType == CONTROL_TYPE_PLAYER)
        trophies->m_driftTakedown = true;
}

void RaceCar::PreUpdateCar(int dt)
{
    if (m_Disabled != 0 || m_controlType == CONTROL_TYPE_NONE || m_controlType == CONTROL_TYPE_SCRIPTED ||
        (m_collisionFlags & COLLISION_CRASH_MODE) != 0)
        return;
    if (m_controlType == CONTROL_TYPE_AI)
        AIPreUpdate(dt);
    else
        m_navLineDistance = GetDistanceToNavLine();
}

void RaceCar::UpdateCar(int dt)
{
    // An eliminated car stays where it left the race.
    if (m_Disabled != 0 || m_controlType == CONTROL_TYPE_NONE)
        return;
    LogicCar::UpdateCar(dt);
    if (m_controlType == CONTROL_TYPE_SCRIPTED)
        return;
    m_timeSinceCarContact += dt;
    m_BumpTimer += dt;
    if (m_NitroTakedownTime > 0)
        m_NitroTakedownTime = std::max(0, m_NitroTakedownTime - dt);
    // An attacker's touch counts until the impact timer runs out.
    if (m_timeSinceCarImpact > 1200)
        m_recentRaceCarHit = 0;
    if (m_RankChangeTimer > 0)
        m_RankChangeTimer = std::max(0, m_RankChangeTimer - dt);
    if (m_navLineIndex >= 0 && m_navLineIndex < NAV_LINE_SLOTS)
        m_VisitedNavLines[m_navLineIndex] = true;
    if (IsPlayerCar())
        discoverShortcut();
    if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0)
    {
        UpdateCrashPhysics(dt, IsPlayerCar());
        // A crashing car's shadow lies on the floor under it.
        CCollisionManager* collisions = CCollisionManager::s_pInstance;
        if ((m_ShadowNode != nullptr || m_ShadowMorphNode != nullptr) && collisions != nullptr)
        {
            vector3df at = m_position;
            TriangleSection floor{};
            if (collisions->TestFloorRay(at, 5000.0f, 5000.0f, false, &floor, false))
                SetShadowGroundTriangle(floor.corner0, floor.corner1, floor.corner2);
        }
    }
    else
    {
        UpdatePhysics(dt, IsPlayerCar());
        SaveState();
    }
    if (IsPlayerCar())
    {
        TrophyManager::GetInstance()->SetMaxSpeed(GetCurrentSpeed(false));
    }
    UpdateWheels();
    ManageRewards(dt);
    if (IsPlayerCar())
        CalculateRecordDistances();
}

void RaceCar::GraphicUpdate(int dt)
{
    AppearanceGraphicUpdate(dt);
    if (m_ShadowNode != nullptr || m_ShadowMorphNode != nullptr)
        UpdateMeshShadow();
}

void RaceCar::SetToStartingPosition(int slot, bool centreLine, bool atEnd)
{
    if (slot >= 0 && slot < START_SLOTS)
        m_StartSlot = slot;
    ResetCar();
    const NavLineManager* nav = NavLineManager::Peek();
    if (nav == nullptr)
        return;
    const int startLine = m_StartSlot + 2;
    const NavLine* line = nav->GetNavLine(startLine);
    vector3df pos;
    vector3df dir;
    bool onStartLine = false;
    if (line != nullptr && line->m_pointCount >= 2 && line->m_points.size() >= 2)
    {
        onStartLine = true;
        const std::size_t n = line->m_points.size();
        if (atEnd)
        {
            pos = line->m_points[n - 1];
            dir = line->m_points[n - 1] - line->m_points[n - 2];
        }
        else
        {
            pos = line->m_points[0];
            dir = line->m_points[1] - line->m_points[0];
        }
    }
    else
    {
        // A track without start lines: two cars a row on the centre route
        // behind the start, 600 units between rows, 300 either side.
        int index = 0;
        const vector3df start = nav->GetPoint(0, 0);
        pos = nav->AdvanceOnSpline(0, &index, start, -600.0f * static_cast<float>(m_StartSlot / 2 + 1),
                                   m_StartSlot % 2 == 0 ? -300.0f : 300.0f);
        dir = nav->GetSegment(0, 1);
    }
    const float yaw = std::atan2(dir.x, dir.z);
    ResetPhysicValues();
    PhysicSetup(pos, vector3df(0, yaw, 0), true, true);
    if (onStartLine && !centreLine)
    {
        SetNavLineIndex(startLine, false);
        m_targetNavPointIndex = 1;
    }
    else
    {
        SetNavLineIndex(0, true);
    }
    SetCurrentLap(0);
}

void RaceCar::ForgetCar(const LogicCar* other)
{
    LogicCar::ForgetCar(other);
    if (m_CrashedCar == other)
        m_CrashedCar = nullptr;
    for (LogicCar*& paid : m_closeRewardPaid)
        if (paid == other)
            paid = nullptr;
}
