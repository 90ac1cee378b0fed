/*
 * Holds the longer method bodies of the attribute kinds, each of which stores one value and
 * converts it on demand to the type a caller asks for. Numbers and text go through the shared
 * conversions of AttributeText.h, so a value reads the same whichever kind holds it. String
 * attributes are the common ground: numbers and bytes written to them become text first, and
 * binary attributes are string attributes whose text is hex digits. Textures and lights are held
 * by counted references together with the driver.
 */
#include "engine/io/attributes/CAttributeImpl.h"

#include "engine/core/fast_atof.h"
#include "engine/io/attributes/AttributeText.h"
#include "engine/io/attributes/TextureText.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace travik::io
{

namespace
{

// Indexed directly by the attribute kind, so the order here must follow the order of
// E_ATTRIBUTE_KIND. A kind added there without a name here would leave a null entry at the end.
constexpr const wchar_t* TypeNames[EAT_COUNT] = {
    L"int",       L"float",    L"string",   L"bool",     L"enum",         L"color",
    L"colorf",    L"vector2d", L"vector3d", L"vector4d", L"vector2di",    L"vector3di",
    L"vector4di", L"position", L"rect",     L"matrix",   L"quaternion",   L"box3d",
    L"plane",     L"triangle", L"line2d",   L"line3d",   L"stringwarray", L"floatlist",
    L"intlist",   L"binary",   L"texture",  L"light",    L"userPointer"};

const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

const wchar_t* orEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

// '0'-'9' and 'a'-'f' only; anything else counts as 0.
std::uint8_t hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f')
    {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return 0;
}

core::stringc bytesToHex(const void* data, std::int32_t length)
{
    static constexpr char Digits[] = "0123456789abcdef";
    core::stringc text;
    if (data == nullptr || length <= 0)
    {
        return text;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::int32_t i = 0; i < length; ++i)
    {
        // The high nibble goes first: the byte 0x3f becomes "3f", and getBinary of
        // CStringAttribute reads the pairs back in the same order.
        text.push_back(Digits[bytes[i] >> 4]);
        text.push_back(Digits[bytes[i] & 0xF]);
    }
    return text;
}

} // namespace

const wchar_t* getAttributeTypeName(std::int32_t kind)
{
    if (kind < 0 || kind >= EAT_COUNT)
    {
        return L"unknown";
    }
    return TypeNames[kind];
}

boost::intrusive_ptr<video::ITexture> IAttribute::getTexture() const
{
    return nullptr;
}

CTextureAttribute::CTextureAttribute(const char* name, const boost::intrusive_ptr<video::ITexture>& texture,
                                     video::IVideoDriver* driver, bool creationFlag)
    : IAttribute(name, creationFlag), m_texture(texture), m_driver(driver)
{
}

CTextureAttribute::~CTextureAttribute() = default;

core::stringc CTextureAttribute::getString() const
{
    return toString(m_texture, m_driver.get());
}

void CTextureAttribute::setString(const char* text)
{
    // Null and empty text both let go of the held texture without asking the driver; other text is
    // looked up through fromString, whose result replaces the old texture even when it is null.
    setTexture(text != nullptr && text[0] != 0 ? fromString(text, m_driver.get()) : nullptr);
}

boost::intrusive_ptr<video::ITexture> CTextureAttribute::getTexture() const
{
    return m_texture;
}

void CTextureAttribute::setTexture(const boost::intrusive_ptr<video::ITexture>& texture)
{
    m_texture = texture;
}

boost::intrusive_ptr<video::CLight> IAttribute::getLight() const
{
    return nullptr;
}

CLightAttribute::CLightAttribute(const char* name, const boost::intrusive_ptr<video::CLight>& light,
                                 video::IVideoDriver* driver, bool creationFlag)
    : IAttribute(name, creationFlag), m_light(light), m_driver(driver)
{
}

// Destroying the members gives back the references to the light and the driver; it is defined
// here, where both headers are included.
CLightAttribute::~CLightAttribute() = default;

core::stringw CLightAttribute::getStringW() const
{
    return m_light != nullptr ? L"light" : L"";
}

void CLightAttribute::getString(char* buffer, std::size_t size) const
{
    if (buffer == nullptr || size == 0)
    {
        return;
    }
    std::snprintf(buffer, size, "%s", m_light != nullptr ? "light" : "");
}

boost::intrusive_ptr<video::CLight> CLightAttribute::getLight() const
{
    return m_light;
}

void CLightAttribute::setLight(const boost::intrusive_ptr<video::CLight>& light)
{
    m_light = light;
}

void CBoolAttribute::setString(const char* text)
{
    m_value = text != nullptr && std::strcmp(text, "true") == 0;
}

core::stringw CIntAttribute::getStringW() const
{
    return core::stringc2stringw(core::int2stringc(m_value));
}

void CIntAttribute::setString(const char* text)
{
    m_value = textToInt(text);
}

void CIntAttribute::setFloat(float value)
{
    m_value = truncateToInt(value);
}

std::int32_t CFloatAttribute::getInt() const
{
    return truncateToInt(m_value);
}

core::stringw CFloatAttribute::getStringW() const
{
    return core::stringc2stringw(floatToText(m_value));
}

void CFloatAttribute::setString(const char* text)
{
    m_value = core::fast_atof(orEmpty(text));
}

CStringAttribute::CStringAttribute(const char* name, const char* value, bool creationFlag)
    : IAttribute(name, creationFlag), m_isWide(false), m_narrow(orEmpty(value))
{
}

CStringAttribute::CStringAttribute(const char* name, const wchar_t* value, bool creationFlag)
    : IAttribute(name, creationFlag), m_isWide(true), m_wide(orEmpty(value))
{
}

std::int32_t CStringAttribute::getInt() const
{
    // Goes through the narrow form whichever width is held, so the number rules exist once:
    // "12abc" gives 12 and "abc" gives 0.
    return textToInt(getString().c_str());
}

float CStringAttribute::getFloat() const
{
    return core::fast_atof(getString().c_str());
}

bool CStringAttribute::getBool() const
{
    return textIsTrue(getString().c_str());
}

core::stringc CStringAttribute::getString() const
{
    return m_isWide ? core::stringw2stringc(m_wide) : m_narrow;
}

core::stringw CStringAttribute::getStringW() const
{
    return m_isWide ? m_wide : core::stringc2stringw(m_narrow);
}

void CStringAttribute::setString(const char* text)
{
    // m_isWide decides which member is live. Writing the other one would have no effect on what
    // the getters return.
    if (m_isWide)
    {
        m_wide = core::stringc2stringw(text);
        return;
    }
    m_narrow = orEmpty(text);
}

void CStringAttribute::setString(const wchar_t* text)
{
    if (m_isWide)
    {
        m_wide = orEmpty(text);
        return;
    }
    m_narrow = core::stringw2stringc(text);
}

void CStringAttribute::setInt(std::int32_t value)
{
    // The narrow setString converts to the held width, so this needs no case of its own for wide
    // text.
    setString(core::int2stringc(value).c_str());
}

void CStringAttribute::setFloat(float value)
{
    setString(floatToText(value).c_str());
}

// A wide text keeps the hex digits in its own width, so the bytes stay
// readable through the value it shows.
void CStringAttribute::setBinary(const void* data, std::int32_t length)
{
    setString(bytesToHex(data, length).c_str());
}

void CStringAttribute::getBinary(void* outData, std::int32_t maxLength) const
{
    if (outData == nullptr || maxLength <= 0)
    {
        return;
    }
    auto* out = static_cast<std::uint8_t*>(outData);
    // Clearing first means that a short text still leaves the whole output defined.
    std::memset(out, 0, static_cast<std::size_t>(maxLength));
    const core::stringc text = getString();
    std::size_t position = 0;
    for (std::int32_t written = 0; written < maxLength && position < text.size(); ++written)
    {
        const std::uint8_t high = hexDigitValue(text[position++]);
        // An odd last digit is taken as a high nibble with a zero low one: the text "3fa" read
        // into three bytes gives 3f, a0, 00.
        const std::uint8_t low = position < text.size() ? hexDigitValue(text[position++]) : 0;
        out[written] = static_cast<std::uint8_t>((high << 4) | low);
    }
}

CBinaryAttribute::CBinaryAttribute(const char* name, const void* data, std::int32_t length, bool creationFlag)
    : CStringAttribute(name, "", creationFlag)
{
    // The base is built with a narrow empty text, so the hex is held narrow. Inside this
    // constructor the call reaches CStringAttribute's setBinary; null data or a length of 0 leaves
    // the text empty.
    setBinary(data, length);
}

std::int32_t CEnumAttribute::getInt() const
{
    for (std::size_t i = 0; i < m_literals.size(); ++i)
    {
        // The position is searched for at each call because only the text is stored. When two
        // literals differ only in case, the first one answers.
        if (strcasecmp(m_literals[i].c_str(), m_value.c_str()) == 0)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

void CEnumAttribute::setInt(std::int32_t value)
{
    // The range is checked before the cast, so a negative value cannot wrap into a valid position.
    // With two literals, 2 clears the text.
    if (value < 0 || static_cast<std::size_t>(value) >= m_literals.size())
    {
        m_value.clear();
        return;
    }
    m_value = m_literals[static_cast<std::size_t>(value)];
}

void CEnumAttribute::setFloat(float value)
{
    setInt(truncateToInt(value));
}

void CEnumAttribute::setEnum(const char* value, const char* const* literals)
{
    for (; literals != nullptr && *literals != nullptr; ++literals)
    {
        // The literals are copied, so the caller's array need not outlive the call. Those from an
        // earlier call stay in front, and their positions do not change.
        m_literals.emplace_back(*literals);
    }
    setString(value);
}

std::int32_t CUserPointerAttribute::getInt() const
{
    // On a 64-bit platform the upper half is lost: 0x123456789 gives 0x23456789. Use
    // getUserPointer to get the pointer itself back.
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(m_value));
}

void CUserPointerAttribute::getString(char* buffer, std::size_t size) const
{
    if (buffer == nullptr || size == 0)
    {
        return;
    }
    // The format is spelled out because the output of "%p" differs between C libraries; a null
    // pointer gives "0x0".
    std::snprintf(buffer, size, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(m_value));
}

} // namespace travik::io
