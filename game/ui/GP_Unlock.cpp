/*
 * Presents the queued unlock notices one at a time and, for a car, draws the model in 3D inside
 * the Flash page. The init prepares the scene and its light, sorts the queue and sends the first
 * notice; confirm or the next button sends another, and when none is left the page moves on to the
 * next event or the retry page. SendNextUnlock only reads a notice, and its callers remove it
 * afterwards. The page owns the car in m_car: the update reads it to speak the car's name and the
 * display callback to draw it, and both accept null.
 */
#include "game/ui/GP_Unlock.h"

#include "engine/core/math/quaternion.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_player.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameConstants.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/CareerManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/TuningManager.h"
#include "game/career/UnlockManager.h"
#include "game/level/SceneHelper.h"
#include "game/sound/SoundManager.h"
#include "game/fx/CustomSceneManager.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"
#include "game/base/TextFormat.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr int UNLOCK_BTN_BACK_TO_MAIN = 61;
constexpr int UNLOCK_BTN_NEXT = 62;
constexpr int UNLOCK_BTN_BUY = 63;

CustomSceneManager* unlockScenes()
{
    Game* game = PageKit::GetGame();
    return game ? dynamic_cast<CustomSceneManager*>(game->GetSceneManager()) : nullptr;
}

FlashFXHandler* unlockMovie()
{
    T_SWFManager* movies = T_SWFManager::Peek();
    return movies ? movies->GetFxByByFlashFile(GP_Unlock::FLASH_UNLOCKS) : nullptr;
}

void unlockWrite(int label, const char* text)
{
    if (FlashDataBase* db = PageKit::DB())
        db->WriteToDB(label, text);
}

void unlockWrite(int label, int value)
{
    if (FlashDataBase* db = PageKit::DB())
        db->WriteToDB(label, value);
}

// Without a profile nothing counts as played and marking does nothing, so playVoice then chooses
// the first line each time.
bool unlockPlayedBefore(int sound)
{
    const PlayerProfile* profile = PageKit::Profile();
    return profile && profile->PlayedVFX(sound);
}

void unlockMarkPlayed(int sound)
{
    if (PlayerProfile* profile = PageKit::Profile())
        profile->SetPlayedVFX(sound);
}

int unlockCarInfo(int car, int word)
{
    const CarManager* cars = CarManager::Peek();
    return cars ? cars->GetCarInfo(car, word) : 0;
}

} // namespace

GP_Unlock::GP_Unlock() : m_carPosition(146.0f, 41.0f, 340.0f), m_carRotation(0.07f, 1.082f, 0.0f) {}

// Drops the low 16 bits of the draw and uses the ones above. Each call advances the generator by
// one.
int GP_Unlock::getRand()
{
    return static_cast<int>(GameRandom::Advance() >> 16);
}

void GP_Unlock::play(int sound)
{
    PageKit::Play(sound);
}

// A profile hears the line first once; after that one of otherCount consecutive lines starting at
// other is picked. With five lines and a draw of 13, 13 % 5 = 3 gives other + 3. A single
// alternative is played without drawing a number.
void GP_Unlock::playVoice(int first, int other, int otherCount)
{
    if (unlockPlayedBefore(first))
    {
        if (otherCount > 1)
        {
            // The sign test takes one draw, the value a second.
            (void)getRand();
            play(other + getRand() % otherCount);
        }
        else
            play(other);
        return;
    }
    play(first);
    unlockMarkPlayed(first);
}

