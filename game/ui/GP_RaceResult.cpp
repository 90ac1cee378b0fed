/*
 * Runs the two pages that end a race: one for a win or a network finish, one for a loss. The win
 * page places an outro scene at the player's car, books the cash and experience, then hands an
 * end-screen object to the HUD movie. In a network race it keeps that object and shows it again
 * when the player's place changes. Both pages count time in m_continueTimer and then set
 * m_touchToSkip on the race state, which the HUD's skip button depends on. What each page hides,
 * stops or activates in the track scene is put back when it closes.
 */
#include "game/ui/GP_RaceResult.h"

#include "engine/scene/ISceneNode.h"
#include "flash/script/flint_object.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ResultManager.h"
#include "game/career/TrophyManager.h"
#include "game/career/XPManager.h"
#include "game/camera/BaseScene.h"
#include "game/level/SceneHelper.h"
#include "game/level/SceneObjectManager.h"
#include "game/level/SceneObjectServices.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"
#include "game/race/ScriptManager.h"
#include "game/sound/SoundManager.h"
#include "game/car/TrafficManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/front/T_SWFManager.h"
#include "game/base/TextFormat.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

// Voice lines for results with no line of their own: places below third, and the race types that
// are not judged by place. The random index drawn for it must stay within 0 to 4.
const int GP_RaceWin::s_fallbackVoices[5] = {137, 138, 139, 142, 144};

