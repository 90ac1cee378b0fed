// A screen of every kind of the GUI's widgets, driven by recorded input and
// written to a picture.
//
//     gui_widgets EVENTS OUTPUT.png [FONT.ttf]
//
// The screen is 1240 x 408. The left column: a button "Start" at (8, 8, 88,
// 38), a check box "Lights" at (8, 48, 128, 68), an image of one colour at
// (136, 8, 248, 38), an edit box with a border at (136, 44, 248, 70), a
// horizontal scroll bar at (8, 80, 248, 100), a bordered label with a
// background at (8, 112, 248, 184), its text word-wrapped in the TrueType
// font (16 pixels) when one is given, else in the built-in font, and a
// table of lap times at (8, 192, 248, 288). Below it a window "Garage" at
// (8, 296, 248, 400) holding a mesh viewer at (18, 322, 118, 394) that plays
// a two-frame animation: a box in the left half of the viewer, then in the
// right half, 20 ms each.
//
// The right column: a bar panel at (264, 8, 504, 64) with a menu bar ("Race",
// "Car") along its top and a tool bar below it of two image buttons; a
// combo box at (264, 72, 380, 92) and a spin box at (388, 72, 504, 92); a
// list box of three cars at (264, 100, 380, 176) and a tab control at (388,
// 100, 504, 176) of two tabs, "Car" with a label and "Track" with the
// picture stretched over (4, 4, 108, 40) of the tab; a context menu at (264,
// 184) that holds the focus until a click elsewhere closes it; and, in a
// panel at (264, 296, 504, 400), a message box 220 wide with an OK button.
//
// Right of them the two dialogs, not modal (a modal screen would take every
// event): a file-open dialog at (520, 8, 870, 258) listing the working
// folder, and a colour-select dialog at (882, 8, 1232, 308).
//
// The skin is the classic one (no gradients) in the opaque colours below,
// so that each pixel shows one colour of the skin.
//
// EVENTS holds one input record a line, delivered to the device in order;
// '#' starts a comment:
//     move X Y       the pointer moves to (X, Y)
//     down X Y       the left button goes down at (X, Y)
//     up X Y         the left button comes up at (X, Y)
//     wheel X Y D    the wheel turns by D at (X, Y)
//     key CODE       a key (a code such as 32 for space) goes down and up
//     type WORD      the characters of the word are typed, one key each
//     hold CODE      a key goes down and stays
//     wait MS        the engine's clock moves on (it stands still otherwise)
#include "engine/core/SEvent.h"
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/gui/EGUITypes.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIColorSelectDialog.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUIContextMenu.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFileOpenDialog.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUIMeshViewer.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpinBox.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/gui/IGUITabControl.h"
#include "engine/gui/IGUITable.h"
#include "engine/gui/IGUIToolBar.h"
#include "engine/gui/IGUITTFont.h"
#include "engine/gui/IGUIWindow.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace travik;

namespace
{

// The skin's colours, 0xAARRGGBB.
constexpr std::uint32_t Highlight = 0xFFF0F0F0, Shadow = 0xFF808080, Light = 0xFFC0C0C0, Dark = 0xFF202020,
                        Face = 0xFF4080C0, Caption = 0xFF60C060, Text = 0xFFFFFF00, Track = 0xFF903060,
                        Picture = 0xFFE02020, Window = 0xFF203040, Selected = 0xFF30A0A0, Model = 0xFFF08020,
                        Tool = 0xFF8040E0;

video::SColor argb(std::uint32_t value)
{
    return video::SColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, value >> 24);
}

