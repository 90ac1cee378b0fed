// The state of the front-end menus (splash, main menu, career, multiplayer,
// car selection and car views, paint, tuning, options, quick race, language
// choice, information). After the garage scene has loaded it builds the
// scene's extras one step per frame; it keeps the preview car and the car
// view's camera alive from frame to frame, steps through the sorted cars,
// sends the selected car's figures to the movies, answers the back button
// per menu and leads into a race.
#pragma once

#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_value.h"
#include "game/level/SceneHelper.h"
#include "game/front/BaseState.h"
#include "game/front/MenuPageSupport.h"

#include <map>
#include <string>

class RaceCar;

namespace travik::scene
{
class ISceneNode;
}

// Tracks two fingers for the car view's pinch zoom.
class Pincher
{
public:
    void PushTouch(int id, int x, int y);
    void SetTouch(int id, int x, int y);
    void PopTouch(int id);
    // The distance of the two tracked fingers in whole pixels; 0 unless both
    // are down.
    int GetDistance() const;
    // The base distance minus the distance now (positive when the fingers
    // come closer); the distance now becomes the base.
    int GetDistanceDiff();
    int GetTouchCount() const { return static_cast<int>(m_touches.size()); }

    int m_baseDistance = 0;
    int m_ids[2] = {-1, -1};
    std::map<int, travik::core::vector2d<int>> m_touches;
};

class GS_MenuMain : public BaseState
{
public:
    // Markers of the garage scene.
    static constexpr const char* CAR_POSITION_GARAGE01 = "Car_PositionGarage01_node";
    static constexpr const char* CAR_POSITION_TEMPLATE = "Car_PositionGarage%02d_node";
    static constexpr const char* CAR_POSITION_SELECTED = "Car_PositionOptions_node";
    static constexpr float SPIN_START_ANGLE = -4.712389f;
    static constexpr float SPIN_MIN_SPEED = 0.19634954f;

    GS_MenuMain();
    ~GS_MenuMain() override;

    const char* GetName() const override { return "GS_MenuMain"; }
    void StateCreate() override;
    void StateUpdate(int dt) override;
    void OnLoad3DScene() override;
    void OnUnLoad3DScene() override;
    void OnMenuReset(bool resumed) override;
    int StateOnTouch(eTouchEvents type, int x, int y, int index) override;
    int StateOnGamePadAction(eGamePadActions action, int pad) override;
    int StateOnSetGameData(const char* name, flint::FlashFX::Data& data) override;

    // Signs in online with the typed user name and password (or the
    // remembered key in the password field).
    void Login();
    // The race type of a race-kind button (47 to 54); -1 for another button.
    static int MenuBtnToRaceType(int button);
    // The web pages of the menu buttons: the promotion redirect page
    // (forms 1 to 3) and the online portal in the profile's language.
    static std::string PromotionPageUrl(int form);
    static std::string PortalPageUrl(int language);
    // Opens an address in the platform's browser (web addresses only). When
    // no browser can be started, or the one started fails later (seen by
    // CheckWebPage), the overlay says so with the address.
    static bool OpenWebPage(const std::string& url);
    static void CheckWebPage();

    // One step of the garage extras per call.
    void UpdateLoading();
    void SetTextFieldInEditMode(const char* field);
    // The catalogue index of the selected position; -1 before sorting.
    int GetCarIndex() const;

    // Car selection.
    void SortCars();
    int GetSortedCarIndexWithOffset(int offset) const;
    void SetSelectedCar();
    void SelectCar();
    void NextCar();
    void PreviousCar();
    void SetLastValidCar(int position);
    void ReturnCar();
    void SetAcademyCar(int catalogueIndex);
    // Shows the preview car inside the car-selection movie (through the
    // scene manager's car preview) or stops showing it.
    static void InstallCarPreview(bool on);

    // The car view: the turntable and tilt by touch, and the camera.
    void HandleMenuVehicle(eTouchEvents kind, int x, int y, int touchId);
    void UpdateCarSelectionCamera(int dt);

    // What the menu movies show of a car and of the career.
    static void SendCarInfo(int car);
    static void SendColorInfo(int car);
    static void SendDecalInfo(int car);
    static void SendCareerInfo();
    static void PushCustomMenu(int button);
    // The purchase question's text (room for 255 characters).
    static const char* NativeBuyCarConfirmation();
    static bool useReturnCarrer;

