/*
 * Carries out the parts of a script value that need a call: taking and releasing references,
 * copying, converting, comparing and looking up members, and running the functions behind a
 * property. Each operation switches on the kind of the value, and primitives are answered here
 * while objects are asked through their own methods. A property value is resolved by running its
 * getter into a temporary, on which the same operation is then repeated, so a conversion or a copy
 * can run script code. The setters share one order: take hold of the new content, release the old
 * through drop_refs, then write kind and payload.
 */
#include "flash/script/flint_value.h"

#include "flash/flint_allocator.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace flint
{

namespace
{

double quiet_nan()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// The text of a STRING value belongs to that value alone: copying the value copies the text, and
// drop_refs destroys it.
rt_string* new_owned_string(const char* text)
{
    return new (swf::MemHint_None) rt_string(text ? text : "");
}

const rt_string& shared_empty_string()
{
    static const rt_string empty;
    return empty;
}

} // namespace

// On failure *result is left as it was. strtod sets the rules, so hexadecimal, "inf" and "nan" are
// numbers too, while "12px" fails because the end pointer stops at the p.
bool string_to_number(double* result, const char* text)
{
    if (!text)
        return false;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0')
        return false;
    *result = value;
    return true;
}

bool string_to_number(int* result, const char* text)
{
    if (!text)
        return false;
    char* end = nullptr;
    // strtoll stops at the limits of its own type, so even longer rows of digits reach the clamp
    // below with the right sign: "3000000000" gives 2147483647.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    *result = value > 2147483647LL ? 2147483647 : value < -2147483648LL ? -2147483647 - 1 : static_cast<int>(value);
    return true;
}

as_value::as_value(const char* text) : m_type(STRING)
{
    m_string = new_owned_string(text);
}

as_value::as_value(const wchar_t* text) : m_type(STRING)
{
    m_string = new_owned_string("");
    if (text && m_string)
    {
        // The width of wchar_t depends on the platform, so its size picks the UTF-32 or the UTF-16
        // encoder when compiling.
        if constexpr (sizeof(wchar_t) == 4)
            rt_string::encode_utf8_from_wchar(m_string, reinterpret_cast<const std::uint32_t*>(text));
        else
            rt_string::encode_utf8_from_wchar(m_string, reinterpret_cast<const std::uint16_t*>(text));
    }
}

as_value::as_value(as_object* object) : m_type(OBJECT)
{
    m_object = object;
    if (object)
        object->add_ref();
}

void as_value::drop_refs()
{
    switch (m_type)
    {
    case SHARED_STRING:
        // Only the owner is counted; the text pointer leads into the owner and needs no release of
        // its own.
        if (m_shared.owner)
            m_shared.owner->drop_ref();
        break;
    case STRING:
        destruct(m_string);
        break;
    case OBJECT:
        if (m_object)
            m_object->drop_ref();
        break;
    case PROPERTY:
        if (m_property.target)
            m_property.target->drop_ref();
        if (m_property.property)
            m_property.property->drop_ref();
        break;
    default:
        break;
    }
    // Only the pointer at the start of the payload is cleared, and the kind stays as it was. Each
    // setter must therefore write a new kind and payload right after this call; only the
    // destructor can leave it at that.
    m_object = nullptr;
}

void as_value::set_string(const char* text)
{
    // A string already owned takes the new text in place, without a new allocation of the
    // rt_string.
    if (m_type == STRING && m_string)
    {
        *m_string = text ? text : "";
        return;
    }
    drop_refs();
    m_type = STRING;
    m_string = new_owned_string(text);
}

void as_value::set_string(as_string* shared)
{
    // Counted before the old content is released: shared may be the very string this value holds,
    // with this value as its last owner.
    if (shared)
        shared->add_ref();
    drop_refs();
    if (!shared)
    {
        m_type = STRING;
        m_string = new_owned_string("");
        return;
    }
    m_type = SHARED_STRING;
    // Points into the owner, so the text is valid as long as the reference taken above is held.
    m_shared.text = &shared->m_string;
    m_shared.owner = shared;
}

void as_value::set_tu_string(const rt_string& text)
{
    if (m_type == STRING && m_string == &text)
        return;
    // Constant text is held by its address alone, so it must outlive this value.
    if (text.is_constant())
    {
        drop_refs();
        m_type = CONSTANT_STRING;
        m_shared.text = &text;
        m_shared.owner = nullptr;
        return;
    }
    // The copy is made before the old content goes: the text may be part of it.
    rt_string* copy = new (swf::MemHint_None) rt_string(text);
    drop_refs();
    m_type = STRING;
    m_string = copy;
}

void as_value::set_as_object(as_object* object)
{
    if (m_type == OBJECT && m_object == object)
        return;
    // The new object is counted first because releasing the old one may drop the last other
    // reference to it, for instance when the old object holds the new one as a member.
    if (object)
        object->add_ref();
    drop_refs();
    m_type = OBJECT;
    m_object = object;
}

void as_value::set_as_c_function(as_c_function_ptr callback)
{
    // Each call makes a new function object, so two values made from the same callback are not
    // equal under operator==, which compares addresses. Code that must recognise a native function
    // compares callbacks, as is_native does.
    set_as_object(new as_c_function(nullptr, callback));
}

void as_value::set_property_target(as_object* target)
{
    if (m_type != PROPERTY)
        return;
    // Counted before the old target is released, as both may be the same object.
    if (target)
        target->add_ref();
    if (m_property.target)
        m_property.target->drop_ref();
    m_property.target = target;
}

void as_value::set_property(as_property* property)
{
    if (property)
        property->add_ref();
    drop_refs();
    m_type = PROPERTY;
    // The value starts unbound; set_property_target binds it afterwards.
    m_property.target = nullptr;
    m_property.property = property;
}

as_value& as_value::assign(const as_value& v)
{
    if (&v == this)
        return *this;
    // The setters used below do not touch the flags, so copying them once here serves nearly all
    // kinds.
    m_flags = v.m_flags;
    switch (v.m_type)
    {
    case UNDEFINED:
        // An undefined value carries no flags, the same rule that copy_plain keeps.
        m_flags = 0;
        set_undefined();
        break;
    case BOOLEAN:
        set_bool(v.m_bool);
        break;
    case NUMBER:
        set_double(v.m_number);
        break;
    case CONSTANT_STRING:
        // Text that is still marked constant is again held without copying.
        set_tu_string(*v.m_shared.text);
        break;
    case SHARED_STRING:
        // A shared string always has its owner (interned ones are constant).
        set_string(v.m_shared.owner);
        break;
    case STRING:
        set_tu_string(*v.m_string);
        break;
    case OBJECT:
        set_as_object(v.m_object);
        break;
    case PROPERTY:
        if (v.m_property.target)
        {
            // A bound property is copied as its current value.
            as_value result;
            v.get_property(&result);
            // Assigning the getter's result brings the flags of that result with it, so the ones
            // copied from v are kept aside and put back.
            const std::uint8_t flags = m_flags;
            *this = result;
            m_flags = flags;
        }
        else
            set_property(v.m_property.property);
        // An unbound property is shared, not resolved: both values then refer to the same getter
        // and setter pair.
        break;
    default:
        break;
    }
    return *this;
}

bool as_value::is_function() const
{
    return m_type == OBJECT && m_object && m_object->is(AS_FUNCTION);
}

as_function* as_value::to_function() const
{
    return m_type == OBJECT ? cast_to<as_function>(m_object) : nullptr;
}

void as_value::get_property(as_value* result) const
{
    // For any other kind the result is left untouched, so callers that need undefined pass a fresh
    // value.
    if (m_type != PROPERTY || !m_property.property)
        return;
    m_property.property->get(m_property.target, result);
}

void as_value::get_property(const as_value& this_value, as_value* result) const
{
    if (m_type != PROPERTY || !m_property.property)
        return;
    // Hands the getter any value as this, so it also serves primitives, which have no target
    // object.
    m_property.property->get(this_value, result);
}

void as_value::set_property_value(const as_value& value) const
{
    if (m_type != PROPERTY || !m_property.property)
        return;
    m_property.property->set(m_property.target, value);
}

double as_value::to_number_other() const
{
    switch (m_type)
    {
    case UNDEFINED:
        return quiet_nan();
    case BOOLEAN:
        return m_bool ? 1 : 0;
    case NUMBER:
        return m_number;
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING: {
        double value = 0;
        // Text must be a number as a whole: "12" gives 12, while "12px" and the empty text give
        // NaN.
        return string_to_number(&value, to_tu_string().c_str()) ? value : quiet_nan();
    }
    case OBJECT:
        return m_object ? m_object->to_number() : quiet_nan();
    case PROPERTY: {
        as_value result;
        get_property(&result);
        return result.to_number();
    }
    default:
        return 0;
    }
}

bool as_value::to_bool_other() const
{
    switch (m_type)
    {
    case BOOLEAN:
        return m_bool;
    case NUMBER:
        return m_number != 0; // NaN too
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING:
        // Only the length counts, so "0" and "false" are both true.
        return to_tu_string().size() > 0;
    case OBJECT:
        return m_object ? m_object->to_bool() : false;
    case PROPERTY: {
        as_value result;
        get_property(&result);
        return result.to_bool();
    }
    default:
        return false;
    }
}

const rt_string& as_value::to_string(rt_string& buffer) const
{
    switch (m_type)
    {
    case UNDEFINED:
        buffer = "undefined";
        break;
    case BOOLEAN:
        buffer = m_bool ? "true" : "false";
        break;
    case NUMBER:
        if (std::isnan(m_number))
            buffer = "NaN";
        else
        {
            char text[50];
            // Fourteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3. From 1e14
            // on the exponent form is used, so that number reads "1e+14". The longest output is
            // far below 50 characters.
            std::snprintf(text, sizeof text, "%.14g", m_number);
            buffer = text;
        }
        break;
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING:
        return to_tu_string();
    // If the object's to_string returns null, the buffer keeps what it held, so callers should
    // pass an empty one.
    case OBJECT:
        if (!m_object)
            buffer = "null";
        else if (const char* text = m_object->to_string())
            buffer = text;
        break;
    case PROPERTY: {
        as_value result;
        get_property(&result);
        rt_string inner;
        // The returned reference may lead into result or inner, both gone after this block, so the
        // text is copied into the caller's buffer.
        buffer = result.to_string(inner);
        break;
    }
    default:
        buffer = "";
        break;
    }
    return buffer;
}

const char* as_value::to_string() const
{
    return is_string() ? to_tu_string().c_str() : "";
}

const rt_string& as_value::to_tu_string_other() const
{
    // Constant and shared strings are read inline.
    if (m_type == STRING && m_string)
        return *m_string;
    return shared_empty_string();
}

const char* as_value::to_xstring() const
{
    // "0x" and 16 hex digits of a 64-bit address need 19 bytes with the end.
    static char text[32];
    if (is_string())
        return to_tu_string().c_str();
    if (m_type == OBJECT)
    {
        // The static buffer is shared by all calls: the text for one object lasts only until the
        // next object is formatted.
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(m_object));
        return text;
    }
    return "";
}

