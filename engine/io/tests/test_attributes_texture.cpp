/*
 * Checks how a texture attribute turns into text and back, through a driver that keeps a registry
 * of textures. The text has the form file;name: reading it first looks for a registered texture of
 * that name and falls back to loading the file. The tests drive this both through an attribute
 * list and through the free functions toString and fromString. Reference counts and the driver's
 * load counter are the evidence: they show who holds a texture and whether it was found or loaded.
 * Each test gets a fresh driver, floor texture and list from the fixture.
 */
#include "TextureTestSupport.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/attributes/TextureText.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace travik;
using namespace travik::io;
using namespace travik::io::test;

using List = boost::intrusive_ptr<CAttributes>;

List newList(video::IVideoDriver* driver)
{
    // Passing false makes the pointer take over the reference a new list starts with. Adding
    // another would keep the list alive after its last holder, and with it the list's reference to
    // the driver.
    return List(new CAttributes(driver), false);
}

class TextureAttributes : public ::testing::Test
{
protected:
    TextureAttributes()
        : m_driver(newRegistryDriver()),
          m_floor(m_driver->makeTexture(video::test::makeDesc(8, 8, false), "floor")),
          m_list(newList(m_driver.get()))
    {
        m_driver->add(m_floor, "textures/floor.png");
    }

    // Members are initialised in the order they are declared, and both the texture and the list
    // are made from the driver, so the driver has to stay first.
    RegistryPtr m_driver;
    TexturePtr m_floor;
    List m_list;
};

TEST_F(TextureAttributes, TextNamesTheFileAndTheNameAndFindsTheSameTexture)
{
    m_list->addTexture("t", m_floor, true);
    EXPECT_EQ(m_list->getAttributeType("t"), EAT_TEXTURE);
    EXPECT_STREQ(m_list->getAttributeTypeString("t"), L"texture");
    EXPECT_EQ(m_list->getString("t"), "textures/floor.png;floor");
    EXPECT_EQ(m_list->getStringW("t"), L"textures/floor.png;floor");
    EXPECT_TRUE(m_list->getBool("t"));
    // Held by the test, the registry and the attribute.
    EXPECT_EQ(m_floor->getReferenceCount(), 3);

    m_list->addStringAsTexture("back", L"textures/floor.png;floor", false);
    EXPECT_EQ(m_list->getTexture("back"), m_floor);
    EXPECT_EQ(m_floor->getReferenceCount(), 4);
    EXPECT_EQ(m_driver->loads, 0);

    // Once the manager has let it go, the same text loads the file again
    // under the same name.
    m_driver->remove(m_floor);
    m_driver->loadableFiles.insert("textures/floor.png");
    m_list->addStringAsTexture("again", L"textures/floor.png;floor", false);
    const TexturePtr reloaded = m_list->getTexture("again");
    ASSERT_NE(reloaded, nullptr);
    // The test still holds the old texture, so its address cannot have been reused, and a
    // different pointer proves that a new object was made.
    EXPECT_NE(reloaded, m_floor);
    // The name comes from the part after the separator, not from the path that was loaded.
    EXPECT_EQ(reloaded->getName(), "floor");
    EXPECT_EQ(m_driver->loads, 1);
    EXPECT_EQ(m_list->getString("again"), "textures/floor.png;floor");
}

