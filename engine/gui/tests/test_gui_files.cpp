// The font cache and GUI files: written, checked by xmllint and python's
// XML parser, read back through a factory of test elements, and damaged.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/IGUIElementFactory.h"
#include "engine/gui/IGUIFont.h"
#include "engine/testing/LogCatcher.h"

#include <fstream>
#include <sstream>

namespace travik::gui::test
{
namespace
{

// An element kind of the tests, written as "recorder".
class CRecorder : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    // This name goes into the type attribute of saved elements and comes back to the factory below
    // on loading, so the two strings must stay equal.
    const char* getTypeName() const override { return "recorder"; }
};

// Lets addGUIElement and loadGUI rebuild recorder elements from their written name. Creation works
// by name only: the overload taking an enum value returns null whatever it is given.
class CRecorderFactory : public IGUIElementFactory
{
public:
    explicit CRecorderFactory(IGUIEnvironment* environment) : m_environment(environment) {}
    IGUIElement* addGUIElement(EGUI_ELEMENT_TYPE, IGUIElement*) override { return nullptr; }
    IGUIElement* addGUIElement(const char* typeName, IGUIElement* parent) override
    {
        // Null is tested first because building a std::string from a null pointer is undefined.
        // The comparison is exact, so "Recorder" is refused, which a later test relies on.
        if (typeName == nullptr || std::string(typeName) != "recorder")
        {
            return nullptr;
        }
        // The id of -1 and the 10 by 10 rectangle are placeholders; the attributes in a loaded
        // file replace them.
        auto* element = new CRecorder(m_environment, parent, -1, {0, 0, 10, 10});
        // Gives up the creator's reference, so the parent's is the one that keeps the element
        // alive. The returned pointer is borrowed and lasts only as long as the parent holds the
        // child.
        element->drop();
        return element;
    }
    std::int32_t getCreatableGUIElementTypeCount() const override { return 1; }
    EGUI_ELEMENT_TYPE getCreateableGUIElementType(std::int32_t) const override { return EGUIET_ELEMENT; }
    const char* getCreateableGUIElementTypeName(std::int32_t index) const override
    {
        // Valid indexes match the count of 1 reported above; any other index yields null instead
        // of a name.
        return index == 0 ? "recorder" : nullptr;
    }
    const char* getCreateableGUIElementTypeName(EGUI_ELEMENT_TYPE) const override { return nullptr; }

private:
    // A plain pointer without a reference of its own: the environment holds the factory, so a
    // counted pointer back would form a cycle.
    IGUIEnvironment* m_environment;
};

class GuiFiles : public GuiTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the factory and its registration need the
        // environment at once.
        GuiTest::SetUp();
        auto* factory = new CRecorderFactory(environment);
        environment->registerGUIElementFactory(factory);
        // After registration the environment keeps the factory, so the reference from new is
        // released here.
        factory->drop();
    }

    // Passing the environment as parent makes a top-level element. As in the factory, the caller
    // gets a borrowed pointer, which clear() on the environment makes invalid.
    CRecorder* add(IGUIElement* parent, const recti& rectangle, std::int32_t id, const char* name)
    {
        auto* element = new CRecorder(environment, parent, id, rectangle);
        element->setName(name);
        element->drop();
        return element;
    }

    // The saved file turned into UTF-8 for the tools that check it.
    void writeText(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
};