namespace
{

constexpr int RACEEND_MENU_RESULT = 35;
constexpr int RACEEND_MENU_MP_RESULT = 36;
constexpr int RACEEND_MENU_RETRY = 39;
constexpr int RACEEND_FLASH_HUD = 8;
constexpr int RACEEND_FLASH_IGM = 11;
constexpr int RACEEND_HUD_SKIP = 10;
// Slots of the scene object manager's extra scenes. A slot must be activated before its camera or
// animation is launched, and is deactivated when its page closes.
constexpr int RACEEND_EXTRA_RELATIVE_CAM = 0;
constexpr int RACEEND_EXTRA_OUTRO = 3;
constexpr int RACEEND_EXTRA_OUTRO_NO_WIN = 4;
constexpr int RACEEND_EXTRA_PODIUM = 5;

// Gives null unless the current state really is a GS_Race. The kind test is what makes the
// static_cast valid, so callers need only a null test.
GS_Race* raceState()
{
    Game* game = PageKit::GetGame();
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind("GS_Race") ? static_cast<GS_Race*>(state) : nullptr;
}

RaceTrackScene* raceScene()
{
    const GS_Race* race = raceState();
    return race ? race->GetRaceScene() : nullptr;
}

RaceCar* racePlayer()
{
    const Game* game = PageKit::GetGame();
    return game ? game->GetPlayer(0) : nullptr;
}

bool raceNetworkGame()
{
    const netlib::COnline* online = netlib::GetOnline();
    return online && online->IsOnlineGame();
}

// The flag lives in the race state and outlives the page, so both pages clear it on going on and
// again on closing. Outside a race the call does nothing.
void raceSetSkip(bool on)
{
    if (GS_Race* race = raceState())
        race->m_touchToSkip = on;
}

bool raceSkipOffered()
{
    const GS_Race* race = raceState();
    return race && race->m_touchToSkip;
}

// The skip button of the HUD was released, with no in-game menu on show.
bool raceSkipReleased(const ZavovoZO::Event& event, const GS_Race* race)
{
    // The test for a null event.character matters: without it an event with no character would
    // match a HUD slot that is still empty.
    return race && race->m_igmState == 0 && event.type == 2 && event.character &&
           event.character == race->m_hud[RACEEND_HUD_SKIP];
}

// The player car's race time in ms.
int raceTime(const RaceCar* car)
{
    return car ? car->m_Chrono.GetElapsedRaceTime() : 0;
}

void raceResetTraffic()
{
    if (TrafficManager* traffic = TrafficManager::Peek())
    {
        // The second reset runs with traffic already switched off, the first with the switch as
        // the race left it.
        traffic->ResetTraffic();
        traffic->m_trafficOn = false;
        traffic->ResetTraffic();
    }
}

// The six level nodes of the track scene, in their order.
void raceLevelNodes(const RaceTrackScene* scene, travik::scene::ISceneNode* (&nodes)[6])
{
    // Without a scene all six entries become null, so the array is never left uninitialised. Index
    // 5 must stay the nitro line, because raceShowLevel treats that entry apart.
    nodes[0] = scene ? reinterpret_cast<travik::scene::ISceneNode*>(scene->m_roadBatchNode) : nullptr;
    nodes[1] = scene ? reinterpret_cast<travik::scene::ISceneNode*>(scene->m_lowResBatchNode) : nullptr;
    nodes[2] = scene ? reinterpret_cast<travik::scene::ISceneNode*>(scene->m_otherBatchNode) : nullptr;
    nodes[3] = scene ? scene->m_trackRoot : nullptr;
    nodes[4] = scene ? scene->m_extraScene : nullptr;
    nodes[5] = scene ? scene->m_nitroLineNode : nullptr;
}

// Shows or hides the track and the opponents. The car loop starts at 1 so that the player's car,
// at index 0, stays as it is: the outro needs it on screen while the level is gone.
void raceShowLevel(bool visible)
{
    RaceTrackScene* scene = raceScene();
    if (!scene)
        return;
    travik::scene::ISceneNode* nodes[6];
    raceLevelNodes(scene, nodes);
    for (travik::scene::ISceneNode* node : nodes)
        if (node)
            SceneHelper::SetVisibleAll(visible, node);
    for (int i = 1; i < scene->GetCarCount(); ++i)
        if (RaceCar* car = scene->GetCar(i); car && car->m_rootNode)
            SceneHelper::SetVisibleAll(visible, car->m_rootNode);
    // The nitro line was just shown with the other nodes, so it is hidden again here: bringing the
    // level back must not bring up the line.
    if (visible && nodes[5])
        nodes[5]->setVisible(false);
}

// The player's car as the scene objects see it, for the outro's car node.
class RaceWinSceneCar : public SceneObjectCar
{
public:
    // Borrows the car without owning it. The pointer must not be null, as the getters use it
    // unchecked, and the object is only built for the length of one update call.
    explicit RaceWinSceneCar(RaceCar* car) : m_car(car) {}
    travik::core::vector3df GetPosition() const override { return m_car->m_position; }
    float GetHeadingAngle() const override { return 0.0f; }
    int GetPlayerIndex() const override { return 0; }
    float GetNitro() const override { return 0.0f; }
    // Writes to nitro and cash are dropped, so scene objects that treat this as a driving car
    // cannot change the player's gauges.
    void SetNitro(float) override {}
    float GetCashGauge() const override { return 0.0f; }
    void SetCashGauge(float) override {}
    travik::scene::ISceneNode* GetRootNode() const override { return m_car->m_rootNode; }

private:
    RaceCar* m_car;
};

// The yaw part of a rotation: a turn about the vertical axis only.
travik::core::quaternion raceYaw(const travik::core::quaternion& q)
{
    // Drops x and z and scales the rest back to unit length. With y = 0.3 and w = 0.4 the length
    // is 0.5, giving (0, 0.6, 0, 0.8).
    const float length = std::sqrt(q.y * q.y + q.w * q.w);
    // When y and w are both zero there is no yaw to keep. The identity is returned instead of
    // dividing by zero.
    if (length <= 0.0f)
        return travik::core::quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    return travik::core::quaternion(0.0f, q.y / length, 0.0f, q.w / length);
}

const char* raceText(int id)
{
    return PageKit::Text(id);
}

} // namespace

// --- the books -------------------------------------------------------------------

void GP_RaceWin::BookCash(const std::int32_t (&c)[28], int careerMoney)
{
    // Splits the race's cash into five named rows and puts whatever they leave of the total into
    // RESULT_OTHER. With a total of 1000 and named rows adding up to 900, the other row gets 100,
    // so the rows still add up to the total shown.
    const int T = ScriptManager::CashTotal(c);
    const int values[5] = {c[5] + c[6] + c[7], c[3], c[16] + c[17], c[12] + c[13], c[21]};
    ResultManager* results = ResultManager::GetInstance();
    if (!results)
        return;
    long long named = 0;
    for (int k = 0; k < 5; ++k)
    {
        // The cast ties the order of values to the first five ResultType values, 0 to 4.
        // Reordering either one alone would put amounts on the wrong rows.
        results->SetResult(static_cast<ResultType>(k), values[k]);
        named += values[k];
    }
    // The difference is taken in 64 bits and clamped, as it may not fit an int when rows are large
    // or negative.
    results->SetResult(RESULT_OTHER, static_cast<int>(std::clamp<long long>(T - named, INT32_MIN, INT32_MAX)));
    results->SetResult(RESULT_RACE_TOTAL, T);
    results->SetResult(RESULT_CAREER_TOTAL, careerMoney);
}

