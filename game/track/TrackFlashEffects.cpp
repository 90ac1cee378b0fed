/*
 * Starts and stops the colour flash and drives the post effect, nitro and sound hooks that go with
 * it. Takedown, crash and ferovin mode share one effect manager, so stopping one stops whichever
 * flash is running. Ferovin mode alone keeps an on/off state here, and resetting the track goes
 * through the same switch so that its hooks run too.
 */
#include "game/track/TrackFlashEffects.h"

namespace
{
// A hook pointer may be null; the write is then skipped.
template <class T> void setFlashGlobal(T* target, T value)
{
    if (target)
        *target = value;
}
} // namespace

void TrackFlashEffects::SetFerovinModeActivated(bool on, bool count)
{
    // A repeated call must not restart the flash or count the activation twice.
    if (on == m_ferovinActive)
        return;
    m_ferovinActive = on;
    if (on)
    {
        m_effects.StartEffect(200, 1400, m_colors.ferovin[0], m_colors.ferovin[1], m_colors.ferovin[2]);
        if (m_hooks.ferovinModeActive && *m_hooks.ferovinModeActive)
        {
            // The post effect of the previous run still fades out: back to
            // the running state with the radial blur.
            setFlashGlobal(m_hooks.ferovinState, 2);
            if (m_hooks.activateRadialBlur)
                m_hooks.activateRadialBlur();
        }
        else
        {
            setFlashGlobal(m_hooks.ferovinModeActive, true);
            setFlashGlobal(m_hooks.ferovinState, 0);
        }
        if (count)
            ++m_ferovinActivations;
    }
    else
    {
        m_effects.StopEffect();
        // The ferovinModeActive flag is left set here, which is how the next start recognises a
        // fade still under way. Without a clock hook the time is 0.
        setFlashGlobal(m_hooks.ferovinTimeToFinish, m_hooks.nowMs ? m_hooks.nowMs() : 0u);
        setFlashGlobal(m_hooks.ferovinState, 1);
    }
    if (m_hooks.useFerovinNitro)
    {
        if (m_hooks.swapTrailTexture)
            m_hooks.swapTrailTexture(on ? 2 : 0);
        if (m_hooks.activateNitroLine)
            m_hooks.activateNitroLine(on);
    }
    if (m_hooks.hyperSpeedSound)
        m_hooks.hyperSpeedSound(on);
}

void TrackFlashEffects::SetTakeDownEffect(bool on)
{
    if (on)
        m_effects.StartEffect(1, 1, m_colors.takedown[0], m_colors.takedown[1], m_colors.takedown[2]);
    else
        m_effects.StopEffect();
}

void TrackFlashEffects::SetCrashEffect(bool on)
{
    if (!on)
    {
        m_effects.StopEffect();
        return;
    }
    m_effects.StartEffect(1, 1, m_colors.crash[0], m_colors.crash[1], m_colors.crash[2]);
    setFlashGlobal(m_hooks.blurImpactValue, 0.02f);
    setFlashGlobal(m_hooks.blurImpactCenterX, 0.50731f);
    setFlashGlobal(m_hooks.blurImpactCenterY, 0.33222f);
    setFlashGlobal(m_hooks.blurImpactActive, true);
    setFlashGlobal(m_hooks.blurImpactState, 0);
    if (m_hooks.activateRadialBlur)
        m_hooks.activateRadialBlur();
}

void TrackFlashEffects::ResetTrack()
{
    SetFerovinModeActivated(false, false);
    m_ferovinActivations = 0;
}