const char* as_value::_typeof() const
{
    switch (m_type)
    {
    case UNDEFINED:
        return "undefined";
    case BOOLEAN:
        return "boolean";
    case NUMBER:
        return "number";
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING:
        return "string";
    case OBJECT:
        return m_object ? m_object->_typeof() : "null";
    case PROPERTY: {
        as_value result;
        get_property(&result);
        return result._typeof();
    }
    default:
        return nullptr;
    }
}

bool as_value::operator==(const as_value& b) const
{
    switch (m_type)
    {
    case PROPERTY: {
        as_value resolved;
        get_property(&resolved);
        return resolved == b;
    }
    case UNDEFINED:
        // Undefined and null equal each other; the OBJECT case answers the same with the sides
        // exchanged.
        return b.m_type == UNDEFINED || b.is_null();
    case BOOLEAN:
        if (b.m_type == BOOLEAN)
            return m_bool == b.m_bool;
        if (b.m_type == NUMBER)
            return m_bool == b.to_bool();
        // Both sides become numbers, so true equals "1" but not "true", which converts to NaN.
        if (b.is_string())
            return to_number() == b.to_number();
        return false;
    case NUMBER:
        // NaN equals nothing, itself included, so text that is not a number never equals a number.
        if (b.m_type == BOOLEAN || b.m_type == NUMBER || b.is_string())
            return m_number == b.to_number();
        return false;
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING:
        // The text is converted, not the number: "1.0" equals 1, although the two differ as texts.
        if (b.m_type == BOOLEAN || b.m_type == NUMBER)
            return to_number() == b.to_number();
        if (b.is_string())
            return to_tu_string() == b.to_tu_string();
        return false;
    case OBJECT:
        if (b.m_type == UNDEFINED)
            return m_object == nullptr;
        if (b.m_type == OBJECT)
            return m_object == b.m_object;
        return false;
    default:
        return false;
    }
}

