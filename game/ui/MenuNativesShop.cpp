// The sponsor and tuning-kit natives: paging through the unlocked
// sponsors, the kit table of the selected car with its states, what a kit
// would do to the car's figures and what it costs, and buying it.
#include "game/ui/MenuNatives.h"

#include "flash/script/flint_array.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"
#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/base/TextFormat.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Slots run from 0 to 6 and the pages shown to the movie from 1 to 7, so a page is its slot plus
// one.
constexpr int SHOP_SPONSORS = 7;
constexpr int SHOP_KINDS = 10;
constexpr int SHOP_FIGURES = 6;

int shopArgInt(const flint::fn_call& call, int k)
{
    const double value = k < call.nargs ? call.arg(k).to_number() : 0.0;
    // Converting a double outside int's range is undefined, so such values read as 0, as a missing
    // argument does. The test is a negated range check because NaN fails both comparisons and has
    // to end up here too.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<int>(value);
}

flint::as_object* shopArgObject(const flint::fn_call& call, int k)
{
    return k < call.nargs ? call.arg(k).to_object() : nullptr;
}

flint::player* shopPlayer(const flint::fn_call& call)
{
    return call.env ? call.env->get_player() : nullptr;
}

// Answers -1 when the menu is not the current state. The kind has to be checked first, because
// static_cast does not verify the type itself.
int shopCar()
{
    Game* game = PageKit::GetGame();
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind("GS_MenuMain") ? static_cast<GS_MenuMain*>(state)->GetCarIndex() : -1;
}

int shopInfo(int car, int field)
{
    const CarManager* cars = CarManager::Peek();
    return cars ? cars->GetCarInfo(car, field) : 0;
}

// The list slot's sponsor; -1 outside the list.
int shopSlot(const SponsorMng* sponsors, int slot)
{
    return sponsors && slot >= 0 && slot < SHOP_SPONSORS ? sponsors->m_selectable[slot] : -1;
}

void shopSponsorTexts(flint::as_object* object, int s)
{
    // Company names, slogans and brands are three blocks of seven consecutive ids starting at
    // 0xA0001, 0xA0008 and 0xA000F, so an s above 6 would read from the next block. The two
    // description halves alternate instead: sponsor 3 has 0xA001D and 0xA001E.
    object->set_member("sponsor_cie", flint::as_value(PageKit::Text(0xA0001 + s)));
    object->set_member("sponsor_brand", flint::as_value(PageKit::Text(0xA000F + s)));
    object->set_member("sponsor_slogan", flint::as_value(PageKit::Text(0xA0008 + s)));
    object->set_member("sponsor_descA", flint::as_value(PageKit::Text(0xA0017 + 2 * s)));
    object->set_member("sponsor_descB", flint::as_value(PageKit::Text(0xA0018 + 2 * s)));
}

// Fills the object with sponsor s at page, answers its unlock state and
// makes it the chosen one.
void shopShowSponsor(const flint::fn_call& call, flint::as_object* object, int s, int page)
{
    SponsorMng* sponsors = SponsorMng::GetInstance();
    object->set_member("sponsor_page", flint::as_value(page));
    object->set_member("sponsor_id", flint::as_value(s));
    // An empty slot arrives here as -1. It has no texts, and its offset would point at an
    // unrelated id, so the object keeps the texts it had.
    if (s >= 0)
        shopSponsorTexts(object, s);
    call.result->set_int(sponsors ? sponsors->IUL_GetState(s) : 0);
    if (sponsors)
        sponsors->SetSponsor(s);
}

} // namespace

namespace MenuNatives
{

// Fills the list from both ends in one pass: unlocked ids go to the front in ascending order, and
// each locked one puts a -1 at the back. Every id writes one slot, so no old entry survives. With
// 0, 2 and 5 unlocked the list becomes 0, 2, 5, -1, -1, -1, -1 and the count 3. The paging natives
// read this list and count but do not refresh them.
int RebuildSponsorList()
{
    SponsorMng* sponsors = SponsorMng::GetInstance();
    if (!sponsors)
        return 0;
    int front = 0;
    int back = SHOP_SPONSORS - 1;
    for (int id = 0; id < SHOP_SPONSORS; ++id)
    {
        if (sponsors->IUL_GetState(id) != 0)
            sponsors->m_selectable[front++] = id;
        else
            sponsors->m_selectable[back--] = -1;
    }
    sponsors->m_selectableCount = front;
    return front;
}

// Answers 0 while the level is locked, 1 when it is unlocked but above the car's present level of
// that kind, and 5 when the car has reached it. Unlocks are numbered three per kind, so kind 2 at
// level 1 is item 7. The lock is tested first: a locked level answers 0 even if the car already
// has it.
int GetTuningKitState(int car, int kind, int level)
{
    const TuningManager* tuning = TuningManager::GetInstance();
    const int u = tuning ? tuning->IUL_GetState(3 * kind + level) : 0;
    if (u == 0)
        return 0;
    return shopInfo(car, 47 + kind) < level ? 1 : 5;
}

// Adds up each level from 0 to the wanted one that is not in state 5, so a jump over several
// levels pays for the steps between. With levels 0 to 2 unlocked and the car at level 0, level 2
// costs the increases of levels 1 and 2 together.
int GetTuningKitPrice(int car, int kind, int level)
{
    int price = 0;
    for (int l = 0; l <= level && l < TuningManager::LEVEL_COUNT; ++l)
        if (GetTuningKitState(car, kind, l) != 5)
            price += static_cast<int>(TuningManager::GetTuningIncrease(kind, l, 6));
    return price;
}

} // namespace MenuNatives

