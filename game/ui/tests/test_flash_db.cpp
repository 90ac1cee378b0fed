// The value table: its first values, the readers that take only their own
// kind, the name numbers, the HUD reset, and the exchange with a movie
// written by the project's SWF writer, whose script hands values in and asks
// for groups of them through the natives "setGameData" and "getGameData".
#include "UiTestSupport.h"

#include "flash/fx/flashfx.h"
#include "flash/player/flint_character.h"
#include "flash/script/flint_object.h"
#include "game/car/CarControl.h"
#include "game/career/ProfileManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/T_SWFManager.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

using ui_test::runWriter;

class ValueTable : public ui_test::GameWithStrings
{
protected:
    void SetUp() override
    {
        GameWithStrings::SetUp();
        db = game->GetFlashDB();
        ASSERT_NE(db, nullptr);
    }
    FlashDataBase* db = nullptr;
};

TEST_F(ValueTable, AFreshTableHoldsItsFirstValues)
{
    EXPECT_EQ(db->ReadFromDBDouble(FDB_sound_master_lvl), 70);
    for (int label = FDB_sound_music_lvl; label <= FDB_sound_co_driver_lvl; ++label)
        EXPECT_EQ(db->ReadFromDBDouble(label), 100) << label;
    EXPECT_TRUE(db->ReadFromDBBool(FDB_mini_map_option));
    EXPECT_TRUE(db->ReadFromDBBool(FDB_tractionControl));
    EXPECT_FALSE(db->ReadFromDBBool(FDB_units_kmh));
    EXPECT_TRUE(db->GetSlot(FDB_units_kmh)->is_bool());
    EXPECT_EQ(db->ReadFromDBDouble(FDB_car_decal_index), -1);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_trackID), Game::m_defaultTrackID);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_throttle_calibration), 40);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_decal_specific), -1);
    EXPECT_TRUE(db->GetSlot(FDB_PrimeText)->is_string());
    EXPECT_EQ(std::string(db->ReadFromDBString(FDB_PrimeText)), "");
    EXPECT_EQ(db->ReadFromDBDouble(FDB_buttonClick), 0);
    EXPECT_TRUE(db->GetSlot(FDB_buttonClick)->is_number());
    int r = 0, g = 0, b = 0;
    db->ReadFromDBColor(FDB_car_prim_RGB, r, g, b);
    EXPECT_EQ(r * 1000000 + g * 1000 + b, 155022022);
    db->ReadFromDBColor(FDB_car_decal_RGB, r, g, b);
    EXPECT_EQ(r * 1000000 + g * 1000 + b, 244109000);
}

// The car control takes its option values from the table as the options
// page leaves them; the steering and throttle kinds still follow the
// profile's control type. Sensitivities stay within 0..100 and only 1 picks
// the manual gearbox, whatever number a movie writes.
TEST_F(ValueTable, TheCarControlReadsItsOptionValuesFromTheTable)
{
    CarControlSettings fresh;
    CarControl::InitCarControlSettings(fresh);
    EXPECT_EQ(fresh.m_gearShift, 0);
    EXPECT_EQ(fresh.m_controlSensitivity, 0.0f);
    EXPECT_EQ(fresh.m_throttleSensitivity, 50.0f);
    EXPECT_EQ(fresh.m_throttleCalibration, 40.0f);
    EXPECT_EQ(fresh.m_stabilityControl, 100.0f);
    EXPECT_EQ(fresh.m_tractionControl, 1);

    db->WriteToDB(FDB_gearShift_control, 1.0);
    db->WriteToDB(FDB_control_sensitivity, 75.0);
    db->WriteToDB(FDB_steering_calibration, -12.5);
    db->WriteToDB(FDB_throttle_sensitivity, 20.0);
    db->WriteToDB(FDB_throttle_calibration, 30.0);
    db->WriteToDB(FDB_stabilityControl, 40.0);
    db->WriteToDB(FDB_tractionControl, false);
    CarControlSettings set;
    CarControl::InitCarControlSettings(set);
    EXPECT_EQ(set.m_gearShift, 1);
    EXPECT_EQ(set.m_controlSensitivity, 75.0f);
    EXPECT_EQ(set.m_steeringCalibration, -12.5f);
    EXPECT_EQ(set.m_throttleSensitivity, 20.0f);
    EXPECT_EQ(set.m_throttleCalibration, 30.0f);
    EXPECT_EQ(set.m_stabilityControl, 40.0f);
    EXPECT_EQ(set.m_tractionControl, 0);
    EXPECT_EQ(set.m_steeringControl, fresh.m_steeringControl);
    EXPECT_EQ(set.m_throttleControl, fresh.m_throttleControl);

    db->WriteToDB(FDB_gearShift_control, 1e300);
    db->WriteToDB(FDB_control_sensitivity, 1e9);
    db->WriteToDB(FDB_throttle_sensitivity, -5.0);
    CarControlSettings odd;
    CarControl::InitCarControlSettings(odd);
    EXPECT_EQ(odd.m_gearShift, 0);
    EXPECT_EQ(odd.m_controlSensitivity, 100.0f);
    EXPECT_EQ(odd.m_throttleSensitivity, 0.0f);
    db->InitDB();
}

