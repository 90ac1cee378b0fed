/*
 * Keeps the keyboard's text in a heap buffer owned by one Keyboard object, and the edit box's
 * value in fixed arrays. copyText allocates without freeing, so its callers free the old buffer
 * first or know that there is none.
 */
#include "game/front/Keyboard.h"

#include "game/base/Game.h"
#include "game/base/StringManager.h"
#include "platform/hooks/AllocHooks.h"

#include <cstring>

Keyboard::Keyboard(const Keyboard& other)
    : m_shown(other.m_shown), m_active(other.m_active), m_unused(other.m_unused), m_type(other.m_type)
{
    std::memcpy(m_values, other.m_values, sizeof m_values);
    if (other.m_text)
        copyText(other.m_text, std::strlen(other.m_text));
}

Keyboard& Keyboard::operator=(const Keyboard& other)
{
    // Without this test a self-assignment would free the text and then try to copy it.
    if (this == &other)
        return *this;
    CustomFree(m_text);
    m_text = nullptr;
    m_shown = other.m_shown;
    m_active = other.m_active;
    m_unused = other.m_unused;
    m_type = other.m_type;
    std::memcpy(m_values, other.m_values, sizeof m_values);
    if (other.m_text)
        copyText(other.m_text, std::strlen(other.m_text));
    return *this;
}

Keyboard::~Keyboard()
{
    CustomFree(m_text);
}

void Keyboard::copyText(const char* text, std::size_t length)
{
    // One byte more than the text, for the terminator. When the allocation fails m_text stays
    // null.
    m_text = static_cast<char*>(CustomAlloc(length + 1));
    if (!m_text)
        return;
    std::memcpy(m_text, text, length);
    m_text[length] = '\0';
}

void Keyboard::ShowKeyboard()
{
    if (!m_text)
        copyText("", 0);
    m_shown = true;
    m_active = true;
}

void Keyboard::SetKeyboardText(const char* text)
{
    CustomFree(m_text);
    m_text = nullptr;
    if (!text)
        return;
    // Type 2 keeps up to 256 characters and the others 16; strnlen stops there, so a longer text
    // is cut.
    const std::size_t kept = static_cast<std::size_t>(GetMaxTextLength()) + 1;
    copyText(text, strnlen(text, kept));
}

int Keyboard::GetScreenWidth()
{
    return Game::NATIVE_SCREEN_WIDTH;
}

int Keyboard::GetScreenHeight()
{
    return Game::NATIVE_SCREEN_HEIGHT;
}

const char* CCustomControl::GetInvalidTextErrorMsgTitle()
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString(0x4004D) : nullptr;
    return text ? text : "";
}

const char* CCustomControl::GetInvalidTextErrorMsg()
{
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString(0x4004C) : nullptr;
    return text ? text : "";
}

void CCustomEditBox::SetValue(const char* text)
{
    // Null becomes an empty value, and at most 256 of the 257 bytes are filled, which leaves room
    // for the terminator.
    const std::size_t length = text ? strnlen(text, VALUE_SIZE - 1) : 0;
    if (length)
        std::memcpy(m_value, text, length);
    m_value[length] = '\0';
}

const char* CCustomEditBox::GetText()
{
    // The display text is rebuilt on each call, so a pointer returned earlier shows the new
    // contents.
    const std::size_t length = std::strlen(m_value);
    if (m_masked)
        std::memset(m_display, '*', length);
    else
        std::memcpy(m_display, m_value, length);
    m_display[length] = '\0';
    return m_display;
}
