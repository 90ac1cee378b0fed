/*
 * Binds the names that menu scripts call to C++ handlers, and pushes online news back into the
 * multiplayer movie. Handlers read arguments from the fn_call, ask a manager or the current
 * main-menu state, and answer through call.result; some have empty bodies. RegisterAll enters the
 * kNatives table in the script registry and must run before a movie can call a handler. In the
 * other direction UpdateOnline polls the online session and sends results with PageKit::Call.
 * Leaderboard is the shared state: UpdateOnline stores an answer and raises s_ready,
 * FillLeaderboard shows the rows and lowers it, and s_signedInName decides which rows count as the
 * player's own.
 */
#include "game/ui/MenuNatives.h"
#include "game/ui/MenuSignIn.h"

#include "flash/script/flint_array.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_standard.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/career/CareerManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/XPManager.h"
#include "game/catalog/CarManager.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/net/OnlineSession.h"
#include "game/sound/MusicLibraryNatives.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GP_CarCustom.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace MenuNatives
{
bool s_statusBarHidden = false;
// Replaced when UpdateOnline takes a new board. Showing the rows does not clear it, so a second
// FillLeaderboard sends the same rows again.
std::vector<LeaderboardEntry> Leaderboard::s_answer;
// Empty at start and set in UpdateOnline when a sign-in succeeds. Both leaderboard pages compare
// entry names with it.
std::string Leaderboard::s_signedInName;
bool Leaderboard::s_ready = false;
} // namespace MenuNatives

// Natives that live in this file's companion (sponsors and tuning kits).
namespace MenuNativesShop
{
// Declared here so that kNatives can take their addresses. The signatures have to match the
// definitions and NativeFn, or the program will not build.
void NativeSetCurrentSponsor(const flint::fn_call& call);
void NativeGetCurrentSponsor(const flint::fn_call& call);
void NativeGetNextSponsor(const flint::fn_call& call);
void NativeGetPreviousSponsor(const flint::fn_call& call);
void NativeGetNumberSponsor(const flint::fn_call& call);
void NativeInitTuning(const flint::fn_call& call);
void NativeBuyTuningKit(const flint::fn_call& call);
void NativeSelectTuningKit(const flint::fn_call& call);
} // namespace MenuNativesShop

namespace
{

// First argument of the PageKit::Call lines below: the movie file that receives the online
// results.
constexpr int NATIVES_FLASH_MULTIPLAYER = 4;
// Rows of the weekly challenge's board page.
constexpr int kAcademyRows = 10;

// Gives the current state only if it really is the main menu, otherwise null. The static_cast
// checks nothing itself, so the kind test has to come first, and callers have to test the result
// because a native can run while another state is current.
GS_MenuMain* nativesMenu()
{
    Game* game = PageKit::GetGame();
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind("GS_MenuMain") ? static_cast<GS_MenuMain*>(state) : nullptr;
}

// Argument k as a number; 0 when the script passed fewer.
double nativesArg(const flint::fn_call& call, int k)
{
    return k < call.nargs ? call.arg(k).to_number() : 0.0;
}

// Truncates toward zero: 3.9 gives 3 and -3.9 gives -3. A missing argument gives 0 through
// nativesArg.
int nativesArgInt(const flint::fn_call& call, int k)
{
    const double value = nativesArg(call, k);
    // Converting a double outside the int range is undefined, so such values become 0, for example
    // 4000000000. The test is written as a negation because comparisons with NaN are false, which
    // sends NaN to 0 as well. Both limits are exclusive, so exactly -2147483648 also gives 0.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<int>(value);
}

// The array becomes the call's result while still empty, and the caller fills it through the
// returned pointer. A caller that adds nothing thus answers with an empty list.
flint::as_array* nativesResultArray(const flint::fn_call& call)
{
    auto* array = new flint::as_array(call.env ? call.env->get_player() : nullptr);
    call.result->set_as_object(array);
    return array;
}

// --- profile, language, device -----------------------------------------------

void NativeResetProfile(const flint::fn_call&)
{
    if (ProfileManager* profiles = ProfileManager::GetInstance())
        profiles->ResetProfile();
    // Runs even without a profile manager, and does nothing when the main menu is not the current
    // state.
    MenuNatives::ResetProfileLastValidCar();
}

void NativeHideStatusBar(const flint::fn_call& call)
{
    // A call without an argument counts as false, so it shows the bar again.
    MenuNatives::s_statusBarHidden = call.nargs > 0 && call.arg(0).to_bool();
}

// Answers by calling the movie back, not through call.result. It sends the same message as the
// sign-in branch of UpdateOnline, so the script function has to expect the same two arguments,
// rank and name.
void NativeSetLevel(const flint::fn_call&)
{
    const NetworkManager* manager = NetworkManager::GetInstance();
    const int xp = manager->m_mainCharacterXP;
    const bool online = CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_ONLINE;
    // XP of 0 or less is reported as rank 0 without asking XPManager. The name is left blank
    // unless the matching provider is the online one, so a Bluetooth session shows no account
    // name.
    const flint::as_value args[2] = {
        flint::as_value(xp > 0 ? XPManager::GetRankForXP(xp) : 0),
        flint::as_value(online ? MenuNatives::Leaderboard::s_signedInName.c_str() : "")};
    PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "set_lvl_after_login", args, 2);
}

