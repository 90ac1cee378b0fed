#pragma once

#include "engine/io/IAttribute.h"

#include <cstddef>

namespace travik::io
{

class CBoolAttribute : public IAttribute
{
public:
    CBoolAttribute(const char* name, bool value, bool creationFlag)
        : IAttribute(name, creationFlag), m_value(value)
    {
    }

    std::int32_t getInt() const override { return m_value ? 1 : 0; }
    float getFloat() const override { return m_value ? 1.f : 0.f; }
    bool getBool() const override { return m_value; }
    core::stringw getStringW() const override { return m_value ? L"true" : L"false"; }
    // Only "true" exactly, letter case included, gives true.
    void setString(const char* text) override;
    using IAttribute::setString;
    void setInt(std::int32_t value) override { m_value = value != 0; }
    void setFloat(float value) override { m_value = value != 0.f; }
    void setBool(bool value) override { m_value = value; }
    E_ATTRIBUTE_KIND getType() const override { return EAT_BOOL; }

private:
    bool m_value;
};

class CIntAttribute : public IAttribute
{
public:
    CIntAttribute(const char* name, std::int32_t value, bool creationFlag)
        : IAttribute(name, creationFlag), m_value(value)
    {
    }

    std::int32_t getInt() const override { return m_value; }
    float getFloat() const override { return static_cast<float>(m_value); }
    bool getBool() const override { return m_value != 0; }
    core::stringw getStringW() const override;
    void setString(const char* text) override;
    using IAttribute::setString;
    void setInt(std::int32_t value) override { m_value = value; }
    void setFloat(float value) override;
    E_ATTRIBUTE_KIND getType() const override { return EAT_INT; }

private:
    std::int32_t m_value;
};

class CFloatAttribute : public IAttribute
{
public:
    CFloatAttribute(const char* name, float value, bool creationFlag)
        : IAttribute(name, creationFlag), m_value(value)
    {
    }

    std::int32_t getInt() const override;
    float getFloat() const override { return m_value; }
    bool getBool() const override { return m_value != 0.f; }
    core::stringw getStringW() const override;
    void setString(const char* text) override;
    using IAttribute::setString;
    void setInt(std::int32_t value) override { m_value = static_cast<float>(value); }
    void setFloat(float value) override { m_value = value; }
    E_ATTRIBUTE_KIND getType() const override { return EAT_FLOAT; }

private:
    float m_value;
};

// A text held in the width it was created with; the other width stays empty.
class CStringAttribute : public IAttribute
{
public:
    CStringAttribute(const char* name, const char* value, bool creationFlag);
    CStringAttribute(const char* name, const wchar_t* value, bool creationFlag);

    std::int32_t getInt() const override;
    float getFloat() const override;
    bool getBool() const override;
    core::stringc getString() const override;
    core::stringw getStringW() const override;
    void setString(const char* text) override;
    void setString(const wchar_t* text) override;
    void setInt(std::int32_t value) override;
    void setFloat(float value) override;
    // Two lower-case hex digits per byte, high nibble first.
    void setBinary(const void* data, std::int32_t length) override;
    // maxLength bytes: zeros, then the hex pairs of the text as far as it goes.
    void getBinary(void* outData, std::int32_t maxLength) const override;
    E_ATTRIBUTE_KIND getType() const override { return EAT_STRING; }

private:
    bool m_isWide;
    core::stringc m_narrow;
    core::stringw m_wide;
};

// Bytes kept as their hex text.
class CBinaryAttribute : public CStringAttribute
{
public:
    CBinaryAttribute(const char* name, const void* data, std::int32_t length, bool creationFlag);

    E_ATTRIBUTE_KIND getType() const override { return EAT_BINARY; }
};

class CEnumAttribute : public IAttribute
{
public:
    // Empty value text and no literals until setEnum.
    CEnumAttribute(const char* name, bool creationFlag) : IAttribute(name, creationFlag) {}

    // The value text's position among the literals, letter case ignored; -1
    // when none matches.
    std::int32_t getInt() const override;
    float getFloat() const override { return static_cast<float>(getInt()); }
    bool getBool() const override { return getInt() != 0; }
    core::stringc getString() const override { return m_value; }
    core::stringw getStringW() const override { return core::stringc2stringw(m_value); }
    const char* getEnum() const override { return m_value.c_str(); }
    // The literals are not consulted.
    void setString(const char* text) override { m_value = text != nullptr ? text : ""; }
    using IAttribute::setString;
    // Literal value, or the empty text when there is none at that position.
    void setInt(std::int32_t value) override;
    void setFloat(float value) override;
    // Appends the literals (up to the null entry) to those held, then takes the
    // value text.
    void setEnum(const char* value, const char* const* literals) override;
    E_ATTRIBUTE_KIND getType() const override { return EAT_ENUM; }

