// The slim XML reader and writer and the news-feed records: the worked
// cases, deep nesting, and python's xml.etree as the outside reader of
// feeds it wrote itself.
#include "online/NewsFeed.h"
#include "online/SlimXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Passes the length explicitly, so text with zero bytes inside reaches the reader whole. The
// result is 1 for success and 0 for failure.
int LoadXml(slim::XmlDocument& doc, const std::string& text)
{
    return doc.loadFromMemory(text.data(), static_cast<unsigned>(text.size()));
}

// Lists direct children only, in order. In the cases below type 1 is an element and type 2 a
// comment, whose name is its text.
std::string ChildNames(const slim::XmlNode& node)
{
    std::string out;
    for (const auto& child : node.children())
        out += std::to_string(child->getType()) + ":" + child->getName() + ";";
    return out;
}

// Returns what the command wrote to standard output. The exit status is not looked at, and a pipe
// that cannot be opened gives an empty string, so the caller has to recognise bad output itself.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    // The buffer is not zero-terminated, so exactly the n bytes read are appended.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}
} // namespace

TEST(SlimXml, ReaderCases)
{
    // A result of 0 does not mean an empty tree: "<a>" fails because it is never closed, yet the
    // node stays in the document. That is why both columns are checked.
    struct Case
    {
        const char* text;
        int result;
        const char* topLevel; // type:name; of the document's children
    };
    // For a '!' label the reader drops the first three and last two characters. "!-- hi --"
    // becomes " hi ", and "!DOCTYPE rss" becomes "CTYPE r". This needs at least five characters,
    // so "!x" is refused.
    const Case cases[] = {
        {"<rss><channel><title>News</title></channel></rss>", 1, "1:rss;"},
        {"<a>", 0, "1:a;"},
        {"</a>", 0, ""},
        {"<?xml version=\"1.0\"?><a/>", 1, "1:a;"},
        {"<!-- hi --><a/>", 1, "2: hi ;1:a;"},
        {"<a></a><b", 1, "1:a;"},          // '<' without '>' ends the reading
        {"<a><>", 0, "1:a;"},              // empty label ends it, 'a' still open
        {"<!x><a/>", 0, ""},               // a '!' label below 5 characters
        {"<!DOCTYPE rss><a/>", 1, "2:CTYPE r;1:a;"}, // stored like a comment
        {"<a></b>", 1, "1:a;"},            // closing names are not compared
        {"xy", 0, ""},                     // 2 bytes or less
        {"\xEF\xBB\xBF<a/>", 0, ""},       // byte-order mark
        {"\xFF\xFE<\0a\0/\0>\0", 0, ""},
    };
    for (const Case& c : cases) {
        slim::XmlDocument doc;
        // The UTF-16 case has zero bytes inside; counting up to the first zero would give 3 bytes
        // instead of its 10.
        const std::string text(c.text, c.text[0] == '\xFF' ? 10 : std::char_traits<char>::length(c.text));
        EXPECT_EQ(LoadXml(doc, text), c.result) << c.text;
        EXPECT_EQ(ChildNames(doc), c.topLevel) << c.text;
    }

    slim::XmlDocument doc;
    ASSERT_EQ(LoadXml(doc, "<rss><channel><title>News</title></channel></rss>"), 1);
    EXPECT_EQ(doc.findChild("rss")->findChild("channel")->findChild("title")->getValue(), "News");
    ASSERT_EQ(LoadXml(doc, "<a><b>x</b>y</a>"), 1);
    // Text that follows a child element is not kept: the "y" is lost, while the child keeps its
    // own "x".
    EXPECT_EQ(doc.findChild("a")->getValue(), "");
    EXPECT_EQ(doc.findChild("a")->findChild("b")->getValue(), "x");
    ASSERT_EQ(LoadXml(doc, "<a x=\"1\" y='2'/>"), 1);
    ASSERT_NE(doc.findChild("a")->findAttribute("x"), nullptr);
    EXPECT_EQ(doc.findChild("a")->findAttribute("x")->getValue(), "1");
    // Attributes in single quotes are not recognised, though the element still loads.
    EXPECT_EQ(doc.findChild("a")->findAttribute("y"), nullptr);
    ASSERT_EQ(LoadXml(doc, "<a>&lt;b&gt;</a>"), 1);
    // The reader leaves entities as written; decoding them is done by news::trimHTMLstr.
    EXPECT_EQ(doc.findChild("a")->getValue(), "&lt;b&gt;");
    // A '>' inside a value cuts the label (leaving 'a' open); "ab" is not "a".
    ASSERT_EQ(LoadXml(doc, "<ab/><a k=\"x>y\"/>"), 0);
    // The label ends at the first '>', as a k="x. The quote is never closed, so no attribute is
    // stored, and the slash is cut off too, so the element counts as open and the load gives 0.
    EXPECT_EQ(doc.findChild("a")->findAttribute("k"), nullptr);
    EXPECT_EQ(doc.findChild("ab")->getName(), "ab");
    // Reloading replaces the tree.
    ASSERT_EQ(LoadXml(doc, "<z/>"), 1);
    EXPECT_EQ(ChildNames(doc), "1:z;");
}

