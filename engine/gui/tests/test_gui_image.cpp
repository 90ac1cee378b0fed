// The image element: what it asks the driver to draw, where its events go,
// how the environment and the factory make it, and its GUI-file round trip.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUIImage.h"
#include "engine/gui/IGUIElementFactory.h"
#include "engine/video/textures/ITexture.h"

#include <fstream>

namespace travik::gui::test
{
namespace
{

class GuiImage : public GuiTest
{
protected:
    // Adds a texture to the driver's manager under the given name, the name by which a loaded GUI
    // file finds it again. The caller gets a counted pointer of its own.
    boost::intrusive_ptr<video::ITexture> texture(const char* name, int width, int height)
    {
        return driver->getTextureManager()->addTexture(core::dimension2d<int>(width, height), name,
                                                       video::EPF_R8G8B8A8, false);
    }
};

TEST_F(GuiImage, DrawsTheTextureAtItsSizeStretchedOrADarkRectangle)
{
    // A null parent puts the image below the root, which is why drawAll reaches it.
    IGUIImage* image = environment->addImage({20, 30, 60, 50}, nullptr, 5, L"picture");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getType(), EGUIET_IMAGE);
    EXPECT_FALSE(image->isTabStop());
    // The element's own rectangle; it serves as the expected clip and, where the picture fills the
    // element, as the destination.
    const recti clip{20, 30, 60, 50};

    // No texture: the whole element in 3DDarkShadow (classic table 0x65323232).
    environment->drawAll();
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].destination, clip);
    EXPECT_EQ(driver->draws[0].upperLeft(), argb(0x65323232));
    EXPECT_EQ(driver->draws[0].lowerRight(), argb(0x65323232));
    EXPECT_EQ(driver->draws[0].clip, clip);
    driver->draws.clear();

    // A larger texture at its own size, cut by the clipping rectangle; the
    // tint goes to all four corners.
    image->setImage(texture("large", 64, 32));
    // The tint stays set for the stretched drawing further down, which expects the same colour.
    image->setColor(argb(0x80FF8040));
    environment->drawAll();
    ASSERT_EQ(driver->draws.size(), 1u);
    // The top left corner stays at 20, 30 and the texture's size is added: 20 + 64 = 84 and 30 +
    // 32 = 62, beyond the element's own 60, 50.
    EXPECT_EQ(driver->draws[0].destination, (recti{20, 30, 84, 62}));
    EXPECT_EQ(driver->draws[0].source, (recti{0, 0, 64, 32}));
    EXPECT_TRUE(driver->draws[0].clipped);
    EXPECT_EQ(driver->draws[0].clip, clip);
    EXPECT_EQ(driver->draws[0].upperRight(), argb(0x80FF8040));
    driver->draws.clear();

    // Stretched: the element's rectangle from the whole texture.
    image->setScaleImage(true);
    environment->drawAll();
    ASSERT_EQ(driver->draws.size(), 1u);
    // The destination shrinks to the element's 40 by 20 while the source remains the full 64 by
    // 32.
    EXPECT_EQ(driver->draws[0].destination, clip);
    EXPECT_EQ(driver->draws[0].source, (recti{0, 0, 64, 32}));
    EXPECT_EQ(driver->draws[0].lowerLeft(), argb(0x80FF8040));
    driver->draws.clear();

    image->setVisible(false);
    environment->drawAll();
    EXPECT_TRUE(driver->draws.empty());
}

TEST_F(GuiImage, SettingTheSameTextureKeepsItAlive)
{
    IGUIImage* image = environment->addImage({0, 0, 10, 10});
    video::ITexture* raw = nullptr;
    {
        // The block limits this reference. Once it ends and the manager has let go too, the image
        // is the one that keeps the texture alive.
        boost::intrusive_ptr<video::ITexture> own = texture("kept", 4, 4);
        raw = own.get();
        image->setImage(own);
        driver->getTextureManager()->removeTexture(own.get());
    }
    auto* concrete = static_cast<CGUIImage*>(image);
    // Sets the texture the image already holds. setImage must not let the old reference go before
    // the new one counts, or the last reference would be lost on the way.
    concrete->setImage(concrete->getImage());
    ASSERT_EQ(concrete->getImage().get(), raw);
    // Reads through the plain pointer, which counts for nothing in the texture's lifetime, so the
    // object itself must still exist.
    EXPECT_EQ(raw->getSize(), (core::dimension2d<int>{4, 4}));
}

