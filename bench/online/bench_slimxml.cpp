// The slim XML reader against pugixml on the same 100 KB news feed. pugixml
// runs twice: with its defaults (entities and line ends decoded) and with
// parse_minimal, the closer match to what the slim reader does (neither
// decodes entities).
#include "online/NewsFeed.h"
#include "online/SlimXml.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <string>

namespace {

// A feed like the service's: channels of items with a dozen short children.
const std::string& Feed()
{
    static const std::string feed = [] {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\">\n";
        int n = 0;
        while (text.size() < 100 * 1024) {
            text += "<channel><title>Nitrolane news " + std::to_string(n) +
                    "</title><link>http://127.0.0.1:8642/news</link><description>Week &amp; race news"
                    "</description>\n";
            for (int i = 0; i < 10; ++i, ++n) {
                const std::string id = std::to_string(n);
                text += "  <item kind=\"promo\" id=\"" + id + "\"><id>" + id + "</id><title>Weekly challenge " + id +
                        "</title><description>Beat the best time on track " + std::to_string(n % 12 + 1) +
                        " with car " + std::to_string(n % 44) + ".</description><link>http://127.0.0.1/n/" + id +
                        "</link><attachment_id>" + id + "</attachment_id><fileType>png</fileType><fileSize>" +
                        std::to_string(1000 + n) + "</fileSize><width>256</width><height>128</height><times>3"
                        "</times><button_left>Later</button_left><button_right>Race</button_right></item>\n";
            }
            text += "</channel>\n";
        }
        return text + "</rss>\n";
    }();
    return feed;
}

void SlimReader(benchmark::State& state)
{
    const std::string& text = Feed();
    for (auto _ : state) {
        slim::XmlDocument doc;
        benchmark::DoNotOptimize(doc.loadFromMemory(text.data(), static_cast<unsigned>(text.size())));
        benchmark::DoNotOptimize(doc.findChild("rss"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SlimReader);

void PugiReader(benchmark::State& state)
{
    const std::string& text = Feed();
    const unsigned options = state.range(0) ? pugi::parse_default : pugi::parse_minimal;
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), options));
        benchmark::DoNotOptimize(doc.child("rss"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PugiReader)->Arg(1)->Arg(0);

// The whole feed path: parse and read the records.
void SlimFeedRecords(benchmark::State& state)
{
    const std::string& text = Feed();
    for (auto _ : state) {
        slim::XmlDocument doc;
        doc.loadFromMemory(text.data(), static_cast<unsigned>(text.size()));
        news::rss feed;
        feed.read(doc.findChild("rss"));
        benchmark::DoNotOptimize(feed.channels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SlimFeedRecords);

// A feed item's text with markup made readable: 2.3 MB of escaped HTML
// (entities, double-escaped ampersands and tags), as a long feed holds it.
void TrimHtml(benchmark::State& state)
{
    std::string text;
    while (text.size() < 2300000)
        text += "&lt;p&gt;Race <b>night</b> &amp;amp; &quot;drift&quot; cup &apos;26&lt;/p&gt; ";
    for (auto _ : state)
        benchmark::DoNotOptimize(news::trimHTMLstr(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TrimHtml)->Unit(benchmark::kMillisecond);

} // namespace
