/*
 * Runs the front-end menus frame by frame around one preview car and the garage scene. After a
 * scene load, StateUpdate spends its frames on UpdateLoading, one step each, and holds back the
 * back button and the pages until the last step clears m_loading3D. From then on a frame handles
 * back, updates the base state, reacts to the current menu and finally collects a car finished by
 * RaceCarLoadingThread. The menu number is read anew from Game at several stages, since an earlier
 * one may have changed it. Unloading and destruction wait for the loading thread before they give
 * up m_pCar.
 */
#include "game/ui/GS_MenuMain.h"
#include "game/ui/GP_MainPages.h"
#include "game/ui/MenuNatives.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "flash/flint_types.h"
#include "flash/script/flint_player.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/CareerManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/UnlockManager.h"
#include "game/fx/PostEffects.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/Keyboard.h"
#include "game/fx/CustomSceneManager.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/MenuSignIn.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"
#include "game/base/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using travik::core::quaternion;
using travik::core::vector3df;
using travik::scene::ISceneNode;

unsigned WaitTimeForBack = 0;
int GS_MenuMain::taskCount = 0;
bool GS_MenuMain::isFromShouldGoMultiMenu = false;

int WaitOneLoop = 0;
bool actionPerformed = false;

namespace
{

constexpr int kBackSound = 607;
constexpr int kMenuMusic = 602;
constexpr std::uint32_t kBackButton = 0x10000u;
constexpr std::uint32_t kForceTextureCommit = 0x2000u;
constexpr unsigned kBackGuardMs = 500;
// Radius of the arc on which easePitchBack moves the camera; the arc passes through the origin,
// where pitch 0 puts it.
constexpr float kGaragePitchDistance = 622.0f;

Game* menuGame()
{
    return Game::s_pInstance;
}

int menuNow()
{
    const Game* game = menuGame();
    return game ? game->GetCurrentMenu() : 0;
}

void selectMenu(int menu)
{
    if (Game* game = menuGame())
        game->SetCurrentMenu(menu, false);
}

void playBackSound()
{
    if (SoundManager* sound = SoundManager::GetInstance())
        sound->Play2D(kBackSound, false, 0, false);
}

ISceneNode* sceneRoot()
{
    const Game* game = menuGame();
    travik::scene::CSceneManager* scenes = game ? game->GetSceneManager() : nullptr;
    return scenes ? scenes->getRootSceneNode() : nullptr;
}

ISceneNode* findMenuNode(const char* name)
{
    const Game* game = menuGame();
    travik::scene::CSceneManager* scenes = game ? game->GetSceneManager() : nullptr;
    return scenes ? scenes->getSceneNodeFromName(name) : nullptr;
}

travik::video::IVideoDriver* menuDriver()
{
    const Game* game = menuGame();
    travik::IDevice* device = game ? game->GetDevice() : nullptr;
    return device ? device->getVideoDriver() : nullptr;
}

PlayerProfile* menuProfile()
{
    Game* game = menuGame();
    return game ? game->GetCurrentProfile() : nullptr;
}

// Gives null until the movie is loaded, so callers may ask about one that is absent or still
// loading: its parts count as not visible, and setting their visibility does nothing.
flint::character* movieCharacter(int flashFile, const char* path)
{
    T_SWFManager* movies = T_SWFManager::Peek();
    FlashFXHandler* player = movies ? movies->GetFxByByFlashFile(flashFile) : nullptr;
    return player && player->IsLoaded() ? player->Find(path) : nullptr;
}

bool characterVisible(int flashFile, const char* path)
{
    const flint::character* ch = movieCharacter(flashFile, path);
    return ch && ch->get_visible();
}

void setCharacterVisible(int flashFile, const char* path, bool visible)
{
    if (flint::character* ch = movieCharacter(flashFile, path))
        ch->set_visible(visible);
}

// The post effect "none", on the GL driver, when the chain exists.
void selectNoPostEffect()
{
    Game* game = menuGame();
    if (game && game->m_postEffects && Game::s_deviceDriverType == travik::video::EDT_OGLES2)
        game->m_postEffects->ActivateEffect(static_cast<PostEffects::EPostEffects>(0));
}

// Turns the car's root node about the vertical axis by the angle.
void turnCarNode(RaceCar* car, float angle)
{
    if (!car || !car->m_rootNode)
        return;
    // A unit quaternion holds the sine and cosine of half the angle. For SPIN_START_ANGLE, -270
    // degrees, both are about -0.707, the same orientation as a turn of +90 degrees. Rounding can
    // leave the length slightly off 1, hence the normalize.
    quaternion q(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
    if (q.dotProduct(q) != 1.0f)
        q.normalize();
    car->m_rootNode->setRotation(q);
}

// The car on a garage spot: in the scene, display bits cleared, driver
// hidden, on the marker.
void standCarOn(RaceCar* car, const char* marker)
{
    if (!car || !car->m_rootNode)
        return;
    if (ISceneNode* root = sceneRoot())
        root->addChild(car->m_rootNode);
    car->m_lightFlags &= ~7u;
    MenuCarDisplayDriver(car, false);
    car->MoveToNode(findMenuNode(marker));
}

void setTextureUploadOnLoad(bool on)
{
    travik::video::IVideoDriver* driver = menuDriver();
    if (!driver)
        return;
    if (travik::video::CTextureManager* textures = driver->getTextureManager())
        textures->setFlag(travik::video::ETMF_BIND_ON_CREATE, on);
    driver->setOption(kForceTextureCommit, on);
}

} // namespace

GS_MenuMain::GS_MenuMain()
{
    m_spinner.angle = SPIN_START_ANGLE;
    m_spinner.speed = SPIN_MIN_SPEED;
    m_spinner.minSpeed = SPIN_MIN_SPEED;
    m_spinner.direction = 0;
    m_spinner.maxSpeed = 25.132742f;
    m_spinner.decay = 0.5f;
    m_spinner.held = false;
    m_spinner.moved = false;
    // The menus' natives answer from here on (registering again replaces).
    MenuNatives::RegisterAll();
}

GS_MenuMain::~GS_MenuMain()
{
    // The wait comes before the preview car is handed to manage and before clear, so that no build
    // is still running when they are called. The academy car and the sorted list belong to this
    // state and are deleted directly.
    RaceCarLoadingThread::wait();
    RaceCarLoadingThread::manage(m_pCar);
    m_pCar = nullptr;
    RaceCarLoadingThread::clear();
    delete m_pAcademyCar;
    delete[] m_sortedCars;
}

ISceneNode* GS_MenuMain::GetGarageCarNode() const
{
    return m_pCar ? m_pCar->m_rootNode : nullptr;
}

bool GS_MenuMain::CallMovie(int flashFile, const char* method, const flint::as_value* args, int count)
{
    return PageKit::CallMovie(flashFile, method, args, count);
}

void GS_MenuMain::completionText(char* out)
{
    const CareerManager* career = CareerManager::GetInstance();
    FormatNumber(career ? career->GetCompletion() : 0, out, false);
    FormatAddUnit(out, "%");
}

void GS_MenuMain::SetTextFieldInEditMode(const char* field)
{
    std::snprintf(m_editField, sizeof(m_editField), "%s", field ? field : "");
}

int GS_MenuMain::GetCarIndex() const
{
    const CarManager* cars = CarManager::Peek();
    // m_selected is a position in the sorted list, not a catalogue index: if the list starts 7, 3,
    // 5, position 1 answers 3. The range check uses the catalogue's count, the same number
    // UpdateLoading sizes the array by.
    if (!m_sortedCars || !cars || m_selected < 0 || m_selected >= cars->GetCarCount())
        return -1;
    return m_sortedCars[m_selected];
}

void GS_MenuMain::StateCreate()
{
    m_loading3D = false;
    m_loadingStep = 0;
    BaseState::StateCreate();
    if (const PlayerProfile* profile = menuProfile(); profile && profile->GetCurrentLanguage() < 0)
        selectMenu(MENU_FIRST_LANGUAGE);
}

void GS_MenuMain::OnLoad3DScene()
{
    m_loading3D = true;
}

void GS_MenuMain::UpdateLoading()
{
    // Steps 0 to 2 fall out to the increment at the end; the default branch is the fourth call and
    // returns early, so the counter rests at 0 for the next load.
    switch (m_loadingStep)
    {
    case 0:
    {
        if (UnlockManager* unlocks = UnlockManager::GetInstance())
            unlocks->ClearAllUnlock();
        FlashDataBase::GetInstance()->WriteToDB<int>(FDB_current_event, -1);
        char text[96] = {};
        completionText(text);
        const flint::as_value argument(text);
        CallMovie(2, "apply_CarrerBtn_String", &argument, 1);
        break;
    }
    case 1:
        parkProfileCar();
        break;
    case 2:
    {
        const CarManager* cars = CarManager::Peek();
        const int count = cars ? cars->GetCarCount() : 0;
        delete[] m_sortedCars;
        // At least one element is allocated and all start at 0, so an empty or absent catalogue
        // still leaves a valid array; GetCarIndex answers -1 for it all the same.
        m_sortedCars = new int[static_cast<std::size_t>(count > 0 ? count : 1)]();
        SortCars();
        // A first start whose default car is not in the catalogue has the
        // first sorted car as the profile's only now: that car stands on the
        // floor, as it does each time the garage loads again (after a race).
        if (!m_pCar)
            parkProfileCar();
        if (m_pCar && m_pCar->m_rootNode)
            m_pCar->m_rootNode->setName("SelectableMenuCar");
        if (SoundManager* sound = SoundManager::GetInstance();
            sound && sound->GetCurrentMusic() != kMenuMusic)
            sound->SetMusicTrack(kMenuMusic);
        break;
    }
    default:
    {
        const Game* game = menuGame();
        auto* scenes = game ? dynamic_cast<CustomSceneManager*>(game->GetSceneManager()) : nullptr;
        const char* const palmMarkers[3] = {"palmtree_node", "palmtree_node01", "palmtree_node02"};
        for (int i = 0; i < 3; ++i)
        {
            ISceneNode* marker = findMenuNode(palmMarkers[i]);
            // A missing marker skips its tree, and a pointer already set means the prop was built
            // before, so a repeated load adds no second one.
            if (!marker || !scenes || m_palmTrees[i])
                continue;
            const vector3df at = marker->getAbsolutePosition();
            m_palmTrees[i] = scenes->SceneMng_Construct(nullptr, "anim_palmtrees.bdae", true, &at, nullptr,
                                                        nullptr, false);
        }
        if (ISceneNode* marker = findMenuNode("projector_node"); marker && scenes && !m_projector)
        {
            const vector3df at = marker->getAbsolutePosition();
            m_projector =
                scenes->SceneMng_Construct(nullptr, "projector_new.bdae", true, &at, nullptr, nullptr, false);
        }
        setTextureUploadOnLoad(false);
        for (const char* grid : {"CarGrid_node", "CarGrid01_node"})
            if (ISceneNode* node = findMenuNode(grid))
                node->setVisible(false);
        m_pitch = 0;
        selectNoPostEffect();
        m_loading3D = false;
        m_loadingStep = 0;
        return;
    }
    }
    ++m_loadingStep;
}

void GS_MenuMain::parkProfileCar()
{
    const PlayerProfile* profile = menuProfile();
    int id = profile ? profile->m_selectedCar : -1;
    // The default car stands in while the profile has none or does not exist. An id the catalogue
    // does not know ends the method with m_pCar unchanged, which lets loading step 2 try again
    // once SortCars has run.
    if (id == -1)
        id = Game::m_defaultCarID;
    const CarManager* cars = CarManager::Peek();
    const int index = cars ? cars->GetCarIdxFromId(id) : -1;
    if (index < 0 || index >= cars->GetCarCount() || !RaceCarLoadingThread::s_builder)
        return;
    char spot[64];
    // Gives "Car_PositionGarage01_node", the same marker as CAR_POSITION_GARAGE01.
    std::snprintf(spot, sizeof(spot), CAR_POSITION_TEMPLATE, 1);
    ISceneNode* marker = findMenuNode(spot);
    RaceCar* car = RaceCarLoadingThread::s_builder(index, nullptr, 0, CONTROL_TYPE_SCRIPTED, nullptr);
    if (!car)
        return;
    // The old car is handed over only once the new one exists, so a failed build keeps the car
    // already held.
    RaceCarLoadingThread::manage(m_pCar);
    m_pCar = car;
    if (ISceneNode* root = sceneRoot(); root && car->m_rootNode)
        root->addChild(car->m_rootNode);
    car->m_lightFlags &= ~7u;
    MenuCarDisplayDriver(car, false);
    car->MoveToNode(marker);
    m_resetSpin = true;
}

void GS_MenuMain::OnUnLoad3DScene()
{
    setTextureUploadOnLoad(true);
    RaceCarLoadingThread::wait();
    RaceCarLoadingThread::manage(m_pCar);
    m_pCar = nullptr;
    RaceCarLoadingThread::clear();
    delete[] m_sortedCars;
    m_sortedCars = nullptr;
    const Game* game = menuGame();
    auto* scenes = game ? dynamic_cast<CustomSceneManager*>(game->GetSceneManager()) : nullptr;
    for (ISceneNode*& palm : m_palmTrees)
    {
        if (palm && scenes)
            scenes->SceneMng_Deconstruct(palm, nullptr);
        // Cleared even when there was no scene manager to remove the prop, because UpdateLoading
        // builds a tree only where the pointer is null.
        palm = nullptr;
    }
    if (m_projector && scenes)
        scenes->SceneMng_Deconstruct(m_projector, nullptr);
    m_projector = nullptr;
    selectNoPostEffect();
}

void GS_MenuMain::OnMenuReset(bool resumed)
{
    BaseState::OnMenuReset(resumed);
    m_spinner.Reset(SPIN_START_ANGLE);
    InstallCarPreview(menuNow() == MENU_MP_CAR_SELECTION);
    // The car view and its pages keep the main menu's screen in the room,
    // but its buttons would stand under their own (">" over "Options"): the
    // column shows on the other pages only.
    const int menu = menuNow();
    // This list differs from carView in StateUpdate: it holds the transition and the shop but
    // neither the free view nor the multiplayer pages. It decides only about the buttons'
    // visibility.
    const bool carView = menu == MENU_TUNING_TRANSITION || menu == MENU_TUNING || menu == MENU_CAR_CUSTOM ||
                         menu == MENU_TUNING_SHOP;
    for (const char* name : {"btnCareer", "btnQuickRace", "btnGarage", "btnMultiplayer", "btnOptions", "btnMoreGames"})
        setCharacterVisible(FLASH_FILE_MAIN_MENU, name, !carView);
    switch (menuNow())
    {
    case MENU_MAIN_RETURN:
    case MENU_MAIN_SUBMENUS:
    {
        char text[96] = {};
        completionText(text);
        const flint::as_value argument(text);
        CallMovie(2, "apply_CarrerBtn_String", &argument, 1);
        break;
    }
    case MENU_MULTIPLAYER:
    {
        // The flag is used up by one reset: when it is set the three parts are hidden, and the
        // next reset of this menu shows them again.
        const bool show = !isFromShouldGoMultiMenu;
        for (const char* name : {"btn_option_local", "btn_option_online", "menu_3.mc_label"})
            setCharacterVisible(4, name, show);
        isFromShouldGoMultiMenu = false;
        break;
    }
    default:
        break;
    }
}

void GS_MenuMain::exitButtonSwap()
{
    T_SWFManager* movies = T_SWFManager::Peek();
    FlashFXHandler* hud = movies ? movies->GetFxByByFlashFile(6) : nullptr;
    if (!hud || !hud->IsLoaded() || menuNow() == MENU_MP_CAR_SELECTION)
        return;
    flint::character* exitButton = hud->Find("btn_exit");
    // This method runs every frame, yet acts once each time the movie shows its exit button:
    // hiding the button makes this test return on the following frames.
    if (!exitButton || !exitButton->get_visible())
        return;
    exitButton->set_visible(false);
    if (flint::character* info = hud->Find("btn_i"))
    {
        // Only the place moves: the info button keeps its own scale.
        flint::matrix placed = info->get_matrix();
        placed.m_[0][2] = exitButton->get_matrix().m_[0][2];
        placed.m_[1][2] = exitButton->get_matrix().m_[1][2];
        info->set_matrix(placed);
    }
}

void GS_MenuMain::backButton()
{
    Game* game = menuGame();
    if (!game || (game->GetGamePadAction(GAMEPAD_RELEASED, 0) & kBackButton) == 0)
        return;
    const unsigned now = GameClock::Now();
    // A second release within 500 ms is dropped: after one taken at 1000, one at 1500 is ignored
    // and one at 1501 is taken. The unsigned difference stays right when the clock wraps. A
    // release in a menu without a case below also restarts the guard.
    if (now - WaitTimeForBack <= kBackGuardMs)
        return;
    WaitTimeForBack = now;
    switch (menuNow())
    {
    case MENU_CAREER:
        ReturnCar();
        playBackSound();
        selectMenu(MENU_MAIN_RETURN);
        break;
    case MENU_MAIN_BARE:
        playBackSound();
        selectMenu(MENU_MAIN_RETURN);
        break;
    case MENU_MAIN_RETURN:
    case MENU_MAIN_SUBMENUS:
        // Nothing lies behind the main menu: backing out of it offers to
        // quit, and backing out of that offer takes it away.
        playBackSound();
        CallMovie(6, characterVisible(6, "quit_panel") ? "closeQuit" : "offerQuit", nullptr, 0);
        break;
    case MENU_MULTIPLAYER:
    {
        flint::character* error = movieCharacter(4, "error_screen");
        // The order of the tests matters: an error screen standing at frame 10 comes first and has
        // its own release handler called; otherwise menu_10 and menu_3 lead out to the main menu,
        // and the remaining pages go back through popMenu.
        if (error && error->get_visible() && error->get_current_frame() == 10)
        {
            if (T_SWFManager* movies = T_SWFManager::Peek())
                movies->SWFInvokeASCallback(4, "_root.error_screen", "onRelease", nullptr, 0);
        }
        else if (characterVisible(4, "menu_10") || characterVisible(4, "menu_3"))
        {
            NetworkManager::GetInstance()->TerminateConnection();
            ReturnCar();
            selectMenu(MENU_MAIN_RETURN);
        }
        else if (characterVisible(4, "menu_17"))
        {
            // Leaves a search but stays in the multiplayer menu: the connection is ended, both
            // search flags are cleared and a connection is set up again before the movie goes back
            // a page.
            NetworkManager* network = NetworkManager::GetInstance();
            network->TerminateConnection();
            network->m_quickSearch = false;
            network->m_friendSearch = false;
            network->InitConnection(CMatching::s_matchingProvider);
            CallMovie(4, "popMenu", nullptr, 0);
        }
        else
            CallMovie(4, "popMenu", nullptr, 0);
        playBackSound();
        break;
    }
    case MENU_TUNING:
    case MENU_MP_CAR_SELECTION:
        // With no preview car held yet, back does nothing here and makes no sound; the player has
        // to wait until pickUpPreviewCar has taken the car.
        if (m_pCar)
        {
            RaceCarLoadingThread::wait();
            Camera* camera = game->GetCamera();
            ISceneNode* cameraNode = camera ? camera->GetCameraNode() : nullptr;
            // Decides where the car view leads back to: online to the multiplayer menu, otherwise
            // to quick race or career as StateUpdate remembered in m_fromCareer. With
            // useReturnCarrer the movie's onBack is called instead, and the saved camera position
            // is not put back here.
            if (NetworkManager::GetInstance()->m_online)
            {
                if (cameraNode)
                    cameraNode->setPosition(m_savedCameraPos);
                selectMenu(MENU_MULTIPLAYER);
                NetworkManager::GetInstance()->UpdatePlayerParam();
            }
            else if (!m_fromCareer)
            {
                if (cameraNode)
                    cameraNode->setPosition(m_savedCameraPos);
                selectMenu(MENU_QUICK_RACE);
            }
            else if (useReturnCarrer)
                CallMovie(6, "onBack", nullptr, 0);
            else
            {
                if (cameraNode)
                    cameraNode->setPosition(m_savedCameraPos);
                selectMenu(MENU_CAREER);
            }
            playBackSound();
        }
        break;
    case MENU_TUNING_FREE_VIEW:
        playBackSound();
        selectMenu(MENU_TUNING);
        break;
    case MENU_CAR_CUSTOM:
        // The profile is saved on the way out of both custom pages, this one and the multiplayer
        // one; the two shop pages do not save here but send the car's figures again.
        if (ProfileManager* profiles = ProfileManager::Peek())
            profiles->SaveCurrentProfile();
        playBackSound();
        selectMenu(MENU_TUNING);
        break;
    case MENU_TUNING_SHOP:
        playBackSound();
        selectMenu(MENU_TUNING);
        SendCarInfo(GetCarIndex());
        break;
    case MENU_MP_CAR_CUSTOM:
        playBackSound();
        if (ProfileManager* profiles = ProfileManager::Peek())
            profiles->SaveCurrentProfile();
        selectMenu(MENU_MP_CAR_SELECTION);
        break;
    case MENU_MP_TUNING_SHOP:
        playBackSound();
        selectMenu(MENU_MP_CAR_SELECTION);
        SendCarInfo(GetCarIndex());
        break;
    case MENU_OPTIONS:
        playBackSound();
        CallMovie(19, "option_menu_back", nullptr, 0);
        break;
    case MENU_QUICK_RACE:
        ReturnCar();
        playBackSound();
        CallMovie(5, "quickrace_menu_back", nullptr, 0);
        break;
    case MENU_INFO:
    {
        flint::character* reset = movieCharacter(21, "menu_Reset");
        // While the reset panel is visible at a frame other than 21, back is swallowed without a
        // sound.
        if (reset && reset->get_visible() && reset->get_current_frame() != 21)
            break;
        if (characterVisible(21, "menu_Info"))
            GP_Info::Close();
        else if (characterVisible(21, "menu_Confirm"))
        {
            if (T_SWFManager* movies = T_SWFManager::Peek())
                movies->SWFInvokeASCallback(21, "_root.menu_Confirm.btn_Yes", "onUp", nullptr, 0);
            break;
        }
        CallMovie(21, "popMenu", nullptr, 0);
        playBackSound();
        break;
    }
    default:
        break;
    }
}

void GS_MenuMain::placeCarInGarage()
{
    // The request stays set while no car is held, so it is met in the first main menu frame that
    // has one, and then only once.
    if (!m_pCar || !m_placeInGarage)
        return;
    standCarOn(m_pCar, CAR_POSITION_GARAGE01);
    m_resetSpin = true;
    m_placeInGarage = false;
}

void GS_MenuMain::pickUpPreviewCar()
{
    if (m_pCar)
    {
        m_pCar->GraphicUpdate(0);
        return;
    }
    // Reached only with no car held. The thread may be done without having a car to give, in which
    // case m_pCar stays null and the next frame asks again.
    if (!RaceCarLoadingThread::isDone())
        return;
    m_pCar = RaceCarLoadingThread::getRaceCar();
    m_resetSpin = true;
    if (!m_pCar)
        return;
    // The new car takes the spinner's angle before it is added to the scene and made visible, so
    // it does not first appear unturned.
    turnCarNode(m_pCar, m_spinner.angle);
    m_pCar->GraphicUpdate(0);
    if (travik::video::IVideoDriver* driver = menuDriver())
        driver->removeUnused();
    if (ISceneNode* root = sceneRoot(); root && m_pCar->m_rootNode)
    {
        root->addChild(m_pCar->m_rootNode);
        m_pCar->m_rootNode->setVisible(true);
    }
}

void GS_MenuMain::easePitchBack(int dt)
{
    if (m_pitch == 0.0f)
        return;
    // The pitch is in degrees, so this is 180 degrees a second: 33 ms gives 5.94. The cap at the
    // remaining pitch makes the last step land on exactly 0, which the test above relies on;
    // without it the camera would swing past and back.
    float step = static_cast<float>(dt) * 0.18f;
    if (step > std::fabs(m_pitch))
        step = std::fabs(m_pitch);
    step = std::copysign(step, m_pitch);
    const Game* game = menuGame();
    Camera* camera = game ? game->GetCamera() : nullptr;
    ISceneNode* node = camera ? camera->GetCameraNode() : nullptr;
    m_pitch -= step;
    if (!node)
        return;
    // Half the step in radians (degrees x pi / 360), negated to undo the tilt. The four sums below
    // multiply the present rotation by this turn about the x axis.
    const float half = -step * 3.14159265f / 360.0f;
    const quaternion turn(std::sin(half), 0.0f, 0.0f, std::cos(half));
    const quaternion& r = node->getRotation();
    node->setRotation(quaternion(r.w * turn.x + r.x * turn.w + r.y * turn.z - r.z * turn.y,
                                 r.w * turn.y - r.x * turn.z + r.y * turn.w + r.z * turn.x,
                                 r.w * turn.z + r.x * turn.y - r.y * turn.x + r.z * turn.w,
                                 r.w * turn.w - r.x * turn.x - r.y * turn.y - r.z * turn.z));
    // The position follows from the pitch alone: at 30 degrees it is about (0, 311, -83), at 0 the
    // origin. The rotation, by contrast, is carried on step by step, so both must use the same
    // step.
    const float p = m_pitch * 3.14159265f / 180.0f;
    node->setPosition(vector3df(0.0f, kGaragePitchDistance * std::sin(p),
                                kGaragePitchDistance * std::cos(p) - kGaragePitchDistance));
}

void GS_MenuMain::StateUpdate(int dt)
{
    Game* game = menuGame();
    // While loading, the scene and the camera still advance, but the back button, the base state
    // and the menu handling wait, because they could meet a garage without its car or sorted list.
    if (m_loading3D)
    {
        UpdateLoading();
        if (game && game->GetSceneManager())
            game->GetSceneManager()->update(static_cast<float>(dt), false);
        if (Camera* camera = game ? game->GetCamera() : nullptr)
            camera->Camera_Update(dt);
        exitButtonSwap();
        return;
    }
    exitButtonSwap();
    backButton();
    CheckWebPage();
    if (game && game->m_deviceType != 7)
        if (Camera* camera = game->GetCamera(); camera && camera->GetCameraNode())
            camera->GetCameraNode()->setFOV(0.76969f);
    BaseState::StateUpdate(dt);
    if (menuNow() == MENU_MAIN)
        selectMenu(MENU_MAIN_RETURN);
    MenuNatives::UpdateOnline();
    if (MenuNatives::Leaderboard::s_ready)
        MenuNatives::FillLeaderboard();

    // The text typed on the keyboard is committed once the keyboard is gone.
    if (MenuSignIn::UpdateEditing(m_editField))
    {
        m_keyboardClosed = true;
        CallMovie(4, "popMenu", nullptr, 0);
    }

    const int menu = menuNow();
    const bool carView = menu == MENU_MP_CAR_SELECTION || menu == MENU_MP_CAR_CUSTOM || menu == MENU_TUNING ||
                         menu == MENU_CAR_CUSTOM || menu == MENU_TUNING_FREE_VIEW;
    if (menu == MENU_MAIN_RETURN)
    {
        // Lets the multiplayer menu step itself once more on the next visit.
        actionPerformed = false;
        const PlayerProfile* profile = menuProfile();
        const CarManager* cars = CarManager::Peek();
        const int index = profile && cars ? cars->GetCarIdxFromId(profile->m_selectedCar) : -1;
        if (index >= 0 && cars->GetCarState(index) != BaseCarManager::STATE_OWNED)
            SetLastValidCar(-1);
        placeCarInGarage();
    }
    if (menu == MENU_MULTIPLAYER && !actionPerformed)
    {
        // Counts frames: at 2 the two connection buttons are hidden, at 16 the movie gets onRight
        // twice and onEnter. actionPerformed then stops the count until the main menu has been
        // shown again.
        ++WaitOneLoop;
        if (WaitOneLoop == 2)
        {
            setCharacterVisible(4, "btn_option_online", false);
            setCharacterVisible(4, "btn_option_local", false);
        }
        if (WaitOneLoop > 15)
        {
            WaitOneLoop = 0;
            actionPerformed = true;
            CallMovie(4, "onRight", nullptr, 0);
            CallMovie(4, "onRight", nullptr, 0);
            CallMovie(4, "onEnter", nullptr, 0);
        }
    }
    // Other menus leave the flag as it is, so the car view and its pages remember where they were
    // entered from and backButton can return there.
    if (menu == MENU_CAREER)
        m_fromCareer = true;
    else if (menu == MENU_QUICK_RACE)
        m_fromCareer = false;
    else if (carView)
    {
        // The reset is put off until a car view is shown: parkProfileCar, placeCarInGarage and
        // pickUpPreviewCar only raise the flag.
        if (m_resetSpin)
        {
            m_spinner.Reset(SPIN_START_ANGLE);
            m_resetSpin = false;
        }
        // Sent on each car view frame before pickUpPreviewCar runs, so the movie learns of a newly
        // taken car one frame later.
        const flint::as_value loading(m_pCar == nullptr);
        CallMovie(6, "show_loading_sym", &loading, 1);
        UpdateCarSelectionCamera(dt);
    }
    pickUpPreviewCar();
    if (!carView)
        easePitchBack(dt);
}
