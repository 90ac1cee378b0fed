#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/rect.h"
#include "engine/gui/EGUITypes.h"
#include "engine/gui/IGUISkin.h"

#include <boost/intrusive_ptr.hpp>

namespace travik
{
class IEventReceiver;
class IOSOperator;
struct SEvent;
} // namespace travik

namespace travik::io
{
class IAttributes;
class IFileSystem;
class IReadFile;
class IWriteFile;
class IXMLWriter;
template <class char_type, class super_class> class ITravikXMLReader;
using IXMLReader = ITravikXMLReader<wchar_t, IReferenceCounted>;
} // namespace travik::io

namespace travik::video
{
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::gui
{

class IGUIButton;
class IGUICheckBox;
class IGUIColorSelectDialog;
class IGUIComboBox;
class IGUIElement;
class IGUIEditBox;
class IGUIElementFactory;
class IGUIFileOpenDialog;
class IGUIFont;
class IGUIImage;
class IGUIInOutFader;
class IGUIListBox;
class IGUIMeshViewer;
class IGUITable;
class IGUIToolBar;
class IGUIContextMenu;
class IGUITab;
class IGUITabControl;
class IGUIScrollBar;
class IGUISpinBox;
class IGUISpriteBank;
class IGUIStaticText;
class IGUITTFont;
class IGUIWindow;

// The engine's widget GUI: the root of the element tree, the focus and the
// element under the mouse, input routing, drawing, the skin, the caches of
// fonts and sprite banks, the element factories and GUI files. Pointers it
// returns are borrowed: the tree or the caches keep the objects.
class IGUIEnvironment : public virtual IReferenceCounted
{
public:
    // Draws the tree, then runs the timed behaviour.
    virtual void drawAll() = 0;
    // False when the element already has the focus or one of the two
    // parties refuses; null (or the root) removes the focus.
    virtual bool setFocus(IGUIElement* element) = 0;
    virtual IGUIElement* getFocus() const = 0;
    virtual bool removeFocus(IGUIElement* element) = 0;
    virtual bool hasFocus(IGUIElement* element) const = 0;
    virtual video::IVideoDriver* getVideoDriver() const = 0;
    virtual const boost::intrusive_ptr<io::IFileSystem>& getFileSystem() const = 0;
    virtual IOSOperator* getOSOperator() const = 0;
    // Removes every element; the skin, caches and factories stay.
    virtual void clear() = 0;
    // Offers an input event to the tree: true when an element handled it.
    virtual bool postEventFromUser(const SEvent& event) = 0;
    // Receives the GUI events that climb to the root; not held.
    virtual void setUserEventReceiver(IEventReceiver* receiver) = 0;
    virtual IGUISkin* getSkin() const = 0;
    virtual void setSkin(IGUISkin* skin) = 0;
    // A new skin for the caller, with the built-in font and its sprite bank.
    virtual IGUISkin* createSkin(EGUI_SKIN_TYPE type) = 0;
    // The start element (the root when null) or the first of its
    // descendants in pre-order with the id or name.
    virtual IGUIElement* getElementById(std::int32_t id, IGUIElement* start = nullptr) = 0;
    virtual IGUIElement* getElementByName(const char* name, IGUIElement* start = nullptr) = 0;
    // The bitmap font of a font image or XML font description, loaded once
    // per name whatever its letter case; null when it cannot be loaded.
    virtual IGUIFont* getFont(const char* fileName) = 0;
    // The TrueType font of a font file at a pixel size: one face per file
    // (whatever the name's letter case), shared by its sizes; null when the
    // file cannot be read as a font. A file must be held in memory.
    virtual IGUITTFont* getTTFont(const char* fileName, std::uint32_t size) = 0;
    virtual IGUITTFont* getTTFont(io::IReadFile* file, std::uint32_t size) = 0;
    // Lets go of the font of that size, and of its face when no other size
    // uses it; false when there was no such font.
    virtual bool removeTTFont(const char* fileName, std::uint32_t size) = 0;
    virtual bool removeTTFont(io::IReadFile* file, std::uint32_t size) = 0;
    // False while a font of the face exists, or when there is no such face.
    virtual bool removeTTFontFace(const char* fileName) = 0;
    virtual bool removeTTFontFace(io::IReadFile* file) = 0;
    virtual IGUIFont* getBuiltInFont() const = 0;
    virtual IGUISpriteBank* getSpriteBank(const char* name) const = 0;
    // Null when a bank of that name exists.
    virtual IGUISpriteBank* addEmptySpriteBank(const char* name) = 0;
    virtual IGUIElement* getRootGUIElement() = 0;
    virtual IGUIButton* addButton(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                  std::int32_t id = -1, const wchar_t* text = nullptr,
                                  const wchar_t* toolTipText = nullptr) = 0;
    // Covers the parent (the root when null) and makes its children modal.
    virtual IGUIElement* addModalScreen(IGUIElement* parent) = 0;
    virtual IGUIScrollBar* addScrollBar(bool horizontal, const core::rect<std::int32_t>& rectangle,
                                        IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    // The image at the texture's own size from the position (empty without
    // a texture).
    virtual IGUIImage* addImage(const boost::intrusive_ptr<video::ITexture>& texture,
                                core::position2d<std::int32_t> position, bool useAlphaChannel = true,
                                IGUIElement* parent = nullptr, std::int32_t id = -1,
                                const wchar_t* text = nullptr) = 0;
    virtual IGUIImage* addImage(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                std::int32_t id = -1, const wchar_t* text = nullptr) = 0;
    virtual IGUICheckBox* addCheckBox(bool checked, const core::rect<std::int32_t>& rectangle,
                                      IGUIElement* parent = nullptr, std::int32_t id = -1,
                                      const wchar_t* text = nullptr) = 0;
    virtual IGUIEditBox* addEditBox(const wchar_t* text, const core::rect<std::int32_t>& rectangle, bool border = true,
                                    IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    // The text is shown as it is until the value is first changed.
    virtual IGUISpinBox* addSpinBox(const wchar_t* text, const core::rect<std::int32_t>& rectangle,
                                    IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    // A modal window goes into a new modal screen on the parent.
    virtual IGUIWindow* addWindow(const core::rect<std::int32_t>& rectangle, bool modal = false,
                                  const wchar_t* text = nullptr, IGUIElement* parent = nullptr,
                                  std::int32_t id = -1) = 0;
    // Centred in the parent at the skin's message-box size; the flags are
    // EMESSAGE_BOX_FLAG values. Null without a skin.
    virtual IGUIWindow* addMessageBox(const wchar_t* caption, const wchar_t* text = nullptr, bool modal = true,
                                      std::int32_t flags = 1, IGUIElement* parent = nullptr,
                                      std::int32_t id = -1) = 0;
    virtual IGUIComboBox* addComboBox(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                      std::int32_t id = -1) = 0;
    // With the skin's sprite bank for icons (else the built-in font's).
    virtual IGUIListBox* addListBox(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                    std::int32_t id = -1, bool drawBackground = false) = 0;
    virtual IGUIMeshViewer* addMeshViewer(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                          std::int32_t id = -1, const wchar_t* text = nullptr) = 0;
    // At the parent's top (the root when null), below its full-width bars.
    virtual IGUIToolBar* addToolBar(IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    // Takes the focus and closes itself when the focus leaves it.
    virtual IGUIContextMenu* addContextMenu(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                            std::int32_t id = -1) = 0;
    // A menu bar along the parent's top edge (the root when null).
    virtual IGUIContextMenu* addMenu(IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    virtual IGUITabControl* addTabControl(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                          bool fillBackground = false, bool border = true, std::int32_t id = -1) = 0;
    // A free tab, attached to no tab control.
    virtual IGUITab* addTab(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                            std::int32_t id = -1) = 0;
    virtual IGUITable* addTable(const core::rect<std::int32_t>& rectangle, IGUIElement* parent = nullptr,
                                std::int32_t id = -1, bool drawBackground = false) = 0;
    // Over the rectangle, or the whole current render target when null.
    virtual IGUIInOutFader* addInOutFader(const core::rect<std::int32_t>* rectangle = nullptr,
                                          IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    virtual IGUIStaticText* addStaticText(const wchar_t* text, const core::rect<std::int32_t>& rectangle,
                                          bool border = false, bool wordWrap = true, IGUIElement* parent = nullptr,
                                          std::int32_t id = -1, bool fillBackground = false) = 0;
    // Centred in the parent (the root when null); a modal dialog goes into
    // a new modal screen on the parent.
    virtual IGUIFileOpenDialog* addFileOpenDialog(const wchar_t* title = nullptr, bool modal = true,
                                                  IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    virtual IGUIColorSelectDialog* addColorSelectDialog(const wchar_t* title = nullptr, bool modal = true,
                                                        IGUIElement* parent = nullptr, std::int32_t id = -1) = 0;
    virtual IGUIElementFactory* getDefaultGUIElementFactory() const = 0;
    virtual void registerGUIElementFactory(IGUIElementFactory* factory) = 0;
    virtual std::uint32_t getRegisteredGUIElementFactoryCount() const = 0;
    virtual IGUIElementFactory* getGUIElementFactory(std::uint32_t index) const = 0;
    // The first element a factory makes of that kind name; null when none.
    virtual IGUIElement* addGUIElement(const char* elementName, IGUIElement* parent = nullptr) = 0;
    // Writes the subtree from start (the root when null) as a GUI file.
    virtual bool saveGUI(const char* fileName, IGUIElement* start = nullptr) = 0;
    virtual bool saveGUI(io::IWriteFile* file, IGUIElement* start = nullptr) = 0;
    // Builds the file's elements under parent (the root when null).
    virtual bool loadGUI(const char* fileName, IGUIElement* parent = nullptr) = 0;
    virtual bool loadGUI(io::IReadFile* file, IGUIElement* parent = nullptr) = 0;
    virtual void writeGUIElement(io::IXMLWriter* writer, IGUIElement* element) = 0;
    virtual void readGUIElement(io::IXMLReader* reader, IGUIElement* parent) = 0;
};

} // namespace travik::gui
