// Feeds bytes to the career readers: as an event file, as a cup file, as
// the player's name file and as a profile (with the sample game's table sizes). What they accept is
// walked through the queries, a profile is applied to the managers, and an
// unlock processing runs over the loaded tables.
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    EventManager* events = EventManager::GetInstance();
    CareerManager* career = CareerManager::GetInstance();
    ProfileManager* profiles = ProfileManager::GetInstance();
    const bool eventsRead = events->Load(data, size);
    if (!career->Load(data, size) && eventsRead)
    {
        // Half the bytes as events, the rest as cups, so both hold data.
        events->Load(data, size / 2);
        career->Load(data + size / 2, size - size / 2);
    }
    career->OpenFirstCup();
    long long sum = static_cast<long long>(career->GetStarTotal()) + career->GetCompletion() +
                    career->GetNextUnlockCup() + career->GetLastUnlockCupID();
    int cup = -1;
    sum += career->GetNextEvent(cup, false);
    for (int i = -1; i <= events->GetEventCount(); ++i)
    {
        sum += events->GetLoadingTipStringID(i);
        sum += events->GetEventParam(i, 1);
        sum += events->GetNextBonusType(i, -1);
        sum += events->GetEventStarLevel(i, 1000);
    }
    std::vector<int> cars;
    sum += events->GetUnlockList(cars);
    if (events->GetEventCount() > 0)
    {
        sum += events->ProcessEventUnlockable(0, true) ? 1 : 0;
    }

    // The same bytes as the player's name file ("localname.txt"): the name
    // that goes to other players keeps whole characters within its field.
    const std::string name =
        PlayerProfile::CleanPlayerName(std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
    if (name.size() >= PlayerProfile::NAME_SIZE)
        __builtin_trap();

    ProfileManager::Counts limits;
    const std::uint32_t tables[7] = {12, 42, 3, 1, 7, 30, 24};
    for (int i = 0; i < 7; ++i)
    {
        limits.n[i] = tables[i];
    }
    PlayerProfile& profile = profiles->m_profiles[ProfileManager::PROFILE_PLAYER];
    if (ProfileManager::Parse(data, size, limits, profile))
    {
        profiles->UpdateProfileFromLoad(profile);
        sum += static_cast<long long>(ProfileManager::Serialize(profile).size());
        sum += static_cast<long long>(profile.GetStoredName().size());
    }
    EventManager::ManageInstance(true);
    CareerManager::ManageInstance(true);
    return sum == 1 ? 1 : 0;
}
