#pragma once
// Helpers the widgets share: holding an element across a call that may
// remove it, and the numbered attribute keys of GUI files.
#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"
#include "engine/io/IAttributes.h"

#include <cstdint>
#include <string>

namespace travik::gui
{

// Holds an element for the length of a call into it, so that an element
// removed from inside its handler (by itself or its parent) stays whole until
// the handler has returned. Null holds nothing.
class CElementHold
{
public:
    explicit CElementHold(const IReferenceCounted* element) : m_element(element)
    {
        if (m_element != nullptr)
        {
            m_element->grab();
        }
    }
    ~CElementHold()
    {
        if (m_element != nullptr)
        {
            m_element->drop();
        }
    }
    CElementHold(const CElementHold&) = delete;
    CElementHold& operator=(const CElementHold&) = delete;

private:
    const IReferenceCounted* m_element;
};

// Numbered keys are written with the index in decimal between the two parts
// ("Item12Text"). Older files carry the index as one character of that code,
// which ends the key early for index 0 ("Item"); they are still read.
inline core::stringc numberedKey(const char* prefix, std::uint32_t index, const char* suffix = "")
{
    return core::stringc(prefix) + std::to_string(index).c_str() + suffix;
}

inline core::stringc olderNumberedKey(const char* prefix, std::uint32_t index, const char* suffix = "")
{
    core::stringc key(prefix);
    if ((index & 0xFF) != 0)
    {
        key += static_cast<char>(index & 0xFF);
        key += suffix;
    }
    return key;
}

// The key under which the list holds the value: the decimal one when
// present, else the older one; "" when neither is.
inline core::stringc presentNumberedKey(const io::IAttributes* in, const char* prefix, std::uint32_t index,
                                        const char* suffix = "")
{
    core::stringc key = numberedKey(prefix, index, suffix);
    if (in->existsAttribute(key.c_str()))
    {
        return key;
    }
    key = olderNumberedKey(prefix, index, suffix);
    return in->existsAttribute(key.c_str()) ? key : core::stringc();
}

} // namespace travik::gui
