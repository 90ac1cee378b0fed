// The room matching, in its first form: which provider finds rooms.
#pragma once

class CMatching
{
public:
    enum MATCHING_PROVIDERS
    {
        PROVIDER_LAN = 0,
        PROVIDER_LAN2 = 1,
        PROVIDER_BLUETOOTH = 2,
        PROVIDER_ONLINE = 3,
        PROVIDER_ONLINE2 = 4,
    };

    static CMatching* Get()
    {
        static CMatching matching;
        return &matching;
    }

    static inline MATCHING_PROVIDERS s_matchingProvider = PROVIDER_LAN;
};
