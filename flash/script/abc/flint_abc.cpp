/*
 * Decodes an ActionScript 3 byte code block into the tables of abc_def. The stream form of
 * abc_def::read collects the bytes and hands them to the byte form, which runs one abc_input
 * cursor over them: pools, method signatures, metadata, instances, classes, scripts, then bodies.
 * The records share that cursor and each moves it past its own fields, so a field left out or read
 * out of order would misplace the sections that follow. Running out of bytes sets a flag that
 * stays set, tested between bodies and at the end. Indices are stored as read and checked when
 * they are looked up.
 */
#include "flash/script/abc/flint_abc.h"

#include "flash/base/membuf.h"
#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/script/abc/flint_avm2.h"
#include "flash/script/flint_player.h"

#include <bit>
#include <climits>
#include <cstring>

namespace flint
{

// At the end the position stays put and the answer is 0. A zero byte has no continuation bit, so a
// varint cut short ends there, and the flag stays set for callers that test overrun().
std::uint8_t abc_input::read_u8()
{
    if (m_pos >= m_size)
    {
        m_overrun = true;
        return 0;
    }
    return m_data[m_pos++];
}

std::uint16_t abc_input::read_u16()
{
    // The low byte is read in a statement of its own because the order in which the two sides of |
    // are evaluated is not fixed. Bytes 0x10 0x2E give 0x2E10.
    const std::uint16_t low = read_u8();
    return static_cast<std::uint16_t>(low | (read_u8() << 8));
}

double abc_input::read_double()
{
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits |= static_cast<std::uint64_t>(read_u8()) << (8 * k);
    return std::bit_cast<double>(bits);
}

std::uint32_t abc_input::read_vu32()
{
    // Seven bits per byte, low group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. A fifth byte is
    // shifted by 28, so just its low four bits fit in the 32, and the loop stops there even if its
    // top bit is set.
    std::uint32_t value = 0;
    for (int k = 0; k < 5; ++k)
    {
        const std::uint32_t byte = read_u8();
        value |= (byte & 0x7F) << (7 * k);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

int abc_input::read_index()
{
    const std::uint32_t value = read_vu32();
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

int abc_input::read_count(int min_bytes)
{
    const int count = read_index();
    if (count < 0)
        return 0;
    // With 10 bytes left and records of at least 4, a count of 5 is cut to 2 and marked as an
    // overrun. Callers size their arrays by this answer, so memory stays in proportion to the
    // input.
    const int bound = remaining() / (min_bytes > 0 ? min_bytes : 1);
    if (count <= bound)
        return count;
    m_overrun = true;
    return bound;
}

void abc_input::read_text(int length, rt_string* out)
{
    int taken = 0;
    const std::uint8_t* bytes = take(length, &taken);
    if (out->resize(taken) && taken > 0)
        std::memcpy(out->data(), bytes, static_cast<std::size_t>(taken));
}

// The answer points into the block's own bytes and holds only while they do; *taken, not length,
// says how many may be read from it. A negative length, such as the -1 of read_index, counts as 0.
const std::uint8_t* abc_input::take(int length, int* taken)
{
    if (length < 0)
        length = 0;
    if (length > remaining())
    {
        m_overrun = true;
        length = remaining();
    }
    const std::uint8_t* start = m_data + m_pos;
    m_pos += length;
    *taken = length;
    return start;
}

namespace
{

// Fills an array of indices: a count, then that many varints.
void read_index_list(abc_input* in, array<int>* list)
{
    const int count = in->read_count(1);
    list->resize(count);
    for (int k = 0; k < list->size(); ++k)
        (*list)[k] = in->read_index();
}

// Resizes an array of strong references to exactly count entries.
template <class T> void resize_refs(array<smart_ptr<T>>* refs, int count)
{
    // Entries past count are cleared before the array shrinks, so their references are dropped
    // here and do not depend on what resize does with the cut tail.
    for (int k = count; k < refs->size(); ++k)
        (*refs)[k] = nullptr;
    refs->resize(count);
}

} // namespace

void metadata_info::read(abc_input* in, abc_def*)
{
    // Name, item count, then the keys and the values: nothing reads them,
    // but they must be consumed for the sections that follow.
    in->read_index();
    // An item is a key and a value of at least a byte each, so items is at most half the bytes
    // left and 2 * items cannot overflow.
    const int items = in->read_count(2);
    for (int k = 0; k < 2 * items; ++k)
        in->read_index();
}

void traits_info::read(abc_input* in, abc_def*)
{
    m_name = in->read_index();
    // The low four bits are the kind, the high four the attributes: 0x46 is a CONST with
    // ATTR_METADATA.
    const std::uint8_t kind_byte = in->read_u8();
    m_kind = kind_byte & 0x0F;
    m_attr = kind_byte >> 4;
    switch (m_kind)
    {
    case SLOT:
    case CONST:
        m_slot_id = in->read_index();
        m_type_name = in->read_index();
        m_vindex = in->read_index();
        // The kind byte of the value is in the block only when the value index is not 0; reading
        // it regardless would take the first byte of what follows.
        if (m_vindex != 0)
            m_vkind = in->read_u8();
        break;
    case METHOD:
    case GETTER:
    case SETTER:
    case CLASS:
    case FUNCTION:
        m_slot_id = in->read_index();
        m_index = in->read_index();
        break;
    default:
        break;
    }
    if (m_attr & ATTR_METADATA)
        read_index_list(in, &m_metadata);
}

void read_traits(abc_input* in, abc_def* block, array<smart_ptr<traits_info>>* traits)
{
    // A trait takes at least its name and kind byte.
    const int count = in->read_count(2);
    resize_refs(traits, count);
    for (int k = 0; k < traits->size(); ++k)
    {
        (*traits)[k] = new traits_info();
        (*traits)[k]->read(in, block);
    }
}

void except_info::read(abc_input* in, abc_def*)
{
    m_from = in->read_index();
    m_to = in->read_index();
    m_target = in->read_index();
    m_exc_type = in->read_index();
    m_var_name = in->read_index();
}

void instance_info::read(abc_input* in, abc_def* block)
{
    m_name = in->read_index();
    m_super_name = in->read_index();
    m_flags = in->read_u8();
    if (m_flags & CLASS_PROTECTED_NS)
        m_protected_ns = in->read_index();
    read_index_list(in, &m_interfaces);
    m_iinit = in->read_index();
    read_traits(in, block, &m_traits);
}

void class_info::read(abc_input* in, abc_def* block)
{
    m_cinit = in->read_index();
    read_traits(in, block, &m_traits);
}

void script_info::read(abc_input* in, abc_def* block)
{
    m_init = in->read_index();
    read_traits(in, block, &m_traits);
}

abc_def::abc_def(player* owner) : m_player(owner) {}

abc_def::~abc_def() = default;

player* abc_def::get_player() const
{
    return m_player.get_ptr();
}

void abc_def::read_cpool(abc_input* in)
{
    // Each pool: a count c; when c is not 0, entry 0 is implicit and entries
    // 1 to c-1 follow. The bound on c allows for the implicit entry.
    auto pool_count = [in](int min_bytes)
    {
        const int count = in->read_index();
        if (count <= 0)
            return 0;
        // The + 1 is the implicit entry: with 9 bytes left and doubles of 8, the bound is 2, entry
        // 0 and one that is read.
        const int bound = in->remaining() / min_bytes + 1;
        if (count <= bound)
            return count;
        in->mark_overrun();
        return bound;
    };

    int n = pool_count(1);
    m_integer.resize(n);
    // Uses read_vu32 and not read_index, which would turn every value above INT_MAX into -1; the
    // cast keeps the bits, so 0xFFFFFFFE becomes -2.
    for (int k = 0; k < m_integer.size(); ++k)
        m_integer[k] = k == 0 ? 0 : static_cast<int>(in->read_vu32());

    n = pool_count(1);
    m_uinteger.resize(n);
    for (int k = 0; k < m_uinteger.size(); ++k)
        m_uinteger[k] = k == 0 ? 0 : in->read_vu32();

    n = pool_count(8);
    m_double.resize(n);
    for (int k = 0; k < m_double.size(); ++k)
        m_double[k] = k == 0 ? 0.0 : in->read_double();

    n = pool_count(1);
    m_string.resize(n);
    for (int k = 1; k < m_string.size(); ++k)
        in->read_text(in->read_index(), &m_string[k]);

    n = pool_count(2);
    m_namespace.resize(n);
    for (int k = 1; k < m_namespace.size(); ++k)
    {
        m_namespace[k].m_kind = in->read_u8();
        m_namespace[k].m_name = in->read_index();
    }

    n = pool_count(1);
    m_ns_set.resize(n);
    for (int k = 1; k < m_ns_set.size(); ++k)
        read_index_list(in, &m_ns_set[k]);

    n = pool_count(1);
    m_multiname.resize(n);
    for (int k = 1; k < m_multiname.size(); ++k)
    {
        multiname& entry = m_multiname[k];
        entry.m_kind = in->read_u8();
        switch (entry.m_kind)
        {
        case multiname::QNAME:
        case multiname::QNAME_A:
            entry.m_ns = in->read_index();
            entry.m_name = in->read_index();
            break;
        case multiname::RTQNAME:
        case multiname::RTQNAME_A:
            entry.m_name = in->read_index();
            break;
        case multiname::MULTINAME:
        case multiname::MULTINAME_A:
            entry.m_name = in->read_index();
            entry.m_ns_set = in->read_index();
            break;
        case multiname::MULTINAME_L:
        case multiname::MULTINAME_LA:
            entry.m_ns_set = in->read_index();
            break;
        case multiname::TYPE_NAME:
            entry.m_name = in->read_index();
            read_index_list(in, &entry.m_params);
            break;
        default:
            // RTQNameL/LA carry nothing; unknown kinds have no defined operands.
            break;
        }
    }
}

void abc_def::read(stream* in)
{
    int end = in->get_tag_end_position();
    if (end == INT_MAX)
    {
        rt_file* file = in->get_underlying_stream();
        const int here = file->get_position();
        file->go_to_end();
        end = file->get_position();
        file->set_position(here);
    }
    const int size = end - in->get_position();
    if (size <= 0)
        return;
    // The tag's length comes from the movie: the buffer grows (doubling from
    // 64 KB) only as the input really delivers bytes, so a length far past
    // the file's end costs no more than twice what the file holds.
    constexpr int first_chunk = 64 * 1024;
    membuf bytes;
    int taken = 0;
    while (taken < size)
    {
        // For 200 KB the steps are 64, 64 and 72 KB. Comparing size - taken with step, not taken +
        // step with size, avoids a sum that could overflow for sizes near INT_MAX.
        const int step = taken > first_chunk ? taken : first_chunk;
        const int want = size - taken < step ? size - taken : step;
        if (!bytes.resize(taken + want))
        {
            log_error("ABC block of %d bytes: out of memory\n", size);
            return;
        }
        const int got = in->read_bytes(static_cast<std::uint8_t*>(bytes.data()) + taken, want);
        taken += got > 0 ? got : 0;
        if (got < want)
            break;
    }
    // The last step may have delivered less than it asked for; the tail is cut so that the parser
    // sees only bytes that were read.
    bytes.resize(taken);
    read(bytes.data(), bytes.size());
}

bool abc_def::read(const void* data, int size)
{
    abc_input input(static_cast<const std::uint8_t*>(data), size);
    abc_input* in = &input;

    in->read_u16(); // minor version
    in->read_u16(); // major version
    read_cpool(in);

    // A signature takes at least 4 bytes (parameter count, return type, name
    // and flags).
    int count = in->read_count(4);
    resize_refs(&m_method, count);
    for (int k = 0; k < m_method.size(); ++k)
    {
        // The function gets its index in m_method, the number by which instances and bodies refer
        // to it. Its signature is read here; the code comes in the last section, which needs the
        // function to exist already.
        m_method[k] = new as_3_function(this, k, get_player());
        m_method[k]->read(in);
    }

    count = in->read_count(2);
    resize_refs(&m_metadata, count);
    for (int k = 0; k < m_metadata.size(); ++k)
    {
        m_metadata[k] = new metadata_info();
        m_metadata[k]->read(in, this);
    }

    // An instance and its class record take at least 6 and 2 bytes.
    count = in->read_count(8);
    // One count serves both arrays: all instance records come first, then as many class records,
    // and entry k of each belongs to the same class.
    resize_refs(&m_instance, count);
    resize_refs(&m_class, count);
    for (int k = 0; k < m_instance.size(); ++k)
    {
        m_instance[k] = new instance_info();
        m_instance[k]->read(in, this);
    }
    for (int k = 0; k < m_class.size(); ++k)
    {
        m_class[k] = new class_info();
        m_class[k]->read(in, this);
    }

    count = in->read_count(2);
    resize_refs(&m_script, count);
    for (int k = 0; k < m_script.size(); ++k)
    {
        m_script[k] = new script_info();
        m_script[k]->read(in, this);
    }

    // A body takes at least 8 bytes, its method index included.
    count = in->read_count(8);
    // Past the end each read gives 0, so without the overrun test the loop would go on to take
    // method index 0 and replace that function's body with an empty one.
    for (int k = 0; k < count && !in->overrun(); ++k)
    {
        const int method = in->read_index();
        if (as_3_function* function = get_method(method))
            function->read_body(in);
        else
        {
            log_error("ABC method body for method %d, which the block does not have; skipped\n", method);
            as_3_function::skip_body(in, this);
        }
    }
    if (in->overrun())
        log_error("ABC block ends before its last section\n");
    return !in->overrun();
}

instance_info* abc_def::find_instance(const rt_string&) const
{
    return m_instance.size() > 0 ? m_instance[0].get_ptr() : nullptr;
}

as_3_function* abc_def::get_class_constructor(const rt_string& name) const
{
    const instance_info* info = find_instance(name);
    return info ? get_method(info->m_iinit) : nullptr;
}

const rt_string* abc_def::get_string(int index) const
{
    return index >= 0 && index < m_string.size() ? &m_string[index] : nullptr;
}

bool abc_def::get_integer(int index, int* value) const
{
    // A miss leaves *value untouched. An empty pool misses even for index 0; otherwise index 0
    // answers with the implicit entry.
    if (index < 0 || index >= m_integer.size())
        return false;
    *value = m_integer[index];
    return true;
}

bool abc_def::get_uinteger(int index, unsigned int* value) const
{
    if (index < 0 || index >= m_uinteger.size())
        return false;
    *value = m_uinteger[index];
    return true;
}

bool abc_def::get_double(int index, double* value) const
{
    if (index < 0 || index >= m_double.size())
        return false;
    *value = m_double[index];
    return true;
}

const namespac* abc_def::get_namespace(int index) const
{
    return index >= 0 && index < m_namespace.size() ? &m_namespace[index] : nullptr;
}

const multiname* abc_def::get_multiname(int index) const
{
    return index >= 0 && index < m_multiname.size() ? &m_multiname[index] : nullptr;
}

const rt_string* abc_def::get_multiname_name(int index) const
{
    const multiname* entry = get_multiname(index);
    return entry ? get_string(entry->m_name) : nullptr;
}

as_3_function* abc_def::get_method(int index) const
{
    return index >= 0 && index < m_method.size() ? m_method[index].get_ptr() : nullptr;
}

} // namespace flint