TEST(SlimXml, ChildIterationAndWriter)
{
    slim::XmlDocument doc;
    ASSERT_EQ(LoadXml(doc, "<r><i>1</i><j/><i>2</i><i>3</i></r>"), 1);
    const slim::XmlNode* r = doc.findChild("r");
    // Holds the place between calls: findFirstChild sets it and each findNextChild goes on from
    // there, so both must be given the same iterator.
    slim::NodeIterator it;
    std::string seen;
    for (const slim::XmlNode* n = r->findFirstChild("i", it); n; n = r->findNextChild("i", it))
        seen += n->getValue();
    // The "j" between the matching children is skipped without ending the search.
    EXPECT_EQ(seen, "123");
    EXPECT_EQ(r->findFirstChild("none", it), nullptr);
    // After a search that found nothing the iterator is at its end, so this gives null although
    // "r" has three "i" children.
    EXPECT_EQ(r->findNextChild("i", it), nullptr);

    slim::XmlNode a(slim::ELEMENT, nullptr);
    a.setName("a");
    a.addChild("b", slim::ELEMENT)->setValue("x");
    std::string out;
    a.writeNode(out, 0);
    // A node with children is spread over several lines, one tab deeper for each level. A node
    // with only a value stays on one line, and an empty one, as below, becomes a single closed
    // tag. Lines end in \r\n.
    EXPECT_EQ(out, "<a>\r\n\t<b>x</b>\r\n</a>\r\n");
    slim::XmlNode c(slim::ELEMENT, nullptr);
    c.setName("c");
    out.clear();
    c.writeNode(out, 0);
    EXPECT_EQ(out, "<c/>\r\n");
    // A document cannot be a child. The refused node is not added either, as the output below
    // holds only the comment.
    EXPECT_EQ(c.addChild("d", slim::DOCUMENT), nullptr);
    c.addAttribute("k", "v");
    c.addChild(" note ", slim::COMMENT);
    out.clear();
    c.writeNode(out, 1);
    EXPECT_EQ(out, "\t<c k=\"v\">\r\n\t\t<!-- note -->\r\n\t</c>\r\n");
    // A document writes its children at indent 0 when asked with -1.
    ASSERT_EQ(LoadXml(doc, "<p><q>1</q></p>"), 1);
    out.clear();
    // The document has no tag of its own to write. Starting at -1 puts its children at -1 + 1 = 0,
    // so they are not indented.
    doc.writeNode(out, -1);
    EXPECT_EQ(out, "<p>\r\n\t<q>1</q>\r\n</p>\r\n");
}

TEST(SlimXml, DeepNestingNeitherOverflowsReadingNorFreeing)
{
    // Nested 200000 deep: built and destroyed without recursion.
    std::string text;
    // Deep enough that one stack frame for each level, in the reader or in a destructor, would
    // likely exhaust a usual stack.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    {
        // The inner scope destroys the tree inside the test, so freeing it is tested as well as
        // reading it.
        slim::XmlDocument doc;
        ASSERT_EQ(LoadXml(doc, text), 1);
    }
}

