// The HTTP answer reader on hostile bytes: header search, the length field,
// header removal and the chunked decoder must stay inside the text.
#include "online/KavrinSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    KavrinSocket::ParseHttpHeader(text, "Content-Length");
    KavrinSocket::ParseHttpHeader(text, "Transfer-Encoding");
    const int length = KavrinSocket::CalculateTotalLength(text);
    (void)length;
    std::string body = text;
    KavrinSocket::RemoveHttpHeader(body);
    std::string chunked = body;
    KavrinSocket::ParseChunkedContent(chunked);
    if (chunked.size() > body.size())
        __builtin_trap(); // decoded data never outgrows what came
    std::string whole = text;
    KavrinSocket::ParseChunkedContent(whole);
    return 0;
}