// Leaves call.result untouched; the registration only makes the script's call find a function.
void NativeIsOnIpad(const flint::fn_call&) {}

void NativeIsGamepadOpen(const flint::fn_call& call)
{
    call.result->set_bool(false);
}

void NativeDoesDeviceSupportsBluetooth(const flint::fn_call& call)
{
    const AppHost* app = Game::GetApp();
    call.result->set_bool(app && app->IsBluetoothSupported());
}

// --- navigation ------------------------------------------------------------------

void NativeSplashSreenRelease(const flint::fn_call&)
{
    // Same target as NativeBackFromQuickRace and NativeHTC_GoToMainMenu; leaving the options goes
    // to MENU_MAIN_SUBMENUS instead.
    PageKit::SelectMenu(MENU_MAIN_RETURN);
}

void NativeBackFromOption(const flint::fn_call&)
{
    PageKit::SelectMenu(MENU_MAIN_SUBMENUS);
}

void NativeBackFromQuickRace(const flint::fn_call&)
{
    PageKit::SelectMenu(MENU_MAIN_RETURN);
}

void NativeHTC_GoToMainMenu(const flint::fn_call&)
{
    PageKit::SelectMenu(MENU_MAIN_RETURN);
}

// --- career ----------------------------------------------------------------------

void NativeCareerSelectCar(const flint::fn_call&)
{
    if (GS_MenuMain* menu = nativesMenu())
        menu->NativeCareerSelectCar();
}

void NativeCareerStartRace(const flint::fn_call&)
{
    // During an online game the request is dropped. A missing online object counts as no online
    // game, so the career race still starts.
    const netlib::COnline* online = netlib::GetOnline();
    if (online && online->IsOnlineGame())
        return;
    if (GS_MenuMain* menu = nativesMenu())
        menu->NativeCareerStartRace();
}

void NativeCareerBack(const flint::fn_call&) {}

void NativeCareerPrevCar(const flint::fn_call&)
{
    if (GS_MenuMain* menu = nativesMenu())
        menu->PreviousCar();
}

void NativeCareerNextCar(const flint::fn_call&)
{
    if (GS_MenuMain* menu = nativesMenu())
        menu->NextCar();
}

void NativeGetCupStarUnlock(const flint::fn_call& call)
{
    const CareerManager* career = CareerManager::GetInstance();
    const int n = career ? career->GetCupStarUnlock(nativesArgInt(call, 0)) : 0;
    const int t = career ? career->GetStarTotal() : 0;
    // Gives 0 once the star total is above the cup's number, otherwise that number. For a cup at
    // 30, a total of 31 gives 0, while totals of 12 and of 30 both give 30.
    call.result->set_int(n < t ? 0 : n);
}

void NativeGetTrackState(const flint::fn_call& call)
{
    const TrackManager* tracks = TrackManager::GetInstance();
    // Scripts name a track by id, while GetTrackState takes an index, hence the lookup first.
    const int index = tracks ? tracks->GetTrackIdxFromId(nativesArgInt(call, 0)) : -1;
    // The state is narrowed to a signed 16-bit value before it reaches the script, so 65535 would
    // arrive as -1.
    call.result->set_int(static_cast<std::int16_t>(tracks ? tracks->GetTrackState(index) : 0));
}

void NativeGetRaceType(const flint::fn_call& call)
{
    const Game* game = PageKit::GetGame();
    call.result->set_int(game ? game->m_raceType : 0);
}

void NativeGetAccelerationTitle(const flint::fn_call& call)
{
    const PlayerProfile* profile = PageKit::Profile();
    const int unit = profile ? profile->GetUnitUsed() : 0;
    // FormatAddUnit writes into this buffer without being told its size. The number part is held
    // to 32 bytes so that the rest stays free for the unit.
    char text[160] = {};
    // The unit setting picks both the speed range and the string id of the unit: 0 gives "0 - 100"
    // with 0x600CA, 1 gives "0 - 60" with 0x600CB. Other settings start from an empty text and
    // pass -1 as the id.
    if (unit == 0)
    {
        std::snprintf(text, 32, "0 - 100");
        FormatAddUnit(text, 0x600CA);
    }
    else if (unit == 1)
    {
        std::snprintf(text, 32, "0 - 60");
        FormatAddUnit(text, 0x600CB);
    }
    else
        FormatAddUnit(text, -1);
    call.result->set_string(text);
}

