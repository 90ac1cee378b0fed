#pragma once

#include <cstdint>

namespace netlib
{

enum tNET_EMULATION_SET
{
    NET_EMULATION_NORMAL = 0,
    NET_EMULATION_PEAK = 1,
};

enum tNET_CONDITION_PRESET
{
    NET_CONDITION_NONE = 0,
    NET_CONDITION_GOOD = 1,
    NET_CONDITION_AVERAGE = 2,
    NET_CONDITION_BAD = 3,
};

// Simulated network conditions: delay with jitter, loss, duplication and
// reordering, drawn at random per packet, with a peak set that takes over
// for a few seconds at random intervals. Only answers queries; no packet
// path applies them.
class CNetworkEmulation
{
public:
    struct ConditionSet
    {
        int32_t delay = 0;
        int32_t delayJitter = 0;
        float loss = 0;
        float lossCorrelation = 0;
        float duplication = 0;
        float reorder = 0;
        int32_t reorderDelay = 0;
        int32_t reorderJitter = 0;
        float reorderCorrelation = 0;
    };

    static int32_t Initialize();
    static void Terminate();
    static bool IsInitialized() { return s_networkEmulation != nullptr; }
    static CNetworkEmulation* GetInstance() { return s_networkEmulation; }

    virtual ~CNetworkEmulation();

    void SetPacketDelay(int32_t set, int32_t delay, int32_t jitter);
    void SetPacketLoss(int32_t set, float loss, float correlation);
    void SetPacketDuplication(int32_t set, float percentage);
    void SetPacketReordering(int32_t set, float percentage, float correlation, int32_t delay, int32_t jitter);
    void SetNetConditionPreset(int32_t set, int32_t preset);
    void SetPeakInfo(int32_t interval, int32_t jitter, int32_t duration);
    void Clear();

    int32_t GetPacketDelay();
    bool IsPacketLost();
    bool IsPacketDuplicated();
    int32_t GetReorderDelay();

    // base when jitter is 0, else a value from base - jitter to base + jitter - 1.
    static int32_t CalcDelay(int32_t base, int32_t jitter);
    static float CalcPercentage(float value, float correlation, float previous);

    const ConditionSet& GetSet(int32_t set) const { return m_sets[set & 1]; }

private:
    CNetworkEmulation();
    ConditionSet& GetCurrentConditionSet();

    static CNetworkEmulation* s_networkEmulation;

    bool m_initialized = false;
    uint64_t m_peakStart = 0;
    bool m_inPeak = false;
    int32_t m_peakInterval = 30;
    int32_t m_peakJitter = 10;
    int32_t m_peakDuration = 3;
    ConditionSet m_sets[2];
    float m_lossValue = 0;
    float m_reorderValue = 0;
};

inline CNetworkEmulation* GetNetEmul()
{
    return CNetworkEmulation::GetInstance();
}

} // namespace netlib
