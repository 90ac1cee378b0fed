// The menu natives as the movies reach them, by their script names in the
// runtime's registry: 85 names, the sponsor pages, the tuning-kit table,
// states, prices and purchase, the number-with-unit text and the credits
// text (against the text python builds from the same string pack).
#include "MenuPagesTestSupport.h"

#include "flash/script/flint_array.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "game/app/Application.h"
#include "game/catalog/CarManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/ui/MenuNatives.h"
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace
{

using flint::as_value;

// String packs whose "Credits" table starts with a version line.
const char* const kPacks = R"(
credits = ['Nitrolane', 'Version %v built %v', 'Thanks to %v']
for name, lang in (('ID.bar', 'ID'), ('UK.bar', 'UK'), ('DE.bar', 'DE')):
    tables = b.sample_tables(lang)
    if lang != 'ID':
        tables[7][:3] = credits
    b.write(name, tables)
# The credits as the menu shows them with version "1.2.3".
t = b.sample_tables('UK')[7]
t[:3] = credits
text = ''
for i, s in enumerate(t):
    text += s
    if i == 1:
        text = text.replace('%v', '1.2.3 ', 1)
    text += '\n\n\n'
open('credits_expected.txt', 'w').write(text)
)";

class MenuNativesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game_test::runFixtureWriter(kPacks));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
        Application::s_pInstance->SetVersion("1.2.3");
        MenuNatives::RegisterAll();
        owner = new flint::player();
    }
    void TearDown() override
    {
        owner = nullptr;
        flint::clear_standard_method_map();
        Application::DestroyInstance();
        pages_test::removeSaves();
        for (const char* name : {"ID.bar", "UK.bar", "DE.bar", "credits_expected.txt", "write_fixture.py"})
            std::remove((m_gAppPath + name).c_str());
    }

    // Calls the native registered under that script name.
    as_value call(const char* name, std::vector<as_value> args = {})
    {
        as_value function;
        EXPECT_TRUE(flint::get_builtin(flint::BUILTIN_OBJECT_METHOD, flint::rt_stringi(name), &function)) << name;
        auto* native = dynamic_cast<flint::as_c_function*>(function.to_object());
        as_value result;
        if (!native)
            return result;
        flint::as_environment env(owner.get_ptr());
        for (auto k = args.size(); k-- > 0;)
            env.push(args[k]);
        (*native)(flint::fn_call(&result, nullptr, &env, static_cast<int>(args.size()), env.get_top_index()));
        return result;
    }
    flint::as_object* object() { return new flint::as_object(owner.get_ptr()); }
    static std::string member(flint::as_object* object, const char* name)
    {
        as_value value;
        object->get_member(flint::rt_stringi(name), &value);
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }
    static std::string text(const as_value& value)
    {
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }

    Game* game = nullptr;
    flint::smart_ptr<flint::player> owner;
};

// The 84 natives of the menu movies and "getPlayerName", which the
// multiplayer page shows the player's name with.
TEST_F(MenuNativesTest, EightyFiveNamesAreRegistered)
{
    const std::vector<const char*>& names = MenuNatives::Names();
    EXPECT_EQ(names.size(), 85u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 85u);
    for (const char* name : names)
    {
        as_value function;
        EXPECT_TRUE(flint::get_builtin(flint::BUILTIN_OBJECT_METHOD, flint::rt_stringi(name), &function)) << name;
    }
    EXPECT_FALSE(call("isGamepadOpen").to_bool());
    EXPECT_EQ(text(call("getLanguage")), "english");
}

TEST_F(MenuNativesTest, SponsorPagesWrapOverTheUnlockedSponsors)
{
    SponsorMng* sponsors = SponsorMng::GetInstance();
    sponsors->IUL_Init();
    for (int s : {1, 4, 6})
        sponsors->IUL_SetState(s, 1);
    EXPECT_EQ(call("GetNumberSponsor").to_number(), 3.0);
    EXPECT_EQ(std::vector<int>(std::begin(sponsors->m_selectable), std::end(sponsors->m_selectable)),
              (std::vector<int>{1, 4, 6, -1, -1, -1, -1}));
    // Page 3 of 3 goes on to page 1, page 1 back to page 3.
    flint::as_object* page = object();
    page->set_member("sponsor_page", as_value(3));
    EXPECT_EQ(call("GetNextSponsor", {as_value(page)}).to_number(), 1.0);
    EXPECT_EQ(member(page, "sponsor_page"), "1");
    EXPECT_EQ(member(page, "sponsor_id"), "1");
    EXPECT_EQ(member(page, "sponsor_cie"), "UK 10.2");
    EXPECT_EQ(sponsors->GetSponsor(), 1);
    page->set_member("sponsor_page", as_value(1));
    call("GetPreviousSponsor", {as_value(page)});
    EXPECT_EQ(member(page, "sponsor_page"), "3");
    EXPECT_EQ(member(page, "sponsor_id"), "6");
    EXPECT_EQ(member(page, "sponsor_brand"), "UK 10.21");
    EXPECT_EQ(member(page, "sponsor_descB"), "UK 10.36");
    // The current sponsor's page; choosing by page.
    flint::as_object* current = object();
    call("GetCurrentSponsor", {as_value(current)});
    EXPECT_EQ(member(current, "sponsor_page"), "3");
    call("SetCurrentSponsor", {as_value(2)});
    EXPECT_EQ(sponsors->GetSponsor(), 4);
    call("SetCurrentSponsor", {as_value(9)});
    EXPECT_EQ(sponsors->GetSponsor(), 4);
    // A movie handing something other than an object is ignored.
    call("GetNextSponsor", {as_value(2)});
    call("GetCurrentSponsor");
    // No sponsor unlocked: page 1 and no id.
    sponsors->IUL_Init();
    EXPECT_EQ(call("GetNumberSponsor").to_number(), 0.0);
    flint::as_object* none = object();
    call("GetCurrentSponsor", {as_value(none)});
    EXPECT_EQ(member(none, "sponsor_page"), "1");
    EXPECT_EQ(member(none, "sponsor_id"), "-1");
    flint::as_object* previous = object();
    previous->set_member("sponsor_page", as_value(1));
    call("GetPreviousSponsor", {as_value(previous)});
    EXPECT_EQ(member(previous, "sponsor_id"), "-1");
}

