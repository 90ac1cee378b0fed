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

// Texts of the string table follow their length, which places the NUL at
// once; any other text is searched.
const char* CImageView::getString(String ref) const
{
    if (ref.isNull())
    {
        return nullptr;
    }
    const std::uint32_t* length = ref.value >= 4 ? get(Ref<std::uint32_t>{ref.value - 4}) : nullptr;
    const char* chars = length && *length > 0 ? get(ref, *length) : nullptr;
    if (chars && chars[*length - 1] == '\0')
    {
        return chars;
    }
    return m_container ? m_container->getString(ref) : nullptr;
}

} // namespace travik::collada
