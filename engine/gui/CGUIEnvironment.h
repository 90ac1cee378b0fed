/*
 * Declares the root element of a GUI tree that also serves fonts, sprite banks, skins, focus and
 * GUI files to the elements below it. Fonts, faces and banks are looked up by lower-cased name in
 * lists that own one reference to what they hold, so callers receive borrowed pointers. A sized TT
 * font is built in two steps, first the face by name and then the font by name and size, and both
 * lists must agree on the name. Saving walks down from a start element, while loading creates
 * elements through addGUIElement and passes them their stored attributes.
 */
#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIEnvironment.h"

#include <vector>

namespace travik::gui
{

// Pointers are all this header needs of these classes, so their headers stay out of it; code that
// creates, calls or drops them must include the full definitions.
class CGUIFont;
class CGUIStaticText;
class CGUITTFace;
class CGUITTFont;

// The environment is the root element of its own tree.
class CGUIEnvironment : public IGUIEnvironment, public IGUIElement
{
public:
    // The entry holds the reference that came with creating the font, so erasing it without a drop
    // would leak the font.
    struct SFont
    {
        // The lookup key, not the name to open: a request for "Fonts/Big.xml" is kept here as
        // "fonts/big.xml".
        core::stringc NamedPath;
        IGUIFont* Font = nullptr;
    };
    // A loaded face is shared by the fonts of different sizes made from it and has to stay listed
    // while an STTFont entry has the same key.
    struct SFace
    {
        core::stringc NamedPath;
        CGUITTFace* Face = nullptr;
    };
    // Name and size together are the key: "a.ttf" at 12 and at 16 are two entries over a single
    // SFace.
    struct STTFont
    {
        core::stringc NamedPath;
        std::uint32_t Size = 0;
        CGUITTFont* Font = nullptr;
    };
    // Names are unique in the list because addEmptySpriteBank refuses a second bank, so a lookup
    // can stop at the first match.
    struct SSpriteBank
    {
        core::stringc NamedPath;
        IGUISpriteBank* Bank = nullptr;
    };

    CGUIEnvironment(io::IFileSystem* fileSystem, video::IVideoDriver* driver, IOSOperator* op);
    ~CGUIEnvironment() override;

