// The player's money: a whole amount that never leaves [-MONEY_MAX,
// MONEY_MAX], whatever a profile file, an event table or a level file holds.
// Fines (a wreck's negative cash) lower it as gains raise it, so a player can
// be in debt, and the profile keeps the debt. Sums are taken in 64 bits and
// held to the range, so that no amount overflows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// The most money a profile holds (nine digits, as the menus show it).
inline constexpr std::int32_t MONEY_MAX = 999'999'999;

// An amount held to [-MONEY_MAX, MONEY_MAX].
inline std::int32_t ClampMoney(std::int64_t amount)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, -MONEY_MAX, MONEY_MAX));
}

// The money after a gain (negative: a fine), held to [-MONEY_MAX,
// MONEY_MAX].
inline std::int32_t AddMoney(std::int32_t money, std::int64_t amount)
{
    // Both terms are held first, so the sum cannot overflow; a gain beyond
    // MONEY_MAX either way ends at a bound all the same.
    const std::int64_t gain = std::clamp<std::int64_t>(amount, -MONEY_MAX, MONEY_MAX);
    return ClampMoney(static_cast<std::int64_t>(ClampMoney(money)) + gain);
}

// A cash amount read from data (an event table, a level file, a multiplier
// applied): a value that is not a number pays nothing, and no amount pays or
// costs more than MONEY_MAX.
inline float CashAmount(float cash)
{
    if (!std::isfinite(cash))
        return 0.0f;
    return std::clamp(cash, -static_cast<float>(MONEY_MAX), static_cast<float>(MONEY_MAX));
}

// The whole part of a held cash amount (never out of the 32-bit range).
inline std::int32_t WholeCash(float cash)
{
    return static_cast<std::int32_t>(CashAmount(cash));
}

// A 32-bit counter of cash plus an amount, held to the 32-bit range.
inline std::int32_t AddCashCount(std::int32_t count, std::int64_t amount)
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(count) + amount, INT32_MIN, INT32_MAX));
}
