// A million mixed fields written into and read back from a bit stream,
// against copying the same number of bytes in and out with memcpy.
#include "netlib/NetBitStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

enum class Kind
{
    Bit,
    Byte,
    U32,
    Bytes6,
};

struct Field
{
    Kind kind;
    uint32_t bits;
    uint32_t value;
};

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
        std::mt19937 random(11);
        std::vector<Field> out;
        out.reserve(kFields);
        while (out.size() < kFields)
        {
            for (Field field : record)
            {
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

void BM_BitStreamWriteRead(benchmark::State& state)
{
    const std::vector<Field>& fields = Fields();
    const uint32_t bytes = uint32_t((TotalBits() + 7) / 8);
    netlib::NetBitStream stream(bytes + 2);
    const uint8_t address[6] = {0xE3, 0x1D, 192, 168, 0, 2};
    uint8_t back[6];
    for (auto _ : state)
    {
        stream.Reset();
        for (const Field& field : fields)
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
                stream.WriteByteArray(address, 6);
                break;
            }
        }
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
        if (stream.GetError() != 0)
        {
            state.SkipWithError("the stream overflowed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fields.size()));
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
        benchmark::ClobberMemory();
        std::memcpy(back.data(), buffer.data(), bytes);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFields));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_MemcpyWriteRead)->Unit(benchmark::kMillisecond);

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