// Bubble sort, shortest time first. Times 30, 10, 20, 0, 0, 0 become 10, 20, 30, 0, 0, 0 in the
// first pass, and the second finds nothing to swap. Equal times keep their order, and a row with a
// time of 0 or less is never swapped.
void GP_RaceWin::SortNetResults(NetResult (&results)[6])
{
    // At most six passes can swap anything: the loop ends on the first pass
    // without a swap.
    for (int pass = 0; pass < 6; ++pass)
    {
        bool swapped = false;
        for (int j = 0; j <= 4 - pass; ++j)
            if (results[j].time > results[j + 1].time && results[j + 1].time > 0)
            {
                std::swap(results[j], results[j + 1]);
                swapped = true;
            }
        if (!swapped)
            break;
    }
}

// Places count from 1, so place 3 gives "r_3". Anything outside 1 to 6, such as the 0 used when
// there is no car, gives an empty name. The strings are static, so the pointer stays valid.
const char* GP_RaceWin::PodiumAnimation(int place)
{
    static const char* const kNames[6] = {"r_1", "r_2", "r_3", "r_4", "r_5", "r_6"};
    return place >= 1 && place <= 6 ? kNames[place - 1] : "";
}

// --- the win page ------------------------------------------------------------------

void GP_RaceWin::ExecuteGPOn3DLoad()
{
    RaceCar* car = racePlayer();
    Game* game = PageKit::GetGame();
    // Reset before the early return, so the skip countdown starts afresh even when there is no car
    // or game to set a scene for.
    m_continueTimer = 0;
    m_rankAnimReplayed = false;
    if (!car || !game)
        return;
    car->SetVisible(true);
    // Only the heading is kept, so a car that finished tilted on a slope or in a jump still stands
    // upright in the outro.
    m_carRotation = raceYaw(car->GetRotationReal());
    // A further half turn about the vertical axis, with the sine and cosine
    // of a quarter turn as single precision gives them.
    const float s = std::sin(1.5707964f);
    // With s close to 1 and c close to 0, a yaw of (0, y, 0, w) turns into about (0, w, 0, -y).
    // The identity becomes (0, 1, 0, 0), which is a half turn about the vertical axis.
    const float c = std::cos(1.5707964f);
    const travik::core::quaternion& q = m_carRotation;
    const travik::core::quaternion outro(q.x * c + q.z * s, q.w * s + q.y * c, q.z * c - q.x * s, q.w * c - q.y * s);
    raceShowLevel(false);
    const int raceType = game->m_raceType;
    // The range is tested before the table is read, so an unknown race type simply gets the outro
    // without a podium. The flag is kept because closing needs it to know whether the podium was
    // activated.
    m_hasPodium = raceType >= 0 && raceType < RACE_TYPE_LIMIT && aRaceTypeInfoData[raceType].winFlag != 0;
    m_outroScene = m_hasPodium ? RACEEND_EXTRA_OUTRO : RACEEND_EXTRA_OUTRO_NO_WIN;
    SceneObjectManager* objects = game->GetSceneObjMgr();
    if (!objects)
        return;
    objects->ExtraBDAEActivate(m_outroScene, car->m_position, outro);
    objects->ExtraBDAELaunchCutSceneCam(m_outroScene);
    objects->ExtraBDAELaunchCarAnim(m_outroScene);
    if (m_hasPodium)
    {
        // The podium shows the player's place at once only when it is settled and counts. A single
        // normal race finished third plays "r_3", while a lost race of another type stays idle.
        // Network races also start idle, and ExecuteOnCamAnimEnd plays the place later.
        const bool idle = raceNetworkGame() || raceType == RACE_BEAT_THEM_ALL ||
                          (raceType != RACE_NORMAL && !game->m_raceWon);
        objects->ExtraBDAEActivate(RACEEND_EXTRA_PODIUM, car->m_position, outro);
        objects->ExtraBDAELaunchAnim(RACEEND_EXTRA_PODIUM, idle ? "idle" : PodiumAnimation(car->m_Rank), false);
    }
}

