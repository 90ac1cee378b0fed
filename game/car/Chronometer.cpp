/*
 * Keeps race time as a sum of closed segments in m_raceTime plus, while running, the open segment
 * since m_segmentStart. Starting or resuming opens a segment, pausing or stopping closes it into
 * the sum, so no per-frame update is needed.
 */
#include "game/car/Chronometer.h"

#include "game/base/Game.h"

std::int32_t Chronometer::Now()
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->GetTime() : 0;
}

void Chronometer::Start()
{
    const std::int32_t now = Now();
    m_stopSpan = 0;
    m_raceTime = 0;
    m_startClock = now;
    m_segmentStart = now;
    m_running = true;
}

void Chronometer::Pause()
{
    if (!m_running)
        return;
    m_raceTime += Now() - m_segmentStart;
    m_running = false;
}

void Chronometer::Resume()
{
    if (m_running)
        return;
    // Moving the segment start leaves the pause out: started at 1000, paused at 1500, resumed at
    // 4000 and read at 4200 gives 500 + 200 = 700.
    m_segmentStart = Now();
    m_running = true;
}

std::int32_t Chronometer::Stop()
{
    if (!m_running)
        return 0;
    const std::int32_t now = Now();
    m_stopSpan = now - m_startClock;
    m_raceTime += now - m_segmentStart;
    m_running = false;
    return m_raceTime;
}

void Chronometer::Reset()
{
    m_startClock = 0;
    m_stopSpan = 0;
    m_raceTime = 0;
    m_segmentStart = 0;
    m_running = false;
}

std::int32_t Chronometer::GetElapsedClockTime() const
{
    return Now() - m_startClock;
}

std::int32_t Chronometer::GetElapsedRaceTime() const
{
    return m_running ? m_raceTime + (Now() - m_segmentStart) : m_raceTime;
}

void CarChronometer::Start()
{
    Chronometer::Start();
    m_lapStart = 0;
}

void CarChronometer::Reset()
{
    Chronometer::Reset();
    m_lastLapTime = 0;
    m_lapMark = 0;
    m_lapStart = 0;
}
