// A screen fade, in its first form: it remembers the fade asked of it and
// ends at once.
#pragma once

class FadeEffect
{
public:
    void fade(int from, int to, int duration, bool force)
    {
        m_from = from;
        m_to = to;
        m_duration = duration;
        m_force = force;
        ++m_fades;
    }
    void update(unsigned) {}
    void render() {}

    // 0 or 1: no fade runs.
    int m_state = 0;
    int m_from = 0;
    int m_to = 0;
    int m_duration = 0;
    bool m_force = false;
    int m_fades = 0;
};
