// The table of values shared by the game and its movies, in its first form:
// created and initialised in the game's order, holding no values yet.
#pragma once

#include "game/base/Singleton.h"

class BaseFlashDataBase
{
public:
    virtual ~BaseFlashDataBase() = default;
    void InitDB() { GameTrace::Note("BaseFlashDataBase::InitDB"); }
};

class FlashDataBase : public BaseFlashDataBase, public Singleton<FlashDataBase>
{
public:
    FlashDataBase() { InitDB(); }
};
