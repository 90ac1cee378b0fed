#pragma once

#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IXMLReader.h"

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace travik::io::test
{

using NarrowReader = boost::intrusive_ptr<IXMLReaderUTF8>;
using WideReader = boost::intrusive_ptr<IXMLReader>;

// A reader over a copy of the bytes, made through the factory.
template <class Reader, class Factory> Reader readerOver(const std::string& bytes, Factory factory)
{
    IReadFile* file =
        createMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "doc.xml", false);
    Reader reader(factory(file), false);
    file->drop();
    return reader;
}

inline NarrowReader narrowReader(const std::string& bytes)
{
    return readerOver<NarrowReader>(bytes, createIXMLReaderUTF8);
}

inline WideReader wideReader(const std::string& bytes)
{
    return readerOver<WideReader>(bytes, createIXMLReader);
}

// The characters of either reader as 32-bit values: 8-bit characters as
// unsigned bytes, wide ones as they are.
inline void appendUnits(std::u32string& out, const char* text)
{
    for (; *text; ++text)
    {
        out += static_cast<char32_t>(static_cast<unsigned char>(*text));
    }
}

inline void appendUnits(std::u32string& out, const wchar_t* text)
{
    for (; *text; ++text)
    {
        out += static_cast<char32_t>(*text);
    }
}

// Every node up to the end, one after the other: the kind ('E' element, '/'
// end, 'T' text, 'C' comment, 'D' CDATA, '?' instruction), '/' for an empty
// element, ':' and the node name, then the attribute list the reader reports
// at that node in brackets, and '|'.
template <class Reader> std::u32string describe(Reader& reader)
{
    static const char Kinds[] = "NE/TCD?";
    std::u32string out;
    while (reader->read())
    {
        out += static_cast<char32_t>(Kinds[reader->getNodeType()]);
        if (reader->getNodeType() == EXNT_ELEMENT && reader->isEmptyElement())
        {
            out += U'/';
        }
        out += U':';
        appendUnits(out, reader->getNodeName());
        if (reader->getAttributeCount() > 0)
        {
            out += U'[';
            for (int i = 0; i < reader->getAttributeCount(); ++i)
            {
                out += i > 0 ? U"," : U"";
                appendUnits(out, reader->getAttributeName(i));
                out += U'=';
                appendUnits(out, reader->getAttributeValue(i));
            }
            out += U']';
        }
        out += U'|';
    }
    return out;
}

// Bytes as 32-bit values, each unsigned.
inline std::u32string units(const std::string& bytes)
{
    std::u32string out;
    for (const char c : bytes)
    {
        out += static_cast<char32_t>(static_cast<unsigned char>(c));
    }
    return out;
}

} // namespace travik::io::test