TEST_F(TextureAttributes, TextsAreSplitAtTheFirstSeparator)
{
    struct Case
    {
        const char* text;
        bool floorRegistered;
        const char* loadable;     // null: no file loads
        const char* expectedName; // null: no texture
        int expectedLoads;
    };
    // Tracing "a.png;b;c": the first ';' ends the file "a.png" and leaves "b;c" as the name.
    // Splitting at the last one would ask for the file "a.png;b", which is not loadable here. In
    // the "nowhere.png;floor" row neither the name nor the file is known, and the failed attempt
    // leaves the load counter at 0.
    const Case cases[] = {
        // Without ';' the text is both the name and the file.
        {"floor.png", false, "floor.png", "floor.png", 1},
        {"floor", true, nullptr, "floor", 0},
        // An empty file part finds a registered texture and loads nothing.
        {";floor", true, nullptr, "floor", 0},
        {";floor", false, nullptr, nullptr, 0},
        {"nowhere.png;floor", false, "elsewhere.png", nullptr, 0},
        {"a.png;b;c", false, "a.png", "b;c", 1},
        {"", true, "", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        // A new driver for each row keeps registrations and loadable files from leaking into the
        // next one and starts the load counter at 0.
        const RegistryPtr driver = newRegistryDriver();
        if (c.floorRegistered)
        {
            driver->add(m_floor, "textures/floor.png");
        }
        if (c.loadable != nullptr)
        {
            driver->loadableFiles.insert(c.loadable);
        }
        const TexturePtr texture = fromString(c.text, driver.get());
        if (c.expectedName == nullptr)
        {
            EXPECT_EQ(texture, nullptr) << c.text;
        }
        else
        {
            ASSERT_NE(texture, nullptr) << c.text;
            EXPECT_EQ(texture->getName(), c.expectedName) << c.text;
            // The flag doubles as the expected identity: a registered floor must come back as the
            // same object, while a loaded texture must be a different one.
            EXPECT_EQ(texture == m_floor, c.floorRegistered) << c.text;
        }
        EXPECT_EQ(driver->loads, c.expectedLoads) << c.text;
    }
}

TEST_F(TextureAttributes, TexturesWithoutAFileWriteNull)
{
    const TexturePtr lonely = m_driver->makeTexture(video::test::makeDesc(4, 4, false), "lonely");
    const TexturePtr plain = m_driver->makeTexture(video::test::makeDesc(4, 4, false), "plain");
    // Registered without a path, so it can be found by name but has no file to write, unlike the
    // first texture, which is not registered at all.
    m_driver->add(plain);
    EXPECT_EQ(toString(lonely, m_driver.get()), "<null>;lonely");
    EXPECT_EQ(toString(plain, m_driver.get()), "<null>;plain");

    // The text finds the texture while it is registered, and then fails: no
    // file is called "<null>".
    EXPECT_EQ(fromString("<null>;plain", m_driver.get()), plain);
    m_driver->remove(plain);
    EXPECT_EQ(fromString("<null>;plain", m_driver.get()), nullptr);
    // The name is read from the texture itself, so leaving the registry does not change the text.
    EXPECT_EQ(toString(plain, m_driver.get()), "<null>;plain");
}

TEST_F(TextureAttributes, NoTextureOrNoDriverIsTheEmptyText)
{
    m_list->addTexture("none", nullptr, false);
    m_list->addStringAsTexture("empty", L"", false);
    m_list->addTexture("held", m_floor, false);
    // Setting text that names no texture drops the one held but keeps the attribute's kind.
    m_list->setAttribute("held", L"");
    for (const char* name : {"none", "empty", "held"})
    {
        EXPECT_EQ(m_list->getAttributeType(name), EAT_TEXTURE) << name;
        EXPECT_EQ(m_list->getTexture(name), nullptr) << name;
        EXPECT_EQ(m_list->getString(name), "") << name;
        EXPECT_FALSE(m_list->getBool(name)) << name;
    }

    // A list without a driver keeps textures but can neither name nor find
    // them.
    const List alone = newList(nullptr);
    alone->addTexture("t", m_floor, false);
    alone->addStringAsTexture("text", L"textures/floor.png;floor", false);
    EXPECT_EQ(alone->getTexture("t"), m_floor);
    EXPECT_EQ(alone->getString("t"), "");
    EXPECT_EQ(alone->getTexture("text"), nullptr);
    EXPECT_EQ(toString(m_floor, nullptr), "");
    EXPECT_EQ(toString(nullptr, m_driver.get()), "");
}

TEST_F(TextureAttributes, ListOperationsHoldAndReleaseReferences)
{
    const TexturePtr other = m_driver->makeTexture(video::test::makeDesc(4, 4, false), "other");
    // Taken while the fixture's list already holds the driver, so the baseline includes that
    // reference. It drops by one at the end, when the list goes.
    const std::int32_t driverReferences = m_driver->getReferenceCount();

    m_list->setAttribute("t", m_floor);
    EXPECT_EQ(m_list->getAttributeType("t"), EAT_TEXTURE);
    // The texture attribute holds the driver as well, because it needs it to turn text into
    // textures and back.
    EXPECT_EQ(m_driver->getReferenceCount(), driverReferences + 1);
    m_list->setAttribute("t", other);
    EXPECT_EQ(m_list->getTexture(0), other);
    // Replacing the value gives the old texture back: the fixture and the registry remain. The new
    // one is held by the local variable and the attribute.
    EXPECT_EQ(m_floor->getReferenceCount(), 2);
    EXPECT_EQ(other->getReferenceCount(), 2);
    m_list->setAttribute(0, m_floor);
    EXPECT_EQ(m_list->getTexture("t"), m_floor);
    EXPECT_EQ(other->getReferenceCount(), 1);
    // Texture text set by index goes through the driver too.
    m_list->setAttribute(0, "textures/floor.png;floor");
    EXPECT_EQ(m_list->getTexture(0), m_floor);

    // Other kinds ignore a texture, and answer none.
    m_list->addInt("n", 3, false);
    m_list->setAttribute("n", other);
    m_list->setAttribute(1, other);
    EXPECT_EQ(m_list->getAttributeType("n"), EAT_INT);
    EXPECT_EQ(m_list->getInt("n"), 3);
    EXPECT_EQ(m_list->getTexture("n"), nullptr);
    EXPECT_EQ(other->getReferenceCount(), 1);
    EXPECT_EQ(m_list->getTexture("missing"), nullptr);
    // An index past the end or below zero answers null, just as an unknown name does.
    EXPECT_EQ(m_list->getTexture(7), nullptr);
    EXPECT_EQ(m_list->getTexture(-1), nullptr);

    // Clearing releases what the attributes held, both the floor texture and their driver
    // reference, while the list keeps its own until it is destroyed.
    m_list->clear();
    EXPECT_EQ(m_floor->getReferenceCount(), 2);
    EXPECT_EQ(m_driver->getReferenceCount(), driverReferences);
    m_list = nullptr;
    EXPECT_EQ(m_driver->getReferenceCount(), driverReferences - 1);
}

} // namespace