TEST_F(ValueTable, ReadersTakeOnlyTheirOwnKind)
{
    db->WriteToDB(FDB_car_name, 1);
    EXPECT_EQ(std::string(db->ReadFromDBString(FDB_car_name)), "");
    db->WriteToDB(FDB_buy_now, 1.0);
    EXPECT_FALSE(db->ReadFromDBBool(FDB_buy_now));
    db->WriteToDB(FDB_buy_now, "true");
    EXPECT_FALSE(db->ReadFromDBBool(FDB_buy_now));
    EXPECT_EQ(db->ReadFromDBDouble(FDB_buy_now), 0);
    db->WriteToDB(FDB_buy_now, true);
    EXPECT_TRUE(db->ReadFromDBBool(FDB_buy_now));
    EXPECT_EQ(db->ReadFromDBDouble(FDB_buy_now), 0);

    db->WriteToDB(FDB_RPM, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(db->ReadFromDBDouble(FDB_RPM), 0);
    db->WriteToDB(FDB_RPM, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isinf(db->ReadFromDBDouble(FDB_RPM)));

    // The text is the slot's own copy.
    char name[] = "Bolt GT";
    db->WriteToDB<const char*>(FDB_car_name, name);
    name[0] = 'X';
    EXPECT_EQ(std::string(db->ReadFromDBString(FDB_car_name)), "Bolt GT");

    // Labels outside the table read as nothing and take nothing.
    for (int label : {-1, int(FDB_LABEL_COUNT), 1000})
    {
        db->WriteToDB(label, 5);
        EXPECT_EQ(db->ReadFromDBDouble(label), 0);
        EXPECT_FALSE(db->ReadFromDBBool(label));
        EXPECT_EQ(std::string(db->ReadFromDBString(label)), "");
    }
}

TEST_F(ValueTable, ColoursSplitIntoTheirParts)
{
    struct Case
    {
        double value;
        int r, g, b;
        int byteR;
    };
    const Case cases[] = {
        {0x123456, 0x12, 0x34, 0x56, 0x12},
        {0x12345678, 0x1234, 0x56, 0x78, 0x34},
        {-5, 0, 0, 0, 0},
        {255.9, 0, 0, 255, 0},
        {1e20, 0xFFFF, 0xFF, 0xFF, 0xFF},
    };
    for (const Case& c : cases)
    {
        db->WriteToDB(FDB_car_neon_RGB, c.value);
        int r = -1, g = -1, b = -1;
        db->ReadFromDBColor(FDB_car_neon_RGB, r, g, b);
        EXPECT_EQ(r, c.r) << c.value;
        EXPECT_EQ(g, c.g) << c.value;
        EXPECT_EQ(b, c.b) << c.value;
        unsigned char br = 1, bg = 1, bb = 1;
        db->ReadFromDBColor(FDB_car_neon_RGB, br, bg, bb);
        EXPECT_EQ(br, c.byteR) << c.value;
        EXPECT_EQ(bg, c.g) << c.value;
        EXPECT_EQ(bb, c.b) << c.value;
    }
}

TEST_F(ValueTable, ReportedNamesBecomeNumbers)
{
    // The first empty entry answers a slot without a name.
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), FDBS_EMPTY);
    db->WriteToDB(FDB_buttonClick, "");
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), 88);
    db->WriteToDB(FDB_buttonClick, "btn_to_career_menu");
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), 70);
    db->WriteToDB(FDB_buttonClick, "Beat'Em All");
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), 91);
    db->WriteToDB(FDB_buttonClick, "btn_Academy_Ranking");
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), 96);
    db->WriteToDB(FDB_buttonClick, "BTNGARAGE");
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), -1);
    EXPECT_EQ(db->GetGDElementID("Option Menu"), 4);
    EXPECT_EQ(db->GetGDElementID("option menu"), -1);
    EXPECT_EQ(db->GetGDElementID(nullptr), -1);
}

