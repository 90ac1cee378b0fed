// The file-open dialog: its layout, browsing a real folder by keys through
// the environment without ever changing the process's working directory,
// the events it ends with, and names, folders and entries that misbehave.
#include "engine/gui/tests/gui_dialog_test_support.h"

#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUIStaticText.h"

#include <unistd.h>

#include <sys/stat.h>

namespace travik::gui::test
{
namespace
{

namespace fs = std::filesystem;

class GuiFileOpenDialog : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The folder the dialog starts in, as the system names it.
        start = fs::current_path().string();
        writeFile("b.txt", "bee");
        writeFile("a.txt", "ay");
        writeFile("sub/inner.txt", "inner");
        fs::create_directory(path("empty"));
        parent = new CDialogParent(environment, environment, 1, {0, 0, 640, 480});
        parent->drop();
    }

    CGUIFileOpenDialog* open()
    {
        dialog = static_cast<CGUIFileOpenDialog*>(environment->addFileOpenDialog(L"Open", false, parent, 7));
        return dialog;
    }

    bool present() { return environment->getElementById(7) != nullptr; }

    std::vector<std::wstring> listed() const
    {
        std::vector<std::wstring> items;
        IGUIListBox* box = dialog->getFileListBox();
        for (std::uint32_t i = 0; i < box->getItemCount(); ++i)
        {
            items.push_back(box->getListItem(i));
        }
        return items;
    }

    void press(std::int32_t key)
    {
        environment->postEventFromUser(keyEvent(key, true));
        environment->postEventFromUser(keyEvent(key, false));
    }

    // Selects the listed entry by keys, as a user would.
    void select(const std::wstring& name)
    {
        const std::vector<std::wstring> items = listed();
        const auto at = std::find(items.begin(), items.end(), name);
        ASSERT_NE(at, items.end()) << "not listed";
        environment->setFocus(dialog->getFileListBox());
        press(KEY_HOME);
        for (auto i = items.begin(); i != at; ++i)
        {
            press(KEY_DOWN);
        }
        ASSERT_EQ(dialog->getFileListBox()->getSelected(), at - items.begin());
    }

    // Chooses the entry again (Return on the list box).
    void chooseAgain(const std::wstring& name)
    {
        select(name);
        press(KEY_RETURN);
    }

    static std::string narrow(const std::wstring& text)
    {
        return core::stringw2stringc(text.c_str()).c_str();
    }

    void expectWorkingDirectoryUntouched()
    {
        EXPECT_EQ(fs::current_path().string(), start);
        EXPECT_STREQ(fileSystem->getWorkingDirectory(), "");
    }

    std::string start;
    CDialogParent* parent = nullptr;
    CGUIFileOpenDialog* dialog = nullptr;
};

// 350 x 250 centred in the 640 x 480 parent; the buttons along the right
// edge; the folder's entries under "..", folders with the folder icon; the
// path field shows the folder.
TEST_F(GuiFileOpenDialog, LaysOutAndListsTheWorkingDirectory)
{
    open();
    EXPECT_EQ(dialog->getRelativePosition(), (recti{145, 115, 495, 365}));
    EXPECT_STREQ(dialog->getTypeName(), "fileOpenDialog");
    EXPECT_STREQ(dialog->getText(), L"Open");
    EXPECT_TRUE(dialog->isTabGroup());
    IGUISkin* skin = environment->getSkin();
    const std::int32_t bw = skin->getSize(EGDS_WINDOW_BUTTON_WIDTH);
    EXPECT_EQ(dialog->getCloseButton()->getRelativePosition(), (recti{346 - bw, 3, 346, 3 + bw}));
    EXPECT_EQ(dialog->getCloseButton()->getToolTipText(), skin->getDefaultText(EGDT_WINDOW_CLOSE));
    EXPECT_FALSE(dialog->getCloseButton()->isTabStop());
    EXPECT_EQ(dialog->getOkButton()->getRelativePosition(), (recti{270, 30, 340, 50}));
    EXPECT_EQ(dialog->getCancelButton()->getRelativePosition(), (recti{270, 55, 340, 75}));
    EXPECT_STREQ(dialog->getOkButton()->getText(), skin->getDefaultText(EGDT_MSG_BOX_OK));
    EXPECT_EQ(dialog->getFileListBox()->getRelativePosition(), (recti{10, 55, 260, 230}));
    EXPECT_EQ(dialog->getPathText()->getRelativePosition(), (recti{10, 30, 260, 50}));
    for (IGUIElement* child : dialog->getChildren())
    {
        EXPECT_TRUE(child->isSubElement());
    }

    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"..", L"a.txt", L"b.txt", L"empty", L"sub"}));
    const std::int32_t folderIcon = static_cast<std::int32_t>(skin->getIcon(EGDI_DIRECTORY));
    const std::int32_t fileIcon = static_cast<std::int32_t>(skin->getIcon(EGDI_FILE));
    const std::int32_t icons[] = {folderIcon, fileIcon, fileIcon, folderIcon, folderIcon};
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(dialog->getFileListBox()->getIcon(i), icons[i]) << i;
    }
    EXPECT_EQ(narrow(dialog->getPathText()->getText()), start);
    EXPECT_STREQ(dialog->getFileName(), L"");

    // It keeps its distance to the parent's right edge when that moves.
    parent->setRelativePosition(recti{0, 0, 700, 480});
    dialog->setRelativePosition(recti{145, 115, 555, 365});
    EXPECT_EQ(dialog->getOkButton()->getRelativePosition().x1, 400);
}

