/*
 * Pays the race's scripted events to the player and keeps the message that announces them. The
 * shorter FireScriptedEvent overloads fill in missing amounts from the event table and end in the
 * longest one, which does the paying; PayEventCash pays without a car or message but shares its
 * once-per-race mask, scaling and counters. ScriptUpdate then ages the message until it is
 * cleared, and ScriptReset has to run between races, or events paid once stay paid. Cutscene
 * launches are recorded beside this and looked up by key.
 */
#include "game/race/ScriptManager.h"

#include "game/base/Game.h"
#include "game/car/LogicCar.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/Money.h"
#include "game/career/PlayerProfile.h"
#include "game/career/SponsorMng.h"
#include "game/collision/CCollisionManager.h"
#include "game/net/NetworkManager.h"
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cmath>

namespace
{
constexpr std::int32_t scriptMessage(int e)
{
    // Titles sit in one run of ids: event 5 gets 851968 + 5 = 851973.
    return 13 * 65536 + e;
}
} // namespace

// cash, nitro, repeatable, message title
const sScriptEventData aScriptEventData[SCRIPT_EVENT_COUNT] = {
    {1500, 50, 1, scriptMessage(0)},    {1500, 100, 1, scriptMessage(1)}, {500, 15, 1, scriptMessage(2)},
    {1000, 33, 1, scriptMessage(3)},    {250, 6, 1, scriptMessage(4)},    {25000, 0, 1, scriptMessage(5)},
    {15000, 0, 1, scriptMessage(6)},    {10000, 0, 1, scriptMessage(7)},  {500, 0, 0, scriptMessage(8)},
    {1000, 16, 0, scriptMessage(9)},    {1000, 16, 1, scriptMessage(10)}, {2000, 12, 1, scriptMessage(11)},
    {20, 20, 1, scriptMessage(12)},     {620, 40, 1, scriptMessage(13)},  {250, 16, 1, scriptMessage(14)},
    {150, 10, 1, scriptMessage(15)},    {1, 0, 1, scriptMessage(16)},     {5, 10, 1, scriptMessage(17)},
    {150, 3, 1, scriptMessage(18)},     {100, 0, 1, scriptMessage(19)},   {-20, 0, 1, scriptMessage(20)},
    {-500, 0, 1, scriptMessage(21)},    {5000, 0, 0, scriptMessage(22)},  {2000, 0, 0, scriptMessage(23)},
    {1000, 10, 1, scriptMessage(24)},   {0, 1, 1, scriptMessage(25)},     {0, 0, 1, scriptMessage(26)},
    {0, 0, 1, -1},
};

ScriptManager::ScriptManager() = default;