void NativeStringAddUnit(const flint::fn_call& call)
{
    char text[160] = {};
    FormatNumber(nativesArgInt(call, 0), text, false);
    char unit[20] = {};
    if (call.nargs >= 2)
    {
        // The script string is copied into unit inside this block, because buffer is gone after
        // it. Units longer than 19 characters are cut; without a second argument the unit stays
        // empty.
        flint::rt_string buffer;
        std::snprintf(unit, sizeof(unit), "%s", call.arg(1).to_string(buffer).c_str());
    }
    FormatAddUnit(text, unit);
    // Limits the answer to 63 characters, whatever the number and unit came to.
    text[63] = '\0';
    call.result->set_string(text);
}

void NativeBuyCarConfirmation(const flint::fn_call& call)
{
    call.result->set_string(GS_MenuMain::NativeBuyCarConfirmation());
}

// --- multiplayer -------------------------------------------------------------------

void NativeMultiNothing(const flint::fn_call&) {}

// Turns a value from the network layer into a script value. Kinds other than BOOL and NUMBER are
// passed as text.
flint::as_value nativesValue(const NetFlashValue& value)
{
    if (value.kind == NetFlashValue::BOOL)
        return flint::as_value(value.boolean);
    if (value.kind == NetFlashValue::NUMBER)
        return flint::as_value(value.number);
    return flint::as_value(value.text.c_str());
}

// An array of arrays, one per row.
void nativesResultRows(const flint::fn_call& call, const std::vector<std::vector<NetFlashValue>>& rows)
{
    // Row and value order are kept, since the script reads both by position. No rows gives an
    // empty array, not a missing result.
    flint::as_array* array = nativesResultArray(call);
    for (const auto& row : rows)
    {
        auto* entry = new flint::as_array(call.env ? call.env->get_player() : nullptr);
        for (const NetFlashValue& value : row)
            entry->push(nativesValue(value));
        array->push(flint::as_value(entry));
    }
}

// The rooms from the one its argument names on (the first without one):
// a page whose list scrolls asks for the rooms it shows.
void NativeMultiGetArrRoomList(const flint::fn_call& call)
{
    // This and the other multiplayer natives use the NetworkManager without a null test, so they
    // rely on GetInstance returning one whenever a movie can call them.
    nativesResultRows(call, NetworkManager::GetInstance()->RoomListRows(nativesArgInt(call, 0)));
}

void NativeMultiRefreshRoom(const flint::fn_call&)
{
    for (int slot = 0; slot < NetworkManager::LOBBY_SLOTS; ++slot)
        NetworkManager::GetInstance()->UpdateSlot(slot);
}

void NativeKickPlayer(const flint::fn_call& call)
{
    NetworkManager::GetInstance()->KickPlayer(nativesArgInt(call, 0));
}

void NativeAddFriend(const flint::fn_call&) {}

void NativeToggleReady(const flint::fn_call&)
{
    NetworkManager* manager = NetworkManager::GetInstance();
    // Flipped before UpdatePlayerParam, so that call works with the new ready state.
    manager->m_playerReady = !manager->m_playerReady;
    manager->UpdatePlayerParam();
}

// Kind 1: the race times of a track (the track index is argument 2);
// otherwise the experience board with its two extra values.
void NativeQueryLeaderboard(const flint::fn_call& call)
{
    const int kind = nativesArgInt(call, 0);
    // The answer arrives in a later frame and does not carry the kind, so it is remembered here.
    // FillLeaderboard reads it to choose the columns. Kinds 2 and 3 send the same request and
    // differ only in how the rows are shown.
    NetworkManager::GetInstance()->m_currentLeaderboard = kind;
    const bool around = call.nargs > 1 && call.arg(1).to_bool();
    OnlineSession& session = OnlineSession::Get();
    if (kind == 1)
        session.RequestBoard(OnlineSession::TrackBoard(nativesArgInt(call, 2)), OnlineSession::kTypeRaceTime, 0,
                             around);
    else
        session.RequestBoard(0, OnlineSession::kTypeExperience, 2, around);
}

void NativeEndRaceMultiInfos(const flint::fn_call& call)
{
    nativesResultRows(call, NetworkManager::GetInstance()->ResultRows());
}

void NativeQueryAcademyChallenge(const flint::fn_call&)
{
    const CarManager* cars = CarManager::Peek();
    // Only starts the query; the summary is picked up by UpdateOnline once the session has it.
    // Without a car manager the car count is given as 0.
    OnlineSession::Get().StartChallenge(TrackManager::GetTrackCount(), cars ? cars->GetCarCount() : 0);
}