// A file chosen once and OK: the parent hears FILE_SELECTED once and reads
// the full name while it handles it; the dialog is gone afterwards.
TEST_F(GuiFileOpenDialog, OkWithAChosenFilePostsItsFullName)
{
    open();
    select(L"b.txt");
    EXPECT_EQ(narrow(dialog->getFileName()), start + "/b.txt");
    EXPECT_TRUE(dialog->OnEvent(guiEvent(dialog->getOkButton(), EGUIE_BUTTON_CLICKED)));
    EXPECT_EQ(parent->ends, (std::vector<std::int32_t>{EGUIE_FILE_SELECTED}));
    EXPECT_EQ(narrow(parent->names.at(0)), start + "/b.txt");
    EXPECT_FALSE(present());
}

// A folder chosen last, or nothing, leaves OK without effect; choosing a
// file again only sets the name (nothing reaches the parent); close and
// Cancel both cancel, also when the parent removes the dialog itself while
// it hears of it.
TEST_F(GuiFileOpenDialog, OkNeedsAFileAndCloseOrCancelCancel)
{
    open();
    EXPECT_FALSE(dialog->OnEvent(guiEvent(dialog->getOkButton(), EGUIE_BUTTON_CLICKED)));
    select(L"a.txt");
    select(L"empty");
    EXPECT_STREQ(dialog->getFileName(), L"");
    EXPECT_FALSE(dialog->OnEvent(guiEvent(dialog->getOkButton(), EGUIE_BUTTON_CLICKED)));
    EXPECT_TRUE(present());

    chooseAgain(L"a.txt");
    EXPECT_EQ(narrow(dialog->getFileName()), start + "/a.txt");
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_LIST_BOX_SELECTED_AGAIN), 0);
    EXPECT_TRUE(parent->ends.empty());

    for (int closeButton = 0; closeButton < 2; ++closeButton)
    {
        open();
        parent->closeOnEnd = closeButton != 0;
        IGUIButton* button = closeButton != 0 ? dialog->getCloseButton() : dialog->getCancelButton();
        EXPECT_TRUE(dialog->OnEvent(guiEvent(button, EGUIE_BUTTON_CLICKED)));
        EXPECT_EQ(parent->ends.back(), EGUIE_FILE_DIALOG_CANCELLED);
    }
    EXPECT_EQ(parent->ends.size(), 2u);
}

// Entering folders and coming back up lists each one and shows its path;
// the file name empties; neither the process's working directory nor the
// file system's ever changes.
TEST_F(GuiFileOpenDialog, BrowsesWithoutChangingTheWorkingDirectory)
{
    open();
    select(L"a.txt");
    chooseAgain(L"sub");
    EXPECT_EQ(dialog->getFolder(), (start + "/sub").c_str());
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"..", L"inner.txt"}));
    EXPECT_EQ(narrow(dialog->getPathText()->getText()), start + "/sub");
    EXPECT_STREQ(dialog->getFileName(), L"");
    expectWorkingDirectoryUntouched();

    select(L"inner.txt");
    EXPECT_EQ(narrow(dialog->getFileName()), start + "/sub/inner.txt");
    chooseAgain(L"..");
    chooseAgain(L"..");
    EXPECT_EQ(dialog->getFolder(), fs::path(start).parent_path().string().c_str());
    expectWorkingDirectoryUntouched();
    // Up to the top of the tree, where ".." is no more.
    for (int i = 0; i < 64 && dialog->getFolder() != "/"; ++i)
    {
        chooseAgain(L"..");
    }
    EXPECT_EQ(dialog->getFolder(), "/");
    EXPECT_NE(listed().front(), L"..");
    expectWorkingDirectoryUntouched();
}

