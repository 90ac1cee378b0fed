// The table of values shared by the game and its movies, in its first form:
// created and initialised in the game's order, holding no values yet.
#pragma once

#include "game/base/Singleton.h"

#include <map>
#include <string>

class BaseFlashDataBase
{
public:
    virtual ~BaseFlashDataBase() = default;
    void InitDB() { GameTrace::Note("BaseFlashDataBase::InitDB"); }
    // The text of a slot, empty when it holds none.
    std::string ReadFromDBString(const char* label) const
    {
        const auto found = m_strings.find(label ? label : "");
        return found == m_strings.end() ? std::string() : found->second;
    }
    // The number of a slot, 0 when it holds none.
    double ReadFromDBDouble(const char* label) const
    {
        const auto found = m_numbers.find(label ? label : "");
        return found == m_numbers.end() ? 0.0 : found->second;
    }

    std::map<std::string, std::string> m_strings;
    std::map<std::string, double> m_numbers;
};

class FlashDataBase : public BaseFlashDataBase, public Singleton<FlashDataBase>
{
public:
    FlashDataBase() { InitDB(); }
};
