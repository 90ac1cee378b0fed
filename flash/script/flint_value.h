// The script value: undefined, a boolean, a number, a string (shared or
// owned), an object reference (null included) or a getter/setter property.
// A value owns what it holds through reference counts; conversions never
// fail and fall back to NaN, false, "undefined", "null" or the empty text.
#pragma once

#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"

#include <cstdint>
#include <cstring>

namespace flint
{

class as_object;
class as_function;
class as_property;
class as_environment;
struct fn_call;

using as_c_function_ptr = void (*)(const fn_call& call);

// Reads the whole text as a C number (leading white space allowed, trailing
// characters not, the empty text fails). True when it was a number.
bool string_to_number(double* result, const char* text);
// The same rules for a decimal integer; values beyond 32 bits saturate.
bool string_to_number(int* result, const char* text);

// A reference-counted string shared by several values.
class as_string : public ref_counted
{
public:
    explicit as_string(const char* text) : m_string(text) {}
    explicit as_string(const rt_string& text) : m_string(text) {}
    rt_string m_string;
};

class as_value
{
public:
    enum type : std::int8_t
    {
        // The kinds that hold no reference come first, so that one compare
        // tells a value the hot paths copy and drop without a call.
        UNDEFINED = 0,
        BOOLEAN = 1,
        NUMBER = 2,
        // An interned string: its text lives as long as the player.
        CONSTANT_STRING = 3,
        // A string shared with other values through its owner's count.
        SHARED_STRING = 4,
        STRING = 5,
        OBJECT = 6,
        PROPERTY = 7,
    };
    enum flag : std::uint8_t
    {
        DONT_ENUM = 1,
        DONT_DELETE = 2,
        READ_ONLY = 4,
    };

    // Both words of the payload are cleared: gcc, seeing the constructor and
    // the destructor together, cannot tell that an owner is only read for a
    // shared string, and warns of an uninitialised read.
    as_value()
    {
        m_shared = {nullptr, nullptr};
        m_object = nullptr;
    }
    // An interned string (constant flag set), held without copying.
    struct constant_string_tag
    {
    };
    as_value(constant_string_tag, const rt_string* text) : m_type(CONSTANT_STRING) { m_shared = {text, nullptr}; }
    // The null object, built inline.
    struct null_tag
    {
    };
    explicit as_value(null_tag) : m_type(OBJECT) { m_object = nullptr; }
    as_value(bool value) : m_type(BOOLEAN) { m_bool = value; }
    as_value(double value) : m_type(NUMBER) { m_number = value; }
    as_value(int value) : m_type(NUMBER) { m_number = value; }
    as_value(const char* text);
    as_value(const wchar_t* text);
    as_value(as_object* object);
    as_value(const as_value& other)
    {
        m_object = nullptr;
        if (other.is_plain())
            copy_plain(other);
        else
            assign(other);
    }
    ~as_value()
    {
        if (holds_refs())
            drop_refs();
    }

    as_value& operator=(const as_value& other)
    {
        // Undefined, booleans and numbers hold no references: the hot path
        // of the interpreter copies them without a call.
        if (!holds_refs() && other.is_plain())
        {
            copy_plain(other);
            return *this;
        }
        return assign(other);
    }

    type get_type() const { return static_cast<type>(m_type); }
    bool is_undefined() const { return m_type == UNDEFINED; }
    bool is_bool() const { return m_type == BOOLEAN; }
    bool is_number() const { return m_type == NUMBER; }
    bool is_string() const { return m_type >= CONSTANT_STRING && m_type <= STRING; }
    // A string held without a copy of its text (see set_constant_string).
    bool is_constant_string() const { return m_type == CONSTANT_STRING; }
    // A value that holds no reference (undefined, a boolean, a number or an
    // interned string): its copies and its destructor call nothing.
    bool is_plain_value() const { return is_plain(); }
    bool is_object() const { return m_type == OBJECT; }
    bool is_property() const { return m_type == PROPERTY; }
    bool is_null() const { return m_type == OBJECT && m_object == nullptr; }
    bool is_function() const;

    std::uint8_t get_flags() const { return m_flags; }
    void set_flags(std::uint8_t flags) { m_flags = flags; }
    bool is_read_only() const { return (m_flags & READ_ONLY) != 0; }
    bool is_enumerable() const { return (m_flags & DONT_ENUM) == 0; }

