#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"

#include <span>

namespace travik::io
{

// Writes XML as wide text. Line breaks are the caller's: nothing is written
// between nodes unless writeLineBreak() is called.
class IXMLWriter : public IReferenceCounted
{
public:
    // The byte-order mark, the declaration and a line break.
    virtual void writeXMLHeader() = 0;
    // An element with up to five attributes; a pair with a null name or value
    // is left out. A null name writes nothing.
    virtual void writeElement(const wchar_t* name, bool empty = false, const wchar_t* attr1Name = nullptr,
                              const wchar_t* attr1Value = nullptr, const wchar_t* attr2Name = nullptr,
                              const wchar_t* attr2Value = nullptr, const wchar_t* attr3Name = nullptr,
                              const wchar_t* attr3Value = nullptr, const wchar_t* attr4Name = nullptr,
                              const wchar_t* attr4Value = nullptr, const wchar_t* attr5Name = nullptr,
                              const wchar_t* attr5Value = nullptr) = 0;
    // An element with the attributes of the two lists, pair by pair while both
    // have an entry.
    virtual void writeElement(const wchar_t* name, bool empty, std::span<const core::stringw> names,
                              std::span<const core::stringw> values) = 0;
    virtual void writeComment(const wchar_t* comment) = 0;
    virtual void writeClosingTag(const wchar_t* name) = 0;
    // The text with '&', '<', '>' and '"' escaped.
    virtual void writeText(const wchar_t* text) = 0;
    virtual void writeLineBreak() = 0;
};

} // namespace travik::io
