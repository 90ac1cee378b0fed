/*
 * Runs a screen fade as a small state machine and draws it as a black quad. A call to fade sets
 * the times and the starting state, update moves one elapsed counter through the phases, and
 * render turns that counter into an alpha. The counter's meaning depends on the state: it rises
 * while waiting, darkening and holding, and falls while brightening.
 */
#include "game/camera/FadeEffect.h"

#include "game/base/Game.h"
#include "game/fx/CustomSceneManager.h"

void FadeEffect::fade(int delay, int fadeTime, int holdTime, bool force)
{
    const std::int32_t oldFadeTime = m_fadeTime;
    m_delay = delay;
    m_fadeTime = fadeTime;
    m_holdTime = holdTime;
    // Both forced branches ignore the delay; in any other state force changes nothing and the fade
    // starts over below.
    if (force && m_state == FADE_BLACK)
    {
        m_elapsed = 0;
        return;
    }
    if (force && m_state == FADE_BRIGHTENING)
    {
        m_state = FADE_DARKENING;
        // The same darkness on the new time scale; an old fade of no length
        // was fully dark.
        const float reached = oldFadeTime > 0 ? static_cast<float>(m_elapsed) / static_cast<float>(oldFadeTime) : 1.0f;
        // For example, 100 ms left of an old 200 ms fade is half dark, so a new 400 ms fade
        // resumes at 200.
        m_elapsed = static_cast<std::int32_t>(static_cast<float>(fadeTime) * reached);
        return;
    }
    m_elapsed = 0;
    m_state = delay == -1 ? FADE_IDLE : delay == 0 ? FADE_DARKENING : FADE_WAITING;
}

void FadeEffect::update(unsigned int dt)
{
    const auto step = static_cast<std::int32_t>(dt);
    switch (m_state)
    {
    case FADE_WAITING:
        m_elapsed += step;
        if (m_elapsed >= m_delay)
        {
            m_elapsed = 0;
            m_state = FADE_DARKENING;
        }
        break;
    case FADE_DARKENING:
        m_elapsed += step;
        if (m_elapsed >= m_fadeTime)
        {
            m_elapsed = 0;
            m_state = FADE_BLACK;
        }
        break;
    case FADE_BLACK:
        m_elapsed += step;
        if (m_elapsed >= m_holdTime)
        {
            // Brightening counts down from the full fade time, so the same ratio in GetAlpha now
            // falls from 255 to 0.
            m_elapsed = m_fadeTime;
            m_state = FADE_BRIGHTENING;
        }
        break;
    case FADE_BRIGHTENING:
        m_elapsed -= step;
        if (m_elapsed < 0)
        {
            m_elapsed = 0;
            m_state = FADE_IDLE;
        }
        break;
    default:
        break;
    }
}

int FadeEffect::GetAlpha() const
{
    if (m_state != FADE_DARKENING && m_state != FADE_BLACK && m_state != FADE_BRIGHTENING)
        return 0;
    // While black, the counter measures the hold and not the darkness, so the full fade time
    // stands in for it.
    const float value = static_cast<float>(m_state == FADE_BLACK ? m_fadeTime : m_elapsed);
    // A fade time of 0 divides to infinity or NaN: black, as the clamp below
    // gives for any positive value.
    const float alpha = m_fadeTime != 0 ? 255.0f * value / static_cast<float>(m_fadeTime) : 255.0f;
    if (alpha > 255.0f)
        return 255;
    // Written as a negation so that NaN, which fails every comparison, would also give 0.
    if (!(alpha >= 0.0f))
        return 0;
    // The fraction is cut off: 50 ms of a 200 ms fade is 63.75 and gives 63.
    return static_cast<int>(alpha);
}

void FadeEffect::render()
{
    if (m_state != FADE_DARKENING && m_state != FADE_BLACK && m_state != FADE_BRIGHTENING)
        return;
    Game* game = Game::s_pInstance;
    auto* manager = game ? dynamic_cast<CustomSceneManager*>(game->GetSceneManager()) : nullptr;
    if (!manager)
        return;
    manager->drawFullScreenQuad(travik::video::SColor(0, 0, 0, static_cast<std::uint32_t>(GetAlpha())));
}
