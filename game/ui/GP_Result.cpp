/*
 * Runs the pages between the end of a race and the next start: they read the result, career and
 * event stores, hand values to the Flash movies through labels and direct calls, and turn clicks
 * and pad input into a menu selection. The result page counts the cash rows up frame by frame, and
 * Leave then picks the page that follows. The next-event page only displays the coming event;
 * SetNextEvent, run when its button is clicked, repeats the lookup and stores the event in the
 * game. A click arrives as a title alone, and the button's index is read from the label store.
 */
#include "game/ui/GP_Result.h"

#include "game/base/Game.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/ResultManager.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cstring>

namespace
{

// Buttons by their index in STRINGDATA.
constexpr int RESULT_BTN_RESULT_NEXT = 60;
constexpr int RESULT_BTN_BACK_TO_MAIN = 61;
constexpr int RESULT_BTN_NEXT_EVENT = 64;
constexpr int RESULT_BTN_TO_CAREER_MENU = 70;
constexpr int RESULT_BTN_TO_MAIN_MENU = 71;
constexpr int RESULT_BTN_RETRY = 72;

// The labels of the money rows, by result type.
constexpr int kRowLabels[8] = {FDB_prize_cash, FDB_takedown_cash, FDB_drif_cash,       FDB_jump_cash,
                               FDB_wrecked_cash, FDB_other_cash,  FDB_totalRace_cash, FDB_totalCareer_cash};

// Gives -1 for any other title and when there is no label store. That value matches no case in the
// callers' switches, so they do nothing.
int resultButton(const char* title)
{
    if (!title || std::strcmp(title, "buttonClick") != 0)
        return -1;
    const FlashDataBase* db = PageKit::DB();
    return db ? db->GetDataID(FDB_buttonClick) : -1;
}

// The row number doubles as the result type. Without a result store each amount is 0, and the
// count then passes over rows 0 to 6 in a single update.
int resultAmount(int row)
{
    ResultManager* results = ResultManager::GetInstance();
    return results ? results->GetResult(static_cast<ResultType>(row)) : 0;
}

void resultWriteMoney(int label, int amount)
{
    char text[96] = {};
    if (FlashDataBase* db = PageKit::DB())
        db->WriteToDB(label, PageKit::Money(amount, text));
}

void resultStartCounters(bool a, bool b)
{
    const flint::as_value args[2] = {flint::as_value(a), flint::as_value(b)};
    PageKit::Call(GP_Result::FLASH_RESULT, "startCounters", args, 2);
}

bool resultCareerRace()
{
    const Game* game = PageKit::GetGame();
    return game && game->m_isCareerEvent;
}

bool resultRaceWon()
{
    const Game* game = PageKit::GetGame();
    return game && game->m_raceWon;
}

// The career menu after a career race, the main menu after any other.
void resultCareerOrMain()
{
    PageKit::SelectMenu(resultCareerRace() ? MENU_CAREER : MENU_MAIN_RETURN);
}

// The track's texts: the name (column 0) or the second text (1) of a track
// id 1 to 12; "" for any other id.
const char* resultTrackText(int trackId, int column)
{
    return GS_MenuMain::GetTrackText(trackId, column);
}

} // namespace

// --- the result screen --------------------------------------------------------

void GP_Result::Leave()
{
    FlashDataBase* db = PageKit::DB();
    if (db && db->ReadFromDBBool(FDB_unlock_required))
    {
        // Unlocks take precedence over the career routes. The flag is cleared so that a later call
        // does not open the page again for the same unlocks; that page chooses between next event
        // and retry itself when its notices run out.
        PageKit::SelectMenu(MENU_UNLOCK);
        db->WriteToDB(FDB_unlock_required, false);
        return;
    }
    if (resultCareerRace() && resultRaceWon())
    {
        int cup = -1;
        const CareerManager* career = CareerManager::GetInstance();
        const int next = career ? career->GetNextEvent(cup, true) : -1;
        PageKit::SelectMenu(next == -1 ? MENU_CAREER : MENU_NEXT_EVENT);
        return;
    }
    PageKit::SelectMenu(MENU_RETRY_EVENT);
}

void GP_Result::ExecuteGPInit()
{
    m_elapsed = 0;
    m_delay = 0;
    m_row = 0;
    m_step = 0;
    ResultManager::GetInstance();
    // Zeroing all eight labels keeps amounts left from an earlier race from showing before the
    // count reaches their rows.
    for (int label : kRowLabels)
        resultWriteMoney(label, 0);
    resultStartCounters(true, true);
}