void NativeQueryFriendsList(const flint::fn_call& call)
{
    // The script gets an empty list, so a loop over the friends simply runs zero times.
    nativesResultArray(call);
}

void NativeInviteFriend(const flint::fn_call&) {}
void NativeJoinFriendRoom(const flint::fn_call&) {}

// The week's challenge race: the challenge's track and car, the player
// alone, loaded as a race from the track preview on. A challenge whose track
// or car this game's data lacks starts nothing.
void NativeStartRaceAcademy(const flint::fn_call&)
{
    Game* game = Game::s_pInstance;
    const OnlineSession::ChallengeSummary& challenge = OnlineSession::Get().LastChallenge();
    const CarManager* cars = CarManager::Peek();
    const TrackManager* tracks = TrackManager::Peek();
    // This test and the next one come before anything is written, so a refused start leaves the
    // race settings and the current page as they were.
    if (!game || !cars || !tracks || !OnlineSession::Get().IsSignedIn())
        return;
    const int trackIndex = challenge.trackIndex;
    const TrackRecord* track = trackIndex >= 0 ? tracks->GetTrackRecord(trackIndex) : nullptr;
    const int car = challenge.carId >= 0 ? cars->GetCarIdxFromId(challenge.carId) : -1;
    // The id is looked up again to prove that the record belongs to the index asked for. If index
    // 40 returned the record of track 0, its id would lead back to 0, not 40, and the race would
    // not start.
    if (!track || tracks->GetTrackIdxFromId(track->m_id) != trackIndex || car < 0)
        return;
    game->SetRaceType(RACE_NORMAL, -1);
    game->m_isCareerEvent = false;
    game->m_academyRace = true;
    // The car is stored by index but the track, in the next line, by id. Mixing up the two would
    // select the wrong car or track.
    game->m_selection[0] = car;
    FlashDataBase::GetInstance()->WriteToDB<double>(FDB_trackID, track->m_id);
    NetworkManager::GetInstance()->InitAcademyRace();
    // Comes last, so the preview page opens with the race type, car, track and network side
    // already set.
    PageKit::SelectMenu(MENU_RACE_TRACK_PREVIEW);
}

void NativeReleaseAcademyCar(const flint::fn_call&)
{
    // -1 means no challenge car, the same value UpdateOnline passes when the car is unknown.
    if (GS_MenuMain* menu = nativesMenu())
        menu->SetAcademyCar(-1);
}

void NativeRefreshOnlineRooms(const flint::fn_call&) {}
void NativeQueryAcademyLeaderboard(const flint::fn_call& call)
{
    OnlineSession& session = OnlineSession::Get();
    // Asks again for the week already on show, so a changed flag does not move the page to another
    // week. A missing argument counts as false.
    session.RequestChallengeBoard(session.GetChallengeWeek().shown, call.nargs > 0 && call.arg(0).to_bool());
}

// The next or the previous week of the challenge's board, within the weeks
// the service has (1 to the current one).
void academyStepWeek(int step)
{
    OnlineSession& session = OnlineSession::Get();
    const OnlineSession::ChallengeWeek weeks = session.GetChallengeWeek();
    // At either end the week stays the same and its board is requested again. With shown 3 and
    // current 3, a step of 1 asks for week 3 and a step of -1 for week 2. The around flag of the
    // page on show is carried over.
    int week = weeks.shown;
    if (step > 0 && week < weeks.current)
        ++week;
    else if (step < 0 && week > 1)
        --week;
    session.RequestChallengeBoard(week, weeks.around);
}

void NativeAcademyGoNextWeek(const flint::fn_call&)
{
    academyStepWeek(1);
}

void NativeAcademyGoPreviousWeek(const flint::fn_call&)
{
    academyStepWeek(-1);
}

// Asks netlib whether an online game is running. NativeIsMultiConnectionOnline reads the manager's
// m_online flag and NativeIsBluetooth the matching provider, so the three answers need not agree.
void NativeIsMultiplayer(const flint::fn_call& call)
{
    const netlib::COnline* online = netlib::GetOnline();
    call.result->set_bool(online && online->IsOnlineGame());
}

void NativeIsMultiConnectionOnline(const flint::fn_call& call)
{
    call.result->set_bool(NetworkManager::GetInstance()->m_online);
}

void NativeIsBluetooth(const flint::fn_call& call)
{
    call.result->set_bool(CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_BLUETOOTH);
}

void NativeIsAcademy(const flint::fn_call& call)
{
    const NetworkManager* manager = NetworkManager::GetInstance();
    // Either flag is enough: the race itself has ended, or its result is on show.
    call.result->set_bool(manager->m_academyRaceEnded || manager->m_academyResult);
}