void paintSkin(gui::IGUISkin* skin)
{
    skin->setColor(gui::EGDC_3D_HIGH_LIGHT, argb(Highlight));
    skin->setColor(gui::EGDC_3D_SHADOW, argb(Shadow));
    skin->setColor(gui::EGDC_3D_LIGHT, argb(Light));
    skin->setColor(gui::EGDC_3D_DARK_SHADOW, argb(Dark));
    skin->setColor(gui::EGDC_3D_FACE, argb(Face));
    skin->setColor(gui::EGDC_ACTIVE_CAPTION, argb(Caption));
    skin->setColor(gui::EGDC_BUTTON_TEXT, argb(Text));
    skin->setColor(gui::EGDC_SCROLLBAR, argb(Track));
    skin->setColor(gui::EGDC_WINDOW, argb(Window));
    skin->setColor(gui::EGDC_HIGH_LIGHT, argb(Selected));
}

// One frame of the viewer's animation: a flat box over the rectangle, in the
// viewer's own pixels (the GUI draws with a projection of the screen's
// pixels, narrowed to the viewer's inside).
boost::intrusive_ptr<scene::CMesh> boxFrame(video::IVideoDriver* driver, float x0, float y0, float x1, float y1)
{
    auto* positions = new float[12]{x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0};
    auto* indices = new std::uint16_t[6]{0, 1, 2, 2, 1, 3};
    const boost::intrusive_ptr<video::CVertexStreams> streams =
        video::CVertexStreams::allocate(video::getAttributeBit(video::EVA_POSITION));
    video::SVertexStream& position = *streams->getStream(video::EVA_POSITION);
    position.Buffer = driver->createBuffer(video::EBT_VERTEX, video::EBU_STATIC, 48, positions, true);
    position.ValueType = video::EVAVT_FLOAT;
    position.ComponentCount = 3;
    position.Stride = 12;
    streams->VertexCount = 4;
    video::CPrimitiveStream triangles;
    triangles.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_STATIC, 12, indices, true);
    triangles.IndexCount = 6;
    triangles.VertexEnd = 4;
    triangles.IndexType = video::EIT_16BIT;
    triangles.PrimitiveType = video::EPT_TRIANGLES;
    boost::intrusive_ptr<scene::CMesh> frame(new scene::CMesh);
    frame->addMeshBuffer(boost::intrusive_ptr<scene::CMeshBuffer>(new scene::CMeshBuffer(streams, triangles)), nullptr,
                         nullptr);
    return frame;
}

