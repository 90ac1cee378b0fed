// The career menu's side of the main-menu state: the cup and event the
// player picked, and the start of a career event.
#include "game/ui/GS_MenuMain.h"

#include "flash/script/flint_environment.h"
#include "flash/script/flint_object.h"
#include "game/base/Game.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/net/NetworkManager.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"

#include <cmath>
#include <string>

namespace
{

// Links the career screens to the career and event managers. The player's pick comes out of the
// Flash database as two positions, cup and event; SetEventInfo turns them into ids on the game
// object, the track id and the race type. NativeCareerSelectCar and NativeCareerStartRace both go
// through it before they change the menu, and the latter also marks the cup and event as entered.
// The NativeGet functions work the other way and fill values, arrays or objects for the movie that
// called them.
constexpr int kCupNew = 2;
// Replaces the new state, 2, once a race is started. Cups and events share both values.
constexpr int kEntered = 1;
constexpr int kRaceMenu = MENU_RACE_TRACK_PREVIEW;
constexpr int kTuningTransitionMenu = MENU_TUNING_TRANSITION;

int labelAsInt(int label)
{
    // The value is read as a double and cut towards zero.
    return static_cast<int>(FlashDataBase::GetInstance()->ReadFromDBDouble(label));
}

} // namespace

// With starting false the pick is only recorded; with true a new cup and a new event also become
// entered. If a manager or the game is missing nothing changes, and the game keeps its earlier
// ids.
void GS_MenuMain::SetEventInfo(bool starting)
{
    CareerManager* career = CareerManager::GetInstance();
    EventManager* events = EventManager::GetInstance();
    Game* game = Game::s_pInstance;
    if (!career || !events || !game)
        return;
    const int c = labelAsInt(FDB_selectedCup);
    // Only state 2 is rewritten, so a cup in any other state keeps it.
    if (starting && career->TestCupState(c, kCupNew))
        career->SetCupState(c, kEntered);
    game->m_currentCupId = career->GetCupIDByIndex(c);
    // The event passes through three forms: its position in the cup, its id, and the event
    // manager's index. The game keeps the id, while state, track and game type are asked for by
    // index.
    const int eventId = career->GetEventID(c, labelAsInt(FDB_selectedEvent));
    game->m_currentEventId = eventId;
    const int e = events->GetEventIndexByID(eventId);
    if (starting && events->TestEventState(e, kCupNew))
        events->SetEventState(e, kEntered);
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_trackID, events->GetEventTrackID(e));
    game->SetRaceType(static_cast<eRaceType>(events->GetEventGameType(e)), e);
}

void GS_MenuMain::SetCupInfo()
{
    CallMovie(3, "initFlippers", nullptr, 0);
    const Game* game = Game::s_pInstance;
    const CareerManager* career = CareerManager::GetInstance();
    // Page 0 is shown when no cup is set, that is while the current cup id is -1. Otherwise the
    // stored id is turned back into the position the movie needs.
    int cup = 0;
    if (game && career && game->m_currentCupId != -1)
        cup = career->GetCupIndexByID(game->m_currentCupId);
    const flint::as_value argument(static_cast<double>(cup));
    CallMovie(3, "set_cup_list_page", &argument, 1);
}

void GS_MenuMain::NativeCareerSelectCar()
{
    SelectCar();
    // False keeps the new marks: no race begins here, and NativeCareerStartRace is the one to
    // clear them.
    SetEventInfo(false);
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(kTuningTransitionMenu, false);
}

void GS_MenuMain::NativeCareerStartRace()
{
    // The test comes before anything is stored, so an online player's cup, event and car stay as
    // they are.
    if (NetworkManager::GetInstance()->m_online)
        return;
    SetEventInfo(true);
    if (ProfileManager* profiles = ProfileManager::Peek())
        profiles->SaveCurrentProfile();
    SetSelectedCar();
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(kRaceMenu, false);
}

