/*
 * Answers, from random draws, how a simulated network would treat a packet. The setters fill one
 * of two condition sets, normal or peak; each query first picks the set in force by the clock,
 * then draws against it. Loss and reordering keep their last draw, so bad luck can come in runs.
 * No timer drives the peaks: their schedule moves on only when a query is made.
 */
#include "netlib/CNetworkEmulation.h"

#include "netlib/COnline.h"

#include <cstdlib>
#include <new>

namespace netlib
{
namespace
{

int32_t Random()
{
    return std::abs(std::rand());
}

} // namespace

CNetworkEmulation* CNetworkEmulation::s_networkEmulation = nullptr;

int32_t CNetworkEmulation::Initialize()
{
    // A repeated call keeps the existing object and its settings, and still returns 0.
    if (!s_networkEmulation)
    {
        s_networkEmulation = new (std::nothrow) CNetworkEmulation();
    }
    return s_networkEmulation ? 0 : -1;
}

void CNetworkEmulation::Terminate()
{
    delete s_networkEmulation;
    s_networkEmulation = nullptr;
}

CNetworkEmulation::CNetworkEmulation()
{
    SetNetConditionPreset(NET_EMULATION_NORMAL, NET_CONDITION_AVERAGE);
    SetNetConditionPreset(NET_EMULATION_PEAK, NET_CONDITION_BAD);
    SetPeakInfo(45, 15, 3);
    // Until this is set, GetCurrentConditionSet answers with a blank set.
    m_initialized = true;
}

CNetworkEmulation::~CNetworkEmulation()
{
    m_initialized = false;
    m_sets[0] = ConditionSet();
    m_sets[1] = ConditionSet();
}

void CNetworkEmulation::SetPacketDelay(int32_t set, int32_t delay, int32_t jitter)
{
    // The mask folds every set number onto the two sets, so 2 lands on the normal one.
    m_sets[set & 1].delay = delay;
    m_sets[set & 1].delayJitter = jitter;
}

void CNetworkEmulation::SetPacketLoss(int32_t set, float loss, float correlation)
{
    m_sets[set & 1].loss = loss;
    m_sets[set & 1].lossCorrelation = correlation;
}

void CNetworkEmulation::SetPacketDuplication(int32_t set, float percentage)
{
    m_sets[set & 1].duplication = percentage;
}

void CNetworkEmulation::SetPacketReordering(int32_t set, float percentage, float correlation, int32_t delay,
                                            int32_t jitter)
{
    ConditionSet& target = m_sets[set & 1];
    target.reorder = percentage;
    target.reorderCorrelation = correlation;
    target.reorderDelay = delay;
    target.reorderJitter = jitter;
}

void CNetworkEmulation::SetNetConditionPreset(int32_t set, int32_t preset)
{
    switch (preset)
    {
    case NET_CONDITION_GOOD:
        SetPacketDelay(set, 50, 10);
        SetPacketLoss(set, 0.5f, 5);
        SetPacketDuplication(set, 0.5f);
        SetPacketReordering(set, 0.5f, 5, 50, 25);
        break;
    case NET_CONDITION_AVERAGE:
        SetPacketDelay(set, 90, 15);
        SetPacketLoss(set, 2, 10);
        SetPacketDuplication(set, 1);
        SetPacketReordering(set, 1, 15, 50, 25);
        break;
    case NET_CONDITION_BAD:
        SetPacketDelay(set, 300, 50);
        SetPacketLoss(set, 15, 25);
        SetPacketDuplication(set, 5);
        SetPacketReordering(set, 5, 25, 50, 50);
        break;
    default:
        // NET_CONDITION_NONE and unknown presets clear the whole set.
        m_sets[set & 1] = ConditionSet();
        break;
    }
}

void CNetworkEmulation::SetPeakInfo(int32_t interval, int32_t jitter, int32_t duration)
{
    m_peakInterval = interval;
    m_peakJitter = jitter;
    m_peakDuration = duration;
    m_peakStart = 0;
    // With an interval of 0 this flag is no longer recomputed, so a peak in progress would
    // otherwise never end.
    m_inPeak = false;
}

void CNetworkEmulation::Clear()
{
    m_sets[0] = ConditionSet();
    m_sets[1] = ConditionSet();
    SetPeakInfo(0, 0, 0);
}

int32_t CNetworkEmulation::CalcDelay(int32_t base, int32_t jitter)
{
    if (jitter == 0)
    {
        return base;
    }
    // Doubled in 64 bits so a large jitter cannot overflow. Base 90 with jitter 15 gives a span of
    // 30, hence 75 to 104.
    int64_t span = 2 * int64_t(jitter);
    if (span < 0)
    {
        span = -span;
    }
    return int32_t(base + Random() % span - jitter);
}

float CNetworkEmulation::CalcPercentage(float value, float correlation, float previous)
{
    float draw = float(Random() % 10000) / 100.0f;
    // Blends the previous result with a new draw of 0 to 99.99. Previous 40, correlation 25 and
    // draw 80 give 10 + 60 = 70.
    return previous * correlation / 100.0f + (100.0f - correlation) / 100.0f * draw;
}

CNetworkEmulation::ConditionSet& CNetworkEmulation::GetCurrentConditionSet()
{
    if (!m_initialized)
    {
        m_sets[0] = ConditionSet();
        return m_sets[0];
    }
    if (m_peakInterval != 0)
    {
        uint64_t now = GetOnline()->GetAbsoluteTime();
        // Once the peak is over, the next start is drawn. Interval 45, jitter 15 and duration 3
        // put it 30 to 59 seconds ahead, and the peak set then holds for about 3 seconds.
        if (int64_t(m_peakStart + uint64_t(uint32_t(m_peakDuration)) * 1000 - now) < 0)
        {
            m_peakStart = now + uint64_t(uint32_t(CalcDelay(m_peakInterval, m_peakJitter))) * 1000;
        }
        m_inPeak = int64_t(m_peakStart - now) < 0;
    }
    return m_sets[m_inPeak ? 1 : 0];
}

int32_t CNetworkEmulation::GetPacketDelay()
{
    ConditionSet& set = GetCurrentConditionSet();
    return CalcDelay(set.delay, set.delayJitter);
}

bool CNetworkEmulation::IsPacketLost()
{
    ConditionSet& set = GetCurrentConditionSet();
    // Each call advances the correlated sequence, so asking twice about one packet alters later
    // answers.
    m_lossValue = CalcPercentage(set.loss, set.lossCorrelation, m_lossValue);
    return m_lossValue < set.loss;
}

bool CNetworkEmulation::IsPacketDuplicated()
{
    ConditionSet& set = GetCurrentConditionSet();
    return CalcPercentage(set.duplication, 0, 0) < set.duplication;
}

int32_t CNetworkEmulation::GetReorderDelay()
{
    ConditionSet& set = GetCurrentConditionSet();
    m_reorderValue = CalcPercentage(set.reorder, set.reorderCorrelation, m_reorderValue);
    if (m_reorderValue < set.reorder)
    {
        return CalcDelay(set.reorderDelay, set.reorderJitter);
    }
    // 0 means in order, though a reordered packet can also draw 0 when the jitter equals the
    // delay.
    return 0;
}

} // namespace netlib
