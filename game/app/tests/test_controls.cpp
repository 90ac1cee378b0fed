// The movable race controls against a HUD movie written by the project's SWF
// writer: positions read from the movie, taken from the profile, reset,
// saved, and dragged under the pointer.
#include "engine/testing/TestPaths.h"
#include "flash/fx/flashfx.h"
#include "game/app/Application.h"
#include "game/front/CustomizeControls.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/career/ProfileManager.h"
#include "game/front/T_SWFManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// A 512 x 300 movie: "hud" holds the steering wheel at (300, 80) and the
// accelerator at (100, 50), each a clip whose second frame is "init".
const char* const kHudMovie = R"(
import swfwriter as w
control = w.define_sprite(1, 2, [w.show_frame(), w.frame_label('init'), w.show_frame()])
hud = w.define_sprite(2, 1, [
    w.place_object2(1, 1, matrix_bytes=w.matrix(translate=(6000, 1600)), name='btn_joystick_steering_wheel'),
    w.place_object2(2, 1, matrix_bytes=w.matrix(translate=(2000, 1000)), name='btn_pedal'),
    w.show_frame()])
m = w.Movie(frame_size=(0, 10240, 0, 6000))
m.add(control, hud, w.place_object2(1, 2, name='hud'), w.show_frame())
m.write('hud.swf')
)";

class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        fx = T_SWFManager::GetInstance()->GetFx(0);
        for (sHudCustom& control : aHUD_CUSTOM)
            control.defaultX = control.defaultY = control.currentX = control.currentY = 0.0f;
    }
    void TearDown() override
    {
        Application::DestroyInstance();
    }

    void loadHud()
    {
        // Movies are data: the HUD lies in the data folder and is named as
        // the game names its movies.
        const std::string script = m_gAppPath + "hud.py";
        std::ofstream(script) << "import sys\nsys.path.insert(0, '" << travik::test::sourceDir()
                              << "/tools/swfwriter')\n"
                              << kHudMovie;
        const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 hud.py";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(fx->Load("hud.swf"));
        ASSERT_TRUE(fx->IsLoaded());
        // The movie stands on plane 0 as the manager would place it.
        T_SWFManager* swf = T_SWFManager::GetInstance();
        swf->m_planePlayer[0] = 0;
        fx->m_plane = 0;
        fx->m_fileId = static_cast<eFlashFiles>(HUD_FLASH_FILE);
    }

    // The position of a clip of the movie, in pixels.
    std::pair<float, float> position(const char* path)
    {
        const flint::character* ch = fx->Find(path);
        EXPECT_NE(ch, nullptr) << path;
        if (!ch)
            return {-1.0f, -1.0f};
        return {ch->get_matrix().m_[0][2] / 20.0f, ch->get_matrix().m_[1][2] / 20.0f};
    }

    Game* game = nullptr;
    FlashFXHandler* fx = nullptr;
};

// Movies are read from the data folder only: names that leave it are refused.
TEST_F(Controls, MoviesOutsideTheDataFolderAreRefused)
{
    loadHud();
    fx->Unload();
    const std::string outside = m_gSavPath + "hud.swf";
    std::filesystem::copy_file(m_gAppPath + "hud.swf", outside, std::filesystem::copy_options::overwrite_existing);
    for (const std::string& name : {outside, std::string("../../data/hud.swf"), std::string("x/../../../data/hud.swf")})
    {
        fx->Load(name.c_str());
        EXPECT_FALSE(fx->IsLoaded()) << name;
    }
    fx->Load("hud.swf");
    EXPECT_TRUE(fx->IsLoaded());
}

TEST_F(Controls, WithoutTheMovieNothingChanges)
{
    PlayerProfile* profile = game->GetCurrentProfile();
    profile->m_controls[4][0] = 200.0f;
    const int saves = ProfileManager::Peek()->m_saves;
    CustomizeControlsInitBaseValues();
    CustomizeControlsUpdateValuesFromProfile();
    CustomizeControlsReset();
    CustomizeControlsSaveValuesToProfile();
    EXPECT_EQ(ProfileManager::Peek()->m_saves, saves);
    EXPECT_EQ(aHUD_CUSTOM[4].currentX, 0.0f);
    EXPECT_EQ(profile->m_controls[4][0], 200.0f);
}

TEST_F(Controls, PositionsComeFromTheMovieAndTheProfile)
{
    loadHud();
    CustomizeControlsInitBaseValues();
    EXPECT_EQ(aHUD_CUSTOM[0].defaultX, 300.0f);
    EXPECT_EQ(aHUD_CUSTOM[0].currentY, 80.0f);
    EXPECT_EQ(aHUD_CUSTOM[4].defaultX, 100.0f);
    EXPECT_EQ(aHUD_CUSTOM[4].defaultY, 50.0f);
    // Controls the movie does not hold keep their values.
    EXPECT_EQ(aHUD_CUSTOM[1].defaultX, 0.0f);

    PlayerProfile* profile = game->GetCurrentProfile();
    profile->m_controls[4][0] = 200.0f;
    profile->m_controls[4][1] = 120.0f;
    CustomizeControlsUpdateValuesFromProfile();
    EXPECT_EQ(position("hud.btn_pedal"), std::make_pair(200.0f, 120.0f));
    // Never placed (x negative): the wheel stays.
    EXPECT_EQ(position("hud.btn_joystick_steering_wheel"), std::make_pair(300.0f, 80.0f));

    const int saves = ProfileManager::Peek()->m_saves;
    CustomizeControlsReset();
    EXPECT_EQ(position("hud.btn_pedal"), std::make_pair(100.0f, 50.0f));
    EXPECT_EQ(ProfileManager::Peek()->m_saves, saves + 1);
    EXPECT_EQ(profile->m_controls[4][0], 100.0f);
    EXPECT_EQ(profile->m_controls[0][1], 80.0f);
}

TEST_F(Controls, DraggingAControlMovesItUnderThePointer)
{
    loadHud();
    CustomizeControlsInitBaseValues();
    flint::character* pedal = fx->Find("hud.btn_pedal");
    ASSERT_NE(pedal, nullptr);
    // The pointer at the middle of the 1024 x 600 screen is the middle of the
    // 512 x 300 movie.
    fx->GetController(0).x = 512.0f;
    fx->GetController(0).y = 300.0f;
    ZavovoZO::Event drag;
    drag.character = pedal;
    drag.type = ZavovoZO::EVENT_DRAG;
    CustomizeControlsFlashEvent(drag);
    EXPECT_EQ(drag.handled, 1);
    EXPECT_EQ(position("hud.btn_pedal"), std::make_pair(256.0f, 150.0f));
    EXPECT_EQ(aHUD_CUSTOM[4].currentX, 256.0f);

    ZavovoZO::Event press;
    press.character = pedal;
    press.type = ZavovoZO::EVENT_PRESS;
    fx->GetController(0).x = 0.0f;
    CustomizeControlsFlashEvent(press);
    EXPECT_EQ(press.handled, 1);
    EXPECT_EQ(position("hud.btn_pedal"), std::make_pair(256.0f, 150.0f));

    ZavovoZO::Event other;
    other.character = fx->Find("hud");
    other.type = ZavovoZO::EVENT_DRAG;
    CustomizeControlsFlashEvent(other);
    EXPECT_EQ(other.handled, 0);
}

} // namespace