void NativeIsHost(const flint::fn_call& call)
{
    call.result->set_bool(NetworkManager::GetInstance()->m_isHost);
}

// --- sign-in: the fields and keyboard of ui/MenuSignIn ------------------------------

void NativeLoginRememberIsCheck(const flint::fn_call& call)
{
    MenuSignIn::NativeLoginRememberIsCheck(call.nargs >= 1 && call.arg(0).to_bool());
}
void NativeRetrievePassword(const flint::fn_call&)
{
    MenuSignIn::NativeRetrievePassword();
}
void NativeFillCredentials(const flint::fn_call&)
{
    MenuSignIn::NativeFillCredentials();
}
void NativeConfirmName(const flint::fn_call&)
{
    MenuSignIn::NativeConfirmName();
}

void NativePressTextField(const flint::fn_call& call)
{
    if (call.nargs < 1)
        return;
    // Has to live until the call below returns, because the text passed on may point into it.
    flint::rt_string buffer;
    MenuSignIn::NativePressTextField(call.arg(0).to_string(buffer).c_str());
}

// The name this player shows to the others (the profile's), for the page
// that changes it.
void NativeGetPlayerName(const flint::fn_call& call)
{
    Game* game = Game::s_pInstance;
    const PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
    // Without a game or a current profile the page gets an empty name.
    call.result->set_string(profile ? profile->GetPlayerName().c_str() : "");
}

void NativePressKeyboardKey(const flint::fn_call& call)
{
    if (call.nargs < 1)
        return;
    MenuSignIn::NativePressKeyboardKey(static_cast<int>(call.arg(0).to_number()));
}

// The developer accounts fill in only in debug builds (MenuSignIn::NativePlayer).
void NativeSetPlayer1(const flint::fn_call&)
{
    MenuSignIn::NativePlayer(1);
}
void NativeSetPlayer2(const flint::fn_call&)
{
    MenuSignIn::NativePlayer(2);
}
void NativeSetPlayer3(const flint::fn_call&)
{
    MenuSignIn::NativePlayer(3);
}
void NativeSetPlayer4(const flint::fn_call&)
{
    MenuSignIn::NativePlayer(4);
}

// --- credits -----------------------------------------------------------------------

void NativeGetCreditString(const flint::fn_call& call)
{
    // Kept in a local so that the characters stay valid while set_string reads them.
    const std::string text = MenuNatives::CreditsText();
    call.result->set_string(text.c_str());
}

using NativeFn = void (*)(const flint::fn_call&);
struct NativeRow
{
    // Points to a string literal, which lives as long as the program; Names() hands these pointers
    // out without copying the text.
    const char* name;
    NativeFn fn;
};

