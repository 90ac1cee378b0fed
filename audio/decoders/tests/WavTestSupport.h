/*
 * Runs a decoder over an in-memory file and gives tests its 16-bit samples to compare with
 * expected ones. DecodedFile builds a chain of memory stream, stream cursor, decoder and decoder
 * cursor; decodeAll drains that last cursor from wherever it stands. The free functions turn raw
 * bytes into samples and find where two sample runs part.
 */
#pragma once

#include "audio/testing/AudioTestSupport.h"

#include "audio/decoders/Decoder.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace melto::test
{

// A decoder over a memory copy of a file, with one cursor; everything is
// released with the object.
class DecodedFile
{
public:
    // Takes ownership of the decoder, which must come from new. The stream is pointed at m_bytes,
    // not at the argument, so a temporary string may be passed in.
    DecodedFile(DecoderInterface* decoder, const std::string& bytes) : m_decoder(decoder), m_bytes(bytes)
    {
        StreamMemoryBufferParams params{m_bytes.data(), static_cast<int32_t>(m_bytes.size()), false, false};
        m_stream = StreamMemoryBufferFactory(&params);
        m_streamCursor = m_stream->CreateNewCursor();
        m_cursor = m_decoder->CreateNewCursor(m_streamCursor);
    }
    ~DecodedFile()
    {
        // Undone from the top of the chain down: the decoder cursor reads through the stream
        // cursor, so it has to go first.
        m_decoder->DestroyCursor(m_cursor);
        delete m_decoder;
        m_stream->DestroyCursor(m_streamCursor);
        delete m_stream;
    }
    DecodedFile(const DecodedFile&) = delete;
    DecodedFile& operator=(const DecodedFile&) = delete;

    DecoderCursorInterface* operator->() const { return m_cursor; }
    DecoderCursorInterface* cursor() const { return m_cursor; }
    DecoderInterface* decoder() const { return m_decoder; }
    StreamCursorInterface* streamCursor() const { return m_streamCursor; }

    // Decodes until a call returns nothing, in calls of the given byte size.
    std::vector<int16_t> decodeAll(int callBytes = 4000, int limitBytes = 1 << 26)
    {
        std::vector<int16_t> samples;
        std::vector<char> buffer(static_cast<std::size_t>(callBytes));
        int total = 0;
        // The limit is tested before a call, so the total can pass it by up to one call's bytes.
        for (int got = 0; total < limitBytes && (got = m_cursor->Decode(buffer.data(), callBytes)) > 0;
             total += got)
        {
            const int16_t* values = reinterpret_cast<const int16_t*>(buffer.data());
            samples.insert(samples.end(), values, values + got / 2);
        }
        return samples;
    }

private:
    DecoderInterface* m_decoder;
    std::string m_bytes;
    StreamInterface* m_stream = nullptr;
    StreamCursorInterface* m_streamCursor = nullptr;
    DecoderCursorInterface* m_cursor = nullptr;
};

inline std::vector<int16_t> toSamples(const std::string& bytes)
{
    // An odd last byte is dropped; the bytes 34 12 (hex) give the sample 0x1234.
    std::vector<int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
}

// Index of the first differing sample, or -1 when both are equal.
inline long firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        if (a[i] != b[i])
            return static_cast<long>(i);
    }
    // When one run is the start of the other, the shorter length is the first difference.
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

} // namespace melto::test
