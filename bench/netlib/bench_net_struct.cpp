// One frame of replicated state for one peer: some members change, the delta
// is written for the peer and the packet is acknowledged. 64 members, as two
// structures of 32 (the most one structure declares).
#include "netlib/IRoomMatching.h"
#include "netlib/NetStruct.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{

class BenchRoom : public netlib::IRoomMatching
{
public:
    int32_t GetMemberId() override { return 1; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return true; }
    uint32_t GetRoomMask() override { return 0xF; } // members 1, 17, 33, 49
};

// Eight groups of a 17-bit integer, an 8-bit unsigned, a float and a bool.
struct CarState : netlib::NetStruct
{
    netlib::NetStructInt<17> position[8];
    netlib::NetStructUInt<8> gear[8];
    netlib::NetStructFloat speed[8];
    netlib::NetStructBool braking[8];

    CarState()
    {
        for (int i = 0; i < 8; ++i)
        {
            DeclareMember(&position[i]);
            DeclareMember(&gear[i]);
            DeclareMember(&speed[i]);
            DeclareMember(&braking[i]);
        }
    }
    void Change(uint32_t frame, uint32_t every)
    {
        for (uint32_t i = 0; i < 8; ++i)
        {
            if ((i + frame) % every == 0)
            {
                position[i].SetValue(int32_t(frame * 7 + i) % 60000 - 30000);
                gear[i].SetValue((frame + i) % 6);
                speed[i].SetValue(float(frame) * 0.5f + float(i));
                braking[i].SetValue((frame + i) % 2 == 0);
            }
        }
    }
};

// Changes one group in `every` of each structure, writes the delta for member
// 17 and acknowledges it.
void BM_NetStructDeltaPerFrame(benchmark::State& state)
{
    BenchRoom room;
    netlib::SetRoomMatching(&room);
    auto cars = std::make_unique<CarState[]>(2);
    for (int c = 0; c < 2; ++c)
    {
        cars[c].SetEnabled(true);
    }
    const uint32_t every = uint32_t(state.range(0));
    netlib::NetBitStream stream(1400);
    uint32_t frame = 0;
    int64_t bits = 0;
    for (auto _ : state)
    {
        ++frame;
        stream.Reset();
        for (int c = 0; c < 2; ++c)
        {
            cars[c].Change(frame, every);
            cars[c].Serialize(stream, 17, int32_t(frame & 0xFFFF));
        }
        for (int c = 0; c < 2; ++c)
        {
            cars[c].ProcessAcknowledgedPacket(17, int32_t(frame & 0xFFFF));
        }
        bits += stream.GetWriteCursor();
    }
    netlib::SetRoomMatching(nullptr);
    state.counters["bits/frame"] = double(bits) / double(state.iterations());
}
BENCHMARK(BM_NetStructDeltaPerFrame)->Arg(1)->Arg(4)->Arg(1000);

// The same 64 values copied whole, 4 bytes each.
void BM_MemcpyFrame(benchmark::State& state)
{
    uint8_t values[256], packet[256];
    std::memset(values, 0x3C, sizeof values);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(values);
        std::memcpy(packet, values, sizeof packet);
        benchmark::DoNotOptimize(packet);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame);

} // namespace