    const SStringArray& getLiterals() const { return m_literals; }

private:
    core::stringc m_value;
    SStringArray m_literals;
};

class CStringWArrayAttribute : public IAttribute
{
public:
    CStringWArrayAttribute(const char* name, const SStringWArray& values, bool creationFlag)
        : IAttribute(name, creationFlag), m_values(values)
    {
    }

    SStringWArray getArray() const override { return m_values; }
    void setArray(const SStringWArray& values) override { m_values = values; }
    E_ATTRIBUTE_KIND getType() const override { return EAT_STRINGWARRAY; }

private:
    SStringWArray m_values;
};

// A held texture, written as the text that names it (TextureText.h) and read
// back through the driver's texture manager.
class CTextureAttribute : public IAttribute
{
public:
    // Holds a reference to the driver (null allowed) and to the texture.
    CTextureAttribute(const char* name, const boost::intrusive_ptr<video::ITexture>& texture,
                      video::IVideoDriver* driver, bool creationFlag);
    ~CTextureAttribute() override;
    CTextureAttribute(const CTextureAttribute&) = delete;
    CTextureAttribute& operator=(const CTextureAttribute&) = delete;

    bool getBool() const override { return m_texture != nullptr; }
    core::stringc getString() const override;
    core::stringw getStringW() const override { return core::stringc2stringw(getString()); }
    // The texture the text names, found or loaded (possibly none); the empty
    // text holds no texture.
    void setString(const char* text) override;
    using IAttribute::setString;
    boost::intrusive_ptr<video::ITexture> getTexture() const override;
    void setTexture(const boost::intrusive_ptr<video::ITexture>& texture) override;
    E_ATTRIBUTE_KIND getType() const override { return EAT_TEXTURE; }

private:
    boost::intrusive_ptr<video::ITexture> m_texture;
    boost::intrusive_ptr<video::IVideoDriver> m_driver;
};

// A held light. Its text tells only whether there is one; a light cannot be
// made from text.
class CLightAttribute : public IAttribute
{
public:
    // Holds a reference to the driver (null allowed) and to the light.
    CLightAttribute(const char* name, const boost::intrusive_ptr<video::CLight>& light,
                    video::IVideoDriver* driver, bool creationFlag);
    ~CLightAttribute() override;
    CLightAttribute(const CLightAttribute&) = delete;
    CLightAttribute& operator=(const CLightAttribute&) = delete;

    bool getBool() const override { return m_light != nullptr; }
    // "light" always.
    core::stringc getString() const override { return "light"; }
    // "light" while a light is held, else "".
    core::stringw getStringW() const override;
    // As the wide form, cut to fit; always terminated when size is not 0.
    void getString(char* buffer, std::size_t size) const;
    boost::intrusive_ptr<video::CLight> getLight() const override;
    void setLight(const boost::intrusive_ptr<video::CLight>& light) override;
    E_ATTRIBUTE_KIND getType() const override { return EAT_LIGHT; }

private:
    boost::intrusive_ptr<video::CLight> m_light;
    boost::intrusive_ptr<video::IVideoDriver> m_driver;
};

// An untyped pointer. It is written as text for inspection but never read
// back from text: a pointer taken from a file would point anywhere.
class CUserPointerAttribute : public IAttribute
{
public:
    CUserPointerAttribute(const char* name, void* value, bool creationFlag)
        : IAttribute(name, creationFlag), m_value(value)
    {
    }

    // The pointer's low 32 bits.
    std::int32_t getInt() const override;
    bool getBool() const override { return m_value != nullptr; }
    void* getUserPointer() const override { return m_value; }
    void setUserPointer(void* value) override { m_value = value; }
    // "0x" and the pointer's full width in hex, cut to fit; always terminated
    // when size is not 0.
    void getString(char* buffer, std::size_t size) const;
    using IAttribute::getString;
    E_ATTRIBUTE_KIND getType() const override { return EAT_USER_POINTER; }

private:
    void* m_value;
};

} // namespace travik::io
