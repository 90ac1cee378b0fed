/*
 * Holds one hook pointer for the process, null until it is set, and calls it on each refresh.
 */
#include "game/base/LoadingRefresh.h"

namespace
{
LoadingRefresh::Function g_loadingRefresh = nullptr;
} // namespace

namespace LoadingRefresh
{

void Set(Function function)
{
    g_loadingRefresh = function;
}

Function Get()
{
    return g_loadingRefresh;
}

void Refresh()
{
    if (g_loadingRefresh)
        g_loadingRefresh();
}

} // namespace LoadingRefresh