void GP_Unlock::ExecuteGPInit()
{
    CustomSceneManager* scenes = unlockScenes();
    m_scene = scenes ? scenes->SceneMng_Construct(nullptr, "unlock.bdae", true, nullptr, nullptr, nullptr, false)
                     : nullptr;
    if (scenes && m_scene)
    {
        auto* camera = static_cast<travik::scene::ICameraSceneNode*>(
            scenes->getSceneNodeFromType(travik::scene::ESNT_DAE_CAMERA, scenes->getRootSceneNode()));
        // Device type 7 gets a field of view of pi/4, which is 45 degrees; other devices keep the
        // camera's own value.
        const Game* game = PageKit::GetGame();
        if (camera && game && game->m_deviceType == 7)
            camera->setFOV(0.785398f);
        // The scene's own lights go first, so the white directional light added below is the only
        // one on the car. Doing this after addChild would remove the new light as well.
        SceneHelper::RemoveChildNodeType(scenes->getRootSceneNode(), travik::scene::ESNT_LIGHT);
        auto* light = new travik::scene::CLightSceneNode(0, travik::core::vector3df(0.0f, 0.0f, 0.0f),
                                                         travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f), 100000.0f);
        travik::video::CLight& data = *light->getLightData();
        data.Type = travik::video::ELT_DIRECTIONAL;
        data.AmbientColor = travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f);
        data.SpecularColor = travik::video::SColorf(0.0f, 0.0f, 0.0f, 0.0f);
        data.Attenuation = travik::core::vector3df(1.0f, 0.0f, 0.0f);
        scenes->getRootSceneNode()->addChild(light);
        // The root node holds the light from here on, so this gives up only the reference that
        // came with new. It must follow addChild, or the light would be destroyed before the scene
        // has it.
        light->drop();
        if (camera)
            scenes->setActiveCamera(camera);
    }
    UnlockManager* unlocks = UnlockManager::GetInstance();
    if (!unlocks)
        return;
    unlocks->SortUnlockedItem();
    // The notice is removed only after it has been sent, since SendNextUnlock reads it through the
    // pointer. A result of 0 means there was no notice, and nothing is removed.
    if (SendNextUnlock(unlocks->GetFirstUnlock()) == 1)
        unlocks->PopFirstUnlock();
}

// Replaces the page's car. The old one is deleted and the pointer cleared before building, so
// without a builder, or when it returns null, the page has no car and the update and the display
// callback skip it.
void GP_Unlock::showCar(int index)
{
    delete m_car;
    m_car = nullptr;
    if (RaceCarLoadingThread::s_builder)
        m_car = RaceCarLoadingThread::s_builder(index, nullptr, 0, CONTROL_TYPE_NONE, nullptr);
    if (!m_car)
        return;
    if (m_scene && m_car->m_rootNode)
        m_scene->addChild(m_car->m_rootNode);
    m_car->DisplayDriver(false);
    m_car->m_lod = 3;
    m_car->UpdateMeshes(0);
    if (m_car->m_rootNode)
        m_car->m_rootNode->setVisible(true);
}