// Does the bookkeeping first and the screen last: race facts to the value table, cash, weekly
// challenge, lobby experience, cars and sound, then the HUD's end screen. An unloaded HUD movie
// therefore costs only the screen, not the player's books.
void GP_RaceWin::ExecuteGPInit()
{
    Game* game = PageKit::GetGame();
    RaceCar* car = racePlayer();
    FlashDataBase* db = PageKit::DB();
    // A null screen keeps followNetworkPlace idle until a won network race stores one at the end
    // of this method.
    m_networkScreen = nullptr;
    m_shownPlace = 0;
    if (!game || !car)
        return;
    car->ResetPhysicValues();
    const int raceType = game->m_raceType;
    if (db)
    {
        db->WriteToDB(FDB_player_position, car->m_Rank);
        db->WriteToDB(FDB_my_track, BaseScene::m_currentTrack);
        db->WriteToDB(FDB_my_track_name, GS_MenuMain::GetTrackText(BaseScene::m_currentTrack, 0));
        db->WriteToDB(FDB_my_race_type, raceType);
        // Text ids follow the race type: type 2 reads 0x60006. A type outside the table writes an
        // empty string.
        db->WriteToDB(FDB_my_race_type_string,
                      raceType >= 0 && raceType < RACE_TYPE_LIMIT ? raceText(0x60004 + raceType) : "");
        db->WriteToDB(FDB_my_eventType, 0);
        db->WriteToDB(FDB_takedown_total, car->m_TakedownCount);
        char text[96] = {};
        FormatLength(static_cast<int>(car->m_TotalDrift), text, -1);
        db->WriteToDB(FDB_drift_total, static_cast<const char*>(text));
        FormatLength(static_cast<int>(car->m_TotalJump), text, -1);
        db->WriteToDB(FDB_jump_total, static_cast<const char*>(text));
        db->WriteToDB(FDB_wrecked_total, car->m_CrashCount);
    }
    ScriptManager* scripts = ScriptManager::GetInstance();
    const PlayerProfile* profile = PageKit::Profile();
    // Stands in when there is no script manager, so the result rows are still overwritten with
    // zeros. It is static because a reference to it is used further down.
    static const std::int32_t kNoCash[28] = {};
    const std::int32_t(&cash)[28] = scripts ? scripts->m_eventCash : kNoCash;
    BookCash(cash, profile ? profile->m_money : 0);
    // Read back from the result manager, so BookCash must have run before this line.
    const int T = ResultManager::GetInstance() ? ResultManager::GetInstance()->GetResult(RESULT_RACE_TOTAL) : 0;

    NetworkManager* manager = NetworkManager::GetInstance();
    const bool network = raceNetworkGame();
    // A weekly-challenge race's time goes to the week's board; one run as a
    // race of its own (started from the challenge's page) goes on as a
    // single race does.
    if (game->m_academyRace)
    {
        // The result screen lists this race's own row, the player's.
        manager->EndAcademyRace(raceTime(car));
        manager->UploadAcademyScore(raceTime(car));
        if (network)
        {
            // A weekly-challenge race on the network leaves for the results here. It gets no
            // experience, win music or end screen from the code below.
            PageKit::SelectMenu(RACEEND_MENU_MP_RESULT);
            return;
        }
    }
    int oldRank = -1;
    int newRank = -1;
    int earned = -1;
    int xp = -1;
    // Only races arranged through the online provider earn experience. Other network games take
    // the empty experience fields further down.
    const bool lobby = network && CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_ONLINE;
    manager->m_academyResult = false;
    manager->m_academyRaceEnded = false;
    if (lobby)
    {
        // A negative value counts as 0 experience but leaves oldRank at -1. The level shown is at
        // least 0, so levelUp is then true on the end screen.
        int x0 = manager->m_mainCharacterXP;
        if (x0 < 0)
            x0 = 0;
        else
            oldRank = XPManager::GetRankForXP(x0);
        manager->m_playerReady = false;
        // The experience comes from the race's cash total. With 500 held and 40 earned, xp becomes
        // 540.
        earned = ExperienceForCash(T);
        xp = x0 + earned;
        // A later finish that moves the player's place puts the experience
        // right from here (TrackSceneRace::RebookPlayerPlace).
        if (scripts)
            scripts->m_placeBooks.experienceBefore = x0;
        // The new experience and the cleared ready flag are both stored before UpdatePlayerParam
        // is called, so the update comes after both changes.
        manager->SetMainCharacterXP(xp);
        manager->UpdatePlayerParam();
        newRank = XPManager::GetRankForXP(xp);
    }

    // The cars stop where they are: the player's car held by nobody, the
    // others out of sight. On the game that drives a network race's AI cars
    // (the last driver keeps them once every player is in) they race on to
    // the line out of sight, and their finishes are timed and sent from
    // here while this page shows.
    car->SetCarControlType(static_cast<eControlType>(5));
    // The wheel spins are zeroed along with the physics, because the car stays in view in the
    // outro and its wheels should not keep turning.
    car->ResetPhysicValues();
    car->m_frontWheelSpin = 0.0f;
    car->m_rearWheelSpin = 0.0f;
    if (RaceTrackScene* scene = raceScene())
        for (int i = 1; i < scene->GetCarCount(); ++i)
            if (RaceCar* other = scene->GetCar(i))
            {
                // All three must hold: a network race, this game running the AI cars, and this car
                // being one of them. Any other opponent loses its control, but each one is hidden
                // either way.
                const bool racesOn =
                    network && scene->m_race.RunsAICars() && other->RunsAsRaceAICar(scene->m_race);
                if (!racesOn)
                    other->SetCarControlType(CONTROL_TYPE_NONE);
                if (other->m_rootNode)
                    other->m_rootNode->setVisible(false);
            }
    raceResetTraffic();

    // Unloading has to come before the finish sound, the music and the voice, or it would take
    // away what was just started.
    if (SoundManager* sound = PageKit::Sound())
        sound->UnloadAllSounds();
    PageKit::Play(SFX_FINISH_LINE);
    if (SoundManager* sound = PageKit::Sound())
        sound->SetMusicTrack(SoundManager::MUSIC_WIN);
    // Time attack and collector races skip the place test, so even a first place there gets a
    // fallback voice. Elsewhere first to third draw from their own ranges and lower places share
    // the fallback.
    if (raceType == RACE_TIME_ATTACK || raceType == RACE_COLLECTOR)
        m_voiceLine = s_fallbackVoices[getRand(0, 4)];
    else if (car->m_Rank == 1)
        m_voiceLine = VFX_1ST + getRand(0, 5);
    else if (car->m_Rank == 2)
        m_voiceLine = VFX_2ND + getRand(0, 4);
    else if (car->m_Rank == 3)
        m_voiceLine = VFX_3RD + getRand(0, 4);
    else
        m_voiceLine = s_fallbackVoices[getRand(0, 4)];
    PageKit::Play(m_voiceLine);

    T_SWFManager* movies = T_SWFManager::GetInstance();
    FlashFXHandler* hud = movies ? movies->GetFxByByFlashFile(RACEEND_FLASH_HUD) : nullptr;
    if (!hud || !hud->IsLoaded())
        return;
    const EventManager* events = EventManager::GetInstance();
    const int eventIndex = events ? events->GetEventIndexByID(game->m_currentEventId) : -1;
    flint::player* player = hud->GetFlashRoot() ? hud->GetFlashRoot()->get_player() : nullptr;
    // The smart pointer keeps the object alive through the movie call, and beyond it when
    // m_networkScreen takes a second reference.
    flint::smart_ptr<flint::as_object> screen = new flint::as_object(player);
    const GS_Race* race = raceState();
    const int S = race ? race->GetBaseStarCount(eventIndex) : 0;
    // Runs after a lost race too, although its count is shown only for a won career event.
    const int S2 = race ? race->ProcessEventStarCount(eventIndex) : 0;
    if (game->m_raceWon)
    {
        // A network race ends on this page at any place; only the first is
        // a win, the others finished.
        const bool first = !network || car->m_Rank == 1;
        // m_raceWon alone does not mean first place on the network: a network finish in second
        // place reads 0x90006, a first place 0x90002.
        screen->set_member("result", flint::as_value(raceText(first ? 0x90002 : 0x90006)));
        screen->set_member("rankNum", flint::as_value(S));
        // Star counts 1 to 3 have a text, so 2 stars read 0x60172. Any other count gives an empty
        // string.
        screen->set_member("rank", flint::as_value(S >= 1 && S <= 3 ? raceText(0x60170 + S) : ""));
        if (game->m_isCareerEvent && events)
        {
            // The search starts from -1 for the first bonus and goes on from k1 for the second, so
            // the two calls must stay in this order.
            const int k1 = events->GetNextBonusType(eventIndex, -1);
            const int k2 = events->GetNextBonusType(eventIndex, k1);
            char text1[128] = {};
            char text2[128] = {};
            events->GetBonusString(eventIndex, k1, text1, sizeof(text1));
            events->GetBonusString(eventIndex, k2, text2, sizeof(text2));
            screen->set_member("obj1Text", flint::as_value(text1));
            screen->set_member("obj2Text", flint::as_value(text2));
            screen->set_member("obj1", flint::as_value(events->TestBonus(eventIndex, k1)));
            screen->set_member("obj2", flint::as_value(events->TestBonus(eventIndex, k2)));
            screen->set_member("totalStars", flint::as_value(S2));
        }
        else
        {
            screen->set_member("totalStars", flint::as_value(0));
            screen->set_member("obj1Text", flint::as_value(false));
            screen->set_member("obj2Text", flint::as_value(false));
        }
        if (network)
        {
            const std::string name = profile ? profile->GetPlayerName() : std::string();
            if (lobby)
            {
                const int level = std::max(newRank, 0);
                char have[96] = {};
                char next[96] = {};
                FormatNumber(xp, have, false);
                FormatNumber(XPManager::GetXPNextRank(level), next, false);
                char total[200] = {};
                // The buffer has room for the worst case: two strings of at most 95 characters,
                // the slash and the end mark make 192 bytes of the 200.
                std::snprintf(total, sizeof(total), "%s/%s", have, next);
                char gained[96] = {};
                FormatNumber(earned, gained, false);
                screen->set_member("xp_total", flint::as_value(total));
                screen->set_member("xp_earned", flint::as_value(gained));
                screen->set_member("mc_name", flint::as_value(name.c_str()));
                screen->set_member("mc_level", flint::as_value(level));
                // Compares the rank before the race with the level now shown, so going from rank 4
                // to 5 gives true and staying at 4 gives false.
                screen->set_member("levelUp", flint::as_value(oldRank != level));
            }
            else
            {
                screen->set_member("xp_earned", flint::as_value(""));
                screen->set_member("xp_total", flint::as_value(""));
                screen->set_member("mc_name", flint::as_value(name.c_str()));
                screen->set_member("mc_level", flint::as_value(""));
                screen->set_member("levelUp", flint::as_value(""));
            }
        }
    }
    else
    {
        screen->set_member("rankNum", flint::as_value(S));
        screen->set_member("result", flint::as_value(raceText(0x90003)));
        screen->set_member("totalStars", flint::as_value(0));
        screen->set_member("obj1Text", flint::as_value(false));
        screen->set_member("obj2Text", flint::as_value(false));
    }
    screen->set_member("isMulti", flint::as_value(network));
    if (network && game->m_raceWon)
    {
        // Kept with the place it was made for, so that a later finish which moves the player can
        // be noticed and the same object shown again.
        m_networkScreen = screen;
        m_shownPlace = car->m_Rank;
    }
    const flint::as_value argument(screen.get_ptr());
    hud->InvokeASCallback("hud.hud_movie_clip_controller", "showEndScreen", &argument, 1);
}

