// Small helpers the manager's sources share.
#pragma once

#include "game/base/Utf8.h"
#include "game/net/NetworkManager.h"
#include "netlib/COnline.h"

#include <cstring>

namespace net_detail
{

// Copies a name into a 16-byte field, zero-padded and always terminated; a
// longer name keeps its whole UTF-8 characters that fit.
inline void CopyName(char (&to)[PlayerInfo::NAME_SIZE], const char* from)
{
    std::memset(to, 0, sizeof to);
    if (from == nullptr)
        return;
    const std::string kept = Utf8Prefix(std::string_view(from, strnlen(from, sizeof to)), sizeof to - 1);
    std::memcpy(to, kept.data(), kept.size());
}

// This device serves the network game.
inline bool IsServer()
{
    netlib::COnline* online = netlib::GetOnline();
    return online != nullptr && online->IsServer();
}

} // namespace net_detail
