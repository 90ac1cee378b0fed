// A million mixed fields written into and read back from a bit stream,
// against copying the same number of bytes in and out with memcpy.
#include "netlib/NetBitStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// Measures the cost of packing fields of odd bit widths by sending one fixed list of fields
// through the network bit stream, through a small hand-written packer and, as a byte count only,
// through memcpy. The list carries no type marks into the packed data, so writer and reader must
// walk it in the same order with the same widths. The packer's output is compared with the
// stream's once per run, which keeps the two doing equal work. A second pair of benchmarks does
// the same comparison for one byte array that starts off the byte grid.
enum class Kind
{
    Bit,
    Byte,
    U32,
    Bytes6,
};

// bits is the packed width and feeds TotalBits, so it has to agree with what is written: 1 for
// Bit, 48 for Bytes6. A Bytes6 field ignores value and sends kAddress.
struct Field
{
    Kind kind;
    uint32_t bits;
    uint32_t value;
};

// A multiple of the ten fields in a record, so the list ends at exactly this size; Fields adds
// whole records and would otherwise run past it.
constexpr size_t kFields = 1000000;

// A record of ten fields as a replicated structure lays them out (bits,
// narrow and wide integers, a 6-byte address), repeated with random values.
const std::vector<Field>& Fields()
{
    static const std::vector<Field> fields = [] {
        const Field record[] = {{Kind::Bit, 1, 0},     {Kind::Byte, 3, 0},    {Kind::Byte, 8, 0},
                                {Kind::U32, 17, 0},    {Kind::U32, 32, 0},    {Kind::Bit, 1, 0},
                                {Kind::Byte, 5, 0},    {Kind::Bytes6, 48, 0}, {Kind::U32, 16, 0},
                                {Kind::U32, 7, 0}};
        // The fixed seed gives the same values in every run.
        std::mt19937 random(11);
        std::vector<Field> out;
        out.reserve(kFields);
        while (out.size() < kFields)
        {
            for (Field field : record)
            {
                // All 32 random bits are kept, even for a 3-bit field, so cutting the value to its
                // width is left to the writers.
                field.value = uint32_t(random());
                out.push_back(field);
            }
        }
        return out;
    }();
    return fields;
}

uint64_t TotalBits()
{
    uint64_t bits = 0;
    for (const Field& field : Fields())
    {
        bits += field.bits;
    }
    return bits;
}

const uint8_t kAddress[6] = {0xE3, 0x1D, 192, 168, 0, 2};

void WriteFields(netlib::NetBitStream& stream)
{
    for (const Field& field : Fields())
    {
        switch (field.kind)
        {
        case Kind::Bit:
            stream.WriteBit(field.value);
            break;
        case Kind::Byte:
            stream.WriteByte(field.value, field.bits);
            break;
        case Kind::U32:
            stream.WriteU32(field.value, field.bits);
            break;
        case Kind::Bytes6:
            stream.WriteByteArray(kAddress, 6);
            break;
        }
    }
}