void GP_Result::ExecuteGPUpdate(int dt)
{
    // The wait ends only when m_delay is negative, so the 0 set by the init still uses up the
    // first update: 0 - 16 = -16, and counting starts with the next one. Input is not read during
    // the wait either.
    if (m_delay >= 0)
    {
        m_delay -= dt;
        return;
    }
    m_elapsed += dt;
    if (m_row == 0 && m_step == 0)
        resultStartCounters(false, false);
    if (m_row <= 6)
    {
        // The steps are bounded by the elapsed time; a negative frame time
        // adds none.
        while (m_elapsed > STEP_MS)
        {
            // The remainder is kept, so the pace does not depend on the frame rate: 50 ms elapsed
            // give one step and leave 17 ms for the next update.
            m_elapsed -= STEP_MS;
            ++m_step;
        }
        // Rows without money are passed over, several in one update if need be. This can carry
        // m_row to 7, which is why the range is tested again before the write.
        while (m_row <= 6 && resultAmount(m_row) == 0)
        {
            m_elapsed = 0;
            ++m_row;
        }
        if (m_row <= 6)
        {
            // With an amount of 1000, step 5 shows 333 and step 15 the full 1000. The cap is
            // needed because a long frame can carry m_step beyond 15.
            const float part = std::min(static_cast<float>(m_step) / static_cast<float>(STEPS), 1.0f);
            const int shown = static_cast<int>(static_cast<float>(resultAmount(m_row)) * part);
            resultWriteMoney(kRowLabels[m_row], shown);
        }
        // The row changes only after the write above, at step 16 or later, so its full amount is
        // in the label before the next row begins.
        if (m_step > STEPS)
        {
            m_step = 0;
            ++m_row;
        }
    }
    // The career total is written in one go instead of being counted up. Row 8 then matches none
    // of the branches, so later updates only look for the confirm button.
    if (m_row == 7)
    {
        resultWriteMoney(FDB_totalCareer_cash, resultAmount(7));
        resultStartCounters(true, false);
        m_row = 8;
    }
    if (PageKit::Released() == PageKit::PAD_CONFIRM)
    {
        PageKit::Call(FLASH_RESULT, "onUp");
        Leave();
    }
}

void GP_Result::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    switch (resultButton(title))
    {
    case RESULT_BTN_RESULT_NEXT:
        Leave();
        break;
    case RESULT_BTN_BACK_TO_MAIN:
        PageKit::SelectMenu(MENU_MAIN);
        break;
    default:
        break;
    }
}

// --- the next career event -------------------------------------------------------

int SetNextEvent()
{
    const netlib::COnline* online = netlib::GetOnline();
    Game* game = PageKit::GetGame();
    if (online && online->IsOnlineGame())
    {
        PageKit::SelectMenu(MENU_MULTIPLAYER);
        MenuReturn::m_returnToLobby = true;
        return 0;
    }
    if (game && game->m_isCareerEvent)
    {
        const CareerManager* career = CareerManager::GetInstance();
        const EventManager* events = EventManager::GetInstance();
        FlashDataBase* db = PageKit::DB();
        int cup = PageKit::LabelInt(FDB_selectedCup);
        const int position = career ? career->GetNextEvent(cup, false) : -1;
        game->m_currentCupId = career ? career->GetCupIDByIndex(cup) : -1;
        game->m_currentEventId = career ? career->GetEventID(cup, position) : -1;
        const int index = events ? events->GetEventIndexByID(game->m_currentEventId) : -1;
        // Only the low 16 bits of the state decide: 0x10000 counts as zero and falls through to
        // the main menu, while 0x10001 passes. The game's cup and event ids have been stored by
        // then in either case.
        if (index != -1 && events && (events->GetEventState(index) & 0xFFFF) != 0)
        {
            if (db)
            {
                db->WriteToDB(FDB_selectedEvent, index);
                db->WriteToDB(FDB_selectedCup, cup);
                db->WriteToDB(FDB_trackID, events->GetEventTrackID(index));
                // This label takes the event's id less one, so id 5 is written as 4, whereas
                // FDB_selectedEvent takes the index.
                db->WriteToDB(FDB_current_event, game->m_currentEventId - 1);
            }
            game->SetRaceType(static_cast<eRaceType>(events->GetEventGameType(index)), index);
            PageKit::SelectMenu(MENU_CAREER);
            return 1;
        }
    }
    PageKit::SelectMenu(MENU_MAIN);
    return 0;
}

