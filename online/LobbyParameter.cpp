/*
 * Builds the lobby parameter block in three stages: the constructor takes the count and types from
 * the configuration pairs, the two setters write one entry per index, and PackParameter joins the
 * filled entries. Both setters share m_entries, so a later call for an index replaces the earlier
 * entry, whichever setter wrote it.
 */
#include "online/LobbyParameter.h"

#include "online/KavrinServerConfig.h"
#include "online/KvApi.h"

#include <cstring>

CLobbyParameterAndQuery::CLobbyParameterAndQuery()
{
    KavrinSereverConfig::ForEachConfigPair([this](const std::string& key, const std::string& value) {
        if (key == "GAME_PARAM_COUNT") {
            const int n = KV_API_ATOI(value.c_str());
            // The clamp to 0..kMaxParameters keeps every index below m_count inside the fixed
            // arrays.
            m_count = n < 0 ? 0 : (n > kMaxParameters ? kMaxParameters : n);
        } else if (key == "GAME_PARAM_TYPE") {
            // Types are taken only for parameters already counted.
            int taken = 0;
            size_t start = 0;
            // A start equal to the size is let in, so a value ending in '|' still yields an empty
            // last piece.
            while (taken < m_count && start <= value.size()) {
                size_t end = value.find('|', start);
                if (end == std::string::npos)
                    end = value.size();
                const std::string piece = value.substr(start, std::min<size_t>(end - start, 9));
                m_types[taken++] = static_cast<unsigned char>(KV_API_ATOI(piece.c_str()));
                if (end == value.size())
                    break;
                start = end + 1;
            }
        }
    });
}

void CLobbyParameterAndQuery::SetEntry(int index, unsigned char second, const char* text)
{
    if (index < 0 || index >= m_count || !text)
        return;
    const size_t n = std::strlen(text);
    if (n > kMaxText)
        return; // the length would not fit its two bytes
    std::vector<char>& e = m_entries[index];
    e.assign(4 + n, 0);
    e[0] = static_cast<char>(index);
    e[1] = static_cast<char>(second);
    // High byte first: a text of 300 bytes stores 1, then 44.
    e[2] = static_cast<char>(n >> 8);
    e[3] = static_cast<char>(n);
    std::memcpy(e.data() + 4, text, n);
}

void CLobbyParameterAndQuery::SetParameterValue(int index, const char* text)
{
    // The index is tested here too, because m_types is read before SetEntry makes its own check.
    SetEntry(index, index >= 0 && index < m_count ? m_types[index] : 0, text);
}

void CLobbyParameterAndQuery::AddQueryCondition(int index, compareOptT comparison, const char* text)
{
    SetEntry(index, static_cast<unsigned char>(comparison), text);
}

std::vector<char> CLobbyParameterAndQuery::PackParameter() const
{
    std::vector<char> block(1, 0);
    int filled = 0;
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i].empty())
            continue;
        block.insert(block.end(), m_entries[i].begin(), m_entries[i].end());
        ++filled;
    }
    if (filled == 0)
        return {};
    block[0] = static_cast<char>(filled);
    return block;
}