// Returns 0 only for a null notice and 1 otherwise, even when the movie is not loaded, so callers
// can take 1 as the sign to remove the notice.
int GP_Unlock::SendNextUnlock(UnlockInfos* notice)
{
    if (!notice)
        return 0;
    FlashFXHandler* movie = unlockMovie();
    flint::player* player = movie && movie->GetFlashRoot() ? movie->GetFlashRoot()->get_player() : nullptr;
    flint::smart_ptr<flint::as_object> info = new flint::as_object(player);
    const int type = notice->m_type;
    const int id = notice->m_id;
    // A cup notice with id -1 writes no details and leaves the labels and the car as they were,
    // but the jingle, the cash label and the movie call below still follow.
    if (!(type == UNLOCK_CUP && id == -1))
    {
        // The car of an earlier notice goes: only a car's notice shows one.
        if (type != UNLOCK_CAR)
        {
            delete m_car;
            m_car = nullptr;
        }
        unlockWrite(FDB_unlock_type, type);
        switch (type)
        {
        case UNLOCK_CAR:
        {
            // The page is passed as the callback's data, which RenderUnlockedCar casts back to
            // GP_Unlock. The callback is static and has no other way to reach the car.
            if (movie)
                movie->RegisterDisplayCallback(movie->Find("RenderUnlockedCar"), &GP_Unlock::RenderUnlockedCar, this);
            const CarManager* cars = CarManager::Peek();
            const int i = cars ? cars->GetCarIdxFromId(id) : -1;
            char name[160] = {};
            std::snprintf(name, sizeof(name), "%s %s", cars ? cars->GetCarString(i, 1, 0) : "",
                          cars ? cars->GetCarString(i, 1, 1) : "");
            unlockWrite(FDB_car_name, name);
            // The order of the four words is that of the titles and strings below, so all three
            // lists must change together. The same figures go to the labels FDB_car_stat_1 + k,
            // which relies on those four labels being consecutive.
            const int figures[4] = {unlockCarInfo(i, 27), unlockCarInfo(i, 26), unlockCarInfo(i, 30),
                                    unlockCarInfo(i, 29)};
            for (int k = 0; k < 4; ++k)
                unlockWrite(FDB_car_stat_1 + k, figures[k]);
            unlockWrite(FDB_car_stat_5, 0);
            if (FlashDataBase* db = PageKit::DB())
                db->WriteToDB(FDB_buy_now, true);
            static const char* const kValues[4] = {"value1", "value2", "value3", "value4"};
            for (int k = 0; k < 4; ++k)
                info->set_member(kValues[k], flint::as_value(figures[k]));
            info->set_member("title1", flint::as_value(PageKit::Text(0x60115)));
            char acceleration[160] = {};
            const PlayerProfile* profile = PageKit::Profile();
            const int unit = profile ? profile->GetUnitUsed() : 0;
            // Unit 1 shows "0 - 60" and other units "0 - 100", each followed by its own unit text.
            // The limit of 32 leaves the rest of the 160 bytes for the text that FormatAddUnit
            // appends.
            std::snprintf(acceleration, 32, "%s", unit == 1 ? "0 - 60" : "0 - 100");
            FormatAddUnit(acceleration, unit == 1 ? 0x600CB : 0x600CA);
            info->set_member("title2", flint::as_value(acceleration));
            info->set_member("title3", flint::as_value(PageKit::Text(0x60117)));
            info->set_member("title4", flint::as_value(PageKit::Text(0x60116)));
            char text[4][128] = {};
            TuningManager::GetTuningValueWithUnit(1, static_cast<float>(unlockCarInfo(i, 33)), text[0]);
            // Words 32 and 36 are stored in hundredths, so 540 becomes 5.4, while words 33 and 35
            // are used as they are.
            TuningManager::GetTuningValueWithUnit(0, static_cast<float>(unlockCarInfo(i, 32)) / 100.0f, text[1]);
            TuningManager::GetTuningValueWithUnit(4, static_cast<float>(unlockCarInfo(i, 36)) / 100.0f, text[2]);
            TuningManager::GetTuningValueWithUnit(3, static_cast<float>(unlockCarInfo(i, 35)), text[3]);
            static const char* const kStrings[4] = {"string1", "string2", "string3", "string4"};
            for (int k = 0; k < 4; ++k)
                info->set_member(kStrings[k], flint::as_value(text[k]));
            info->set_member("generalTitle", flint::as_value(PageKit::Text(0x9000A)));
            char price[96] = {};
            unlockWrite(FDB_car_price, PageKit::Money(unlockCarInfo(i, 5), price));
            if (i >= 0)
                showCar(i);
            playVoice(VFX_CAR_FIRST, VFX_CAR_OTHER, 5);
            break;
        }
        case UNLOCK_TUNING:
            unlockWrite(FDB_tuning_kit_name, PageKit::Text(0x90005));
            // Tuning, cup and sponsor icons are numbered from the id plus one, so id 0 gives 1; a
            // track's icon is the id itself.
            unlockWrite(FDB_unlock_icon, id + 1);
            playVoice(VFX_KIT_FIRST, VFX_KIT_OTHER, 1);
            break;
        case UNLOCK_DECAL:
            unlockWrite(FDB_decal_name, PageKit::Text(0x90004));
            playVoice(VFX_DECAL_FIRST, VFX_DECAL_OTHER, 1);
            break;
        case UNLOCK_EVENT:
            // Only ids 0 and 1 have a text here, 0x90000 and 0x90001. Another id leaves the event
            // name label unchanged.
            if (id == 0 || id == 1)
                unlockWrite(FDB_event_name, PageKit::Text(0x90000 + id));
            break;
        case UNLOCK_CUP:
        {
            const CareerManager* career = CareerManager::GetInstance();
            unlockWrite(FDB_cup_name,
                        PageKit::Text(career ? career->GetCupNameStringID(career->GetCupIndexByID(id)) : -1));
            unlockWrite(FDB_unlock_icon, id + 1);
            break;
        }
        case UNLOCK_SPONSOR:
            unlockWrite(FDB_sponsor_name, "");
            unlockWrite(FDB_unlock_icon, id + 1);
            break;
        case UNLOCK_TRACK:
        {
            const TrackManager* tracks = TrackManager::GetInstance();
            const TrackRecord* record = tracks ? tracks->GetTrackRecord(tracks->GetTrackIdxFromId(id)) : nullptr;
            unlockWrite(FDB_map_name, GS_MenuMain::GetTrackText(record ? record->m_id : -1, 0));
            unlockWrite(FDB_unlock_icon, id);
            break;
        }
        default:
            break;
        }
    }
    play(SFX_JINGLE);
    char money[96] = {};
    const PlayerProfile* profile = PageKit::Profile();
    unlockWrite(FDB_career_cash, PageKit::Money(profile ? profile->m_money : 0, money));
    if (movie && movie->IsLoaded())
    {
        const flint::as_value argument(info.get_ptr());
        movie->InvokeASCallback("screen", "init_unlockables_screen", &argument, 1);
    }
    return 1;
}