TEST_F(MenuNativesTest, TuningKitsStatesPricesAndPurchase)
{
    TuningManager* tuning = TuningManager::GetInstance();
    tuning->IUL_Init();
    CarManager* cars = CarManager::GetInstance();
    ASSERT_NE(cars, nullptr);
    for (int level = 0; level < 3; ++level)
        tuning->IUL_SetState(3 * 3 + level, 1);
    // Outside the menu no car is selected: every kind counts as installed
    // at level 0.
    EXPECT_EQ(MenuNatives::GetTuningKitState(-1, 3, 0), 5);
    EXPECT_EQ(MenuNatives::GetTuningKitState(-1, 3, 1), 1);
    EXPECT_EQ(MenuNatives::GetTuningKitState(-1, 4, 0), 0);
    const int p1 = static_cast<int>(TUNING_VALUES[3][1][6]);
    const int p2 = static_cast<int>(TUNING_VALUES[3][2][6]);
    ASSERT_GT(p1 + p2, 0);
    EXPECT_EQ(MenuNatives::GetTuningKitPrice(-1, 3, 2), p1 + p2);

    // Group 2 lists kinds 8 and 9 only.
    auto* kits = new flint::as_array(owner.get_ptr());
    call("InitTuning", {as_value(2), as_value(kits)});
    ASSERT_EQ(kits->size(), 2);
    as_value first;
    kits->get_member(flint::rt_stringi("0"), &first);
    EXPECT_EQ(member(first.to_object(), "iconID"), "8");
    EXPECT_EQ(member(first.to_object(), "label"), "UK 10.46");
    // A kit's figures: six times base, two tuned values and the top text;
    // the answer is the price.
    auto* figures = new flint::as_array(owner.get_ptr());
    char price[96] = {};
    FormatMoney(p1 + p2, price, 2);
    EXPECT_EQ(text(call("SelectKit", {as_value(0), as_value(3), as_value(2), as_value(figures)})), price);
    EXPECT_EQ(figures->size(), 24);

    // A purchase costing exactly the money is refused; with one more it
    // goes through and saves.
    PlayerProfile* profile = game->GetCurrentProfile();
    ProfileManager* profiles = ProfileManager::GetInstance();
    profile->m_money = p1 + p2;
    const int saves = profiles->m_saves;
    call("BuyKit", {as_value(0), as_value(3), as_value(2)});
    EXPECT_EQ(profile->m_money, p1 + p2);
    EXPECT_EQ(profiles->m_saves, saves);
    profile->m_money = p1 + p2 + 1;
    call("BuyKit", {as_value(0), as_value(3), as_value(2)});
    EXPECT_EQ(profile->m_money, 1);
    EXPECT_EQ(profiles->m_saves, saves + 1);
}

TEST_F(MenuNativesTest, NumbersWithUnitsAndTheCreditsText)
{
    char expected[160] = {};
    FormatNumber(1234567, expected, false);
    FormatAddUnit(expected, "km");
    EXPECT_EQ(text(call("FormatIntWithUnit", {as_value(1234567), as_value("km")})), expected);
    // Without a unit the empty unit is added; a unit is cut to 19
    // characters.
    FormatNumber(12, expected, false);
    FormatAddUnit(expected, "");
    EXPECT_EQ(text(call("FormatIntWithUnit", {as_value(12)})), expected);
    FormatNumber(5, expected, false);
    FormatAddUnit(expected, "abcdefghijklmnopqrs");
    EXPECT_EQ(text(call("FormatIntWithUnit", {as_value(5), as_value("abcdefghijklmnopqrstuvwxyz")})), expected);
    // A movie that passes nothing gets 0.
    FormatNumber(0, expected, false);
    FormatAddUnit(expected, "");
    EXPECT_EQ(text(call("FormatIntWithUnit")), expected);

    std::ifstream file(m_gAppPath + "credits_expected.txt", std::ios::binary);
    const std::string credits((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(credits.empty());
    EXPECT_EQ(text(call("GetCreditsString")), credits);
}

} // namespace
