#pragma once

#include <utility>
#include <vector>

namespace travik::core
{
namespace detail
{

// The one sift-down, over an element accessor: at(i) is element i, whose
// children are 2i and 2i + 1; only indices below max take part.
template <class At> inline void sink(At at, int element, int max)
{
    while (2 * element < max)
    {
        int j = 2 * element;
        if (j + 1 < max && at(j) < at(j + 1))
        {
            ++j;
        }
        if (!(at(element) < at(j)))
        {
            return;
        }
        std::swap(at(element), at(j));
        element = j;
    }
}

} // namespace detail

// Sift-down: restores the heap order below element, whose children are 2i and
// 2i + 1; only indices below max take part.
template <class T> inline void heapsink(T* array, int element, int max)
{
    detail::sink([array](int i) -> T& { return array[i]; }, element, max);
}

// Sorts in place, smallest first, by the element type's operator<; not stable.
// Allocates nothing beyond one temporary element for the swaps.
template <class T> inline void heapsort(T* array, int size)
{
    // Addressed from 1, so that the root is element 1, without forming a
    // pointer before the array.
    const auto fromOne = [array](int i) -> T& { return array[i - 1]; };
    for (int i = (size - 1) / 2; i >= 0; --i)
    {
        detail::sink(fromOne, i + 1, size + 1);
    }
    for (int i = size - 1; i > 0; --i)
    {
        std::swap(array[0], array[i]);
        detail::sink(fromOne, 1, i + 1);
    }
}

// The index of an element equal to value (neither is less than the other) in
// the ascending array, or -1.
template <class T, class Allocator>
inline int binary_search(const std::vector<T, Allocator>& array, const T& value)
{
    if (array.empty())
    {
        return -1;
    }
    int first = 0;
    int count = static_cast<int>(array.size());
    while (count > 0)
    {
        const int half = count / 2;
        const int middle = first + half;
        if (array[middle] < value)
        {
            first = middle + 1;
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    if (first == static_cast<int>(array.size()) || array[first] < value || value < array[first])
    {
        return -1;
    }
    return first;
}

} // namespace travik::core