// The names are what the movies call, so their spelling has to stay as it is, odd ones such as
// "Multi_Comfirm_Name_Pass" included. Row order is the order Names() reports. Several names may
// share one handler, as the NativeMultiNothing rows do.
const NativeRow kNatives[] = {
    {"resetProfile", NativeResetProfile},
    {"getLanguage", StringManager::NativeGetLanguage},
    {"setStatusBarHidden", NativeHideStatusBar},
    {"Set_lvl_FirstTime", NativeSetLevel},
    {"on_IPad", NativeIsOnIpad},
    {"isGamepadOpen", NativeIsGamepadOpen},
    {"doesDeviceSupportsBluetooth", NativeDoesDeviceSupportsBluetooth},
    {"Splash_Sreen_Release", NativeSplashSreenRelease},
    {"back_from_option_menu", NativeBackFromOption},
    {"back_from_quickrace_menu", NativeBackFromQuickRace},
    {"HTC_GoToMainMenu", NativeHTC_GoToMainMenu},
    {"getArrLockedCup", GS_MenuMain::NativeGetArrLockedCup},
    {"getArrCupName", GS_MenuMain::NativeGetArrCupName},
    {"getArrSelectedCupEvents", GS_MenuMain::NativeGetArrEvents},
    {"getArrCupIsNew", GS_MenuMain::NativeGetArrCupIsNew},
    {"career_SelectCar", NativeCareerSelectCar},
    {"career_StartRace", NativeCareerStartRace},
    {"career_Back", NativeCareerBack},
    {"career_PrevCar", NativeCareerPrevCar},
    {"career_NextCar", NativeCareerNextCar},
    {"getRaceTrackString", GS_MenuMain::NativeGetCurrentTrackString},
    {"GetCareerInfos", GS_MenuMain::NativeGetCareerInfos},
    {"get_star_condition_cup", NativeGetCupStarUnlock},
    {"GetTrackState", NativeGetTrackState},
    {"getRaceType", NativeGetRaceType},
    {"getTrackName", GS_MenuMain::NativeGetTrackName},
    {"getTrackCountry", GS_MenuMain::NativeGetTrackCountry},
    {"GetCameraSettings", GS_MenuMain::NativeGetCameraSettings},
    {"GetAccelerationTitle", NativeGetAccelerationTitle},
    {"FormatIntWithUnit", NativeStringAddUnit},
    {"SetCurrentSponsor", MenuNativesShop::NativeSetCurrentSponsor},
    {"GetCurrentSponsor", MenuNativesShop::NativeGetCurrentSponsor},
    {"GetNextSponsor", MenuNativesShop::NativeGetNextSponsor},
    {"GetPreviousSponsor", MenuNativesShop::NativeGetPreviousSponsor},
    {"GetNumberSponsor", MenuNativesShop::NativeGetNumberSponsor},
    {"InitTuning", MenuNativesShop::NativeInitTuning},
    {"BuyKit", MenuNativesShop::NativeBuyTuningKit},
    {"SelectKit", MenuNativesShop::NativeSelectTuningKit},
    {"GetBuyConfirmation", NativeBuyCarConfirmation},
    {"Multi_Play_Now", NativeMultiNothing},
    {"Multi_Find_Friend", NativeMultiNothing},
    {"Multi_Leaderboard", NativeMultiNothing},
    {"Multi_QuitLobby", NativeMultiNothing},
    {"Multi_getAvailableTracks", NativeMultiNothing},
    {"Multi_getArrRoomList", NativeMultiGetArrRoomList},
    {"Multi_Refresh_Room", NativeMultiRefreshRoom},
    {"Multi_Kick_Player", NativeKickPlayer},
    {"Multi_Add_Friend", NativeAddFriend},
    {"Multi_Toggle_Ready_Status", NativeToggleReady},
    {"queryLeaderboardData", NativeQueryLeaderboard},
    {"NativeEndRaceMultiInfos", NativeEndRaceMultiInfos},
    {"queryAcademyChallenge", NativeQueryAcademyChallenge},
    {"queryFriendsList", NativeQueryFriendsList},
    {"Multi_Invite_Friend", NativeInviteFriend},
    {"Join_Friend_Room", NativeJoinFriendRoom},
    {"StartRaceAcademy", NativeStartRaceAcademy},
    {"ReleaseAcademyCar", NativeReleaseAcademyCar},
    {"refreshOnlineRooms", NativeRefreshOnlineRooms},
    {"queryAcademyLeaderboard", NativeQueryAcademyLeaderboard},
    {"AcademyGoNextWeek", NativeAcademyGoNextWeek},
    {"AcademyGoPreviousWeek", NativeAcademyGoPreviousWeek},
    {"igm_check_multiplayer", NativeIsMultiplayer},
    {"isMultiConnectionOnline", NativeIsMultiConnectionOnline},
    {"isMultiBluetooth", NativeIsBluetooth},
    {"isAcademy", NativeIsAcademy},
    {"isHost", NativeIsHost},
    {"Multi_login_remember_isCheck", NativeLoginRememberIsCheck},
    {"Multi_SendQuenlo_Password", NativeRetrievePassword},
    {"login_fill_username_password", NativeFillCredentials},
    {"Multi_Comfirm_Name_Pass", NativeConfirmName},
    {"pressTextField", NativePressTextField},
    {"pressKeyboardKey", NativePressKeyboardKey},
    {"getPlayerName", NativeGetPlayerName},
    {"SetPlayer1", NativeSetPlayer1},
    {"SetPlayer2", NativeSetPlayer2},
    {"SetPlayer3", NativeSetPlayer3},
    {"SetPlayer4", NativeSetPlayer4},
    {"GetCreditsString", NativeGetCreditString},
    {"IpodPlayStopClicked", MusicLibrary::NativeIPodPlayStopClicked},
    {"IpodGetInfo", MusicLibrary::NativeIPodGetInfo},
    {"IpodGetNext", MusicLibrary::NativeIPodGetNext},
    {"IpodGetPrevious", MusicLibrary::NativeIPodGetPrevious},
    {"IpodSelectCollectionType", MusicLibrary::NativeIPodSelectCollectionType},
    {"IpodSelectItem", MusicLibrary::NativeIPodSelectItem},
    {"IpodGetPage", MusicLibrary::NativeIPodGetPage},
};

// Compares names without regard to case: "Ann" equals "ANN", while "Ann" and "Anna" already differ
// in length. Two empty names are equal.
bool nativesSameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