namespace MenuNativesShop
{

void NativeGetNumberSponsor(const flint::fn_call& call)
{
    call.result->set_int(MenuNatives::RebuildSponsorList());
}

void NativeSetCurrentSponsor(const flint::fn_call& call)
{
    SponsorMng* sponsors = SponsorMng::GetInstance();
    const int page = shopArgInt(call, 0);
    if (!sponsors || page < 1 || page > SHOP_SPONSORS)
        return;
    const int s = sponsors->m_selectable[page - 1];
    // An empty slot's -1 is let through on purpose: choosing such a page clears the chosen
    // sponsor.
    if (s >= -1 && s < SHOP_SPONSORS)
        sponsors->SetSponsor(s);
}

void NativeGetCurrentSponsor(const flint::fn_call& call)
{
    flint::as_object* object = shopArgObject(call, 0);
    SponsorMng* sponsors = SponsorMng::GetInstance();
    if (!object || !sponsors)
        return;
    int s = sponsors->GetSponsor();
    // With no sponsor chosen yet, the first unlocked one becomes the choice; it is still -1 only
    // when the list's first slot is empty.
    if (s == -1)
        s = shopSlot(sponsors, 0);
    if (s == -1)
    {
        object->set_member("sponsor_page", flint::as_value(1));
        object->set_member("sponsor_id", flint::as_value(-1));
        sponsors->SetSponsor(s);
        return;
    }
    // Unlocked sponsors stand before the first -1, so the search can stop there. A sponsor that is
    // not in the list is shown as page 1.
    int slot = 0;
    for (int k = 0; k < SHOP_SPONSORS && sponsors->m_selectable[k] != -1; ++k)
        if (sponsors->m_selectable[k] == s)
        {
            slot = k;
            break;
        }
    shopSponsorTexts(object, s);
    object->set_member("sponsor_page", flint::as_value(slot + 1));
    object->set_member("sponsor_id", flint::as_value(s));
    sponsors->SetSponsor(s);
}

void NativeGetNextSponsor(const flint::fn_call& call)
{
    flint::as_object* object = shopArgObject(call, 0);
    const SponsorMng* sponsors = SponsorMng::GetInstance();
    if (!object || !sponsors)
        return;
    flint::as_value pageValue;
    object->get_member(flint::rt_stringi("sponsor_page"), &pageValue);
    const int p = static_cast<int>(pageValue.to_number());
    const int count = sponsors->m_selectableCount;
    // The page counts from 1 and slots from 0, so page p is also the index of the following slot.
    // With three sponsors, page 2 shows slot 2 as page 3, and page 3 wraps round to slot 0 as page
    // 1.
    if (p >= 0 && p < count)
        shopShowSponsor(call, object, shopSlot(sponsors, p), p + 1);
    else
        shopShowSponsor(call, object, shopSlot(sponsors, 0), 1);
}

void NativeGetPreviousSponsor(const flint::fn_call& call)
{
    flint::as_object* object = shopArgObject(call, 0);
    const SponsorMng* sponsors = SponsorMng::GetInstance();
    if (!object || !sponsors)
        return;
    flint::as_value pageValue;
    object->get_member(flint::rt_stringi("sponsor_page"), &pageValue);
    const int p = static_cast<int>(pageValue.to_number());
    const int count = sponsors->m_selectableCount;
    // The previous page's slot is p - 2: page 3 leads to slot 1, shown as page 2. Page 1 gives -1
    // and wraps to the last unlocked sponsor, whose page number equals the count.
    if (p - 2 < 0 || p - 2 >= SHOP_SPONSORS)
        shopShowSponsor(call, object, shopSlot(sponsors, count - 1), count);
    else
        shopShowSponsor(call, object, shopSlot(sponsors, p - 2), p - 1);
}

void NativeInitTuning(const flint::fn_call& call)
{
    const int group = shopArgInt(call, 0);
    auto* array = dynamic_cast<flint::as_array*>(shopArgObject(call, 1));
    if (!array || group < 0 || group > 2)
        return;
    const int car = shopCar();
    // Each group covers four kinds, and the minimum cuts the last one short: group 0 holds kinds 0
    // to 3, group 1 holds 4 to 7 and group 2 only 8 and 9.
    for (int k = 4 * group; k < std::min(4 * group + 4, SHOP_KINDS); ++k)
    {
        auto* kit = new flint::as_object(shopPlayer(call));
        kit->set_member("label", flint::as_value(PageKit::Text(0xA0026 + k)));
        kit->set_member("iconID", flint::as_value(k));
        auto* states = new flint::as_array(shopPlayer(call));
        for (int level = 0; level < TuningManager::LEVEL_COUNT; ++level)
            states->set_element(states->size(), flint::as_value(MenuNatives::GetTuningKitState(car, k, level)));
        kit->set_member("state", flint::as_value(states));
        array->set_element(array->size(), flint::as_value(kit));
    }
}

// Appends four elements per figure to the array: the base value, the value with the present kits,
// the value with the selected kit, and the top figure as text. The price is the native's result
// and is answered even when no array was passed.
void NativeSelectTuningKit(const flint::fn_call& call)
{
    const int k = 4 * shopArgInt(call, 0) + shopArgInt(call, 1);
    const int level = shopArgInt(call, 2);
    auto* array = dynamic_cast<flint::as_array*>(shopArgObject(call, 3));
    if (k < 0 || k >= SHOP_KINDS || level < 0 || level >= TuningManager::LEVEL_COUNT)
        return;
    // A null among the first three arguments is noted separately, because shopArgInt turns it into
    // an ordinary number that passes the range check above.
    bool keep = false;
    for (int a = 0; a < 3 && a < call.nargs; ++a)
        keep = keep || call.arg(a).is_null();
    const int car = shopCar();
    for (int f = 0; array && f < SHOP_FIGURES; ++f)
    {
        const float base = static_cast<float>(shopInfo(car, 26 + f));
        float tuned[2] = {base, base};
        const int topField = shopInfo(car, 32 + f);
        // A stored -1 means there is no top figure, and the base stands in for it unscaled.
        // Otherwise figures 0 and 4 are held in hundredths and figure 2 in tenths, so 345 becomes
        // 3.45 or 34.5.
        float top = topField == -1 ? base : static_cast<float>(topField);
        if (topField != -1 && (f == 0 || f == 4))
            top /= 100.0f;
        if (topField != -1 && f == 2)
            top /= 10.0f;
        float factorSum = 0.0f;
        for (int kind = 0; kind < SHOP_KINDS; ++kind)
        {
            CarBoost boost;
            TuningManager::GetBoost(f, kind, shopInfo(car, 47 + kind), k, level, keep, &boost);
            const float factors[2] = {boost.m_current, boost.m_candidate};
            const int floors[2] = {boost.m_currentSteps, boost.m_candidateSteps};
            for (int v = 0; v < 2; ++v)
            {
                // Every kind's gain is a share of the base but at least its floor. With a base of
                // 200, a factor of 0.01 and a floor of 5, the share is 2 and 5 is added.
                const float gain = base * factors[v];
                tuned[v] += gain < static_cast<float>(floors[v]) ? static_cast<float>(floors[v]) : gain;
            }
            factorSum += boost.m_candidate;
        }
        // Figure 0 improves downwards: a top of 4.0 with a factor sum of 0.1 becomes 3.6, where
        // the other figures would rise to 4.4.
        top = f == 0 && topField != -1 ? top - top * factorSum : top + top * factorSum;
        char topText[96] = {};
        TuningManager::GetTuningValueWithUnit(f, top, topText);
        array->set_element(array->size(), flint::as_value(static_cast<int>(base)));
        array->set_element(array->size(), flint::as_value(static_cast<int>(tuned[0])));
        array->set_element(array->size(), flint::as_value(static_cast<int>(tuned[1])));
        array->set_element(array->size(), flint::as_value(topText));
    }
    char price[96] = {};
    FormatMoney(MenuNatives::GetTuningKitPrice(car, k, level), price, 2);
    call.result->set_string(price);
}

void NativeBuyTuningKit(const flint::fn_call& call)
{
    const int k = 4 * shopArgInt(call, 0) + shopArgInt(call, 1);
    const int level = shopArgInt(call, 2);
    if (k < 0 || k >= SHOP_KINDS || level < 0)
        return;
    const int car = shopCar();
    PlayerProfile* profile = PageKit::Profile();
    CarManager* cars = CarManager::Peek();
    const int price = MenuNatives::GetTuningKitPrice(car, k, level);
    if (!profile || !cars || price >= profile->m_money)
        return;
    // The save comes last so that it follows both the payment and the new level.
    profile->m_money -= price;
    cars->SetTuningLevel(car, k, level % 3);
    if (ProfileManager* profiles = ProfileManager::GetInstance())
        profiles->SaveCurrentProfile();
}

} // namespace MenuNativesShop