TEST_F(GuiImage, EventsGoToTheParent)
{
    auto* parent = new CRecordingElement(environment, environment, 1, {0, 0, 100, 100});
    // The root keeps the recorder after this drop, so parent remains usable for the counters
    // below.
    parent->drop();
    IGUIImage* image = environment->addImage({10, 10, 40, 40}, parent);
    // Value-initialised, so the event fields not set below are zero instead of indeterminate.
    SEvent mouse{};
    mouse.EventType = EET_MOUSE_INPUT_EVENT;
    mouse.MouseInput.Event = EMIE_LMOUSE_PRESSED_DOWN;
    mouse.MouseInput.X = 20;
    mouse.MouseInput.Y = 20;
    EXPECT_TRUE(image->OnEvent(mouse));
    SEvent key{};
    key.EventType = EET_KEY_INPUT_EVENT;
    key.KeyInput.Key = KEY_SPACE;
    key.KeyInput.PressedDown = true;
    EXPECT_FALSE(image->OnEvent(key));
    // One event of each sort must have arrived, whatever OnEvent returned for it.
    EXPECT_EQ(parent->mouseEvents, 1);
    EXPECT_EQ(parent->keyEvents, 1);
}

TEST_F(GuiImage, EnvironmentAndFactoryMakeImages)
{
    boost::intrusive_ptr<video::ITexture> picture = texture("pic", 30, 12);
    IGUIImage* placed = environment->addImage(picture, {7, 9}, false, nullptr, 3, L"title");
    // The rectangle follows from the position and the texture's size: 7 + 30 = 37 and 9 + 12 = 21.
    EXPECT_EQ(placed->getRelativePosition(), (recti{7, 9, 37, 21}));
    EXPECT_FALSE(placed->isAlphaChannelUsed());
    EXPECT_EQ(static_cast<CGUIImage*>(placed)->getImage(), picture);
    EXPECT_STREQ(placed->getText(), L"title");
    EXPECT_EQ(placed->getID(), 3);

    // Made by name, an image starts with an empty rectangle, no texture, the alpha channel on and
    // a white tint.
    IGUIElement* made = environment->addGUIElement("image");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->getType(), EGUIET_IMAGE);
    EXPECT_EQ(made->getParent(), environment);
    EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 0, 0}));
    auto* empty = static_cast<CGUIImage*>(made);
    EXPECT_TRUE(empty->isAlphaChannelUsed());
    EXPECT_EQ(empty->getImage(), nullptr);
    EXPECT_EQ(empty->getColor(), argb(0xFFFFFFFF));
    EXPECT_EQ(environment->addGUIElement("Image"), nullptr);
}

TEST_F(GuiImage, FilesKeepTextureFlagsAndColour)
{
    boost::intrusive_ptr<video::ITexture> picture = texture("saved picture", 16, 8);
    IGUIImage* image = environment->addImage(picture, {4, 5}, true, nullptr, 11);
    image->setColor(argb(0x7F102030));
    image->setScaleImage(true);
    ASSERT_TRUE(environment->saveGUI("image.xml"));
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("image.xml"));
    auto* loaded = static_cast<CGUIImage*>(environment->getElementById(11));
    ASSERT_NE(loaded, nullptr);
    // The cast above is unchecked, so the type is asserted before members of CGUIImage are used.
    ASSERT_EQ(loaded->getType(), EGUIET_IMAGE);
    // Clearing removed the image but not the texture, so the load must find the same object by its
    // name instead of making another.
    EXPECT_EQ(loaded->getImage(), picture);
    EXPECT_TRUE(loaded->isAlphaChannelUsed());
    EXPECT_TRUE(loaded->isImageScaled());
    EXPECT_EQ(loaded->getColor(), argb(0x7F102030));
    // Position 4, 5 plus the 16 by 8 texture, now restored from the saved rectangle.
    EXPECT_EQ(loaded->getRelativePosition(), (recti{4, 5, 20, 13}));

    // A description without the colour leaves the image transparent black.
    writeOneElementFile("bare.xml", "image", "<int name=\"Id\" value=\"12\"/>");
    ASSERT_TRUE(environment->loadGUI("bare.xml"));
    auto* bare = static_cast<CGUIImage*>(environment->getElementById(12));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getColor(), video::SColor(0, 0, 0, 0));
    EXPECT_EQ(bare->getImage(), nullptr);
    // The file leaves this flag out too, and it reads as false. Loading thus replaces the defaults
    // of a newly made image, alpha on and white, even where the attribute is missing.
    EXPECT_FALSE(bare->isAlphaChannelUsed());
}

} // namespace
} // namespace travik::gui::test
