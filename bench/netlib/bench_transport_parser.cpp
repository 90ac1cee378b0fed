// The receive path's packet walk over one 4 KB datagram, against copying
// the same datagram with memcpy: the parser should cost no more than about
// twice the copy that any receive path makes anyway.
#include "netlib/CTransport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

// A datagram filled with packets of the given payload size.
std::vector<uint8_t> Datagram(int32_t payloadSize)
{
    std::vector<uint8_t> datagram;
    uint8_t packet[netlib::kTransportMaxPacket];
    std::vector<uint8_t> payload(size_t(payloadSize), 0x5A);
    while (datagram.size() + size_t(payloadSize) + 8 <= size_t(netlib::kTransportMaxPacket))
    {
        int32_t length = netlib::WriteTransportPacket(packet, 6, payload.data(), payloadSize);
        datagram.insert(datagram.end(), packet, packet + length);
    }
    return datagram;
}

void Sum(void* context, uint8_t type, const uint8_t* payload, int32_t length)
{
    *static_cast<size_t*>(context) += size_t(length) + payload[0] + type;
}

void BM_ParseDatagram(benchmark::State& state)
{
    std::vector<uint8_t> datagram = Datagram(int32_t(state.range(0)));
    for (auto _ : state)
    {
        size_t sum = 0;
        benchmark::DoNotOptimize(netlib::ParseTransportPackets(datagram.data(), datagram.size(), &Sum, &sum));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datagram.size()));
}

void BM_CopyDatagram(benchmark::State& state)
{
    std::vector<uint8_t> datagram = Datagram(int32_t(state.range(0)));
    std::vector<uint8_t> copy(datagram.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), datagram.data(), datagram.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datagram.size()));
}

// One full packet, 16 packets of 248 bytes, 64 of 56 bytes.
BENCHMARK(BM_ParseDatagram)->Arg(4088)->Arg(248)->Arg(56);
BENCHMARK(BM_CopyDatagram)->Arg(4088)->Arg(248)->Arg(56);

} // namespace
