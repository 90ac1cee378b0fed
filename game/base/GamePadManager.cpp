#include "game/base/GamePadManager.h"

GamePadManager::GamePadManager()
{
    ClearAllGamePads();
}

GamePadManager::~GamePadManager()
{
    ClearAllGamePads();
}

void GamePadManager::GamePadEvt(bool pressed, std::uint32_t mask, int pad)
{
    if (pad != 0)
        return;
    const std::uint32_t held = m_masks[GAMEPAD_HELD];
    if (pressed)
    {
        // A button already held is not pressed again.
        if (mask != 0 && (mask & held) != 0)
            return;
        m_masks[GAMEPAD_PENDING_PRESS] |= mask;
        return;
    }
    // A button pressed in this frame may be released in it too: the frame
    // step then makes both calls and leaves it released.
    if (mask == 0 || (mask & (held | m_masks[GAMEPAD_PENDING_PRESS])) == 0)
        return;
    m_masks[GAMEPAD_PENDING_RELEASE] |= mask;
}

void GamePadManager::ProcessGamePads()
{
    const std::uint32_t held = m_masks[GAMEPAD_HELD];
    const std::uint32_t press = m_masks[GAMEPAD_PENDING_PRESS];
    const std::uint32_t release = m_masks[GAMEPAD_PENDING_RELEASE];
    const bool newPress = press != 0 && (press & held) == 0;
    const bool newRelease = release != 0 && (release & (held | press)) != 0;
    m_masks[GAMEPAD_HELD] = (held | press) & ~release;
    m_masks[GAMEPAD_PRESSED] = press;
    m_masks[GAMEPAD_PENDING_PRESS] = 0;
    m_masks[GAMEPAD_PENDING_RELEASE] = 0;
    // The press call comes first and shows no release: a release of this
    // frame is told by the release call alone. Pages read the masks rather
    // than the action they are called for, and one that acts on a release
    // would otherwise act in both calls of a frame that holds a press and a
    // release (a key tapped within one frame), once for each.
    m_masks[GAMEPAD_RELEASED] = 0;
    if (newPress)
        OnGamePadAction(GAMEPAD_PRESSED, 0);
    // A press call that reset the pad took the frame's release with it.
    if (!newPress || m_masks[GAMEPAD_PRESSED] == press)
        m_masks[GAMEPAD_RELEASED] = release;
    if (newRelease)
        OnGamePadAction(GAMEPAD_RELEASED, 0);
}

std::uint32_t GamePadManager::GetGamePadAction(eGamePadActions action, int pad) const
{
    if (pad != 0 || action < 0 || action >= GAMEPAD_ACTION_COUNT)
        return 0;
    return m_masks[action];
}

bool GamePadManager::IsGamePadButtonActive(eGamePadActions action, std::uint32_t mask, int pad) const
{
    return static_cast<std::int32_t>(mask) > 0 && (GetGamePadAction(action, pad) & mask) != 0;
}

void GamePadManager::ResetGamePad()
{
    ClearAllGamePads();
}

void GamePadManager::ClearAllGamePads()
{
    for (std::uint32_t& mask : m_masks)
        mask = 0;
}