// Names with spaces, a line break, '%', a leading dash, bytes that are not
// UTF-8, and the longest name: each is listed, and the name the dialog gives
// back, narrowed, opens that very file. Drawing them is safe too.
TEST_F(GuiFileOpenDialog, OddNamesComeBackAsTheirOwnBytes)
{
    const std::string names[] = {"two words.txt", "line\nbreak",        "100%s%n", "-rf", "caf\xC3\xA9",
                                 "\xFF\xFE\x80",  std::string(255, 'x')};
    for (const std::string& name : names)
    {
        writeFile(name, "content of " + name);
    }
    open();
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        select(core::stringc2stringw(name.c_str()).c_str());
        const std::string chosen = narrow(dialog->getFileName());
        EXPECT_EQ(chosen, start + "/" + name);
        EXPECT_EQ(readFile(chosen), "content of " + name);
    }
    environment->drawAll();
}

// An entry that goes away after it was listed: a file can still be chosen
// (the caller finds it missing); a folder is not entered, and the listing is
// read again without it. A folder that became a file is not entered either.
// Links that lead nowhere are listed as files.
TEST_F(GuiFileOpenDialog, EntriesThatChangeAfterListing)
{
    fs::create_symlink("nowhere", path("dangling"));
    fs::create_symlink("loop", path("loop"));
    fs::create_directory(path("later_a_file"));
    open();
    EXPECT_FALSE(dialog->getFileListBox()->getIcon(3) == dialog->getFileListBox()->getIcon(0)) << "dangling";

    fs::remove(path("b.txt"));
    fs::remove(path("empty"));
    fs::remove(path("later_a_file"));
    writeFile("later_a_file", "now a file");

    chooseAgain(L"empty");
    EXPECT_EQ(dialog->getFolder(), start.c_str());
    EXPECT_EQ(listed(),
              (std::vector<std::wstring>{L"..", L"a.txt", L"dangling", L"later_a_file", L"loop", L"sub"}));
    chooseAgain(L"later_a_file");
    EXPECT_EQ(dialog->getFolder(), start.c_str()) << "the stale listing called it a folder";
    chooseAgain(L"loop");
    EXPECT_EQ(narrow(dialog->getFileName()), start + "/loop");

    // A file removed after it was chosen is still handed over.
    open();
    select(L"a.txt");
    fs::remove(path("a.txt"));
    EXPECT_TRUE(dialog->OnEvent(guiEvent(dialog->getOkButton(), EGUIE_BUTTON_CLICKED)));
    EXPECT_EQ(narrow(parent->names.back()), start + "/a.txt");
    expectWorkingDirectoryUntouched();
}

// A folder the user may not read is not entered: the dialog stays and lists
// its own folder again. As root the check runs with the rights of "nobody"
// for its length.
TEST_F(GuiFileOpenDialog, AnUnreadableFolderIsNotEntered)
{
    fs::create_directory(path("locked"));
    writeFile("locked/secret.txt", "x");
    ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
    const bool root = geteuid() == 0;
    if (root && seteuid(65534) != 0)
    {
        GTEST_SKIP() << "cannot take the rights of another user";
    }
    open();
    chooseAgain(L"locked");
    const core::stringc folder = dialog->getFolder();
    const std::vector<std::wstring> items = listed();
    if (root)
    {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(folder, start.c_str());
    EXPECT_EQ(items, (std::vector<std::wstring>{L"..", L"a.txt", L"b.txt", L"empty", L"locked", L"sub"}));
    expectWorkingDirectoryUntouched();
}

// The wheel scrolls the list; dragging follows the pointer until it reaches
// the parent's border, where the dialog stops; releasing ends the drag.
TEST_F(GuiFileOpenDialog, DragsInsideTheParentOnly)
{
    open();
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 200, 120)));
    EXPECT_TRUE(environment->hasFocus(dialog));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 210, 125)));
    EXPECT_EQ(dialog->getRelativePosition().getUpperLeft(), (pos2{155, 120}));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 0, 125)));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 300, 480)));
    EXPECT_EQ(dialog->getRelativePosition().getUpperLeft(), (pos2{155, 120}));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 1, 130)));
    EXPECT_EQ(dialog->getRelativePosition().getUpperLeft(), (pos2{-54, 125}));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 1, 130)));
    const int before = parent->mouseEvents;
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 50, 50)));
    EXPECT_EQ(parent->mouseEvents, before + 1) << "not dragging: the move goes to the parent";
    EXPECT_EQ(dialog->getRelativePosition().getUpperLeft(), (pos2{-54, 125}));
}

