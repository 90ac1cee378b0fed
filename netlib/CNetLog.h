#pragma once

namespace netlib
{

// The network log. Nothing is logged on this platform; the network game
// still updates it once per frame.
class CNetLog
{
public:
    virtual ~CNetLog() = default;
    virtual void Update() {}

    static CNetLog* GetInstance() { return &s_log; }

    static CNetLog s_log;
};

inline CNetLog* GetNetLog()
{
    return CNetLog::GetInstance();
}

} // namespace netlib
