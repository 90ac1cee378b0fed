// Touch behaviours for clips of the race interface movie: an analogue
// stick, a slide pad, press-and-hold, click, double click, click-and-drag
// and a passive overlay. Each control wraps one character of the movie, is
// fed the player's events for it and keeps a small state game code polls.
#pragma once

#include "engine/core/math/vector2d.h"
#include "flash/fx/menufx.h"

namespace flint
{
class character;
}

class FlashControl
{
public:
    enum Type
    {
        TYPE_CONTROL = 0,
        TYPE_ANALOG_STICK,
        TYPE_SLIDE_PAD,
        TYPE_CLICK,
        TYPE_PRESS_AND_HOLD,
        TYPE_DOUBLE_CLICK,
        TYPE_CLICK_AND_DRAG,
        TYPE_OVERLAY,
    };

    FlashControl();
    virtual ~FlashControl() = default;

    virtual flint::character* GetCharacter() { return m_character; }
    virtual void SetVisible(bool visible);
    virtual void SetEnable(bool enable);
    virtual void Update(int) {}

    // The player of "hud.swf" through which controls reach the movie.
    static ZavovoZO* m_flashHandler;

protected:
    flint::character* m_character = nullptr;
};

class OverlayObject : public FlashControl
{
public:
    virtual void Init(flint::character* ch) { m_character = ch; }
};

class ClickObject : public FlashControl
{
public:
    virtual void Init(flint::character* ch, int value);
    virtual void OnEvent(ZavovoZO::Event&) {}
    int m_value = 0;
};

class PressAndHoldObject : public FlashControl
{
public:
    void SetVisible(bool visible) override;
    void SetEnable(bool enable) override;
    void Update(int) override {}
    virtual void Init(flint::character* ch, int value);
    virtual void OnEvent(ZavovoZO::Event& event);
    int m_value = 0;
    bool m_held = false;
};

class DoubleClickObject : public FlashControl
{
public:
    void Update(int) override {}
    virtual void Init(flint::character* ch, int a, int b);
    virtual void OnEvent(ZavovoZO::Event& event);
    int m_a = 0;
    int m_b = 0;
    int m_count = 0;
    int m_state = 0;
};

class ClickAndDragObject : public FlashControl
{
public:
    virtual void Init(flint::character* ch, int a, int b);
    virtual void OnEvent(ZavovoZO::Event& event);
    int m_a = 0;
    int m_b = 0;
    float m_pressX = 0;
    float m_pressY = 0;
    int m_distance = 0;
    int m_lastDistance = 0;
    bool m_dragged = false;
};

class DragControl : public FlashControl
{
public:
    virtual void Init(flint::character* ch, float sensitivityX, float sensitivityY) = 0;
    virtual void OnEvent(ZavovoZO::Event& event) = 0;
    // The vector; cleared after reading when reset is set.
    virtual travik::core::vector2d<float> GetVector(bool reset);
    virtual void AddOffset(travik::core::vector2d<float> offset);
    virtual float GetSensitivityX() { return m_sensitivityX; }
    virtual float GetSensitivityY() { return m_sensitivityY; }

    float m_x = 0;
    float m_y = 0;
    float m_sensitivityX = 0;
    float m_sensitivityY = 0;
};

class AnalogStick : public DragControl
{
public:
    void SetEnable(bool enable) override;
    void Init(flint::character* ch, float sensitivityX, float sensitivityY) override;
    void OnEvent(ZavovoZO::Event& event) override;

    int m_touch = -1;
    float m_radius = 0;
    flint::character* m_knob = nullptr;

private:
    void centre();
};

class SlidePad : public DragControl
{
public:
    void Update(int dt) override;
    void Init(flint::character* ch, float sensitivityX, float sensitivityY) override;
    void OnEvent(ZavovoZO::Event& event) override;
    virtual void Init(flint::character* ch, int value, float sensitivityX, float sensitivityY);

    int m_touch = -1;
    float m_lastX = 0;
    float m_lastY = 0;
    int m_travel = 0;
    int m_value = 0;
    // 0 idle, 1 released, 2 to be cleared.
    int m_releaseState = 0;

private:
    void step(const ZavovoZO::Event& event);
};

class FlashControlManager
{
public:
    // A new control of the type (the caller owns it), null for another type.
    static FlashControl* CreateControl(int type);
    // Frees a control made by CreateControl.
    static void DestroyControl(FlashControl* control);
    void FlashControlInit();
    void FlashControlUninit() {}

    ZavovoZO* m_hud = nullptr;
};
