// The main-menu state's touches and game-pad actions: touches reach the
// scene, movies and page, then the car views' turntable and two hidden tap
// sequences of the options menu; released pad buttons move the focus of the
// main menu, become key calls of the menus' movies, or work the car view.
#include "game/ui/GS_MenuMain.h"
#include "game/ui/GP_MainPages.h"

#include "engine/device/IDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GarageManager.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"
#include "platform/bps.h"

#include <cstring>

// Turns touches and released pad buttons into menu actions. StateOnTouch serves the base state
// first, then the car views' turntable, and passes a press on to tapSequences, which follows
// six-tap patterns through the counters below. StateOnGamePadAction picks a route by menu:
// padMainMenu moves the focus, padCarView works the car view, and other menus get a named key call
// in their movie. The movie helpers answer null, -1 or false for a movie that is not loaded, and
// the routes take that as not shown. This variable holds the time of the last accepted tap.
int lastTapOkTime = -1;
// Progress through kDiagnosticTaps: 0 to 5 is the step awaited, 6 means the pattern is complete
// and the next choice is open.
int currIndex = 0;
// Progress through kUnlockTaps. It goes back to 0 on the sixth tap, so it is always a valid table
// index between touches.
int currIndexCareer = 0;
// Time of the last confirm that was let through in the multiplayer menu.
unsigned WaitTimeForPad = 0;