// Delivers the records of the file; false when a line cannot be read.
bool play(IDevice* device, const char* fileName)
{
    std::ifstream in(fileName);
    if (!in)
    {
        return false;
    }
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string what;
        if (!(words >> what))
        {
            continue;
        }
        SEvent event{};
        if (what == "move" || what == "down" || what == "up" || what == "wheel")
        {
            event.EventType = EET_MOUSE_INPUT_EVENT;
            if (!(words >> event.MouseInput.X >> event.MouseInput.Y))
            {
                return false;
            }
            event.MouseInput.Event = what == "move"   ? gui::EMIE_MOUSE_MOVED
                                     : what == "down" ? gui::EMIE_LMOUSE_PRESSED_DOWN
                                     : what == "up"   ? gui::EMIE_LMOUSE_LEFT_UP
                                                      : gui::EMIE_MOUSE_WHEEL;
            if (what == "wheel" && !(words >> event.MouseInput.Wheel))
            {
                return false;
            }
            device->postEventFromUser(event, false);
        }
        else if (what == "key" || what == "hold")
        {
            event.EventType = EET_KEY_INPUT_EVENT;
            if (!(words >> event.KeyInput.Key))
            {
                return false;
            }
            event.KeyInput.PressedDown = true;
            device->postEventFromUser(event, false);
            if (what == "key")
            {
                event.KeyInput.PressedDown = false;
                device->postEventFromUser(event, false);
            }
        }
        else if (what == "type")
        {
            std::string word;
            if (!(words >> word))
            {
                return false;
            }
            event.EventType = EET_KEY_INPUT_EVENT;
            for (const char c : word)
            {
                event.KeyInput.Char = static_cast<unsigned char>(c);
                event.KeyInput.PressedDown = true;
                device->postEventFromUser(event, false);
                event.KeyInput.PressedDown = false;
                device->postEventFromUser(event, false);
            }
        }
        else if (what == "wait")
        {
            std::uint32_t ms = 0;
            if (!(words >> ms))
            {
                return false;
            }
            os::Timer::setTime(os::Timer::getTime() + ms);
        }
        else
        {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr, "usage: gui_widgets EVENTS OUTPUT.png [FONT.ttf]\n");
        return 2;
    }
    IDevice* device = createDevice(video::EDT_OGLES2, {1240, 408}, 32, false, true, false, nullptr);
    if (!device)
        return 1;
    os::Timer::stopTimer();
    video::IVideoDriver* driver = device->getVideoDriver();
    gui::IGUIEnvironment* gui = device->getGUIEnvironment();

    gui::IGUISkin* skin = gui->createSkin(gui::EGST_WINDOWS_CLASSIC);
    gui->setSkin(skin);
    skin->drop();
    paintSkin(skin);

    gui->addButton({8, 8, 88, 38}, nullptr, 1, L"Start", L"Starts the race");
    gui->addCheckBox(false, {8, 48, 128, 68}, nullptr, 2, L"Lights");
    const boost::intrusive_ptr<video::CImage> picture =
        driver->getTextureManager()->createImage(video::EPF_A8R8G8B8, {112, 30});
    picture->fill(argb(Picture));
    gui->addEditBox(L"", {136, 44, 248, 70}, true, nullptr, 6);
    gui->addImage(driver->getTextureManager()->addTexture("picture", picture, true), {136, 8}, false, nullptr, 3);
    gui->addScrollBar(true, {8, 80, 248, 100}, nullptr, 4);
    gui::IGUIStaticText* label =
        gui->addStaticText(L"Nitrolane widgets: a button, a check box, a picture, a scroll bar and this label.",
                           {8, 112, 248, 184}, true, true, nullptr, 5, true);
    gui::IGUITable* table = gui->addTable({8, 192, 248, 288}, nullptr, 7, true);
    table->addColumn(L"Car");
    table->addColumn(L"Best lap");
    const wchar_t* laps[][2] = {{L"Comet", L"1:02.4"}, {L"Vortex", L"0:59.8"}, {L"Arrow GT", L"1:00.1"}};
    for (std::uint32_t row = 0; row < 3; ++row)
    {
        table->addRow(row);
        table->setCellText(row, 0, laps[row][0]);
        table->setCellText(row, 1, laps[row][1]);
    }
    table->setColumnOrdering(1, gui::EGCO_ASCENDING);

    // The garage window and its mesh viewer.
    gui::IGUIWindow* garage = gui->addWindow({8, 296, 248, 400}, false, L"Garage", nullptr, 8);
    gui::IGUIMeshViewer* viewer = gui->addMeshViewer({10, 26, 110, 98}, garage, 9);
    const boost::intrusive_ptr<scene::SAnimatedMesh> model(new scene::SAnimatedMesh);
    model->addFrame(boxFrame(driver, 4, 4, 48, 68));
    model->addFrame(boxFrame(driver, 50, 4, 94, 68));
    viewer->setMesh(model);
    const boost::intrusive_ptr<video::CMaterial> paint =
        driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED_BLEND_MATERIAL_COLOR);
    paint->setParameterCvt(paint->getMaterialRenderer()->getParameterID(video::ESPT_DIFFUSE_COLOR), 0u, argb(Model));
    viewer->setMaterial(paint);

    // The bar panel: a menu bar along its top, a tool bar below it.
    gui::IGUIElement* bars = gui->addStaticText(nullptr, {264, 8, 504, 64}, false, false, nullptr, 10);
    gui::IGUIContextMenu* menu = gui->addMenu(bars, 11);
    menu->addItem(L"Race", -1, true, true);
    menu->addItem(L"Car", -1, true, true);
    menu->getSubMenu(0)->addItem(L"Quick race", 100);
    menu->getSubMenu(0)->addItem(L"Career", 101);
    menu->getSubMenu(1)->addItem(L"Paint", 102);
    gui::IGUIToolBar* tools = gui->addToolBar(bars, 12);
    const core::rect<std::int32_t> menuBar = menu->getRelativePosition();
    tools->setRelativePosition({0, menuBar.y1, 240, 56});
    const boost::intrusive_ptr<video::CImage> icon =
        driver->getTextureManager()->createImage(video::EPF_A8R8G8B8, {16, 16});
    icon->fill(argb(Tool));
    const boost::intrusive_ptr<video::ITexture> iconTexture = driver->getTextureManager()->addTexture("icon", icon, true);
    tools->addButton(13, nullptr, L"Garage", iconTexture);
    tools->addButton(14, nullptr, L"Race", iconTexture);

    gui::IGUIComboBox* cars = gui->addComboBox({264, 72, 380, 92}, nullptr, 15);
    cars->addItem(L"Comet");
    cars->addItem(L"Vortex");
    gui::IGUISpinBox* lapCount = gui->addSpinBox(L"3", {388, 72, 504, 92}, nullptr, 16);
    lapCount->setRange(1, 9);
    lapCount->setDecimalPlaces(0);
    lapCount->setValue(3);

    gui::IGUIListBox* list = gui->addListBox({264, 100, 380, 176}, nullptr, 17, true);
    list->addItem(L"Comet");
    list->addItem(L"Vortex");
    list->addItem(L"Arrow GT");
    gui::IGUITabControl* tabs = gui->addTabControl({388, 100, 504, 176}, nullptr, true, true, 18);
    gui->addStaticText(L"Top speed", {4, 4, 108, 20}, false, false, tabs->addTab(L"Car", 19), -1);
    gui::IGUIImage* track = gui->addImage({4, 4, 108, 40}, tabs->addTab(L"Track", 20), -1);
    track->setImage(driver->getTextureManager()->addTexture("picture", picture, true));
    track->setScaleImage(true);

    // A message box centred in its panel, at a width that fits the column.
    skin->setSize(gui::EGDS_MESSAGE_BOX_WIDTH, 220);
    gui::IGUIElement* notices = gui->addStaticText(nullptr, {264, 296, 504, 400}, false, false, nullptr, 21);
    gui->addMessageBox(L"Race", L"Ready?", false, 1 /* an OK button */, notices, 22);

    gui::IGUIFileOpenDialog* open = gui->addFileOpenDialog(L"Open a replay", false, nullptr, 24);
    open->setRelativePosition(core::rect<std::int32_t>(520, 8, 870, 258));
    gui::IGUIColorSelectDialog* colours = gui->addColorSelectDialog(L"Paint", false, nullptr, 25);
    colours->setRelativePosition(core::rect<std::int32_t>(882, 8, 1232, 308));

    // Made last: the context menu takes the focus, and closes itself when a
    // click gives the focus to another element.
    gui::IGUIContextMenu* actions = gui->addContextMenu({264, 184, 364, 200}, nullptr, 23);
    actions->addItem(L"Repaint", 103);
    actions->addItem(L"Sell", 104);
    if (argc == 4)
    {
        gui::IGUITTFont* font = gui->getTTFont(argv[3], 16);
        if (!font)
        {
            device->drop();
            return 1;
        }
        label->setOverrideFont(font);
    }

    if (!play(device, argv[1]))
    {
        std::fprintf(stderr, "gui_widgets: cannot read the events in %s\n", argv[1]);
        device->drop();
        return 1;
    }

    driver->setClearColor(video::SColor(0, 0, 0, 255));
    driver->beginScene();
    driver->clearBuffers(1 | 2);
    driver->beginScene2D();
    gui->drawAll();
    driver->endScene2D();
    driver->endScene();
    const bool written = driver->getTextureManager()->writeImageToFile(driver->createScreenShot(), argv[2]);
    device->drop();
    return written ? 0 : 1;
}