TEST_F(ValueTable, TheHudResetMarksEveryHudValueUnsent)
{
    db->WriteToDB(FDB_hud_carSpeed, 180);
    db->WriteToDB(FDB_TimerText, "1:02.34");
    db->WriteToDB(FDB_hud_emp, 3);
    db->WriteToDB(FDB_hud_nitroLevel, 0.5);
    db->FlashDBResetHud();
    EXPECT_EQ(db->ReadFromDBDouble(FDB_hud_carSpeed), -1);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_GforceValue), -1);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_hud_trophyState2), -1);
    EXPECT_TRUE(db->GetSlot(FDB_TimerText)->is_string());
    EXPECT_EQ(std::string(db->ReadFromDBString(FDB_TimerText)), "");
    EXPECT_EQ(std::string(db->ReadFromDBString(FDB_hud_multiMsg)), "");
    EXPECT_EQ(db->ReadFromDBDouble(FDB_hud_emp), 3);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_hud_nitroLevel), 0.5);
}

// ---------------------------------------------------------------- movies


// Frame 1 hands in a button press with a member that is no label, then asks
// for the options, the unlock screen, the race result and a title that is
// not answered, each into a fresh object; frame 2 hands in an object that
// holds no label.
const char* const kValuesMovie = R"(
def ask(result, target, title):
    a.push(target, 0).op('decl_obj').op('set_var')
    a.push(result).push(target).op('get_var').push(title, 2, 'getGameData').op('call_func').op('set_var')

a = w.Asm()
a.push('setResult')
a.push('buttonClick', 'btn_to_career_menu', 'sound_music_lvl', 35, 'notALabel', 7, 3).op('decl_obj')
a.push('buttonClick', 2, 'setGameData').op('call_func').op('set_var')
ask('optionsResult', 'options', 'Option Menu')
ask('unlockResult', 'unlocks', 'unlockables')
ask('endResult', 'endRace', 'end_race')
ask('vehicleResult', 'vehicle', 'select_vehicle')
a.push('secondPrize').push('endRace').op('get_var').push('prize_cash').op('get_member')
a.push(1).op('get_member').op('set_var')
a.end()
b2 = w.Asm()
b2.push('emptyResult')
b2.push('other', 1, 1).op('decl_obj')
b2.push('x', 2, 'setGameData').op('call_func').op('set_var').op('stop').end()
m = w.Movie(frame_count=2)
m.add(w.do_action(a.bytes()), w.show_frame(), w.do_action(b2.bytes()), w.show_frame())
m.write('values.swf')
)";

class ValueTableMovie : public ValueTable
{
protected:
    void SetUp() override
    {
        ValueTable::SetUp();
        fx = T_SWFManager::GetInstance()->GetFx(0);
        ASSERT_TRUE(runWriter(kValuesMovie));
        ASSERT_TRUE(fx->Load("values.swf"));
        // The movie stands on plane 0 as the manager would place it.
        T_SWFManager* swf = T_SWFManager::GetInstance();
        swf->m_planePlayer[0] = 0;
        fx->m_plane = 0;
        fx->m_fileId = static_cast<eFlashFiles>(kFile);
    }
    void TearDown() override
    {
        ValueTable::TearDown();
    }

    // A variable of the movie's root, or a member of one.
    flint::as_value read(const char* variable, const char* member = nullptr)
    {
        flint::as_value value;
        flint::character* root = fx->GetFlashRoot();
        if (!root)
            return value;
        root->get_member(flint::rt_stringi(variable), &value);
        if (member)
        {
            flint::as_value inner;
            value.get_member(flint::rt_stringi(member), &inner);
            return inner;
        }
        return value;
    }
    int memberCount(const char* variable)
    {
        flint::as_object* object = read(variable).to_object();
        return object ? object->members().size() : -1;
    }

    static constexpr int kFile = 14;
    FlashFXHandler* fx = nullptr;
};