namespace
{

// Bounds are fractions of the screen's width and height, so one table fits every size: on a screen
// 1000 wide, x0 = 0.8 starts at 800.
struct TapRegion
{
    float x0, x1, y0, y1;
};

// The steps in order: bottom right twice, bottom left, top left twice, top right. The left regions
// reach across to 0.8 of the width.
constexpr TapRegion kDiagnosticTaps[6] = {{0.8f, 1.0f, 0.8f, 1.0f}, {0.8f, 1.0f, 0.8f, 1.0f},
                                          {0.0f, 0.8f, 0.8f, 1.0f}, {0.0f, 0.8f, 0.0f, 0.2f},
                                          {0.0f, 0.8f, 0.0f, 0.2f}, {0.8f, 1.0f, 0.0f, 0.2f}};
constexpr TapRegion kUnlockTaps[6] = {{0.75f, 1.0f, 0.75f, 1.0f}, {0.0f, 0.25f, 0.75f, 1.0f},
                                      {0.0f, 0.25f, 0.75f, 1.0f}, {0.75f, 1.0f, 0.75f, 1.0f},
                                      {0.75f, 1.0f, 0.75f, 1.0f}, {0.0f, 0.25f, 0.75f, 1.0f}};
// Longest pause after an accepted tap before the diagnostic pattern starts over.
constexpr int kTapLapseMs = 8000;
constexpr int kFocusSound = 609;
constexpr int kConfirmSound = 615;
constexpr int kCarChangeSound = 608;
// Each button is one bit, but the masks are compared as whole values: up and left released
// together give 5, which matches no button and does nothing.
constexpr std::uint32_t kInputPadUp = 1;
constexpr std::uint32_t kInputPadDown = 2;
constexpr std::uint32_t kInputPadLeft = 4;
constexpr std::uint32_t kInputPadRight = 8;
constexpr std::uint32_t kInputPadConfirm = 0x8000;
constexpr unsigned kPadConfirmGuardMs = 500;

bool inTapRegion(const TapRegion& r, float x, float y, float w, float h)
{
    // All four edges count as inside, so a point on a shared border belongs to both regions.
    return x >= r.x0 * w && x <= r.x1 * w && y >= r.y0 * h && y <= r.y1 * h;
}

Game* inputGame()
{
    return Game::s_pInstance;
}

int inputMenu()
{
    const Game* game = inputGame();
    return game ? game->GetCurrentMenu() : 0;
}

void inputSelectMenu(int menu)
{
    if (Game* game = inputGame())
        game->SetCurrentMenu(menu, false);
}

void playInputSound(int id)
{
    if (SoundManager* sound = SoundManager::GetInstance())
        sound->Play2D(id, false, 0, false);
}

FlashFXHandler* inputMovieOf(int file)
{
    T_SWFManager* movies = T_SWFManager::Peek();
    FlashFXHandler* fx = movies ? movies->GetFxByByFlashFile(file) : nullptr;
    // A movie that exists but is still loading also gives null, so callers need only one test.
    return fx && fx->IsLoaded() ? fx : nullptr;
}

flint::character* inputCharacterOf(int file, const char* path)
{
    FlashFXHandler* fx = inputMovieOf(file);
    return fx ? fx->Find(path) : nullptr;
}

// A missing movie or character gives -1, which equals none of the frames padCarView looks for.
int inputFrameOf(int file, const char* path)
{
    const flint::character* ch = inputCharacterOf(file, path);
    return ch ? ch->get_current_frame() : -1;
}

bool inputShownIn(int file, const char* path)
{
    const flint::character* ch = inputCharacterOf(file, path);
    return ch && ch->get_visible();
}

// The key-call movie of a menu; 0 when its pad actions are not key calls.
int keyMovieOf(int menu)
{
    switch (menu)
    {
    case MENU_CAREER:
        return 3;
    case MENU_MULTIPLAYER:
        return 4;
    case MENU_CAR_CUSTOM:
    case MENU_MP_CAR_CUSTOM:
        return 17;
    case MENU_TUNING_SHOP:
    case MENU_MP_TUNING_SHOP:
        return 18;
    case MENU_OPTIONS:
        return 19;
    case MENU_QUICK_RACE:
        return 5;
    case MENU_INFO:
        return 21;
    default:
        return 0;
    }
}

const char* keyCallOf(std::uint32_t mask)
{
    switch (mask)
    {
    case kInputPadUp:
        return "onUp";
    case kInputPadDown:
        return "onDown";
    case kInputPadLeft:
        return "onLeft";
    case kInputPadRight:
        return "onRight";
    case kInputPadConfirm:
        return "onEnter";
    default:
        return nullptr;
    }
}

// Left and right share one target, side.
struct FocusRow
{
    const char* focused;
    const char* up;
    const char* down;
    const char* side;
};

// The six column buttons form one ring and the three corner buttons another; side leads from the
// column to btn_exit and from the corner to btnCareer. A button added to a ring has to be linked
// in the rows of both neighbours as well.
constexpr FocusRow kFocusTable[] = {
    {"btnCareer", "btnMoreGames", "btnQuickRace", "btn_exit"},
    {"btnQuickRace", "btnCareer", "btnGarage", "btn_exit"},
    {"btnGarage", "btnQuickRace", "btnMultiplayer", "btn_exit"},
    {"btnMultiplayer", "btnGarage", "btnOptions", "btn_exit"},
    {"btnOptions", "btnMultiplayer", "btnMoreGames", "btn_exit"},
    {"btnMoreGames", "btnOptions", "btnCareer", "btn_exit"},
    {"btn_exit", "btn_QUENLO", "btn_i", "btnCareer"},
    {"btn_i", "btn_exit", "btn_QUENLO", "btnCareer"},
    {"btn_QUENLO", "btn_i", "btn_exit", "btnCareer"},
};
// Stands in when the focused character has no row, so that the pad still leads back to a known
// button.
constexpr FocusRow kFocusOther = {"", "btnCareer", "btnCareer", "btn_exit"};

// The main menu's buttons: the column in file 2, the corner ones in file 6.
flint::character* mainMenuButton(const char* name)
{
    // The column movie is searched first, so a name present in both movies is taken from file 2.
    if (flint::character* ch = inputCharacterOf(2, name))
        return ch;
    return inputCharacterOf(6, name);
}

#ifndef NDEBUG
// Every cup, car, event, tuning kit, track, sponsor and decal, and money.
void unlockEverythingByTaps()
{
    if (CareerManager* career = CareerManager::GetInstance())
        career->UnlockAll();
    if (CarManager* cars = CarManager::GetInstance())
        cars->UnlockAllCars();
    if (EventManager* events = EventManager::GetInstance())
        events->UnlockAllEvents();
    if (TuningManager* tuning = TuningManager::GetInstance())
        tuning->UnlockAll();
    if (TrackManager* tracks = TrackManager::GetInstance())
        tracks->UnlockAll();
    if (SponsorMng* sponsors = SponsorMng::GetInstance())
        sponsors->UnlockAll();
    if (DecalsManager* decals = DecalsManager::GetInstance())
        decals->UnlockAll();
    if (PlayerProfile* profile = inputGame() ? inputGame()->GetCurrentProfile() : nullptr)
        profile->m_money = 10000000;
    // The save comes last, so that it follows all the unlocks and the change of money.
    if (ProfileManager* profiles = ProfileManager::Peek())
        profiles->SaveCurrentProfile();
}
#endif

} // namespace

