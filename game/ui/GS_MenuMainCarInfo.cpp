// What the menu movies show of a car: its name, price, ownership, the six
// performance figures with the effect of the installed tuning, its preset
// colours and the decals it takes; and the player's career standing.
#include "game/ui/GS_MenuMain.h"

#include "flash/script/flint_object.h"
#include "flash/script/flint_player.h"
#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/TuningManager.h"
#include "game/net/NetworkManager.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"
#include "game/base/TextFormat.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Gathers a car's catalogue fields, the effect of its tuning and the player's standing, and hands
// them to the menu movies as positional script arguments. SendCarInfo is the entry: it fills movie
// 6 and then runs the colour, decal and career senders, so one call brings the movies up to date
// for a car. The colour and decal senders return at once until movie 17 is loaded.
// NativeBuyCarConfirmation builds its question from the same price, field 5, and flips
// useReturnCarrer on each call.
bool GS_MenuMain::useReturnCarrer = false;

namespace
{

constexpr int kFigureCount = 6;
constexpr int kTuningKinds = 10;
constexpr int kDecalCount = 24;

// Gives 0 for any field while there is no car manager, so a caller cannot tell that case from a
// stored 0.
int infoOf(int car, int field)
{
    const CarManager* cars = CarManager::Peek();
    return cars ? cars->GetCarInfo(car, field) : 0;
}

int playerMoney()
{
    Game* game = Game::s_pInstance;
    const PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
    return profile ? profile->m_money : 0;
}

bool networkOnline()
{
    return NetworkManager::GetInstance()->m_online;
}

// A tuned figure as the garage shows it, with its unit. At most 31
// characters.
void tuningValueText(int figure, float value, char* out)
{
    char number[96] = {};
    TuningManager::GetTuningValueWithUnit(figure, value, number);
    std::snprintf(out, 32, "%s", number);
}

// Null as soon as one link fails: no movie manager, no such movie, not loaded, or no root.
flint::player* playerOfMovie(int flashFile)
{
    T_SWFManager* movies = T_SWFManager::Peek();
    flint::FlashFX* fx = movies ? movies->GetFxByByFlashFile(flashFile) : nullptr;
    flint::character* root = fx && fx->IsLoaded() ? fx->GetFlashRoot() : nullptr;
    return root ? root->get_player() : nullptr;
}

bool movieLoaded(int flashFile)
{
    T_SWFManager* movies = T_SWFManager::Peek();
    const FlashFXHandler* fx = movies ? movies->GetFxByByFlashFile(flashFile) : nullptr;
    return fx && fx->IsLoaded();
}

flint::smart_ptr<flint::as_array> numberArray(int flashFile, const std::vector<int>& values)
{
    flint::smart_ptr<flint::as_array> array(new flint::as_array(playerOfMovie(flashFile)));
    for (int value : values)
        array->set_element(array->size(), flint::as_value(static_cast<double>(value)));
    return array;
}

} // namespace

void GS_MenuMain::SendCarInfo(int car)
{
    const CarManager* cars = CarManager::Peek();
    const int price = infoOf(car, 5);
    const int money = playerMoney();
    char priceText[96] = {};
    FormatMoney(price, priceText, 2);

    float base[kFigureCount];
    // Per figure, index 0 holds the value with the current tuning and index 1 the value with the
    // candidate one.
    float tuned[kFigureCount][2];
    float top[kFigureCount];
    char topText[kFigureCount][32] = {};
    for (int f = 0; f < kFigureCount; ++f)
    {
        base[f] = static_cast<float>(infoOf(car, 26 + f));
        tuned[f][0] = tuned[f][1] = base[f];
        // A field of -1 means there is no separate top value, and the base figure stands in.
        // Figures 0 and 4 store their top in hundredths, so 350 becomes 3.5; a base that stands in
        // is not divided.
        const int topField = infoOf(car, 32 + f);
        top[f] = topField == -1 ? base[f] : static_cast<float>(topField);
        if (topField != -1 && (f == 0 || f == 4))
            top[f] /= 100.0f;
        float factorSum = 0.0f;
        for (int k = 0; k < kTuningKinds; ++k)
        {
            CarBoost boost;
            TuningManager::GetBoost(f, k, infoOf(car, 47 + k), -1, -1, true, &boost);
            const float factors[2] = {boost.m_current, boost.m_candidate};
            const int floors[2] = {boost.m_currentSteps, boost.m_candidateSteps};
            for (int v = 0; v < 2; ++v)
            {
                // A gain is never below its step floor: base 200, factor 0.02 and floor 5 give 4,
                // raised to 5, so the figure becomes 205. Gains come from the untouched base, so
                // the tuning kinds add up and do not compound.
                const float gain = base[f] * factors[v];
                tuned[f][v] += gain < static_cast<float>(floors[v]) ? static_cast<float>(floors[v]) : gain;
            }
            factorSum += boost.m_candidate;
        }
        // The top moves by the summed candidate factors alone; the step floors play no part.
        // Figure 0 with a top of its own shrinks: 3.5 with a sum of 0.1 becomes 3.15. The others
        // grow, 200 becoming 220.
        if (f == 0 && topField != -1)
            top[f] = top[f] - top[f] * factorSum;
        else
            top[f] = top[f] + top[f] * factorSum;
        tuningValueText(f, top[f], topText[f]);
    }

    std::string name = std::string(cars ? cars->GetCarString(car, 1, 0) : "") + " " +
                       (cars ? cars->GetCarString(car, 1, 1) : "");
    std::vector<flint::as_value> args;
    // One name, four figures of four values each and six closing values make 23. The movie reads
    // them by position, so a changed order here needs the same change there.
    args.reserve(23);
    args.emplace_back(name.c_str());
    for (int f : {0, 1, 4, 3})
    {
        args.emplace_back(static_cast<double>(base[f]));
        args.emplace_back(static_cast<double>(tuned[f][0]));
        args.emplace_back(static_cast<double>(tuned[f][1]));
        args.emplace_back(topText[f]);
    }
    args.emplace_back(priceText);
    args.emplace_back(static_cast<double>(infoOf(car, 1)));
    // Online, every car is reported with state 1, whatever the car manager says.
    const int state = networkOnline() ? 1 : (cars ? cars->GetCarState(car) : 0);
    args.emplace_back(static_cast<double>(state));
    // "Buy now" is offered only where the purchase goes through: a car open
    // for sale, and money left over after its price (the car manager keeps
    // the last coin).
    args.emplace_back(state != BaseCarManager::STATE_LOCKED && state != BaseCarManager::STATE_OWNED &&
                      price >= 0 && money > price);
    args.emplace_back(static_cast<double>(infoOf(car, 57)));
    args.emplace_back(networkOnline());
    CallMovie(6, "set_car_stats", args.data(), static_cast<int>(args.size()));

    SendColorInfo(car);
    SendDecalInfo(car);
    SendCareerInfo();
}