TEST(SlimXml, Utf8Conversions)
{
    // The low 5 bits of 0xC3 and low 6 bits of 0xA9 join as 3 * 64 + 41 = 233, which is 0xE9.
    const unsigned char e[] = {0xC3, 0xA9};
    char16_t units[4] = {};
    ASSERT_EQ(slim::utf8toutf16(e, 2, units, 4), 1u);
    EXPECT_EQ(units[0], 0xE9);
    const unsigned char euro[] = {'a', 0xE2, 0x82, 0xAC, 0xC3}; // cut at the end
    // 'a' gives one unit and the three bytes of the euro sign one more; the lone 0xC3 at the end
    // is dropped without an error.
    EXPECT_EQ(slim::utf8toutf16(euro, 5, units, 4), 2u);
    EXPECT_EQ(units[1], 0x20AC);
    // With room for a single unit the conversion stops after 'a' and returns the number written.
    EXPECT_EQ(slim::utf8toutf16(euro, 5, units, 1), 1u);
    unsigned char bytes[8] = {};
    const char16_t back[] = {0x41, 0xE9, 0x20AC};
    // One byte for 0x41, two for 0xE9 and three for 0x20AC make 6.
    EXPECT_EQ(slim::utf16toutf8(back, 3, bytes, 8), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "A\xC3\xA9\xE2\x82\xAC");
    // After 1 + 2 bytes only two are left, and a character is never written in part, so the count
    // stays at 3.
    EXPECT_EQ(slim::utf16toutf8(back, 3, bytes, 5), 3u); // the euro sign does not fit
    // Empty input counts as valid.
    EXPECT_EQ(slim::detectUtf8(bytes, 0), 1);
    EXPECT_EQ(slim::detectUtf8(reinterpret_cast<const unsigned char*>("A\xC3\xA9\xE2\x82\xAC"), 6), 1);
    // The check is stricter than the conversion above: a sequence cut off at the end makes the
    // text invalid. So does a lead byte followed by something other than a continuation byte, as
    // in the next line.
    EXPECT_EQ(slim::detectUtf8(reinterpret_cast<const unsigned char*>("\xC3"), 1), 0);
    EXPECT_EQ(slim::detectUtf8(reinterpret_cast<const unsigned char*>("\xC3("), 2), 0);
    EXPECT_EQ(slim::detectUtf8(reinterpret_cast<const unsigned char*>("\xF0\x9F\x98\x80"), 4), 1);
    EXPECT_EQ(slim::detectUtf8(reinterpret_cast<const unsigned char*>("\xFF"), 1), 0);
}

TEST(NewsFeed, RecordsFromTheTree)
{
    slim::XmlDocument doc;
    // The feed holds the awkward shapes on purpose: an empty link, an item with two titles, an
    // empty item and an empty channel. Empty records must still be counted.
    ASSERT_EQ(LoadXml(doc, "<rss><channel><title>T</title><link>L</link>"
                        "<item><title>one</title><link></link></item>"
                        "<item><title>a</title><title>b</title><fileSize>12</fileSize></item>"
                        "<item/></channel><channel/></rss>"),
              1);
    news::rss feed;
    feed.read(doc.findChild("rss"));
    ASSERT_EQ(feed.channels.size(), 2u);
    EXPECT_EQ(feed.channels[0].title, "T");
    EXPECT_EQ(feed.channels[0].link, "L");
    ASSERT_EQ(feed.channels[0].items.size(), 3u);
    EXPECT_EQ(feed.channels[1].items.size(), 0u);
    const news::item& first = feed.channels[0].items[0];
    EXPECT_EQ(first.title, "one");
    EXPECT_EQ(first.link, "");
    // The joined text is empty only if each of the four fields is, so one check covers them all.
    EXPECT_EQ(first.id + first.description + first.times + first.button_right, "");
    // Of two titles the first is kept.
    EXPECT_EQ(feed.channels[0].items[1].title, "a");
    EXPECT_EQ(feed.channels[0].items[1].fileSize, "12");
    // Reading again accumulates.
    feed.read(doc.findChild("rss"));
    // read appends to the channels already there, so the same two are added again; a caller
    // wanting a fresh list needs a new rss object. A null node, as below, changes nothing.
    EXPECT_EQ(feed.channels.size(), 4u);
    feed.read(nullptr);
    EXPECT_EQ(feed.channels.size(), 4u);
}