void GP_Unlock::NextUnlock()
{
    UnlockManager* unlocks = UnlockManager::GetInstance();
    const int shown = unlocks ? SendNextUnlock(unlocks->GetFirstUnlock()) : 0;
    if (shown == 1)
    {
        // A result of 1 is possible only with an unlock manager, so the pointer needs no second
        // test.
        unlocks->PopFirstUnlock();
        return;
    }
    int cup = -1;
    const CareerManager* career = CareerManager::GetInstance();
    PageKit::SelectMenu(career && career->GetNextEvent(cup, true) != -1 ? MENU_NEXT_EVENT : MENU_RETRY_EVENT);
}

void GP_Unlock::ExecuteGamePad(eGamePadActions, int)
{
    if (PageKit::Released() == PageKit::PAD_CONFIRM)
        NextUnlock();
}

void GP_Unlock::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    if (!title || std::strcmp(title, "buttonClick") != 0)
        return;
    const FlashDataBase* db = PageKit::DB();
    switch (db ? db->GetDataID(FDB_buttonClick) : -1)
    {
    case UNLOCK_BTN_NEXT:
        NextUnlock();
        break;
    case UNLOCK_BTN_BUY:
    {
        // This button passes the profile's current money to the movie as text and changes neither
        // the money nor the page.
        const PlayerProfile* profile = PageKit::Profile();
        const std::string money = SceneHelper::IntToStr(static_cast<std::uint32_t>(profile ? profile->m_money : 0));
        const flint::as_value argument(money.c_str());
        if (FlashFXHandler* movie = unlockMovie(); movie && movie->IsLoaded())
            movie->InvokeASCallback("screen", "new_career_total", &argument, 1);
        break;
    }
    case UNLOCK_BTN_BACK_TO_MAIN:
        PageKit::SelectMenu(MENU_MAIN);
        break;
    default:
        break;
    }
}

void GP_Unlock::ExecuteGPUpdate(int)
{
    SoundManager* sound = PageKit::Sound();
    if (sound)
    {
        // The car's name must not talk over the introduction, so the update returns while the
        // first line or one of the five others is still playing. The 5 has to match the count
        // given to playVoice for cars.
        if (sound->IsSoundPlaying(VFX_CAR_FIRST, -1))
            return;
        for (int k = 0; k < 5; ++k)
            if (sound->IsSoundPlaying(VFX_CAR_OTHER + k, -1))
                return;
    }
    if (!m_car)
        return;
    // Each car has its own name line, offset by word 0 of its catalogue entry. This runs every
    // frame, so marking the line as played is what keeps it from starting again on the next one.
    const int line = VFX_CAR_NAME + unlockCarInfo(m_car->m_catalogueIndex, 0);
    if (!unlockPlayedBefore(line))
    {
        play(line);
        unlockMarkPlayed(line);
    }
}

void GP_Unlock::ExecuteGPClose()
{
    // With the pointer cleared, a display callback that still comes for this page finds no car and
    // draws none.
    delete m_car;
    m_car = nullptr;
}

void GP_Unlock::RenderUnlockedCar(flint::render_state& state, void* data)
{
    auto* page = static_cast<GP_Unlock*>(data);
    flint::player* player = state.m_character ? state.m_character->get_player() : nullptr;
    flint::root* root = player ? player->get_root() : nullptr;
    // The movie's drawing is interrupted for the 3D pass and resumed at the end. Both calls hang
    // on the same root test, so they stay paired on every path.
    if (root)
        root->end_display();
    Game* game = PageKit::GetGame();
    travik::video::IVideoDriver* driver =
        game && game->GetDevice() ? game->GetDevice()->getVideoDriver() : nullptr;
    if (driver)
        driver->clearBuffers(2);
    CustomSceneManager* scenes = unlockScenes();
    if (page && page->m_car && page->m_car->m_rootNode && scenes)
    {
        travik::scene::ISceneNode* node = page->m_car->m_rootNode;
        node->setVisible(true);
        node->setPosition(page->m_carPosition);
        travik::core::quaternion rotation;
        rotation.set(page->m_carRotation);
        node->setRotation(rotation);
        // The whole car follows: its meshes are children of the root, and
        // nothing else moves them on this page, which animates no scene.
        node->updateAbsolutePosition(true);
        // The nodes are registered after the car has been made visible and placed, so that drawAll
        // works from its current state.
        scenes->registerSceneNodes(scenes->getRootSceneNode());
        scenes->drawAll(nullptr, false, false);
        // The car is visible only during this pass, so another drawing of the same scene does not
        // show it outside its place in the page.
        node->setVisible(false);
    }
    if (root)
        root->begin_display();
}