void GP_NextEvent::ExecuteGPInit()
{
    if (!resultCareerRace())
        return;
    const CareerManager* career = CareerManager::GetInstance();
    EventManager* events = EventManager::GetInstance();
    int cup = PageKit::LabelInt(FDB_selectedCup);
    const int position = career ? career->GetNextEvent(cup, false) : -1;
    const int index = career && events ? events->GetEventIndexByID(career->GetEventID(cup, position)) : -1;
    int track = -1;
    int type = -1;
    // Without a usable event, track and type stay -1 and both track texts are "", so the movie
    // still gets its seven arguments.
    if (index != -1 && events && (events->GetEventState(index) & 0xFFFF) != 0)
    {
        track = events->GetEventTrackID(index);
        type = events->GetEventGameType(index);
    }
    bool fresh = false;
    if (events)
    {
        // Reading the flag uses it up: the text it selects appears on this visit, and the next
        // visit gets the other one unless the flag has been set again.
        fresh = events->m_newUnlock;
        events->m_newUnlock = false;
    }
    const flint::as_value args[7] = {
        flint::as_value(1),
        flint::as_value(track),
        flint::as_value(resultTrackText(track, 0)),
        flint::as_value(type),
        flint::as_value(events ? events->GetEventGameTypeString(index) : ""),
        flint::as_value(resultTrackText(track, 1)),
        flint::as_value(PageKit::Text(fresh ? 0x6012B : 0x6012A)),
    };
    PageKit::Call(FLASH_NEXT, "set_next_event_grp", args, 7);
}

void GP_NextEvent::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    switch (resultButton(title))
    {
    case RESULT_BTN_NEXT_EVENT:
        // SetNextEvent also selects a menu of its own, so the track preview has to be selected
        // after it to be the last choice made.
        SetNextEvent();
        PageKit::SelectMenu(MENU_RACE_TRACK_PREVIEW);
        break;
    case RESULT_BTN_RETRY:
        // SetNextEvent is not called here, so the game keeps its current event and the same race
        // is offered again.
        PageKit::SelectMenu(MENU_RACE_TRACK_PREVIEW);
        break;
    case RESULT_BTN_TO_CAREER_MENU:
        resultCareerOrMain();
        break;
    default:
        break;
    }
}

void GP_NextEvent::ExecuteGamePad(eGamePadActions, int)
{
    if (const char* call = PageKit::PadCall(PageKit::Released(), false))
        PageKit::Call(FLASH_NEXT, call);
}

// --- the retry screen ----------------------------------------------------------

void GP_RetryEvent::ExecuteGPInit()
{
    Game* game = PageKit::GetGame();
    const TrackManager* tracks = TrackManager::GetInstance();
    const TrackRecord* record = tracks && game ? tracks->GetTrackRecord(game->m_raceTrackIndex) : nullptr;
    const int track = record ? record->m_id : -1;
    const int type = game ? game->m_raceType : -1;
    // The movie gets 0 outside a career race, 2 for a career race and 3 for the completed career.
    // The next-event page passes 1 in the same position to its own movie.
    int mode = 0;
    if (resultCareerRace())
    {
        PlayerProfile* profile = PageKit::Profile();
        const CareerManager* career = CareerManager::GetInstance();
        // This test comes before the cup test because a win that completes the career can complete
        // its cup too, and would then go straight to the career menu. Saving at once keeps the
        // message from returning after a restart.
        if (profile && !profile->m_careerCompleteShown && career && career->GetCompletion() == 100)
        {
            profile->m_careerCompleteShown = 1;
            if (ProfileManager* profiles = ProfileManager::GetInstance())
                profiles->SaveCurrentProfile();
            mode = 3;
        }
        else if (resultRaceWon() && career && career->IsCupCompleted(career->GetCupIndexByID(game->m_currentCupId)))
        {
            PageKit::SelectMenu(MENU_CAREER);
            return;
        }
        else
            mode = 2;
    }
    const flint::as_value args[6] = {
        flint::as_value(mode),
        flint::as_value(track),
        flint::as_value(resultTrackText(track, 0)),
        flint::as_value(type),
        flint::as_value(Game::GetRaceTypeString(type)),
        flint::as_value(resultTrackText(track, 1)),
    };
    PageKit::Call(FLASH_RETRY, "set_next_event_grp", args, 6);
}

void GP_RetryEvent::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    switch (resultButton(title))
    {
    case RESULT_BTN_TO_CAREER_MENU:
    case RESULT_BTN_TO_MAIN_MENU:
        resultCareerOrMain();
        break;
    case RESULT_BTN_RETRY:
        PageKit::SelectMenu(MENU_RACE_TRACK_PREVIEW);
        break;
    default:
        break;
    }
}

void GP_RetryEvent::ExecuteGamePad(eGamePadActions action, int)
{
    if (action != GAMEPAD_RELEASED)
        return;
    if (const char* call = PageKit::PadCall(PageKit::Released(), true))
        PageKit::Call(FLASH_RETRY, call);
}
