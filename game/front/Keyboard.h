// Whether the game's on-screen keyboard is open and the text it edits. The
// keyboard itself is drawn and worked by the main menu's movie, which reads
// these flags to know when an entry is over.
#pragma once

#include <cstddef>
#include <cstdint>

class Keyboard
{
public:
    Keyboard() = default;
    Keyboard(const Keyboard& other);
    Keyboard& operator=(const Keyboard& other);
    virtual ~Keyboard();

    // Starts an entry, with an empty text the first time.
    void ShowKeyboard();
    // Closes the keyboard; the entry stays active until its owner ends it.
    void HideKeyboard() { m_shown = false; }
    const char* GetKeyboardText() const { return m_text; }
    int GetMaxTextLength() const { return m_type == 2 ? 255 : 15; }
    // Keeps at most GetMaxTextLength() + 1 characters; null clears the text.
    void SetKeyboardText(const char* text);
    static int GetScreenWidth();
    static int GetScreenHeight();

    char* m_text = nullptr;
    bool m_shown = false;
    bool m_active = false;
    bool m_unused = false;
    std::int32_t m_values[4] = {120, 80, 240, 30};
    std::int32_t m_type = 0;

private:
    void copyText(const char* text, std::size_t length);
};

// Native text controls, kept for platforms that have them; nothing here makes
// one.
class CCustomControl
{
public:
    enum Type
    {
        TYPE_EDIT_BOX = 0,
    };

    CCustomControl(Type type, int a, int b, int c, int d, int e, int f, bool flag1, bool flag2)
        : m_type(type), m_values{a, b, c, d, e, f}, m_flags{flag1, flag2}
    {
    }
    virtual void SetValue(const char*) {}
    virtual const char* GetValue() { return ""; }
    virtual ~CCustomControl() = default;

    void UpdateOrientation(bool landscape) { m_landscape = landscape; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    void BecomeFirstResponder() {}
    void ResignFirstResponder() {}
    void RegisterControl() {}
    void UnRegisterControl() {}
    static const char* GetInvalidTextErrorMsgTitle();
    static const char* GetInvalidTextErrorMsg();

    Type m_type;
    std::int32_t m_values[6];
    bool m_landscape = true;
    bool m_flags[2];
    bool m_active = false;
};

class CCustomEditBox : public CCustomControl
{
public:
    static constexpr int VALUE_SIZE = 257;

    CCustomEditBox(int a, int b, int c, int d, int e, int f, bool flag1, bool flag2)
        : CCustomControl(TYPE_EDIT_BOX, a, b, c, d, e, f, flag1, flag2), m_second(b)
    {
    }
    // Keeps at most 256 characters.
    void SetValue(const char* text) override;
    const char* GetValue() override { return m_value; }
    // The value, or one '*' per character when masked.
    const char* GetText();

    char m_value[VALUE_SIZE] = {};
    char m_display[VALUE_SIZE + 1] = {};
    bool m_masked = false;
    std::int32_t m_second;
};
