// Long loads below the game states (asset builders, texture look-ups) keep
// the loading screen alive through this hook; the loading screen installs
// its frame routine, which draws at most one frame per 100 ms.
#pragma once

namespace LoadingRefresh
{

using Function = void (*)();
// Null removes the hook.
void Set(Function function);
Function Get();
// Runs the hook when one is installed.
void Refresh();

} // namespace LoadingRefresh
