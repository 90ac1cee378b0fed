#include "online/NewsFeed.h"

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
    for (const auto& entity : kEntities) {
        const std::string from = entity[0];
        // A replacement can only form a new occurrence at or just before
        // where it was made, so the search resumes a little before it (the
        // whole text is not searched again: quadratic on long feeds).
        size_t at = 0;
        while ((at = text.find(from, at)) != std::string::npos) {
            text.replace(at, from.size(), entity[1]);
            at = at >= from.size() ? at - from.size() + 1 : 0;
        }
    }
    size_t position = 0;
    while ((position = text.find('<', position)) != std::string::npos) {
        const size_t close = text.find('>', position + 1);
        text.erase(position, close == std::string::npos ? std::string::npos : close - position + 1);
    }
    return text;
}

} // namespace news