// Called after each scene update and does nothing until the player's place differs from the one
// shown. It changes only the cash rows, the place and the result text; the experience fields stay
// as ExecuteGPInit filled them.
void GP_RaceWin::followNetworkPlace()
{
    const RaceCar* car = racePlayer();
    if (!m_networkScreen || !car || car->m_Rank == m_shownPlace)
        return;
    // The race booked the new place's prize in place of the old one's: the
    // cash results follow it.
    if (const ScriptManager* scripts = ScriptManager::GetInstance())
    {
        const PlayerProfile* profile = PageKit::Profile();
        BookCash(scripts->m_eventCash, profile ? profile->m_money : 0);
    }
    T_SWFManager* movies = T_SWFManager::GetInstance();
    FlashFXHandler* hud = movies ? movies->GetFxByByFlashFile(RACEEND_FLASH_HUD) : nullptr;
    // The screen belongs to the movie it was made for.
    if (!hud || !hud->IsLoaded() || !hud->GetFlashRoot() ||
        hud->GetFlashRoot()->get_player() != m_networkScreen->get_player())
        return;
    // The screen reads the place from the value table as it is shown.
    m_shownPlace = car->m_Rank;
    // m_shownPlace changes only once the movie has passed its checks, so a place that could not be
    // shown is tried again on the next update.
    if (FlashDataBase* db = PageKit::DB())
        db->WriteToDB(FDB_player_position, m_shownPlace);
    // Moving from first to second turns the text from 0x90002 to 0x90006, and a move the other way
    // turns it back.
    m_networkScreen->set_member("result", flint::as_value(raceText(m_shownPlace == 1 ? 0x90002 : 0x90006)));
    const flint::as_value argument(m_networkScreen.get_ptr());
    hud->InvokeASCallback("hud.hud_movie_clip_controller", "showEndScreen", &argument, 1);
}

