// The career's texts that need the language's number formats and the
// string packs: a bonus objective's progress and a tuning value with its
// unit.
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/TuningManager.h"
#include "game/base/StringManager.h"
#include "game/base/TextFormat.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Unit texts of the bonus kinds follow one another in the race strings.
constexpr int BonusUnitStringId = 393564;

enum : int
{
    SecondsUnitStringId = 393431,
    KmhUnitStringId = 393418,
    MphUnitStringId = 393419,
    GUnitStringId = 393432,
    HorsePowerUnitStringId = 393421,
};

} // namespace

void EventManager::GetBonusString(int index, int kind, char* buffer, std::size_t size) const
{
    if (kind < 0 || kind > 3 || buffer == nullptr || size == 0)
    {
        return;
    }
    const int objective = GetBonusParam(index, kind);
    const int player = GetPlayerBonus(kind);
    // Wrecks (kind 2) count on past the objective; the others stop there.
    const int progress = kind == 2 ? player : std::min(objective, player);
    // Formatted numbers add at most a sign and separators to 11 digits.
    char first[32];
    char second[32];
    FormatNumber(progress, first, false);
    FormatNumber(objective, second, false);
    const StringManager* strings = StringManager::GetInstance();
    const char* unit = strings != nullptr ? strings->GetString(BonusUnitStringId + kind) : nullptr;
    std::snprintf(buffer, size, "%s/%s %s", first, second, unit != nullptr ? unit : "");
}

void TuningManager::GetTuningValueWithUnit(int index, float value, char* buffer)
{
    if (buffer == nullptr)
    {
        return;
    }
    switch (index)
    {
    case 0:
        FormatNumber(value, 2, buffer, false);
        FormatAddUnit(buffer, SecondsUnitStringId);
        break;
    case 1:
    case 3:
    {
        ProfileManager* profiles = ProfileManager::Peek();
        const PlayerProfile* profile =
            profiles != nullptr ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
        if (profile != nullptr && profile->GetUnitUsed() == 1)
        {
            FormatNumber(value * 0.621371f, 0, buffer, false);
            FormatAddUnit(buffer, MphUnitStringId);
        }
        else
        {
            FormatNumber(value, 0, buffer, false);
            FormatAddUnit(buffer, KmhUnitStringId);
        }
        break;
    }
    case 2:
        FormatNumber(value, 1, buffer, false);
        FormatAddUnit(buffer, "%");
        break;
    case 4:
        FormatNumber(value, 2, buffer, false);
        FormatAddUnit(buffer, GUnitStringId);
        break;
    case 5:
        FormatNumber(value, 0, buffer, false);
        FormatAddUnit(buffer, HorsePowerUnitStringId);
        break;
    default:
        break;
    }
}