    void set_undefined()
    {
        if (holds_refs())
            drop_refs();
        m_type = UNDEFINED;
    }
    void set_bool(bool value)
    {
        if (holds_refs())
            drop_refs();
        m_type = BOOLEAN;
        m_bool = value;
    }
    void set_double(double value)
    {
        if (holds_refs())
            drop_refs();
        m_type = NUMBER;
        m_number = value;
    }
    void set_int(int value) { set_double(value); }
    void set_string(const char* text);
    void set_string(as_string* shared);
    void set_tu_string(const rt_string& text);
    // An interned string (constant flag set), held without copying.
    void set_constant_string(const rt_string* text)
    {
        if (holds_refs())
            drop_refs();
        m_type = CONSTANT_STRING;
        m_shared.text = text;
        m_shared.owner = nullptr;
    }
    void set_as_object(as_object* object);
    void set_as_c_function(as_c_function_ptr callback);
    // Binds a property value to an object (null unbinds it).
    void set_property_target(as_object* target);
    // Makes this value an unbound property.
    void set_property(as_property* property);

    // The object of an object value (null for every other kind).
    as_object* to_object() const { return m_type == OBJECT ? m_object : nullptr; }
    as_function* to_function() const;
    as_property* to_property() const { return m_type == PROPERTY ? m_property.property : nullptr; }
    as_object* get_property_target() const { return m_type == PROPERTY ? m_property.target : nullptr; }

    // Numbers and booleans, most of what scripts convert, inline.
    double to_number() const { return m_type == NUMBER ? m_number : to_number_other(); }
    bool to_bool() const
    {
        return m_type == BOOLEAN ? m_bool : m_type == NUMBER ? m_number != 0 : to_bool_other();
    }
    // The text of the value, written into the buffer unless the value is a
    // string, whose own text is returned.
    const rt_string& to_string(rt_string& buffer) const;
    // The text of a string value; the empty text for every other kind.
    const char* to_string() const;
    const rt_string& to_tu_string() const
    {
        return m_type == CONSTANT_STRING || m_type == SHARED_STRING ? *m_shared.text : to_tu_string_other();
    }
    // Debugging form: strings as text, objects as their address.
    const char* to_xstring() const;
    const char* _typeof() const;

    bool operator==(const as_value& other) const;
    bool operator!=(const as_value& other) const { return !(*this == other); }

    bool is_instance_of(const as_function* constructor) const;
    // Member access on any value: primitives answer their built-in methods.
    bool get_member(const rt_stringi& name, as_value* result) const;

    // The getter's result of a property value (undefined without a getter).
    void get_property(as_value* result) const;
    void get_property(const as_value& this_value, as_value* result) const;
    void set_property_value(const as_value& value) const;

private:
    double to_number_other() const;
    bool to_bool_other() const;
    const rt_string& to_tu_string_other() const;
    void drop_refs();
    as_value& assign(const as_value& other);
    bool is_scalar() const { return m_type <= NUMBER; }
    // Interned strings are held without an owner: like numbers, such values
    // hold no reference and copy as they are.
    bool is_plain() const { return m_type <= CONSTANT_STRING; }
    bool holds_refs() const { return !is_plain(); }
    void copy_plain(const as_value& other)
    {
        m_type = other.m_type;
        m_flags = other.m_type == UNDEFINED ? 0 : other.m_flags;
        // The whole payload, whatever of it the kind uses: two moves, no
        // branch on the kind.
        std::memcpy(static_cast<void*>(&m_shared), static_cast<const void*>(&other.m_shared), sizeof m_shared);
    }

    // Kept wider than a byte: stores through a char type may alias any
    // object, so byte-wide fields would make the compiler reload every
    // container's size and buffer after each value it writes.
    std::uint16_t m_flags = 0;
    std::int16_t m_type = UNDEFINED;
    union
    {
        bool m_bool;
        double m_number;
        struct
        {
            const rt_string* text;
            as_string* owner;
        } m_shared;
        rt_string* m_string;
        as_object* m_object;
        struct
        {
            as_object* target;
            as_property* property;
        } m_property;
    };
};

// A getter/setter pair; either may be missing.
class as_property : public ref_counted
{
public:
    as_property(const as_value& getter, const as_value& setter);
    ~as_property() override;

    void get(as_object* target, as_value* result) const;
    void get(const as_value& this_value, as_value* result) const;
    void set(as_object* target, const as_value& value);

    as_function* getter() const { return m_getter.get_ptr(); }
    as_function* setter() const { return m_setter.get_ptr(); }

private:
    smart_ptr<as_function> m_getter;
    smart_ptr<as_function> m_setter;
};

} // namespace flint
