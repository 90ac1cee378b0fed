// The news-feed records read from a slim XML tree: a feed of channels, each
// with its items, every field held as the element's raw text.
#pragma once

#include "online/SlimXml.h"

#include <string>
#include <vector>

namespace news {

class item
{
public:
    void read(const slim::XmlNode* node);
    void write(slim::XmlNode*) const {}

    std::string id, title, description, link, attachment_id, fileType, fileSize, width, height, times, button_left,
        button_right;
};

class channel
{
public:
    void read(const slim::XmlNode* node);
    void write(slim::XmlNode*) const {}

    std::string title, link, description;
    std::vector<item> items;
};

class rss
{
public:
    // Appends the node's "channel" children to those already held.
    void read(const slim::XmlNode* node);
    void write(slim::XmlNode*) const {}

    std::vector<channel> channels;
};

// The text with the entities &lt; &gt; &amp; &quot; &apos; replaced (in that
// order) and then every tag removed.
std::string trimHTMLstr(std::string text);

} // namespace news
