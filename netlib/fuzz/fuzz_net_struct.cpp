// A peer's bytes loaded as replicated-structure deltas: every member kind,
// and an array of the room's member records.
#include "netlib/NetStruct.h"

#include <cstddef>
#include <cstdint>

namespace
{

// Takes one member of each kind. DeclareMember gets the address of each, so a member that is not
// declared in the constructor would not take part in Load and Erase.
struct EveryKind : netlib::NetStruct
{
    netlib::NetStructInt<6> small;
    netlib::NetStructInt<32> wide;
    netlib::NetStructUInt<5> count;
    netlib::NetStructFloat speed;
    netlib::NetStructBool flag;
    netlib::NetStructString<16> name;
    netlib::NetStructByteArray<64> attribute;
    netlib::NetStructNetworkId address;
    EveryKind()
    {
        DeclareMember(&small), DeclareMember(&wide), DeclareMember(&count), DeclareMember(&speed);
        DeclareMember(&flag), DeclareMember(&name), DeclareMember(&attribute), DeclareMember(&address);
    }
};

struct MemberInfo : netlib::NetStruct
{
    netlib::NetStructInt<32> memberId{-1};
    netlib::NetStructUInt<8> team;
    netlib::NetStructByteArray<64> attribute;
    MemberInfo() { DeclareMember(&memberId), DeclareMember(&team), DeclareMember(&attribute); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The limit equals the stream's capacity, so SetBuffer, which refuses more bytes than the
    // stream can hold, takes each input that gets past here.
    if (size > 1400)
    {
        return 0;
    }
    netlib::NetBitStream stream(1400);
    stream.SetBuffer(data, uint32_t(size));
    EveryKind record;
    record.Load(stream, 17, 0);
    record.Erase(stream);
    // Built once and kept across inputs, unlike record, which is new for each. It loads from the
    // same stream, after the record.
    static netlib::NetStructArray<MemberInfo, 32> table;
    table.Load(stream, 17, 0);
    table.Erase(stream);
    if (record.attribute.GetBufferSize() > 64)
    {
        __builtin_trap();
    }
    return 0;
}