// Withdraws the skip offer before changing menu, so a further press or release cannot go on a
// second time.
void GP_RaceWin::goOn()
{
    raceSetSkip(false);
    PageKit::Play(SFX_MENU_CONFIRM_2);
    PageKit::SelectMenu(raceNetworkGame() ? RACEEND_MENU_MP_RESULT : RACEEND_MENU_RESULT);
}

void GP_RaceWin::ExecuteGPUpdate(int dt)
{
    Game* game = PageKit::GetGame();
    RaceCar* car = racePlayer();
    if (game && car)
        if (SceneObjectManager* objects = game->GetSceneObjMgr())
        {
            // A temporary adapter is enough because it holds nothing but the car pointer. The yaw
            // saved at load is passed in each time, not the car's current rotation.
            RaceWinSceneCar sceneCar(car);
            objects->ExtraBDAEUpdateCar(m_outroScene, &sceneCar, m_carRotation);
            car->UpdateGroundRotation();
        }
    if (m_continueTimer >= 0)
    {
        // The timer counts up from 0 and is set to -1 once the skip is offered, so the offer is
        // made only once per showing.
        m_continueTimer += dt;
        if (m_continueTimer > CONTINUE_MS)
        {
            raceSetSkip(true);
            m_continueTimer = -1;
        }
    }
    // The comparison is for equality: confirm must be the only button released, and it is ignored
    // until the skip has been offered.
    if (PageKit::Released() == PageKit::PAD_CONFIRM && raceSkipOffered())
        goOn();
}