namespace MenuNatives
{

void RegisterAll()
{
    for (const NativeRow& row : kNatives)
        flint::register_as_native_function(row.name, row.fn);
    // Nothing else here calls ResetProfileMenuCar; without this pointer a profile reset would not
    // reach the preview car.
    ProfileManager::s_resetMenuCar = &ResetProfileMenuCar;
}

const std::vector<const char*>& Names()
{
    // Built on the first call from the table itself, so it does not depend on RegisterAll. The
    // returned reference stays valid until the program ends.
    static const std::vector<const char*> names = [] {
        std::vector<const char*> out;
        for (const NativeRow& row : kNatives)
            out.push_back(row.name);
        return out;
    }();
    return names;
}

void ResetProfileMenuCar()
{
    SetCarColor(0, true);
    SetCarDecal(0, 0);
}

void ResetProfileLastValidCar()
{
    if (GS_MenuMain* menu = nativesMenu())
        menu->SetLastValidCar(0);
}

std::string CreditsText()
{
    const StringManager* strings = StringManager::GetInstance();
    // Without a string manager the count is 0, so the loop never uses the null pointer and the
    // text stays empty.
    const int count = strings ? strings->GetTableLength("Credits") : 0;
    const AppHost* app = Game::GetApp();
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        // Ids are counted up from 0x70000, so the strings of the table have to be numbered without
        // gaps. A string that is missing adds nothing but still gets its three line feeds.
        const char* line = strings->GetString(0x70000 + i);
        text += line ? line : "";
        // The search runs once, after the second string is added, over all the text so far. With
        // strings "Title" and "Build %v" and version 1.2 the second becomes "Build 1.2"; a "%v" in
        // a later string stays as written.
        if (i == 1)
            if (const std::size_t at = text.find("%v"); at != std::string::npos)
                text.replace(at, 2, app ? app->m_version : "");
        text += "\n\n\n";
    }
    return text;
}

// Does not look at s_ready itself, so the caller decides when an answer is due to be shown.
void FillLeaderboard()
{
    NetworkManager* manager = NetworkManager::GetInstance();
    const int kind = manager->m_currentLeaderboard;
    if (kind < 1 || kind > 3)
        return;
    const std::string& me = Leaderboard::s_signedInName;
    int i = 0;
    for (const LeaderboardEntry& entry : Leaderboard::s_answer)
    {
        const bool mine = nativesSameName(entry.name, me);
        // These four values open the row for every kind: row index from 0, place, name, own row.
        // Kind 1 then adds a time, kind 2 the rank and the XP text, and kind 3 two numbers and a
        // percentage, so the script gets 5, 6 or 7 arguments.
        std::vector<flint::as_value> args{flint::as_value(i), flint::as_value(entry.position),
                                          flint::as_value(entry.name.c_str()), flint::as_value(mine)};
        char text[2][96] = {};
        if (kind == 1)
        {
            char time[Game::TIME_TEXT_SIZE] = {};
            Game::FormatPrecisionTimeNotFake(static_cast<unsigned>(entry.score), time);
            args.emplace_back(time);
        }
        else if (kind == 2)
        {
            args.emplace_back(XPManager::GetRankForXP(entry.score));
            FormatNumber(entry.score, text[0], false);
            args.emplace_back(text[0]);
            // An exact match, stricter than the marking of the own row above: "ann" against "Ann"
            // is marked but leaves the XP alone. On a match the board's score replaces the local
            // XP before UpdatePlayerParam runs.
            if (entry.name == me)
            {
                manager->SetMainCharacterXP(entry.score);
                manager->UpdatePlayerParam();
            }
        }
        else
        {
            // An entry without score data shows 0, 0 and 0 percent. The script receives b first
            // and then a.
            const int a = entry.hasData ? entry.a : 0;
            const int b = entry.hasData ? entry.b : 0;
            std::snprintf(text[0], sizeof(text[0]), "%d", b);
            std::snprintf(text[1], sizeof(text[1]), "%d", a);
            args.emplace_back(text[0]);
            args.emplace_back(text[1]);
            // The share of a in b as a whole percentage, rounded down: a 3 and b 8 give 300 / 8 =
            // 37. A b below 1 gives 0, which avoids dividing by zero. The product is taken as long
            // long because a * 100 would overflow an int from about 21.5 million on.
            args.emplace_back(b < 1 ? 0 : static_cast<int>(static_cast<long long>(a) * 100 / b));
        }
        PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "addLeaderboardEntry", args.data(), static_cast<int>(args.size()));
        ++i;
    }
    // Also reached with an empty answer, which adds no row but still counts as shown.
    Leaderboard::s_ready = false;
}

