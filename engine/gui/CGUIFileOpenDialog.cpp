/*
 * Shows a folder's entries in a list box and turns list and button events into a chosen file name,
 * a change of folder or a cancel. The constructor builds the children, takes the file system's
 * working directory as the first folder and fills the list; from then on the event handler drives
 * everything. Selecting a file records its full path, selecting a folder clears it, and selecting
 * a folder again enters it. Row numbers in the list box serve as indices into the file list, so
 * the two are rebuilt together.
 */
#include "engine/gui/CGUIFileOpenDialog.h"

#include "engine/gui/CGUIFolderList.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/io/IFileSystem.h"

#include <filesystem>

namespace travik::gui
{

namespace
{

// The file system's working directory as a plain absolute path without a
// trailing separator.
core::stringc startFolder(io::IFileSystem& fileSystem)
{
    const core::stringc absolute = fileSystem.getAbsolutePath("");
    // Anything but a path from '/' gives an empty folder, which lists nothing, not even "..".
    if (absolute.empty() || absolute[0] != '/')
    {
        return {};
    }
    std::string folder = std::filesystem::path(absolute.c_str()).lexically_normal().native();
    // Normalising keeps a trailing slash. Left in place, "/a/b/" would get "/a/b" as its parent,
    // which is the same folder. The size test keeps "/" whole.
    while (folder.size() > 1 && folder.back() == '/')
    {
        folder.pop_back();
    }
    return core::stringc(folder.c_str(), folder.size());
}

} // namespace

CGUIFileOpenDialog::CGUIFileOpenDialog(const wchar_t* title, IGUIEnvironment* environment,
                                       IGUIElement* parent, std::int32_t id)
    : CGUIDialog(title, environment, parent, id, Width, Height)
{
    if (m_environment == nullptr)
    {
        return;
    }
    const std::int32_t w = m_relativeRect.getWidth();
    m_fileBox = m_environment->addListBox({10, 55, w - 90, 230}, this, -1, true);
    m_fileBox->setSubElement(true);
    m_fileBox->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT);
    // This reference is the dialog's own and is given back in the destructor.
    m_fileBox->grab();
    m_pathText = m_environment->addStaticText(nullptr, {10, 30, w - 90, 50}, true, false, this, -1, false);
    m_pathText->setSubElement(true);
    m_pathText->setAlignment(EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
    m_pathText->grab();
    m_fileSystem = m_environment->getFileSystem();
    if (m_fileSystem != nullptr)
    {
        m_folder = startFolder(*m_fileSystem);
    }
    setTabGroup(true);
    // Comes last because it needs the folder and both children.
    fillListBox();
}

CGUIFileOpenDialog::~CGUIFileOpenDialog()
{
    if (m_fileBox != nullptr)
    {
        m_fileBox->drop();
    }
    if (m_pathText != nullptr)
    {
        m_pathText->drop();
    }
}

// Returns before touching anything when a needed part is missing, so old rows and the old list
// stay matched.
void CGUIFileOpenDialog::fillListBox()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (m_fileSystem == nullptr || skin == nullptr || m_fileBox == nullptr)
    {
        return;
    }
    m_fileList.reset();
    m_fileBox->clear();
    // With false the pointer adopts the new list without adding a reference.
    m_fileList = boost::intrusive_ptr<io::IFileList>(new CGUIFolderList(m_folder), false);
    for (std::uint32_t i = 0; i < m_fileList->getFileCount(); ++i)
    {
        const EGUI_DEFAULT_ICON icon = m_fileList->isDirectory(i) ? EGDI_DIRECTORY : EGDI_FILE;
        m_fileBox->addItem(core::stringc2stringw(m_fileList->getFileName(i)).c_str(),
                           static_cast<std::int32_t>(skin->getIcon(icon)));
    }
    if (m_pathText != nullptr)
    {
        m_pathText->setText(core::stringc2stringw(m_folder).c_str());
    }
}

// The entry must be a valid index into the current list, and its path is taken before that list is
// replaced. ".." needs no special case, since its full name is the parent's path.
void CGUIFileOpenDialog::enterFolder(std::uint32_t entry)
{
    const core::stringc target = m_fileList->getFullFileName(entry);
    // A folder that went away or cannot be read leaves the dialog where it
    // is; listing again shows what is there now.
    if (CGUIFolderList::canList(target))
    {
        m_folder = target;
    }
    fillListBox();
    m_fileName.clear();
}

bool CGUIFileOpenDialog::OnEvent(const SEvent& event)
{
    if (!isEnabled())
    {
        return sendToParent(event);
    }
    if (event.EventType == EET_MOUSE_INPUT_EVENT)
    {
        if (event.MouseInput.Event == EMIE_MOUSE_WHEEL && m_fileBox != nullptr)
        {
            return m_fileBox->OnEvent(event);
        }
        return onMouse(event, false);
    }
    if (event.EventType != EET_GUI_EVENT)
    {
        return sendToParent(event);
    }
    const IGUIElement* caller = event.GUIEvent.Caller;
    // List events count only from this dialog's own list box and once a list exists, so the cases
    // below may use m_fileList freely.
    const bool listed = m_fileList != nullptr && m_fileSystem != nullptr && caller == m_fileBox;
    switch (event.GUIEvent.EventType)
    {
    case EGUIE_FOCUS_LOST:
        m_frame.stopDragging();
        break;
    case EGUIE_BUTTON_CLICKED:
        if (m_frame.isCloseOrCancel(caller))
        {
            return finish(EGUIE_FILE_DIALOG_CANCELLED);
        }
        // Without a recorded name OK does not finish the dialog; the event just goes on to the
        // parent.
        if (m_frame.isOk(caller) && !m_fileName.empty())
        {
            return finish(EGUIE_FILE_SELECTED);
        }
        break;
    case EGUIE_LIST_BOX_CHANGED:
        if (listed)
        {
            const std::int32_t selected = m_fileBox->getSelected();
            const auto entry = static_cast<std::uint32_t>(selected);
            // A negative selection means no row, and the test stops before its cast index is used.
            // A folder leaves the name empty, which keeps OK from finishing.
            m_fileName = selected < 0 || m_fileList->isDirectory(entry)
                             ? core::stringw()
                             : core::stringc2stringw(m_fileList->getFullFileName(entry));
        }
        break;
    case EGUIE_LIST_BOX_SELECTED_AGAIN:
        if (listed && m_fileBox->getSelected() >= 0)
        {
            const auto entry = static_cast<std::uint32_t>(m_fileBox->getSelected());
            if (!m_fileList->isDirectory(entry))
            {
                m_fileName = core::stringc2stringw(m_fileList->getFullFileName(entry));
                return true;
            }
            enterFolder(entry);
        }
        break;
    default:
        break;
    }
    return sendToParent(event);
}

} // namespace travik::gui
