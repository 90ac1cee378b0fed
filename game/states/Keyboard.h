// The on-screen keyboard's state, in its first form: whether it is shown.
#pragma once

class Keyboard
{
public:
    virtual ~Keyboard() = default;
    bool m_shown = false;
};
