// The answer reader (header search, the length, header removal and
// de-chunking) against http-parser, and the request packing against
// OpenSSL's base64 block encoder, each on the same bytes.
#include "online/KavrinSocket.h"
#include "online/KvApi.h"

#include <benchmark/benchmark.h>
#include <http_parser.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

// Ends after the last field without the blank line, so that Chunked() and WithLength() can add
// their own framing field and then close the header.
const std::string kHeader = "HTTP/1.1 200 OK\r\n"
                            "Date: Tue, 15 Dec 2026 16:00:00 GMT\r\n"
                            "Server: NitrolaneService/1\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n"
                            "Cache-Control: no-store\r\n"
                            "X-Request-Id: 0123456789abcdef\r\n"
                            "Vary: Accept-Encoding\r\n";

// A chunked answer of 'total' bytes of data in chunks of 'chunk' bytes.
std::string Chunked(size_t total, size_t chunk)
{
    std::string text = kHeader + "Transfer-Encoding: chunked\r\n\r\n";
    std::string data(chunk, 'x');
    char size[16];
    // Only whole chunks are written, so the data is rounded up to a multiple of 'chunk', which
    // must not be zero. With 8192 and 1024 this makes 8 chunks, each led by "400", the size in
    // hex.
    for (size_t sent = 0; sent < total; sent += chunk) {
        std::snprintf(size, sizeof size, "%zx\r\n", chunk);
        text += size;
        text += data;
        text += "\r\n";
    }
    // The zero-sized chunk and the empty line end the body.
    return text + "0\r\n\r\n";
}

std::string WithLength(size_t body)
{
    return kHeader + "Content-Length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'y');
}

// Ours: what the request machine does with a whole answer.
std::string ReadOurs(const std::string& answer)
{
    // The steps below edit the text in place, so each call works on a copy, and the cost of that
    // copy is part of the time measured.
    std::string text = answer;
    // Both fields must be looked up before RemoveHttpHeader() takes them out of the text. A result
    // of 0 or more means the field was found.
    const bool hasLength = KavrinSocket::ParseHttpHeader(text, "Content-Length") >= 0;
    const int length = hasLength ? KavrinSocket::CalculateTotalLength(text) : -1;
    const bool chunked = KavrinSocket::ParseHttpHeader(text, "Transfer-Encoding") >= 0;
    KavrinSocket::RemoveHttpHeader(text);
    // Chunks are decoded only when no length was given. Otherwise the length is applied to the
    // text left after the header, and only to shorten it: a body shorter than its length stays as
    // it is, and -1 changes nothing.
    if (!hasLength && chunked)
        KavrinSocket::ParseChunkedContent(text);
    else if (length >= 0 && static_cast<size_t>(length) < text.size())
        text.resize(static_cast<size_t>(length));
    return text;
}

// May be called several times for one answer, once for each piece of body, so it appends.
// Returning 0 lets the parser go on.
int OnBody(http_parser* parser, const char* at, size_t length)
{
    static_cast<std::string*>(parser->data)->append(at, length);
    return 0;
}

std::string ReadHttpParser(const std::string& answer)
{
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_body = OnBody;
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    std::string body;
    parser.data = &body;
    // The count of bytes parsed is not looked at. An answer that fails midway gives a shorter
    // body, which the comparison in the benchmarks would show.
    http_parser_execute(&parser, &settings, answer.data(), answer.size());
    return body;
}

void BM_DechunkOurs(benchmark::State& state)
{
    const std::string answer = Chunked(static_cast<size_t>(state.range(0)), 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOurs(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
void BM_DechunkHttpParser(benchmark::State& state)
{
    const std::string answer = Chunked(static_cast<size_t>(state.range(0)), 1024);
    // Compared once, outside the timed loop. After SkipWithError() the loop below runs no
    // iterations, so no time is reported for readers that differ.
    if (ReadHttpParser(answer) != ReadOurs(answer))
        state.SkipWithError("the two readers disagree");
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadHttpParser(answer));
    // The rate counts the whole answer, with header and chunk framing, as both readers have to go
    // through all of it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DechunkOurs)->Arg(8 << 10)->Arg(64 << 10);
BENCHMARK(BM_DechunkHttpParser)->Arg(8 << 10)->Arg(64 << 10);

void BM_HeaderOurs(benchmark::State& state)
{
    const std::string answer = WithLength(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadOurs(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
void BM_HeaderHttpParser(benchmark::State& state)
{
    const std::string answer = WithLength(static_cast<size_t>(state.range(0)));
    if (ReadHttpParser(answer) != ReadOurs(answer))
        state.SkipWithError("the two readers disagree");
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadHttpParser(answer));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
// At 64 bytes the body is shorter than the header, so header work dominates; 2048 shows what a
// larger body adds.
BENCHMARK(BM_HeaderOurs)->Arg(64)->Arg(2048);
BENCHMARK(BM_HeaderHttpParser)->Arg(64)->Arg(2048);

std::vector<unsigned char> Bytes(size_t n)
{
    std::vector<unsigned char> bytes(n);
    // A fixed pattern, the same in each run: 7, 138, 13 (269 - 256) and so on. As 131 is odd, all
    // 256 byte values occur before it repeats.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

void BM_BlobOurs(benchmark::State& state)
{
    const auto bytes = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SSEncDec_ByteArray2Blob(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
void BM_BlobEvpEncodeBlock(benchmark::State& state)
{
    const auto bytes = Bytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // The same kind of result: a new text of the packed bytes.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        // The call also writes a closing NUL, which the + 1 in the size makes room for, but leaves
        // it out of the returned count. For 64 bytes the text has 89 places, n is 88, and the
        // resize drops the NUL.
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
        out.resize(static_cast<size_t>(n));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
// 64 and 1024 leave one byte over after groups of three and so need padding; 3000 divides evenly.
BENCHMARK(BM_BlobOurs)->Arg(64)->Arg(1024)->Arg(3000);
BENCHMARK(BM_BlobEvpEncodeBlock)->Arg(64)->Arg(1024)->Arg(3000);

} // namespace