int GS_MenuMain::StateOnTouch(eTouchEvents type, int x, int y, int index)
{
    BaseState::StateOnTouch(type, x, y, index);
    const int menu = inputMenu();
    // The turntable gets every kind of touch in these menus, not only presses; the tap patterns
    // below count presses alone, so one tap cannot advance them twice.
    if (menu == MENU_MP_CAR_SELECTION || menu == MENU_MP_CAR_CUSTOM || menu == MENU_TUNING ||
        menu == MENU_CAR_CUSTOM || menu == MENU_TUNING_FREE_VIEW)
        HandleMenuVehicle(type, x, y, index);
    if (type != TOUCH_PRESS)
        return 0;
    const Game* game = inputGame();
    tapSequences(x, y, game ? game->GetTime() : 0);
    return 0;
}

void GS_MenuMain::tapSequences(int x, int y, int now)
{
    Game* game = inputGame();
    travik::IDevice* device = game ? game->GetDevice() : nullptr;
    travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    // Used when there is no driver or render target; the region fractions then refer to 1024 by
    // 600.
    float w = 1024.0f;
    float h = 600.0f;
    if (driver)
    {
        // Converts x and y in place, so all the tests below compare screen coordinates with the
        // size of the render target.
        driver->device2ScreenPos(x, y);
        if (const travik::video::IRenderTarget* target = driver->getCurrentRenderTarget())
        {
            w = static_cast<float>(target->getSize().width);
            h = static_cast<float>(target->getSize().height);
        }
    }
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    const int menu = inputMenu();
    // With the last accepted tap at 10000, a press at 18000 still counts and one at 18001 starts
    // over. The reset comes before the region test, so a late press can already be the first step
    // of a new try.
    if (currIndex > 0 && now - lastTapOkTime > kTapLapseMs)
        currIndex = 0;
    else if (currIndex == 6 && fx >= 0.0f && fx <= 0.8f * w)
    {
        // With the pattern complete, a press in the left part of the top strip toggles the frame
        // rate display, and one in the bottom strip ends without doing so. A press between the
        // strips leaves the choice open. No menu is tested here.
        if (fy >= 0.0f && fy <= 0.2f * h)
        {
            if (game)
                game->m_showFps = !game->m_showFps;
            currIndex = 0;
        }
        else if (fy >= 0.8f * h && fy <= h)
            currIndex = 0;
    }
    if (menu == MENU_OPTIONS)
    {
        // The index is tested before the table is read, since 6 would lie past its end. A press
        // outside the awaited region resets the count and is not itself tried as a first step.
        if (currIndex < 6 && inTapRegion(kDiagnosticTaps[currIndex], fx, fy, w, h))
        {
            lastTapOkTime = now;
            if (++currIndex == 6 && game)
                game->m_debugDrawing = true;
        }
        else if (currIndex < 6)
            currIndex = 0;
    }
    else if (menu == MENU_MULTIPLAYER && m_academyTapArmed)
    {
        const int iw = static_cast<int>(w);
        const int ih = static_cast<int>(h);
        // The top right corner, a third of each side: at 1024 by 600 that is x from 1024 - 341 =
        // 683 and y up to 200.
        if (x >= iw - iw / 3 && y <= ih / 3)
        {
            NetworkManager* network = NetworkManager::GetInstance();
            network->IncAcademyTrack();
            const flint::as_value args[5] = {flint::as_value(""), flint::as_value(""), flint::as_value(""),
                                             flint::as_value(static_cast<double>(network->GetAcademyTrack())),
                                             flint::as_value(static_cast<double>(network->GetAcademyCar()))};
            CallMovie(4, "updateAcademyChallenge", args, 5);
        }
    }
#ifndef NDEBUG
    // The developer's unlock-everything sequence; never in a release build.
    if (menu == MENU_OPTIONS && currIndexCareer < 6 &&
        inTapRegion(kUnlockTaps[currIndexCareer], fx, fy, w, h))
    {
        // Set from the first matching tap on, not only by the whole pattern; the multiplayer
        // branch above depends on it.
        m_academyTapArmed = true;
        lastTapOkTime = now;
        if (++currIndexCareer == 6)
        {
            // Cleared before the unlocking, so the index never stays at 6 and the pattern can be
            // entered again.
            currIndexCareer = 0;
            unlockEverythingByTaps();
        }
    }
    else
        currIndexCareer = 0;
#endif
}