    // The career menus.
    void SetEventInfo(bool starting);
    void SetCupInfo();
    void NativeCareerSelectCar();
    void NativeCareerStartRace();
    // The career and track natives the movies call by name: arrays and
    // texts for the career menu, the track names, the camera labels.
    static void NativeGetArrLockedCup(const flint::fn_call& call);
    static void NativeGetArrCupName(const flint::fn_call& call);
    static void NativeGetArrCupIsNew(const flint::fn_call& call);
    static void NativeGetArrEvents(const flint::fn_call& call);
    static void NativeGetCareerInfos(const flint::fn_call& call);
    static void NativeGetCurrentTrackString(const flint::fn_call& call);
    static void NativeGetTrackName(const flint::fn_call& call);
    static void NativeGetTrackCountry(const flint::fn_call& call);
    static void NativeGetCameraSettings(const flint::fn_call& call);
    // Column 0 (name) or 1 (country) of a track string number 1 to 12; ""
    // for any other number.
    static const char* GetTrackText(int number, int column);
    // The percentage of stars won, stars x 100 / (events x 5); 0 without
    // events.
    static int GetStarPercentage(int stars, int events);

    // What the rest of the game reads of the garage car.
    RaceCar* GetGarageCar() const { return m_pCar; }
    travik::scene::ISceneNode* GetGarageCarNode() const;

    // Calls a script function under "_root" of the movie of a file; every
    // call the menus make goes through here. Tests may watch the calls.
    static bool CallMovie(int flashFile, const char* method, const flint::as_value* args, int count);
    using MovieCallWatch = PageKit::MovieCallWatch;
    static inline MovieCallWatch& s_movieCallWatch = PageKit::s_movieCallWatch;

    RaceCar* m_pCar = nullptr;
    RaceCar* m_pAcademyCar = nullptr;
    int* m_sortedCars = nullptr;
    int m_selected = -1;
    int m_lastValid = 0;
    bool m_placeInGarage = false;
    bool m_joinPending = false;
    bool m_fromCareer = false;
    bool m_resetSpin = false;
    bool m_vehicleStepPending = false;
    travik::core::vector3d<float> m_savedCameraPos;
    Spinner m_spinner;
    Pincher m_pincher;
    int m_dragY = 0;
    bool m_pinching = false;
    float m_camOffset[3] = {};
    float m_pitch = 0;
    float m_pitchStep = 0;
    int m_zoom = 0;
    float m_spinDivisor = 4.0f;
    travik::scene::ISceneNode* m_palmTrees[3] = {};
    travik::scene::ISceneNode* m_projector = nullptr;
    char m_editField[255] = {};
    bool m_academyTapArmed = false;
    bool m_keyboardClosed = false;
    bool m_loading3D = false;
    int m_loadingStep = 0;

    // The generation number of the next preview-car request.
    static int taskCount;
    // The multiplayer menu was entered by the game rather than by the
    // player: its connection choice stays hidden once.
    static bool isFromShouldGoMultiMenu;

private:
    void backButton();
    void buttonClick(int button);
    void padMainMenu(std::uint32_t mask);
    void padCarView(std::uint32_t mask);
    void tapSequences(int x, int y, int time);
    void exitButtonSwap();
    void pickUpPreviewCar();
    void easePitchBack(int dt);
    void placeCarInGarage();
    // Builds the profile's car (the default car while the profile has
    // none) on the garage spot, when the id names a catalogue car.
    void parkProfileCar();
    // The career completion as "<n>%".
    static void completionText(char* out);
};

// The time (GameClock milliseconds) the back button was last taken.
extern unsigned WaitTimeForBack;
// Frames the multiplayer menu has waited before stepping itself to its
// connection choice, and whether it did since the main menu was shown.
extern int WaitOneLoop;
extern bool actionPerformed;
// The hidden tap sequences of the options menu: the game time of the last
// matching tap (-1 before any) and the taps matched so far of the
// diagnostics and unlock sequences.
extern int lastTapOkTime;
extern int currIndex;
extern int currIndexCareer;
// The time (GameClock milliseconds) of the multiplayer menu's last pad confirm.
extern unsigned WaitTimeForPad;