// Without a skin both dialogs still open with their buttons in plain words,
// the file list stays empty, and drawing shows only the parts.
TEST_F(GuiFileOpenDialog, WithoutASkin)
{
    environment->setSkin(nullptr);
    open();
    EXPECT_STREQ(dialog->getOkButton()->getText(), L"OK");
    EXPECT_STREQ(dialog->getCancelButton()->getText(), L"Cancel");
    EXPECT_EQ(dialog->getCloseButton()->getToolTipText(), L"Close");
    EXPECT_EQ(dialog->getCloseButton()->getRelativePosition(), (recti{331, 3, 346, 18}));
    EXPECT_EQ(dialog->getFileListBox()->getItemCount(), 0u);
    IGUIElement* colours = environment->addColorSelectDialog(L"Colour", true, parent);
    ASSERT_NE(colours, nullptr);
    environment->drawAll();
    EXPECT_TRUE(colours->OnEvent(guiEvent(colours->getChildren().back(), EGUIE_BUTTON_CLICKED)));
}

// The factory puts both dialogs inside a new modal screen on the parent;
// the screen goes with the dialog.
TEST_F(GuiFileOpenDialog, FactoryPutsTheDialogsInAModalScreen)
{
    const struct
    {
        const char* name;
        EGUI_ELEMENT_TYPE type;
    } kinds[] = {{"fileOpenDialog", EGUIET_FILE_OPEN_DIALOG},
                 {"colorSelectDialog", EGUIET_COLOR_SELECT_DIALOG}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.name);
        IGUIElement* made = environment->addGUIElement(kind.name, parent);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getType(), kind.type);
        IGUIElement* screen = made->getParent();
        EXPECT_EQ(screen->getType(), EGUIET_MODAL_SCREEN);
        EXPECT_EQ(screen->getParent(), parent);
        EXPECT_STREQ(made->getText(), L"");
        made->OnEvent(guiEvent(made->getChildren().front(), EGUIE_BUTTON_CLICKED));
        EXPECT_TRUE(parent->getChildren().empty()) << "the screen went with its dialog";
    }
}

// A GUI file keeps the dialogs' common attributes and none of their parts;
// read back, each comes with all its parts, inside a modal screen, where it
// was saved.
TEST_F(GuiFileOpenDialog, GuiFilesKeepTheDialogsWithoutTheirParts)
{
    environment->addFileOpenDialog(L"Pick a file", false, parent, 7)->move({-20, 0});
    environment->addColorSelectDialog(L"Pick a colour", false, parent, 8);
    ASSERT_TRUE(environment->saveGUI("dialogs.xml"));
    const std::string saved = readFile(utf8Copy("dialogs.xml"));
    EXPECT_EQ(run("xmllint --noout '" + utf8Copy("dialogs.xml") + "'"), 0);
    EXPECT_NE(saved.find("type=\"fileOpenDialog\""), std::string::npos);
    EXPECT_NE(saved.find("type=\"colorSelectDialog\""), std::string::npos);
    for (const char* part : {"\"listBox\"", "\"button\"", "\"scrollBar\"", "\"editBox\"", "\"image\""})
    {
        EXPECT_EQ(saved.find(part), std::string::npos) << part;
    }

    environment->clear();
    ASSERT_TRUE(environment->loadGUI("dialogs.xml"));
    auto* files = static_cast<CGUIFileOpenDialog*>(environment->getElementById(7));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->getType(), EGUIET_FILE_OPEN_DIALOG);
    EXPECT_EQ(files->getParent()->getType(), EGUIET_MODAL_SCREEN);
    EXPECT_STREQ(files->getText(), L"Pick a file");
    EXPECT_EQ(files->getRelativePosition(), (recti{125, 115, 475, 365}));
    EXPECT_EQ(files->getChildren().size(), 5u);
    IGUIElement* colours = environment->getElementById(8);
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(colours->getType(), EGUIET_COLOR_SELECT_DIALOG);
    EXPECT_STREQ(colours->getText(), L"Pick a colour");
    EXPECT_EQ(colours->getChildren().size(), 3u + 1u + 10u + 14u);
}

} // namespace
} // namespace travik::gui::test