void GP_RaceWin::ExecuteGPPostUpdateScene(int)
{
    // The scene has taken this frame's places, the finishes that came in
    // with it counted.
    followNetworkPlace();
}

void GP_RaceWin::ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race)
{
    // raceSkipReleased returns false for a null race, so it has to come first: it guards the read
    // of m_touchToSkip.
    if (raceSkipReleased(event, race) && race->m_touchToSkip)
        goOn();
}

void GP_RaceWin::ExecuteOnCamAnimEnd()
{
    Game* game = PageKit::GetGame();
    SceneObjectManager* objects = game ? game->GetSceneObjMgr() : nullptr;
    if (objects)
        objects->ExtraBDAEChangeCam(m_outroScene, "outrostillanim", true, false);
    if (m_rankAnimReplayed)
        return;
    // The still camera is set again at every camera end, but the podium animation must play only
    // once. The flag is set before the network test, so a single race uses up its turn as well.
    m_rankAnimReplayed = true;
    if (!raceNetworkGame() || (game && game->m_academyRace))
        return;
    const RaceCar* car = racePlayer();
    const int place = car ? car->m_Rank : 0;
    // Replaces the idle pose chosen at load with the place held by now, which may have changed
    // since the finish.
    if (objects)
        objects->ExtraBDAELaunchAnim(RACEEND_EXTRA_PODIUM, PodiumAnimation(place), false);
}

void GP_RaceWin::ExecuteGPClose()
{
    // Drops this page's reference to the screen, so no later place change can be shown through it.
    m_networkScreen = nullptr;
    m_shownPlace = 0;
    // Starts at 0, unlike the loops that hide the opponents, so every car with a root node is
    // visible again.
    if (RaceTrackScene* scene = raceScene())
        for (int i = 0; i < scene->GetCarCount(); ++i)
            if (RaceCar* car = scene->GetCar(i); car && car->m_rootNode)
                car->m_rootNode->setVisible(true);
    Game* game = PageKit::GetGame();
    if (SceneObjectManager* objects = game ? game->GetSceneObjMgr() : nullptr)
    {
        objects->ExtraBDAEDeactivate(m_outroScene);
        if (m_hasPodium)
            objects->ExtraBDAEDeactivate(RACEEND_EXTRA_PODIUM);
    }
    raceShowLevel(true);
    if (TrophyManager* trophies = TrophyManager::Peek())
        trophies->Clear();
    raceSetSkip(false);
}

// --- the lose page -------------------------------------------------------------------

void GP_RaceLose::ExecuteGPOn3DLoad()
{
    if (RaceCar* car = racePlayer())
        car->SetVisible(true);
}