namespace
{

bool is_native(const as_function* fn, as_c_function_ptr callback)
{
    // Compares the callback behind the function object, since several objects may wrap the same
    // one.
    const as_c_function* native = cast_to<as_c_function>(fn);
    return native && native->get_callback() == callback;
}

} // namespace

// Primitives have no object to ask, so the constructor itself is recognised: 5 is an instance of
// the number and object constructors, and of nothing else. Null and undefined are instances of
// nothing.
bool as_value::is_instance_of(const as_function* constructor) const
{
    switch (m_type)
    {
    case BOOLEAN:
        return is_native(constructor, as_global_object_ctor) || is_native(constructor, as_global_boolean_ctor);
    case NUMBER:
        return is_native(constructor, as_global_object_ctor) || is_native(constructor, as_global_number_ctor);
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING:
        return is_native(constructor, as_global_object_ctor) || is_native(constructor, as_global_string_ctor);
    case OBJECT:
        return m_object ? m_object->is_instance_of(constructor) : false;
    default:
        return false;
    }
}

// True when the name was found. Undefined, null and property values have no members here; a
// property is not resolved first.
bool as_value::get_member(const rt_stringi& name, as_value* result) const
{
    switch (m_type)
    {
    case BOOLEAN:
        return get_builtin(BUILTIN_BOOLEAN_METHOD, name, result);
    case NUMBER:
        return get_builtin(BUILTIN_NUMBER_METHOD, name, result);
    case CONSTANT_STRING:
    case SHARED_STRING:
    case STRING:
        return get_builtin(BUILTIN_STRING_METHOD, name, result);
    case OBJECT:
        return m_object ? m_object->get_member(name, result) : false;
    default:
        return false;
    }
}

