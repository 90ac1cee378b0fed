// The race car's nitro: the level (with its network message and the window
// in which a boost takes opponents down), the boosting tests, and the
// exhaust-flame animation machine: idle, intro on a level change, the
// level's loop, its end clip, idle again.
#include "game/car/RaceCar.h"

#include "engine/scene/ISceneNode.h"
#include "game/level/CustomAnimator.h"

namespace
{
// How long a boost level keeps opponents exposed to a nitro takedown, ms.
constexpr int kNitroTakedownWindow[3] = {1000, 2000, 3000};
// How long an AI car shows its nitro after a level change, ms.
constexpr int kNitroVisualTime = 4000;
// Driving time before the visual boosting test can answer true, ms.
constexpr int kNitroVisualDrivingTime = 4999;
// A looping AI flame shows a new level only after this much boost, ms.
constexpr int kNitroLoopRestartTime = 1000;

void showNitroFlame(travik::scene::ISceneNode* node, bool visible)
{
    if (node)
        node->setVisible(visible);
}

void playNitroFlame(CustomAnimator* animator, const char* clip, bool loop)
{
    if (animator)
        animator->setAnimation(clip, loop, false);
}

bool nitroFlameEnded(const CustomAnimator* animator)
{
    return animator && animator->isAnimEnded();
}
} // namespace

void RaceCar::SetNitroLevel(eNitroLevel level)
{
    const int current = m_nitroLevel;
    if (IsPlayerCar() && World().IsOnlineRace() && level != current)
        World().SendSetNitroLevel(level, 0);
    if (level < 0)
    {
        m_NitroTakedownSpeed = 0.0f;
        m_NitroTakedownTime = 0;
    }
    else
    {
        // Only a standing or reversing car falls to a nitro takedown.
        m_NitroTakedownSpeed = GetCurrentSpeed(false) * 0.0f;
        if (level <= NITRO_LEVEL_3)
            m_NitroTakedownTime = kNitroTakedownWindow[level];
        if (level != current)
        {
            if ((m_nitroFlameFeatures & NITRO_FEATURE_KEEP_START_FLAMES) == 0)
            {
                m_nitroFlameRestart = false;
                m_nitroFlameFirstStart = true;
            }
            if (m_controlType == CONTROL_TYPE_AI && IsNitroBoosting(true) && !m_nitroFlameRestart)
            {
                // An AI car's flames show the new level at once, or, while
                // they loop, once the boost has run long enough.
                bool show = !m_nitroFlameLooping;
                if (m_nitroFlameLooping && m_NitroBoostTime >= kNitroLoopRestartTime)
                {
                    show = true;
                    m_NitroBoostTime = 0;
                }
                if (show)
                {
                    m_ShownNitroLevel = level;
                    m_nitroFlameRestart = true;
                    m_nitroFlamePending = true;
                    m_nitroFlameLooping = false;
                }
            }
            else
            {
                m_nitroFlameRestart = true;
                m_nitroFlamePending = true;
                m_nitroFlameLooping = false;
                m_NitroTime = 0;
            }
        }
        m_TimeSinceNitroChange = 0;
    }
    m_nitroLevel = level;
}

int RaceCar::GetNitroLevel(bool visual) const
{
    if (visual && ShouldShowNitroVisual())
        return m_ShownNitroLevel;
    return m_nitroLevel;
}

bool RaceCar::ShouldShowNitroVisual() const
{
    return m_controlType == CONTROL_TYPE_AI && m_TimeSinceNitroChange <= kNitroVisualTime;
}

bool RaceCar::IsNitroBoosting(bool visual) const
{
    if (!visual)
        return PhysicCar::IsNitroBoosting(false);
    if (m_normalRaceTime <= kNitroVisualDrivingTime)
        return false;
    if (GetNitroAITargetSpeed() - GetCurrentSpeed(false) > 15.0f)
        return true;
    return m_TimeSinceNitroChange <= kNitroVisualTime;
}

