// The menus as the multiplayer manager's tests see them: every movie
// callback recorded as one line ("method arg arg ..."), texts shown by their
// id ("#60107").
#pragma once

#include "game/net/NetGameLink.h"

#include <cstdio>
#include <string>
#include <vector>

namespace net_test
{

class MenuRecorder : public NetGameLink
{
public:
    void MenuCallback(const char* method, const std::vector<NetFlashValue>& args) override
    {
        std::string call = method;
        for (const NetFlashValue& a : args)
            call += " " + (a.kind == NetFlashValue::TEXT   ? a.text
                           : a.kind == NetFlashValue::BOOL ? std::string(a.boolean ? "true" : "false")
                                                           : std::to_string(static_cast<long long>(a.number)));
        calls.push_back(call);
    }
    std::string Text(int id) override
    {
        char text[16];
        std::snprintf(text, sizeof text, "#%x", id);
        return text;
    }
    // The recorded calls that begin with the prefix.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> calls;
};

} // namespace net_test