TEST_F(ValueTableMovie, ValuesTravelBothWays)
{
    ProfileManager* profiles = game->GetProfileManager();
    PlayerProfile* profile = profiles->GetPlayerProfile(profiles->GetCurrentProfile());
    profile->m_controlType = 1;
    profile->m_unit = 1;
    profile->m_camera = 2;
    profile->m_controlSensitivity = 0.75f;
    profile->m_miniMap = false;
    db->WriteToDB(FDB_gearShift_control, 1);
    db->WriteToDB(FDB_unlock_required, true);
    db->WriteToDB(FDB_unlock_type, 4);
    db->WriteToDB(FDB_map_name, "Harbour");
    db->WriteToDB(FDB_prize_cash, "$1,500");
    const std::vector<const char*> prizes = {"$100", "$200", "$300"};
    db->WriteToDBVector(FDB_prize_cash, &prizes, kFile);
    fx->Update(0, false);

    // The press: the two labels are taken, the other member is not.
    EXPECT_TRUE(read("setResult").to_bool());
    EXPECT_EQ(std::string(db->ReadFromDBString(FDB_buttonClick)), "btn_to_career_menu");
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), 70);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_sound_music_lvl), 35);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_sound_master_lvl), 70);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_sound_sfx_lvl), 100);

    // The options: slots and profile.
    EXPECT_TRUE(read("optionsResult").to_bool());
    EXPECT_EQ(read("options", "sound_master_lvl").to_number(), 70);
    EXPECT_EQ(read("options", "sound_music_lvl").to_number(), 35);
    EXPECT_EQ(read("options", "steering_control").to_number(), 1);
    EXPECT_EQ(read("options", "throttle_control").to_number(), 0);
    EXPECT_EQ(read("options", "gearShift_control").to_number(), 1);
    EXPECT_TRUE(read("options", "units_kmh").is_bool());
    EXPECT_TRUE(read("options", "units_kmh").to_bool());
    EXPECT_EQ(read("options", "camera_type").to_number(), 2);
    EXPECT_EQ(read("options", "control_type").to_number(), 1);
    EXPECT_EQ(read("options", "control_sensitivity").to_number(), 0.75);
    EXPECT_FALSE(read("options", "mini_map_option").to_bool());
    EXPECT_TRUE(read("options", "mini_map_option").is_bool());
    EXPECT_EQ(memberCount("options"), 13);
    // The profile-fed slots stay.
    EXPECT_EQ(db->ReadFromDBDouble(FDB_camera_type), 0);
    EXPECT_TRUE(db->ReadFromDBBool(FDB_mini_map_option));

    // The unlock screen: 17 members, without unlock_required.
    EXPECT_TRUE(read("unlockResult").to_bool());
    EXPECT_EQ(memberCount("unlocks"), 17);
    EXPECT_EQ(read("unlocks", "unlock_type").to_number(), 4);
    EXPECT_EQ(std::string(read("unlocks", "map_name").to_string()), "Harbour");
    EXPECT_TRUE(read("unlocks", "unlock_required").is_undefined());

    // The race result, with the array made for the movie's player.
    EXPECT_TRUE(read("endResult").to_bool());
    EXPECT_EQ(memberCount("endRace"), 18);
    EXPECT_EQ(std::string(read("secondPrize").to_string()), "$200");
    flint::as_object* array = db->GetSlot(FDB_prize_cash)->to_object();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->get_player(), fx->GetPlayer());

    // A title that is not answered sets nothing.
    EXPECT_FALSE(read("vehicleResult").to_bool());
    EXPECT_EQ(memberCount("vehicle"), 0);

    // An object without a label changes nothing and answers false.
    fx->Update(1000, false);
    EXPECT_TRUE(read("emptyResult").is_bool());
    EXPECT_FALSE(read("emptyResult").to_bool());
    EXPECT_EQ(db->GetDataID(FDB_buttonClick), 70);
}

// A slot keeps the movie's object for as long as it holds it, also when the
// movie is gone.
TEST_F(ValueTableMovie, ArraysOutliveTheirMovie)
{
    const std::vector<double> numbers = {1.5, 2.5};
    db->WriteToDBVector(FDB_car_prim_preset_colors, &numbers, kFile);
    const std::vector<bool> flags = {true};
    db->WriteToDBVector(FDB_car_sec_preset_colors, &flags, 3);
    fx->Unload();
    flint::as_object* array = db->GetSlot(FDB_car_prim_preset_colors)->to_object();
    ASSERT_NE(array, nullptr);
    flint::as_value second;
    array->get_member(flint::rt_stringi("1"), &second);
    EXPECT_EQ(second.to_number(), 2.5);
    // The movie of file 3 is not loaded: an array of no player.
    flint::as_object* other = db->GetSlot(FDB_car_sec_preset_colors)->to_object();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->get_player(), nullptr);
    EXPECT_EQ(db->ReadFromDBDouble(FDB_car_prim_preset_colors), 0);
}

// A damaged profile's control type indexes no row of the controls table.
TEST_F(ValueTableMovie, AControlTypeOutsideTheTableSendsNoRow)
{
    ProfileManager* profiles = game->GetProfileManager();
    PlayerProfile* profile = profiles->GetPlayerProfile(profiles->GetCurrentProfile());
    profile->m_controlType = 1000000;
    fx->Update(0, false);
    EXPECT_TRUE(read("options", "steering_control").is_undefined());
    EXPECT_TRUE(read("options", "throttle_control").is_undefined());
    EXPECT_EQ(read("options", "control_type").to_number(), 1000000);
}

} // namespace