void RaceCar::UpdateNitro(int dt)
{
    if (IsNitroBoosting(false))
        m_NitroBoostTime += dt;
    else
        m_TimeSinceNitroChange += dt;

    const bool shown = m_scene != nullptr &&
                       (IsPlayerCar() || m_controlType == CONTROL_TYPE_NETWORK ||
                        m_controlType == CONTROL_TYPE_NETWORK_AI || ShouldShowNitroVisual());
    const bool clips = (m_nitroFlameFeatures & NITRO_FEATURE_FLAME_CLIPS) != 0;
    if (World().GetRaceKind() == 2 && IsNitroBoosting(ShouldShowNitroVisual()))
    {
        if (shown)
        {
            m_NitroTime += dt;
            switch (m_nitroLevel)
            {
            case NITRO_LEVEL_1:
                m_NitroFlameIndex = 2;
                break;
            case NITRO_LEVEL_2:
                m_NitroFlameIndex = 4;
                break;
            case NITRO_LEVEL_3:
                m_NitroFlameIndex = 6;
                break;
            case NITRO_NONE:
                if (m_NitroFlameIndex <= 1)
                    m_NitroFlameIndex = 2;
                break;
            default:
                break;
            }
            // The index stays within the three level pairs whatever it held.
            const int pair = m_NitroFlameIndex >= 2 && m_NitroFlameIndex <= 6 ? m_NitroFlameIndex & ~1 : 2;
            showNitroFlame(m_nitroFlameNodes[0], true);
            showNitroFlame(m_nitroFlameNodes[1], true);
            for (int i = 2; i < NITRO_FLAME_COUNT; ++i)
                showNitroFlame(m_nitroFlameNodes[i], false);
            showNitroFlame(m_nitroFlameNodes[pair], true);
            showNitroFlame(m_nitroFlameNodes[pair + 1], true);
            if (m_nitroFlameRestart || m_nitroFlameFirstStart)
            {
                m_nitroFlameIntro = true;
                if (!m_nitroFlameFirstStart)
                {
                    playNitroFlame(m_nitroFlameAnimators[0], "Anim", false);
                    playNitroFlame(m_nitroFlameAnimators[1], "Anim", false);
                }
                if (!m_nitroFlameLooping && clips)
                {
                    playNitroFlame(m_nitroFlameAnimators[pair], "intro", false);
                    playNitroFlame(m_nitroFlameAnimators[pair + 1], "intro", false);
                }
                m_nitroFlameFirstStart = false;
            }
            if (clips && (nitroFlameEnded(m_nitroFlameAnimators[pair]) || nitroFlameEnded(m_nitroFlameAnimators[pair + 1])))
            {
                m_nitroFlameIntro = false;
                if (!m_nitroFlameLooping)
                {
                    playNitroFlame(m_nitroFlameAnimators[pair], "anim", true);
                    playNitroFlame(m_nitroFlameAnimators[pair + 1], "anim", true);
                }
                m_nitroFlameLooping = true;
            }
            if (nitroFlameEnded(m_nitroFlameAnimators[0]) || nitroFlameEnded(m_nitroFlameAnimators[1]) ||
                (m_nitroFlameFeatures & NITRO_FEATURE_KEEP_START_FLAMES) == 0)
            {
                showNitroFlame(m_nitroFlameNodes[0], false);
                showNitroFlame(m_nitroFlameNodes[1], false);
            }
        }
    }
    else
    {
        for (int i = 2; i < NITRO_FLAME_COUNT; ++i)
            if (m_nitroFlameLooping || !clips)
                playNitroFlame(m_nitroFlameAnimators[i], "end", false);
        const int pair = m_NitroFlameIndex >= 2 && m_NitroFlameIndex <= 6 ? m_NitroFlameIndex & ~1 : 2;
        if (m_nitroFlameAnimators[pair] &&
            (m_nitroFlamePending || !clips ||
             (nitroFlameEnded(m_nitroFlameAnimators[pair]) && nitroFlameEnded(m_nitroFlameAnimators[pair + 1]))))
        {
            for (int i = 2; i < NITRO_FLAME_COUNT; ++i)
                playNitroFlame(m_nitroFlameAnimators[i], "idle", false);
            showNitroFlame(m_nitroFlameNodes[0], false);
            showNitroFlame(m_nitroFlameNodes[1], false);
        }
        m_nitroFlameLooping = false;
    }
    m_nitroFlameRestart = false;
    m_nitroFlamePending = false;
}