TEST(NewsFeed, TrimHtml)
{
    // Escaped tags are removed like plain ones, so "&lt;i&gt;" vanishes. Yet "&amp;lt;" ends as
    // "&lt;": what "&amp;" uncovers is not decoded again as a tag. Repeated "amp;" does collapse,
    // "&amp;amp;" to "&". A '<' without '>' drops the rest of the text, while a lone '>' and an
    // entity without its semicolon stay.
    const char* cases[][2] = {
        {"Hello <b>big</b> world", "Hello big world"},
        {"a &lt;i&gt;b&lt;/i&gt; c", "a b c"},
        {"x <y", "x "},
        {"5 &gt 3", "5 &gt 3"},
        {"Tom &amp;amp; Jerry", "Tom & Jerry"},
        {"&amp;lt;", "&lt;"},
        {"a > b", "a > b"},
        {"&quot;q&quot; &apos;s&apos;", "\"q\" 's'"},
        {"&amp;&amp;amp;amp;", "&&"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(news::trimHTMLstr(c[0]), c[1]) << c[0];
}

// Feeds written by python's xml.etree (seeded, so a failure repeats); the
// reader's tree must match what xml.etree reads back from the same bytes:
// every element's name, attributes and leaf text, in document order, and the
// feed's channel and item titles.
TEST(NewsFeed, MatchesPythonEtree)
{
    // The script must not contain a single quote, because the shell command wraps it in them. For
    // each seed it prints the XML, a ==== line, one line per element, another ==== line, the
    // titles and a ##### line. XML goes to the byte buffer and the rest to the text stream, so the
    // flushes are needed to keep that order.
    const std::string script = R"PY(
import random, sys, xml.etree.ElementTree as ET
words = ["news", "Race", "night", "cup", "track", "42", "d\u00e9j\u00e0", "car-7", "open"]
def feed(seed):
  random.seed(seed)
  def text(): return " ".join(random.choice(words) for _ in range(random.randint(1, 4)))
  rss = ET.Element("rss", version="2.0")
  for c in range(random.randint(1, 3)):
      ch = ET.SubElement(rss, "channel")
      ET.SubElement(ch, "title").text = text()
      ET.SubElement(ch, "link").text = "http://example.test/" + str(c)
      for i in range(random.randint(0, 5)):
          it = ET.SubElement(ch, "item", id=str(i), kind=random.choice(words))
          for name in random.sample(["title", "description", "link", "width", "times"], random.randint(1, 5)):
              ET.SubElement(it, name).text = text()
  data = ET.tostring(rss, encoding="utf-8")
  sys.stdout.flush()
  sys.stdout.buffer.write(data + b"\n====\n")
  sys.stdout.buffer.flush()
  root = ET.fromstring(data)
  for e in root.iter():
      attrs = "".join("%s=%s," % kv for kv in e.attrib.items())
      leaf = e.text or "" if len(e) == 0 else ""
      sys.stdout.write("%s[%s]%s\n" % (e.tag, attrs, leaf))
  sys.stdout.write("====\n")
  for ch in root.iter("channel"):
      sys.stdout.write("C:%s\n" % ch.findtext("title"))
      for it in ch.iter("item"):
          sys.stdout.write("I:%s\n" % (it.findtext("title") or ""))
  sys.stdout.write("#####\n")
for seed in range(1, 7): feed(seed)
)PY";
    // If python3 is missing or the script fails, the closing ##### is not found and the first
    // assertion in the loop reports it.
    const std::string all = RunCommand("python3 -c '" + script + "'");
    size_t from = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        const size_t stop = all.find("#####\n", from);
        ASSERT_NE(stop, std::string::npos) << all;
        const std::string out = all.substr(from, stop - from);
        // Steps over the marker: "#####\n" is 6 characters, as is "\n====\n" below, while the
        // second separator "====\n" is 5.
        from = stop + 6;
        const size_t split = out.find("\n====\n");
        ASSERT_NE(split, std::string::npos) << out;
        const size_t split2 = out.find("====\n", split + 6);
        ASSERT_NE(split2, std::string::npos);
        const std::string xml = out.substr(0, split);
        const std::string elements = out.substr(split + 6, split2 - split - 6);
        const std::string titles = out.substr(split2 + 5);

        slim::XmlDocument doc;
        ASSERT_EQ(LoadXml(doc, xml), 1) << xml;
        std::string mine;
        // Walks the tree with an explicit stack, giving the same document order as root.iter() in
        // the script.
        std::vector<const slim::XmlNode*> stack{doc.findChild("rss")};
        while (!stack.empty()) {
            const slim::XmlNode* n = stack.back();
            stack.pop_back();
            std::string attrs;
            for (const auto& a : n->attributes())
                attrs += a->getName() + "=" + a->getValue() + ",";
            // Only elements without children show their text, matching the script's leaf rule.
            mine += n->getName() + "[" + attrs + "]" + (n->children().empty() ? n->getValue() : "") + "\n";
            // Children are pushed last to first, so that the first one is popped next.
            for (auto it = n->children().rbegin(); it != n->children().rend(); ++it)
                stack.push_back(it->get());
        }
        EXPECT_EQ(mine, elements) << "seed " << seed;

        news::rss feed;
        feed.read(doc.findChild("rss"));
        std::string mineTitles;
        // An item without a title gives an empty string here, and the script prints an empty one
        // for it too.
        for (const auto& ch : feed.channels) {
            mineTitles += "C:" + ch.title + "\n";
            for (const auto& it : ch.items)
                mineTitles += "I:" + it.title + "\n";
        }
        EXPECT_EQ(mineTitles, titles) << "seed " << seed;
    }
}