void ScriptManager::FireScriptedEvent(LogicCar* car, eScriptEvent event, float length)
{
    // The range check has to come before the table is indexed; the overload called below checks
    // again for direct callers.
    if (event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    FireScriptedEvent(car, event, length, static_cast<float>(aScriptEventData[event].cash),
                      static_cast<float>(aScriptEventData[event].nitro));
}

void ScriptManager::FireScriptedEvent(LogicCar* car, eScriptEvent event, float length, float cash)
{
    if (event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    FireScriptedEvent(car, event, length, cash, static_cast<float>(aScriptEventData[event].nitro));
}

void ScriptManager::FireScriptedEvent(LogicCar* car, eScriptEvent event, float length, float cash, float nitro)
{
    // Refusals come before takeOnce, so an event that is turned down here does not use up its
    // single payment.
    if (car == nullptr || event < 0 || event >= SCRIPT_EVENT_COUNT || !car->IsPlayerCar())
        return;
    CarRaceWorld& world = car->World();
    if (world.GetRaceKind() == 1)
        return;
    const sScriptEventData& row = aScriptEventData[event];
    if (!takeOnce(event))
        return;
    Game* game = Game::s_pInstance;
    cash = scaledCash(cash);
    // Nitro that is not a finite number counts as none, so it can't spoil the gauge.
    nitro = std::isfinite(nitro) ? std::clamp(nitro, -96.0f, 96.0f) : 0.0f;

    std::string title;
    // A single space rather than an empty string: the first line looks blank, but the title is not
    // empty, so the length and cash lines are still filled.
    if (row.message == -1)
        title = " ";
    else if (const StringManager* strings = StringManager::GetInstance())
    {
        const char* text = strings->GetString(row.message);
        title = text != nullptr ? text : "";
    }
    m_lastTitle = title;
    m_messageTimer = 0;
    if (!title.empty())
    {
        m_messageLines[0] = title;
        // Any other titled event clears the flag, since its title has replaced the lead's.
        m_leadMessageWaits = event == SCRIPT_EVENT_LEADING || event == SCRIPT_EVENT_LEADING_LAP;
    }
    const bool online = NetworkManager::GetInstance()->m_online;
    const bool hidden = title.empty() || online;

    char text[160];
    // Online, an amount other than zero enters neither branch: no money is paid and the cash line
    // stays, yet the event's counter at the end still takes it.
    if (cash != 0.0f && !online)
    {
        // Cash adds up while a message is alive: 250 followed by 150 shows 400. An event without
        // cash sets the sum back to zero.
        m_messageCash = CashAmount(m_messageCash + cash);
        m_raceCash += cash;
        FormatMoney(WholeCash(m_messageCash), text, 1);
        if (!hidden)
            m_messageLines[2] = text;
        if (game != nullptr)
            if (PlayerProfile* profile = game->GetCurrentProfile())
                profile->m_money = AddMoney(profile->m_money, WholeCash(cash));
    }
    else if (cash == 0.0f)
    {
        m_messageCash = 0;
        if (!hidden)
            m_messageLines[2].clear();
    }
    if (length > 0.0f)
    {
        // Adding 1 before the cut to int shows 12.3 as 13, and 12.0 as 13 too. The cap keeps the
        // cast within the range of int.
        FormatLength(static_cast<int>(std::min(length, 1.0e9f) + 1.0f), text, -1);
        if (!hidden)
            m_messageLines[1] = text;
    }
    else if (!hidden)
        m_messageLines[1].clear();

    if (nitro != 0.0f && !world.IsFerovinMode() && !car->IsTrafficCar())
    {
        // The cast relies on the traffic check in the condition above.
        float& gauge = static_cast<RaceCar*>(car)->NitroGaugeRef();
        // The fraction is cut off toward zero, so 12.7 adds 12 and -12.7 takes 12. The gauge stays
        // within 0 to 96: 90 plus 16 ends at 96.
        gauge = std::clamp(gauge + static_cast<float>(static_cast<int>(nitro)), 0.0f, 96.0f);
    }
    if (cash != 0.0f)
        m_eventCash[event] = AddCashCount(m_eventCash[event], WholeCash(cash));
}

bool ScriptManager::takeOnce(eScriptEvent event)
{
    // Asking also spends the event, so call this only when the payment will go ahead.
    if (aScriptEventData[event].repeatable != 0)
        return true;
    // One bit per event, event 8 being 256; the 28 events fit the 32-bit mask.
    const std::uint32_t bit = 1u << static_cast<unsigned>(event);
    if ((m_onceMask & bit) != 0)
        return false;
    m_onceMask |= bit;
    return true;
}

float ScriptManager::scaledCash(float cash)
{
    // Amounts come from the event table, level files and the career's
    // multipliers: each step is held to what money can be (Money.h).
    const Game* game = Game::s_pInstance;
    cash = CashAmount(cash);
    if (game != nullptr && game->m_isCareerEvent)
        if (const EventManager* events = EventManager::Peek())
        {
            const int index = events->GetEventIndexByID(game->m_currentEventId);
            // The multiplier applies before the sponsor's bonus: 1000 with a multiplier of 2 and a
            // bonus of 10 becomes 2000, then 2200.
            cash = CashAmount(cash * events->GetEventMoneyMultiplier(index));
        }
    if (const SponsorMng* sponsors = SponsorMng::Peek())
    {
        const float s = sponsors->GetBonus(5);
        if (s != 0.0f)
            cash = CashAmount(cash * (s + 100.0f) / 100.0f);
    }
    return cash;
}

void ScriptManager::PayEventCash(eScriptEvent event)
{
    if (event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    const sScriptEventData& row = aScriptEventData[event];
    // The mask is shared with FireScriptedEvent, so a once-only event already paid there is not
    // paid again here.
    if (!takeOnce(event))
        return;
    const float cash = scaledCash(static_cast<float>(row.cash));
    if (cash == 0.0f)
        return;
    if (!NetworkManager::GetInstance()->m_online)
    {
        m_raceCash += cash;
        if (Game* game = Game::s_pInstance)
            if (PlayerProfile* profile = game->GetCurrentProfile())
                profile->m_money = AddMoney(profile->m_money, WholeCash(cash));
    }
    m_eventCash[event] = AddCashCount(m_eventCash[event], WholeCash(cash));
}

std::int32_t ScriptManager::CashTotal(const std::int32_t (&cash)[SCRIPT_EVENT_COUNT])
{
    // Summed in 64 bits, which 28 counters of 32 bits can't overflow, and only then held to the
    // 32-bit range.
    long long total = 0;
    for (const std::int32_t counted : cash)
        total += counted;
    return static_cast<std::int32_t>(std::clamp<long long>(total, INT32_MIN, INT32_MAX));
}

void ScriptManager::ScriptUpdate(int ms)
{
    // A negative clock means that no message is up.
    if (m_messageTimer < 0)
        return;
    // Tested before the time is added, so clearing takes one more update: in steps of 100 ms the
    // 21st reaches 2100 and the 22nd clears.
    if (m_messageTimer > MESSAGE_TIME)
    {
        ClearMessage();
        return;
    }
    m_messageTimer += ms;
}

void ScriptManager::MessageShows(bool playerLeads)
{
    // Only the first showing is checked; a lead lost after that leaves the message up.
    if (m_leadMessageWaits && !playerLeads)
        ClearMessage();
    m_leadMessageWaits = false;
}

void ScriptManager::ClearMessage()
{
    m_messageCash = 0;
    m_lastTitle.clear();
    for (std::string& line : m_messageLines)
        line.clear();
    // Stops ScriptUpdate until the next event sets the clock to 0.
    m_messageTimer = -1;
    m_leadMessageWaits = false;
}

void ScriptManager::ScriptReset()
{
    // Message lines, their clock and the recorded cutscene camera are not touched here.
    m_onceMask = 0;
    std::fill(std::begin(m_eventCash), std::end(m_eventCash), 0);
    m_launchedCutscenes.clear();
    m_raceCash = 0;
    m_placeBooks = {};
}

void ScriptManager::ClearInGameMessages()
{
    // Only the lines go: the clock runs on and the cash sum stays, so the next paying event still
    // adds to it.
    for (std::string& line : m_messageLines)
        line.clear();
}

void ScriptManager::LaunchScriptedCutscene(const char* key, const travik::core::vector3df* position,
                                           const char* camera, const char* animation, const char* target)
{
    if (position != nullptr)
        m_cutscenePosition = *position;
    // Camera and animation are replaced only as a pair; arguments left null keep what the launch
    // before recorded.
    if (camera != nullptr && animation != nullptr)
    {
        m_cutsceneCamera = camera;
        m_cutsceneAnimation = animation;
    }
    if (target != nullptr)
        m_cutsceneTarget = target;
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(MENU_RACE_SCRIPTED_EVENT, false);
    if (key == nullptr)
        return;
    // The caller's key is the level object's own: it is split as a copy so
    // that a later launch of the same object reads it whole.
    const std::string whole(key);
    // The last underscore of the whole key counts, across its ";" parts: "collisionwall_a;door_b"
    // is remembered as "b", while its first part switches on the wall "collisionwall_a". A key
    // without an underscore is remembered whole.
    const std::size_t underscore = whole.rfind('_');
    m_launchedCutscenes.push_back(underscore == std::string::npos ? whole : whole.substr(underscore + 1));
    std::size_t start = 0;
    while (start <= whole.size())
    {
        std::size_t end = whole.find(';', start);
        if (end == std::string::npos)
            end = whole.size();
        std::string part = whole.substr(start, end - start);
        // Lower case is for matching and for the collision names only; the remembered key keeps
        // its case.
        for (char& c : part)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (CCollisionManager* collision = CCollisionManager::s_pInstance)
        {
            if (part.rfind("collisionwall", 0) == 0)
                collision->SetDynamicWallCollisionState(part.c_str(), true);
            else if (part.rfind("collisionfloor", 0) == 0)
                collision->SetDynamicFloorCollisionState(part.c_str(), true);
        }
        // At the last part this steps past the size and ends the loop. A trailing ";" yields one
        // empty part, which matches neither prefix.
        start = end + 1;
    }
}

bool ScriptManager::HasScriptedEventLaunched(const std::string& key) const
{
    // An empty key counts as launched, and other keys must match exactly, case included.
    return key.empty() || std::find(m_launchedCutscenes.begin(), m_launchedCutscenes.end(), key) !=
                              m_launchedCutscenes.end();
}