TEST_F(GuiFiles, FontsAreCachedByLowerCasedNameAndOpenedByTheirOwn)
{
    fontgen("image Fonts/Mixed.PNG --size 12 --format png");
    travik::test::CLogCatcher logs;
    IGUIFont* font = environment->getFont("Fonts/Mixed.PNG");
    ASSERT_NE(font, nullptr) << "a name with capitals loads on a file system that tells cases apart\n"
                             << logs.joined();
    // No file exists under these spellings where the file system tells cases apart, so getting the
    // same pointer back shows that the answer came from the cache, keyed by the lower-cased name.
    EXPECT_EQ(environment->getFont("fonts/mixed.png"), font);
    EXPECT_EQ(environment->getFont("FONTS/MIXED.PNG"), font);
    EXPECT_NE(environment->getSpriteBank("fonts/mixed.png"), nullptr) << "the font's bank is found by its name";

    EXPECT_EQ(environment->getFont("Missing.png"), nullptr);
    // The message carries the lower-cased key, although the font was asked for as "Missing.png".
    EXPECT_TRUE(logs.contains("Could not load font because the file does not exist: missing.png"));
    fontgen("image Missing.png --size 12 --format png");
    // The file now exists under the capitalised name. Had the failure above been remembered, this
    // second request would still return null.
    EXPECT_NE(environment->getFont("Missing.png"), nullptr) << "a failed look-up caches nothing";
    EXPECT_EQ(environment->getBuiltInFont(), environment->getSkin()->getFont());

    EXPECT_EQ(environment->getSpriteBank("never added"), nullptr);
    EXPECT_TRUE(logs.contains("Could not load sprite bank because the file does not exist: never added"));
}

TEST_F(GuiFiles, SavedTreesAreWellFormedAndLoadBack)
{
    CRecorder* outer = add(environment, {10, 20, 300, 200}, 1, "outer");
    // The text mixes a character outside ASCII with markup characters and quotes, so it survives
    // only if the writer escapes it and the reader undoes that in the same way.
    outer->setText(L"Caf\u00E9 <&> \"q\"");
    outer->setToolTipText(L"tip");
    CRecorder* inner = add(outer, {5, 6, 50, 60}, 2, "inner");
    // The order is left, right, top, bottom. The four values differ, so finding EGUIA_SCALE on the
    // right edge after loading shows that it was not swapped with another edge.
    inner->setAlignment(EGUIA_LOWERRIGHT, EGUIA_SCALE, EGUIA_CENTER, EGUIA_UPPERLEFT);
    CRecorder* part = add(outer, {0, 0, 4, 4}, 3, "part");
    // Sub-elements are left out of saved files: "part" must be missing from the listing below, and
    // outer comes back with one child instead of two.
    part->setSubElement(true);
    add(environment, {0, 0, 30, 30}, 4, "second");
    // A value unlike the 30 set before loading, so that reading 33 afterwards can only come from
    // the file.
    environment->getSkin()->setSize(EGDS_BUTTON_HEIGHT, 33);
    ASSERT_TRUE(environment->saveGUI("gui.xml"));

    // The outside tools read a converted copy; loadGUI further down reads the file as it was
    // saved.
    const std::string utf8 = utf8Copy(path("gui.xml").string());
    EXPECT_EQ(run("xmllint --noout '" + utf8 + "'"), 0);
    // Skin values are looked up directly below the root, while walk follows nested element tags
    // and prints each one's depth, kind, name and rectangle before going into its children.
    const std::string listing = python(
        "import sys, xml.etree.ElementTree as T\n"
        "root = T.parse(sys.argv[1]).getroot()\n"
        "print(root.tag, root.find('attributes/enum[@name=\"Skin\"]').get('value'),\n"
        "      root.find('attributes/int[@name=\"ButtonHeight\"]').get('value'))\n"
        "def walk(e, depth):\n"
        "    for child in e.findall('element'):\n"
        "        a = child.find('attributes')\n"
        "        print(depth, child.get('type'), a.find('string[@name=\"Name\"]').get('value'),\n"
        "              a.find('rect[@name=\"Rect\"]').get('value'))\n"
        "        walk(child, depth + 1)\n"
        "walk(root, 0)\n",
        utf8);
    // Parents come before their children and siblings keep their order, so inner at depth 1 stands
    // between outer and second.
    EXPECT_EQ(listing, "travik_gui windowsMetallic 33\n"
                       "0 recorder outer 10, 20, 300, 200\n"
                       "1 recorder inner 5, 6, 50, 60\n"
                       "0 recorder second 0, 0, 30, 30\n");

    environment->clear();
    // Clearing the environment removes its elements but leaves the skin in place, so the saved
    // size has to be overwritten by hand to make the load prove something.
    environment->getSkin()->setSize(EGDS_BUTTON_HEIGHT, 30);
    ASSERT_TRUE(environment->loadGUI("gui.xml"));
    EXPECT_EQ(environment->getSkin()->getSize(EGDS_BUTTON_HEIGHT), 33);
    ASSERT_EQ(environment->getChildren().size(), 2u);
    IGUIElement* loaded = environment->getElementByName("outer");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getParent(), environment);
    EXPECT_EQ(loaded->getID(), 1);
    EXPECT_EQ(std::wstring(loaded->getText()), L"Caf\u00E9 <&> \"q\"");
    EXPECT_EQ(loaded->getRelativePosition(), (recti{10, 20, 300, 200}));
    ASSERT_EQ(loaded->getChildren().size(), 1u) << "the sub-element was not written";
    IGUIElement* loadedInner = loaded->getChildren().front();
    EXPECT_STREQ(loadedInner->getName(), "inner");
    EXPECT_EQ(loadedInner->getAlignRight(), EGUIA_SCALE);
    // The relative rectangle is shifted by outer's corner at 10, 20: 5+10, 6+20, 50+10 and 60+20
    // give 15, 26, 60, 80.
    EXPECT_EQ(loadedInner->getAbsolutePosition(), (recti{15, 26, 60, 80}));
    EXPECT_EQ(environment->getElementById(4)->getRelativePosition(), (recti{0, 0, 30, 30}));
}

