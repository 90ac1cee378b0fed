#include "engine/collada/CImageView.h"

namespace travik::collada
{

// An image relocated in place is the whole file, its offsets are positions;
// a streamed image lacks the relocation table that the file holds between
// header and body.
void CImageView::reset(const res::File& container)
{
    m_container = &container;
    m_image = container.getImage();
    m_size = container.getImageSize();
    m_first = 1;
    m_last = 0;
    m_shift = 0;
    if (!container.isValid() || !m_image)
    {
        return;
    }
    const bool inPlace = container.getImageSize() == container.getFileSize();
    if (inPlace)
    {
        m_last = container.getFileSize();
        return;
    }
    m_shift = 4 * container.getRelocationCount();
    m_first = container.getHeaderSize() + m_shift;
    m_last = container.getSegmentAreaStart();
    if (m_last < m_first)
    {
        m_first = 1;
        m_last = 0;
        m_shift = 0;
    }
}

const char* CImageView::searchString(String ref) const
{
    return m_container ? m_container->getString(ref) : nullptr;
}

} // namespace travik::collada
