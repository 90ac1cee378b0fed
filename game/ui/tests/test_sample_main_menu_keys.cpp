// The main menu's two keys, pressed on the window's keyboard as a person
// does (the engine's key codes, as the desktop window reports them): space
// alone starts a race with the current settings, every opponent driving the
// player's car model; F7 alone opens the bare main menu; space together with
// another key does nothing.
#include "SampleMenusSupport.h"

#include "game/track/TrackScene.h"

namespace
{

constexpr int kKeySpace = 32;
constexpr int kKeyF7 = 118;

// A suite of its own: the menu tests' fixture lives in an unnamed namespace
// of their shared header, so each source that includes it has its own
// class, and one suite must not name two.
class SampleMainMenuKeys : public SampleMenus
{
};

TEST_F(SampleMainMenuKeys, SpaceAloneRacesTheOpponentsInThePlayersCarAndF7OpensTheBareMenu)
{
    // The one-car setting outlives the race: later tests start without it.
    struct Restore
    {
        ~Restore() { TrackScene::m_ForceOneCarModel = false; }
    } restore;
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());

    // Space held with "down": the pressed mask is not space alone.
    key(kKeySpace, true);
    key(kKeyDown, true);
    frame();
    key(kKeySpace, false);
    key(kKeyDown, false);
    frames(10);
    EXPECT_EQ(menu(), MENU_MAIN_RETURN);
    EXPECT_FALSE(TrackScene::m_ForceOneCarModel);

    // F7 in the main menu: the bare main menu, whose page takes the keys too.
    press(kKeyF7);
    frames(10);
    ASSERT_EQ(menu(), MENU_MAIN_BARE);

    // Space alone: the race's track preview, a race loading on the current
    // settings.
    press(kKeySpace);
    bool sawPreview = false;
    const GS_Race* race = nullptr;
    for (int i = 0; i < 1500; ++i)
    {
        sawPreview = sawPreview || menu() == MENU_RACE_TRACK_PREVIEW;
        race = dynamic_cast<const GS_Race*>(game->GetCurrentState());
        if (race && !race->IsLoading() && game->GetScene() && game->GetScene()->GetCarCount() > 0)
            break;
        frame();
    }
    EXPECT_TRUE(sawPreview);
    ASSERT_NE(race, nullptr) << "the race state runs";
    ASSERT_FALSE(race->IsLoading()) << "the race has loaded";
    const BaseScene* scene = game->GetScene();
    const RaceCar* player = game->GetPlayer(0);
    ASSERT_NE(player, nullptr);
    // The sample's three cars: opponents drawn at random would not all be
    // the player's.
    ASSERT_GE(CarManager::GetInstance()->GetCarCount(), 2);
    ASSERT_GE(scene->GetCarCount(), 3) << "opponents race";
    for (int i = 0; i < scene->GetCarCount(); ++i)
        EXPECT_EQ(scene->GetCar(i)->m_catalogueIndex, player->m_catalogueIndex) << "car " << i;
}

} // namespace