TEST_F(GuiFiles, WithoutASkinTheRootWritesNothingOfItsOwn)
{
    // One top-level element only: without a skin its tag becomes the root of the document, and XML
    // allows a single root.
    add(environment, {1, 2, 3, 4}, 7, "top");
    environment->setSkin(nullptr);
    ASSERT_TRUE(environment->saveGUI("noskin.xml"));
    const std::string utf8 = utf8Copy(path("noskin.xml").string());
    // With a skin the root tag was travik_gui; here it is the element itself, type attribute
    // included.
    EXPECT_EQ(python("import sys, xml.etree.ElementTree as T\n"
                     "r = T.parse(sys.argv[1]).getroot()\n"
                     "print(r.tag, r.get('type'))\n",
                     utf8),
              "element recorder\n");

    // The environment was not cleared, so the first "top" is still there. The loaded one is
    // therefore checked through holder's children, as a search by name could find either.
    CRecorder* holder = add(environment, {0, 0, 100, 100}, 8, "holder");
    ASSERT_TRUE(environment->loadGUI("noskin.xml", holder));
    ASSERT_EQ(holder->getChildren().size(), 1u);
    EXPECT_STREQ(holder->getChildren().front()->getName(), "top");
}

TEST_F(GuiFiles, UnknownKindsLoseTheirAttributesButNotTheirChildren)
{
    writeText("unknown.xml", "<?xml version=\"1.0\"?>\n"
                             "<element type=\"nope\">\n"
                             "  <attributes><string name=\"Name\" value=\"lost\"/></attributes>\n"
                             "  <surprise/>\n"
                             "  <element type=\"recorder\">\n"
                             "    <attributes><string name=\"Name\" value=\"kept\"/></attributes>\n"
                             "    <element type=\"recorder\">\n"
                             "      <attributes><string name=\"Name\" value=\"nested\"/></attributes>\n"
                             "    </element>\n"
                             "  </element>\n"
                             "</element>\n");
    travik::test::CLogCatcher logs;
    // Neither an unknown kind nor an unknown tag makes the load fail; each is logged and reading
    // goes on.
    ASSERT_TRUE(environment->loadGUI("unknown.xml"));
    EXPECT_TRUE(logs.contains("Could not create GUI element of unknown type: nope"));
    EXPECT_TRUE(logs.contains("Found unknown element in travik GUI file: surprise"));
    EXPECT_EQ(environment->getElementByName("lost"), nullptr);
    IGUIElement* kept = environment->getElementByName("kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getParent(), environment) << "below an unknown kind: under the root";
    ASSERT_NE(environment->getElementByName("nested"), nullptr);
    // Only the unknown level drops out. Below a created element the nesting is kept as written.
    EXPECT_EQ(environment->getElementByName("nested")->getParent(), kept);

    EXPECT_FALSE(environment->loadGUI("absent.xml"));
    EXPECT_TRUE(logs.contains("Unable to open gui file: absent.xml"));
    // The cast selects the overload that takes an open file rather than a file name.
    EXPECT_FALSE(environment->loadGUI(static_cast<io::IReadFile*>(nullptr)));
    EXPECT_EQ(environment->addGUIElement("Recorder"), nullptr) << "kind names are case-sensitive";
}

TEST_F(GuiFiles, DamagedFilesLoadWhatIsWhole)
{
    CRecorder* outer = add(environment, {10, 20, 300, 200}, 1, "outer");
    add(outer, {1, 1, 5, 5}, 2, "inner");
    ASSERT_TRUE(environment->saveGUI("whole.xml"));
    // The whole file is kept in memory so that each round can write a shorter prefix of it.
    const std::string bytes = readFile(path("whole.xml"));
    environment->clear();

    // Cut anywhere: nothing crashes, the elements read before the cut stay.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 97)
    {
        // The first round writes an empty file. The step of 97 is odd, so the cuts land on even
        // and on odd byte offsets.
        writeFile("cut.xml", bytes.substr(0, cut));
        // The result is ignored on purpose: what matters is that loading and then drawing the
        // partial tree both survive.
        environment->loadGUI("cut.xml");
        environment->drawAll();
        environment->clear();
    }

    // Values no widget can take are held inside the coordinate range.
    writeText("huge.xml", "<element type=\"recorder\"><attributes>"
                          "<rect name=\"Rect\" value=\"-2147483648, -2147483648, 2147483647, 2147483647\"/>"
                          "<position name=\"MinSize\" value=\"2147483647, 2147483647\"/>"
                          "<enum name=\"LeftAlign\" value=\"scale\"/><enum name=\"RightAlign\" value=\"center\"/>"
                          "</attributes><element type=\"recorder\"><attributes>"
                          "<rect name=\"Rect\" value=\"2147483647, 0, -2147483648, 5\"/>"
                          "<enum name=\"LeftAlign\" value=\"lowerRight\"/>"
                          "</attributes></element></element>");
    // The outer rectangle spans the full 32-bit range: its width, 2147483647 - (-2147483648) =
    // 4294967295, does not fit a signed 32-bit number. The inner one has its left and right edges
    // reversed.
    ASSERT_TRUE(environment->loadGUI("huge.xml"));
    environment->drawAll();
    // Resizing the outer element to 16777216 a side makes the child's lower-right alignment be
    // worked out again from these extreme values.
    environment->getChildren().front()->setRelativePosition({0, 0, 1 << 24, 1 << 24});
    environment->clear();

    // Nesting deeper than the limit is left out; the rest loads.
    std::ostringstream deep;
    const int levels = 20000;
    for (int i = 0; i < levels; ++i)
    {
        deep << "<element type=\"recorder\">";
    }
    for (int i = 0; i < levels; ++i)
    {
        deep << "</element>";
    }
    // A sibling after the deep chain. It ends up under the root only if the reader passes over the
    // skipped levels together with their closing tags.
    deep << "<element type=\"recorder\"><attributes><string name=\"Name\" value=\"after\"/></attributes></element>";
    writeText("deep.xml", deep.str());
    travik::test::CLogCatcher logs;
    ASSERT_TRUE(environment->loadGUI("deep.xml"));
    EXPECT_TRUE(logs.contains("GUI file nested too deeply"));
    std::int32_t depth = 0;
    // Follows the first child downwards; the deep chain was read before "after", so it comes
    // first. The root itself is not counted, which makes depth the number of nested elements
    // loaded.
    for (IGUIElement* element = environment; !element->getChildren().empty();
         element = element->getChildren().front())
    {
        ++depth;
    }
    EXPECT_EQ(depth, CGUIEnvironment::MaxFileDepth);
    ASSERT_NE(environment->getElementByName("after"), nullptr);
    EXPECT_EQ(environment->getElementByName("after")->getParent(), environment);
    environment->drawAll();
    ASSERT_TRUE(environment->saveGUI("deep_saved.xml"));
}

} // namespace
} // namespace travik::gui::test