void RefreshAcademyLeaderboard()
{
    OnlineSession& session = OnlineSession::Get();
    const OnlineSession::ChallengeWeek week = session.GetChallengeWeek();
    char from[Game::DATE_TEXT_SIZE] = {};
    char to[Game::DATE_TEXT_SIZE] = {};
    Game::FormatDate(week.start, from);
    Game::FormatDate(week.end, to);
    const std::string dates = std::string(from) + " - " + to;
    // The two flags use the same limits as academyStepWeek, so they are true exactly when a step
    // would change the week. With shown 1 and current 4, previous is false and next is true.
    const flint::as_value header[3] = {flint::as_value(dates.c_str()), flint::as_value(week.shown > 1),
                                       flint::as_value(week.shown < week.current)};
    PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "setAcademyWeek", header, 3);
    const std::vector<OnlineSession::BoardEntry> entries = session.ChallengeBoard();
    // Runs over the rows of the page, not over the entries. With three entries, rows 3 to 9 are
    // sent as dashes, and entries after the tenth are not sent.
    for (int i = 0; i < kAcademyRows; ++i)
    {
        if (i < static_cast<int>(entries.size()))
        {
            const OnlineSession::BoardEntry& entry = entries[static_cast<std::size_t>(i)];
            char time[Game::TIME_TEXT_SIZE] = {};
            Game::FormatPrecisionTimeNotFake(static_cast<unsigned>(entry.score), time);
            const flint::as_value row[5] = {flint::as_value(i), flint::as_value(entry.position),
                                            flint::as_value(entry.name.c_str()), flint::as_value(time),
                                            flint::as_value(nativesSameName(entry.name, Leaderboard::s_signedInName))};
            PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "addAcademyEntry", row, 5);
        }
        else
        {
            const flint::as_value row[5] = {flint::as_value(i), flint::as_value("-"), flint::as_value("-"),
                                            flint::as_value("-"), flint::as_value(false)};
            PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "addAcademyEntry", row, 5);
        }
    }
}

// The Take calls report a piece of news and are meant to be polled; several can succeed in the
// same frame. Each block stands on its own, so a missing sign-in change does not hold back a board
// or a challenge summary.
void UpdateOnline()
{
    OnlineSession& session = OnlineSession::Get();
    // Signed in through the online matching's chain (its failures reach the
    // page as the manager's "showErrorMessage").
    if (session.TakeStateChange() && session.IsSignedIn())
    {
        // Has to be set before the arguments are built, because the second one reads it. The level
        // and name are sent before gotoMultiMenu, so the movie has them when the page changes.
        Leaderboard::s_signedInName = session.UserName();
        const int xp = NetworkManager::GetInstance()->m_mainCharacterXP;
        const flint::as_value args[2] = {flint::as_value(xp > 0 ? XPManager::GetRankForXP(xp) : 0),
                                         flint::as_value(Leaderboard::s_signedInName.c_str())};
        PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "set_lvl_after_login", args, 2);
        PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "gotoMultiMenu");
    }
    // Only marks the answer as ready; the rows reach the movie when FillLeaderboard runs.
    if (session.TakeBoard(Leaderboard::s_answer))
        Leaderboard::s_ready = true;
    OnlineSession::ChallengeSummary summary;
    if (session.TakeChallengeSummary(summary))
    {
        // After the five values, the track's and the car's names (empty for
        // what this game's data lacks), for the page to show.
        const CarManager* cars = CarManager::Peek();
        // Stays -1 without a car manager or for a negative id, so a car of 0 or more also proves
        // that cars is not null when the name is built.
        const int car = cars && summary.carId >= 0 ? cars->GetCarIdxFromId(summary.carId) : -1;
        const std::string carName =
            car >= 0 ? std::string(cars->GetCarString(car, 1, 0)) + " " + cars->GetCarString(car, 1, 1) : "";
        // The track goes to the script as the plain index, but GetTrackText is asked with one
        // more: index 4 asks for 5, and an unknown -1 asks for 0.
        const flint::as_value args[7] = {flint::as_value(summary.bestTime.c_str()),
                                         flint::as_value(summary.ownTime.c_str()),
                                         flint::as_value(summary.ownPosition.c_str()),
                                         flint::as_value(static_cast<double>(summary.trackIndex)),
                                         flint::as_value(static_cast<double>(summary.carId)),
                                         flint::as_value(GS_MenuMain::GetTrackText(summary.trackIndex + 1, 0)),
                                         flint::as_value(carName.c_str())};
        PageKit::Call(NATIVES_FLASH_MULTIPLAYER, "updateAcademyChallenge", args, 7);
        // The movie is told in any case, while the preview car changes only if the main menu is
        // the current state.
        if (GS_MenuMain* menu = nativesMenu())
            menu->SetAcademyCar(cars && summary.carId >= 0 ? cars->GetCarIdxFromId(summary.carId) : -1);
    }
    if (session.TakeChallengeBoard())
        RefreshAcademyLeaderboard();
}

} // namespace MenuNatives
