// The slim XML reader, the news-feed records, trimHTMLstr and the writer on
// hostile text.
#include "online/NewsFeed.h"
#include "online/SlimXml.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    slim::XmlDocument doc;
    // The result is dropped, so the steps below run on whatever tree the parse left.
    doc.loadFromMemory(text, static_cast<unsigned>(size));
    news::rss feed;
    if (const slim::XmlNode* rss = doc.findChild("rss"))
        feed.read(rss);
    std::string out;
    // A 4096-byte input already skips the writer.
    if (size < 4096)
        doc.writeNode(out, -1);
    news::trimHTMLstr(std::string(text, size));
    char16_t units[256];
    unsigned char bytes[256];
    // The returned count becomes the input length of the conversion back, so it must not exceed
    // the 256 units held.
    const unsigned n = slim::utf8toutf16(data, static_cast<unsigned>(size), units, 256);
    slim::utf16toutf8(units, n, bytes, 256);
    slim::detectUtf8(data, static_cast<unsigned>(size));
    return 0;
}