    void drawAll() override;
    bool setFocus(IGUIElement* element) override;
    IGUIElement* getFocus() const override { return m_focus; }
    bool removeFocus(IGUIElement* element) override;
    // m_focus starts as null, and without the null test a null element would then count as
    // focused.
    bool hasFocus(IGUIElement* element) const override { return element != nullptr && element == m_focus; }
    video::IVideoDriver* getVideoDriver() const override { return m_driver; }
    const boost::intrusive_ptr<io::IFileSystem>& getFileSystem() const override { return m_fileSystem; }
    IOSOperator* getOSOperator() const override { return m_operator; }
    void clear() override;
    bool postEventFromUser(const SEvent& event) override;
    // Stores the bare pointer without taking a reference, so the receiver must outlive its
    // registration; null clears it.
    void setUserEventReceiver(IEventReceiver* receiver) override { m_userReceiver = receiver; }
    IGUISkin* getSkin() const override { return m_currentSkin; }
    void setSkin(IGUISkin* skin) override;
    IGUISkin* createSkin(EGUI_SKIN_TYPE type) override;
    IGUIElement* getElementById(std::int32_t id, IGUIElement* start = nullptr) override;
    IGUIElement* getElementByName(const char* name, IGUIElement* start = nullptr) override;
    // Returns a borrowed pointer, or null when the file is absent or cannot be loaded. A failure
    // is not cached, so the next call tries again.
    IGUIFont* getFont(const char* fileName) override;
    IGUITTFont* getTTFont(const char* fileName, std::uint32_t size) override;
    // The file's own name becomes the cache key. If a face of that name is already listed, the
    // contents of this file are not read.
    IGUITTFont* getTTFont(io::IReadFile* file, std::uint32_t size) override;
    // Gives up the cache's reference, so a caller who goes on using the font needs one of its own.
    // The face goes too if no other size uses it.
    bool removeTTFont(const char* fileName, std::uint32_t size) override;
    bool removeTTFont(io::IReadFile* file, std::uint32_t size) override;
    // Refuses with false while a font of some size is still listed for the face.
    bool removeTTFontFace(const char* fileName) override;
    bool removeTTFontFace(io::IReadFile* file) override;
    IGUIFont* getBuiltInFont() const override;
    IGUISpriteBank* getSpriteBank(const char* name) const override;
    // Null means that the name is taken; getSpriteBank reaches the bank that has it.
    IGUISpriteBank* addEmptySpriteBank(const char* name) override;
    IGUIElement* getRootGUIElement() override { return this; }
    IGUIButton* addButton(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr, std::int32_t id = -1,
                          const wchar_t* text = nullptr, const wchar_t* toolTipText = nullptr) override;
    IGUIElement* addModalScreen(IGUIElement* parent) override;
    IGUIScrollBar* addScrollBar(bool horizontal, const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                std::int32_t id = -1) override;
    IGUIImage* addImage(const boost::intrusive_ptr<video::ITexture>& texture, core::position2d<std::int32_t> position,
                        bool useAlphaChannel = true, IGUIElement* parent = nullptr, std::int32_t id = -1,
                        const wchar_t* text = nullptr) override;
    IGUIImage* addImage(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr, std::int32_t id = -1,
                        const wchar_t* text = nullptr) override;
    IGUICheckBox* addCheckBox(bool checked, const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                              std::int32_t id = -1, const wchar_t* text = nullptr) override;
    IGUIEditBox* addEditBox(const wchar_t* text, const core::rect<std::int32_t>& rectangle, bool border = true,
                            IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUISpinBox* addSpinBox(const wchar_t* text, const core::rect<std::int32_t>& rectangle,
                            IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUIWindow* addWindow(const core::rect<std::int32_t>& rectangle, bool modal = false, const wchar_t* text = nullptr,
                          IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUIWindow* addMessageBox(const wchar_t* caption, const wchar_t* text = nullptr, bool modal = true,
                              std::int32_t flags = 1, IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUIComboBox* addComboBox(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                              std::int32_t id = -1) override;
    IGUIListBox* addListBox(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                            std::int32_t id = -1, bool drawBackground = false) override;
    IGUIMeshViewer* addMeshViewer(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                  std::int32_t id = -1, const wchar_t* text = nullptr) override;
    IGUIToolBar* addToolBar(IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUIContextMenu* addContextMenu(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                    std::int32_t id = -1) override;
    IGUIContextMenu* addMenu(IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUITabControl* addTabControl(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                  bool fillBackground = false, bool border = true, std::int32_t id = -1) override;
    IGUITab* addTab(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                    std::int32_t id = -1) override;
    IGUITable* addTable(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                        std::int32_t id = -1, bool drawBackground = false) override;
    IGUIInOutFader* addInOutFader(const core::rect<std::int32_t>* rectangle = nullptr, IGUIElement* parent = nullptr,
                                  std::int32_t id = -1) override;
    IGUIStaticText* addStaticText(const wchar_t* text, const core::rect<std::int32_t>& rectangle, bool border = false,
                                  bool wordWrap = true, IGUIElement* parent = nullptr, std::int32_t id = -1,
                                  bool fillBackground = false) override;
    IGUIFileOpenDialog* addFileOpenDialog(const wchar_t* title = nullptr, bool modal = true,
                                          IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUIColorSelectDialog* addColorSelectDialog(const wchar_t* title = nullptr, bool modal = true,
                                                IGUIElement* parent = nullptr, std::int32_t id = -1) override;
    IGUIElementFactory* getDefaultGUIElementFactory() const override;
    void registerGUIElementFactory(IGUIElementFactory* factory) override;
    std::uint32_t getRegisteredGUIElementFactoryCount() const override
    {
        return static_cast<std::uint32_t>(m_factories.size());
    }
    IGUIElementFactory* getGUIElementFactory(std::uint32_t index) const override;
    IGUIElement* addGUIElement(const char* elementName, IGUIElement* parent = nullptr) override;
    bool saveGUI(const char* fileName, IGUIElement* start = nullptr) override;
    // The file stays the caller's to drop. A null start saves the whole tree from the environment
    // down.
    bool saveGUI(io::IWriteFile* file, IGUIElement* start = nullptr) override;
    bool loadGUI(const char* fileName, IGUIElement* parent = nullptr) override;
    // True says that an XML reader could be made for the file, not that its elements could all be
    // created.
    bool loadGUI(io::IReadFile* file, IGUIElement* parent = nullptr) override;
    void writeGUIElement(io::IXMLWriter* writer, IGUIElement* element) override;
    // Expects a reader that already stands on a node. For an element it reads on to the matching
    // end tag, so the caller continues behind it.
    void readGUIElement(io::IXMLReader* reader, IGUIElement* parent) override;

    // The root's own attributes: the skin's type and values.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options = nullptr) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options = nullptr) override;
    bool OnEvent(const SEvent& event) override;
    void OnPostRender(std::uint32_t time) override;

    IGUIElement* getHovered() const { return m_hovered; }
    IGUIStaticText* getToolTip() const { return m_toolTip; }
    // Elements nested deeper than this in a GUI file are left out.
    static constexpr std::int32_t MaxFileDepth = 256;

private:
    IGUIElement* getNextElement(bool reverse, bool group);
    void updateHoveredElement(core::position2d<std::int32_t> mousePos);
    // Has to run before other fonts are cached, since getBuiltInFont hands out the first entry of
    // m_fonts.
    void loadBuiltInFont();
    // Meant for a font that is not in m_fonts yet: it drops the font but leaves that list alone.
    void discardFont(CGUIFont* font);
    // Common path of both public overloads. With a null file the face is loaded by name; otherwise
    // the name is only the key.
    IGUITTFont* getTTFont(const char* name, io::IReadFile* file, std::uint32_t size);
    core::rect<std::int32_t> renderTargetRect() const;

    std::uint32_t m_toolTipLastTime = 0;
    std::uint32_t m_toolTipLaunchTime = 1000;
    IGUIStaticText* m_toolTip = nullptr;
    std::vector<IGUIElementFactory*> m_factories;
    // The order matters at the front, which getBuiltInFont reads by position; later fonts are
    // appended.
    std::vector<SFont> m_fonts;
    // Each entry relies on a face with the same key in m_faces, which removeTTFontFace protects.
    std::vector<STTFont> m_ttFonts;
    std::vector<SFace> m_faces;
    std::vector<SSpriteBank> m_banks;
    // May be null, which loadBuiltInFont allows for. The bare pointer by itself does not keep the
    // driver alive.
    video::IVideoDriver* m_driver;
    IGUIElement* m_hovered = nullptr;
    IGUIElement* m_focus = nullptr;
    core::position2d<std::int32_t> m_lastHoveredMousePos;
    IGUISkin* m_currentSkin = nullptr;
    // A counted pointer that may be empty; font loading, saving and loading of GUI files test it
    // first.
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
    IEventReceiver* m_userReceiver = nullptr;
    IOSOperator* m_operator;
};

// A new environment for the caller (one reference).
IGUIEnvironment* createGUIEnvironment(io::IFileSystem* fileSystem, video::IVideoDriver* driver, IOSOperator* op);

} // namespace travik::gui