// A missing profile or career manager counts as zero, so the movie still gets its three arguments.
void GS_MenuMain::SendCareerInfo()
{
    char money[96] = {};
    FormatMoney(playerMoney(), money, 2);
    const CareerManager* career = CareerManager::GetInstance();
    const flint::as_value args[3] = {
        flint::as_value(money), flint::as_value(static_cast<double>(career ? career->GetStarTotal() : 0)),
        flint::as_value(static_cast<double>(career ? career->GetCompletion() : 0))};
    CallMovie(6, "setCareerStuff", args, 3);
}

void GS_MenuMain::SendColorInfo(int car)
{
    if (!movieLoaded(17))
        return;
    std::vector<int> colours;
    // The bound lets through at most 11 colours: i = 10 reads word 89, while i = 11 would ask for
    // word 92. A larger count in the record is cut there.
    const int count = infoOf(car, 58);
    // The record holds 92 words: colour i lies at word 59 + 3i.
    for (int i = 0; i < count && 59 + 3 * i < 92; ++i)
        colours.push_back(infoOf(car, 59 + 3 * i));
    const flint::as_value args[2] = {flint::as_value(numberArray(17, colours).get_ptr()),
                                     flint::as_value(infoOf(car, 44) == 1)};
    CallMovie(17, "initPresetColors", args, 2);
}

void GS_MenuMain::SendDecalInfo(int car)
{
    if (!movieLoaded(17))
        return;
    // Entry 0 is a fixed -1, which is no decal number, so position 0 can be selected even when
    // nothing else is in the list.
    std::vector<int> decals{-1};
    const DecalsManager* states = DecalsManager::GetInstance();
    // Fields 38 to 41 each switch a group of six decals: decal 13 looks at field 40, from 38 + 13
    // / 6. The decal's own state must be nonzero too.
    for (int d = 0; d < kDecalCount; ++d)
        if (infoOf(car, 38 + d / 6) != 0 && states && states->IUL_GetState(d) != 0)
            decals.push_back(d);
    const int current = infoOf(car, 43);
    // This is a position in the list, not a decal number: with -1, 2, 7 and current decal 7 it
    // becomes 2. A current decal that was filtered out leaves it at 0.
    int selected = 0;
    for (std::size_t i = 1; i < decals.size(); ++i)
        if (decals[i] == current)
            selected = static_cast<int>(i);
    const flint::as_value args[2] = {flint::as_value(static_cast<double>(selected)),
                                     flint::as_value(numberArray(17, decals).get_ptr())};
    CallMovie(17, "initDecal", args, 2);
}

void GS_MenuMain::PushCustomMenu(int button)
{
    const flint::as_value argument = button == 58 ? flint::as_value("color_menu") : flint::as_value();
    CallMovie(17, "pushMenu", &argument, 1);
}

const char* GS_MenuMain::NativeBuyCarConfirmation()
{
    // The buffer is static so that the returned pointer outlives the call; the next call
    // overwrites the text. Anything past 255 characters is cut.
    static char question[256];
    useReturnCarrer = !useReturnCarrer;
    // Outside the main-menu state the price stays 0. The kind test is also what makes the cast
    // below valid.
    int price = 0;
    const Game* game = Game::s_pInstance;
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    if (state && state->IsStateOfKind("GS_MenuMain"))
        price = infoOf(static_cast<GS_MenuMain*>(state)->GetCarIndex(), 5);
    char priceText[96] = {};
    FormatMoney(price, priceText, 2);
    const StringManager* strings = StringManager::GetInstance();
    const char* format = strings ? strings->GetString(0x2002F) : nullptr;
    // The pack's text is a format with one text argument; only "%s" is
    // honoured, so a text from the pack cannot read beyond its argument.
    std::string text = format ? format : "%s";
    // Only the first "%s" is replaced, and a text without one is shown as it is. With no text from
    // the pack the price alone becomes the question.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, priceText);
    std::snprintf(question, sizeof(question), "%s", text.c_str());
    return question;
}
