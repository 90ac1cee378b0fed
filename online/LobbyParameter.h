// Up to 10 typed room parameters that travel in lobby requests as one packed
// block: a count byte, then each non-empty entry in index order as
// [index, type or comparison, u16 text length (big-endian), text]. The
// number of parameters and their types come from "oconf.bar"
// (GAME_PARAM_COUNT, then GAME_PARAM_TYPE as "t|t|...").
#pragma once

#include <string>
#include <vector>

enum compareOptT
{
    kCompareLess = 0,
    kCompareGreater = 1,
    kCompareEqual = 2,
};

class CLobbyParameterAndQuery
{
public:
    static constexpr int kMaxParameters = 10;
    static constexpr int kMaxText = 0xFFFF;

    // Reads the count and types from "oconf.bar"; count 0 without the file.
    CLobbyParameterAndQuery();
    virtual ~CLobbyParameterAndQuery() = default;

    virtual void SetParameterValue(int index, const char* text);
    virtual void AddQueryCondition(int index, compareOptT comparison, const char* text);
    // The packed block, empty when there is nothing to send.
    virtual std::vector<char> PackParameter() const;

    int GetCount() const { return m_count; }
    int GetType(int index) const { return index >= 0 && index < m_count ? m_types[index] : -1; }

private:
    void SetEntry(int index, unsigned char second, const char* text);

    int m_count = 0;
    unsigned char m_types[kMaxParameters] = {};
    std::vector<char> m_entries[kMaxParameters];
};
