#pragma once

#include "engine/collada/SColladaRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace travik::collada
{

// The one typed accessor through which a database image is read: a stored
// reference becomes the address of `count` records, or null when it is null
// or the records do not fit the memory it points into. References into the
// image's body are resolved inline; every other one (header, segments, the
// companion image) goes through the container, whose rules these follow.
class CImageView
{
public:
    CImageView() = default;
    explicit CImageView(const res::File& container) { reset(container); }

    void reset(const res::File& container);
    const res::File& getContainer() const { return *m_container; }

    template <class T> const T* get(Ref<T> ref, std::uint32_t count = 1) const
    {
        const std::uint32_t value = ref.value;
        if (value - m_first <= m_last - m_first)
        {
            const std::uint64_t position = value - m_shift;
            const std::uint64_t bytes = std::uint64_t{count} * sizeof(T);
            const std::byte* at = m_image + position;
            return position + bytes <= m_size && reinterpret_cast<std::uintptr_t>(at) % alignof(T) == 0
                       ? reinterpret_cast<const T*>(at)
                       : nullptr;
        }
        return m_container ? m_container->get(ref, count) : nullptr;
    }
    template <class T> std::span<const T> get(const Vector<T>& v) const
    {
        if (v.count <= 0)
        {
            return {};
        }
        const T* records = get(v.data, static_cast<std::uint32_t>(v.count));
        return records ? std::span<const T>(records, static_cast<std::size_t>(v.count))
                       : std::span<const T>();
    }
    // A text whose NUL lies inside the memory it points into, else null.
    // Texts of the string table follow their length, which places the NUL at
    // once; any other text is searched.
    const char* getString(String ref) const
    {
        if (ref.isNull())
        {
            return nullptr;
        }
        const std::uint32_t* length = ref.value >= 4 ? get(Ref<std::uint32_t>{ref.value - 4}) : nullptr;
        const char* chars = length && *length > 0 ? get(ref, *length) : nullptr;
        return chars && chars[*length - 1] == '\0' ? chars : searchString(ref);
    }

private:
    const char* searchString(String ref) const;

    const res::File* m_container = nullptr;
    const std::byte* m_image = nullptr;
    std::uint64_t m_size = 0;
    // Stored values from m_first to m_last lie in the body, at value - m_shift.
    std::uint32_t m_first = 1;
    std::uint32_t m_last = 0;
    std::uint32_t m_shift = 0;
};

} // namespace travik::collada