int GS_MenuMain::StateOnGamePadAction(eGamePadActions action, int pad)
{
    BaseState::StateOnGamePadAction(action, pad);
    // Only the release acts, so pressing and letting go of a button counts once.
    if (action != GAMEPAD_RELEASED)
        return 0;
    const Game* game = inputGame();
    const std::uint32_t mask = game ? game->GetGamePadAction(GAMEPAD_RELEASED, 0) : 0;
    const int menu = inputMenu();
    if (menu == MENU_SPLASH)
    {
        // The mask is not looked at: whichever button is released leaves the splash screen.
        inputSelectMenu(MENU_MAIN_RETURN);
        return 0;
    }
    if (menu == MENU_MAIN_RETURN || menu == MENU_MAIN_SUBMENUS)
    {
        padMainMenu(mask);
        return 0;
    }
    if (menu == MENU_TUNING || menu == MENU_MP_CAR_SELECTION)
    {
        padCarView(mask);
        return 0;
    }
    const int movie = keyMovieOf(menu);
    const char* call = keyCallOf(mask);
    // Movie 0 stands for a menu without key calls, and a null call for a mask that is not exactly
    // one known button.
    if (movie == 0 || !call)
        return 0;
    if (menu == MENU_MULTIPLAYER && mask == kInputPadConfirm)
    {
        const unsigned now = GameClock::Now();
        // A confirm let through at 1000 blocks others up to 1500; the one at 1501 passes. A
        // blocked confirm does not move the stored time, so repeated presses cannot extend the
        // wait. The unsigned difference also stays right when the clock wraps.
        if (now - WaitTimeForPad <= kPadConfirmGuardMs)
            return 0;
        WaitTimeForPad = now;
    }
    CallMovie(movie, call, nullptr, 0);
    return 0;
}

void GS_MenuMain::padMainMenu(std::uint32_t mask)
{
    // While the offer to quit shows, confirm takes it (the back button
    // takes it away); the menu's focus stays where it was.
    if (inputShownIn(6, "quit_panel"))
    {
        if (mask == kInputPadConfirm)
        {
            playInputSound(kConfirmSound);
            nav_request_exit();
        }
        return;
    }
    FlashFXHandler* column = inputMovieOf(2);
    if (!column)
        return;
    // The column movie's controller keeps the focus for the corner buttons as well, although they
    // are in file 6, so this is the one place to read it.
    flint::character* focused = column->GetController(0).focused.get_ptr();
    if (!focused)
    {
        // With no focus yet, the first button only puts it on btnCareer; its own action is
        // dropped.
        if (flint::character* career = mainMenuButton("btnCareer"))
            column->SetFocusManual(career, 0);
        return;
    }
    const char* name = focused->get_name().c_str();
    const FocusRow* row = &kFocusOther;
    for (const FocusRow& r : kFocusTable)
        if (std::strcmp(r.focused, name) == 0)
            row = &r;
    const char* next = nullptr;
    if (mask == kInputPadUp)
        next = row->up;
    else if (mask == kInputPadDown)
        next = row->down;
    else if (mask == kInputPadLeft || mask == kInputPadRight)
        next = row->side;
    // A direction ends the handling here, even if the target button cannot be found; the sound
    // plays in either case.
    if (next)
    {
        playInputSound(kFocusSound);
        if (flint::character* target = mainMenuButton(next))
            column->SetFocusManual(target, 0);
        return;
    }
    if (mask != kInputPadConfirm)
        return;
    playInputSound(kConfirmSound);
    if (std::strcmp(name, "btnCareer") == 0)
        inputSelectMenu(MENU_CAREER);
    else if (std::strcmp(name, "btnQuickRace") == 0)
        inputSelectMenu(MENU_QUICK_RACE);
    else if (std::strcmp(name, "btnGarage") == 0)
    {
        // The garage is set up before its menu is selected.
        GarageManager::GetInstance()->InitGarage();
        inputSelectMenu(GarageManager::MENU_GARAGE);
    }
    else if (std::strcmp(name, "btnMultiplayer") == 0)
    {
        inputSelectMenu(MENU_MULTIPLAYER);
        // The second argument is the event's index when SetEventInfo makes this call; -1 here ties
        // the race to no career event.
        if (Game* game = inputGame())
            game->SetRaceType(RACE_NORMAL, -1);
    }
    else if (std::strcmp(name, "btnOptions") == 0)
        inputSelectMenu(MENU_OPTIONS);
    else if (std::strcmp(name, "btn_i") == 0)
        GP_Info::OpenFrom(inputMenu());
}

