// A block of ActionScript 3 byte code (the DoABC tag's payload): the seven
// constant pools, the method signatures and bodies (each method an
// as_3_function), metadata, instances, classes and scripts.
//
// The block comes from the movie, so nothing in it is trusted: every count is
// bounded by the bytes left, every index that the reader itself follows is
// checked (a method body naming no method is read and dropped), and all the
// variable-length records of the published format are consumed so that the
// sections after them are read from the right place. Consumers look indices
// up through the checked accessors below, which answer a miss with null.
#pragma once

#include "flash/base/container.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"

#include <cstdint>

namespace flint
{

class player;
class stream;
class as_3_function;

// A cursor over the block's bytes. Reads past the end deliver zeros and set
// the overrun flag, so a truncated block ends its loops instead of reading
// memory it does not own.
class abc_input
{
public:
    abc_input(const std::uint8_t* data, int size) : m_data(data), m_size(size) {}

    std::uint8_t read_u8();
    std::uint16_t read_u16();
    double read_double();
    // The format's variable-length integer: 1 to 5 bytes, low group first.
    std::uint32_t read_vu32();
    // A varint used as a count or index: values above INT_MAX become -1.
    int read_index();
    // A count of records that take at least min_bytes each, bounded by the
    // bytes left (a larger count cannot be honest).
    int read_count(int min_bytes);
    // Copies length bytes (bounded by what is left) into the text.
    void read_text(int length, rt_string* out);
    // Moves past length bytes, bounded by the end.
    const std::uint8_t* take(int length, int* taken);

    int position() const { return m_pos; }
    int remaining() const { return m_size - m_pos; }
    bool overrun() const { return m_overrun; }
    void mark_overrun() { m_overrun = true; }

private:
    const std::uint8_t* m_data;
    int m_size;
    int m_pos = 0;
    bool m_overrun = false;
};

struct namespac
{
    int m_kind = 0;
    int m_name = 0;
};

struct multiname
{
    enum kind
    {
        QNAME = 0x07,
        QNAME_A = 0x0D,
        RTQNAME = 0x0F,
        RTQNAME_A = 0x10,
        RTQNAME_L = 0x11,
        RTQNAME_LA = 0x12,
        MULTINAME = 0x09,
        MULTINAME_A = 0x0E,
        MULTINAME_L = 0x1B,
        MULTINAME_LA = 0x1C,
        TYPE_NAME = 0x1D,
    };
    int m_kind = 0;
    int m_flags = 0;
    int m_ns = 0;
    int m_ns_set = 0;
    int m_name = 0;
    // The parameters of a parameterised type name (its m_name is the base
    // multiname's index).
    array<int> m_params;
};

struct option_detail
{
    int m_value = 0;
    std::uint8_t m_kind = 0;
};

class abc_def;

// Metadata is consumed but nothing uses it.
class metadata_info : public ref_counted
{
public:
    void read(abc_input* in, abc_def* block);
};

class traits_info : public ref_counted
{
public:
    enum kind
    {
        SLOT = 0,
        METHOD = 1,
        GETTER = 2,
        SETTER = 3,
        CLASS = 4,
        FUNCTION = 5,
        CONST = 6,
    };
    enum attribute
    {
        ATTR_FINAL = 0x1,
        ATTR_OVERRIDE = 0x2,
        ATTR_METADATA = 0x4,
    };
    void read(abc_input* in, abc_def* block);

    int m_name = 0;
    std::uint8_t m_kind = 0;
    std::uint8_t m_attr = 0;
    // Slot and const traits.
    int m_slot_id = 0;
    int m_type_name = 0;
    int m_vindex = 0;
    std::uint8_t m_vkind = 0;
    // Method, getter, setter, class and function traits: the slot or
    // dispatch id goes in m_slot_id, the method/class/function in m_index.
    int m_index = 0;
    array<int> m_metadata;
};

class except_info : public ref_counted
{
public:
    void read(abc_input* in, abc_def* block);
    int m_from = 0;
    int m_to = 0;
    int m_target = 0;
    int m_exc_type = 0;
    int m_var_name = 0;
};

class instance_info : public ref_counted
{
public:
    enum flag
    {
        CLASS_SEALED = 0x01,
        CLASS_FINAL = 0x02,
        CLASS_INTERFACE = 0x04,
        CLASS_PROTECTED_NS = 0x08,
    };
    void read(abc_input* in, abc_def* block);
    int m_name = 0;
    int m_super_name = 0;
    std::uint8_t m_flags = 0;
    int m_protected_ns = 0;
    array<int> m_interfaces;
    int m_iinit = 0;
    array<smart_ptr<traits_info>> m_traits;
};

class class_info : public ref_counted
{
public:
    void read(abc_input* in, abc_def* block);
    int m_cinit = 0;
    array<smart_ptr<traits_info>> m_traits;
};

class script_info : public ref_counted
{
public:
    void read(abc_input* in, abc_def* block);
    int m_init = 0;
    array<smart_ptr<traits_info>> m_traits;
};

// Reads a trait list (count, then the traits) into the array.
void read_traits(abc_input* in, abc_def* block, array<smart_ptr<traits_info>>* traits);

class abc_def : public ref_counted
{
public:
    // The player is given to the functions the block makes; the block does
    // not keep it.
    explicit abc_def(player* owner);
    ~abc_def() override;

    // Reads the block from the stream's position to the end of the open tag
    // (to the end of the input when no tag is open).
    void read(stream* in);
    // Reads the block from bytes; false when the bytes ended before the last
    // section did (what was read stays).
    bool read(const void* data, int size);
    void read_cpool(abc_input* in);

    // The first instance record, whatever the name; null when there is none.
    instance_info* find_instance(const rt_string& name) const;
    // The initialiser of find_instance's record; null when there is none.
    as_3_function* get_class_constructor(const rt_string& name) const;

    // Checked pool look-ups: null (or false) for an index outside the pool.
    const rt_string* get_string(int index) const;
    bool get_integer(int index, int* value) const;
    bool get_uinteger(int index, unsigned int* value) const;
    bool get_double(int index, double* value) const;
    const namespac* get_namespace(int index) const;
    const multiname* get_multiname(int index) const;
    // The name string of a multiname; null when either index misses.
    const rt_string* get_multiname_name(int index) const;
    as_3_function* get_method(int index) const;

    player* get_player() const;

    array<int> m_integer;
    array<unsigned int> m_uinteger;
    array<double> m_double;
    array<rt_string> m_string;
    array<namespac> m_namespace;
    array<array<int>> m_ns_set;
    array<multiname> m_multiname;

    array<smart_ptr<as_3_function>> m_method;
    array<smart_ptr<metadata_info>> m_metadata;
    array<smart_ptr<instance_info>> m_instance;
    array<smart_ptr<class_info>> m_class;
    array<smart_ptr<script_info>> m_script;

private:
    weak_ptr<player> m_player;
};

} // namespace flint