void GP_RaceLose::ExecuteGPInit()
{
    RaceCar* car = racePlayer();
    // The player's car goes over to the AI and is then stopped with all the others by the flag
    // below, so nobody drives on behind the page.
    if (car)
        car->SetCarControlType(CONTROL_TYPE_AI);
    if (RaceTrackScene* scene = raceScene())
        for (int i = 0; i < scene->GetCarCount(); ++i)
            if (RaceCar* each = scene->GetCar(i))
                each->m_ai.m_stopped = true;
    raceResetTraffic();
    m_continueTimer = 0;
    if (SoundManager* sound = PageKit::Sound())
        sound->SetMusicTrack(SoundManager::MUSIC_LOSE);
    m_voiceLine = VFX_LOSE + getRand(0, 7);
    PageKit::Play(m_voiceLine);
    Game* game = PageKit::GetGame();
    SceneObjectManager* objects = game ? game->GetSceneObjMgr() : nullptr;
    if (objects && car)
    {
        // A car without a root node gives the identity rotation, so the camera scene can still be
        // placed at the car's position.
        const travik::core::quaternion rotation =
            car->m_rootNode ? car->m_rootNode->getRotation() : travik::core::quaternion(0.0f, 0.0f, 0.0f, 1.0f);
        objects->ExtraBDAEActivate(RACEEND_EXTRA_RELATIVE_CAM, car->m_position, rotation);
        objects->ExtraBDAELaunchCutSceneCam(RACEEND_EXTRA_RELATIVE_CAM);
        // First of two camera angles. When it ends, ExecuteOnCamAnimEnd changes to the second,
        // "camangle12".
        objects->ExtraBDAEChangeCam(RACEEND_EXTRA_RELATIVE_CAM, "camangle11", false, false);
    }
}

void GP_RaceLose::ExecuteGPUpdate(int dt)
{
    if (m_continueTimer >= 0)
    {
        m_continueTimer += dt;
        // As on the win page, -1 marks the offer as made. Here the elapsed time only enables the
        // HUD's skip button.
        if (m_continueTimer > CONTINUE_MS)
        {
            raceSetSkip(true);
            m_continueTimer = -1;
        }
    }
}

void GP_RaceLose::ExecuteGPPostUpdateScene(int)
{
    Game* game = PageKit::GetGame();
    SceneObjectManager* objects = game ? game->GetSceneObjMgr() : nullptr;
    const RaceCar* car = racePlayer();
    if (!objects || !car)
        return;
    if (travik::scene::ISceneNode* node = objects->ExtraBDAEGetNode(RACEEND_EXTRA_RELATIVE_CAM))
    {
        // Follows the car after the scene update, so the camera scene uses this frame's position
        // and not the last one's. Without a root node only the position is followed.
        node->setPosition(car->m_position);
        if (car->m_rootNode)
            node->setRotation(car->m_rootNode->getRotation());
    }
}

void GP_RaceLose::goOn()
{
    PageKit::SelectMenu(RACEEND_MENU_RETRY);
    raceSetSkip(false);
    PageKit::Play(SFX_MENU_CONFIRM_2);
}

void GP_RaceLose::ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race)
{
    if (race && race->m_touchToSkip && raceSkipReleased(event, race))
        goOn();
}

void GP_RaceLose::ExecuteGamePad(eGamePadActions, int)
{
    Game* game = PageKit::GetGame();
    const GS_Race* race = raceState();
    if (!game)
        return;
    // While the in-game menu is open its movie gets the input and the method returns, so a confirm
    // meant for the menu does not also leave the page.
    if (race && race->m_igmState != 0)
    {
        if (const char* call = PageKit::PadCall(PageKit::Released(), false))
            PageKit::Call(RACEEND_FLASH_IGM, call);
        return;
    }
    // Confirm does not look at the skip offer here, so the keyboard or pad can go on before the
    // countdown ends.
    if (PageKit::Released() == PageKit::PAD_CONFIRM)
    {
        goOn();
        // Clears the pad after leaving, so the release that closed this page is not read again by
        // the next one.
        game->ResetGamePad();
    }
}

void GP_RaceLose::ExecuteOnCamAnimEnd()
{
    Game* game = PageKit::GetGame();
    if (SceneObjectManager* objects = game ? game->GetSceneObjMgr() : nullptr)
        objects->ExtraBDAEChangeCam(RACEEND_EXTRA_RELATIVE_CAM, "camangle12", true, false);
}

void GP_RaceLose::ExecuteGPClose()
{
    // Undoes the stop set in ExecuteGPInit for every car. Without this their AI would still be
    // stopped when the race is run again.
    if (RaceTrackScene* scene = raceScene())
        for (int i = 0; i < scene->GetCarCount(); ++i)
            if (RaceCar* each = scene->GetCar(i))
                each->m_ai.m_stopped = false;
    Game* game = PageKit::GetGame();
    if (SceneObjectManager* objects = game ? game->GetSceneObjMgr() : nullptr)
        objects->ExtraBDAEDeactivate(RACEEND_EXTRA_RELATIVE_CAM);
    raceSetSkip(false);
}
