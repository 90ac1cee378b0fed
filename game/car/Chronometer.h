// Pausable race-time chronometers on the game clock (Game::GetTime, whole
// milliseconds). Race time leaves out the paused spans; clock time does not.
// The car's chronometer also keeps the lap fields the lap line writes.
#pragma once

#include <cstdint>

class Chronometer
{
public:
    virtual ~Chronometer() = default;

    virtual void Start();
    virtual bool IsRunning() const { return m_running; }
    virtual void Pause();
    virtual void Resume();
    // The race time after stopping; 0 (and nothing changed) when it was
    // not running.
    virtual std::int32_t Stop();
    virtual void Reset();
    // Clock time since the start, pauses included.
    virtual std::int32_t GetElapsedClockTime() const;
    // Race time up to the last pause or stop.
    virtual std::int32_t GetTotalRaceTime() const { return m_raceTime; }
    // Race time with the running segment.
    virtual std::int32_t GetElapsedRaceTime() const;

    // The game clock the chronometers read; 0 without a game.
    static std::int32_t Now();

    std::int32_t m_startClock = 0;
    std::int32_t m_stopSpan = 0;
    std::int32_t m_raceTime = 0;
    std::int32_t m_segmentStart = 0;
    bool m_running = false;
};

class CarChronometer : public Chronometer
{
public:
    // Also puts the lap start back to 0; the last lap time and the lap mark
    // stay.
    void Start() override;
    void Reset() override;

    std::int32_t m_lastLapTime = 0;
    // Race time at the last lap line (the time-attack checkpoints count from it).
    std::int32_t m_lapMark = 0;
    std::int32_t m_lapStart = 0;
};