void GS_MenuMain::padCarView(std::uint32_t mask)
{
    // The highlighted button is read back from the frames movie 6 is showing, since no focus is
    // kept on this side. The frame numbers 12 and 34 belong to that movie's timeline, so a change
    // there must be followed here.
    const bool color12 = inputFrameOf(6, "btn_color") == 12;
    const bool tuning12 = inputFrameOf(6, "btn_tunning") == 12;
    const bool free12 = inputFrameOf(6, "btn_free_view") == 12;
    const bool any12 = color12 || tuning12 || free12;
    // btn_color is not among the buttons tested for frame 34.
    const bool any34 = inputFrameOf(6, "btn_tunning") == 34 || inputFrameOf(6, "btn_free_view") == 34;
    const int menu = inputMenu();
    switch (mask)
    {
    case kInputPadUp:
        // Up reaches the movie only while a button stands at frame 12, and down only while none
        // does.
        if (any12)
            CallMovie(6, "onUp", nullptr, 0);
        break;
    case kInputPadDown:
        if (!any12)
            CallMovie(6, "onDown", nullptr, 0);
        break;
    case kInputPadLeft:
    case kInputPadRight:
        // The car changes only while none of the tested buttons stands at 12 or 34; otherwise the
        // same key goes to the movie.
        if (!any12 && !any34)
        {
            if (mask == kInputPadLeft)
                PreviousCar();
            else
                NextCar();
            playInputSound(kCarChangeSound);
        }
        else
            CallMovie(6, mask == kInputPadLeft ? "onLeft" : "onRight", nullptr, 0);
        break;
    case kInputPadConfirm:
    {
        const CarManager* cars = CarManager::Peek();
        const int index = GetCarIndex();
        // False as well when there is no car manager or no valid index, so the steps that need an
        // owned car are then skipped.
        const bool owned = cars && index >= 0 && cars->GetCarState(index) == BaseCarManager::STATE_OWNED;
        const bool online = NetworkManager::GetInstance()->m_online;
        // The order of these tests decides: a button at frame 34 leaves the confirm to the movie,
        // before any at frame 12 is looked at, and the race and buy buttons come last.
        if (any34)
            CallMovie(6, "onEnter", nullptr, 0);
        else if (color12)
        {
            // In multiplayer any car can be customised, in the career menu only an owned one. 58
            // makes PushCustomMenu ask for the colour page, and SelectCar then sends the car's
            // data again.
            if (menu == MENU_MP_CAR_SELECTION)
            {
                inputSelectMenu(MENU_MP_CAR_CUSTOM);
                PushCustomMenu(58);
                SelectCar();
            }
            // The menu variable was read before the switch, so the change of menu just above
            // cannot make this branch run too.
            if (owned && menu == MENU_TUNING)
            {
                inputSelectMenu(MENU_CAR_CUSTOM);
                PushCustomMenu(58);
                SelectCar();
            }
        }
        else if (tuning12)
        {
            // Online the tuning shop opens without regard to ownership.
            if (online)
                inputSelectMenu(MENU_MP_TUNING_SHOP);
            else if (owned)
                inputSelectMenu(MENU_TUNING_SHOP);
        }
        else if (free12)
            inputSelectMenu(MENU_TUNING_FREE_VIEW);
        else if (inputShownIn(6, "btn_race"))
        {
            if (!online && m_pCar)
            {
                // The loading thread is waited for before the menu changes, so that the race
                // preview does not begin while a car is still being loaded.
                RaceCarLoadingThread::wait();
                if (owned)
                {
                    const Game* game = inputGame();
                    Camera* camera = game ? game->GetCamera() : nullptr;
                    // The camera goes back to its saved position before the car view is left.
                    if (camera && camera->GetCameraNode())
                        camera->GetCameraNode()->setPosition(m_savedCameraPos);
                    inputSelectMenu(MENU_RACE_TRACK_PREVIEW);
                    if (ProfileManager* profiles = ProfileManager::Peek())
                        profiles->SaveCurrentProfile();
                }
            }
        }
        else if (inputShownIn(6, "btn_to_buy"))
            CallMovie(6, "onEnter", nullptr, 0);
        break;
    }
    default:
        break;
    }
}