void BM_BitStreamWriteRead(benchmark::State& state)
{
    const std::vector<Field>& fields = Fields();
    // Rounded up to whole bytes. A record has 138 bits, so 100,000 records make 13,800,000 bits,
    // or 1,725,000 bytes with nothing left over.
    const uint32_t bytes = uint32_t((TotalBits() + 7) / 8);
    netlib::NetBitStream stream(bytes + 2);
    uint8_t back[6];
    for (auto _ : state)
    {
        stream.Reset();
        WriteFields(stream);
        // The sum may wrap, which is harmless for an unsigned type; it only makes the reads count
        // as used.
        uint32_t sum = 0;
        for (const Field& field : fields)
        {
            switch (field.kind)
            {
            case Kind::Bit:
                sum += stream.ReadBit();
                break;
            case Kind::Byte:
                sum += stream.ReadByte(field.bits);
                break;
            case Kind::U32:
                sum += stream.ReadU32(field.bits);
                break;
            case Kind::Bytes6:
                stream.ReadByteArray(back, 6);
                sum += back[5];
                break;
            }
        }
        benchmark::DoNotOptimize(sum);
        // Checked once after all the writes and reads of an iteration. The loop has to be left by
        // hand after SkipWithError.
        if (stream.GetError() != 0)
        {
            state.SkipWithError("the stream overflowed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fields.size()));
    // The packed size counts once per iteration although it is both written and read; the memcpy
    // benchmark counts the same way, so the rates compare.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_BitStreamWriteRead)->Unit(benchmark::kMillisecond);

// The same number of bytes copied into a buffer and back out.
void BM_MemcpyWriteRead(benchmark::State& state)
{
    const uint32_t bytes = uint32_t((TotalBits() + 7) / 8);
    std::vector<uint8_t> source(bytes, 0x5A), buffer(bytes), back(bytes);
    for (auto _ : state)
    {
        std::memcpy(buffer.data(), source.data(), bytes);
        // Makes the compiler treat the buffer as seen by others, so it cannot drop the first copy
        // or read the second one straight from source.
        benchmark::ClobberMemory();
        std::memcpy(back.data(), buffer.data(), bytes);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFields));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_MemcpyWriteRead)->Unit(benchmark::kMillisecond);

// The same fields through a plain packer with a 64-bit accumulator, in the
// stream's bit order (wide values as 8-bit pieces, least significant first),
// without the stream's bounds checks and error word.
class Accumulator
{
public:
    // The pointer is borrowed and no length is kept, so the caller must supply enough room.
    // Writing and reading share the position and the pending bits, so each direction needs its own
    // object.
    explicit Accumulator(uint8_t* bytes) : m_bytes(bytes) {}

    // Appends below the pending bits and sends out full bytes from the top. Put(5, 3) leaves 101
    // pending; Put(0x12, 8) then makes 0x512 with 11 bits, writes 0xA2 and keeps 010. The value
    // must have no bits above its width, or they would spoil the pending ones. At most 7 bits wait
    // between calls, so widths up to 57 fit.
    void Put(uint64_t value, uint32_t bits)
    {
        m_bits = m_bits << bits | value;
        m_count += bits;
        while (m_count >= 8)
        {
            m_count -= 8;
            m_bytes[m_at++] = uint8_t(m_bits >> m_count);
        }
    }
    // Pads the last bits with zeros on the right: a pending 010 becomes 0x40. It belongs once,
    // after the last Put. This field list ends on a whole byte, so nothing is added for it.
    void Flush()
    {
        if (m_count)
        {
            m_bytes[m_at++] = uint8_t(m_bits << (8 - m_count));
        }
    }
    // Loads bytes only until enough bits are there, so it does not read ahead. From 0xA2 0x40,
    // Get(3) returns 5 and Get(8) then returns 0x12. The mask removes bits that earlier calls
    // already returned.
    uint64_t Get(uint32_t bits)
    {
        while (m_count < bits)
        {
            m_bits = m_bits << 8 | m_bytes[m_at++];
            m_count += 8;
        }
        m_count -= bits;
        return (m_bits >> m_count) & ((uint64_t(1) << bits) - 1);
    }

private:
    uint8_t* m_bytes;
    uint64_t m_bits = 0;
    uint32_t m_count = 0;
    size_t m_at = 0;
};

// Reorders a value of 1 to 32 bits so that its lowest byte goes out first and a short top piece
// last. For 0x1ABCD in 17 bits the pieces are 0xCD, 0xAB and a single 1, giving 0x19B57.
uint64_t Pieces(uint32_t value, uint32_t bits)
{
    uint64_t wire = 0;
    for (uint32_t shift = 0; shift < bits; shift += 8)
    {
        uint32_t width = std::min(8u, bits - shift);
        wire = wire << width | ((value >> shift) & (0xFFu >> (8 - width)));
    }
    return wire;
}

void BM_AccumulatorWriteRead(benchmark::State& state)
{
    const std::vector<Field>& fields = Fields();
    const uint32_t bytes = uint32_t((TotalBits() + 7) / 8);
    std::vector<uint8_t> buffer(bytes + 8);
    bool checked = false;
    for (auto _ : state)
    {
        Accumulator writer(buffer.data());
        for (const Field& field : fields)
        {
            switch (field.kind)
            {
            case Kind::Bit:
                writer.Put(field.value != 0 ? 1 : 0, 1);
                break;
            case Kind::Byte:
                // Keeps the low bits only, as Put requires: for 3 bits the mask is 0xFF >> 5, or
                // 7.
                writer.Put(field.value & (0xFFu >> (8 - field.bits)), field.bits);
                break;
            case Kind::U32:
                writer.Put(Pieces(field.value, field.bits), field.bits);
                break;
            case Kind::Bytes6:
                for (uint8_t byte : kAddress)
                {
                    writer.Put(byte, 8);
                }
                break;
            }
        }
        writer.Flush();
        // One comparison per run is enough, since every iteration packs the same fields.
        if (!checked)
        {
            // Equal work: the packer lays out exactly the stream's bytes.
            netlib::NetBitStream stream(bytes + 2);
            WriteFields(stream);
            if (std::memcmp(stream.GetData(), buffer.data(), bytes) != 0)
            {
                state.SkipWithError("the packer's bytes differ from the stream's");
                break;
            }
            checked = true;
        }
        Accumulator reader(buffer.data());
        uint32_t sum = 0;
        for (const Field& field : fields)
        {
            switch (field.kind)
            {
            case Kind::Bytes6:
                for (int i = 0; i < 6; ++i)
                {
                    sum += uint32_t(reader.Get(8));
                }
                break;
            default:
                // Wide fields are summed in wire order, without undoing Pieces, so this sum is not
                // the one the stream benchmark gets.
                sum += uint32_t(reader.Get(field.bits));
                break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fields.size()));
}
BENCHMARK(BM_AccumulatorWriteRead)->Unit(benchmark::kMillisecond);

// A packet-sized byte array written and read 3 bits off the byte grid, and
// the same bytes copied in and out with memcpy.
constexpr uint32_t kPayload = 1400;

void BM_BitStreamUnalignedBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(kPayload, 0x5A), back(kPayload);
    netlib::NetBitStream stream(kPayload + 2);
    for (auto _ : state)
    {
        stream.Reset();
        // Three bits in front make every payload byte straddle two bytes of the stream. The whole
        // takes 11,203 bits, or 1,401 bytes, within the 1,402 given. The same three bits must be
        // read first.
        stream.WriteByte(5, 3);
        stream.WriteByteArray(source.data(), kPayload);
        stream.ReadByte(3);
        stream.ReadByteArray(back.data(), kPayload);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_BitStreamUnalignedBytes);

void BM_MemcpyPayload(benchmark::State& state)
{
    std::vector<uint8_t> source(kPayload, 0x5A), buffer(kPayload + 2), back(kPayload);
    for (auto _ : state)
    {
        // Clears a buffer of the stream's size, 1,402 bytes, in every iteration before the two
        // copies, and that time is counted.
        std::memset(buffer.data(), 0, buffer.size());
        std::memcpy(buffer.data(), source.data(), kPayload);
        benchmark::ClobberMemory();
        std::memcpy(back.data(), buffer.data(), kPayload);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}
BENCHMARK(BM_MemcpyPayload);

} // namespace