namespace
{

// Per track string number 1 to 12: the name and country ids of table 5.
constexpr int aTrackStrings[12][3] = {
    {0x5000C, 0x50018, 0x50024}, {0x50013, 0x5001F, 0x5002B}, {0x5000D, 0x50019, 0x50025},
    {0x5000F, 0x5001B, 0x50027}, {0x50010, 0x5001C, 0x50028}, {0x5000E, 0x5001A, 0x50026},
    {0x50014, 0x50020, 0x5002C}, {0x50011, 0x5001D, 0x50029}, {0x50012, 0x5001E, 0x5002A},
    {0x50017, 0x50023, 0x5002F}, {0x50016, 0x50022, 0x5002E}, {0x50015, 0x50021, 0x5002D}};

// The three race camera settings: two numbers the menus do not read, and
// the label's string id.
constexpr int aGameplayCamPosData[3][3] = {{6, 6, 0x60012}, {3, 32, 0x60014}, {4, 3, 0x60016}};

// Never returns null: a missing manager or string becomes an empty text, so the result can go
// straight into a std::string.
const char* careerText(int id)
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString(id) : nullptr;
    return text ? text : "";
}

// The array becomes the call's result before it is filled, so a function that returns early still
// hands the movie an empty array.
flint::as_array* resultArray(const flint::fn_call& call)
{
    auto* array = new flint::as_array(call.env ? call.env->get_player() : nullptr);
    call.result->set_as_object(array);
    return array;
}

void push(flint::as_array* array, const flint::as_value& value)
{
    array->set_element(array->size(), value);
}

// The string number of a track: its position in the catalogue plus one.
int trackNumber(int trackIndex)
{
    return trackIndex + 1;
}

// A missing argument reads as -1, which GetTrackText answers with an empty text.
double argNumber(const flint::fn_call& call, int k)
{
    return k < call.nargs ? call.arg(k).to_number() : -1.0;
}

} // namespace

const char* GS_MenuMain::GetTrackText(int number, int column)
{
    // Numbers count from 1 and rows from 0, hence the - 1 below. Column 0 is the name and 1 the
    // country; the table's third column is not served. A failed track lookup, index -1, arrives as
    // number 0 and ends here.
    if (number < 1 || number > 12 || column < 0 || column > 1)
        return "";
    return careerText(aTrackStrings[number - 1][column]);
}

int GS_MenuMain::GetStarPercentage(int stars, int events)
{
    // Five stars count as the most for one event: 30 stars over 24 events give 3000 / 120 = 25.
    // The products are formed in long long so they cannot overflow an int, and no events give 0
    // instead of a division by zero.
    const long long most = static_cast<long long>(events) * 5;
    return most > 0 ? static_cast<int>(static_cast<long long>(stars) * 100 / most) : 0;
}

// NativeGetArrCupIsNew and NativeGetArrCupName walk the cups in the same order, so one position
// means the same cup in all three arrays.
void GS_MenuMain::NativeGetArrLockedCup(const flint::fn_call& call)
{
    flint::as_array* array = resultArray(call);
    const CareerManager* career = CareerManager::GetInstance();
    for (int cup = 0; career && cup < career->GetCupCount(); ++cup)
        push(array, flint::as_value(career->GetCupState(cup) == 0));
}

void GS_MenuMain::NativeGetArrCupIsNew(const flint::fn_call& call)
{
    flint::as_array* array = resultArray(call);
    const CareerManager* career = CareerManager::GetInstance();
    for (int cup = 0; career && cup < career->GetCupCount(); ++cup)
        push(array, flint::as_value(career->GetCupState(cup) == kCupNew));
}

void GS_MenuMain::NativeGetArrCupName(const flint::fn_call& call)
{
    flint::as_array* array = resultArray(call);
    const CareerManager* career = CareerManager::GetInstance();
    for (int cup = 0; career && cup < career->GetCupCount(); ++cup)
        push(array, flint::as_value(careerText(career->GetCupNameStringID(cup))));
}

