#include "online/NewsFeed.h"

#include <string_view>

namespace news {

namespace {
void Take(const slim::XmlNode* node, const char* name, std::string& field)
{
    if (const slim::XmlNode* child = node->findChild(name))
        field = child->getValue();
}
} // namespace

void item::read(const slim::XmlNode* node)
{
    if (!node)
        return;
    Take(node, "id", id);
    Take(node, "title", title);
    Take(node, "description", description);
    Take(node, "link", link);
    Take(node, "attachment_id", attachment_id);
    Take(node, "fileType", fileType);
    Take(node, "fileSize", fileSize);
    Take(node, "width", width);
    Take(node, "height", height);
    Take(node, "times", times);
    Take(node, "button_left", button_left);
    Take(node, "button_right", button_right);
}

void channel::read(const slim::XmlNode* node)
{
    if (!node)
        return;
    Take(node, "title", title);
    Take(node, "link", link);
    Take(node, "description", description);
    slim::NodeIterator it;
    for (const slim::XmlNode* child = node->findFirstChild("item", it); child;
         child = node->findNextChild("item", it)) {
        items.emplace_back();
        items.back().read(child);
    }
}

void rss::read(const slim::XmlNode* node)
{
    if (!node)
        return;
    slim::NodeIterator it;
    for (const slim::XmlNode* child = node->findFirstChild("channel", it); child;
         child = node->findNextChild("channel", it)) {
        channels.emplace_back();
        channels.back().read(child);
    }
}

std::string trimHTMLstr(std::string text)
{
    static const char* const kEntities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
    // Each entity in turn, into a new text: an entity is replaced as its
    // last character arrives, and since a replacement may begin a new
    // occurrence ("&amp;amp;" gives "&"), it stays in the output where the
    // next characters can complete one. One pass per entity, each linear
    // (replacing inside the text moved its whole tail each time).
    std::string out;
    out.reserve(text.size());
    for (const auto& entity : kEntities) {
        const std::string_view from = entity[0];
        out.clear();
        for (char c : text) {
            out.push_back(c);
            if (c == from.back() && out.size() >= from.size() &&
                std::string_view(out).substr(out.size() - from.size()) == from) {
                out.resize(out.size() - from.size());
                out.append(entity[1]);
            }
        }
        text.swap(out);
    }
    // Tags are dropped, from '<' to the next '>' or to the end.
    out.clear();
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '<') {
            out.push_back(text[at]);
            continue;
        }
        const size_t close = text.find('>', at + 1);
        if (close == std::string::npos)
            break;
        at = close;
    }
    return out;
}

} // namespace news
