// UTF-8 for the 8-bit texts that cross the GUI's edges (TrueType fonts, the
// clipboard).
#pragma once

#include "engine/core/coreUtil.h"

#include <cstdint>

namespace travik::gui
{

// Reads code points from UTF-8: the lead byte tells the length, the following
// bytes give their low six bits; a stray byte reads as 0, and a sequence cut
// short by the end of the text ends it.
class CUtf8Reader
{
public:
    explicit CUtf8Reader(const char* text) : m_at(reinterpret_cast<const unsigned char*>(text)) {}
    bool next(std::uint32_t& codePoint)
    {
        if (m_at == nullptr || *m_at == 0)
        {
            return false;
        }
        const unsigned char lead = *m_at;
        std::int32_t length = 0;
        if (lead < 0x80)
        {
            codePoint = lead;
            ++m_at;
            return true;
        }
        if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            codePoint = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            codePoint = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            codePoint = lead & 0x07;
        }
        else
        {
            codePoint = 0;
            ++m_at;
            return true;
        }
        for (std::int32_t i = 1; i < length; ++i)
        {
            if (m_at[i] == 0)
            {
                m_at = nullptr;
                return false;
            }
            codePoint = (codePoint << 6) | (m_at[i] & 0x3F);
        }
        m_at += length;
        return true;
    }

private:
    const unsigned char* m_at;
};

// The wide text as UTF-8, and back; code points past the wide range, and
// surrogates, become U+FFFD.
core::stringc wideToUtf8(const wchar_t* text);
core::stringw utf8ToWide(const char* text);

} // namespace travik::gui
