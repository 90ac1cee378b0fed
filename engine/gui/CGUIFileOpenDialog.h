#pragma once

#include "engine/gui/CGUIDialogFrame.h"
#include "engine/gui/IGUIFileOpenDialog.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::io
{
class IFileList;
class IFileSystem;
} // namespace travik::io

namespace travik::gui
{

class IGUIButton;
class IGUIListBox;
class IGUIStaticText;

// The file-open dialog. It lists a folder of its own, starting at the file
// system's working directory; entering a folder changes only that folder,
// never the process's working directory or the file system's.
class CGUIFileOpenDialog : public CGUIDialog<IGUIFileOpenDialog>
{
public:
    static constexpr std::int32_t Width = 350;
    static constexpr std::int32_t Height = 250;

    CGUIFileOpenDialog(const wchar_t* title, IGUIEnvironment* environment, IGUIElement* parent,
                       std::int32_t id);
    ~CGUIFileOpenDialog() override;

    const wchar_t* getFileName() const override { return m_fileName.c_str(); }
    bool OnEvent(const SEvent& event) override;

    // The folder listed, as an absolute path ("" when none could be found).
    const core::stringc& getFolder() const { return m_folder; }
    IGUIListBox* getFileListBox() const { return m_fileBox; }
    IGUIStaticText* getPathText() const { return m_pathText; }

private:
    // Lists the folder again into the list box and shows its path.
    void fillListBox();
    // Enters the folder of the entry when it can be listed; lists again.
    void enterFolder(std::uint32_t entry);

    core::stringw m_fileName;
    core::stringc m_folder;
    IGUIListBox* m_fileBox = nullptr;
    IGUIStaticText* m_pathText = nullptr;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
    boost::intrusive_ptr<io::IFileList> m_fileList;
};

} // namespace travik::gui