// The array is flat with seven values to an event, so event n, counted from 0, starts at element
// 7n. Adding or moving a push shifts what the movie reads.
void GS_MenuMain::NativeGetArrEvents(const flint::fn_call& call)
{
    flint::as_array* array = resultArray(call);
    const CareerManager* career = CareerManager::GetInstance();
    const EventManager* events = EventManager::GetInstance();
    const TrackManager* tracks = TrackManager::GetInstance();
    if (!career || !events)
        return;
    for (int id : career->GetCupEvents(labelAsInt(FDB_selectedCup)))
    {
        const int e = events->GetEventIndexByID(id);
        const int state = events->GetEventState(e);
        // Without a track manager the index is -1, the track number becomes 0 and the name comes
        // out empty.
        const int track = tracks ? tracks->GetTrackIdxFromId(events->GetEventTrackID(e)) : -1;
        // Two event states, 0 and 3, raise this flag; for a cup only state 0 does.
        push(array, flint::as_value(state == 0 || state == 3));
        push(array, flint::as_value(GetTrackText(trackNumber(track), 0)));
        push(array, flint::as_value(events->GetEventGameTypeString(e)));
        push(array, flint::as_value(state == kCupNew));
        push(array, flint::as_value(static_cast<double>(events->GetEventGameType(e))));
        push(array, flint::as_value(static_cast<double>(events->GetEventStar(e))));
        push(array, flint::as_value(static_cast<double>(track)));
    }
}

void GS_MenuMain::NativeGetCareerInfos(const flint::fn_call& call)
{
    // The movie passes in the object to be filled; without one nothing is written.
    flint::as_object* object = call.nargs > 0 ? call.arg(0).to_object() : nullptr;
    if (!object)
        return;
    Game* game = Game::s_pInstance;
    const PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
    const CareerManager* career = CareerManager::GetInstance();
    const EventManager* events = EventManager::GetInstance();
    char money[96] = {};
    FormatMoney(profile ? profile->m_money : 0, money, 2);
    const int stars = career ? career->GetStarTotal() : 0;
    char percent[96] = {};
    // This percentage counts stars against the number of events, while CareerCompletion further
    // down comes from the career manager, so the number and the string are worked out separately.
    FormatNumber(GetStarPercentage(stars, events ? events->GetEventCount() : 0), percent, false);
    FormatAddUnit(percent, "%");
    // The pack's text is a format with one text argument: only "%s" is
    // honoured, so a text from the pack cannot read beyond its argument.
    std::string text = careerText(0x6016F);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, percent);
    object->set_member("CareerCash", flint::as_value(money));
    object->set_member("CareerStars", flint::as_value(static_cast<double>(stars)));
    object->set_member("CareerCompletion",
                       flint::as_value(static_cast<double>(career ? career->GetCompletion() : 0)));
    object->set_member("CareerCompletionString", flint::as_value(text.c_str()));
}

void GS_MenuMain::NativeGetCurrentTrackString(const flint::fn_call& call)
{
    const int number = labelAsInt(FDB_trackID);
    // A stored -1 leaves the call's result untouched instead of setting an empty text.
    if (number == -1)
        return;
    call.result->set_string(GetTrackText(number, 0));
}

// Takes the string number itself, 1 to 12, whereas NativeGetTrackCountry takes a catalogue id and
// converts it first.
void GS_MenuMain::NativeGetTrackName(const flint::fn_call& call)
{
    call.result->set_string(GetTrackText(static_cast<int>(argNumber(call, 0)), 0));
}

void GS_MenuMain::NativeGetTrackCountry(const flint::fn_call& call)
{
    const TrackManager* tracks = TrackManager::GetInstance();
    const int index = tracks ? tracks->GetTrackIdxFromId(static_cast<int>(argNumber(call, 0))) : -1;
    // Index 0 is a valid track and gives number 1; only a negative index means the id was not
    // found.
    call.result->set_string(index < 0 ? "" : GetTrackText(trackNumber(index), 1));
}

void GS_MenuMain::NativeGetCameraSettings(const flint::fn_call& call)
{
    // The cast gives null both for no object and for an object that is not an array, so one test
    // covers the two.
    auto* array = call.nargs > 0 ? dynamic_cast<flint::as_array*>(call.arg(0).to_object()) : nullptr;
    if (!array)
        return;
    for (const auto& row : aGameplayCamPosData)
    {
        // Each setting is an object with the single member "text", appended in table order.
        auto* setting = new flint::as_object(call.env ? call.env->get_player() : nullptr);
        setting->set_member("text", flint::as_value(careerText(row[2])));
        push(array, flint::as_value(setting));
    }
}
