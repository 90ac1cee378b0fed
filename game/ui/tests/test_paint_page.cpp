// The paint page on the main menu's preview car, over a car pack written by
// tools/packs/packwriter.py: a preset scheme chosen, the sliders fed with
// the scheme's colour and the custom colour kept through the truncating
// round trip, the custom scheme applied, and decals by their movie number.
#include "MenuPagesTestSupport.h"

#include "game/app/Application.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/testing/PackWriter.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GP_CarCustom.h"

#include <gtest/gtest.h>

namespace
{

using pages_test::Recorder;

class PaintPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scheme 0 (red, green, blue), scheme 1 ((10, 20, 30), (200, 100,
        // 50), grey), custom colours (128, 64, 32), white, black; decal
        // families 0 to 2.
        ASSERT_TRUE(game_test::runPackWriter(R"(
words = {0: 1, 58: 2, 59: 0xFF0000, 60: 0x00FF00, 61: 0x0000FF, 62: 0x0A141E, 63: 0xC86432, 64: 0x101010,
         89: 0x804020, 90: 0xFFFFFF, 91: 0, 38: 1, 39: 1, 40: 1}
put(p.CAR_FILES[0], p.car_pack(p.car_info(words), attributes=p.car_attribute_words(A), torque=T))
)"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
        cars = CarManager::Peek();
        ASSERT_NE(cars, nullptr);
        ASSERT_GE(cars->GetCarCount(), 1);
        db = FlashDataBase::GetInstance();
        db->InitDB();
        menu = new GS_MenuMain();
        car = new RaceCar();
        car->m_catalogueIndex = 0;
        menu->m_pCar = car;
        game->GetStateStack()->m_states.push_back(menu);
    }
    void TearDown() override
    {
        if (menu)
        {
            game->GetStateStack()->m_states.pop_back();
            menu->m_pCar = nullptr;
            delete car;
            delete menu;
        }
        Application::DestroyInstance();
        pages_test::removeSaves();
        game_test::removeDataFiles({".car", ".py"});
    }
    void report(GP_CarCustom& page, const char* title, const char* button = nullptr,
                std::initializer_list<const char*> members = {})
    {
        if (button)
            db->WriteToDB(FDB_buttonClick, button);
        flint::FlashFX::Data data;
        auto* object = new flint::as_object(nullptr);
        for (const char* member : members)
            object->set_member(member, flint::as_value(1));
        data.value = flint::as_value(object);
        page.ExecuteSetGameData(title, data);
    }
    int info(int word) const { return cars->GetCarInfo(0, word); }

    Game* game = nullptr;
    CarManager* cars = nullptr;
    FlashDataBase* db = nullptr;
    GS_MenuMain* menu = nullptr;
    RaceCar* car = nullptr;
};

TEST_F(PaintPage, SchemesCustomColoursAndDecals)
{
    Recorder recorder;
    GP_CarCustom page;
    page.ExecuteGPInit();
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"17:customBTNs_setHighlight(0)"});

    // Scheme 1 chosen: the car takes it, the sliders get the stored custom
    // primary (128, 64, 32) and the labels the scheme's primary, which
    // becomes custom primary through the round trip: (9, 19, 30).
    Recorder::calls.clear();
    db->WriteToDB(FDB_color_index, 1);
    report(page, "select_paint", nullptr, {"color_index"});
    EXPECT_EQ(info(GP_CarCustom::INFO_SCHEME), 1);
    EXPECT_EQ(car->m_ColorIndex, 1);
    // Painted as a car built in these colours is (the paint preparation).
    EXPECT_EQ(car->m_Colors[1], RaceCar::PrepareCarColor(0xC86432));
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"17:setSliders_customColor(20,75,128)"});
    EXPECT_NEAR(db->ReadFromDBDouble(FDB_r_value), 210.0, 1e-3);
    EXPECT_NEAR(db->ReadFromDBDouble(FDB_g_value), 66.66667, 1e-3);
    EXPECT_DOUBLE_EQ(db->ReadFromDBDouble(FDB_b_value), 30.0);
    EXPECT_EQ(info(89), 0x09131E);

    // The secondary slot: the sliders show custom colour 1 as stored
    // (white), then (200, 100, 50) is stored unchanged.
    Recorder::calls.clear();
    report(page, "buttonPress", "btn_custom_color_sec");
    EXPECT_EQ(page.m_colorSlot, 1);
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"17:setSliders_customColor(0,0,255)"});
    EXPECT_EQ(info(90), 0xC86432);

    // "custom_color" applies the custom scheme whatever the label held.
    db->WriteToDB(FDB_r_value, 0.0);
    db->WriteToDB(FDB_g_value, 100.0);
    db->WriteToDB(FDB_b_value, 255.0);
    report(page, "custom_color");
    EXPECT_EQ(static_cast<int>(db->ReadFromDBDouble(FDB_color_index)), 10);
    EXPECT_EQ(info(GP_CarCustom::INFO_SCHEME), 10);
    EXPECT_EQ(info(90), 0xFF0000);
    EXPECT_EQ(car->m_Colors[0], RaceCar::PrepareCarColor(0x09131E));
    EXPECT_EQ(car->m_Colors[1], RaceCar::PrepareCarColor(0xFF0000));

    // Decals by their movie number: 13 is set 2, index 2 (frame 13); 0 is
    // set 0, index 1.
    db->WriteToDB(FDB_decal_specific, 13);
    report(page, "select_paint", nullptr, {"decal_specific"});
    EXPECT_EQ(info(GP_CarCustom::INFO_DECAL), 13);
    db->WriteToDB(FDB_decal_specific, 0);
    report(page, "select_paint", nullptr, {"decal_specific"});
    EXPECT_EQ(info(GP_CarCustom::INFO_DECAL), 0);

    // Outside the main menu the page leaves the car alone.
    game->GetStateStack()->m_states.pop_back();
    db->WriteToDB(FDB_color_index, 0);
    report(page, "select_paint", nullptr, {"color_index"});
    EXPECT_EQ(info(GP_CarCustom::INFO_SCHEME), 10);
    game->GetStateStack()->m_states.push_back(menu);
}

} // namespace