// to_function gives null for anything but a function, so any other value can be passed for a
// missing getter or setter.
as_property::as_property(const as_value& getter, const as_value& setter)
    : m_getter(getter.to_function()), m_setter(setter.to_function())
{
}

// Defined here because the header only declares as_function, and releasing the two pointers needs
// the full type.
as_property::~as_property() = default;

void as_property::get(as_object* target, as_value* result) const
{
    if (!m_getter)
        return;
    // Keeps the target alive through the call, even if the getter drops the other references to
    // it.
    smart_ptr<as_object> hold(target);
    as_environment env(target ? target->get_player() : nullptr);
    const as_value this_value(target);
    (*m_getter)(fn_call(result, target, &env, 0, 0, "get", &this_value));
}

void as_property::get(const as_value& this_value, as_value* result) const
{
    // This form passes no environment to the getter, and its target is null when this is a
    // primitive.
    if (!m_getter)
        return;
    (*m_getter)(fn_call(result, this_value.to_object(), nullptr, 0, 0, "get", &this_value));
}

void as_property::set(as_object* target, const as_value& value)
{
    smart_ptr<as_object> hold(target);
    as_environment env(target ? target->get_player() : nullptr);
    // The setter finds its one argument on the environment's stack, at the top index passed below,
    // so the value must be pushed before the call.
    env.push(value);
    // Without a setter the write has no effect and reports nothing.
    if (!m_setter)
        return;
    // The setter needs somewhere to write its result, which is then discarded.
    as_value ignored;
    const as_value this_value(target);
    (*m_setter)(fn_call(&ignored, target, &env, 1, env.get_top_index(), "set", &this_value));
}

} // namespace flint
